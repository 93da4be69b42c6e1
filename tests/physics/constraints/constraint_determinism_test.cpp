// Joints solved in parallel give the bits they give on one thread: a
// thousand point and spring joints, each with a dynamic body of its own and
// all on one shared static anchor, run through the joint driver with their
// passes in ParallelFor batches on 1, 2, 4 and 8 workers. The anchor is read
// by every joint at once and written by none (the ThreadSanitizer flavour
// runs this suite).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/Constraint.h"
#include "physics/core/CoreJobs.h"
#include "tests/physics/constraint_driver.h"
#include "tests/physics/test_joints.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using physics_test::MakeBody;
using physics_test::TestRandom;

namespace {

constexpr int kJoints = 1000;
constexpr int kSteps = 8;

void AppendBits(std::vector<uint32_t>& out, const float* lanes, int n) {
  for (int i = 0; i < n; ++i) out.push_back(std::bit_cast<uint32_t>(lanes[i]));
}

// The world after kSteps steps on `jobs` (null: the caller's thread alone),
// as the bits of every body's pose and velocities and every joint's impulse.
std::vector<uint32_t> RunWorld(JobSystem* jobs) {
  BodyManager bodies;
  bodies.Init(kJoints + 1);
  Body* anchor = MakeBody(bodies, EMotionType::Static, Vec3(0, 0, 0));
  std::vector<Body*> bobs;
  std::vector<Ref<Constraint>> held;
  std::vector<Constraint*> joints;
  TestRandom random(40);
  for (int i = 0; i < kJoints; ++i) {
    const Vec3 at(float(i % 10) * 2.0f, -1.0f - float(i / 100), float((i / 10) % 10) * 2.0f);
    const float mass = random.Uniform(0.5f, 4.0f);
    Body* bob = MakeBody(bodies, EMotionType::Dynamic, at, mass, EAllowedDOFs::All, random.Rotation());
    const Vec3 velocity = random.InBox(2.0f);
    bob->GetMotionProperties()->SetLinearVelocity(velocity);
    const Vec3 spin = random.InBox(3.0f);
    bob->GetMotionProperties()->SetAngularVelocity(spin);
    bobs.push_back(bob);
    // The anchor is the same for every joint; points off the bob's centre
    // make it swing and turn.
    const Vec3 offset = random.InBox(0.5f);
    if (i % 2 == 0) {
      physics_test::TestPointJointSettings s;
      s.mPoint1 = s.mPoint2 = at + offset;
      held.push_back(new physics_test::TestPointJoint(*anchor, *bob, s));
    } else {
      physics_test::TestSpringJointSettings s;
      s.mPoint1 = Vec3(at.x, 1.0f, at.z);
      s.mPoint2 = at + offset;
      s.mRestLength = random.Uniform(1.0f, 3.0f);
      s.mStiffness = random.Uniform(10.0f, 500.0f);
      s.mDamping = random.Uniform(0.0f, 5.0f);
      held.push_back(new physics_test::TestSpringJoint(*anchor, *bob, s));
    }
    joints.push_back(held.back().GetPtr());
  }

  for (int step = 0; step < kSteps; ++step)
    physics_test::StepJoints(bodies, joints, PhysicsSettings(), 1.0f / 60.0f, jobs, 16);

  std::vector<uint32_t> bits;
  for (const Body* bob : bobs) {
    AppendBits(bits, &bob->GetPosition().x, 3);
    AppendBits(bits, &bob->GetRotation().x, 4);
    AppendBits(bits, &bob->GetMotionProperties()->GetLinearVelocity().x, 3);
    AppendBits(bits, &bob->GetMotionProperties()->GetAngularVelocity().x, 3);
  }
  for (const Constraint* joint : joints) {
    const Vec3 lambda = joint->GetTotalLambdaPosition();
    AppendBits(bits, &lambda.x, 3);
  }
  AppendBits(bits, &anchor->GetPosition().x, 3);
  return bits;
}

}  // namespace

TEST(PhysicsConstraintDeterminism, SameBitsOnEveryWorkerCount) {
  const std::vector<uint32_t> alone = RunWorld(nullptr);
  for (uint32_t workers : {1u, 2u, 4u, 8u}) {
    JobSystemThreadPool pool(workers);
    EXPECT_EQ(RunWorld(&pool), alone) << workers << " workers";
  }
  JobSystemSingleThreaded single;
  EXPECT_EQ(RunWorld(&single), alone);
}
