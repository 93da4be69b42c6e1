// Convex against convex: the choice of path and the distance path through
// GJK, EPA and MPR. The separating-axis test over two polyhedra lies in
// CollideConvexVsConvexAxes.cpp; both paths end in the contact stage
// (CollideConvexVsConvexContacts.cpp) unless they rule the pair out.
#include <algorithm>
#include <cmath>

#include "physics/collision/CollideConvexVsConvexInternal.h"
#include "physics/collision/CollisionDispatchHelpers.h"

namespace Qorvik {

namespace {

using detail::ContactAxis;
using detail::ContactOutcome;

constexpr float kGJKTolerance = 1.0e-5f;

// How deep two overlapping cores are, EPA first, then MPR. A penetration is
// never compared with maxSeparation. cA and cB are GJK's on entry and the
// penetration's points on success.
bool FindPenetration(const TransformedConvexSupport& supportA, const TransformedConvexSupport& supportB,
                     const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA, const ConvexShape& shapeB,
                     const Mat44& transformB, const Vec3& scaleB, Vec3 v, float rA, float rB, Vec3& cA, Vec3& cB,
                     ContactAxis& axis) {
  Vec3 pA, pB, penetration;
  EPAPenetrationDepth<TransformedConvexSupport, TransformedConvexSupport> epa;
  if (epa.GetPenetrationDepth(supportA, supportB, kGJKTolerance, v, pA, pB, penetration) &&
      penetration.LengthSq() > 1.0e-24f) {
    const float len = penetration.Length();
    axis.mNormal = penetration / len;
    axis.mSeparation = (-len - rA) - rB;
  } else {
    float depth = 0.0f;
    if (!MPR<TransformedConvexSupport, TransformedConvexSupport>::GetPenetration(
            supportA, supportB, detail::MPRInnerPoint(shapeA, transformA, scaleA), detail::MPRInnerPoint(shapeB, transformB, scaleB),
            kGJKTolerance, axis.mNormal, depth, pA, pB))
      return false;
    axis.mSeparation = (-depth - rA) - rB;
  }
  cA = pA;
  cB = pB;
  return true;
}

// A convex radius scaled as the support scales it: by the smallest |scale|.
float ScaledConvexRadius(const ConvexShape& shape, const Vec3& scale) {
  const float r = shape.GetConvexRadius();
  return r > 0.0f ? r * scale.Abs().ReduceMin() : 0.0f;
}

bool CollideDistance(const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA,
                     const ConvexShape& shapeB, const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                     ContactManifold& manifold) {
  const float rA = ScaledConvexRadius(shapeA, scaleA);
  const float rB = ScaledConvexRadius(shapeB, scaleB);
  const TransformedConvexSupport supportA{&shapeA, transformA, scaleA, false};
  const TransformedConvexSupport supportB{&shapeB, transformB, scaleB, false};

  Vec3 v = transformB.GetTranslation() - transformA.GetTranslation();
  if (v.LengthSq() <= 1.0e-24f) v = Vec3(1, 0, 0);
  const float reach = (maxSeparation + rA) + rB;
  Vec3 cA, cB;
  GJKClosestPoint<TransformedConvexSupport, TransformedConvexSupport> gjk;
  const float d2 = gjk.GetClosestPoints(supportA, supportB, kGJKTolerance, reach * reach, v, cA, cB);
  if (d2 >= 1.0e29f) return false;

  // GJK stops once v is within its tolerance of the origin, whether the
  // cores touch or overlap deeply, and v's direction then means nothing.
  // Such a result goes to EPA and MPR too; only if both fail is it taken as
  // the separation it may also be.
  ContactAxis axis;
  const float d = std::sqrt(d2);
  const bool separated = d > 1.0e-6f;
  if (d > kGJKTolerance || !FindPenetration(supportA, supportB, shapeA, transformA, scaleA, shapeB, transformB, scaleB,
                                            v, rA, rB, cA, cB, axis)) {
    if (!separated) return false;
    axis.mNormal = (cB - cA) / d;
    axis.mSeparation = (d - rA) - rB;
    if (axis.mSeparation > maxSeparation) return false;
  }
  axis.mPointOnA = cA + axis.mNormal * rA;
  axis.mPointOnB = cB - axis.mNormal * rB;
  return detail::GenerateContacts(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, axis,
                                  manifold) == ContactOutcome::kWritten;
}

bool UsablePolyhedron(const Polyhedron* p) { return p != nullptr && p->mVertices.size() >= 3 && !p->mFaces.empty(); }

}  // namespace

// The mean of the corners rather than the origin: a hull need not be
// centred on its origin, and a mesh triangle carries the whole mesh's
// transform, so the origin may lie outside the shape, and MPR started from
// there returns a wrong normal or depth. A box's mean is exactly its origin.
Vec3 detail::MPRInnerPoint(const ConvexShape& shape, const Mat44& transform, const Vec3& scale) {
  const Polyhedron* p = shape.GetPolyhedron();
  if (p == nullptr || p->mVertices.empty()) return transform.GetTranslation();
  Vec3 sum;
  for (const Vec3& v : p->mVertices) sum += v * scale;
  return transform * (sum / float(p->mVertices.size()));
}

bool CollideConvexVsConvex(const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA,
                           const ConvexShape& shapeB, const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                           ContactManifold& manifold) {
  manifold.mCount = 0;
  const Polyhedron* polyA = shapeA.GetPolyhedron();
  const Polyhedron* polyB = shapeB.GetPolyhedron();
  bool hit;
  if (UsablePolyhedron(polyA) && UsablePolyhedron(polyB)) {
    // Two small faces (a hull's triangles, say) may be the best axis's
    // supporting faces while their outlines miss each other: the shapes
    // still overlap, and the distance path finds where.
    const ContactOutcome outcome = detail::CollideSeparatingAxis(shapeA, *polyA, transformA, scaleA, shapeB, *polyB,
                                                                 transformB, scaleB, maxSeparation, manifold);
    hit = outcome == ContactOutcome::kWritten ||
          (outcome == ContactOutcome::kClippedAway &&
           CollideDistance(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, manifold));
  } else {
    hit = CollideDistance(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, manifold);
  }
  if (hit) return manifold.KeepIfFinite();
  manifold.mCount = 0;
  return false;
}

}  // namespace Qorvik
