// Soft bodies give the same bits on every run and any number of workers: a
// pinned cloth and a pressure box over a box pile, hashed as they go; and a
// saved, restored and rerun scene repeats itself.
#include <gtest/gtest.h>

#include <vector>

#include "physics/core/CoreJobs.h"
#include "physics/core/CoreStreams.h"
#include "tests/physics/softbody/soft_body_scene.h"
#include "tests/physics/softbody/soft_body_worlds.h"

using namespace Qorvik;
using physics_test::SoftBodyScene;
using physics_test::StepWorld;

namespace {

constexpr float kDt = 1.0f / 60.0f;
// The whole scene for ten seconds where the code runs at full speed; the
// sanitizer flavour, many times slower, a smaller cloth for two thirds of a second.
#if defined(MVL_SANITIZER_ADDRESS) || defined(MVL_SANITIZER_THREAD)
constexpr uint32_t kClothGrid = 12;
constexpr uint32_t kSteps = 40;
constexpr uint32_t kRerun = 10;  // steps re-simulated after the restore
#else
constexpr uint32_t kClothGrid = 32;
constexpr uint32_t kSteps = 600;
constexpr uint32_t kRerun = 100;
#endif
constexpr uint32_t kEvery = kSteps / 12;  // steps between two hashes

std::vector<uint64_t> RunScene(JobSystem* jobs, bool check = false) {
  SoftBodyScene scene(kClothGrid);
  std::vector<uint64_t> hashes;
  for (uint32_t i = 1; i <= kSteps; ++i) {
    StepWorld(*scene.world, kDt, jobs);
    if (check) {
      EXPECT_TRUE(physics_test::Valid(*scene.cloth)) << i;
      EXPECT_TRUE(physics_test::Valid(*scene.pressureBox)) << i;
    }
    if (i % kEvery == 0) hashes.push_back(scene.Hash());
  }
  // The scene did something: the box fell onto the pile, the cloth hangs.
  EXPECT_LT(scene.pressureBox->GetPosition().y, 6.9f);
  EXPECT_LT(scene.cloth->GetWorldBounds().min.y, 4.9f);
  return hashes;
}

}  // namespace

TEST(SoftBodyDeterminism, SceneGivesTheSameBitsOnEveryRunAndWorkerCount) {
  const std::vector<uint64_t> reference = RunScene(nullptr, true);
  ASSERT_EQ(reference.size(), kSteps / kEvery);
  EXPECT_NE(reference.front(), reference.back());
  // No job system is the one-thread run; a pool spreads the rigid passes
  // over the caller and its workers while the soft bodies stay on the
  // caller.
  for (uint32_t threads : {2u, 4u, 8u}) {
    JobSystemThreadPool pool(threads - 1);
    EXPECT_EQ(RunScene(&pool), reference) << threads << " threads";
  }
}

TEST(SoftBodyDeterminism, SavedAndRestoredSceneRepeatsItself) {
  SoftBodyScene scene(kClothGrid);
  for (uint32_t i = 0; i < kSteps - kRerun; ++i) StepWorld(*scene.world, kDt);
  StreamOutBuffer saved;
  scene.world->SaveState(saved);
  scene.cloth->SaveState(saved);
  scene.pressureBox->SaveState(saved);
  std::vector<uint64_t> first;
  for (uint32_t i = 0; i < kRerun; ++i) {
    StepWorld(*scene.world, kDt);
    first.push_back(scene.Hash());
  }
  StreamInBuffer in(saved.GetData().data(), saved.GetData().size());
  ASSERT_TRUE(scene.world->RestoreState(in));
  ASSERT_TRUE(scene.cloth->RestoreState(in));
  ASSERT_TRUE(scene.pressureBox->RestoreState(in));
  std::vector<uint64_t> again;
  for (uint32_t i = 0; i < kRerun; ++i) {
    StepWorld(*scene.world, kDt);
    again.push_back(scene.Hash());
  }
  EXPECT_EQ(again, first);
}
