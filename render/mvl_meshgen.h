// Meshes built on the CPU: the six built-in shapes the renderer uploads as
// mesh ids 0 to 5 at start-up, and the OBJ reader. Nothing here knows the GPU;
// every function returns or fills a plain `mvlmesh::Mesh` that the caller owns
// and hands to `mvl_render_mesh_create`. No state is kept, so any thread may
// call these.
//
//   mvlmesh::Mesh m = mvlmesh::sphere(32, 16);
//   uint32_t id = mvl_render_mesh_create(r, m.vertices.data(), uint32_t(m.vertices.size()),
//                                        m.indices.data(), uint32_t(m.indices.size()));
//   mvlmesh::Mesh crate;
//   if (mvlmesh::load_obj("crate.obj", crate)) ...
#pragma once

#include <cstdint>
#include <vector>

#include "render/mvl_vertex.h"

namespace mvlmesh {

// A mesh under construction: vertices and a triangle list of zero-based
// indices, three per triangle, counter-clockwise seen from outside.
struct Mesh {
  std::vector<mvl_vertex> vertices;
  std::vector<uint32_t> indices;
};

// Unit shapes centred on the origin, Y up: the box has half extent 1, the round
// shapes radius 1, the cylinder and cone span y = -1 to +1. Counts are not
// validated; the renderer passes sphere(32, 16), capsule(24, 8), cylinder(32)
// and cone(32).
Mesh box();
Mesh sphere(int segments, int rings);
// A unit sphere split at the equator by a band of no height. Its vertices carry
// a stretch sign (+1 upper half, -1 lower half) so one mesh serves every
// capsule height: the vertex stage moves each vertex by sign * stretch along Y.
Mesh capsule(int segments, int rings);
Mesh cylinder(int segments);
// The side normals are (0.894 cos, 0.4472136, 0.894 sin): slightly shorter than
// unit length on purpose; they are not to be normalised.
Mesh cone(int segments);
// The square -1..1 in X and Z at y = 0, facing +Y; u grows along +X, v along +Z.
Mesh plane();

// Appends the triangles (a, b, c) and (a, c, d).
void quad(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// Reads the positions, normals and faces of a Wavefront OBJ file into a plain
// triangle list: every triangle gets three vertices of its own. Faces of up to
// eight corners are fanned; negative indices count back from the last element
// read. True when at least one triangle was read; `mesh` is replaced then and
// left untouched otherwise. Malformed lines and faces are skipped.
bool load_obj(const char* path, Mesh& mesh);

}  // namespace mvlmesh
