// The path and coupling joints solved in parallel give the bits they give on
// one thread: 64 path followers on two shared splines (read by every worker
// at once), 64 gear pairs, 64 racks and 64 pulleys, each joint with dynamic
// bodies of its own, run through the joint driver with their passes in
// ParallelFor batches on 1, 2, 4 and 8 workers; and a world saved, run,
// restored and run again repeats itself bit for bit. Every joint passes
// validate after every tick. (The ThreadSanitizer flavour runs this suite.)
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "tests/physics/constraints/joint_test_support.h"

using namespace Qorvik;
using physics_test::MakeBody;
using physics_test::TestRandom;

namespace {

constexpr int kEach = 64;

void AppendBits(std::vector<uint32_t>& out, const float* lanes, int n) {
  for (int i = 0; i < n; ++i) out.push_back(std::bit_cast<uint32_t>(lanes[i]));
}

struct BodyState {
  Vec3 position, linear, angular;
  Quat rotation;
};

class Scene {
 public:
  Scene() {
    bodies.Init(8 * kEach + 2);
    ground = MakeBody(bodies, EMotionType::Static, Vec3(0, 0, 0));
    open = new PathSpline;
    for (int i = 0; i < 4; ++i)
      open->AddPoint(Vec3(float(i), 0.3f * float(i % 2), 0), Vec3(1, 0.2f, 0), Vec3(0, 1, 0));
    loop = new PathSpline;
    for (int i = 0; i < 5; ++i) {
      const float a = 1.2566371f * float(i);
      loop->AddPoint(Vec3(2.0f * std::cos(a), 0, 2.0f * std::sin(a)), Vec3(-std::sin(a), 0.1f, std::cos(a)) * 2.5f,
                     Vec3(0, 1, 0));
    }
    loop->SetLooping(true);

    TestRandom random(46);
    for (int i = 0; i < kEach; ++i) {
      const float z = 4.0f * float(i);
      // A path follower.
      PathConstraintSettings p;
      p.mPath = i % 2 == 0 ? open : loop;
      p.mPathPosition = Vec3(0, 0, z);
      p.mPathRotation = random.Rotation();
      p.mRotationMode = i % 3 == 0 ? 5 : 0;
      p.mMaxFrictionForce = i % 4 == 0 ? random.Uniform(0.5f, 3.0f) : 0.0f;
      p.mPositionMotor.mMode = uint8_t(i % 3);
      p.mPositionMotor.mTargetVelocity = random.Uniform(-2.0f, 2.0f);
      p.mPositionMotor.mTargetPosition = random.Uniform(0.0f, 3.0f);
      p.mPositionMotor.mMaxForce = 50.0f;
      p.mPositionMotor.mMinForce = -50.0f;
      Body* cart = Dynamic(p.mPathRotation * Vec3(1.5f, 0, 0) + Vec3(0, 0, z) + random.InBox(0.3f), random);
      Add(new PathConstraint(*ground, *cart, p));

      // A gear pair.
      GearConstraintSettings g;
      g.mHingeAxis1 = random.InBox(1.0f);
      g.mHingeAxis2 = random.InBox(1.0f);
      g.mRatio = random.Uniform(-3.0f, 3.0f);
      Add(new GearConstraint(*Dynamic(Vec3(10, 0, z), random), *Dynamic(Vec3(12, 0, z), random), g));

      // A rack and its pinion.
      RackAndPinionConstraintSettings r;
      r.mHingeAxis1 = random.InBox(1.0f);
      r.mSliderAxis2 = random.InBox(1.0f);
      r.mRatio = random.Uniform(-2.0f, 2.0f);
      Add(new RackAndPinionConstraint(*Dynamic(Vec3(20, 0, z), random), *Dynamic(Vec3(20, -1, z), random), r));

      // Two loads over a pulley.
      Body* load1 = Dynamic(Vec3(29, -1, z), random);
      Body* load2 = Dynamic(Vec3(31, -2, z), random);
      PulleyConstraintSettings u;
      u.mPoint1 = load1->GetPosition() + random.InBox(0.4f);
      u.mPoint2 = load2->GetPosition() + random.InBox(0.4f);
      u.mFixedPoint1 = Vec3(29, 3, z);
      u.mFixedPoint2 = Vec3(31, 3, z);
      u.mRatio = random.Uniform(0.5f, 2.0f);
      u.mMinLength = i % 5 == 0 ? 2.0f : 0.0f;
      Add(new PulleyConstraint(*load1, *load2, u));
    }
  }

  // One tick; true while every joint passes validate.
  bool Step(JobSystem* jobs) {
    physics_test::StepJoints(bodies, joints, PhysicsSettings(), 1.0f / 60.0f, jobs, 16);
    for (const Constraint* joint : joints) {
      std::string why;
      if (!physics_test::ValidateJoint(*joint, &why)) {
        ADD_FAILURE() << why;
        return false;
      }
    }
    for (const Body* body : moving)
      if (!body->GetPosition().IsFinite() || !body->GetMotionProperties()->GetAngularVelocity().IsFinite()) {
        ADD_FAILURE() << "a body left the finite numbers";
        return false;
      }
    return true;
  }

  std::vector<uint32_t> Bits() const {
    std::vector<uint32_t> bits;
    for (const Body* body : moving) {
      AppendBits(bits, &body->GetPosition().x, 3);
      AppendBits(bits, &body->GetRotation().x, 4);
      AppendBits(bits, &body->GetMotionProperties()->GetLinearVelocity().x, 3);
      AppendBits(bits, &body->GetMotionProperties()->GetAngularVelocity().x, 3);
    }
    for (const Constraint* joint : joints)
      for (uint8_t byte : physics_test::SavedState(*joint)) bits.push_back(byte);
    return bits;
  }

  std::vector<BodyState> SaveBodies() const {
    std::vector<BodyState> states;
    for (const Body* body : moving)
      states.push_back({body->GetPosition(), body->GetMotionProperties()->GetLinearVelocity(),
                        body->GetMotionProperties()->GetAngularVelocity(), body->GetRotation()});
    return states;
  }
  void RestoreBodies(const std::vector<BodyState>& states) {
    for (size_t i = 0; i < moving.size(); ++i) {
      moving[i]->SetPosition(states[i].position);
      moving[i]->SetRotation(states[i].rotation);
      moving[i]->GetMotionProperties()->SetLinearVelocity(states[i].linear);
      moving[i]->GetMotionProperties()->SetAngularVelocity(states[i].angular);
    }
  }

  BodyManager bodies;
  Body* ground = nullptr;
  Ref<PathSpline> open, loop;
  std::vector<Body*> moving;
  std::vector<Ref<Constraint>> held;
  std::vector<Constraint*> joints;

 private:
  Body* Dynamic(const Vec3& at, TestRandom& random) {
    Body* body = MakeBody(bodies, EMotionType::Dynamic, at, random.Uniform(0.5f, 3.0f), EAllowedDOFs::All,
                          random.Rotation());
    body->GetMotionProperties()->SetLinearVelocity(random.InBox(1.0f));
    body->GetMotionProperties()->SetAngularVelocity(random.InBox(2.0f));
    moving.push_back(body);
    return body;
  }
  void Add(Constraint* joint) {
    held.push_back(joint);
    joints.push_back(joint);
  }
};

std::vector<uint32_t> RunScene(JobSystem* jobs, int ticks) {
  Scene scene;
  for (int tick = 0; tick < ticks; ++tick)
    if (!scene.Step(jobs)) return {};
  return scene.Bits();
}

}  // namespace

TEST(PhysicsPathCouplingDeterminism, SameBitsOnEveryWorkerCount) {
  const std::vector<uint32_t> alone = RunScene(nullptr, 30);
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(RunScene(nullptr, 30), alone);
  for (uint32_t workers : {1u, 2u, 4u, 8u}) {
    JobSystemThreadPool pool(workers);
    EXPECT_EQ(RunScene(&pool, 30), alone) << workers << " workers";
  }
}

TEST(PhysicsPathCouplingDeterminism, SaveRunRestoreRerun) {
  Scene scene;
  JobSystemThreadPool pool(4);
  for (int tick = 0; tick < 20; ++tick) ASSERT_TRUE(scene.Step(&pool));
  const std::vector<BodyState> bodies = scene.SaveBodies();
  std::vector<std::vector<uint8_t>> states;
  for (const Constraint* joint : scene.joints) states.push_back(physics_test::SavedState(*joint));

  for (int tick = 0; tick < 20; ++tick) ASSERT_TRUE(scene.Step(&pool));
  const std::vector<uint32_t> first = scene.Bits();

  scene.RestoreBodies(bodies);
  for (size_t i = 0; i < scene.joints.size(); ++i) ASSERT_TRUE(physics_test::RestoreFrom(*scene.joints[i], states[i]));
  for (int tick = 0; tick < 20; ++tick) ASSERT_TRUE(scene.Step(nullptr));
  EXPECT_EQ(scene.Bits(), first);
}
