// Queries of the convex primitives: ray casts (closest hit and into
// collectors, with their flags), point tests, surface normals, supports and
// supporting faces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/core/Trig.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/ConvexShapes3.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

const SubShapeIDCreator kCreator(0x2A, 6);  // an id a parent might have pushed
constexpr uint32_t kBody = 77;

struct Shapes {
  SphereShape sphere{1.0f};
  BoxShape box{Vec3(1, 1, 1), 0.1f, 1000.0f};
  CapsuleShape capsule{1.0f, 0.5f};
  TaperedCapsuleShape taperedCapsule{1.0f, 0.5f, 0.5f, 1000.0f};
  CylinderShape cylinder{1.0f, 0.5f, 0.05f, 1000.0f};
  TaperedCylinderShape taperedCylinder{1.0f, 0.5f, 0.5f, 0.05f, 1000.0f};
  // Normal (0, 1, 0).
  TriangleShape triangle{Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0), 0.0f, 1000.0f};
};

const char* Name(const Shape& s) { return ShapeSubTypeName(s.GetSubType()); }

std::vector<RayCastResult> CollectAll(const Shape& s, const RayCast& ray, const RayCastSettings& settings,
                                      float earlyOut = CollisionCollector<RayCastResult>::kNoEarlyOut) {
  AllHitCollisionCollector<RayCastResult> all;
  all.SetContext(kBody);
  all.UpdateEarlyOutFraction(earlyOut);
  s.CastRay(ray, settings, kCreator, all);
  return all.mHits;
}

RayCastSettings Flags(bool backFaces, bool exit, bool solid) {
  RayCastSettings s;
  s.mTreatBackFacesAsHits = backFaces;
  s.mReportExit = exit;
  s.mTreatConvexAsSolid = solid;
  return s;
}

// The polygon's own normal, from its first three corners.
Vec3 FaceNormal(const SupportingFace& f) { return (f.mCorners[1] - f.mCorners[0]).Cross(f.mCorners[2] - f.mCorners[0]); }

}  // namespace

TEST(PhysicsConvexQueries, ClosestHitRays) {
  const Shapes s;
  const struct {
    const ConvexShape* shape;
    Vec3 origin, direction;
    bool hit;
    float fraction, tolerance;
  } cases[] = {
      {&s.sphere, Vec3(-3, 0, 0), Vec3(6, 0, 0), true, 1.0f / 3.0f, 0},
      {&s.sphere, Vec3(0, 0, 0), Vec3(2, 0, 0), true, 0.5f, 0},  // from inside: the exit
      {&s.sphere, Vec3(-3, 1.5f, 0), Vec3(6, 0, 0), false, 0, 0},
      {&s.sphere, Vec3(-3, 0, 0), Vec3(-6, 0, 0), false, 0, 0},
      {&s.box, Vec3(-5, 0, 0), Vec3(10, 0, 0), true, 0.4f, 0},
      {&s.box, Vec3(0.5f, 0.2f, 0), Vec3(10, 0, 0), true, 0.0f, 0},  // from inside: 0
      {&s.box, Vec3(0.5f, 0.2f, 0), Vec3(0, 0, 0), true, 0.0f, 0},   // zero length, inside
      {&s.box, Vec3(-5, 1.5f, 0), Vec3(10, 0, 0), false, 0, 0},      // parallel to a slab, outside it
      {&s.box, Vec3(-5, 0, 0), Vec3(3, 0, 0), false, 0, 0},          // too short
      {&s.capsule, Vec3(0, 10, 0), Vec3(0, -20, 0), true, 0.425f, 0},  // top hemisphere at h + r
      {&s.capsule, Vec3(0, 0, 0), Vec3(2, 0, 0), true, 0.25f, 0},      // exit
      {&s.capsule, Vec3(0, -10, 0), Vec3(0, 20, 0), true, 0.425f, 0},  // along the axis from below
      {&s.capsule, Vec3(-5, 1.2f, 0), Vec3(10, 0, 0), true, 0.4541742f, 1e-6f},  // through the top hemisphere
      {&s.capsule, Vec3(-5, 1.6f, 0), Vec3(10, 0, 0), false, 0, 0},
      {&s.cylinder, Vec3(0, -5, 0), Vec3(0, 10, 0), true, 0.4f, 0},  // the bottom cap
      {&s.cylinder, Vec3(0, 0, 0), Vec3(0, 0, 2), true, 0.25f, 0},   // exit through the side
      {&s.cylinder, Vec3(0, 0.9f, 0), Vec3(0, 1, 0), true, 0.1f, 1e-6f},  // exit through the top cap
      {&s.cylinder, Vec3(-5, 0.3f, 0.2f), Vec3(10, 0, 0), true, 0.4541742f, 1e-6f},
      {&s.cylinder, Vec3(0.6f, -5, 0), Vec3(0, 10, 0), false, 0, 0},
      {&s.triangle, Vec3(0.25f, 1, 0.25f), Vec3(0, -2, 0), true, 0.5f, 0},
      {&s.triangle, Vec3(0.25f, -1, 0.25f), Vec3(0, 2, 0), true, 0.5f, 0},  // both faces
      {&s.triangle, Vec3(-1, 0, 0.25f), Vec3(3, 0, 0), false, 0, 0},         // in the plane
      {&s.triangle, Vec3(0.75f, 1, 0.75f), Vec3(0, -2, 0), false, 0, 0},     // beside the hypotenuse
      {&s.taperedCapsule, Vec3(0, 10, 0), Vec3(0, -20, 0), true, 0.425f, 1e-5f},  // through GJK
      {&s.taperedCapsule, Vec3(0.1f, 0, 0), Vec3(2, 0, 0), true, 0.0f, 0},        // from inside: 0
      {&s.taperedCylinder, Vec3(0, -5, 0), Vec3(0, 10, 0), true, 0.4f, 1e-5f},
      {&s.taperedCylinder, Vec3(0, 0, 0), Vec3(0, 0, 2), true, 0.0f, 0},
      {&s.taperedCylinder, Vec3(0.6f, -5, 0), Vec3(0, 10, 0), false, 0, 0},
  };
  for (const auto& c : cases) {
    RayCastResult io;
    const bool hit = c.shape->CastRay({c.origin, c.direction}, kCreator, io);
    ASSERT_EQ(hit, c.hit) << Name(*c.shape) << " from " << c.origin.x << "," << c.origin.y << "," << c.origin.z;
    if (!hit) {
      // A miss leaves the result untouched.
      EXPECT_EQ(Bits(io.mFraction), Bits(1.000001f));
      EXPECT_TRUE(io.mSubShapeID2.IsEmpty());
      continue;
    }
    EXPECT_NEAR(io.mFraction, c.fraction, c.tolerance) << Name(*c.shape) << " from " << c.origin.y;
    EXPECT_EQ(io.mSubShapeID2, kCreator.GetID());
    EXPECT_EQ(io.mBodyID, 0xFFFFFFFFu);  // the closest-hit cast leaves the body to its caller
  }
}

TEST(PhysicsConvexQueries, AcceptanceAtTheIncomingFraction) {
  const Shapes s;
  // At or below for the capsule and the cylinder, strictly below elsewhere;
  // the sphere alone has no upper bound of 1.
  const struct {
    const ConvexShape* shape;
    RayCast ray;
    bool acceptsEqual;
  } cases[] = {
      {&s.capsule, {Vec3(0, 10, 0), Vec3(0, -20, 0)}, true},
      {&s.cylinder, {Vec3(0, -5, 0), Vec3(0, 10, 0)}, true},
      {&s.sphere, {Vec3(-3, 0, 0), Vec3(6, 0, 0)}, false},
      {&s.box, {Vec3(-5, 0, 0), Vec3(10, 0, 0)}, false},
      {&s.triangle, {Vec3(0.25f, 1, 0.25f), Vec3(0, -2, 0)}, false},
      {&s.taperedCapsule, {Vec3(0, 10, 0), Vec3(0, -20, 0)}, false},
      {&s.taperedCylinder, {Vec3(0, -5, 0), Vec3(0, 10, 0)}, false},
  };
  for (const auto& c : cases) {
    RayCastResult first;
    ASSERT_TRUE(c.shape->CastRay(c.ray, kCreator, first)) << Name(*c.shape);
    RayCastResult again;
    again.mFraction = first.mFraction;
    EXPECT_EQ(c.shape->CastRay(c.ray, kCreator, again), c.acceptsEqual) << Name(*c.shape);
    RayCastResult nearer;
    nearer.mFraction = std::nextafter(first.mFraction, 0.0f);
    EXPECT_FALSE(c.shape->CastRay(c.ray, kCreator, nearer)) << Name(*c.shape);
  }

  // The surface is 2 along a ray of length 1: fraction 2, still a hit when
  // the incoming fraction allows it.
  RayCastResult far;
  far.mFraction = 5.0f;
  ASSERT_TRUE(s.sphere.CastRay({Vec3(-3, 0, 0), Vec3(1, 0, 0)}, kCreator, far));
  EXPECT_EQ(far.mFraction, 2.0f);
  RayCastResult fresh;
  EXPECT_FALSE(s.sphere.CastRay({Vec3(-3, 0, 0), Vec3(1, 0, 0)}, kCreator, fresh));
  // A hit at exactly 1 counts in a fresh result.
  EXPECT_TRUE(s.box.CastRay({Vec3(-3, 0, 0), Vec3(2, 0, 0)}, kCreator, fresh));
  EXPECT_EQ(fresh.mFraction, 1.0f);
}

TEST(PhysicsConvexQueries, SphereCollectorFlags) {
  const Shapes s;
  const RayCast through{Vec3(-3, 0, 0), Vec3(6, 0, 0)};

  // Entry, then exit, into a collector that keeps everything.
  std::vector<RayCastResult> hits = CollectAll(s.sphere, through, Flags(false, true, false));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_FLOAT_EQ(hits[0].mFraction, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(hits[1].mFraction, 2.0f / 3.0f);
  for (const RayCastResult& h : hits) {
    EXPECT_EQ(h.mBodyID, kBody);
    EXPECT_EQ(h.mSubShapeID2, kCreator.GetID());
  }
  // A closest-hit collector has lowered its fraction to the entry before the
  // exit is tried.
  ClosestHitCollisionCollector<RayCastResult> closest;
  s.sphere.CastRay(through, Flags(false, true, false), kCreator, closest);
  ASSERT_TRUE(closest.HadHit());
  EXPECT_FLOAT_EQ(closest.GetHit().mFraction, 1.0f / 3.0f);

  // Exit and solid together, from outside: the entry alone.
  hits = CollectAll(s.sphere, through, Flags(false, true, true));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FLOAT_EQ(hits[0].mFraction, 1.0f / 3.0f);
  // A hit at or beyond the early-out fraction is not reported.
  EXPECT_TRUE(CollectAll(s.sphere, through, Flags(false, false, false), 1.0f / 3.0f).empty());
  // Past the end of the ray: nothing.
  EXPECT_TRUE(CollectAll(s.sphere, {Vec3(-3, 0, 0), Vec3(1.5f, 0, 0)}, Flags(false, true, false)).empty());

  // A zero-length ray reports nothing, even solid from inside.
  EXPECT_TRUE(CollectAll(s.sphere, {Vec3(0.1f, 0, 0), Vec3(0, 0, 0)}, Flags(false, false, true)).empty());
  // From inside, not solid, exit asked for: the exit only.
  hits = CollectAll(s.sphere, {Vec3(0, 0, 0), Vec3(2, 0, 0)}, Flags(false, true, false));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FLOAT_EQ(hits[0].mFraction, 0.5f);
  // On the surface is not strictly inside: a solid ray starting there and
  // leaving the sphere reports nothing.
  EXPECT_TRUE(CollectAll(s.sphere, {Vec3(1, 0, 0), Vec3(2, 0, 0)}, Flags(false, false, true)).empty());
}

// With the solid flag every shape with an inside reports exactly one hit at
// fraction 0 from inside. Without it the capsule and the cylinder report
// where the ray leaves, and so does the sphere when asked for exits.
TEST(PhysicsConvexQueries, SolidShapesHitAtTheOriginFromInside) {
  const Shapes s;
  const struct {
    const ConvexShape* shape;
    RayCast ray;
    float exitWithoutSolid;
  } cases[] = {
      {&s.sphere, {Vec3(0, 0, 0), Vec3(2, 0, 0)}, 0.5f},
      {&s.box, {Vec3(0.5f, 0, 0), Vec3(1, 0, 0)}, 0.0f},
      {&s.capsule, {Vec3(0, 0, 0), Vec3(2, 0, 0)}, 0.25f},
      {&s.capsule, {Vec3(0, 1.2f, 0), Vec3(0, 1, 0)}, 0.3f},  // inside the top hemisphere
      {&s.cylinder, {Vec3(0, 0, 0), Vec3(0, 0, 2)}, 0.25f},
      {&s.cylinder, {Vec3(0.5f, 1, 0), Vec3(0, 0, 2)}, 0.0f},  // on the rim: boundary counts as inside
      {&s.taperedCapsule, {Vec3(0.1f, 0, 0), Vec3(2, 0, 0)}, 0.0f},
      {&s.taperedCylinder, {Vec3(0, 0, 0), Vec3(0, 0, 2)}, 0.0f},
  };
  for (const auto& c : cases) {
    // The analytic shapes report it even past the early-out fraction; the
    // tapered ones, cast through GJK, hit at 0 as any hit, below it.
    const bool analytic = c.shape != &s.taperedCapsule && c.shape != &s.taperedCylinder;
    for (float earlyOut : {CollisionCollector<RayCastResult>::kNoEarlyOut, 0.0f}) {
      const std::vector<RayCastResult> hits = CollectAll(*c.shape, c.ray, Flags(false, false, true), earlyOut);
      ASSERT_EQ(hits.size(), earlyOut == 0.0f && !analytic ? 0u : 1u) << Name(*c.shape);
      if (hits.empty()) continue;
      EXPECT_EQ(hits[0].mFraction, 0.0f) << Name(*c.shape);
      EXPECT_EQ(hits[0].mBodyID, kBody);
      EXPECT_EQ(hits[0].mSubShapeID2, kCreator.GetID());
    }
    const std::vector<RayCastResult> open = CollectAll(*c.shape, c.ray, Flags(false, true, false));
    ASSERT_EQ(open.size(), 1u) << Name(*c.shape);
    EXPECT_NEAR(open[0].mFraction, c.exitWithoutSolid, 1e-6f) << Name(*c.shape);
  }

  // Solid from outside changes nothing: the entry.
  for (const ConvexShape* shape : {static_cast<const ConvexShape*>(&s.box), static_cast<const ConvexShape*>(&s.capsule),
                                   static_cast<const ConvexShape*>(&s.cylinder)}) {
    const std::vector<RayCastResult> hits = CollectAll(*shape, {Vec3(-5, 0, 0), Vec3(10, 0, 0)}, Flags(false, false, true));
    ASSERT_EQ(hits.size(), 1u) << Name(*shape);
    EXPECT_NEAR(hits[0].mFraction, shape == &s.box ? 0.4f : 0.45f, 1e-6f) << Name(*shape);
  }
  // A zero-length box ray from inside hits at 0 with or without the flag.
  EXPECT_EQ(CollectAll(s.box, {Vec3(0.2f, 0, 0), Vec3(0, 0, 0)}, Flags(false, false, false)).size(), 1u);
}

TEST(PhysicsConvexQueries, TriangleFacesAndBackFaces) {
  const Shapes s;
  const RayCast down{Vec3(0.25f, 1, 0.25f), Vec3(0, -2, 0)};
  const RayCast up{Vec3(0.25f, -1, 0.25f), Vec3(0, 2, 0)};
  for (bool solid : {false, true}) {
    std::vector<RayCastResult> hits = CollectAll(s.triangle, down, Flags(false, false, solid));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].mFraction, 0.5f);
    EXPECT_EQ(hits[0].mBodyID, kBody);
    EXPECT_TRUE(CollectAll(s.triangle, up, Flags(false, false, solid)).empty());
    hits = CollectAll(s.triangle, up, Flags(true, false, solid));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].mFraction, 0.5f);
  }
  // Along the plane: nothing, whatever the flags.
  EXPECT_TRUE(CollectAll(s.triangle, {Vec3(-1, 0, 0.25f), Vec3(3, 0, 0)}, Flags(true, true, true)).empty());
  // The early-out fraction bounds it as any other.
  EXPECT_TRUE(CollectAll(s.triangle, down, Flags(false, false, false), 0.5f).empty());

  // Its normal follows the corner order.
  const TriangleShape t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), 0.0f, 1000.0f);
  EXPECT_VEC3_NEAR(t.GetNormal(), Vec3(0, -1, 0), 0.0f);
  EXPECT_VEC3_NEAR(t.GetSurfaceNormal(SubShapeID(), Vec3(5, 5, 5)), Vec3(0, -1, 0), 0.0f);
  const TriangleShape degenerate(Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2), 0.0f, 1000.0f);
  EXPECT_VEC3_BITS(degenerate.GetNormal(), Vec3(0, 1, 0));
  RayCastResult io;
  EXPECT_FALSE(degenerate.CastRay({Vec3(1, 5, 1), Vec3(0, -10, 0)}, kCreator, io));
}

TEST(PhysicsConvexQueries, PointTests) {
  const Shapes s;
  const TaperedCapsuleShape pear(1.0f, 0.5f, 1.0f, 1000.0f);
  const TaperedCylinderShape frustum(1.0f, 0.5f, 1.0f, 0.0f, 1000.0f);
  const struct {
    const ConvexShape* shape;
    Vec3 point;
    bool inside;
  } cases[] = {
      {&s.sphere, Vec3(1, 0, 0), true},         {&s.sphere, Vec3(0.6f, 0.6f, 0.6f), false},
      {&s.box, Vec3(1, -1, 1), true},           {&s.box, Vec3(1.0001f, 0, 0), false},
      {&s.capsule, Vec3(0, 1.5f, 0), true},     {&s.capsule, Vec3(0.5f, -1, 0), true},
      {&s.capsule, Vec3(0.4f, 1.4f, 0), false}, {&s.capsule, Vec3(0.51f, 0, 0), false},
      {&s.cylinder, Vec3(0.5f, 1, 0), true},    {&s.cylinder, Vec3(0.4f, 1.01f, 0), false},
      {&s.cylinder, Vec3(0.36f, 0, 0.36f), false},
      {&pear, Vec3(0, 1.5f, 0), true},          {&pear, Vec3(0, -2, 0), true},
      {&pear, Vec3(0.74f, 0, 0), true},         {&pear, Vec3(0.76f, 0, 0), false},
      {&pear, Vec3(0, 1.51f, 0), false},
      {&frustum, Vec3(0.74f, 0, 0), true},      {&frustum, Vec3(0.76f, 0, 0), false},
      {&frustum, Vec3(0.99f, -1, 0), true},     {&frustum, Vec3(0, -1.01f, 0), false},
      {&s.triangle, Vec3(0.25f, 0, 0.25f), false},  // no inside
  };
  for (const auto& c : cases) {
    AllHitCollisionCollector<CollidePointResult> all;
    all.SetContext(kBody);
    c.shape->CollidePoint(c.point, kCreator, all);
    ASSERT_EQ(all.mHits.size(), c.inside ? 1u : 0u)
        << Name(*c.shape) << " at " << c.point.x << "," << c.point.y << "," << c.point.z;
    if (c.inside) {
      EXPECT_EQ(all.mHits[0].mBodyID, kBody);
      EXPECT_EQ(all.mHits[0].mSubShapeID2, kCreator.GetID());
    }
  }
}

TEST(PhysicsConvexQueries, SurfaceNormals) {
  const Shapes s;
  const BoxShape box(Vec3(1, 2, 3), 0.0f, 1000.0f);
  const CylinderShape wide(1.0f, 4.0f, 0.0f, 1000.0f), tall(4.0f, 1.0f, 0.0f, 1000.0f);
  const TaperedCapsuleShape pear(1.0f, 0.5f, 1.0f, 1000.0f);
  const TaperedCylinderShape frustum(1.0f, 0.5f, 1.0f, 0.0f, 1000.0f);
  const SubShapeID id;
  const struct {
    const Shape* shape;
    Vec3 point, normal;
  } cases[] = {
      {&s.sphere, Vec3(0, 0, 3), Vec3(0, 0, 1)},
      {&s.sphere, Vec3(0, 0, 0), Vec3(0, 1, 0)},
      {&box, Vec3(1, 0.5f, 0), Vec3(1, 0, 0)},
      {&box, Vec3(0.5f, 1, 1.5f), Vec3(0, 0, 1)},   // y and z tie at 0.5: the later axis
      {&box, Vec3(0, 0, 0), Vec3(0, 0, 1)},         // zero is positive
      {&box, Vec3(0, -2, 0), Vec3(0, -1, 0)},
      {&s.capsule, Vec3(0.3f, 0.2f, 0.4f), Vec3(0.6f, 0, 0.8f)},
      {&s.capsule, Vec3(0, 3, 0), Vec3(0, 1, 0)},
      {&s.capsule, Vec3(0, 0.5f, 0), Vec3(0, 1, 0)},  // on the axis
      {&s.cylinder, Vec3(0.495f, 0, 0), Vec3(1, 0, 0)},
      {&wide, Vec3(0, 0.99f, 0), Vec3(0, 1, 0)},
      {&wide, Vec3(0, 0, 0), Vec3(0, 1, 0)},
      {&wide, Vec3(0, -0.5f, 0), Vec3(0, -1, 0)},
      {&tall, Vec3(0, 0, 0), Vec3(1, 0, 0)},
      {&pear, Vec3(0, 3, 0), Vec3(0, 1, 0)},
      {&pear, Vec3(0, -3, 0), Vec3(0, -1, 0)},
      {&pear, Vec3(0, 0.25f, 0), Vec3(0, 1, 0)},  // both surfaces 0.25 away: the bottom sphere's
      {&frustum, Vec3(0, 1, 0), Vec3(0, 1, 0)},
      {&frustum, Vec3(0.3f, -0.99995f, 0), Vec3(0, -1, 0)},
      {&frustum, Vec3(0.75f, 0, 0), Vec3(0.970143f, 0.242536f, 0)},  // the side leans in by 0.25 over 2
      {&frustum, Vec3(0, 0, 0), Vec3(0.970143f, 0.242536f, 0)},
  };
  for (const auto& c : cases)
    EXPECT_VEC3_NEAR(c.shape->GetSurfaceNormal(id, c.point), c.normal, 1e-6f)
        << Name(*c.shape) << " at " << c.point.x << "," << c.point.y << "," << c.point.z;
}

TEST(PhysicsConvexQueries, Supports) {
  // Cores: the full dimensions shrunk by the convex radius.
  const BoxShape box(Vec3(1, 2, 3), 0.2f, 1000.0f);
  EXPECT_VEC3_NEAR(box.GetSupportUnscaled(Vec3(0, 0, 0)), Vec3(0.8f, 1.8f, 2.8f), 1e-6f);
  EXPECT_VEC3_NEAR(box.GetSupportUnscaled(Vec3(-1, 0, -0.0f)), Vec3(-0.8f, 1.8f, 2.8f), 1e-6f);
  EXPECT_VEC3_NEAR(box.GetSupport(Vec3(1, 0, 0), Vec3(1, 1, 1), true), Vec3(1, 1.8f, 2.8f), 1e-6f);

  const CapsuleShape capsule(1.0f, 0.5f);
  EXPECT_VEC3_BITS(capsule.GetSupportUnscaled(Vec3(3, 0, 0)), Vec3(0, 1, 0));
  EXPECT_VEC3_BITS(capsule.GetSupportUnscaled(Vec3(3, -1e-9f, 0)), Vec3(0, -1, 0));
  EXPECT_VEC3_NEAR(capsule.GetSupport(Vec3(0, 1, 0), Vec3(1, 1, 1), true), Vec3(0, 1.5f, 0), 0.0f);

  const CylinderShape cylinder(1.0f, 0.5f, 0.1f, 1000.0f);
  EXPECT_VEC3_NEAR(cylinder.GetSupportUnscaled(Vec3(3, 1, 4)), Vec3(0.24f, 0.9f, 0.32f), 1e-6f);
  EXPECT_VEC3_BITS(cylinder.GetSupportUnscaled(Vec3(0, -1, 0)), Vec3(0, -0.9f, 0));

  const TaperedCylinderShape cone(1.0f, 0.0f, 0.5f, 0.05f, 1000.0f);  // cr clamped to 0
  EXPECT_EQ(cone.GetConvexRadius(), 0.0f);
  EXPECT_VEC3_BITS(cone.GetSupportUnscaled(Vec3(0, 1, 0)), Vec3(0, 1, 0));
  EXPECT_VEC3_BITS(cone.GetSupportUnscaled(Vec3(1, 0, 0)), Vec3(0.5f, -1, 0));
  const TaperedCylinderShape frustum(1.0f, 0.5f, 1.0f, 0.1f, 1000.0f);
  EXPECT_VEC3_NEAR(frustum.GetSupportUnscaled(Vec3(1, 1, 0)), Vec3(0.4f, 0.9f, 0), 1e-6f);
  EXPECT_VEC3_NEAR(frustum.GetSupportUnscaled(Vec3(5, 1, 0)), Vec3(0.9f, -0.9f, 0), 1e-6f);

  const TaperedCapsuleShape pear(1.0f, 0.5f, 1.0f, 1000.0f);
  EXPECT_VEC3_NEAR(pear.GetSupportUnscaled(Vec3(0, -2, 0)), Vec3(0, -1.5f, 0), 1e-6f);
  EXPECT_VEC3_NEAR(pear.GetSupportUnscaled(Vec3(0, 2, 0)), Vec3(0, 1, 0), 1e-6f);

  // A tapered capsule of equal radii supports as the capsule, radius
  // included, in every direction and under uniform scales.
  const TaperedCapsuleShape even(1.0f, 0.5f, 0.5f, 1000.0f);
  TestRandom random(31);
  for (int i = 0; i < 500; ++i) {
    const Vec3 d = random.InBox(2.0f);
    const Vec3 scale = Vec3::sReplicate(random.Uniform(0.5f, 2.0f));
    EXPECT_VEC3_NEAR(even.GetSupport(d, scale, true), capsule.GetSupport(d, scale, true), 1e-6f) << i;
  }
  EXPECT_VEC3_NEAR(even.GetLocalBounds().max, capsule.GetLocalBounds().max, 0.0f);
  EXPECT_EQ(even.GetInnerRadius(), capsule.GetInnerRadius());
  EXPECT_EQ(even.GetConvexRadius(), capsule.GetConvexRadius());

  // The triangle: ties favour the earlier corner.
  const TriangleShape flat(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), 0.0f, 1000.0f);
  EXPECT_VEC3_BITS(flat.GetSupportUnscaled(Vec3(0, 1, 0)), Vec3(0, 0, 0));
  EXPECT_VEC3_BITS(flat.GetSupportUnscaled(Vec3(1, 0, 1)), Vec3(1, 0, 0));
  EXPECT_VEC3_BITS(flat.GetSupportUnscaled(Vec3(0, 0, 1)), Vec3(0, 0, 1));
  EXPECT_VEC3_BITS(flat.GetSupportUnscaled(Vec3(-1, 0, 0.5f)), Vec3(0, 0, 1));
}

TEST(PhysicsConvexQueries, SupportingFaces) {
  const float h = 1.0f;
  SupportingFace f;
  auto corners = [&](std::initializer_list<Vec3> want) {
    if (f.mCount != want.size()) return testing::AssertionFailure() << f.mCount << " corners";
    uint32_t k = 0;
    for (const Vec3& w : want) {
      if (!Vec3Near(f.mCorners[k], w, 1e-6f)) return Vec3Near(f.mCorners[k], w, 1e-6f) << " corner " << k;
      ++k;
    }
    return testing::AssertionSuccess();
  };

  const BoxShape box(Vec3(h, h, h), 0.1f, 1000.0f);
  box.GetSupportingFace(Vec3(1, 1, 0), Vec3(1, 1, 1), f);  // tie: the later axis
  EXPECT_TRUE(corners({Vec3(-h, h, -h), Vec3(-h, h, h), Vec3(h, h, h), Vec3(h, h, -h)}));
  box.GetSupportingFace(Vec3(0, 0, 0), Vec3(1, 1, 1), f);  // -z
  EXPECT_TRUE(corners({Vec3(-h, -h, -h), Vec3(-h, h, -h), Vec3(h, h, -h), Vec3(h, -h, -h)}));
  box.GetSupportingFace(Vec3(1, 0.2f, 0), Vec3(2, 3, 4), f);  // +x, scaled
  EXPECT_TRUE(corners({Vec3(2, -3, -4), Vec3(2, 3, -4), Vec3(2, 3, 4), Vec3(2, -3, 4)}));

  const CapsuleShape capsule(h, 0.3f);
  f.Add(Vec3(5, 5, 5));
  for (const Vec3 d : {Vec3(0, 1, 0), Vec3(0.01f, 1, 0), Vec3(0, 0, 0)}) {
    capsule.GetSupportingFace(d, Vec3(1, 1, 1), f);
    EXPECT_EQ(f.mCount, 0u);
  }
  capsule.GetSupportingFace(Vec3(1, 0, 0), Vec3(2, 3, 2), f);
  EXPECT_TRUE(corners({Vec3(0.6f, 3 * h, 0), Vec3(0.6f, -3 * h, 0)}));
  capsule.GetSupportingFace(Vec3(1, 0, 0), Vec3(-1, 1, -1), f);  // on the side the direction points to
  EXPECT_TRUE(corners({Vec3(0.3f, h, 0), Vec3(0.3f, -h, 0)}));
  capsule.GetSupportingFace(Vec3(0.03f, 1, 0.04f), Vec3(1, 1, 1), f);  // just beyond the 1.1° cone
  EXPECT_TRUE(corners({Vec3(0.18f, h, 0.24f), Vec3(0.18f, -h, 0.24f)}));

  const float r = 0.5f;
  const CylinderShape cylinder(h, r, 0.05f, 1000.0f);
  cylinder.GetSupportingFace(Vec3(0, 1, 0), Vec3(1, 1, 1), f);
  ASSERT_EQ(f.mCount, 12u);
  float s30, c30;
  SinCos(-(6.2831855f / 12.0f), s30, c30);
  EXPECT_VEC3_NEAR(f.mCorners[0], Vec3(r, h, 0), 0.0f);
  EXPECT_VEC3_NEAR(f.mCorners[1], Vec3(r * 0.8660254f, h, -r * 0.5f), 1e-7f);
  EXPECT_VEC3_BITS(f.mCorners[1], Vec3(c30 * r, h, s30 * r));
  cylinder.GetSupportingFace(Vec3(0, -1, 0), Vec3(1, 1, 1), f);
  ASSERT_EQ(f.mCount, 12u);
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(f.mCorners[k].y, -h);
  EXPECT_VEC3_NEAR(f.mCorners[1], Vec3(r * 0.8660254f, -h, r * 0.5f), 1e-7f);
  cylinder.GetSupportingFace(Vec3(1, 0.5f, 0), Vec3(1, 1, 1), f);
  EXPECT_TRUE(corners({Vec3(r, h, 0), Vec3(r, -h, 0)}));
  cylinder.GetSupportingFace(Vec3(0, 0, 0), Vec3(1, 1, 1), f);
  EXPECT_EQ(f.mCount, 0u);
  // Turned upside down by the scale, the direction up meets the bottom cap,
  // now at +h.
  cylinder.GetSupportingFace(Vec3(0, 1, 0), Vec3(1, -1, 1), f);
  ASSERT_EQ(f.mCount, 12u);
  EXPECT_EQ(f.mCorners[0].y, h);

  const TaperedCylinderShape frustum(h, 0.5f, 1.0f, 0.05f, 1000.0f);
  frustum.GetSupportingFace(Vec3(0, 0.3f, 1), Vec3(1, 1, 1), f);
  EXPECT_TRUE(corners({Vec3(0, h, 0.5f), Vec3(0, -h, 1.0f)}));
  frustum.GetSupportingFace(Vec3(0, -1, 0), Vec3(2, 1, 2), f);
  ASSERT_EQ(f.mCount, 12u);
  EXPECT_VEC3_NEAR(f.mCorners[0], Vec3(2, -h, 0), 0.0f);

  const TriangleShape triangle(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0), 0.0f, 1000.0f);  // normal +y
  triangle.GetSupportingFace(Vec3(0, 1, 0), Vec3(1, 1, 1), f);
  EXPECT_TRUE(corners({Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)}));
  triangle.GetSupportingFace(Vec3(0, -1, 0), Vec3(1, 2, 3), f);  // against the normal
  EXPECT_TRUE(corners({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 3)}));
  // Point-mirrored, the side facing up is the back face: wound for the
  // contact stage to reverse, as every mirrored face.
  triangle.GetSupportingFace(Vec3(0, 1, 0), Vec3(-1, -1, -1), f);
  EXPECT_TRUE(corners({Vec3(0, 0, 0), Vec3(-1, 0, 0), Vec3(0, 0, -1)}));

  const Ref<ConvexShape> faceless[] = {new SphereShape(1), new TaperedCapsuleShape(1, 0.5f, 1, 1000)};
  for (const Ref<ConvexShape>& none : faceless) {
    f.Add(Vec3(1, 1, 1));
    none->GetSupportingFace(Vec3(1, 0, 0), Vec3(1, 1, 1), f);
    EXPECT_EQ(f.mCount, 0u);
  }

  // The face holds 64 corners and drops the rest.
  SupportingFace full;
  for (int i = 0; i < 70; ++i) full.Add(Vec3(float(i), 0, 0));
  EXPECT_EQ(full.mCount, 64u);
  EXPECT_EQ(full.mCorners[63].x, 63.0f);
}

// What the contact stage relies on: a face, reversed when the scale
// mirrors, winds counter-clockwise around the direction it was asked for, so
// its side planes point outward. Random directions and scales, mirroring
// ones included.
TEST(PhysicsConvexQueries, FacesWindAroundTheirDirectionUnderEveryScale) {
  const BoxShape box(Vec3(0.5f, 1, 1.5f), 0.1f, 1000.0f);
  const CylinderShape cylinder(1.0f, 0.5f, 0.05f, 1000.0f);
  const TaperedCylinderShape frustum(1.0f, 0.3f, 0.8f, 0.05f, 1000.0f);
  const TriangleShape triangle(Vec3(0.2f, -0.1f, 0), Vec3(1, 0.3f, 0.2f), Vec3(0, 0.4f, 1), 0.0f, 1000.0f);
  const ConvexShape* shapes[] = {&box, &cylinder, &frustum, &triangle};
  TestRandom random(32);
  int faces = 0;
  for (int i = 0; i < 400; ++i) {
    const Vec3 d = random.InBox(1.0f);
    if (d.LengthSq() < 1e-4f) continue;
    const float sx = random.Uniform(0.5f, 2.0f) * (random.Next() & 1 ? -1.0f : 1.0f);
    const float sy = random.Uniform(0.5f, 2.0f) * (random.Next() & 1 ? -1.0f : 1.0f);
    const float sz = random.Uniform(0.5f, 2.0f) * (random.Next() & 1 ? -1.0f : 1.0f);
    for (const ConvexShape* shape : shapes) {
      const Vec3 scale = shape == &box || shape == &triangle ? Vec3(sx, sy, sz) : Vec3(sx, sy, std::copysign(sx, sz));
      SupportingFace f;
      shape->GetSupportingFace(d, scale, f);
      if (f.mCount < 3) continue;
      if ((scale.x * scale.y) * scale.z < 0.0f)
        for (uint32_t k = 0; k < f.mCount / 2; ++k) std::swap(f.mCorners[k], f.mCorners[f.mCount - 1 - k]);
      ASSERT_GT(FaceNormal(f).Dot(d), 0.0f) << Name(*shape) << " " << i << " scale " << scale.x << "," << scale.y << ","
                                            << scale.z;
      ++faces;
    }
  }
  EXPECT_GT(faces, 1000);
}
