// Work handed out along the solver's lanes: every item runs exactly once,
// whichever lanes have a thread of their own, whichever threads come, and
// whatever stale lane an item names; a thread that awaits a share sees all
// of its items done.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "physics/system/LaneShare.h"

namespace physics_test {
namespace {

using Qorvik::JobSystem;
using Qorvik::JobSystemThreadPool;
using Qorvik::LaneShare;

TEST(LaneShare, EveryItemRunsOnceWhoeverOwnsTheLanes) {
  constexpr uint32_t kLanes = 4, kItems = 1000;
  constexpr uint32_t kNoSlot = LaneShare::cNoSlot;
  struct Case {
    const char* what;
    uint32_t workers;
    uint32_t owners[kLanes];
    uint32_t chunk;
  };
  const Case cases[] = {
      {"one thread a lane", 3, {0, 1, 2, 3}, 7},
      {"lanes nobody owns", 3, {kNoSlot, 1, kNoSlot, kNoSlot}, 1},
      {"owners that never come", 1, {5, 6, 7, 8}, 32},
      {"one thread owns every lane", 3, {2, 2, 2, 2}, 1000},
      {"no workers", 0, {0, 1, 2, 3}, 3},
  };
  for (const Case& c : cases) {
    JobSystemThreadPool pool(c.workers);
    std::vector<std::atomic<uint32_t>> runs(kItems);
    LaneShare share;
    // Lanes in and out of range: 4 and above go to the common share.
    share.Build(kItems, kLanes, c.chunk, [](uint32_t i) { return (i * 7) % 6; });
    pool.ParallelRegion(pool.GetMaxConcurrency(), [&](uint32_t) {
      share.Take(JobSystem::GetThreadSlot(), c.owners, [&](uint32_t i) { runs[i].fetch_add(1); });
    });
    for (uint32_t i = 0; i < kItems; ++i) ASSERT_EQ(runs[i].load(), 1u) << c.what << ": item " << i;
  }
}

TEST(LaneShare, SharesOfGivenItemsAwaitOneAnother) {
  JobSystemThreadPool pool(3);
  const uint32_t owners[2] = {0, 1};
  const std::vector<uint32_t> lane0 = {4, 0, 2}, lane1 = {1, 5}, common = {3, 6, 7, 8, 9};
  LaneShare first, second;
  for (LaneShare* share : {&first, &second}) {
    share->Reset(2, 2);
    share->SetShare(0, lane0.data(), uint32_t(lane0.size()));
    share->SetShare(1, lane1.data(), uint32_t(lane1.size()));
    share->SetShare(2, common.data(), uint32_t(common.size()));
    share->Open();
  }
  for (int round = 0; round < 50; ++round) {
    std::vector<std::atomic<uint32_t>> marks(10);
    std::atomic<uint32_t> early{0}, seconds{0};
    first.Open();
    second.Open();
    pool.ParallelRegion(4, [&](uint32_t) {
      const uint32_t slot = JobSystem::GetThreadSlot();
      first.Take(slot, owners, [&](uint32_t i) { marks[i].fetch_add(1, std::memory_order_relaxed); });
      first.Await();
      second.Take(slot, owners, [&](uint32_t) {
        seconds.fetch_add(1, std::memory_order_relaxed);
        for (const std::atomic<uint32_t>& m : marks)
          if (m.load(std::memory_order_relaxed) != 1) early.fetch_add(1, std::memory_order_relaxed);
      });
    });
    ASSERT_EQ(early.load(), 0u) << "round " << round;
    ASSERT_EQ(seconds.load(), 10u) << "round " << round;
  }
}

}  // namespace
}  // namespace physics_test
