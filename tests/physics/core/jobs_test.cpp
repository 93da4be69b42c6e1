// Job systems; also run under ThreadSanitizer.
#include "physics/core/CoreJobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Qorvik;

namespace {

// Counts the jobs each name asks for, then creates them as the pool does;
// likewise the helpers of the regions the pool runs without jobs.
class CountingPool : public JobSystemThreadPool {
 public:
  using JobSystemThreadPool::JobSystemThreadPool;
  bool RunRegion(const char* name, uint32_t participants, const std::function<void(uint32_t)>& fn) override {
    const bool ran = JobSystemThreadPool::RunRegion(name, participants, fn);
    std::lock_guard<std::mutex> lock(mutex_);
    if (ran) regionHelpers_[name] += int(participants) - 1;
    return ran;
  }
  // The threads beside the caller that a call of `name` took: its jobs, or
  // its region's other participants.
  int Helpers(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_[name] + regionHelpers_[name];
  }
  Job* CreateJob(const char* name, std::function<void()> function, uint32_t dependencies = 0) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++created_[name];
    }
    return JobSystemThreadPool::CreateJob(name, std::move(function), dependencies);
  }
  int Created(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_[name];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> created_;
  std::map<std::string, int> regionHelpers_;
};

// Records each fn(begin, end) call.
struct Calls {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  void Add(uint32_t b, uint32_t e) {
    std::lock_guard<std::mutex> lock(mutex);
    ranges.emplace_back(b, e);
  }
  std::vector<std::pair<uint32_t, uint32_t>> Sorted() {
    std::sort(ranges.begin(), ranges.end());
    return ranges;
  }
};

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace

TEST(PhysicsJobs, ParallelForChunksOnceWithConcurrencyMinusOneJobs) {
  CountingPool pool(3);
  ASSERT_EQ(pool.GetMaxConcurrency(), 4u);
  Calls calls;
  pool.ParallelFor(100, 32, [&](uint32_t b, uint32_t e) { calls.Add(b, e); });
  EXPECT_EQ(calls.Sorted(), (Ranges{{0, 32}, {32, 64}, {64, 96}, {96, 100}}));
  EXPECT_EQ(pool.Helpers("ParallelFor"), 3);

  // Two chunks on four threads: one helper, not three.
  CountingPool pool2(3);
  pool2.ParallelFor(40, 32, [](uint32_t, uint32_t) {});
  EXPECT_EQ(pool2.Helpers("ParallelFor"), 1);
}

TEST(PhysicsJobs, ParallelForEdgeCases) {
  JobSystemThreadPool pool(3);
  int calls = 0;
  pool.ParallelFor(0, 8, [&](uint32_t, uint32_t) { ++calls; });
  EXPECT_EQ(calls, 0);

  // Chunk 0 counts as 1: ten calls of one index each.
  Calls ones;
  pool.ParallelFor(10, 0, [&](uint32_t b, uint32_t e) { ones.Add(b, e); });
  Ranges expected;
  for (uint32_t i = 0; i < 10; ++i) expected.emplace_back(i, i + 1);
  EXPECT_EQ(ones.Sorted(), expected);

  // One thread: the caller runs the whole range once.
  JobSystemSingleThreaded single;
  Calls whole;
  single.ParallelFor(100, 32, [&](uint32_t b, uint32_t e) { whole.Add(b, e); });
  EXPECT_EQ(whole.Sorted(), (Ranges{{0, 100}}));
  CountingPool none(0);
  EXPECT_EQ(none.GetMaxConcurrency(), 1u);
  Calls inline_;
  none.ParallelFor(100, 32, [&](uint32_t b, uint32_t e) { inline_.Add(b, e); });
  EXPECT_EQ(inline_.Sorted(), (Ranges{{0, 100}}));
  EXPECT_EQ(none.Helpers("ParallelFor"), 0);
}

// Mended: with 32-bit arithmetic i * chunk + chunk wrapped near the top of
// the range and the chunk count overflowed, dropping the last chunk.
TEST(PhysicsJobs, ParallelForEndsAreSixtyFourBit) {
  JobSystemThreadPool pool(2);
  Calls calls;
  const uint32_t chunk = 0x80000000u;
  pool.ParallelFor(0xFFFFFFFFu, chunk, [&](uint32_t b, uint32_t e) { calls.Add(b, e); });
  EXPECT_EQ(calls.Sorted(), (Ranges{{0, 0x80000000u}, {0x80000000u, 0xFFFFFFFFu}}));

  Calls big;
  pool.ParallelFor(0xFFFFFFF0u, 0x40000000u, [&](uint32_t b, uint32_t e) { big.Add(b, e); });
  EXPECT_EQ(big.Sorted(), (Ranges{{0, 0x40000000u}, {0x40000000u, 0x80000000u}, {0x80000000u, 0xC0000000u},
                                  {0xC0000000u, 0xFFFFFFF0u}}));
}

TEST(PhysicsJobs, ParallelRegionRunsEveryParticipantAtOnce) {
  CountingPool pool(3);
  std::atomic<int> arrived{0};
  std::atomic<int> runs[8] = {};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> zeroOnCaller{false};
  pool.ParallelRegion(8, [&](uint32_t i) {
    runs[i].fetch_add(1);
    if (i == 0) zeroOnCaller = std::this_thread::get_id() == caller;
    // Spin barrier: returns only once all four participants run together.
    arrived.fetch_add(1);
    while (arrived.load() < 4) std::this_thread::yield();
  });
  for (int i = 0; i < 8; ++i) EXPECT_EQ(runs[i].load(), i < 4 ? 1 : 0) << i;
  EXPECT_TRUE(zeroOnCaller.load());
  EXPECT_EQ(pool.Helpers("Region"), 3);

  int only = -1, count = 0;
  pool.ParallelRegion(0, [&](uint32_t i) {
    only = static_cast<int>(i);
    ++count;
  });
  EXPECT_EQ(only, 0);
  EXPECT_EQ(count, 1);
  JobSystemSingleThreaded single;
  count = 0;
  single.ParallelRegion(8, [&](uint32_t) { ++count; });
  EXPECT_EQ(count, 1);
}

// The pool runs one region at a time without jobs: a ParallelFor inside a
// region's participant, or a region opened by another thread meanwhile,
// takes the jobs, and still runs every chunk and participant once.
TEST(PhysicsJobs, RegionsInsideOrBesideARegionTakeTheJobs) {
  CountingPool pool(3);
  std::vector<Calls> inner(4);
  std::atomic<int> besideRuns{0};
  std::atomic<int> arrived{0};
  pool.ParallelRegion(4, [&](uint32_t i) {
    pool.ParallelFor(64, 8, [&](uint32_t b, uint32_t e) { inner[i].Add(b, e); });
    if (i == 1) {
      std::thread other([&] { pool.ParallelRegion(2, [&](uint32_t) { besideRuns.fetch_add(1); }); });
      other.join();
    }
    arrived.fetch_add(1);
    while (arrived.load() < 4) std::this_thread::yield();
  });
  Ranges eights;
  for (uint32_t b = 0; b < 64; b += 8) eights.emplace_back(b, b + 8);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(inner[i].Sorted(), eights) << i;
  EXPECT_EQ(besideRuns.load(), 2);
  EXPECT_GT(pool.Created("ParallelFor"), 0);
  EXPECT_EQ(pool.Created("Region"), 1);

  // And the pool's own way serves again once the region closed.
  std::atomic<int> after{0};
  pool.ParallelRegion(4, [&](uint32_t) { after.fetch_add(1); });
  EXPECT_EQ(after.load(), 4);
  EXPECT_EQ(pool.Created("Region"), 1);
}

TEST(PhysicsJobs, DependenciesRunTheJobAtTheLastRemoval) {
  JobSystemThreadPool pool(2);
  std::atomic<int> ran{0};
  JobSystem::Job* job = pool.CreateJob("Deps", [&] { ran.fetch_add(1); }, 2);
  pool.RemoveDependency(job, 1);
  // Not queued yet: no worker can have run it, however long they had.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(job->GetDependencyCount(), 1);
  pool.RemoveDependency(job, 1);
  pool.WaitFor({job});
  EXPECT_EQ(ran.load(), 1);
  pool.Destroy(job);

  // Single-threaded: inside the second call.
  JobSystemSingleThreaded single;
  int sran = 0;
  JobSystem::Job* sjob = single.CreateJob("Deps", [&] { ++sran; }, 2);
  single.AddDependency(sjob, 1);
  single.RemoveDependency(sjob, 2);
  EXPECT_EQ(sran, 0);
  single.RemoveDependency(sjob, 1);
  EXPECT_EQ(sran, 1);
  EXPECT_TRUE(sjob->IsDone());
  single.RemoveDependency(sjob, 1);  // below 0: taken already
  single.QueueJob(sjob);
  EXPECT_EQ(sran, 1);
  single.Destroy(sjob);

  // Created with none: run at once on the caller.
  JobSystem::Job* now = single.CreateJob("Now", [&] { ++sran; });
  EXPECT_EQ(sran, 2);
  single.Destroy(now);
}

// Mended: every drop of the count below 1 queued the job again, so a stale
// copy stayed on the list and was popped after Destroy (a use after free,
// which the sanitizer build reports). A job enters the list at most once.
TEST(PhysicsJobs, AJobQueuedTwiceRunsOnceAndLeavesNoStaleCopy) {
  JobSystemThreadPool pool(0);  // only waiters run jobs: the order is fixed
  int ranX = 0, ranY = 0;
  JobSystem::Job* y = pool.CreateJob("Y", [&] { ++ranY; });
  JobSystem::Job* x = pool.CreateJob("X", [&] { ++ranX; }, 1);
  pool.RemoveDependency(x, 1);  // 0: queued
  pool.RemoveDependency(x, 1);  // -1: asked again
  pool.QueueJob(x);             // and once more by hand
  pool.WaitFor({x});
  pool.Destroy(x);
  pool.WaitFor({y});  // pops whatever is left: never the destroyed record
  EXPECT_EQ(ranX, 1);
  EXPECT_EQ(ranY, 1);
  pool.Destroy(y);

  // With workers, a job queued twice by hand still runs once.
  JobSystemThreadPool workers(3);
  std::atomic<int> ran{0};
  std::vector<JobSystem::Job*> jobs;
  for (int i = 0; i < 64; ++i) {
    JobSystem::Job* j = workers.CreateJob("Twice", [&] { ran.fetch_add(1); });
    workers.QueueJob(j);
    jobs.push_back(j);
  }
  workers.WaitFor(jobs);
  for (JobSystem::Job* j : jobs) workers.Destroy(j);
  EXPECT_EQ(ran.load(), 64);
}

TEST(PhysicsJobs, JobsQueuedFromJobsAndWaitersHelp) {
  JobSystemThreadPool pool(2);
  std::atomic<int> leaves{0};
  std::vector<JobSystem::Job*> children(16, nullptr);
  JobSystem::Job* parent = pool.CreateJob("Parent", [&] {
    for (auto& child : children) child = pool.CreateJob("Leaf", [&] { leaves.fetch_add(1); });
  });
  pool.WaitFor({parent});
  pool.WaitFor(children);
  EXPECT_EQ(leaves.load(), 16);
  for (auto* child : children) pool.Destroy(child);
  pool.Destroy(parent);
}

// The split is fixed by the chunk size, never by the thread count, so
// per-chunk partial sums merged in order are the same bits everywhere.
TEST(PhysicsJobs, ChunkedSumIsBitIdenticalOnEveryThreadCount) {
  constexpr uint32_t kItems = 10000000, kChunk = 8192;
  constexpr uint32_t kChunks = (kItems + kChunk - 1) / kChunk;
  auto sum = [&](JobSystem& jobs) {
    std::vector<float> partial(kChunks, 0.0f);
    // A one-thread system hands over the whole range at once, so the
    // function sums slot by slot whatever range it gets.
    jobs.ParallelFor(kItems, kChunk, [&](uint32_t b, uint32_t e) {
      for (uint32_t c = b / kChunk; c * kChunk < e; ++c) {
        float s = 0.0f;
        for (uint32_t i = c * kChunk; i < std::min(e, (c + 1) * kChunk); ++i) s += float((i * 2654435761u) >> 20) * 1e-3f;
        partial[c] = s;
      }
    });
    float total = 0.0f;
    for (float p : partial) total += p;
    return std::bit_cast<uint32_t>(total);
  };
  JobSystemSingleThreaded single;
  const uint32_t expected = sum(single);
  for (uint32_t workers : {0u, 1u, 3u, 7u}) {
    JobSystemThreadPool pool(workers);
    EXPECT_EQ(sum(pool), expected) << workers << " workers";
  }
}

namespace {

// Helpers that never start before the caller waits, as on a pool whose
// workers are all busy elsewhere: a pass must finish on the caller alone.
class HeldJobs : public JobSystemSingleThreaded {
 public:
  uint32_t GetMaxConcurrency() const override { return 4; }
  Job* CreateJob(const char* name, std::function<void()> function, uint32_t dependencies = 0) override {
    Job* job = JobSystemSingleThreaded::CreateJob(name, std::move(function), dependencies + 1);
    held_.push_back(job);
    return job;
  }
  void WaitFor(const std::vector<Job*>& jobs) override {
    for (Job* job : held_) RemoveDependency(job, 1);
    held_.clear();
    JobSystemSingleThreaded::WaitFor(jobs);
  }

 private:
  std::vector<Job*> held_;
};

}  // namespace

TEST(PhysicsJobs, ParallelPhasesRunEachItemOnceAndPhasesInTurn) {
  // Phase sizes: empty phases, phases below one block, and long ones.
  const std::vector<std::vector<uint32_t>> tables = {
      {0, 1, 7, 300, 0, 5, 1000, 64, 65}, {4096}, {3, 3, 3}, {}, {0, 0}, {300, 1, 300, 1, 300}};
  std::vector<std::unique_ptr<JobSystem>> systems;
  systems.push_back(std::make_unique<JobSystemSingleThreaded>());
  for (uint32_t workers : {0u, 1u, 3u, 7u}) systems.push_back(std::make_unique<JobSystemThreadPool>(workers));
  systems.push_back(std::make_unique<HeldJobs>());
  for (size_t s = 0; s <= systems.size(); ++s) {
    JobSystem* jobs = s < systems.size() ? systems[s].get() : nullptr;
    for (const std::vector<uint32_t>& sizes : tables) {
      SCOPED_TRACE(testing::Message() << "system " << s << ", " << sizes.size() << " phases");
      std::vector<std::vector<std::atomic<uint32_t>>> runs;
      for (uint32_t n : sizes) runs.emplace_back(n);
      std::vector<std::atomic<uint32_t>> ended(sizes.size());
      std::atomic<uint32_t> early{0}, outside{0};
      for (int pass = 0; pass < 3; ++pass)
        ParallelPhases(jobs, sizes.data(), uint32_t(sizes.size()), 16, [&](uint32_t p, uint32_t b, uint32_t e) {
          if (p >= sizes.size() || b >= e || e > sizes[p]) {
            outside.fetch_add(1);
            return;
          }
          // Every item of the phases before this one has ended, this pass.
          for (uint32_t q = 0; q < p; ++q)
            if (ended[q].load() != uint32_t(pass + 1) * sizes[q]) early.fetch_add(1);
          for (uint32_t i = b; i < e; ++i) runs[p][i].fetch_add(1);
          ended[p].fetch_add(e - b);
        });
      EXPECT_EQ(outside.load(), 0u);
      EXPECT_EQ(early.load(), 0u);
      for (size_t p = 0; p < sizes.size(); ++p)
        for (uint32_t i = 0; i < sizes[p]; ++i) ASSERT_EQ(runs[p][i].load(), 3u) << "phase " << p << " item " << i;
    }
  }
}

TEST(PhysicsJobs, WorkersAsleepWakeForNewWork) {
  // Long enough idle for every worker to stop spinning and sleep: the next
  // jobs must still reach them.
  CountingPool pool(3);
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::atomic<int> arrived{0};
    pool.ParallelRegion(4, [&](uint32_t) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
      }
      // All four at once: only possible when the three workers woke.
      arrived.fetch_add(1);
      while (arrived.load() < 4) std::this_thread::yield();
    });
    std::sort(threads.begin(), threads.end());
    EXPECT_EQ(std::unique(threads.begin(), threads.end()) - threads.begin(), 4) << "round " << round;
  }
}

// Every item runs once, in the slices asked for, whether four threads take
// them or one alone (the others never coming), and the wait then ends.
TEST(PhysicsJobs, SliceClaimsRunEachItemOnceWhicheverThreadsTakeThem) {
  struct Case {
    uint32_t count, slice, threads;
  };
  for (const Case& c : {Case{1000, 64, 4}, Case{1000, 64, 1}, Case{65, 64, 3}, Case{0, 64, 2}, Case{7, 1, 4}}) {
    std::vector<std::atomic<uint32_t>> runs(c.count);
    SliceClaims slices(c.count, c.slice);
    std::atomic<bool> badSlice{false};
    auto take = [&] {
      slices.Take([&](uint32_t begin, uint32_t end) {
        if (begin % c.slice != 0 || end > c.count || (end - begin != c.slice && end != c.count)) badSlice = true;
        for (uint32_t i = begin; i < end; ++i) runs[i].fetch_add(1);
      });
      slices.Await();
    };
    std::vector<std::thread> threads;
    for (uint32_t t = 1; t < c.threads; ++t) threads.emplace_back(take);
    take();
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(badSlice) << c.count << " in " << c.slice;
    for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(runs[i].load(), 1u) << c.count << " in " << c.slice << ", item " << i;
  }
}
