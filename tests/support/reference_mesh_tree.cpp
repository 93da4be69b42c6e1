/*
 * Builds a bounding volume tree with up to four children a node over a triangle mesh, and
 * separately marks which triangle edges are active. BuildMeshTree fills the order array with the
 * triangle indices, and its Builder sorts ranges of that array in place; a leaf names a range by
 * start and count. Reordering stays inside the range at hand, so the cuts made higher up still
 * hold.
 */
#include "tests/support/reference_mesh_tree.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Qorvik::reference {

namespace {

class Builder {
 public:
  Builder(const HookVector<Vec3>& vertices, const HookVector<IndexedTriangle>& triangles, MeshTree& out)
      : mVertices(vertices), mTriangles(triangles), mOut(out) {}

  Vec3 Corner(uint32_t t, int c) const { return mVertices[mTriangles[t].mIdx[c]]; }

  AABox RangeBounds(uint32_t start, uint32_t end) const {
    AABox box;
    for (uint32_t i = start; i < end; ++i)
      for (int c = 0; c < 3; ++c) box.Encapsulate(Corner(mOut.order[i], c));
    return box;
  }

  uint32_t Split(uint32_t start, uint32_t end) {
    AABox centroids;
    for (uint32_t i = start; i < end; ++i) {
      const uint32_t t = mOut.order[i];
      centroids.Encapsulate(((Corner(t, 0) + Corner(t, 1)) + Corner(t, 2)) * 0.33333334f);
    }
    const Vec3 extent = centroids.max - centroids.min;
    int axis;
    if (extent.x > extent.y)
      axis = extent.x > extent.z ? 0 : 2;
    else
      axis = extent.y > extent.z ? 1 : 2;
    std::vector<std::pair<float, uint32_t>> keys;
    for (uint32_t i = start; i < end; ++i) {
      const uint32_t t = mOut.order[i];
      // The sum of the corners stands in for the centroid, with no need to divide. The triangle
      // index in the pair settles ties, so equal sums still have a definite order.
      keys.push_back({(Corner(t, 0)[axis] + Corner(t, 1)[axis]) + Corner(t, 2)[axis], t});
    }
    std::sort(keys.begin(), keys.end());
    for (uint32_t i = start; i < end; ++i) mOut.order[i] = keys[i - start].second;
    return start + (end - start) / 2;
  }

  uint32_t BuildBVH(uint32_t start, uint32_t end) {
    if (start >= end) return MeshShape::kNoNode;
    if (end - start <= MeshShape::kMaxTrianglesPerLeaf) return MeshShape::sLeafID(start, end - start);
    // The two quarter splits reorder inside their own halves, so mid stays valid. For 0 to 10 the
    // cuts are 0, 2, 5, 7 and 10.
    const uint32_t mid = Split(start, end);
    const uint32_t q1 = Split(start, mid);
    const uint32_t q3 = Split(mid, end);
    // Taken before the children are built, so a parent comes before them and the root is node 0.
    const uint32_t id = uint32_t(mOut.nodes.size());
    mOut.nodes.emplace_back();
    const uint32_t cuts[5] = {start, q1, mid, q3, end};
    for (int slot = 0; slot < 4; ++slot) {
      const uint32_t s = cuts[slot], e = cuts[slot + 1];
      if (s == e) continue;
      const AABox box = RangeBounds(s, e);
      const uint32_t child = e - s <= MeshShape::kMaxTrianglesPerLeaf ? MeshShape::sLeafID(s, e - s) : BuildBVH(s, e);
      // Indexed afresh because BuildBVH may have grown nodes, and a reference taken earlier could
      // dangle.
      mOut.nodes[id].mChildBounds[slot] = box;
      mOut.nodes[id].mChildIDs[slot] = child;
    }
    return id;
  }

 private:
  const HookVector<Vec3>& mVertices;
  const HookVector<IndexedTriangle>& mTriangles;
  MeshTree& mOut;
};

}  // namespace

MeshTree BuildMeshTree(const HookVector<Vec3>& vertices, const HookVector<IndexedTriangle>& triangles) {
  MeshTree out;
  const uint32_t count = uint32_t(triangles.size());
  out.order.resize(count);
  for (uint32_t i = 0; i < count; ++i) out.order[i] = i;
  Builder b(vertices, triangles, out);
  out.root = count <= MeshShape::kMaxTrianglesPerLeaf ? MeshShape::sLeafID(0, count) : b.BuildBVH(0, count);
  return out;
}

std::vector<uint8_t> MeshActiveEdges(const HookVector<Vec3>& vertices, const HookVector<IndexedTriangle>& triangles) {
  struct EdgeRef {
    uint64_t key;
    uint32_t triangle;
    uint8_t edge;
  };
  const auto corner = [&](uint32_t t, int c) { return vertices[triangles[t].mIdx[c]]; };
  const uint32_t count = uint32_t(triangles.size());
  // Bit e stands for the edge from corner e to the next one; 7 sets all three, and an edge without
  // a partner stays active.
  std::vector<uint8_t> active(count, 7);
  std::vector<EdgeRef> edges;
  for (uint32_t t = 0; t < count; ++t)
    for (uint8_t e = 0; e < 3; ++e) {
      const uint32_t a = triangles[t].mIdx[e], b = triangles[t].mIdx[(e + 1) % 3];
      // The smaller index goes first, so both triangles give the same key whichever way they run
      // along the edge.
      edges.push_back({(uint64_t(std::min(a, b)) << 32) | std::max(a, b), t, e});
    }
  std::sort(edges.begin(), edges.end(), [](const EdgeRef& x, const EdgeRef& y) {
    if (x.key != y.key) return x.key < y.key;
    if (x.triangle != y.triangle) return x.triangle < y.triangle;
    return x.edge < y.edge;
  });
  const auto normal = [&](uint32_t t) { return (corner(t, 1) - corner(t, 0)).Cross(corner(t, 2) - corner(t, 0)).Normalized(); };
  for (size_t k = 1; k < edges.size();) {
    if (edges[k - 1].key != edges[k].key) {
      k += 1;
      continue;
    }
    const EdgeRef& a = edges[k - 1];
    const EdgeRef& b = edges[k];
    const Vec3 nA = normal(a.triangle), nB = normal(b.triangle);
    const Vec3 along = corner(a.triangle, (a.edge + 1) % 3) - corner(a.triangle, a.edge);
    const float alongSq = along.LengthSq();
    const Vec3 d = alongSq > 1.0e-24f ? along / std::sqrt(alongSq) : Vec3(1, 0, 0);
    // An edge stays active where the faces bend outwards by at least about 2.6 degrees (cosine
    // 0.999). For a box edge along (0,1,0) with normals (0,0,1) and (1,0,0), the cross product is
    // (0,1,0), its dot with the edge is 1, and both bits are kept.
    if (!(nA.Cross(nB).Dot(d) > 0.0f && nA.Dot(nB) <= 0.999f)) {
      active[a.triangle] &= uint8_t(~(1u << a.edge));
      active[b.triangle] &= uint8_t(~(1u << b.edge));
    }
    k += 2;
  }
  return active;
}

}  // namespace Qorvik::reference
