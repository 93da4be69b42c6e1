// The sphere: a point with a convex radius.
#include <cmath>
#include <utility>

#include "physics/core/Trig.h"
#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

namespace {

constexpr float kSphereVolumeFactor = 4.1887903f;  // 4π/3

// The two roots of |o + t·d|² = r², entry first. False for a ray of (almost)
// no length or one that misses the sphere.
struct SphereRoots {
  float t0 = 0.0f, t1 = 0.0f;
  float c = 0.0f;  // |o|² - r²: below 0 when the origin is strictly inside
};

bool IntersectSphere(const RayCast& ray, float radius, SphereRoots& roots) {
  const Vec3& o = ray.mOrigin;
  const Vec3& d = ray.mDirection;
  const float dd = d.LengthSq();
  if (std::isinf(dd)) return RaySphereRootsWide(o, d, radius, roots.t0, roots.t1, roots.c);
  if (!(dd >= 1.0e-20f)) return false;
  const float b = 2.0f * o.Dot(d);
  roots.c = o.LengthSq() - radius * radius;
  const float disc = b * b - (4.0f * dd) * roots.c;
  // b² and 4ac overflow for long rays and far origins, together as
  // inf − inf; terms that are NaN come from a NaN ray and miss.
  const bool fromNaN = std::isnan(b) || std::isnan(roots.c);
  if (!fromNaN && !std::isfinite(disc)) return RaySphereRootsWide(o, d, radius, roots.t0, roots.t1, roots.c);
  if (!(disc >= 0.0f)) return false;
  const float sq = std::sqrt(disc);
  roots.t0 = (-b - sq) / (2.0f * dd);
  roots.t1 = (sq - b) / (2.0f * dd);
  return true;
}

}  // namespace

bool RaySphereRootsWide(const Vec3& o, const Vec3& d, float r, float& t0, float& t1, float& c) {
  const double ox = o.x, oy = o.y, oz = o.z, dx = d.x, dy = d.y, dz = d.z, rr = r;
  const double a = dx * dx + dy * dy + dz * dz;
  const double b = 2.0 * (ox * dx + oy * dy + oz * dz);
  const double cc = (ox * ox + oy * oy + oz * oz) - rr * rr;
  c = float(cc);
  if (!(a >= 1.0e-20) || !std::isfinite(a)) return false;
  const double disc = b * b - 4.0 * a * cc;
  if (!(disc >= 0.0)) return false;
  // The root away from the cancellation first, the other from the product.
  const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
  double r0 = q / a, r1 = q != 0.0 ? cc / q : r0;
  if (r1 < r0) std::swap(r0, r1);
  t0 = float(r0);
  t1 = float(r1);
  return true;
}

SphereShape::SphereShape(float radius) : ConvexShape(EShapeSubType::Sphere), mRadius(radius) {}

AABox SphereShape::GetLocalBounds() const { return AABox(Vec3::sReplicate(-mRadius), Vec3::sReplicate(mRadius)); }

MassProperties SphereShape::GetMassProperties() const {
  const float r = mRadius;
  MassProperties m;
  m.mMass = (kSphereVolumeFactor * r * r * r) * GetDensity();
  m.mInertia = Mat44::sScale(Vec3::sReplicate(m.mMass * 0.4f * r * r));
  return m;
}

float SphereShape::GetVolume() const { return kSphereVolumeFactor * mRadius * mRadius * mRadius; }

Vec3 SphereShape::GetSurfaceNormal(const SubShapeID&, const Vec3& p) const { return p.Normalized(); }

Vec3 SphereShape::MakeScaleValid(const Vec3& scale) const { return MakeScaleUniform(*this, scale); }

bool SphereShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  SphereRoots roots;
  if (!IntersectSphere(ray, mRadius, roots)) return false;
  // From inside the entry lies behind the origin: the exit is the hit.
  const float t = roots.t0 >= 0.0f ? roots.t0 : roots.t1;
  if (!(t >= 0.0f && t < io.mFraction)) return false;
  io.mFraction = t;
  io.mSubShapeID2 = creator.GetID();
  return true;
}

void SphereShape::CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
                          CollisionCollector<RayCastResult>& collector) const {
  SphereRoots roots;
  if (!IntersectSphere(ray, mRadius, roots)) return;
  if (roots.t0 >= 0.0f && roots.t0 <= 1.0f && roots.t0 < collector.GetEarlyOutFraction())
    ReportRayHit(roots.t0, creator, collector);
  // The early-out fraction is read again: a closest-hit collector has just
  // lowered it to the entry.
  if (settings.mReportExit && !settings.mTreatConvexAsSolid && roots.t1 >= 0.0f && roots.t1 <= 1.0f &&
      roots.t1 < collector.GetEarlyOutFraction())
    ReportRayHit(roots.t1, creator, collector);
  if (settings.mTreatConvexAsSolid && roots.c < 0.0f) ReportRayHit(0.0f, creator, collector);
}

void SphereShape::CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                               CollisionCollector<CollidePointResult>& collector) const {
  if (point.LengthSq() <= mRadius * mRadius) ReportPointHit(creator, collector);
}

void SphereShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  // Eight latitude bands of sixteen segments; the triangles at the poles are
  // degenerate and stay in the list.
  constexpr int kBands = 8, kSegments = 16;
  Vec3 grid[kBands + 1][kSegments + 1];
  for (int k = 0; k <= kBands; ++k) {
    float sinTheta, cosTheta;
    SinCos(float(k) * 3.1415927f * 0.125f, sinTheta, cosTheta);
    for (int j = 0; j <= kSegments; ++j) {
      float sinPhi, cosPhi;
      SinCos(float(j) * 6.2831855f * 0.0625f, sinPhi, cosPhi);
      grid[k][j] = (Vec3(sinTheta * cosPhi, cosTheta, sinTheta * sinPhi) * mRadius) * scale;
    }
  }
  out.reserve(out.size() + kBands * kSegments * 6);
  for (int k = 0; k < kBands; ++k)
    for (int j = 0; j < kSegments; ++j)
      out.insert(out.end(), {grid[k][j], grid[k][j + 1], grid[k + 1][j + 1], grid[k][j], grid[k + 1][j + 1],
                             grid[k + 1][j]});
}

void SphereShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  out.Write(mRadius);
  out.Write(GetDensity());
}

uint64_t SphereShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  h.Float(mRadius);
  h.Float(GetDensity());
  return h.Value();
}

Shape::Stats SphereShape::GetStats() const { return Stats{sizeof(*this), 0, 1}; }

void SphereShape::GetSupportingFace(const Vec3&, const Vec3&, SupportingFace& out) const { out.Clear(); }

}  // namespace Qorvik
