// The slider, cone, swing-twist and six-DOF joints solved in parallel give
// the bits they give on one thread, and a restored run replays: a thousand
// of them (motors, limits rigid and springy, friction, locks) with dynamic
// bodies of their own and half on one shared static body, through the joint
// driver on 1, 2, 4 and 8 workers; the state saved at tick 100 and restored
// after tick 300 gives tick 300 again (a shorter run under the sanitizers).
// Every joint is validated after every tick; the ThreadSanitizer flavour
// runs this suite too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/physics/constraints/joint_replay_world.h"

using namespace Qorvik;
using physics_test::ReplayWorld;
using physics_test::TestRandom;

namespace {

constexpr int kJoints = 1000;
constexpr int kTicks = physics_test::kReplayTicks;
constexpr int kSaveTick = physics_test::kReplaySaveTick;

MotorSettings RandomMotor(TestRandom& random, bool linear) {
  MotorSettings m;
  m.mMode = uint8_t(random.Uniform(0.0f, 3.0f));
  m.mTargetVelocity = random.Uniform(-3.0f, 3.0f);
  m.mTargetPosition = random.Uniform(-0.5f, 0.5f);
  const float bound = random.Uniform(1.0f, 50.0f);
  (linear ? m.mMinForce : m.mMinTorque) = -bound;
  (linear ? m.mMaxForce : m.mMaxTorque) = bound;
  return m;
}

SpringSettings RandomSpring(TestRandom& random) {
  switch (int(random.Uniform(0.0f, 3.0f))) {
    case 0: return SpringSettings{0.0f, 0.0f, 0.0f};
    case 1: return SpringSettings{random.Uniform(1.0f, 10.0f), random.Uniform(0.0f, 1.0f), 0.0f};
    default: return SpringSettings{0.0f, random.Uniform(0.0f, 5.0f), random.Uniform(20.0f, 400.0f)};
  }
}

void Build(ReplayWorld& world, int i, TestRandom& random) {
  const Vec3 at(float(i % 10) * 3.0f, -float(i / 100) * 3.0f, float((i / 10) % 10) * 3.0f);
  Body* second = world.Moving(at, random);
  Body* first = i % 2 == 0 ? world.Anchor() : world.Moving(at + Vec3(1.0f, 0.5f, 0), random);
  const Vec3 anchor = at + random.InBox(0.5f);
  switch (i % 4) {
    case 0: {
      SliderConstraintSettings s;
      s.mAutoDetectPoint = (i / 4) % 2 == 0;
      s.mPoint1 = s.mPoint2 = anchor;
      s.mSliderAxis1 = random.InBox(1.0f);
      s.mNormalAxis1 = random.InBox(1.0f);
      if ((i / 4) % 3 != 0) {
        s.mLimitsMin = random.Uniform(-1.0f, 0.0f);
        s.mLimitsMax = random.Uniform(0.0f, 1.0f);
        s.mLimitsSpring = RandomSpring(random);
      }
      s.mMaxFrictionForce = random.Uniform(0.0f, 5.0f);
      s.mMotor = RandomMotor(random, true);
      world.Add(new SliderConstraint(*first, *second, s));
      break;
    }
    case 1: {
      ConeConstraintSettings s;
      s.mPoint1 = s.mPoint2 = anchor;
      s.mTwistAxis1 = random.InBox(1.0f);
      s.mTwistAxis2 = random.InBox(1.0f);
      s.mHalfConeAngle = random.Uniform(0.0f, 1.5f);
      world.Add(new ConeConstraint(*first, *second, s));
      break;
    }
    case 2: {
      SwingTwistConstraintSettings s;
      s.mPoint1 = s.mPoint2 = anchor;
      s.mTwistAxis1 = s.mTwistAxis2 = random.InBox(1.0f);
      s.mPlaneAxis1 = s.mPlaneAxis2 = random.InBox(1.0f);
      s.mSwingType = uint8_t(i / 4 % 2);
      s.mNormalHalfConeAngle = random.Uniform(0.0f, 1.0f);
      s.mPlaneHalfConeAngle = random.Uniform(0.0f, 1.0f);
      s.mTwistMinAngle = random.Uniform(-1.0f, 0.0f);
      s.mTwistMaxAngle = random.Uniform(0.0f, 1.0f);
      s.mMaxFrictionTorque = random.Uniform(-1.0f, 2.0f);
      s.mSwingMotor = RandomMotor(random, false);
      s.mTwistMotor = RandomMotor(random, false);
      world.Add(new SwingTwistConstraint(*first, *second, s));
      break;
    }
    default: {
      SixDOFConstraintSettings s;
      s.mPoint1 = s.mPoint2 = anchor;
      s.mAxisX1 = s.mAxisX2 = random.InBox(1.0f);
      s.mAxisY1 = s.mAxisY2 = random.InBox(1.0f);
      for (int axis = 0; axis < SixDOFConstraintSettings::cNumAxes; ++axis) {
        s.mAxisModes[axis] = uint8_t(random.Uniform(0.0f, 3.0f));
        s.mLimitMin[axis] = random.Uniform(-1.0f, 0.0f);
        s.mLimitMax[axis] = random.Uniform(0.0f, 1.0f);
        s.mLimitSprings[axis] = RandomSpring(random);
        s.mMotors[axis] = RandomMotor(random, axis < 3);
      }
      world.Add(new SixDOFConstraint(*first, *second, s));
      break;
    }
  }
}

std::vector<uint32_t> RunWorld(JobSystem* jobs, bool replay) {
  ReplayWorld world(2 * kJoints + 1, Vec3(0, 10, 0));
  TestRandom random(45);
  for (int i = 0; i < kJoints; ++i) Build(world, i, random);
  return physics_test::RunReplayed(world, jobs, kTicks, kSaveTick, replay);
}

}  // namespace

TEST(PhysicsSliderConeAdvancedDeterminism, SameBitsOnEveryWorkerCountAndAfterARestore) {
  const std::vector<uint32_t> alone = RunWorld(nullptr, true);
  // Printed so that runs on Linux, under Wine and in the checking flavours
  // can be compared bit for bit.
  uint64_t checksum = 0xcbf29ce484222325ull;
  for (const uint32_t word : alone) checksum = (checksum ^ word) * 0x100000001b3ull;
  std::printf("world bits (%zu words over the run): %016llx\n", alone.size(), static_cast<unsigned long long>(checksum));
  for (uint32_t workers : {1u, 2u, 4u, 8u}) {
    JobSystemThreadPool pool(workers);
    EXPECT_EQ(RunWorld(&pool, workers == 4u), alone) << workers << " workers";
  }
}
