// The render scene's per-frame record: one drawn object, as the renderer reads
// arrays of them. Every field is four bytes wide and there are no gaps.
//
//   mvl_render_instance r;
//   mvl_render_instance_default(&r);
//   r.position = {0.0f, 1.0f, 0.0f};
//   mvl_render_frame(renderer, &r, 1);
#pragma once

#include <cstdint>

#include "engine/mvl_types.h"

// Render flag bit 0: the object casts no shadow.
inline constexpr uint32_t MVL_RENDER_NO_SHADOW = 1u;

struct mvl_render_instance {
  mvl_vec3 position;     // world position
  mvl_quat rotation;     // world rotation
  mvl_vec3 scale;        // per-axis scale of the mesh
  mvl_vec3 color;        // base colour
  uint32_t mesh;         // renderer mesh id (0 box, 1 sphere, 2 capsule, 3 cylinder)
  float stretch;         // distance vertices move along Y times their stretch sign
  float roughness;
  float emissive;
  uint32_t flags;        // MVL_RENDER_NO_SHADOW
  uint32_t material;     // renderer material id
  uint32_t joint_base;   // first joint matrix of a skinned mesh
  uint32_t joint_count;  // 0 = not skinned
  float params[4];       // extra shader values; the render scene leaves them 0
};
static_assert(sizeof(mvl_render_instance) == 100, "mvl_render_instance is 25 packed words");

// Position 0, rotation identity, scale 1, colour 0.8, roughness 1, the rest 0.
mvl_render_instance* mvl_render_instance_default(mvl_render_instance* r);
