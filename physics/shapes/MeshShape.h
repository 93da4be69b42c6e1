// The static triangle mesh: an arbitrary (possibly open, non-convex) soup of
// triangles with no inside, no volume and no mass, found through a four-wide
// bounding volume tree. The narrow phase never collides the mesh whole: it
// asks CollectTriangles for the triangles near the other shape and collides
// each one as a triangle shape, dropping contacts that the mesh's inactive
// (concave or flat) edges would make. The height field hands out the same
// TriangleHit records.
//
// Immutable after sCreate and shared through Ref; any number of threads may
// query it. Every query works in the mesh's own unscaled space and keeps its
// walk stack (127 node ids) on the caller's side. The mesh's lists come from
// the engine's aligned allocation hooks, so a mesh too large for the memory
// fails with EError 2 rather than throwing.
//
//   std::vector<IndexedTriangle> tris = {{{0, 1, 2}, 0}};
//   Result<Ref<Shape>> r = MeshShape::sCreate(vertices, tris, {});
//   const MeshShape& mesh = static_cast<const MeshShape&>(*r.Get());
//   std::vector<TriangleHit> near;
//   mesh.CollectTriangles(queryBox, near);     // ascending sub-shape index
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "physics/core/CoreErrors.h"
#include "physics/shapes/Shape.h"
#include "physics/shapes/TriangleHit.h"

namespace Qorvik {

// One input and stored triangle: three vertex indices in winding order.
struct IndexedTriangle {
  uint32_t mIdx[3] = {0, 0, 0};
  uint16_t mMaterialIndex = 0;
};

// std::allocator over the engine's aligned allocation hooks: a refused
// allocation throws std::bad_alloc, which the mesh's factory turns into
// EError 2.
template <class T>
struct HookAllocator {
  using value_type = T;
  HookAllocator() = default;
  template <class U>
  HookAllocator(const HookAllocator<U>&) {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t) { AlignedFree(p); }
  template <class U>
  bool operator==(const HookAllocator<U>&) const { return true; }
};

template <class T>
using HookVector = std::vector<T, HookAllocator<T>>;

class MeshShape final : public Shape {
 public:
  static constexpr uint32_t kMaxTriangles = 1u << 24;
  static constexpr uint32_t kMaxTrianglesPerLeaf = 8;
  static constexpr uint32_t kNoNode = 0xFFFFFFFFu;
  static constexpr uint32_t kLeafBit = 0x80000000u;
  static constexpr uint32_t kStackSize = 127;

  // One internal node of the four-wide tree; an empty slot has the empty
  // box and id kNoNode. Ids with bit 31 set are leaves: bits 24 to 30 the
  // triangle count minus 1, bits 0 to 23 the first triangle-order position.
  struct BVHNode {
    AABox mChildBounds[4];
    uint32_t mChildIDs[4] = {kNoNode, kNoNode, kNoNode, kNoNode};
  };

  // The mesh of the vertices (every one kept, used or not, all of them
  // widening the bounds) and the triangles that are not degenerate, in input
  // order. Each material adds a reference; null entries stand for the
  // default. Failures, in the order checked: no triangles (3), more than
  // 2^24 (5), a vertex not finite (3), an index not below the vertex count
  // (1, also after dropped triangles), every triangle degenerate (3), the
  // memory not to be had (2).
  static Result<Ref<Shape>> sCreate(std::span<const Vec3> vertices, std::span<const IndexedTriangle> triangles,
                                    std::span<const Ref<const PhysicsMaterial>> materials);

  AABox GetLocalBounds() const override { return mLocalBounds; }
  float GetInnerRadius() const override { return 0.0f; }
  // Static: mass 0, identity inertia.
  MassProperties GetMassProperties() const override;
  float GetVolume() const override { return 0.0f; }
  // 1 below 2 triangles, else the bit length of the count minus 1.
  uint32_t GetSubShapeIDBitsRecursive() const override;
  // Replaces out with both ends of every active edge, scaled.
  void GetActiveEdgesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  // The triangle's material; the default for an id past the triangles, a
  // material index past the list, or an empty list.
  const PhysicsMaterial* GetMaterial(const SubShapeID& subShapeID) const override;
  // The triangle's unit normal, (0, 1, 0) for an id past the triangles.
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  // Closest hit over both faces of every triangle, t in [0, 1]. Of equal
  // fractions the first found in tree order stays.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  // At most one hit, the closest below min(1.000001, early-out); the
  // settings are not read.
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  // A mesh has no inside: nothing is reported.
  void CollidePoint(const Vec3&, const SubShapeIDCreator&, CollisionCollector<CollidePointResult>&) const override {}
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  // Vertices, triangles (14 bytes each) and active-edge bytes.
  void SaveBinaryState(StreamOut& out) const override;
  // Vertices and vertex indices only.
  uint64_t GetContentHash() const override;
  Stats GetStats() const override;

  // Appends every triangle whose corner box overlaps box (local, unscaled,
  // closed intervals), then sorts the whole of out, earlier entries
  // included, stably by sub-shape index.
  void CollectTriangles(const AABox& box, std::vector<TriangleHit>& out) const;

  uint32_t GetRootID() const { return mRoot; }
  const HookVector<BVHNode>& GetNodes() const { return mNodes; }
  const HookVector<Vec3>& GetVertices() const { return mVertices; }
  const HookVector<IndexedTriangle>& GetTriangles() const { return mTriangles; }
  const HookVector<uint8_t>& GetActiveEdges() const { return mActiveEdges; }
  const HookVector<uint32_t>& GetTriangleOrder() const { return mTriangleOrder; }

  // A leaf over count (1 to 8) triangle-order positions from start.
  static uint32_t sLeafID(uint32_t start, uint32_t count) { return kLeafBit | ((count - 1) << 24) | start; }

 private:
  MeshShape() : Shape(EShapeType::Mesh, EShapeSubType::Mesh) {}

  void ComputeActiveEdges();
  // The tree over the triangle order, more than 8 triangles; returns the root.
  uint32_t BuildTree();
  // The tree build's working lists (MeshShape.cpp).
  struct TreeBuild;
  uint32_t BuildBVH(TreeBuild& build, uint32_t start, uint32_t end);
  // Splits the triangle-order range at its middle along the longest axis of
  // its centroids' box, which it returns in axis.
  uint32_t Split(TreeBuild& build, uint32_t start, uint32_t end, int& axis);
  // The box of a range's corners, the range in the order of axis's list.
  AABox RangeBounds(const TreeBuild& build, int axis, uint32_t start, uint32_t end) const;
  Vec3 Corner(uint32_t triangle, int corner) const { return mVertices[mTriangles[triangle].mIdx[corner]]; }
  // The triangle index a sub-shape id names, or a value past the triangles.
  uint32_t DecodeTriangle(const SubShapeID& id) const;

  // Visits the tree: slotPasses(box) decides each non-empty child slot,
  // leaf(triangle) sees each triangle of a reached leaf in triangle order.
  template <class SlotPasses, class Leaf>
  void Walk(SlotPasses&& slotPasses, Leaf&& leaf) const;

  HookVector<Vec3> mVertices;
  HookVector<IndexedTriangle> mTriangles;
  HookVector<uint8_t> mActiveEdges;
  HookVector<uint32_t> mTriangleOrder;
  HookVector<BVHNode> mNodes;
  std::vector<Ref<const PhysicsMaterial>> mMaterials;
  uint32_t mRoot = kNoNode;
  AABox mLocalBounds;
};

template <class T>
T* HookAllocator<T>::allocate(size_t n) {
  if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  void* p = AlignedAllocate(n * sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<T*>(p);
}

}  // namespace Qorvik
