// The basic joints solved in parallel give the bits they give on one thread,
// and a restored run replays: a thousand fixed, point, distance and hinge
// joints (rods, ropes, springs, motors, limits, friction), each with dynamic
// bodies of its own and half of them on one shared static body, run through
// the joint driver with their passes in ParallelFor batches on 1, 2, 4 and 8
// workers. The state saved at tick 100 and restored after tick 300 gives the
// same world at tick 300 again (a shorter run under the sanitizers). Every joint is validated after every tick
// (the ThreadSanitizer flavour runs this suite too).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/physics/constraints/joint_replay_world.h"

using namespace Qorvik;
using physics_test::About;
using physics_test::ReplayWorld;
using physics_test::TestRandom;

namespace {

constexpr int kJoints = 1000;
constexpr int kTicks = physics_test::kReplayTicks;
constexpr int kSaveTick = physics_test::kReplaySaveTick;

void Build(ReplayWorld& world, int i, TestRandom& random) {
  const Vec3 at(float(i % 10) * 3.0f, -float(i / 100) * 3.0f, float((i / 10) % 10) * 3.0f);
  Body* second = world.Moving(at, random);
  Body* first = i % 2 == 0 ? world.Anchor() : world.Moving(at + Vec3(1.0f, 0.5f, 0), random);
  const Vec3 anchor = at + random.InBox(0.5f);
  Ref<Constraint> joint;
  switch (i % 4) {
    case 0: {
      FixedConstraintSettings s;
      s.mAutoDetectPoint = (i / 4) % 2 == 0;
      s.mPoint1 = s.mPoint2 = anchor;
      joint = new FixedConstraint(*first, *second, s);
      break;
    }
    case 1: {
      PointConstraintSettings s;
      s.mPoint1 = s.mPoint2 = anchor;
      joint = new PointConstraint(*first, *second, s);
      break;
    }
    case 2: {
      DistanceConstraintSettings s;
      s.mPoint1 = first->GetPosition() + random.InBox(0.3f);
      s.mPoint2 = anchor;
      const int variant = (i / 4) % 3;  // rod, rope, spring
      if (variant == 1) {
        s.mMinDistance = 0.0f;
        s.mMaxDistance = random.Uniform(1.0f, 4.0f);
      } else if (variant == 2) {
        s.mSpring = SpringSettings{0.0f, random.Uniform(0.0f, 5.0f), random.Uniform(20.0f, 400.0f)};
      }
      joint = new DistanceConstraint(*first, *second, s);
      break;
    }
    default: {
      HingeConstraintSettings s;
      s.mPoint1 = s.mPoint2 = anchor;
      s.mHingeAxis1 = s.mHingeAxis2 = random.InBox(1.0f);
      s.mNormalAxis1 = s.mNormalAxis2 = random.InBox(1.0f);
      const int variant = (i / 4) % 3;  // velocity motor, limited position motor, friction and a soft limit
      if (variant == 0) {
        s.mMotor.mMode = MotorSettings::cVelocity;
        s.mMotor.mTargetVelocity = random.Uniform(-4.0f, 4.0f);
        s.mMotor.mMaxTorque = 20.0f;
        s.mMotor.mMinTorque = -20.0f;
      } else if (variant == 1) {
        s.mLimitsMin = -0.7f;
        s.mLimitsMax = 0.4f;
        s.mMotor.mMode = MotorSettings::cPosition;
        s.mMotor.mTargetPosition = random.Uniform(-2.0f, 2.0f);
      } else {
        s.mMaxFrictionTorque = random.Uniform(0.1f, 2.0f);
        s.mLimitsMin = -0.3f;
        s.mLimitsMax = 0.3f;
        s.mLimitsSpring = SpringSettings{0.0f, 1.0f, 50.0f};
      }
      joint = new HingeConstraint(*first, *second, s);
      break;
    }
  }
  world.Add(joint.GetPtr());
}

std::vector<uint32_t> RunWorld(JobSystem* jobs, bool replay) {
  ReplayWorld world(2 * kJoints + 1, Vec3(0, 10, 0));
  TestRandom random(44);
  for (int i = 0; i < kJoints; ++i) Build(world, i, random);
  return physics_test::RunReplayed(world, jobs, kTicks, kSaveTick, replay);
}

}  // namespace

TEST(PhysicsBasicConstraintsDeterminism, SameBitsOnEveryWorkerCountAndAfterARestore) {
  const std::vector<uint32_t> alone = RunWorld(nullptr, true);
  for (uint32_t workers : {1u, 2u, 4u, 8u}) {
    JobSystemThreadPool pool(workers);
    EXPECT_EQ(RunWorld(&pool, workers == 4u), alone) << workers << " workers";
  }
}
