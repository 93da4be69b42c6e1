// Small shapes of the tests' own, for exercising the shape base and the
// support-function algorithms before any real shape exists: a shape of any
// type code that does nothing, a point with a radius (a sphere), a box core
// with an optional rounding radius, and a point cloud. Only what the
// algorithms read is real: the core support, the convex radius, bounds, and
// (for the box) debug triangles.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/shapes/Shape.h"

namespace physics_test {

using namespace Qorvik;

// A shape of any type code that answers every query with nothing, for what
// the base class alone does and for types no routine knows.
class PlainShape : public Shape {
 public:
  PlainShape(EShapeType type, EShapeSubType subType) : Shape(type, subType) {}
  AABox GetLocalBounds() const override { return AABox(Vec3(-1, -2, -3), Vec3(1, 2, 3)); }
  float GetInnerRadius() const override { return 0; }
  MassProperties GetMassProperties() const override { return MassProperties(); }
  float GetVolume() const override { return 0; }
  Vec3 GetSurfaceNormal(const SubShapeID&, const Vec3&) const override { return Vec3(0, 1, 0); }
  bool CastRay(const RayCast&, const SubShapeIDCreator&, RayCastResult&) const override { return false; }
  void CastRay(const RayCast&, const RayCastSettings&, const SubShapeIDCreator&,
               CollisionCollector<RayCastResult>&) const override {}
  void CollidePoint(const Vec3&, const SubShapeIDCreator&, CollisionCollector<CollidePointResult>&) const override {}
  void GetTrianglesForDebug(std::vector<Vec3>&, const Vec3&) const override {}
};

class TestConvexShape : public ConvexShape {
 public:
  explicit TestConvexShape(EShapeSubType subType, float convexRadius = 0.0f)
      : ConvexShape(subType), mConvexRadius(convexRadius) {}

  float GetConvexRadius() const override { return mConvexRadius; }
  // Bounds from the support along the six axes.
  AABox GetLocalBounds() const override {
    AABox box;
    for (int axis = 0; axis < 3; ++axis)
      for (float sign : {-1.0f, 1.0f}) {
        Vec3 d;
        d[axis] = sign;
        box.Encapsulate(GetSupport(d, Vec3(1, 1, 1), true));
      }
    return box;
  }
  float GetInnerRadius() const override { return 0.0f; }
  MassProperties GetMassProperties() const override { return MassProperties(); }
  float GetVolume() const override { return 0.0f; }
  Vec3 GetSurfaceNormal(const SubShapeID&, const Vec3&) const override { return Vec3(0, 1, 0); }
  // The generic convex cast: GJK against the shape's own support.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override {
    GJKClosestPoint<ConvexShapeSupport, PointSupport> gjk;
    const ConvexShapeSupport support{this, Vec3(1, 1, 1), true};
    float fraction = io.mFraction;
    if (!gjk.CastRay(ray.mOrigin, ray.mDirection, 1.0e-4f, support, fraction)) return false;
    if (fraction < 0.0f || fraction > 1.0f || !(fraction < io.mFraction)) return false;
    io.mFraction = fraction;
    io.mSubShapeID2 = creator.GetID();
    return true;
  }
  void CastRay(const RayCast& ray, const RayCastSettings&, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override {
    RayCastResult hit;
    hit.mFraction = std::fmin(1.000001f, collector.GetEarlyOutFraction());
    if (!CastRay(ray, creator, hit)) return;
    hit.mBodyID = collector.GetContext();
    collector.AddHit(hit);
  }
  void CollidePoint(const Vec3&, const SubShapeIDCreator&, CollisionCollector<CollidePointResult>&) const override {}
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override {
    for (const Vec3& v : mDebugTriangles) out.push_back(v * scale);
  }
  void GetSupportingFace(const Vec3&, const Vec3&, SupportingFace&) const override {}

  std::vector<Vec3> mDebugTriangles;  // what GetTrianglesForDebug hands out, before scaling

 private:
  float mConvexRadius;
};

// A point at the origin with a radius.
class TestSphere : public TestConvexShape {
 public:
  explicit TestSphere(float radius) : TestConvexShape(EShapeSubType::Sphere, radius) {}
  Vec3 GetSupportUnscaled(const Vec3&) const override { return Vec3::sZero(); }
};

// A box of the given half extent whose edges are rounded by convexRadius:
// the core is the box shrunk by the radius. A zero direction component
// counts as positive.
class TestBox : public TestConvexShape {
 public:
  explicit TestBox(const Vec3& halfExtent, float convexRadius = 0.0f)
      : TestConvexShape(EShapeSubType::Box, convexRadius), mHalfExtent(halfExtent) {
    const Vec3 h = halfExtent;
    const Vec3 c[8] = {Vec3(-h.x, -h.y, -h.z), Vec3(h.x, -h.y, -h.z), Vec3(h.x, h.y, -h.z), Vec3(-h.x, h.y, -h.z),
                       Vec3(-h.x, -h.y, h.z),  Vec3(h.x, -h.y, h.z),  Vec3(h.x, h.y, h.z),  Vec3(-h.x, h.y, h.z)};
    static const int kFaces[6][4] = {{1, 2, 6, 5}, {0, 4, 7, 3}, {3, 7, 6, 2}, {0, 1, 5, 4}, {4, 5, 6, 7}, {0, 3, 2, 1}};
    for (const auto& f : kFaces)
      for (int i = 2; i < 4; ++i) mDebugTriangles.insert(mDebugTriangles.end(), {c[f[0]], c[f[i - 1]], c[f[i]]});
  }
  Vec3 GetSupportUnscaled(const Vec3& d) const override {
    const Vec3 core = mHalfExtent - Vec3::sReplicate(GetConvexRadius());
    return Vec3(d.x >= 0.0f ? core.x : -core.x, d.y >= 0.0f ? core.y : -core.y, d.z >= 0.0f ? core.z : -core.z);
  }

  Vec3 mHalfExtent;
};

// The hull of a point list; ties go to the earlier point.
class TestPointCloud : public TestConvexShape {
 public:
  explicit TestPointCloud(std::vector<Vec3> points, float convexRadius = 0.0f)
      : TestConvexShape(EShapeSubType::ConvexHull, convexRadius), mPoints(std::move(points)) {}
  Vec3 GetSupportUnscaled(const Vec3& d) const override {
    size_t best = 0;
    float bestDot = mPoints[0].Dot(d);
    for (size_t i = 1; i < mPoints.size(); ++i) {
      const float dot = mPoints[i].Dot(d);
      if (dot > bestDot) bestDot = dot, best = i;
    }
    return mPoints[best];
  }

  std::vector<Vec3> mPoints;
};

// A rotation of the given degrees about a unit axis.
inline Quat About(const Vec3& axis, float degrees) {
  const float h = degrees * 3.14159265358979f / 360.0f;
  return Quat(axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h));
}

// A placement: the rotation, then the translation.
inline Mat44 At(const Vec3& position, const Quat& rotation = Quat::sIdentity()) {
  return Mat44::sRotationTranslation(rotation, position);
}

// A support placed by translation alone, unscaled.
inline TransformedConvexSupport PlacedAt(const ConvexShape& shape, const Vec3& position, bool includeConvexRadius) {
  return TransformedConvexSupport{&shape, Mat44::sTranslation(position), Vec3(1, 1, 1), includeConvexRadius};
}

// The bytes a shape's SaveBinaryState writes.
inline std::vector<uint8_t> BinaryState(const Shape& shape) {
  StreamOutBuffer out;
  shape.SaveBinaryState(out);
  return out.GetData();
}

// A deterministic generator of the tests' own (the standard distributions
// differ between libraries). Draws are sequenced explicitly: the order in
// which a function's arguments are evaluated differs between compilers.
class TestRandom {
 public:
  explicit TestRandom(uint64_t seed) : mState(seed) {}
  uint64_t Next() {
    uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi).
  float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Next() >> 40) * (1.0f / 16777216.0f); }
  Vec3 InBox(float h) { return Vec3{Uniform(-h, h), Uniform(-h, h), Uniform(-h, h)}; }
  Vec3 InRange(float lo, float hi) { return Vec3{Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)}; }
  Quat Rotation() {
    const Quat q{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
    return q.LengthSq() < 1e-4f ? Quat::sIdentity() : q.Normalized();
  }
  // A random rotation, then a position within `spread` on every axis.
  Mat44 Placement(float spread) {
    const Quat q = Rotation();
    return Mat44::sRotationTranslation(q, InBox(spread));
  }

 private:
  uint64_t mState;
};

}  // namespace physics_test
