// Continuous collision through Update, gravity off: a fast ball stopped in
// front of a thin plate where the discrete step lets it through; which
// candidates are swept and counted; sensors, filters and several obstacles;
// pairs of linear-cast bodies; and the sweeps of thin scaled bodies, of
// shapes whose centre of mass is off their origin, and of bodies that may
// not move along every axis; a body moved by an activation listener swept
// alike on every thread count.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/constraints/PointConstraint.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreStreams.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/core/Trig.h"
#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/DecoratedShape.h"
#include "tests/physics/system/contact_worlds.h"

namespace {

using namespace physics_test;

constexpr float kDt = 1.0f / 60.0f;

std::unique_ptr<PhysicsSystem> MakeCCDWorld() {
  auto world = MakeWorld();
  world->GetSettings().mGravity = Vec3::sZero();
  return world;
}

// A moving body of the given shape, linear cast unless told otherwise.
BodyID AddMover(PhysicsSystem& world, const Shape* shape, const Vec3& at, const Vec3& velocity,
                EMotionQuality quality = EMotionQuality::LinearCast, const Vec3& scale = Vec3(1, 1, 1),
                uint8_t dofs = EAllowedDOFs::All) {
  BodyCreationSettings s(shape, at, Quat::sIdentity(), EMotionType::Dynamic, 0);
  s.mLinearVelocity = velocity;
  s.mMotionQuality = quality;
  s.mScale = scale;
  s.mAllowedDOFs = dofs;
  s.mLinearDamping = s.mAngularDamping = 0.0f;
  return world.CreateAndAddBody(s, true);
}

// A static plate 0.02 thick across x whose near face is at x = face.
BodyID AddPlate(PhysicsSystem& world, float face, bool sensor = false, const Quat& rotation = Quat::sIdentity()) {
  BodyCreationSettings s(new BoxShape(Vec3(0.01f, 3, 3), 0.0f, 1000.0f), Vec3(face + 0.01f, 0, 0), rotation,
                         EMotionType::Static, 0);
  s.mIsSensor = sensor ? 1 : 0;
  return world.CreateAndAddBody(s, true);
}

TEST(ContinuousCollision, AFastBallStopsInFrontOfAThinPlate) {
  for (EMotionQuality quality : {EMotionQuality::LinearCast, EMotionQuality::Discrete}) {
    SCOPED_TRACE(quality == EMotionQuality::LinearCast ? "linear cast" : "discrete");
    auto world = MakeCCDWorld();
    AddPlate(*world, 1.0f);
    const BodyID ball = AddMover(*world, new SphereShape(0.1f), Vec3(0, 0, 0), Vec3(120, 0, 0), quality);
    world->Update(kDt, 1, nullptr, nullptr);
    const Body& b = BodyOf(*world, ball);
    if (quality == EMotionQuality::LinearCast) {
      // The radius and the allowed penetration short of the face.
      EXPECT_NEAR(b.GetPosition().x, 1.0f - 0.105f, 2.0e-4f);
      EXPECT_LE(b.GetMotionProperties()->GetLinearVelocity().x, 1.0e-4f);
      EXPECT_EQ(world->GetCCDNumCasts(), 1u);
      EXPECT_EQ(world->GetCCDNumHits(), 1u);
      EXPECT_EQ(b.GetWorldSpaceBounds().max.x, b.GetPosition().x + 0.1f);  // bounds follow the move back
    } else {
      EXPECT_GT(b.GetPosition().x, 1.02f + 0.1f);
      EXPECT_EQ(world->GetCCDNumCasts(), 0u);
    }
    EXPECT_TRUE(Valid(*world));
  }
}

TEST(ContinuousCollision, WhatIsSweptAndWhatStopsIt) {
  // A unit box (inner radius 0.5) moving along x; the plates' faces and
  // whether they are sensors; the box's centre and velocity afterwards.
  struct Plate {
    float face;
    bool sensor;
  };
  struct Case {
    const char* name;
    float speed;
    std::vector<Plate> plates;  // in creation (id) order
    uint32_t casts, hits;
    float endX;  // NaN: not checked
    float endSpeed;
  } cases[] = {
      {"resting: not swept, not counted", 0.0f, {{0.7f, false}}, 0, 0, 0.0f, 0.0f},
      {"0.3 a step is under 0.75 of its inner radius", 18.0f, {{0.9f, false}}, 0, 0, 0.3f, 18.0f},
      {"2.0 a step stops 0.005 short", 120.0f, {{1.5f, false}}, 1, 1, 1.5f - 0.5f - 0.005f, 0.0f},
      {"a sensor on the path is ignored", 120.0f, {{1.5f, true}}, 1, 0, 2.0f, 120.0f},
      {"the nearest of two obstacles wins", 120.0f, {{1.7f, false}, {1.2f, false}}, 1, 1, 1.2f - 0.505f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = MakeCCDWorld();
    for (const Plate& p : c.plates) AddPlate(*world, p.face, p.sensor);
    const BodyID box = AddMover(*world, new BoxShape(Vec3::sReplicate(0.5f), 0.05f, 1000.0f), Vec3(0, 0, 0),
                                Vec3(c.speed, 0, 0));
    world->Update(kDt, 1, nullptr, nullptr);
    EXPECT_EQ(world->GetCCDNumCasts(), c.casts);
    EXPECT_EQ(world->GetCCDNumHits(), c.hits);
    EXPECT_NEAR(BodyOf(*world, box).GetPosition().x, c.endX, 2.0e-4f);
    EXPECT_NEAR(MotionOf(*world, box).GetLinearVelocity().x, c.endSpeed, 1.0e-4f);
    EXPECT_TRUE(Valid(*world));
  }
}

TEST(ContinuousCollision, LinearCastBodiesAmongEachOther) {
  Ref<Shape> ball = new SphereShape(0.1f);
  {
    SCOPED_TRACE("two crossing head-on are swept as a pair once, from the lower id");
    auto world = MakeCCDWorld();
    const BodyID a = AddMover(*world, ball.GetPtr(), Vec3(0, 0, 0), Vec3(120, 0, 0));
    const BodyID b = AddMover(*world, ball.GetPtr(), Vec3(3, 0, 0), Vec3(-120, 0, 0));
    ASSERT_LT(a, b);
    world->Update(kDt, 1, nullptr, nullptr);
    EXPECT_EQ(world->GetCCDNumCasts(), 2u);
    EXPECT_EQ(world->GetCCDNumHits(), 1u);
    // a stopped short of where b ended; b went its whole way.
    EXPECT_NEAR(BodyOf(*world, b).GetPosition().x, 1.0f, 1.0e-4f);
    EXPECT_NEAR(BodyOf(*world, a).GetPosition().x, 1.0f - 0.205f, 2.0e-4f);
  }
  {
    SCOPED_TRACE("a resting linear-cast body of a lower id still stops a fast one");
    auto world = MakeCCDWorld();
    const BodyID resting = AddMover(*world, ball.GetPtr(), Vec3(1.5f, 0, 0), Vec3::sZero());
    const BodyID fast = AddMover(*world, ball.GetPtr(), Vec3(0, 0, 0), Vec3(120, 0, 0));
    ASSERT_LT(resting, fast);
    world->Update(kDt, 1, nullptr, nullptr);
    EXPECT_EQ(world->GetCCDNumHits(), 1u);
    EXPECT_NEAR(BodyOf(*world, fast).GetPosition().x, 1.5f - 0.205f, 2.0e-4f);
    EXPECT_TRUE(Valid(*world));
  }
}

TEST(ContinuousCollision, AThinScaledSlabIsSweptByItsThickness) {
  // A unit box scaled to 10 × 0.1 × 10 falls 1.0 a step onto a plate 0.02
  // thick: by its largest scale its radius would be 5, and 1.0 below 3.75
  // would skip the sweep.
  auto world = MakeCCDWorld();
  world->CreateAndAddBody(BodyCreationSettings(new BoxShape(Vec3(8, 0.01f, 8), 0.0f, 1000.0f), Vec3(0, -0.01f, 0),
                                               Quat::sIdentity(), EMotionType::Static, 0),
                          true);
  const BodyID slab = AddMover(*world, new BoxShape(Vec3::sReplicate(0.5f), 0.05f, 1000.0f), Vec3(0, 0.6f, 0),
                               Vec3(0, -60, 0), EMotionQuality::LinearCast, Vec3(10, 0.1f, 10));
  world->Update(kDt, 1, nullptr, nullptr);
  EXPECT_EQ(world->GetCCDNumHits(), 1u);
  EXPECT_NEAR(BodyOf(*world, slab).GetPosition().y, 0.05f + 0.005f, 3.0e-4f);
  EXPECT_GE(MotionOf(*world, slab).GetLinearVelocity().y, -1.0e-4f);
  EXPECT_TRUE(Valid(*world));
}

TEST(ContinuousCollision, AShapeIsSweptFromItsOriginNotItsCentreOfMass) {
  // A ball of radius 0.3 around the origin, its centre of mass 0.5 above,
  // passes under a plate spanning y 0.35 to 1: placed at its centre of mass
  // it would hit.
  auto world = MakeCCDWorld();
  world->CreateAndAddBody(BodyCreationSettings(new BoxShape(Vec3(0.1f, 0.325f, 3), 0.0f, 1000.0f),
                                               Vec3(1.1f, 0.675f, 0), Quat::sIdentity(), EMotionType::Static, 0),
                          true);
  Ref<Shape> offset = new OffsetCenterOfMassShape(new SphereShape(0.3f), Vec3(0, 0.5f, 0));
  const BodyID ball = AddMover(*world, offset.GetPtr(), Vec3(0, 0, 0), Vec3(120, 0, 0));
  world->Update(kDt, 1, nullptr, nullptr);
  EXPECT_EQ(world->GetCCDNumCasts(), 1u);
  EXPECT_EQ(world->GetCCDNumHits(), 0u);
  EXPECT_NEAR(BodyOf(*world, ball).GetPosition().x, 2.0f, 1.0e-4f);
  EXPECT_TRUE(Valid(*world));
}

TEST(ContinuousCollision, TheVelocityRemovedKeepsTheBodysLockedAxes) {
  // A plate turned 45° about y: its normal leans along z, an axis the ball
  // may not move along.
  float s = 0.0f, c = 1.0f;
  SinCos(0.5f * 0.7853982f, s, c);
  for (uint8_t dofs : {uint8_t(0x3B), EAllowedDOFs::All}) {
    SCOPED_TRACE(int(dofs));
    auto world = MakeCCDWorld();
    AddPlate(*world, 1.0f, false, Quat(0, s, 0, c));
    const BodyID ball = AddMover(*world, new SphereShape(0.1f), Vec3(0, 0, 0), Vec3(120, 0, 0),
                                 EMotionQuality::LinearCast, Vec3(1, 1, 1), dofs);
    world->Update(kDt, 1, nullptr, nullptr);
    ASSERT_EQ(world->GetCCDNumHits(), 1u);
    const Vec3 v = MotionOf(*world, ball).GetLinearVelocity();
    EXPECT_LT(v.x, 100.0f);
    if (dofs == 0x3B)
      EXPECT_EQ(v.z, 0.0f);
    else
      EXPECT_GT(std::abs(v.z), 1.0f);
  }
}

TEST(ContinuousCollision, ABoxSlidingFastAlongTheGroundKeepsSliding) {
  // Resting on the ground, every sweep starts in contact with it and hits at
  // 0: taken, that hit would hold the box at its start and take its speed.
  float x[2] = {0.0f, 0.0f};
  for (int linearCast = 0; linearCast < 2; ++linearCast) {
    auto world = MakeWorld();  // with gravity
    AddGround(*world);
    BodyCreationSettings s(new BoxShape(Vec3::sReplicate(0.5f), 0.05f, 1000.0f), Vec3(-40, 0.5f, 0),
                           Quat::sIdentity(), EMotionType::Dynamic, 0);
    s.mMotionQuality = linearCast ? EMotionQuality::LinearCast : EMotionQuality::Discrete;
    s.mLinearVelocity = Vec3(30, 0, 0);  // 0.5 a step, above 0.75 of the inner radius
    s.mFriction = 0.0f;
    const BodyID box = world->CreateAndAddBody(s, true);
    for (int i = 0; i < 30; ++i) world->Update(kDt, 1, nullptr, nullptr);
    x[linearCast] = BodyOf(*world, box).GetPosition().x;
    EXPECT_GT(MotionOf(*world, box).GetLinearVelocity().x, 29.0f);
    EXPECT_TRUE(Valid(*world));
  }
  EXPECT_NEAR(x[1], x[0], 1.0e-3f);
  EXPECT_GT(x[1], -26.0f);
}

}  // namespace

namespace {

// A ball sliding fast along a floor toward a thin wall. The floor and the
// wall are one static compound, or two bodies; the ball starts a little
// into the floor. Every sweep starts in contact with the floor, a touch the
// ball slides along and does not go into: not in the way, and not hiding the
// wall further along the same body either.
TEST(ContinuousCollision, ATouchAtTheStartHidesNothingFurtherOn) {
  const Ref<Shape> floor = new BoxShape(Vec3(20, 0.5f, 20), 0.0f, 1000.0f);
  const Ref<Shape> wall = new BoxShape(Vec3(0.01f, 3, 3), 0.0f, 1000.0f);
  for (bool oneBody : {true, false}) {
    SCOPED_TRACE(oneBody ? "floor and wall one body" : "floor and wall two bodies");
    auto world = MakeCCDWorld();
    if (oneBody) {
      const Result<Ref<Shape>> both = StaticCompoundShape::sCreate({{floor.GetPtr(), Vec3(0, -0.5f, 0)},
                                                                    {wall.GetPtr(), Vec3(1.01f, 3, 0)}});
      ASSERT_TRUE(both.IsValid());
      world->CreateAndAddBody(BodyCreationSettings(both.Get().GetPtr(), Vec3(), Quat::sIdentity(),
                                                   EMotionType::Static, 0),
                              true);
    } else {
      world->CreateAndAddBody(BodyCreationSettings(floor.GetPtr(), Vec3(0, -0.5f, 0), Quat::sIdentity(),
                                                   EMotionType::Static, 0),
                              true);
      world->CreateAndAddBody(BodyCreationSettings(wall.GetPtr(), Vec3(1.01f, 3, 0), Quat::sIdentity(),
                                                   EMotionType::Static, 0),
                              true);
    }
    const BodyID ball = AddMover(*world, new SphereShape(0.1f), Vec3(0, 0.099f, 0), Vec3(120, 0, 0));
    world->Update(kDt, 1, nullptr, nullptr);
    const Body& b = BodyOf(*world, ball);
    EXPECT_LT(b.GetPosition().x, 1.0f - 0.1f + 1.0e-3f);
    EXPECT_GT(b.GetPosition().x, 0.8f);
    EXPECT_LE(b.GetMotionProperties()->GetLinearVelocity().x, 1.0e-3f);
    EXPECT_EQ(world->GetCCDNumHits(), 1u);
    EXPECT_TRUE(Valid(*world));
  }
}

// The bodies to sweep are read before the joints' wake-up, whose activation
// listener may move one: here it carries a linear-cast ball through a thin
// plate as the ball's joint partner wakes. Swept from where the step found
// it, the ball stops at the plate, on no job system and on four threads
// alike (the threads read the bodies beside the islands only when no
// listener can move them; enough joints make the islands go beside).
TEST(ContinuousCollision, ABodyMovedAsItsPartnerWakesIsSweptFromWhereTheStepFoundIt) {
  class Carrier : public BodyManager::BodyActivationListener {
   public:
    Carrier(PhysicsSystem& world, BodyID woken, BodyID carried) : mWorld(world), mWoken(woken), mCarried(carried) {}
    void OnBodyActivated(const BodyID& id, uint64_t) override {
      if (id == mWoken) BodyOf(mWorld, mCarried).SetPosition(Vec3(2, 0, 0));
    }
    void OnBodyDeactivated(const BodyID&, uint64_t) override {}

   private:
    PhysicsSystem& mWorld;
    BodyID mWoken, mCarried;
  };
  auto run = [](JobSystem* jobs) {
    constexpr uint32_t kPairs = 300;
    auto world = MakeWorld(2 * kPairs + 8);
    world->GetSettings().mGravity = Vec3::sZero();
    AddPlate(*world, 1.0f);
    const BodyID ball = AddMover(*world, new SphereShape(0.1f), Vec3(0, 0, 0), Vec3::sZero());
    auto join = [&](const BodyID& first, const BodyID& second) {
      PointConstraintSettings s;
      s.mPoint1 = s.mPoint2 = (BodyOf(*world, first).GetPosition() + BodyOf(*world, second).GetPosition()) * 0.5f;
      world->AddConstraint(new PointConstraint(BodyOf(*world, first), BodyOf(*world, second), s));
    };
    for (uint32_t k = 0; k < kPairs; ++k) {
      const Vec3 at(float(k % 20) * 4.0f, 20.0f + float(k / 20) * 4.0f, 0);
      join(AddBox(*world, at), AddBox(*world, at + Vec3(1.5f, 0, 0)));
    }
    const BodyID awake = AddBox(*world, Vec3(-10, 0, 0));
    const BodyID sleeper = AddBox(*world, Vec3(-11.5f, 0, 0));
    join(awake, sleeper);
    world->DeactivateBody(sleeper);
    Carrier carrier(*world, sleeper, ball);
    world->GetBodyManager().SetBodyActivationListener(&carrier);
    world->Update(kDt, 1, nullptr, jobs);
    world->GetBodyManager().SetBodyActivationListener(nullptr);
    EXPECT_TRUE(BodyOf(*world, sleeper).IsActive());
    EXPECT_LT(BodyOf(*world, ball).GetPosition().x, 1.0f);
    EXPECT_TRUE(Valid(*world));
    StreamOutBuffer out;
    world->SaveState(out);
    return out.GetData();
  };
  const std::vector<uint8_t> serial = run(nullptr);
  JobSystemThreadPool pool(3);
  EXPECT_TRUE(run(&pool) == serial) << "the world's bytes differ on four threads";
}

}  // namespace
