// Brute-force answers for height field queries, shared by the shape's tests
// and its fuzz target: every triangle of the grid built from its samples by
// the layout table alone (corners, diagonal, stride, holes), and the ray cast
// as first described, which gathers the triangles of the ray's box into a
// list and tests them in list order.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "physics/shapes/ConvexShapes3.h"
#include "physics/shapes/HeightFieldShape.h"

namespace physics_test {

using namespace Qorvik;

// Every triangle of the grid that overlaps box, in cell order.
inline std::vector<TriangleHit> BruteForceTriangles(const HeightFieldShape& f, const AABox& box) {
  std::vector<TriangleHit> out;
  const uint32_t n = f.GetSamplesPerSide();
  for (uint32_t z = 0; z + 1 < n; ++z)
    for (uint32_t x = 0; x + 1 < n; ++x) {
      if (f.IsHole(x, z) || f.IsHole(x + 1, z) || f.IsHole(x, z + 1) || f.IsHole(x + 1, z + 1)) continue;
      const uint32_t cell = z * n + x;
      const TriangleHit t0{{f.GetPosition(x, z), f.GetPosition(x, z + 1), f.GetPosition(x + 1, z)}, 2 * cell, 5, 0};
      const TriangleHit t1{
          {f.GetPosition(x + 1, z), f.GetPosition(x, z + 1), f.GetPosition(x + 1, z + 1)}, 2 * cell + 1, 6, 0};
      if (TriangleOverlapsBox(t0, box)) out.push_back(t0);
      if (TriangleOverlapsBox(t1, box)) out.push_back(t1);
    }
  return out;
}

inline bool SameTriangle(const TriangleHit& a, const TriangleHit& b) {
  return a.mSubShapeIndex == b.mSubShapeIndex && a.mActiveEdges == b.mActiveEdges &&
         a.mMaterialIndex == b.mMaterialIndex && std::memcmp(a.mCorners, b.mCorners, sizeof(a.mCorners)) == 0;
}

inline bool SameTriangles(const std::vector<TriangleHit>& a, const std::vector<TriangleHit>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameTriangle(a[i], b[i])) return false;
  return true;
}

// The closest hit over a list tested in list order: only a strictly smaller
// fraction replaces the best, so ties keep the earlier entry.
inline bool ClosestInList(const std::vector<TriangleHit>& list, const RayCast& ray, float& fraction,
                          uint32_t& index) {
  bool hit = false;
  for (const TriangleHit& t : list) {
    float f;
    if (RayTriangle(ray.mOrigin, ray.mDirection, t.mCorners[0], t.mCorners[1], t.mCorners[2], f) && f < fraction) {
      fraction = f;
      index = t.mSubShapeIndex;
      hit = true;
    }
  }
  return hit;
}

inline bool LiteralCast(const HeightFieldShape& f, const RayCast& ray, float& fraction, uint32_t& index) {
  AABox box;
  box.Encapsulate(ray.mOrigin);
  box.Encapsulate(ray.mOrigin + ray.mDirection);
  std::vector<TriangleHit> list;
  f.CollectTriangles(box, list);
  return ClosestInList(list, ray, fraction, index);
}

}  // namespace physics_test
