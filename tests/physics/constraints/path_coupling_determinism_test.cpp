// The path and coupling joints solved in parallel give the bits they give on
// one thread: 64 path followers on two shared splines (read by every worker
// at once), 64 gear pairs, 64 racks and 64 pulleys, each joint with dynamic
// bodies of its own, run through the joint driver with their passes in
// ParallelFor batches on 1, 2, 4 and 8 workers; and a world saved, run,
// restored and run again repeats itself bit for bit. Every joint passes
// validate after every tick. (The ThreadSanitizer flavour runs this suite.)
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "tests/physics/constraints/joint_test_support.h"
#include "tests/physics/joint_scenes.h"

using namespace Qorvik;

namespace {

using physics_test::BodyState;
using Scene = physics_test::PathCouplingScene;

// One tick; true while every joint passes validate and every body stays
// finite.
bool Step(Scene& scene, JobSystem* jobs) {
  physics_test::StepJoints(scene.bodies, scene.joints, PhysicsSettings(), 1.0f / 60.0f, jobs, 16);
  for (const Constraint* joint : scene.joints) {
    std::string why;
    if (!physics_test::ValidateJoint(*joint, &why)) {
      ADD_FAILURE() << why;
      return false;
    }
  }
  for (const Body* body : scene.moving)
    if (!body->GetPosition().IsFinite() || !body->GetMotionProperties()->GetAngularVelocity().IsFinite()) {
      ADD_FAILURE() << "a body left the finite numbers";
      return false;
    }
  return true;
}

std::vector<uint32_t> RunScene(JobSystem* jobs, int ticks) {
  Scene scene;
  for (int tick = 0; tick < ticks; ++tick)
    if (!Step(scene, jobs)) return {};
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
  for (int tick = 0; tick < 20; ++tick) ASSERT_TRUE(Step(scene, &pool));
  const std::vector<BodyState> bodies = scene.SaveBodies();
  std::vector<std::vector<uint8_t>> states;
  for (const Constraint* joint : scene.joints) states.push_back(physics_test::SavedState(*joint));

  for (int tick = 0; tick < 20; ++tick) ASSERT_TRUE(Step(scene, &pool));
  const std::vector<uint32_t> first = scene.Bits();

  scene.RestoreBodies(bodies);
  for (size_t i = 0; i < scene.joints.size(); ++i) ASSERT_TRUE(physics_test::RestoreFrom(*scene.joints[i], states[i]));
  for (int tick = 0; tick < 20; ++tick) ASSERT_TRUE(Step(scene, nullptr));
  EXPECT_EQ(scene.Bits(), first);
}
