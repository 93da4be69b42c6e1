// The vertex of every renderer mesh: the built-in shapes, OBJ files and
// imported models all produce it, and the geometry pool stores it as is, so
// its size is the vertex buffer's stride. A plain record with no library
// types, so the renderer's flat interface can take arrays of it.
//
//   mvl_vertex v = {};
//   v.position[1] = 1.0f;
//   v.normal[1] = 1.0f;
//   uint32_t id = mvl_render_mesh_create(r, &v, 1, nullptr, 0);
#pragma once

#include <cstddef>
#include <cstdint>

struct mvl_vertex {
  float position[3];  // model space
  float normal[3];    // unit length, except where a generator says otherwise
  float stretch;      // -1, 0 or +1: how the instance's stretch along Y moves the vertex
  float uv[2];
  uint8_t joints[4];  // counted from the instance's joint base
  float weights[4];
};

static_assert(sizeof(mvl_vertex) == 56, "mvl_vertex is the 56-byte vertex buffer stride");
static_assert(offsetof(mvl_vertex, stretch) == 24 && offsetof(mvl_vertex, uv) == 28 &&
                  offsetof(mvl_vertex, joints) == 36 && offsetof(mvl_vertex, weights) == 40,
              "mvl_vertex field offsets are read by the vertex stage");
