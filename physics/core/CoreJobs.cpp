// Job systems, parallel for and parallel regions.
#include "physics/core/CoreJobs.h"

#include <algorithm>
#include <chrono>

namespace Qorvik {

void JobSystem::Job::RunOnce() {
  if (mTaken.exchange(1, std::memory_order_acq_rel) != 0) return;
  mFunction();
  mDone.store(1, std::memory_order_release);
}

void JobSystem::AddDependency(Job* job, uint32_t count) {
  job->mDependencies.fetch_add(static_cast<int32_t>(count), std::memory_order_acq_rel);
}

void JobSystem::Destroy(Job* job) { delete job; }

void JobSystem::ParallelFor(uint32_t count, uint32_t chunk, const std::function<void(uint32_t, uint32_t)>& fn) {
  if (count == 0) return;
  // Chunk numbers and ends in 64 bits: near the top of the u32 range
  // i * chunk + chunk would wrap and lose the last chunk.
  const uint64_t size = chunk == 0 ? 1 : chunk;
  const uint64_t chunks = (uint64_t(count) + size - 1) / size;
  const uint32_t concurrency = GetMaxConcurrency();
  if (concurrency <= 1 || chunks <= 1) {
    fn(0, count);
    return;
  }

  std::atomic<uint64_t> next{0};
  auto claim = [&] {
    for (;;) {
      const uint64_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= chunks) return;
      const uint64_t begin = i * size;
      fn(static_cast<uint32_t>(begin), static_cast<uint32_t>(std::min(begin + size, uint64_t(count))));
    }
  };
  const uint64_t helpers = std::min<uint64_t>(chunks, concurrency) - 1;
  std::vector<Job*> jobs;
  jobs.reserve(helpers);
  for (uint64_t i = 0; i < helpers; ++i) jobs.push_back(CreateJob("ParallelFor", claim, 0));
  claim();
  WaitFor(jobs);
  for (Job* job : jobs) Destroy(job);
}

void JobSystem::ParallelRegion(uint32_t count, const std::function<void(uint32_t)>& fn) {
  const uint32_t participants = std::min(count, GetMaxConcurrency());
  if (participants <= 1) {
    fn(0);
    return;
  }
  std::vector<Job*> jobs;
  jobs.reserve(participants - 1);
  for (uint32_t i = 1; i < participants; ++i) jobs.push_back(CreateJob("Region", [&fn, i] { fn(i); }, 0));
  fn(0);
  WaitFor(jobs);
  for (Job* job : jobs) Destroy(job);
}

// --- thread pool ---

JobSystemThreadPool::JobSystemThreadPool(uint32_t threads) {
  mWorkers.reserve(threads);
  for (uint32_t i = 0; i < threads; ++i) mWorkers.emplace_back([this] { ThreadMain(); });
}

JobSystemThreadPool::~JobSystemThreadPool() {
  mStop.exchange(1, std::memory_order_acq_rel);
  mWake.notify_all();
  for (std::thread& worker : mWorkers) worker.join();
}

JobSystem::Job* JobSystemThreadPool::CreateJob(const char* name, std::function<void()> function,
                                               uint32_t dependencies) {
  Job* job = new Job(name, std::move(function), dependencies);
  if (dependencies == 0) QueueJob(job);
  return job;
}

void JobSystemThreadPool::RemoveDependency(Job* job, uint32_t count) {
  const int32_t before = job->mDependencies.fetch_sub(static_cast<int32_t>(count), std::memory_order_acq_rel);
  if (before - static_cast<int32_t>(count) < 1) QueueJob(job);
}

void JobSystemThreadPool::QueueJob(Job* job) {
  if (job->mTaken.load(std::memory_order_acquire) != 0) return;
  // Every drop of the count below 1 asks again; only the first push counts.
  if (job->mQueued.exchange(1, std::memory_order_acq_rel) != 0) return;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mJobs.push_back(job);
  }
  mWake.notify_one();
}

bool JobSystemThreadPool::TryRunOne() {
  Job* job;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mJobs.empty()) return false;
    job = mJobs.back();
    mJobs.pop_back();
  }
  job->RunOnce();
  return true;
}

void JobSystemThreadPool::ThreadMain() {
  while (mStop.load(std::memory_order_acquire) == 0) {
    if (TryRunOne()) continue;
    // No predicate: a wake-up or the time-out simply loops, so a missed
    // notification costs at most 200 microseconds.
    std::unique_lock<std::mutex> lock(mMutex);
    mWake.wait_for(lock, std::chrono::microseconds(200));
  }
}

void JobSystemThreadPool::WaitFor(const std::vector<Job*>& jobs) {
  for (;;) {
    if (std::all_of(jobs.begin(), jobs.end(), [](const Job* job) { return job->IsDone(); })) return;
    if (!TryRunOne()) std::this_thread::yield();
  }
}

// --- single-threaded ---

void JobSystemSingleThreaded::RunIfReady(Job* job) {
  if (job->mDependencies.load(std::memory_order_acquire) <= 0) job->RunOnce();
}

JobSystem::Job* JobSystemSingleThreaded::CreateJob(const char* name, std::function<void()> function,
                                                   uint32_t dependencies) {
  Job* job = new Job(name, std::move(function), dependencies);
  RunIfReady(job);
  return job;
}

void JobSystemSingleThreaded::RemoveDependency(Job* job, uint32_t count) {
  job->mDependencies.fetch_sub(static_cast<int32_t>(count), std::memory_order_acq_rel);
  RunIfReady(job);
}

void JobSystemSingleThreaded::QueueJob(Job* job) { RunIfReady(job); }

void JobSystemSingleThreaded::WaitFor(const std::vector<Job*>&) {}

}  // namespace Qorvik
