// Triangle meshes the mesh tests, oracles, fuzz target and benchmarks build
// for themselves: a closed box, a wavy grid of quads and a random soup, each
// as vertex and triangle lists, plus the mesh made from them, and the check
// of a mesh's tree.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/shapes/MeshShape.h"
#include "tests/physics/test_shapes.h"

namespace physics_test {

using namespace Qorvik;

struct MeshInput {
  std::vector<Vec3> vertices;
  std::vector<IndexedTriangle> triangles;

  void Add(uint32_t a, uint32_t b, uint32_t c, uint16_t material = 0) { triangles.push_back({{a, b, c}, material}); }
  // Appends the other mesh, its indices moved past this one's vertices.
  void Append(const MeshInput& other) {
    const uint32_t base = uint32_t(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    for (const IndexedTriangle& t : other.triangles)
      Add(t.mIdx[0] + base, t.mIdx[1] + base, t.mIdx[2] + base, t.mMaterialIndex);
  }
};

// The closed box of half extent h around the origin, 12 triangles wound
// outwards, two per face, each face's diagonal from its corner 0 to 2.
inline MeshInput BoxMesh(float h = 1.0f) {
  MeshInput m;
  for (int i = 0; i < 8; ++i) m.vertices.push_back(Vec3(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h));
  // Faces as corner quads counter-clockwise seen from outside.
  const uint32_t faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto& f : faces) {
    m.Add(f[0], f[1], f[2]);
    m.Add(f[0], f[2], f[3]);
  }
  return m;
}

// n x n quads of size `cell` in x and z from the origin, two triangles each
// wound to face +y, heights amp · sin(0.37 x) · cos(0.29 z) at the vertices.
inline MeshInput WavyGrid(uint32_t n, float cell = 1.0f, float amp = 1.0f) {
  MeshInput m;
  for (uint32_t z = 0; z <= n; ++z)
    for (uint32_t x = 0; x <= n; ++x) {
      const float fx = float(x) * cell, fz = float(z) * cell;
      m.vertices.push_back(Vec3(fx, amp * std::sin(0.37f * fx) * std::cos(0.29f * fz), fz));
    }
  for (uint32_t z = 0; z < n; ++z)
    for (uint32_t x = 0; x < n; ++x) {
      const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + (n + 1), d = c + 1;
      m.Add(a, c, b);
      m.Add(b, c, d);
    }
  return m;
}

// count triangles with corners uniform in [lo, hi]^3 and sizes up to `size`.
inline MeshInput RandomSoup(uint32_t count, float lo, float hi, float size, uint32_t seed) {
  TestRandom rng(seed);
  MeshInput m;
  for (uint32_t i = 0; i < count; ++i) {
    const Vec3 c = rng.InRange(lo, hi);
    const uint32_t base = uint32_t(m.vertices.size());
    for (int k = 0; k < 3; ++k) m.vertices.push_back(c + rng.InBox(size));
    m.Add(base, base + 1, base + 2, uint16_t(i % 3));
  }
  return m;
}

inline Result<Ref<Shape>> CreateMesh(const MeshInput& m, std::span<const Ref<const PhysicsMaterial>> materials = {}) {
  return MeshShape::sCreate(m.vertices, m.triangles, materials);
}

// The mesh, or null when creation fails (the caller's checks then fail).
inline Ref<MeshShape> MakeMesh(const MeshInput& m) {
  const Result<Ref<Shape>> r = CreateMesh(m);
  if (!r.IsValid()) return nullptr;
  return static_cast<MeshShape*>(r.Get().GetPtr());
}

// Walks the tree and checks its links: every triangle-order position in
// exactly one leaf, leaves of 1 to 8 triangles, parents before children,
// each child box the box of its triangles, empty slots empty. "" when sound.
inline std::string ValidateTree(const MeshShape& mesh) {
  const auto& order = mesh.GetTriangleOrder();
  const auto& nodes = mesh.GetNodes();
  std::vector<int> seen(order.size(), 0);
  std::vector<int> reached(nodes.size(), 0);
  std::string error;
  auto bounds = [&](uint32_t start, uint32_t count) {
    AABox b;
    for (uint32_t i = start; i < start + count; ++i)
      for (int c = 0; c < 3; ++c) b.Encapsulate(mesh.GetVertices()[mesh.GetTriangles()[order[i]].mIdx[c]]);
    return b;
  };
  // Returns the box of the subtree, checking it on the way.
  auto visit = [&](auto& self, uint32_t id, uint32_t parent) -> AABox {
    if (id & MeshShape::kLeafBit) {
      const uint32_t start = id & 0xFFFFFF, count = ((id >> 24) & 0x7F) + 1;
      if (count > 8 || start + count > order.size()) return error = "leaf out of range", AABox();
      for (uint32_t i = start; i < start + count; ++i) ++seen[i];
      return bounds(start, count);
    }
    if (id >= nodes.size() || (parent != MeshShape::kNoNode && id <= parent)) return error = "bad node link", AABox();
    ++reached[id];
    AABox all;
    for (int s = 0; s < 4; ++s) {
      const MeshShape::BVHNode& n = nodes[id];
      if (n.mChildIDs[s] == MeshShape::kNoNode) {
        if (n.mChildBounds[s].IsValid()) error = "empty slot with a box";
        continue;
      }
      const AABox child = self(self, n.mChildIDs[s], id);
      if (!(child.min == n.mChildBounds[s].min && child.max == n.mChildBounds[s].max)) error = "slot box";
      all.Encapsulate(child);
    }
    return all;
  };
  visit(visit, mesh.GetRootID(), MeshShape::kNoNode);
  for (int s : seen)
    if (s != 1) error = "a position not in exactly one leaf";
  for (int r : reached)
    if (r != 1) error = "a node not reached exactly once";
  return error;
}

}  // namespace physics_test
