// What the expansion and the convex cast share: the triangles of a mesh or
// height field near a box, and a box brought into a scaled shape's own
// unscaled space.
#pragma once

#include <vector>

#include "physics/core/CoreMath.h"
#include "physics/shapes/Shape.h"
#include "physics/shapes/TriangleHit.h"

namespace Qorvik {

// Each axis divided by the scale, the smaller quotient the minimum, so that
// negative scales keep the box in order. A NaN quotient stays in the box,
// which then overlaps nothing.
AABox DivideByScale(const AABox& box, const Vec3& scale);

// A part placed at position and rotation inside a shape that is placed by
// transform and scale: the part's position takes the scale, its rotation
// does not (the part gets the same scale as its own).
inline Mat44 PlacePart(const Mat44& transform, const Vec3& scale, const Vec3& position, const Quat& rotation) {
  return transform * Mat44::sRotationTranslation(rotation, scale * position);
}

// Appends the triangles of a Mesh or HeightField shape that overlap box (the
// shape's own unscaled space); nothing for any other sub-type.
void CollectTrianglesOf(const Shape& shape, const AABox& box, std::vector<TriangleHit>& out);

}  // namespace Qorvik
