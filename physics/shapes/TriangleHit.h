// The triangle record that the static triangle shapes (mesh and height field)
// hand to the narrow phase. Corners are in the shape's local space, unscaled,
// in winding order; the narrow phase collides each record as a triangle
// shape and pushes the sub-shape index onto its id with the shape's
// sub-shape width.
//
//   std::vector<TriangleHit> near;
//   field.CollectTriangles(AABox(lo, hi), near);
//   for (const TriangleHit& t : near) collide(t.mCorners, t.mActiveEdges);
#pragma once

#include <cmath>
#include <cstdint>

#include "physics/core/CoreMath.h"

namespace Qorvik {

struct TriangleHit {
  Vec3 mCorners[3];             // winding order
  uint32_t mSubShapeIndex = 0;  // what the shape pushes into a sub-shape id
  uint8_t mActiveEdges = 7;     // bit i: the edge from corner i to corner (i + 1) mod 3 is active
  uint16_t mMaterialIndex = 0;
};

// The triangle's own bounds against box, closed on all three axes. Written
// as "min <= box max and max >= box min", so a NaN coordinate never overlaps.
inline bool TriangleOverlapsBox(const TriangleHit& t, const AABox& box) {
  for (int i = 0; i < 3; ++i) {
    const float lo = FMin(FMin(t.mCorners[0][i], t.mCorners[1][i]), t.mCorners[2][i]);
    const float hi = FMax(FMax(t.mCorners[0][i], t.mCorners[1][i]), t.mCorners[2][i]);
    if (!(lo <= box.max[i] && hi >= box.min[i])) return false;
  }
  return true;
}

}  // namespace Qorvik
