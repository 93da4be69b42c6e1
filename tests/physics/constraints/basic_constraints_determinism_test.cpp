// The basic joints solved in parallel give the bits they give on one thread,
// and a restored run replays: a thousand fixed, point, distance and hinge
// joints (rods, ropes, springs, motors, limits, friction), each with dynamic
// bodies of its own and half of them on one shared static body, run through
// the joint driver with their passes in ParallelFor batches on 1, 2, 4 and 8
// workers. The state saved at tick 100 and restored after tick 300 gives the
// same world at tick 300 again (a shorter run under the sanitizers). Every joint is validated after every tick
// (the ThreadSanitizer flavour runs this suite too).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "tests/physics/constraints/joint_test_support.h"

using namespace Qorvik;
using physics_test::About;
using physics_test::MakeBody;
using physics_test::TestRandom;

namespace {

constexpr int kJoints = 1000;
// 300 ticks saved at 100 where the code runs at full speed; the checking
// flavours, several times slower, run a shorter stretch of the same world.
#if defined(__SANITIZE_THREAD__)
constexpr int kTicks = 30;
constexpr int kSaveTick = 10;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kTicks = 60;
constexpr int kSaveTick = 20;
#else
constexpr int kTicks = 300;
constexpr int kSaveTick = 100;
#endif

void AppendBits(std::vector<uint32_t>& out, const float* lanes, int n) {
  for (int i = 0; i < n; ++i) out.push_back(std::bit_cast<uint32_t>(lanes[i]));
}

// The bodies' motion and the joints' state blocks at one moment.
struct Snapshot {
  struct Pose {
    Vec3 position, linear, angular;
    Quat rotation;
  };
  std::vector<Pose> poses;
  std::vector<std::vector<uint8_t>> joints;
};

class World {
 public:
  World() {
    bodies_.Init(2 * kJoints + 1);
    anchor_ = MakeBody(bodies_, EMotionType::Static, Vec3(0, 10, 0));
    TestRandom random(44);
    for (int i = 0; i < kJoints; ++i) Build(i, random);
  }

  void Step(JobSystem* jobs) {
    physics_test::StepJoints(bodies_, joints_, settings_, 1.0f / 60.0f, jobs, 16);
    for (const Constraint* joint : joints_) {
      std::string why;
      ASSERT_TRUE(physics_test::ValidateJoint(*joint, &why)) << why;
    }
  }

  Snapshot Save() const {
    Snapshot s;
    for (const Body* body : moving_)
      s.poses.push_back({body->GetPosition(), body->GetMotionProperties()->GetLinearVelocity(),
                         body->GetMotionProperties()->GetAngularVelocity(), body->GetRotation()});
    for (const Constraint* joint : joints_) s.joints.push_back(physics_test::SavedState(*joint));
    return s;
  }
  void Restore(const Snapshot& s) {
    for (size_t i = 0; i < moving_.size(); ++i) {
      moving_[i]->SetPosition(s.poses[i].position);
      moving_[i]->SetRotation(s.poses[i].rotation);
      moving_[i]->GetMotionProperties()->SetLinearVelocity(s.poses[i].linear);
      moving_[i]->GetMotionProperties()->SetAngularVelocity(s.poses[i].angular);
    }
    for (size_t i = 0; i < joints_.size(); ++i) ASSERT_TRUE(physics_test::RestoreFrom(*joints_[i], s.joints[i]));
  }

  // Every moving body's pose and velocities and every joint's state bytes.
  std::vector<uint32_t> Bits() const {
    std::vector<uint32_t> bits;
    for (const Body* body : moving_) {
      AppendBits(bits, &body->GetPosition().x, 3);
      AppendBits(bits, &body->GetRotation().x, 4);
      AppendBits(bits, &body->GetMotionProperties()->GetLinearVelocity().x, 3);
      AppendBits(bits, &body->GetMotionProperties()->GetAngularVelocity().x, 3);
    }
    for (const Constraint* joint : joints_)
      for (uint8_t byte : physics_test::SavedState(*joint)) bits.push_back(byte);
    AppendBits(bits, &anchor_->GetPosition().x, 3);
    return bits;
  }

 private:
  Body* Moving(const Vec3& at, TestRandom& random) {
    Body* body = MakeBody(bodies_, EMotionType::Dynamic, at, random.Uniform(0.5f, 4.0f), EAllowedDOFs::All,
                          random.Rotation());
    body->GetMotionProperties()->SetLinearVelocity(random.InBox(2.0f));
    body->GetMotionProperties()->SetAngularVelocity(random.InBox(3.0f));
    moving_.push_back(body);
    return body;
  }

  void Build(int i, TestRandom& random) {
    const Vec3 at(float(i % 10) * 3.0f, -float(i / 100) * 3.0f, float((i / 10) % 10) * 3.0f);
    Body* second = Moving(at, random);
    Body* first = i % 2 == 0 ? anchor_ : Moving(at + Vec3(1.0f, 0.5f, 0), random);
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
    held_.push_back(joint);
    joints_.push_back(joint.GetPtr());
  }

  BodyManager bodies_;
  PhysicsSettings settings_;
  Body* anchor_ = nullptr;
  std::vector<Body*> moving_;
  std::vector<Ref<Constraint>> held_;
  std::vector<Constraint*> joints_;
};

// The world after kTicks on `jobs` (null: the caller's thread alone); with
// `replay`, the state of tick kSaveTick is then restored and the world run
// to kTicks again, which must give the same bits.
std::vector<uint32_t> RunWorld(JobSystem* jobs, bool replay) {
  World world;
  Snapshot saved;
  for (int tick = 1; tick <= kTicks; ++tick) {
    world.Step(jobs);
    if (tick == kSaveTick) saved = world.Save();
  }
  const std::vector<uint32_t> bits = world.Bits();
  if (replay) {
    world.Restore(saved);
    for (int tick = kSaveTick + 1; tick <= kTicks; ++tick) world.Step(jobs);
    EXPECT_EQ(world.Bits(), bits) << "the replay from tick " << kSaveTick << " differs";
  }
  return bits;
}

}  // namespace

TEST(PhysicsBasicConstraintsDeterminism, SameBitsOnEveryWorkerCountAndAfterARestore) {
  const std::vector<uint32_t> alone = RunWorld(nullptr, true);
  for (uint32_t workers : {1u, 2u, 4u, 8u}) {
    JobSystemThreadPool pool(workers);
    EXPECT_EQ(RunWorld(&pool, workers == 4u), alone) << workers << " workers";
  }
}
