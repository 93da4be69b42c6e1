// Plane against convex: the convex shape's supporting face toward the plane,
// its corners kept where they lie behind the plane or within reach in front
// of it, reduced to four.
#include <cmath>

#include "physics/collision/CollideConvexVsConvex.h"
#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/PlaneShape.h"

namespace Qorvik {

bool CollidePlaneVsConvex(const PlaneShape& plane, const Mat44& planeTransform, const ConvexShape& convex,
                          const Mat44& convexTransform, const Vec3& convexScale, float maxSeparation,
                          ContactManifold& manifold) {
  manifold.mCount = 0;
  // A plane squashed to nothing by its transform has no direction to push
  // along; a zero normal would make every corner a contact of depth 0.
  const Vec3 rotated = planeTransform.Multiply3x3(plane.GetNormal());
  const float length = rotated.Length();
  if (!(length > 0.0f)) return false;
  const Vec3 n = rotated / length;
  const float c0 = (planeTransform * (plane.GetNormal() * -plane.GetConstant())).Dot(n);

  const Vec3 direction = convexTransform.Multiply3x3Transposed(-n);
  SupportingFace face;
  convex.GetSupportingFace(direction, convexScale, face);
  if (face.mCount == 0) face.Add(convex.GetSupport(direction, convexScale, true));

  // Kept corners, with their index in the face, which is their feature id.
  Vec3 points[SupportingFace::kMaxCorners];
  float depths[SupportingFace::kMaxCorners];
  uint32_t corners[SupportingFace::kMaxCorners];
  uint32_t kept = 0;
  for (uint32_t i = 0; i < face.mCount; ++i) {
    const Vec3 w = convexTransform * face.mCorners[i];
    const float depth = c0 - w.Dot(n);
    if (!(maxSeparation >= -depth)) continue;  // a NaN depth is not kept either
    points[kept] = w;
    depths[kept] = depth;
    corners[kept] = i;
    ++kept;
  }
  if (kept == 0) return false;

  uint32_t chosen[ContactManifold::kMaxContacts];
  const uint32_t count = SelectContactPoints(points, depths, kept, n, chosen);
  manifold.mNormal = n;
  float deepest = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t j = chosen[i];
    ContactPoint& c = manifold.mContacts[i];
    c.mPointOn1 = points[j] + n * depths[j];
    c.mPointOn2 = points[j];
    c.mSeparation = -depths[j];
    c.mFeatureID = corners[j];
    if (i == 0 || depths[j] > deepest) deepest = depths[j];
  }
  manifold.mCount = count;
  manifold.mDeepestPenetration = deepest;
  return manifold.KeepIfFinite();
}

}  // namespace Qorvik
