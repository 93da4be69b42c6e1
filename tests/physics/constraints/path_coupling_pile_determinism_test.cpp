// The path and coupling joints in one world with the falling box pile,
// stepped by Update: 64 path followers, 64 gear pairs, 64 racks and 64
// pulleys beside the 1,000-box pile, so the step solves joints and contacts
// together, far above the 256 items below which a colour pass keeps to the
// calling thread.
// The same world gives the same bits on every run and on 1, 2, 4 and 8
// workers (the state hash of every step and the whole snapshot, which holds
// the contact cache and the joints' state too); a world saved, run,
// restored and run again repeats itself bit for bit, in the world that took
// the snapshot and in a fresh one. The world and every joint pass their
// checks after every step. Also a ThreadSanitizer suite, with a smaller pile
// and fewer steps there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/Hasher.h"
#include "tests/physics/constraints/joint_test_support.h"
#include "tests/physics/joint_scenes.h"
#include "tests/physics/system/world_builders.h"

namespace physics_test {
namespace {

// The pile and how long it runs: 1,000 boxes for 300 steps in the default
// flavour; the checking flavours, many times slower, and the Windows one
// under Wine run 200 boxes for a shorter stretch (the pile lands at about
// step 27). The joints are all there in every flavour.
struct Schedule {
  uint32_t nx, ny, nz;
  int ticks, saveTick;
};
#if defined(MVL_SANITIZER_THREAD)
constexpr Schedule kRun = {5, 8, 5, 40, 20};
#elif defined(MVL_SANITIZER_ADDRESS) || defined(_WIN32)
constexpr Schedule kRun = {5, 8, 5, 90, 30};
#else
constexpr Schedule kRun = {10, 10, 10, 300, 100};
#endif
constexpr float kDt = 1.0f / 60.0f;

using Bytes = std::vector<uint8_t>;

struct PileWithJoints : PathCouplingPile {
  PileWithJoints() : PathCouplingPile(kRun.nx, kRun.ny, kRun.nz) {}
};

// Steps to tick `to`, the world and every joint checked after each step;
// the state hash of each step goes into `hashes`.
void StepTo(PileWithJoints& scene, int to, JobSystem* jobs, Hasher* hashes = nullptr) {
  TempAllocatorImpl temp(32 << 20);
  while (int(scene.world.GetTick()) < to) {
    scene.world.Update(kDt, 1, &temp, jobs);
    const int step = int(scene.world.GetTick());
    ASSERT_TRUE(Valid(scene.world)) << "after step " << step;
    for (const Constraint* joint : scene.joints->joints) {
      std::string why;
      ASSERT_TRUE(ValidateJoint(*joint, &why)) << "after step " << step << ": " << why;
    }
    if (hashes != nullptr) hashes->U64(scene.world.GetStateHash());
  }
}

struct SceneRun {
  uint64_t hashes = 0;
  Bytes final;
};

SceneRun RunScene(JobSystem* jobs) {
  PileWithJoints scene;
  Hasher hashes;
  StepTo(scene, kRun.ticks, jobs, &hashes);
  return {hashes.Value(), SavedWorld(scene.world)};
}

TEST(PathCouplingPileDeterminism, SameBitsOnEveryRunAndWorkerCount) {
  const SceneRun reference = RunScene(nullptr);
  ASSERT_FALSE(reference.final.empty());
  const SceneRun again = RunScene(nullptr);
  EXPECT_EQ(again.hashes, reference.hashes);
  EXPECT_TRUE(again.final == reference.final);
  for (uint32_t workers : {1u, 2u, 4u, 8u}) {
    JobSystemThreadPool pool(workers);
    const SceneRun run = RunScene(&pool);
    EXPECT_EQ(run.hashes, reference.hashes) << workers << " workers";
    EXPECT_TRUE(run.final == reference.final) << workers << " workers";
  }
}

TEST(PathCouplingPileDeterminism, SaveRunRestoreRerun) {
  JobSystemThreadPool pool(4);
  PileWithJoints scene;
  StepTo(scene, kRun.saveTick, &pool);
  const Bytes saved = SavedWorld(scene.world);
  Hasher firstHashes;
  StepTo(scene, kRun.ticks, &pool, &firstHashes);
  const Bytes final = SavedWorld(scene.world);

  // Back in the world that took it, and in a fresh one built the same way;
  // the rest run on one thread.
  PileWithJoints fresh;
  for (PileWithJoints* replay : {&scene, &fresh}) {
    SCOPED_TRACE(replay == &scene ? "the same world" : "a fresh world");
    StreamInBuffer in(saved.data(), saved.size());
    ASSERT_TRUE(replay->world.RestoreState(in));
    ASSERT_TRUE(Valid(replay->world));
    EXPECT_TRUE(SavedWorld(replay->world) == saved);
    Hasher hashes;
    StepTo(*replay, kRun.ticks, nullptr, &hashes);
    EXPECT_EQ(hashes.Value(), firstHashes.Value());
    EXPECT_TRUE(SavedWorld(replay->world) == final);
  }
}

}  // namespace
}  // namespace physics_test
