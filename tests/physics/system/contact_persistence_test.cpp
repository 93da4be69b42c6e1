// What a contact carries from step to step and how it rests: the points of
// one manifold keep distinct feature ids and each cached slot goes to one
// point, so a box resting off-centre and turned keeps steady impulses and
// the points of a settling pile never share an id; with warm starting off
// the solve starts from nothing, so a box rests and a pile settles; a ball
// rolling without slipping keeps its energy and its height.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "physics/core/Trig.h"
#include "tests/physics/system/box_pile.h"
#include "tests/physics/system/contact_worlds.h"

namespace {

using namespace physics_test;

constexpr float kDt = 1.0f / 60.0f;

Quat TurnAboutY(float angle) {
  float s = 0.0f, c = 1.0f;
  SinCos(0.5f * angle, s, c);
  return Quat(0, s, 0, c);
}

// Every manifold of the step has distinct feature ids among its points.
testing::AssertionResult DistinctFeatureIDs(const PhysicsSystem& world) {
  for (const ContactConstraint& c : world.GetContactConstraints())
    for (uint32_t i = 0; i < c.mNumPoints; ++i)
      for (uint32_t j = i + 1; j < c.mNumPoints; ++j)
        if (c.mPoints[i].mFeatureID == c.mPoints[j].mFeatureID)
          return testing::AssertionFailure() << "points " << i << " and " << j << " share the id " << std::hex
                                             << c.mPoints[i].mFeatureID;
  return testing::AssertionSuccess();
}

TEST(ContactPersistence, ARestingBoxKeepsItsImpulsesWhereverItSits) {
  // Unturned and centred, the top box's face lies inside the lower one's
  // and no point is clipped; turned and off-centre, its corners are clipped
  // against the lower face's sides and the clipped points must keep ids of
  // their own from step to step.
  struct Case {
    const char* name;
    float angle, offset;
  };
  for (const Case& k : {Case{"centred", 0.0f, 0.0f}, Case{"turned and off-centre", 0.02f, 0.1f}}) {
    SCOPED_TRACE(k.name);
    auto world = MakeWorld();
    AddBox(*world, Vec3(0, 0, 0), EMotionType::Static);
    const BodyID top = AddBox(*world, Vec3(k.offset, 0.999f, k.offset), EMotionType::Dynamic, 0.5f, TurnAboutY(k.angle));
    BodyOf(*world, top).SetAllowSleeping(false);  // to watch it rest
    float previous[4] = {0, 0, 0, 0};
    float largestChange = 0.0f;
    for (int step = 0; step < 300; ++step) {
      world->Update(kDt, 1, nullptr, nullptr);
      ASSERT_EQ(world->GetContactConstraints().size(), 1u) << "step " << step;
      ASSERT_TRUE(DistinctFeatureIDs(*world)) << "step " << step;
      const ContactConstraint& c = world->GetContactConstraints()[0];
      ASSERT_EQ(c.mNumPoints, 4u);
      for (uint32_t i = 0; i < 4; ++i) {
        const float impulse = c.mPoints[i].mNormalImpulse;
        if (step > 100) largestChange = std::max(largestChange, std::fabs(impulse - previous[i]) / previous[i]);
        previous[i] = impulse;
      }
      if (step > 100) {
        EXPECT_EQ(world->GetNumContactsMatchedByFeature(), 4u) << "step " << step;
      }
    }
    // Every point of a box at rest holds its share from step to step.
    EXPECT_LT(largestChange, 1.0e-4f);
    EXPECT_TRUE(Valid(*world));
  }
}

TEST(ContactPersistence, NoTwoPointsOfASettlingPileShareAnID) {
  auto world = MakeWorld(64);
  BuildFallingPile(*world, 4, 3, 4);
  uint32_t clipped = 0;
  for (int step = 0; step < 150; ++step) {
    world->Update(kDt, 1, nullptr, nullptr);
    ASSERT_TRUE(DistinctFeatureIDs(*world)) << "step " << step;
    for (const ContactConstraint& c : world->GetContactConstraints())
      for (uint32_t i = 0; i < c.mNumPoints; ++i) clipped += (c.mPoints[i].mFeatureID & 0x80000000u) != 0;
  }
  EXPECT_GT(clipped, 0u);  // the pile does clip points against faces
}

TEST(ContactPersistence, WithoutWarmStartingTheSolveStartsFromNothing) {
  // A box resting on the ground, and a small pile falling onto it.
  {
    auto world = MakeWorld();
    world->GetSettings().mWarmStartContacts = 0;
    AddGround(*world);
    const BodyID box = AddBox(*world, Vec3(0, 0.5f, 0));
    for (int step = 0; step < 120; ++step) world->Update(kDt, 1, nullptr, nullptr);
    EXPECT_GT(BodyOf(*world, box).GetPosition().y, 0.5f - 1.0e-3f);
    EXPECT_LT(MotionOf(*world, box).GetLinearVelocity().Length(), 1.0e-2f);
    EXPECT_TRUE(Valid(*world));
  }
  {
    auto world = MakeWorld(32);
    world->GetSettings().mWarmStartContacts = 0;
    BuildFallingPile(*world, 3, 3, 3);
    float fastest = 0.0f;
    for (int step = 0; step < 300; ++step) {
      world->Update(kDt, 1, nullptr, nullptr);
      if (step >= 240)
        for (const Body* b : world->GetBodyManager().GetBodies())
          if (b != nullptr && b->GetMotionProperties() != nullptr)
            fastest = std::max(fastest, b->GetMotionProperties()->GetLinearVelocity().Length());
    }
    // Fallen 2.7 m at most, it has come to rest long before.
    EXPECT_LT(fastest, 0.5f);
    EXPECT_TRUE(Valid(*world));
  }
}

// A ball of radius 0.5 rolling without slipping over friction-1 ground,
// no damping: its kinetic energy (translation and turn) after one second.
struct RollingBall {
  RollingBall(float speed, float slopeAngle) : world(MakeWorld()) {
    float sine = 0.0f, cosine = 1.0f;
    SinCos(0.5f * slopeAngle, sine, cosine);
    const Quat tilt(0, 0, sine, cosine);  // about z: downhill is -x
    down = tilt * Vec3(-1, 0, 0);
    const Vec3 up = tilt * Vec3(0, 1, 0);
    BodyCreationSettings ground(new BoxShape(Vec3(100, 0.5f, 100), 0.05f, 1000.0f), -up * 0.5f, tilt,
                                EMotionType::Static, 0);
    ground.mFriction = 1.0f;
    world->CreateAndAddBody(ground, true);
    BodyCreationSettings ball(new SphereShape(0.5f), up * 0.5f, Quat::sIdentity(), EMotionType::Dynamic, 0);
    ball.mFriction = 1.0f;
    ball.mLinearDamping = ball.mAngularDamping = 0.0f;
    ball.mAllowSleeping = 0;
    ball.mLinearVelocity = down * speed;
    ball.mAngularVelocity = up.Cross(down) * (speed / 0.5f);
    id = world->CreateAndAddBody(ball, true);
    this->up = up;
  }
  float Speed() { return MotionOf(*world, id).GetLinearVelocity().Length(); }
  float Height() { return BodyOf(*world, id).GetPosition().Dot(up); }
  std::unique_ptr<PhysicsSystem> world;
  Vec3 down, up;
  BodyID id;
};

TEST(ContactPersistence, ABallRollsWithoutGainingOrLosingEnergy) {
  for (float speed : {1.0f, 2.0f, 4.0f, 8.0f}) {
    SCOPED_TRACE(speed);
    RollingBall flat(speed, 0.0f);
    float lowest = 0.5f;
    for (int step = 0; step < 60; ++step) {
      flat.world->Update(kDt, 1, nullptr, nullptr);
      lowest = std::min(lowest, flat.Height());
    }
    // Kinetic energy goes with the square of the speed when it rolls.
    EXPECT_NEAR(flat.Speed() * flat.Speed(), speed * speed, 0.01f * speed * speed);
    EXPECT_GT(lowest, 0.5f - 1.0e-3f);
    EXPECT_TRUE(Valid(*flat.world));
  }
  // Down a 30° slope from rest: a solid ball gains 5/7 g sin 30° each second.
  RollingBall slope(0.0f, 0.5235988f);
  float lowest = 0.5f;
  for (int step = 0; step < 60; ++step) {
    slope.world->Update(kDt, 1, nullptr, nullptr);
    lowest = std::min(lowest, slope.Height());
  }
  EXPECT_NEAR(slope.Speed(), 5.0f / 7.0f * 9.81f * 0.5f, 0.01f * 3.5036f);
  EXPECT_GT(lowest, 0.5f - 1.0e-3f);
}

}  // namespace
