// Update gives the same bits on any number of threads, and repeats itself
// from a snapshot: a pile of boxes falling onto a floor, stepped at 60 Hz
// with the world's check after every step, compared by state hash and by
// whole snapshot bytes (which also hold the contact cache and the joints'
// state that the hash skips) across no job system, the single-threaded one
// and pools of 1 to 8 threads; the pool's jobs are counted to show that the
// pile really goes parallel, and on one whose helpers start only once the
// caller waits. A snapshot taken on 8 threads replays on one,
// in the world that took it and in a fresh one. A world of one large
// island beside many small ones (which the threads take whole) gives the
// same bits as the passes one by one, also when a sleeping body sits
// between two islands. The end of a step sanitises and puts islands to
// sleep on threads as on one, and linear-cast bodies are swept alike on
// threads as on one. Also a ThreadSanitizer suite, with a smaller
// pile and fewer steps there.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "physics/constraints/PointConstraint.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreStreams.h"
#include "tests/physics/system/box_pile.h"
#include "tests/physics/system/contact_worlds.h"
#include "tests/physics/system/world_builders.h"

namespace physics_test {
namespace {

// The pile and how long it runs: 1000 boxes for 300 steps in the default
// flavour; the checking flavours, many times slower, and the Windows one
// under Wine run 200 boxes for a shorter stretch (the pile lands at about
// step 27, and from about 45 on it has the contacts that the parallel colour
// passes take). The middle window is where every step must use the pool's
// jobs.
struct Schedule {
  uint32_t nx, ny, nz;
  int ticks, saveTick, parallelFrom, parallelTo;
};
#if defined(MVL_SANITIZER_THREAD)
constexpr Schedule kRun = {5, 8, 5, 60, 30, 50, 60};
#elif defined(MVL_SANITIZER_ADDRESS) || defined(_WIN32)
constexpr Schedule kRun = {5, 8, 5, 90, 30, 50, 90};
#else
constexpr Schedule kRun = {10, 10, 10, 300, 100, 40, 100};
#endif
constexpr float kDt = 1.0f / 60.0f;

using Bytes = std::vector<uint8_t>;

std::unique_ptr<PhysicsSystem> MakePile() {
  auto world = std::make_unique<PhysicsSystem>();
  world->Init(kRun.nx * kRun.ny * kRun.nz + 1, nullptr, nullptr);
  BuildFallingPile(*world, kRun.nx, kRun.ny, kRun.nz);
  return world;
}

// A pool that counts the jobs it is asked to make, and the regions it runs
// without jobs, by name, per step.
class CountingJobSystem : public JobSystemThreadPool {
 public:
  explicit CountingJobSystem(uint32_t workers) : JobSystemThreadPool(workers) {}
  Job* CreateJob(const char* name, std::function<void()> function, uint32_t dependencies = 0) override {
    if (std::strcmp(name, "ParallelFor") == 0) mParallelFor.fetch_add(1, std::memory_order_relaxed);
    if (std::strcmp(name, "Region") == 0) mRegion.fetch_add(1, std::memory_order_relaxed);
    return JobSystemThreadPool::CreateJob(name, std::move(function), dependencies);
  }
  // What the pool runs as regions of its own, without jobs, counts alike.
  bool RunRegion(const char* name, uint32_t participants, const std::function<void(uint32_t)>& fn) override {
    const bool ran = JobSystemThreadPool::RunRegion(name, participants, fn);
    if (ran && std::strcmp(name, "ParallelFor") == 0) mParallelFor.fetch_add(1, std::memory_order_relaxed);
    if (ran && std::strcmp(name, "Region") == 0) mRegion.fetch_add(1, std::memory_order_relaxed);
    return ran;
  }
  // The counts since the last call.
  std::pair<uint32_t, uint32_t> Take() { return {mParallelFor.exchange(0), mRegion.exchange(0)}; }

 private:
  std::atomic<uint32_t> mParallelFor{0};
  std::atomic<uint32_t> mRegion{0};
};

// What one run leaves: hash and snapshot at the save tick and at the end,
// and the steps of the middle window in which the pool ran fewer
// "ParallelFor" and "Region" jobs than the stages that spread (the narrow
// phase, the contact stage, the islands beside the colours, the batching
// beside the solver's lay-out, the solve and the end of the step), or no
// "Region" job.
struct PileRun {
  uint64_t savedHash = 0, finalHash = 0;
  Bytes saved, final;
  std::vector<int> stepsNotSpread, stepsWithoutRegion;
};
constexpr uint32_t kSpreadStages = 6;

// Steps the world from its tick to `to`, checked after each step.
void StepTo(PhysicsSystem& world, int to, JobSystem* jobs, CountingJobSystem* counting = nullptr, PileRun* run = nullptr) {
  TempAllocatorImpl temp(16 << 20);
  while (int(world.GetTick()) < to) {
    world.Update(kDt, 1, &temp, jobs);
    const int step = int(world.GetTick());
    ASSERT_TRUE(Valid(world)) << "after step " << step;
    if (counting == nullptr) continue;
    const auto [parallelFor, region] = counting->Take();
    if (step < kRun.parallelFrom || step > kRun.parallelTo) continue;
    if (parallelFor + region < kSpreadStages) run->stepsNotSpread.push_back(step);
    if (region == 0) run->stepsWithoutRegion.push_back(step);
  }
}

PileRun RunPile(JobSystem* jobs, CountingJobSystem* counting = nullptr) {
  PileRun run;
  auto world = MakePile();
  StepTo(*world, kRun.saveTick, jobs, counting, &run);
  run.savedHash = world->GetStateHash();
  run.saved = SavedWorld(*world);
  StepTo(*world, kRun.ticks, jobs, counting, &run);
  run.finalHash = world->GetStateHash();
  run.final = SavedWorld(*world);
  return run;
}

TEST(StepDeterminism, PileGivesTheSameBitsOnEveryJobSystem) {
  const PileRun reference = RunPile(nullptr);
  // The pile must have come to rest on the floor, not fallen through it.
  ASSERT_NE(reference.savedHash, reference.finalHash);

  JobSystemSingleThreaded single;
  const PileRun alone = RunPile(&single);
  EXPECT_EQ(alone.savedHash, reference.savedHash);
  EXPECT_EQ(alone.finalHash, reference.finalHash);
  EXPECT_TRUE(alone.saved == reference.saved);
  EXPECT_TRUE(alone.final == reference.final);

  for (uint32_t threads = 1; threads <= 8; ++threads) {
    CountingJobSystem pool(threads - 1);
    const PileRun run = RunPile(&pool, &pool);
    EXPECT_EQ(run.savedHash, reference.savedHash) << threads << " threads";
    EXPECT_EQ(run.finalHash, reference.finalHash) << threads << " threads";
    EXPECT_TRUE(run.saved == reference.saved) << threads << " threads";
    EXPECT_TRUE(run.final == reference.final) << threads << " threads";
    if (threads == 1) continue;  // one thread makes no jobs
    EXPECT_TRUE(run.stepsNotSpread.empty())
        << threads << " threads: a stage not spread in step " << run.stepsNotSpread.front();
    EXPECT_TRUE(run.stepsWithoutRegion.empty())
        << threads << " threads: no Region job in step " << run.stepsWithoutRegion.front();
  }
}

// Helpers that start only once the caller waits, as on a pool whose workers
// are all busy: the caller alone sees every lane of the solver through, with
// the same bits.
TEST(StepDeterminism, PileGivesTheSameBitsWhenNoHelperStarts) {
  const PileRun reference = RunPile(nullptr);
  for (uint32_t concurrency : {2u, 8u}) {
    HeldJobSystem held(concurrency);
    const PileRun run = RunPile(&held);
    EXPECT_EQ(run.savedHash, reference.savedHash) << concurrency << " threads held";
    EXPECT_TRUE(run.final == reference.final) << concurrency << " threads held";
    EXPECT_GT(held.Count("Region"), 0u);
  }
}

TEST(StepDeterminism, SnapshotTakenOnEightThreadsReplaysOnOne) {
  JobSystemThreadPool pool(7);
  auto world = MakePile();
  StepTo(*world, kRun.saveTick, &pool);
  const Bytes saved = SavedWorld(*world);
  StepTo(*world, kRun.ticks, &pool);
  const Bytes final = SavedWorld(*world);

  // Back in the world that took it, and in a fresh one built the same way.
  auto fresh = MakePile();
  for (PhysicsSystem* replay : {world.get(), fresh.get()}) {
    StreamInBuffer in(saved.data(), saved.size());
    ASSERT_TRUE(replay->RestoreState(in));
    ASSERT_TRUE(Valid(*replay));
    EXPECT_EQ(SavedWorld(*replay), saved);
    StepTo(*replay, kRun.ticks, nullptr);
    EXPECT_TRUE(SavedWorld(*replay) == final) << (replay == world.get() ? "the same world" : "a fresh world");
  }
}

// A pile of 180 boxes with only three colours (so that many of its items
// overflow), 24 chains of three boxes swinging from static hooks, and a
// kinematic platform turning under two stacks of two boxes (one island
// through the platform). Nothing sleeps, so the pile stays one island.
std::unique_ptr<PhysicsSystem> MakeMixedWorld() {
  auto world = std::make_unique<PhysicsSystem>();
  world->Init(320, nullptr, nullptr);
  world->GetSettings().mNumColors = 3;
  world->GetSettings().mAllowSleeping = 0;
  BuildFallingPile(*world, 6, 5, 6);
  for (int i = 0; i < 24; ++i) {
    const Vec3 hook(30.0f + 2.5f * float(i % 6), 8.0f, -6.0f + 3.0f * float(i / 6));
    Body* above = &BodyOf(*world, AddBox(*world, hook, EMotionType::Static, 0.2f));
    for (int k = 0; k < 3; ++k) {
      const BodyID id = AddBox(*world, hook - Vec3(0, 1.2f * float(k + 1), 0), EMotionType::Dynamic, 0.4f);
      Body& body = BodyOf(*world, id);
      PointConstraintSettings s;
      s.mPoint1 = s.mPoint2 = above->GetPosition() - Vec3(0, 0.6f, 0);
      world->AddConstraint(new PointConstraint(*above, body, s));
      MotionOf(*world, id).SetLinearVelocity(Vec3(0.3f * float(i % 5) - 0.6f, 0, 0.2f * float(k)));
      above = &body;
    }
  }
  const BodyID platform = AddBox(*world, Vec3(-30, 3, 0), EMotionType::Kinematic, 3.0f);
  MotionOf(*world, platform).SetAngularVelocity(Vec3(0, 0.5f, 0));
  for (float x : {-31.5f, -28.5f})
    for (int k = 0; k < 2; ++k) AddBox(*world, Vec3(x, 6.5f + 1.05f * float(k), 0));
  return world;
}

TEST(StepDeterminism, LargeAndSmallIslandsGiveTheSameBitsOnEveryJobSystem) {
#if defined(MVL_SANITIZER_THREAD) || defined(MVL_SANITIZER_ADDRESS) || defined(_WIN32)
  constexpr int kTicks = 60;
#else
  constexpr int kTicks = 150;
#endif
  auto reference = MakeMixedWorld();
  StepTo(*reference, kTicks, nullptr);
  const uint64_t hash = reference->GetStateHash();
  const Bytes bytes = SavedWorld(*reference);

  // The scene must hold what it is for: one island too large for one of
  // four threads beside many small ones, and items past the last colour.
  const IslandBuilder& islands = reference->GetIslandBuilder();
  uint32_t largest = 0, total = 0, small = 0;
  for (uint32_t k = 0; k < islands.GetNumIslands(); ++k) {
    const uint32_t *b = nullptr, *e = nullptr, *jb = nullptr, *je = nullptr;
    islands.GetContactsInIsland(k, b, e);
    islands.GetConstraintsInIsland(k, jb, je);
    const uint32_t items = uint32_t((e - b) + (je - jb));
    total += items;
    largest = std::max(largest, items);
    if (items > 0 && items < 16) ++small;
  }
  EXPECT_GT(4 * largest, total);
  EXPECT_GE(small, 24u);
  EXPECT_FALSE(reference->GetColorOverflow().empty());

  for (uint32_t threads : {2u, 3u, 4u, 8u}) {
    JobSystemThreadPool pool(threads - 1);
    auto world = MakeMixedWorld();
    StepTo(*world, kTicks, &pool);
    EXPECT_EQ(world->GetStateHash(), hash) << threads << " threads";
    EXPECT_TRUE(SavedWorld(*world) == bytes) << threads << " threads";
  }
}

// The pile with fast linear-cast boxes shot down into it once it has
// landed, so the sweeps that stop them are gathered while the step builds
// islands and colours side by side, and every fourth box of the pile swept
// too: the same bits and sweeps on any number of threads.
std::unique_ptr<PhysicsSystem> MakeSweptPile() {
  auto world = std::make_unique<PhysicsSystem>();
  world->Init(5 * 8 * 5 + 10, nullptr, nullptr);
  BuildFallingPile(*world, 5, 8, 5);
  const std::vector<BodyID> pile = world->GetBodyManager().GetActiveBodies();
  for (size_t i = 0; i < pile.size(); i += 4) MotionOf(*world, pile[i]).SetMotionQuality(EMotionQuality::LinearCast);
  for (int i = 0; i < 9; ++i) {
    const BodyID id = AddBox(*world, Vec3(-1.0f + float(i % 3), 80.0f, -1.0f + float(i / 3)), EMotionType::Dynamic, 0.2f);
    MotionOf(*world, id).SetMotionQuality(EMotionQuality::LinearCast);
    MotionOf(*world, id).SetLinearVelocity(Vec3(0, -60, 0));
  }
  return world;
}

struct SweptRun {
  uint64_t hash = 0;
  Bytes bytes;
  uint32_t hitsBesideColours = 0;  // sweeps that hit in steps of 256 contacts or more
};

SweptRun RunSweptPile(JobSystem* jobs) {
  constexpr int kTicks = 90;
  SweptRun run;
  auto world = MakeSweptPile();
  TempAllocatorImpl temp(16 << 20);
  while (int(world->GetTick()) < kTicks) {
    world->Update(kDt, 1, &temp, jobs);
    if (world->GetContactConstraints().size() >= 256) run.hitsBesideColours += world->GetCCDNumHits();
  }
  run.hash = world->GetStateHash();
  run.bytes = SavedWorld(*world);
  return run;
}

TEST(StepDeterminism, SweptBodiesGiveTheSameBitsOnEveryJobSystem) {
  const SweptRun reference = RunSweptPile(nullptr);
  EXPECT_GT(reference.hitsBesideColours, 0u);
  for (uint32_t threads : {2u, 4u, 8u}) {
    JobSystemThreadPool pool(threads - 1);
    const SweptRun run = RunSweptPile(&pool);
    EXPECT_EQ(run.hash, reference.hash) << threads << " threads";
    EXPECT_EQ(run.hitsBesideColours, reference.hitsBesideColours) << threads << " threads";
    EXPECT_TRUE(run.bytes == reference.bytes) << threads << " threads";
  }
}

// Two chains, each long enough to be handed out on its own and together
// more items than a pass runs on one thread, and at the near end of each a
// sleeping box held to one sleeping box C. Each side's joint to C comes
// before its chain's joints and the joint that wakes its end box, so the
// wake-up reaches the end boxes but not C: for one step C belongs to no
// island while the joints of both islands read it, and in one colour the
// two joints to C lie a chain's joints apart, in blocks of their own.
std::unique_ptr<PhysicsSystem> MakeSharedSleeperWorld() {
  constexpr int kChain = 140;
  auto world = std::make_unique<PhysicsSystem>();
  world->Init(2 * kChain + 8, nullptr, nullptr);
  auto joint = [&](Body& a, Body& b) {
    PointConstraintSettings s;
    s.mPoint1 = s.mPoint2 = (a.GetPosition() + b.GetPosition()) * 0.5f;
    world->AddConstraint(new PointConstraint(a, b, s));
  };
  const BodyID c = AddBox(*world, Vec3(0, 10, 0), EMotionType::Dynamic, 0.4f);
  BodyID ends[2];
  Body* firsts[2] = {nullptr, nullptr};
  for (int side = 0; side < 2; ++side) {
    const float sign = side == 0 ? -1.0f : 1.0f;
    ends[side] = AddBox(*world, Vec3(1.2f * sign, 10, 0), EMotionType::Dynamic, 0.4f);
    joint(BodyOf(*world, ends[side]), BodyOf(*world, c));
    world->DeactivateBody(ends[side]);
    Body* previous = nullptr;
    for (int k = 0; k < kChain; ++k) {
      const BodyID id = AddBox(*world, Vec3(sign * (2.4f + 1.2f * float(k)), 10, 0), EMotionType::Dynamic, 0.4f);
      Body& body = BodyOf(*world, id);
      if (previous != nullptr) joint(*previous, body);
      if (firsts[side] == nullptr) firsts[side] = &body;
      previous = &body;
    }
  }
  world->DeactivateBody(c);
  for (int side = 0; side < 2; ++side) joint(*firsts[side], BodyOf(*world, ends[side]));
  return world;
}

TEST(StepDeterminism, ABodyAsleepBetweenTwoIslandsIsReadAsInThePasses) {
  auto reference = MakeSharedSleeperWorld();
  StepTo(*reference, 20, nullptr);
  for (uint32_t threads : {2u, 4u}) {
    JobSystemThreadPool pool(threads - 1);
    auto world = MakeSharedSleeperWorld();
    StepTo(*world, 20, &pool);
    EXPECT_EQ(world->GetStateHash(), reference->GetStateHash()) << threads << " threads";
    EXPECT_TRUE(SavedWorld(*world) == SavedWorld(*reference)) << threads << " threads";
  }
}

// The end of a step (impulses into the cache, boxes, the sanitiser's test,
// the sleep tests) runs body by body and contact by contact on the threads.
// A floor of boxes apart from each other (and from the origin, where the
// sanitiser puts a body), enough of them for the threads to
// take part, each its own island: one goes non-finite in the middle of the
// active list, which the sanitiser takes out while no island sleeps that
// step, and then the rest falls asleep. Every step's state, active list and
// sanitised count are those of the step without a job system.
struct RestRecord {
  std::vector<uint64_t> hashes;
  std::vector<size_t> active;
  uint32_t sanitized = 0;
};

RestRecord RunRestingFloor(JobSystem* jobs) {
  auto world = std::make_unique<PhysicsSystem>();
  world->Init(300, nullptr, nullptr);
  AddGround(*world);
  std::vector<BodyID> boxes;
  for (int x = 0; x < 16; ++x)
    for (int z = 0; z < 16; ++z)
      boxes.push_back(
          AddBox(*world, Vec3(3.0f + 1.2f * float(x), 0.4f, 3.0f + 1.2f * float(z)), EMotionType::Dynamic, 0.4f));
  RestRecord record;
  TempAllocatorImpl temp(16 << 20);
  for (int step = 1; step <= 60; ++step) {
    if (step == 20) MotionOf(*world, boxes[100]).AddForce(Vec3(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    world->Update(kDt, 1, &temp, jobs);
    EXPECT_TRUE(Valid(*world)) << "after step " << step;
    record.hashes.push_back(world->GetStateHash());
    record.active.push_back(world->GetBodyManager().GetActiveBodies().size());
  }
  record.sanitized = world->GetNumSanitizedBodies();
  return record;
}

TEST(StepDeterminism, TheStepsEndSanitisesAndSleepsOnThreadsAsOnOne) {
  const RestRecord reference = RunRestingFloor(nullptr);
  ASSERT_EQ(reference.sanitized, 1u);
  ASSERT_EQ(reference.active[18], 256u);
  ASSERT_EQ(reference.active[19], 255u) << "the faulty box is taken out";
  ASSERT_EQ(reference.active.back(), 0u) << "the floor fell asleep";
  for (uint32_t threads : {2u, 4u, 8u}) {
    JobSystemThreadPool pool(threads - 1);
    const RestRecord run = RunRestingFloor(&pool);
    EXPECT_EQ(run.sanitized, reference.sanitized) << threads << " threads";
    EXPECT_EQ(run.active, reference.active) << threads << " threads";
    EXPECT_EQ(run.hashes, reference.hashes) << threads << " threads";
  }
}

}  // namespace
}  // namespace physics_test
