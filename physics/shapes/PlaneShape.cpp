// The plane shape: bounds, queries, debug square and hash.
#include "physics/shapes/PlaneShape.h"

#include <cmath>

#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

namespace {

Vec3 UnitNormal(const Vec3& given) {
  Vec3 n(given.x, given.y, given.z);
  if (!n.IsFinite()) return Vec3::sAxisY();  // NaN passes every length test below
  float length = n.Length();
  if (std::isinf(length)) {
    // The squares overflowed; bring the largest component to 1 first so the
    // direction survives.
    n = n / n.Abs().ReduceMax();
    length = n.Length();
  }
  if (length > 0.0f) n = n / length;
  return n.Normalized();
}

}  // namespace

PlaneShape::PlaneShape(const Vec3& normal, float constant, float halfExtent)
    : Shape(EShapeType::Plane, EShapeSubType::Plane), mNormal(UnitNormal(normal)), mConstant(constant),
      mHalfExtent(halfExtent) {}

AABox PlaneShape::GetLocalBounds() const {
  const float h = mHalfExtent;
  AABox box(Vec3::sReplicate(-h), Vec3::sReplicate(h));
  for (int i = 0; i < 3; ++i) {
    // An axis-aligned plane's box ends at its surface. A surface beyond the
    // cube would turn the box inside out and drop the ground from the broad
    // phase; the box then spans the cube's depth inside the half-space.
    if (mNormal[i] > 0.999f) {
      box.max[i] = -mConstant;
      if (box.max[i] < box.min[i]) box.min[i] = -mConstant - 2.0f * h;
    } else if (mNormal[i] < -0.999f) {
      box.min[i] = mConstant;
      if (box.min[i] > box.max[i]) box.max[i] = mConstant + 2.0f * h;
    }
  }
  return box;
}

MassProperties PlaneShape::GetMassProperties() const {
  MassProperties m;
  m.mInertia = Mat44::sIdentity();
  return m;
}

bool PlaneShape::Intersect(const RayCast& ray, float& fraction) const {
  const float denom = ray.mDirection.Dot(mNormal);
  if (!(std::fabs(denom) >= 1.0e-20f)) return false;
  const float t = -(mNormal.Dot(ray.mOrigin) + mConstant) / denom;
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  fraction = t;
  return true;
}

bool PlaneShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  float t;
  if (!Intersect(ray, t) || t >= io.mFraction) return false;
  io.mFraction = t;
  io.mSubShapeID2 = creator.GetID();
  return true;
}

void PlaneShape::CastRay(const RayCast& ray, const RayCastSettings&, const SubShapeIDCreator& creator,
                         CollisionCollector<RayCastResult>& collector) const {
  float t;
  if (!Intersect(ray, t) || t >= FMin(1.000001f, collector.GetEarlyOutFraction())) return;
  ReportRayHit(t, creator, collector);
}

void PlaneShape::CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                              CollisionCollector<CollidePointResult>& collector) const {
  if (mNormal.Dot(point) + mConstant <= 0.0f) ReportPointHit(creator, collector);
}

void PlaneShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  const Vec3 c = mNormal * -mConstant;
  const float e = FMin(mHalfExtent, 100.0f);
  // An orthonormal tangent basis that stays stable as the normal passes
  // through -z (the sign switch keeps the denominator away from 0).
  const float x = mNormal.x, y = mNormal.y, z = mNormal.z;
  const float sign = z >= 0.0f ? 1.0f : -1.0f;
  const float a = -1.0f / (z + sign);
  const float b = x * y * a;
  const Vec3 t1(1.0f + sign * (x * x) * a, sign * b, -sign * x);
  const Vec3 t2(b, sign + (y * y) * a, -y);
  const Vec3 p1 = (c + (t1 + t2) * e) * scale;
  const Vec3 p2 = (c + (t1 - t2) * e) * scale;
  const Vec3 p3 = (c - (t1 + t2) * e) * scale;
  const Vec3 p4 = (c - (t1 - t2) * e) * scale;
  // Wound counter-clockwise seen from outside, as every shape's debug
  // surface is: the other way round the square would face into the ground,
  // and back-face culling would hide it from above.
  out.insert(out.end(), {p1, p3, p2, p1, p4, p3});
}

uint64_t PlaneShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  h.Float3(mNormal);
  h.Float(mConstant);
  return h.Value();
}

}  // namespace Qorvik
