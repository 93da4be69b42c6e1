// The plane shape: stored normal and constant, bounds (with the mended cut
// beyond the cube), rays from both sides, the point test, the debug square's
// tangent basis and the hash.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "physics/shapes/PlaneShape.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

RayCastResult ClosestHit(const Shape& shape, const RayCast& ray) {
  RayCastResult hit;
  shape.CastRay(ray, SubShapeIDCreator(), hit);
  return hit;
}

bool Inside(const Shape& shape, const Vec3& p) {
  AllHitCollisionCollector<CollidePointResult> hits;
  shape.CollidePoint(p, SubShapeIDCreator(), hits);
  return hits.HadHit();
}

}  // namespace

TEST(PhysicsPlaneShape, Ground) {
  PlaneShape ground(Vec3(0, 1, 0), 0.0f);
  EXPECT_EQ(ground.GetType(), EShapeType::Plane);
  EXPECT_VEC3_NEAR(ground.GetLocalBounds().min, Vec3(-1000, -1000, -1000), 0.0f);
  EXPECT_VEC3_NEAR(ground.GetLocalBounds().max, Vec3(1000, 0, 1000), 0.0f);
  EXPECT_TRUE(Inside(ground, Vec3(0, -0.5f, 0)));
  EXPECT_TRUE(Inside(ground, Vec3(0, 0, 0)));
  EXPECT_FALSE(Inside(ground, Vec3(0, 0.1f, 0)));
  EXPECT_EQ(ground.GetInnerRadius(), 1000.0f);
  EXPECT_EQ(ground.GetVolume(), 0.0f);
  EXPECT_EQ(ground.GetMassProperties().mMass, 0.0f);
  EXPECT_MAT44_BITS(ground.GetMassProperties().mInertia, Mat44::sIdentity());
  EXPECT_VEC3_BITS(ground.GetSurfaceNormal(SubShapeID(), Vec3(5, 7, -3)), Vec3(0, 1, 0));
  EXPECT_EQ(ground.GetContentHash(), 0x2e5ed071a77ee563ull);
  EXPECT_EQ(PlaneShape(Vec3(-0.0f, 1, -0.0f), -0.0f).GetContentHash(), 0x2e5ed071a77ee563ull);
  EXPECT_EQ(PlaneShape(Vec3(0, 1, 0), 0.0f, 5.0f).GetContentHash(), 0x2e5ed071a77ee563ull);  // not the extent
  EXPECT_EQ(BinaryState(ground).size(), 14u);
  EXPECT_EQ(ground.GetSubShapeIDBitsRecursive(), 0u);
  EXPECT_EQ(ground.GetMaterial(SubShapeID()), PhysicsMaterial::sDefault());
}

TEST(PhysicsPlaneShape, Rays) {
  PlaneShape ground(Vec3(0, 1, 0), 0.0f);
  const struct {
    RayCast ray;
    float fraction;  // 1.000001: no hit
  } cases[] = {
      {{Vec3(0, 1, 0), Vec3(0, -2, 0)}, 0.5f},    // from above
      {{Vec3(0, -1, 0), Vec3(0, 2, 0)}, 0.5f},    // from inside, upwards
      {{Vec3(0, 1, 0), Vec3(1, 0, 0)}, 1.000001f},  // parallel
      {{Vec3(0, -1, 0), Vec3(1, 0, 0)}, 1.000001f},
      {{Vec3(0, 1, 0), Vec3(0, -1, 0)}, 1.0f},    // exactly at the end still hits a fresh result
      {{Vec3(0, 1, 0), Vec3(0, -0.5f, 0)}, 1.000001f},  // too short
      {{Vec3(0, 1, 0), Vec3(0, 2, 0)}, 1.000001f},      // away from it
      {{Vec3(0, 0, 0), Vec3(0, 1, 0)}, 0.0f},           // on the surface
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ray.mOrigin.y << " + " << c.ray.mDirection.x << "," << c.ray.mDirection.y);
    const RayCastResult hit = ClosestHit(ground, c.ray);
    EXPECT_EQ(hit.mFraction, c.fraction);

    // The collector form agrees, with the collector's body id.
    AllHitCollisionCollector<RayCastResult> hits;
    hits.SetContext(12);
    ground.CastRay(c.ray, RayCastSettings(), SubShapeIDCreator(9, 4), hits);
    ASSERT_EQ(hits.mHits.size(), c.fraction <= 1.0f ? 1u : 0u);
    if (!hits.mHits.empty()) {
      EXPECT_EQ(hits.mHits[0].mFraction, c.fraction);
      EXPECT_EQ(hits.mHits[0].mBodyID, 12u);
      EXPECT_EQ(hits.mHits[0].mSubShapeID2.GetValue(), 9u);
    }
  }
  // A closer hit already held is kept; an early-out fraction does the same.
  RayCastResult held;
  held.mFraction = 0.5f;
  EXPECT_FALSE(ground.CastRay({Vec3(0, 1, 0), Vec3(0, -2, 0)}, SubShapeIDCreator(), held));
  AllHitCollisionCollector<RayCastResult> early;
  early.UpdateEarlyOutFraction(0.5f);
  ground.CastRay({Vec3(0, 1, 0), Vec3(0, -2, 0)}, RayCastSettings(), SubShapeIDCreator(), early);
  EXPECT_FALSE(early.HadHit());
}

TEST(PhysicsPlaneShape, StoredNormalAndConstant) {
  // The constant is not divided by the normal's length: the surface is y = -3.
  PlaneShape raised(Vec3(0, 2, 0), 3.0f);
  EXPECT_VEC3_BITS(raised.GetNormal(), Vec3(0, 1, 0));
  EXPECT_EQ(raised.GetConstant(), 3.0f);
  EXPECT_EQ(ClosestHit(raised, {Vec3(0, 0, 0), Vec3(0, -10, 0)}).mFraction, 0.3f);
  EXPECT_TRUE(Inside(raised, Vec3(0, -3, 0)));
  EXPECT_FALSE(Inside(raised, Vec3(0, -2.9f, 0)));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    Vec3 given;
    Vec3 stored;
  } normals[] = {
      {Vec3(nan, 1, 0), Vec3(0, 1, 0)},    // passes a 1e-24 length test
      {Vec3(nan, nan, nan), Vec3(0, 1, 0)},
      {Vec3(inf, 0, 0), Vec3(0, 1, 0)},
      {Vec3(0, 0, 0), Vec3(0, 1, 0)},
      {Vec3(1e-13f, 0, 0), Vec3(1, 0, 0)},  // tiny but with a length: divided by it
      {Vec3(1e-30f, 0, 0), Vec3(0, 1, 0)},  // the squares underflow to 0
      {Vec3(0, 0, -4), Vec3(0, 0, -1)},
      {Vec3(1e20f, 0, 0), Vec3(1, 0, 0)},   // the squares overflow, the direction stays
  };
  for (const auto& n : normals) EXPECT_VEC3_BITS(PlaneShape(n.given, 0.0f).GetNormal(), n.stored);
  EXPECT_VEC3_NEAR(PlaneShape(Vec3(0, -3e30f, 3e30f), 0.0f).GetNormal(), Vec3(0, -0.70710677f, 0.70710677f), 1e-7f);
}

TEST(PhysicsPlaneShape, Bounds) {
  const struct {
    Vec3 normal;
    float constant;
    Vec3 min, max;
  } cases[] = {
      {Vec3(0, 1, 0), 0, Vec3(-1000, -1000, -1000), Vec3(1000, 0, 1000)},
      {Vec3(0, -1, 0), 0, Vec3(-1000, 0, -1000), Vec3(1000, 1000, 1000)},
      {Vec3(1, 0, 0), 5, Vec3(-1000, -1000, -1000), Vec3(-5, 1000, 1000)},
      {Vec3(0, 0, -1), -5, Vec3(-1000, -1000, -5), Vec3(1000, 1000, 1000)},
      {Vec3(0, 1, 0), -2000, Vec3(-1000, -1000, -1000), Vec3(1000, 2000, 1000)},
      // Surfaces beyond the cube: the cut would turn the box inside out, so
      // the box spans the cube's depth inside the half-space.
      {Vec3(0, 1, 0), 2000, Vec3(-1000, -4000, -1000), Vec3(1000, -2000, 1000)},
      {Vec3(0, -1, 0), 2000, Vec3(-1000, 2000, -1000), Vec3(1000, 4000, 1000)},
      {Vec3(0, 0, 1), 1000, Vec3(-1000, -1000, -1000), Vec3(1000, 1000, -1000)},  // at the edge: flat, kept
      // Tilted planes keep the whole cube.
      {Vec3(1, 1, 0), 2000, Vec3(-1000, -1000, -1000), Vec3(1000, 1000, 1000)},
  };
  for (const auto& c : cases) {
    PlaneShape plane(c.normal, c.constant);
    SCOPED_TRACE(testing::Message() << c.normal.x << "," << c.normal.y << "," << c.normal.z << " c " << c.constant);
    const AABox b = plane.GetLocalBounds();
    EXPECT_TRUE(b.IsValid());
    EXPECT_VEC3_NEAR(b.min, c.min, 0.0f);  // by value: a constant of 0 cuts at -0
    EXPECT_VEC3_NEAR(b.max, c.max, 0.0f);
  }
  // The surface lies inside the box of a plane cut beyond the cube.
  PlaneShape deep(Vec3(0, 1, 0), 2000.0f);
  EXPECT_TRUE(deep.GetLocalBounds().Contains(Vec3(0, -2000, 0)));
}

TEST(PhysicsPlaneShape, DebugSquare) {
  const Vec3 normals[] = {Vec3(0, 0, -1), Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(1, 1, 1),
                          Vec3(-0.3f, 0.2f, -0.9f), Vec3(1, 0, 0)};
  for (const Vec3& given : normals) {
    PlaneShape plane(given, 2.0f);
    const Vec3 n = plane.GetNormal();
    std::vector<Vec3> t;
    plane.GetTrianglesForDebug(t, Vec3(1, 1, 1));
    ASSERT_EQ(t.size(), 6u);
    // Corners p1, p3, p2 and p1, p4, p3: p1 - p4 = 2e·t1 and p1 - p2 = 2e·t2, e = 100.
    const Vec3 t1 = (t[0] - t[4]) / 200.0f, t2 = (t[0] - t[2]) / 200.0f;
    SCOPED_TRACE(testing::Message() << n.x << "," << n.y << "," << n.z);
    EXPECT_NEAR(t1.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(t2.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(t1.Dot(t2), 0.0f, 1e-5f);
    EXPECT_NEAR(t1.Dot(n), 0.0f, 1e-5f);
    EXPECT_NEAR(t2.Dot(n), 0.0f, 1e-5f);
    // Centred on the surface point nearest the origin, every corner on the surface.
    EXPECT_VEC3_NEAR((t[0] + t[1]) * 0.5f, n * -2.0f, 1e-4f);
    for (const Vec3& p : t) EXPECT_NEAR(n.Dot(p) + 2.0f, 0.0f, 1e-4f);
    // Both triangles face along the normal, as every shape's debug surface
    // faces out.
    for (int k = 0; k < 6; k += 3) EXPECT_GT((t[k + 1] - t[k]).Cross(t[k + 2] - t[k]).Dot(n), 0.0f);
  }
  // A small half extent makes a small square, and the scale applies.
  std::vector<Vec3> small;
  PlaneShape(Vec3(0, 1, 0), 0.0f, 10.0f).GetTrianglesForDebug(small, Vec3(2, 1, 3));
  AABox box;
  for (const Vec3& p : small) box.Encapsulate(p);
  EXPECT_VEC3_NEAR(box.min, Vec3(-20, 0, -30), 1e-5f);
  EXPECT_VEC3_NEAR(box.max, Vec3(20, 0, 30), 1e-5f);
}
