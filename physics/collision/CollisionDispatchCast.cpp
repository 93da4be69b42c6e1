// The convex cast against any shape: the cast shape unwrapped into its
// convex leaves, the target walked down to its convex leaves, triangles and
// planes, GJK's shape cast against each leaf and an exact sweep against a
// plane. A leaf cast that starts in contact reports the contact as it is at
// the start: the touching surface's own normal, or the axis of least
// penetration, not the direction the shape was about to move.
#include <cmath>

#include "physics/collision/CollideConvexVsConvex.h"
#include "physics/collision/CollisionDispatch.h"
#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/collision/CollisionDispatchInternal.h"
#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/ConvexShapes3.h"
#include "physics/shapes/DecoratedShape.h"
#include "physics/shapes/MeshShape.h"
#include "physics/shapes/PlaneShape.h"

namespace Qorvik {

namespace {

// What stays fixed while one convex leaf of the cast shape sweeps the
// target.
struct CastContext {
  const ConvexShape& shape;
  Mat44 start;
  Vec3 scale;
  Vec3 displacement;
  SubShapeID id;
  CollisionCollector<ShapeCastResult>& collector;
};

ShapeCastResult Hit(const CastContext& cast, const Vec3& on1, const Vec3& on2, const Vec3& axis, float fraction,
                    const SubShapeID& target) {
  ShapeCastResult r;
  r.mContactPointOn1 = on1;
  r.mContactPointOn2 = on2;
  r.mPenetrationAxis = axis;
  r.mPenetrationDepth = 0.0f;
  r.mSubShapeID1 = cast.id;
  r.mSubShapeID2 = target;
  r.mBodyID2 = cast.collector.GetContext();
  r.mFraction = fraction;
  r.mIsBackFaceHit = 0;
  return r;
}

// How far apart the narrow phase may find two shapes that the cast took to
// be in contact at its start. GJK proves a gap only when its separating
// plane clears both shapes, and along a long flat surface a float's error in
// that plane's tilt outweighs a gap of millimetres: the cast then gives up
// at its iteration limit with no advance, a hit at 0. Whatever the gap, the
// narrow phase's own routine finds the surface.
constexpr float kStartContactSeparation = 1.0e9f;

// The contact of the cast shape at its start with a leaf it touches or
// overlaps there, as the narrow phase finds it: the unit normal from the cast
// shape toward the leaf and the points of the deepest contact. False when
// the narrow phase finds none (degenerate shapes).
bool StartContact(const CastContext& cast, const ConvexShape& leaf, const Mat44& transform, const Vec3& scale,
                  Vec3& axis, Vec3& onCast, Vec3& onLeaf) {
  ContactManifold m;
  if (!CollideConvexVsConvex(cast.shape, cast.start, cast.scale, leaf, transform, scale, kStartContactSeparation, m) ||
      m.mCount == 0)
    return false;
  uint32_t deepest = 0;
  for (uint32_t i = 1; i < m.mCount; ++i)
    if (m.mContacts[i].mSeparation < m.mContacts[deepest].mSeparation) deepest = i;
  axis = m.mNormal;
  onCast = m.mContacts[deepest].mPointOn1 + m.mBaseOffset;
  onLeaf = m.mContacts[deepest].mPointOn2 + m.mBaseOffset;
  return true;
}

void CastAgainstLeaf(const CastContext& cast, const ConvexShape& leaf, const Mat44& transform, const Vec3& scale,
                     const SubShapeID& leafID) {
  float lambda = FMin(1.0f, cast.collector.GetEarlyOutFraction());
  const TransformedConvexSupport a{&cast.shape, cast.start, cast.scale, true};
  const TransformedConvexSupport b{&leaf, transform, scale, true};
  GJKClosestPoint<TransformedConvexSupport, TransformedConvexSupport> gjk;
  Vec3 onCast, onLeaf, separating;
  if (!gjk.CastShape(a, b, cast.displacement, 1.0e-4f, lambda, onCast, onLeaf, separating)) return;
  if (!(lambda >= 0.0f && lambda <= 1.0f)) return;
  // A cast that starts in contact (within the tolerance, or overlapping) has
  // not moved, and GJK's axis is then only the motion's; the contact is
  // measured where the shapes stand.
  Vec3 axis;
  if (lambda == 0.0f && StartContact(cast, leaf, transform, scale, axis, onCast, onLeaf)) {
    cast.collector.AddHit(Hit(cast, onCast, onLeaf, axis, lambda, leafID));
    return;
  }
  // GJK's axis points from the leaf back toward the cast shape.
  axis = separating.LengthSq() > 1.0e-24f ? (-separating).Normalized() : cast.displacement.Normalized();
  cast.collector.AddHit(Hit(cast, onCast, onLeaf, axis, lambda, leafID));
}

void CastAgainstPlane(const CastContext& cast, const PlaneShape& plane, const Mat44& transform,
                      const SubShapeID& planeID) {
  const Vec3 rotated = transform.Multiply3x3(plane.GetNormal());
  if (!(rotated.Length() > 0.0f)) return;
  const Vec3 n = rotated.Normalized();
  // The cast shape's deepest point toward the plane, radius included.
  const Vec3 p = cast.start * cast.shape.GetSupport(cast.start.Multiply3x3Transposed(-n), cast.scale, true);
  const float dn = cast.displacement.Dot(n);
  if (!(dn < 0.0f)) return;  // along the plane or away from it
  const Vec3 q = transform * (plane.GetNormal() * -plane.GetConstant());
  const float h = p.Dot(n) - q.Dot(n);
  float f = -h / dn;
  if (f < 0.0f) f = 0.0f;  // already behind the surface
  if (!(f <= 1.0f) || !(f < cast.collector.GetEarlyOutFraction())) return;
  const Vec3 at = p + cast.displacement * f;
  cast.collector.AddHit(Hit(cast, at, at, -n, f, planeID));
}

void CastAgainstTriangles(const CastContext& cast, const Shape& target, const Mat44& transform, const Vec3& scale,
                          const SubShapeIDCreator& creator) {
  // The cast shape's box at the start and at the end, together, in the
  // target's own unscaled space; no maximum separation to grow it by.
  const AABox from = cast.shape.GetWorldSpaceBounds(cast.start, cast.scale);
  const AABox to = from.Translated(cast.displacement);
  const AABox swept(Vec3::sMin(from.min, to.min), Vec3::sMax(from.max, to.max));
  std::vector<TriangleHit> hits;
  CollectTrianglesOf(target, DivideByScale(swept.Transformed(transform.InversedRotationTranslation()), scale), hits);
  const uint32_t bits = target.GetSubShapeIDBitsRecursive();
  for (const TriangleHit& hit : hits) {
    // Every edge counts in a cast: the triangle keeps its own mask of 7.
    const TriangleShape triangle(hit.mCorners[0] * scale, hit.mCorners[1] * scale, hit.mCorners[2] * scale, 0.0f,
                                 1000.0f);
    CastAgainstLeaf(cast, triangle, transform, Vec3(1, 1, 1), creator.PushID(hit.mSubShapeIndex, bits).GetID());
  }
}

void CastAgainstTarget(const CastContext& cast, const Shape& target, const Mat44& transform, const Vec3& scale,
                       const SubShapeIDCreator& creator) {
  switch (target.GetSubType()) {
    case EShapeSubType::StaticCompound:
    case EShapeSubType::MutableCompound: {
      // Every child, with no box test.
      const auto& compound = static_cast<const CompoundShape&>(target);
      const uint32_t bits = compound.GetSubShapeIndexBits();
      const std::vector<CompoundShape::SubShape>& children = compound.GetSubShapes();
      for (uint32_t i = 0; i < children.size(); ++i)
        CastAgainstTarget(cast, *children[i].mShape,
                          PlacePart(transform, scale, children[i].mPosition, children[i].mRotation),
                          scale, creator.PushID(i, bits));
      return;
    }
    case EShapeSubType::RotatedTranslated: {
      const auto& rt = static_cast<const RotatedTranslatedShape&>(target);
      CastAgainstTarget(cast, *rt.GetInnerShape(),
                        PlacePart(transform, scale, rt.GetPosition(), rt.GetRotation()), scale,
                        creator);
      return;
    }
    case EShapeSubType::Scaled: {
      const auto& scaled = static_cast<const ScaledShape&>(target);
      CastAgainstTarget(cast, *scaled.GetInnerShape(), transform, scaled.GetScale() * scale, creator);
      return;
    }
    case EShapeSubType::OffsetCenterOfMass:
      CastAgainstTarget(cast, *static_cast<const DecoratedShape&>(target).GetInnerShape(), transform, scale, creator);
      return;
    case EShapeSubType::Mesh:
    case EShapeSubType::HeightField:
      CastAgainstTriangles(cast, target, transform, scale, creator);
      return;
    case EShapeSubType::Plane:
      CastAgainstPlane(cast, static_cast<const PlaneShape&>(target), transform, creator.GetID());
      return;
    case EShapeSubType::Empty:
      return;
    default:
      if (target.GetType() == EShapeType::Convex)
        CastAgainstLeaf(cast, static_cast<const ConvexShape&>(target), transform, scale, creator.GetID());
      return;
  }
}

// Unwraps the cast shape the way the target is walked, down to its convex
// leaves, each swept from its own start with its id on creator 1.
void CastShape(const Shape& shape, const Mat44& start, const Vec3& scale, const Vec3& displacement,
               const Shape& target, const Mat44& targetTransform, const Vec3& targetScale,
               const SubShapeIDCreator& castCreator, const SubShapeIDCreator& targetCreator,
               CollisionCollector<ShapeCastResult>& collector) {
  switch (shape.GetSubType()) {
    case EShapeSubType::StaticCompound:
    case EShapeSubType::MutableCompound: {
      const auto& compound = static_cast<const CompoundShape&>(shape);
      const uint32_t bits = compound.GetSubShapeIndexBits();
      const std::vector<CompoundShape::SubShape>& children = compound.GetSubShapes();
      for (uint32_t i = 0; i < children.size(); ++i)
        CastShape(*children[i].mShape,
                  PlacePart(start, scale, children[i].mPosition, children[i].mRotation), scale,
                  displacement, target, targetTransform, targetScale, castCreator.PushID(i, bits), targetCreator,
                  collector);
      return;
    }
    case EShapeSubType::RotatedTranslated: {
      const auto& rt = static_cast<const RotatedTranslatedShape&>(shape);
      CastShape(*rt.GetInnerShape(), PlacePart(start, scale, rt.GetPosition(), rt.GetRotation()),
                scale, displacement, target, targetTransform, targetScale, castCreator, targetCreator, collector);
      return;
    }
    case EShapeSubType::Scaled: {
      const auto& scaled = static_cast<const ScaledShape&>(shape);
      CastShape(*scaled.GetInnerShape(), start, scaled.GetScale() * scale, displacement, target, targetTransform,
                targetScale, castCreator, targetCreator, collector);
      return;
    }
    case EShapeSubType::OffsetCenterOfMass:
      CastShape(*static_cast<const DecoratedShape&>(shape).GetInnerShape(), start, scale, displacement, target,
                targetTransform, targetScale, castCreator, targetCreator, collector);
      return;
    default:
      if (shape.GetType() != EShapeType::Convex) return;
      const CastContext cast{static_cast<const ConvexShape&>(shape), start, scale, displacement, castCreator.GetID(),
                             collector};
      CastAgainstTarget(cast, target, targetTransform, targetScale, targetCreator);
  }
}

}  // namespace

void QorCastConvexVsShape(const Shape* castShape, const Mat44& startTransform, const Vec3& castScale,
                          const Vec3& displacement, const Shape* target, const Mat44& targetTransform,
                          const Vec3& targetScale, const SubShapeIDCreator& castCreator,
                          const SubShapeIDCreator& targetCreator, const ShapeCastSettings&,
                          CollisionCollector<ShapeCastResult>& collector) {
  if (castShape == nullptr || target == nullptr) return;
  CastShape(*castShape, startTransform, castScale, displacement, *target, targetTransform, targetScale, castCreator,
            targetCreator, collector);
}

}  // namespace Qorvik
