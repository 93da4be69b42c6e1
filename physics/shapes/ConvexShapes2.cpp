// Capsule, tapered capsule, cylinder and tapered cylinder.
#include "physics/shapes/ConvexShapes2.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "physics/core/Trig.h"

namespace Qorvik {

namespace {

// Answers bounds, mass, ray, point, support and contact-face queries for four solids of revolution
// around the y axis. The straight capsule and cylinder use closed formulas and intersect rays with
// their side and ends directly. The tapered pair integrate a tessellated mesh once in their
// constructors and send rays through GJK, which relies on their support functions. Support points
// lie on a core shrunk by the convex radius, whereas supporting faces, meshes and point tests use
// the full dimensions, so the two must not be mixed.
constexpr float kPi = 3.1415927f;

// The roots of a·t² + b·t + c = 0, the smaller first when a > 0; false when
// there are none.
bool SolveQuadratic(float a, float b, float c, float& t0, float& t1) {
  // Example: an origin 3 before the centre of a unit sphere with a unit direction gives a = 1, b =
  // -6, c = 8, so disc = 4 and the roots are 2 and 4.
  const float disc = b * b - c * (4.0f * a);
  // Written as a negated test so that a NaN discriminant also counts as no roots.
  if (!(disc >= 0.0f)) return false;
  const float sq = std::sqrt(disc);
  t0 = (-b - sq) / (2.0f * a);
  t1 = (sq - b) / (2.0f * a);
  return true;
}

// The roots of |o + t·d|² = r², given as a = |d|², b = 2 o·d, c = |o|² − r²
// in float: the quadratic above while its terms fit a float, the wide form
// once they overflow (very long rays, far origins).
bool RoundRoots(float a, float b, float c, const Vec3& o, const Vec3& d, float r, float& t0, float& t1) {
  const float disc = b * b - c * (4.0f * a);
  // Terms that are finite or infinite, never NaN, are a ray's; b² and 4ac
  // both overflowing leave inf − inf.
  const bool fromNaN = std::isnan(a) || std::isnan(b) || std::isnan(c);
  // A NaN coefficient skips the wide form and reaches SolveQuadratic, which returns false for it.
  if (!fromNaN && !std::isfinite(disc)) {
    // The wide form also reports on which side of the surface the origin lies; that output is not
    // needed here.
    float inside = 0.0f;
    return RaySphereRootsWide(o, d, r, t0, t1, inside);
  }
  return SolveQuadratic(a, b, c, t0, t1);
}

// The ray against the side of the y-axis cylinder of radius r between
// heights -h and h: the first root in [0, best] at a height in range
// becomes best.
bool HitSide(const RayCast& ray, float h, float r, float& best) {
  const Vec3& o = ray.mOrigin;
  const Vec3& d = ray.mDirection;
  // Only x and z enter, since the side bounds nothing else; the height is tested per root below.
  const float A = d.x * d.x + d.z * d.z;
  // A ray running along the axis never crosses the side, and this also keeps the division by 2A
  // away from zero. NaN fails the test too.
  if (!(A > 1.0e-20f)) return false;
  float roots[2];
  // Origin and direction are flattened to y = 0 so that the wide form solves the same circle as
  // the three coefficients.
  if (!RoundRoots(A, 2.0f * (d.x * o.x + d.z * o.z), (o.x * o.x + o.z * o.z) - r * r, Vec3(o.x, 0, o.z),
                  Vec3(d.x, 0, d.z), r, roots[0], roots[1]))
    return false;
  // A is positive, so the roots ascend and the first accepted one is the nearer. With h = r = 1,
  // origin (-3, 2.5, 0) and direction (4, -2, 0) they are 0.5 and 1: at 0.5 y is 1.5, out of
  // range, so 1 with y = 0.5 is taken.
  for (float t : roots) {
    const float y = o.y + t * d.y;
    if (t >= 0.0f && t <= best && y >= -h && y <= h) {
      best = t;
      return true;
    }
  }
  return false;
}

// The closest-hit cast of the tapered shapes: GJK, strictly below io.
bool CastRayThroughGJK(const ConvexShape& shape, const RayCast& ray, const SubShapeIDCreator& creator,
                       RayCastResult& io) {
  // Works on a copy, so a miss leaves the caller's result as it was.
  float fraction = io.mFraction;
  if (!CastRayGenericConvex(shape, ray, fraction)) return false;
  io.mFraction = fraction;
  io.mSubShapeID2 = creator.GetID();
  return true;
}

// A profile of two quarter circles joined by a straight side: the bottom
// arc from its pole up to (rb, -h), then the top arc from just above
// (rt, h) to its pole, `steps` steps per quarter.
std::vector<Vec3> CapsuleProfile(float h, float rt, float rb, int steps) {
  // The points run from bottom to top, the order in which TessellateProfile winds outward. For h =
  // rb = 1 and two steps the bottom arc is (0, -2), (0.707, -1.707), (1, -1), up to rounding.
  std::vector<Vec3> profile;
  for (int i = steps; i >= 0; --i) {
    float s, c;
    SinCos((float(i) * 1.5707964f) / float(steps), s, c);
    profile.push_back(Vec3(c * rb, -h - rb * s, 0));
  }
  // Starts at 1, so (rt, h) itself is no profile point and the side joins (rb, -h) to the first
  // step of the top arc.
  for (int j = 1; j <= steps; ++j) {
    float s, c;
    SinCos((float(j) * 1.5707964f) / float(steps), s, c);
    profile.push_back(Vec3(c * rt, h + rt * s, 0));
  }
  return profile;
}

// A cap of twelve corners or the side line of a cylinder-like shape whose
// radius runs from rBottom at -h to rTop at h, in full dimensions, scaled.
void CylinderSupportingFace(const Vec3& direction, const Vec3& scale, float h, float rTop, float rBottom,
                            SupportingFace& out) {
  out.Clear();
  // The dot product of the direction with a scaled point equals that of the scaled direction with
  // the unscaled point, so the feature can be chosen in unscaled space. The corners are scaled on
  // the way out.
  const Vec3 e = direction * scale;
  const float rho = Vec3(e.x, 0, e.z).Length();
  // A cap is chosen when the direction is closer to the axis than 45 degrees; a tie goes to the
  // side. Scaled direction (0.6, 0.8, 0) picks the top cap.
  if (std::fabs(e.y) > rho) {
    // Top corners go round the other way, so both caps are counter-clockwise
    // seen from outside.
    const bool top = e.y > 0.0f;
    const float height = top ? h : -h, R = top ? rTop : rBottom;
    for (int k = 0; k < 12; ++k) {
      const float a = (float(k) * 6.2831855f) / 12.0f;
      float s, c;
      SinCos(top ? -a : a, s, c);
      out.Add(Vec3(c * R, height, s * R) * scale);
    }
  } else if (rho > 1.0e-12f) {
    // Two corners, top then bottom, on the side line facing the direction. A direction of next to
    // no length reaches neither branch and leaves the face empty.
    const float ux = e.x / rho, uz = e.z / rho;
    out.Add(Vec3(rTop * ux, h, rTop * uz) * scale);
    out.Add(Vec3(rBottom * ux, -h, rBottom * uz) * scale);
  }
}

MassProperties IntegrateMesh(const std::vector<Vec3>& vertices, const std::vector<uint32_t>& indices, float density,
                             Vec3& centerOfMass) {
  return ComputeMassPropertiesOfMesh(vertices.data(), indices.data(), uint32_t(indices.size() / 3), density,
                                     &centerOfMass);
}

void WriteFloats(StreamOut& out, std::initializer_list<float> values) {
  // The order of the list is the layout in the stream, so changing it changes the saved format.
  for (float v : values) out.Write(v);
}

uint64_t HashFloats(EShapeSubType subType, std::initializer_list<float> values) {
  // The hasher is built from the subtype because a cylinder and a tapered capsule both pass four
  // floats, which may be equal.
  ShapeHasher h(subType);
  for (float v : values) h.Float(v);
  return h.Value();
}

}  // namespace

// Capsule.

CapsuleShape::CapsuleShape(float halfHeight, float radius)
    : ConvexShape(EShapeSubType::Capsule), mHalfHeight(halfHeight), mRadius(radius) {}

AABox CapsuleShape::GetLocalBounds() const {
  const float r = mRadius, h = mHalfHeight;
  return AABox(Vec3(-r, -h - r, -r), Vec3(r, h + r, r));
}

MassProperties CapsuleShape::GetMassProperties() const {
  const float r = mRadius, h = mHalfHeight, density = GetDensity();
  // 2.0943952 is 2π/3. With r = h = density = 1 a hemisphere weighs 2.094 and the cylinder 6.283,
  // 10.472 together, which matches GetVolume at density 1.
  const float mh = 2.0943952f * r * r * r * density;  // one hemisphere
  const float mc = kPi * r * r * 2.0f * h * density;  // the cylinder
  // A hemisphere's inertia about the y axis, and equally about a diameter of its flat face.
  const float e = 0.4f * mh * r * r;
  // Each hemisphere about its own centre of mass (3r/8 from its flat face),
  // moved to the origin: 0.4·mh·r² + mh·h² + 0.75·mh·h·r.
  const float hemisphere = (e + mh * h * h) + 0.75f * mh * h * r;
  // The cylinder is 2h tall, so the usual height squared over 12 appears as 4h².
  const float ixx = hemisphere * 2.0f + (3.0f * r * r + 4.0f * h * h) * mc / 12.0f;
  const float iyy = mc * 0.5f * r * r + 2.0f * e;
  MassProperties m;
  m.mMass = 2.0f * mh + mc;
  m.mInertia = Mat44::sScale(Vec3(ixx, iyy, ixx));
  return m;
}

float CapsuleShape::GetVolume() const {
  // Cylinder and sphere share the factor πr²: the length 2h plus 4r/3 for the two hemispheres.
  return (2.0f * mHalfHeight + 1.3333334f * mRadius) * (kPi * mRadius * mRadius);
}

Vec3 CapsuleShape::GetSurfaceNormal(const SubShapeID&, const Vec3& p) const {
  // Finds the nearest point of the axis segment. Beside the straight part this leaves a horizontal
  // normal; beyond an end the normal points away from that end's centre.
  const float y = std::clamp(p.y, -mHalfHeight, mHalfHeight);
  return (p - Vec3(0, y, 0)).Normalized();
}

bool CapsuleShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  const Vec3& o = ray.mOrigin;
  const Vec3& d = ray.mDirection;
  const float h = mHalfHeight, r = mRadius;
  // Each part tested below may only lower this bound, so the nearest hit wins whatever the order.
  // A hit equal to the incoming fraction still counts, as the comparisons are inclusive.
  float best = io.mFraction;
  bool found = HitSide(ray, h, r, best);

  const float dd = d.LengthSq();
  if (dd >= 1.0e-20f) {
    // The end spheres count only beyond their flat faces.
    for (const float centre : {-h, h}) {
      const Vec3 q = o - Vec3(0, centre, 0);
      float roots[2];
      if (!RoundRoots(dd, 2.0f * q.Dot(d), q.LengthSq() - r * r, q, d, r, roots[0], roots[1])) continue;
      for (float t : roots) {
        const float y = o.y + t * d.y;
        // The half of each sphere inside the cylinder is no surface. From inside, the negative
        // root is rejected and the exit is found: with h = r = 1, origin zero and direction (2, 0,
        // 0) the side is hit at 0.5.
        if (t >= 0.0f && t <= best && (centre < 0.0f ? y <= -h : y >= h)) {
          best = t;
          found = true;
          break;
        }
      }
    }
  }
  // The incoming fraction may exceed 1, so hits past the ray's end are dropped here. The result is
  // written only after this test.
  if (!found || best > 1.0f) return false;
  io.mFraction = best;
  io.mSubShapeID2 = creator.GetID();
  return true;
}

bool CapsuleShape::IsInside(const Vec3& p) const {
  // The same clamp to the axis segment as in GetSurfaceNormal; comparing squares avoids a root,
  // and the boundary counts as inside.
  const float y = std::clamp(p.y, -mHalfHeight, mHalfHeight);
  return (p - Vec3(0, y, 0)).LengthSq() <= mRadius * mRadius;
}

void CapsuleShape::CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
                           CollisionCollector<RayCastResult>& collector) const {
  // The inside test is needed because the closest-hit cast reports the exit for an origin inside.
  CastRayIntoCollector(*this, ray, settings, IsInside(ray.mOrigin), creator, collector);
}

void CapsuleShape::CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                                CollisionCollector<CollidePointResult>& collector) const {
  if (IsInside(point)) ReportPointHit(creator, collector);
}

void CapsuleShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  std::vector<Vec3> vertices;
  std::vector<uint32_t> indices;
  // Six steps per quarter circle and 16 segments; this mesh is only drawn, as the mass comes from
  // formulas.
  TessellateProfile(CapsuleProfile(mHalfHeight, mRadius, mRadius, 6), 16, vertices, indices);
  AppendScaledTriangles(vertices, indices, scale, out);
}

void CapsuleShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  WriteFloats(out, {mHalfHeight, mRadius, GetDensity()});
}

uint64_t CapsuleShape::GetContentHash() const {
  return HashFloats(GetSubType(), {mHalfHeight, mRadius, GetDensity()});
}

Vec3 CapsuleShape::GetSupportUnscaled(const Vec3& d) const {
  // The core is the bare axis segment, so x and z of the direction play no part. A horizontal
  // direction picks the top end.
  return Vec3(0, d.y >= 0.0f ? mHalfHeight : -mHalfHeight, 0);
}

void CapsuleShape::GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const {
  out.Clear();
  const Vec3 e = direction * scale;
  const float l = Vec3(e.x, 0, e.z).Length();
  // Within about 1.15 degrees of the axis the contact is on a round end, which has no straight
  // feature, so the count stays 0. A zero direction ends here too.
  if (l <= 0.02f * std::fabs(e.y)) return;
  float nx = 1.0f, nz = 0.0f;
  // When the horizontal part is too short to divide by, the side line at +x stands in.
  if (l * l > 1.0e-24f) nx = e.x / l, nz = e.z / l;
  out.Add(Vec3(mRadius * nx, mHalfHeight, mRadius * nz) * scale);
  out.Add(Vec3(mRadius * nx, -mHalfHeight, mRadius * nz) * scale);
}

// Tapered capsule.

TaperedCapsuleShape::TaperedCapsuleShape(float halfHeight, float topRadius, float bottomRadius, float density)
    : ConvexShape(EShapeSubType::TaperedCapsule, density),
      mHalfHeight(halfHeight),
      mTopRadius(topRadius),
      mBottomRadius(bottomRadius),
      mTopCenter(0, halfHeight, 0),
      mBottomCenter(0, -halfHeight, 0) {
  // The mesh lives only for the constructor; volume, mass and centre of mass are kept from it. The
  // members BuildMesh reads are already set by the initialiser list.
  std::vector<Vec3> vertices;
  std::vector<uint32_t> indices;
  BuildMesh(vertices, indices);
  mVolume = ComputeVolumeOfMesh(vertices.data(), indices.data(), uint32_t(indices.size() / 3));
  mMassProperties = IntegrateMesh(vertices, indices, density, mCenterOfMass);
}

void TaperedCapsuleShape::BuildMesh(std::vector<Vec3>& vertices, std::vector<uint32_t>& indices) const {
  // Eight steps per quarter and 24 segments, used by both the constructor and the debug drawing,
  // so what is drawn is the body whose mass was integrated.
  TessellateProfile(CapsuleProfile(mHalfHeight, mTopRadius, mBottomRadius, 8), 24, vertices, indices);
}

AABox TaperedCapsuleShape::GetLocalBounds() const {
  const float m = FMax(mTopRadius, mBottomRadius);
  return AABox(Vec3(-m, -mHalfHeight - mBottomRadius, -m), Vec3(m, mHalfHeight + mTopRadius, m));
}

float TaperedCapsuleShape::GetInnerRadius() const { return FMin(mTopRadius, mBottomRadius); }

// Must stay the amount that GetSupportUnscaled subtracts, or the core plus the radius no longer
// gives the full shape.
float TaperedCapsuleShape::GetConvexRadius() const { return FMin(mTopRadius, mBottomRadius); }

Vec3 TaperedCapsuleShape::GetSurfaceNormal(const SubShapeID&, const Vec3& p) const {
  // The sphere whose surface lies nearer; a tie goes to the bottom one.
  const Vec3 dt = p - mTopCenter, db = p - mBottomCenter;
  // Points on the slanted side are judged the same way, so they too get a direction from one of
  // the two centres.
  const float et = std::fabs(dt.Length() - mTopRadius), eb = std::fabs(db.Length() - mBottomRadius);
  return (eb > et ? dt : db).Normalized();
}

Vec3 TaperedCapsuleShape::MakeScaleValid(const Vec3& scale) const {
  // Signs are dropped: a cleaned scale of (-2, 1, 1) becomes (2, 2, 2).
  return Vec3::sReplicate(Shape::MakeScaleValid(scale).Abs().ReduceMax());
}

bool TaperedCapsuleShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  return CastRayThroughGJK(*this, ray, creator, io);
}

void TaperedCapsuleShape::CastRay(const RayCast& ray, const RayCastSettings&, const SubShapeIDCreator& creator,
                                  CollisionCollector<RayCastResult>& collector) const {
  // GJK hits at 0 from inside: no solid test of its own.
  CastRayIntoCollector(*this, ray, creator, collector);
}

void TaperedCapsuleShape::CollidePoint(const Vec3& p, const SubShapeIDCreator& creator,
                                       CollisionCollector<CollidePointResult>& collector) const {
  bool inside = (p - mTopCenter).Length() <= mTopRadius || (p - mBottomCenter).Length() <= mBottomRadius;
  if (!inside && p.y >= -mHalfHeight && p.y <= mHalfHeight) {
    // Runs from 0 at the bottom centre to 1 at the top one and blends the radii: with radii 1 on
    // top and 2 below, y = 0 gives t = 0.5 and a limit of 1.5.
    const float t = std::clamp((p.y + mHalfHeight) / (2.0f * mHalfHeight), 0.0f, 1.0f);
    inside = Vec3(p.x, 0, p.z).Length() <= (mTopRadius - mBottomRadius) * t + mBottomRadius;
  }
  if (inside) ReportPointHit(creator, collector);
}

void TaperedCapsuleShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  std::vector<Vec3> vertices;
  std::vector<uint32_t> indices;
  BuildMesh(vertices, indices);
  AppendScaledTriangles(vertices, indices, scale, out);
}

void TaperedCapsuleShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  // Volume, mass and centre of mass are left out, since the constructor derives them from these
  // four values.
  WriteFloats(out, {mHalfHeight, mTopRadius, mBottomRadius, GetDensity()});
}

uint64_t TaperedCapsuleShape::GetContentHash() const {
  return HashFloats(GetSubType(), {mHalfHeight, mTopRadius, mBottomRadius, GetDensity()});
}

Vec3 TaperedCapsuleShape::GetSupportUnscaled(const Vec3& d) const {
  // The core is the shape shrunk by the smaller radius: the larger sphere
  // keeps the difference.
  const Vec3 u = d.Normalized();
  // With a top radius of 1 and a bottom radius of 0.4, c is 0.4: the top keeps a sphere of 0.6 and
  // the bottom shrinks to a point.
  const float c = FMin(mTopRadius, mBottomRadius);
  const Vec3 top = mTopCenter + u * (mTopRadius - c);
  const Vec3 bottom = mBottomCenter + u * (mBottomRadius - c);
  // Both ends are compared along the direction as given, because the larger one can win even when
  // the direction leans towards the other. A tie goes to the top.
  return top.Dot(d) >= bottom.Dot(d) ? top : bottom;
}

// Reports count 0 for every direction, those facing the slanted side included.
void TaperedCapsuleShape::GetSupportingFace(const Vec3&, const Vec3&, SupportingFace& out) const { out.Clear(); }

// Cylinder.

CylinderShape::CylinderShape(float halfHeight, float radius, float convexRadius, float density)
    : ConvexShape(EShapeSubType::Cylinder, density), mHalfHeight(halfHeight), mRadius(radius) {
  // Caps the radius at a fifth of the smaller dimension, so the core in GetSupportUnscaled keeps a
  // positive height and radius for positive dimensions. Radius 1 and half height 0.5 allow at most
  // 0.1.
  mConvexRadius = convexRadius < 0.0f ? 0.0f : FMin(convexRadius, (FMin(radius, halfHeight) * 0.1f) * 2.0f);
}

AABox CylinderShape::GetLocalBounds() const {
  return AABox(Vec3(-mRadius, -mHalfHeight, -mRadius), Vec3(mRadius, mHalfHeight, mRadius));
}

float CylinderShape::GetInnerRadius() const { return FMin(mRadius, mHalfHeight); }

MassProperties CylinderShape::GetMassProperties() const {
  const float r = mRadius, h = mHalfHeight;
  MassProperties m;
  m.mMass = kPi * r * r * 2.0f * h * GetDensity();
  // The full height 2h enters the formula: r = h = 1 gives 7/12 of the mass. The convex radius is
  // ignored, so mass is that of the sharp-edged cylinder.
  const float ixx = (r * r * 3.0f + (2.0f * h) * (2.0f * h)) * m.mMass / 12.0f;
  m.mInertia = Mat44::sScale(Vec3(ixx, m.mMass * 0.5f * (r * r), ixx));
  return m;
}

float CylinderShape::GetVolume() const { return kPi * mRadius * mRadius * 2.0f * mHalfHeight; }

Vec3 CylinderShape::GetSurfaceNormal(const SubShapeID&, const Vec3& p) const {
  const float rho = Vec3(p.x, 0, p.z).Length();
  // Compares the gap to the side with the gap to the nearer cap. For r = h = 1 and (0.5, 0.9, 0)
  // these are 0.5 and 0.1, so the cap's normal is returned; equal gaps go to the side.
  if (mRadius - rho > mHalfHeight - std::fabs(p.y)) return Vec3(0, p.y < 0.0f ? -1.0f : 1.0f, 0);
  if (rho > 1.0e-12f) return Vec3(p.x, 0, p.z) / rho;
  // On the axis every horizontal direction is equally near, so +x is as good as another.
  return Vec3(1, 0, 0);
}

bool CylinderShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  const Vec3& o = ray.mOrigin;
  const Vec3& d = ray.mDirection;
  const float h = mHalfHeight, r = mRadius;
  float best = io.mFraction;
  bool found = HitSide(ray, h, r, best);
  // A horizontal ray cannot cross a cap, and dividing by its y would fail. For the ray traced in
  // HitSide the side gives 1, then the top cap, met at y = 1 and x = 0, lowers it to 0.75.
  if (std::fabs(d.y) > 1.0e-20f) {
    // Bottom cap, then the top one where it comes no later.
    for (const float t : {(-h - o.y) / d.y, (h - o.y) / d.y}) {
      const Vec3 p = o + d * t;
      if (t >= 0.0f && t <= best && p.x * p.x + p.z * p.z <= r * r) {
        best = t;
        found = true;
      }
    }
  }
  if (!found || best > 1.0f) return false;
  io.mFraction = best;
  io.mSubShapeID2 = creator.GetID();
  return true;
}

bool CylinderShape::IsInside(const Vec3& p) const {
  return std::fabs(p.y) <= mHalfHeight && p.x * p.x + p.z * p.z <= mRadius * mRadius;
}

void CylinderShape::CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
                            CollisionCollector<RayCastResult>& collector) const {
  CastRayIntoCollector(*this, ray, settings, IsInside(ray.mOrigin), creator, collector);
}

void CylinderShape::CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                                 CollisionCollector<CollidePointResult>& collector) const {
  if (IsInside(point)) ReportPointHit(creator, collector);
}

void CylinderShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  std::vector<Vec3> vertices;
  std::vector<uint32_t> indices;
  // Two points suffice for the side; TessellateProfile closes both ends itself.
  TessellateProfile({Vec3(mRadius, -mHalfHeight, 0), Vec3(mRadius, mHalfHeight, 0)}, 16, vertices, indices);
  AppendScaledTriangles(vertices, indices, scale, out);
}

void CylinderShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  // The convex radius goes out as clamped by the constructor, not as it was asked for.
  WriteFloats(out, {mHalfHeight, mRadius, mConvexRadius, GetDensity()});
}

uint64_t CylinderShape::GetContentHash() const {
  return HashFloats(GetSubType(), {mHalfHeight, mRadius, mConvexRadius, GetDensity()});
}

Vec3 CylinderShape::GetSupportUnscaled(const Vec3& d) const {
  const float hc = mHalfHeight - mConvexRadius, rc = mRadius - mConvexRadius;
  const float rho = Vec3(d.x, 0, d.z).Length();
  // The core is shrunk in height as well as radius. A level direction takes the top rim.
  Vec3 p(0, d.y < 0.0f ? -hc : hc, 0);
  // Along the axis the centre of the cap is returned instead of dividing by zero. With r = h = 1
  // and convex radius 0.1, direction (3, 0, 4) has rho 5 and k 0.18, giving (0.54, 0.9, 0.72).
  if (rho > 1.0e-12f) {
    const float k = rc / rho;
    p.x = d.x * k;
    p.z = d.z * k;
  }
  return p;
}

void CylinderShape::GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const {
  CylinderSupportingFace(direction, scale, mHalfHeight, mRadius, mRadius, out);
}

// Tapered cylinder.

TaperedCylinderShape::TaperedCylinderShape(float halfHeight, float topRadius, float bottomRadius, float convexRadius,
                                           float density)
    : ConvexShape(EShapeSubType::TaperedCylinder, density),
      mHalfHeight(halfHeight),
      mTopRadius(topRadius),
      mBottomRadius(bottomRadius) {
  // Both radii count, so an end that tapers to a point forces the convex radius to 0.
  const float smallest = FMin(FMin(topRadius, bottomRadius), halfHeight);
  mConvexRadius = convexRadius < 0.0f ? 0.0f : FMin(convexRadius, (smallest * 0.1f) * 2.0f);
  std::vector<Vec3> vertices;
  std::vector<uint32_t> indices;
  BuildMesh(vertices, indices);
  mMassProperties = IntegrateMesh(vertices, indices, density, mCenterOfMass);
}

void TaperedCylinderShape::BuildMesh(std::vector<Vec3>& vertices, std::vector<uint32_t>& indices) const {
  TessellateProfile({Vec3(mBottomRadius, -mHalfHeight, 0), Vec3(mTopRadius, mHalfHeight, 0)}, 24, vertices, indices);
}

AABox TaperedCylinderShape::GetLocalBounds() const {
  const float m = FMax(mTopRadius, mBottomRadius);
  return AABox(Vec3(-m, -mHalfHeight, -m), Vec3(m, mHalfHeight, m));
}

float TaperedCylinderShape::GetInnerRadius() const {
  // A straight cylinder of the smaller radius fits inside, and therefore so does a ball of this
  // radius around the origin.
  return FMin(FMin(mTopRadius, mBottomRadius), mHalfHeight);
}

float TaperedCylinderShape::GetVolume() const {
  const float rt = mTopRadius, rb = mBottomRadius;
  // The exact volume of a cone frustum, whereas the mass is integrated over the 24-segment mesh;
  // mass is thus not exactly density times this value.
  return (rt * rt + rt * rb + rb * rb) * ((mHalfHeight * 2.0f * kPi) / 3.0f);
}

Vec3 TaperedCylinderShape::GetSurfaceNormal(const SubShapeID&, const Vec3& p) const {
  // Within 1e-4 of a cap's height, or beyond it, the cap's normal wins however close the point is
  // to the side.
  if (std::fabs(p.y) > mHalfHeight - 1.0e-4f) return Vec3(0, p.y < 0.0f ? -1.0f : 1.0f, 0);
  Vec3 a(p.x, 0, p.z);
  const float aa = a.LengthSq();
  a = aa > 1.0e-24f ? a / std::sqrt(aa) : Vec3(1, 0, 0);
  // The side leans in by (rb - rt) over the height 2h.
  const Vec3 n = a + Vec3(0, (mBottomRadius - mTopRadius) / (2.0f * mHalfHeight), 0);
  // Example: bottom radius 2, top radius 1 and h = 1 tilt the normal up by 0.5, so at +x it is (1,
  // 0.5, 0) before normalising and about (0.894, 0.447, 0) after.
  const float nn = n.LengthSq();
  return nn > 1.0e-24f ? n / std::sqrt(nn) : a;
}

bool TaperedCylinderShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  return CastRayThroughGJK(*this, ray, creator, io);
}

void TaperedCylinderShape::CastRay(const RayCast& ray, const RayCastSettings&, const SubShapeIDCreator& creator,
                                   CollisionCollector<RayCastResult>& collector) const {
  CastRayIntoCollector(*this, ray, creator, collector);
}

void TaperedCylinderShape::CollidePoint(const Vec3& p, const SubShapeIDCreator& creator,
                                        CollisionCollector<CollidePointResult>& collector) const {
  const float R = ((p.y + mHalfHeight) / (2.0f * mHalfHeight)) * (mTopRadius - mBottomRadius) + mBottomRadius;
  // The height test is essential because the blended radius runs on past the ends and is squared
  // here: radii 0 on top and 1 below with h = 1 give R = -1 at y = 3, whose square would accept
  // points near the axis.
  if (std::fabs(p.y) <= mHalfHeight && p.x * p.x + p.z * p.z <= R * R) ReportPointHit(creator, collector);
}

void TaperedCylinderShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  std::vector<Vec3> vertices;
  std::vector<uint32_t> indices;
  // The same mesh that the constructor integrates.
  BuildMesh(vertices, indices);
  AppendScaledTriangles(vertices, indices, scale, out);
}

void TaperedCylinderShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  WriteFloats(out, {mHalfHeight, mTopRadius, mBottomRadius, mConvexRadius, GetDensity()});
}

uint64_t TaperedCylinderShape::GetContentHash() const {
  return HashFloats(GetSubType(), {mHalfHeight, mTopRadius, mBottomRadius, mConvexRadius, GetDensity()});
}

Vec3 TaperedCylinderShape::GetSupportUnscaled(const Vec3& d) const {
  const float hc = mHalfHeight - mConvexRadius;
  const float rt = FMax(mTopRadius - mConvexRadius, 0.0f), rb = FMax(mBottomRadius - mConvexRadius, 0.0f);
  const float rho = Vec3(d.x, 0, d.z).Length();
  float ux = 0.0f, uz = 0.0f;
  // Along the axis the unit vector stays zero, so the candidates become the two cap centres.
  if (rho > 1.0e-12f) ux = d.x / rho, uz = d.z / rho;
  const Vec3 top(rt * ux, hc, rt * uz), bottom(rb * ux, -hc, rb * uz);
  // The sign of d.y alone cannot decide, since the wider rim may reach further. With top radius 1,
  // bottom radius 2, h = 1 and no convex radius, direction (1, 0.2, 0) scores 1.2 on top and 1.8
  // below, so the bottom wins.
  return d.Dot(top) >= d.Dot(bottom) ? top : bottom;
}

void TaperedCylinderShape::GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const {
  // With different radii the side line slants, joining the two rims at their full radii.
  CylinderSupportingFace(direction, scale, mHalfHeight, mTopRadius, mBottomRadius, out);
}

}  // namespace Qorvik
