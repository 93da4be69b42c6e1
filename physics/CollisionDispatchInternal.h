// What the expansion and the convex cast share: the triangles of a mesh or
// height field near a box, and a box brought into a scaled shape's own
// unscaled space.
#pragma once

#include <vector>

#include "physics/CoreMath.h"
#include "physics/Shape.h"
#include "physics/TriangleHit.h"

namespace Qorvik {

// Each axis divided by the scale, the smaller quotient the minimum, so that
// negative scales keep the box in order. A NaN quotient stays in the box,
// which then overlaps nothing.
AABox DivideByScale(const AABox& box, const Vec3& scale);

// Appends the triangles of a Mesh or HeightField shape that overlap box (the
// shape's own unscaled space); nothing for any other sub-type.
void CollectTrianglesOf(const Shape& shape, const AABox& box, std::vector<TriangleHit>& out);

}  // namespace Qorvik
