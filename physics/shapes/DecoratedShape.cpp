// The scaled, rotated-translated and offset-centre-of-mass shapes.
#include "physics/shapes/DecoratedShape.h"

#include <cmath>

#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

namespace {

// The w lane of a caller's Vec3 may hold anything; stored values keep it 0.
Vec3 Xyz(const Vec3& v) { return Vec3(v.x, v.y, v.z); }

// An exact comparison: a rotation off by rounding, or the equal rotation (0, 0, 0, -1), counts as
// rotated and so limits the scale to a uniform one.
bool IsIdentity(const Quat& q) { return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f; }

}  // namespace

// Scaled

ScaledShape::ScaledShape(const Shape* inner, const Vec3& scale)
    : DecoratedShape(EShapeSubType::Scaled, inner), mScale(Xyz(scale)) {}

// The axis shrunk the most bounds the radius, and a mirroring axis counts by its magnitude: an
// inner radius of 0.5 under (2, -1, 3) stays 0.5.
float ScaledShape::GetInnerRadius() const { return mInner->GetInnerRadius() * mScale.Abs().ReduceMin(); }

MassProperties ScaledShape::GetMassProperties() const {
  MassProperties m = mInner->GetMassProperties();
  m.Scale(mScale);
  return m;
}

// The magnitude of the product keeps the volume positive under a mirroring scale such as (-1, 1,
// 1).
float ScaledShape::GetVolume() const {
  return mInner->GetVolume() * std::fabs((mScale.x * mScale.y) * mScale.z);
}

Vec3 ScaledShape::GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const {
  // Normals transform by the inverse transpose of the scale: a divide, not
  // a multiply.
  const Vec3 n = mInner->GetSurfaceNormal(subShapeID, localPoint / mScale);
  // Dividing changes the length, hence the normalising: under scale (2, 1, 1) the normal (0.707,
  // 0.707, 0) becomes (0.354, 0.707, 0), then (0.447, 0.894, 0).
  return (n / mScale).Normalized();
}

// The inner shape repairs the combined scale, and dividing by this shape's own leaves the part for
// the caller to apply. For a sphere scaled by (2, 1, 1) and asked for (1, 1, 1), the combined (2,
// 1, 1) becomes (2, 2, 2) and the answer is (1, 2, 2).
Vec3 ScaledShape::MakeScaleValid(const Vec3& scale) const {
  return mInner->MakeScaleValid(mScale * scale) / mScale;
}

bool ScaledShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  // A per-axis map keeps fractions along the ray.
  return mInner->CastRay({ray.mOrigin / mScale, ray.mDirection / mScale}, creator, io);
}

void ScaledShape::CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
                          CollisionCollector<RayCastResult>& collector) const {
  // The direction must not be normalised here: the inner shape reports straight into the caller's
  // collector, whose early-out fraction is measured along the original ray.
  mInner->CastRay({ray.mOrigin / mScale, ray.mDirection / mScale}, settings, creator, collector);
}

void ScaledShape::CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                               CollisionCollector<CollidePointResult>& collector) const {
  mInner->CollidePoint(point / mScale, creator, collector);
}

void ScaledShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  mInner->GetTrianglesForDebug(out, mScale * scale);
}

uint64_t ScaledShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  h.Child(*mInner);
  h.Float3(mScale);
  return h.Value();
}

// Rotated and translated

RotatedTranslatedShape::RotatedTranslatedShape(const Shape* inner, const Vec3& position, const Quat& rotation)
    : DecoratedShape(EShapeSubType::RotatedTranslated, inner), mPosition(Xyz(position)),
      mRotation(rotation.Normalized()) {}

// The result encloses the rotated inner box, not the shape itself, so it can be loose: a unit
// sphere turned 45 degrees about z gets half extents of about 1.414 in x and y.
AABox RotatedTranslatedShape::GetLocalBounds() const {
  return mInner->GetLocalBounds().Transformed(Mat44::sRotationTranslation(mRotation, mPosition));
}

// The position plays no part because the inertia is about the centre of mass, which
// GetCenterOfMass moves instead.
MassProperties RotatedTranslatedShape::GetMassProperties() const {
  MassProperties m = mInner->GetMassProperties();
  m.Rotate(mRotation);
  return m;
}

Vec3 RotatedTranslatedShape::GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const {
  return mRotation * mInner->GetSurfaceNormal(subShapeID, mRotation.InverseRotate(localPoint - mPosition));
}

bool RotatedTranslatedShape::IsValidScale(const Vec3& scale) const {
  if (!Shape::IsValidScale(scale)) return false;
  if (!IsIdentity(mRotation) && !IsUniformScale(scale)) return false;
  return mInner->IsValidScale(scale);
}

// With a rotation, (1, -3, 2) reaches the inner shape as (3, 3, 3), which it may then repair
// further.
Vec3 RotatedTranslatedShape::MakeScaleValid(const Vec3& scale) const {
  return mInner->MakeScaleValid(IsIdentity(mRotation) ? scale : MakeScaleUniform(*this, scale));
}

bool RotatedTranslatedShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  return mInner->CastRay(ToInner(ray), creator, io);
}

void RotatedTranslatedShape::CastRay(const RayCast& ray, const RayCastSettings& settings,
                                     const SubShapeIDCreator& creator,
                                     CollisionCollector<RayCastResult>& collector) const {
  mInner->CastRay(ToInner(ray), settings, creator, collector);
}

void RotatedTranslatedShape::CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                                          CollisionCollector<CollidePointResult>& collector) const {
  mInner->CollidePoint(mRotation.InverseRotate(point - mPosition), creator, collector);
}

// The scale acts along this shape's axes, after the placement, so the inner triangles are fetched
// unscaled. They go to a separate list because out may already hold other shapes' triangles, which
// must not be moved.
void RotatedTranslatedShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  std::vector<Vec3> inner;
  mInner->GetTrianglesForDebug(inner, Vec3(1, 1, 1));
  out.reserve(out.size() + inner.size());
  for (const Vec3& v : inner) out.push_back((mRotation * v + mPosition) * scale);
}

uint64_t RotatedTranslatedShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  h.Child(*mInner);
  h.Float3(mPosition);
  h.Float4(mRotation);
  return h.Value();
}

// Offset centre of mass

OffsetCenterOfMassShape::OffsetCenterOfMassShape(const Shape* inner, const Vec3& offset)
    : DecoratedShape(EShapeSubType::OffsetCenterOfMass, inner), mOffset(Xyz(offset)) {}

// The offset changes no collision answer, only the centre of mass, yet it is hashed so that shapes
// differing only there feed the hasher different data.
uint64_t OffsetCenterOfMassShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  h.Child(*mInner);
  h.Float3(mOffset);
  return h.Value();
}

}  // namespace Qorvik
