// Job systems, parallel for and parallel regions.
#include "physics/core/CoreJobs.h"

#include <algorithm>
#include <chrono>

namespace Qorvik {

namespace {

// A short pause for a spinning thread: it frees the core's resources for
// its sibling without giving up the time slice.
inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A wait in a spin loop: pauses at first, then (the awaited thread may
// have lost its core) yields the time slice.
inline void SpinWait(uint32_t& spins) {
  if (++spins < 256)
    CpuPause();
  else
    std::this_thread::yield();
}

}  // namespace

// Spins, then yields the time slice on every look (the threads awaited may
// be waiting for a core of a busy machine). It never blocks in
// `std::atomic::wait`: where the standard library has no futex under it (the
// Windows runtime), that wait parks on a shared condition variable whose
// wake-up can be lost, and a colour pass then stood still for good.
void AwaitCount(const std::atomic<uint32_t>& counter, uint32_t target) {
  for (uint32_t spins = 0;;) {
    if (counter.load(std::memory_order_acquire) >= target) return;
    SpinWait(spins);
  }
}

void SpinOnce(uint32_t& spins) { SpinWait(spins); }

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
  if (RunRegion("ParallelFor", uint32_t(helpers + 1), [&claim](uint32_t) { claim(); })) return;
  std::vector<Job*> jobs;
  jobs.reserve(helpers);
  // By reference: a copy of claim per job would not fit in the function's
  // own storage and cost an allocation each.
  for (uint64_t i = 0; i < helpers; ++i) jobs.push_back(CreateJob("ParallelFor", [&claim] { claim(); }, 0));
  claim();
  WaitFor(jobs);
  for (Job* job : jobs) Destroy(job);
}

bool JobSystem::RunRegion(const char*, uint32_t, const std::function<void(uint32_t)>&) { return false; }

void JobSystem::ParallelRegion(uint32_t count, const std::function<void(uint32_t)>& fn) {
  const uint32_t participants = std::min(count, GetMaxConcurrency());
  if (participants <= 1) {
    fn(0);
    return;
  }
  if (RunRegion("Region", participants, fn)) return;
  std::vector<Job*> jobs;
  jobs.reserve(participants - 1);
  for (uint32_t i = 1; i < participants; ++i) jobs.push_back(CreateJob("Region", [&fn, i] { fn(i); }, 0));
  fn(0);
  WaitFor(jobs);
  for (Job* job : jobs) Destroy(job);
}

void ParallelPhases(JobSystem* jobs, const uint32_t* sizes, uint32_t numPhases, uint32_t minParallel,
                    const std::function<void(uint32_t, uint32_t, uint32_t)>& fn) {
  uint64_t total = 0;
  for (uint32_t p = 0; p < numPhases; ++p) total += sizes[p];
  const uint32_t concurrency = jobs != nullptr ? jobs->GetMaxConcurrency() : 1;
  if (concurrency <= 1 || total < minParallel || total < 2) {
    for (uint32_t p = 0; p < numPhases; ++p)
      if (sizes[p] > 0) fn(p, 0, sizes[p]);
    return;
  }

  // About two blocks a thread and phase, so that uneven items even out,
  // but not so small that claiming costs more than the items.
  constexpr uint32_t cMinBlock = 8, cMaxBlock = 64;
  std::vector<uint32_t> blockSize(numPhases), firstBlock(numPhases + 1, 0);
  for (uint32_t p = 0; p < numPhases; ++p) {
    const uint32_t even = (sizes[p] + 2 * concurrency - 1) / (2 * concurrency);
    blockSize[p] = std::clamp(even, cMinBlock, cMaxBlock);
    firstBlock[p + 1] = firstBlock[p] + (sizes[p] + blockSize[p] - 1) / blockSize[p];
  }
  const uint32_t blocks = firstBlock[numPhases];

  // Blocks are claimed in order from one counter. Since a block of phase p
  // starts only once `done` reached firstBlock[p], the blocks that ended by
  // then are those of the phases before p: one count serves as the barrier
  // of every phase. It waits for blocks, not for threads, so a helper that
  // starts late (or never, before the caller waits) holds nobody up.
  std::atomic<uint32_t> next{0}, done{0};
  jobs->ParallelRegion(std::min(concurrency, blocks), [&](uint32_t) {
    uint32_t p = 0;
    for (;;) {
      const uint32_t block = next.fetch_add(1, std::memory_order_relaxed);
      if (block >= blocks) return;
      while (block >= firstBlock[p + 1]) ++p;
      AwaitCount(done, firstBlock[p]);
      const uint32_t begin = (block - firstBlock[p]) * blockSize[p];
      fn(p, begin, std::min(sizes[p], begin + blockSize[p]));
      done.fetch_add(1, std::memory_order_acq_rel);
    }
  });
}

namespace {

thread_local uint32_t tThreadSlot = 0;

}  // namespace

uint32_t JobSystem::GetThreadSlot() { return tThreadSlot; }

// --- thread pool ---

namespace {

constexpr uint64_t cRegionIndexMask = 0xFFFF;
constexpr uint32_t cRegionCountShift = 16, cRegionSerialShift = 32;
constexpr uint32_t cMaxRegionParticipants = 0xFFFF;

// A participant of a region runs no other region of the same pool (it
// would wait for threads that are busy with the first): ParallelFor
// inside a region's function takes the jobs.
thread_local const void* tRegionPool = nullptr;

// How long a worker that ran out of jobs keeps looking before it sleeps.
// A step's passes come some microseconds apart; a worker asleep between
// them costs a wake-up of tens of microseconds per pass, more than a pass
// of a few hundred items takes on all threads. A worker with no part in a
// region's long part and the serial work after it (a thousand-body pile's
// islands and solver schedule) idles well over 100 us before the next.
// After its first few pauses it looks between yields: where the pool has
// more threads than the machine has free cores, a worker that only paused
// kept the core from the thread with the serial work, and a step of the
// thousand-box pile on 8 threads over 2 cores took three times as long as
// on 2 threads.
constexpr auto cSpinTime = std::chrono::microseconds(300);

}  // namespace

JobSystemThreadPool::JobSystemThreadPool(uint32_t threads) {
  mWorkers.reserve(threads);
  for (uint32_t i = 0; i < threads; ++i)
    mWorkers.emplace_back([this, i] {
      tThreadSlot = i + 1;
      ThreadMain();
    });
}

JobSystemThreadPool::~JobSystemThreadPool() {
  {
    // Under the lock: a worker between its last look and its wait would
    // otherwise miss the notification and sleep out its time-out.
    std::lock_guard<std::mutex> lock(mMutex);
    mStop.store(1, std::memory_order_release);
  }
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
  bool sleeper;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mJobs.push_back(job);
    mQueued.store(uint32_t(mJobs.size()), std::memory_order_release);
    sleeper = mSleepers != 0;
  }
  // Spinning workers see the count; only a sleeping one needs the call.
  if (sleeper) mWake.notify_one();
}

bool JobSystemThreadPool::TryRunOne() {
  // Looking without the lock keeps idle threads off the mutex that the
  // thread queueing work needs.
  if (mQueued.load(std::memory_order_acquire) == 0) return false;
  Job* job;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mJobs.empty()) return false;
    job = mJobs.back();
    mJobs.pop_back();
    mQueued.store(uint32_t(mJobs.size()), std::memory_order_release);
  }
  job->RunOnce();
  return true;
}

bool JobSystemThreadPool::RegionOpen() const {
  const uint64_t claim = mRegionClaim.load(std::memory_order_seq_cst);
  return (claim & cRegionIndexMask) < ((claim >> cRegionCountShift) & cRegionIndexMask);
}

bool JobSystemThreadPool::TryRunRegion() {
  uint64_t claim = mRegionClaim.load(std::memory_order_acquire);
  for (;;) {
    if ((claim & cRegionIndexMask) >= ((claim >> cRegionCountShift) & cRegionIndexMask)) return false;
    if (mRegionClaim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      break;
  }
  // The claim read the word the caller published after setting the
  // function, and the caller sets the next only once this participant
  // counted itself done.
  const std::function<void(uint32_t)>& fn = *mRegionFunction;
  const void* outer = tRegionPool;
  tRegionPool = this;
  fn(uint32_t(claim & cRegionIndexMask));
  tRegionPool = outer;
  mRegionDone.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool JobSystemThreadPool::RunRegion(const char*, uint32_t participants, const std::function<void(uint32_t)>& fn) {
  if (tRegionPool == this || participants > cMaxRegionParticipants) return false;
  uint8_t idle = 0;
  if (!mRegionBusy.compare_exchange_strong(idle, 1, std::memory_order_acquire)) return false;
  mRegionFunction = &fn;
  mRegionDone.store(0, std::memory_order_relaxed);
  const uint64_t serial = (mRegionClaim.load(std::memory_order_relaxed) >> cRegionSerialShift) + 1;
  // Participant 0 is the caller's: the workers claim from 1.
  mRegionClaim.store((serial << cRegionSerialShift) | (uint64_t(participants) << cRegionCountShift) | 1,
                     std::memory_order_seq_cst);
  // With enough workers awake (spinning, or busy and soon back) the
  // sleepers may sleep on; otherwise they are woken, under the lock a
  // worker checks for work under before it sleeps.
  if (mAwake.load(std::memory_order_seq_cst) < participants - 1) {
    bool sleeper;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      sleeper = mSleepers != 0;
    }
    if (sleeper) mWake.notify_all();
  }
  tRegionPool = this;
  fn(0);
  tRegionPool = nullptr;
  // Participants no worker came for run here; meanwhile queued jobs too,
  // as a participant may wait for one.
  for (uint32_t spins = 0; mRegionDone.load(std::memory_order_acquire) < participants - 1;) {
    if (TryRunRegion() || TryRunOne()) {
      spins = 0;
      continue;
    }
    SpinWait(spins);
  }
  mRegionBusy.store(0, std::memory_order_release);
  return true;
}

void JobSystemThreadPool::ThreadMain() {
  mAwake.fetch_add(1, std::memory_order_seq_cst);
  while (mStop.load(std::memory_order_acquire) == 0) {
    if (TryRunRegion() || TryRunOne()) continue;
    const auto until = std::chrono::steady_clock::now() + cSpinTime;
    bool found = false;
    for (uint32_t i = 1, spins = 0; !found && mStop.load(std::memory_order_relaxed) == 0; ++i) {
      SpinWait(spins);
      found = mQueued.load(std::memory_order_acquire) != 0 || RegionOpen();
      if ((i & 63) == 0 && std::chrono::steady_clock::now() > until) break;
    }
    if (found) continue;
    // No longer counted awake before the last look at the region: a
    // region published meanwhile is either seen here or finds this worker
    // uncounted and wakes it (both sides in one total order).
    mAwake.fetch_sub(1, std::memory_order_seq_cst);
    {
      // The list and the region are checked under the lock that QueueJob
      // pushes under and RunRegion looks for sleepers under, after counting
      // this worker as a sleeper: work published later sees the count and
      // notifies. The time-out is only a safety net.
      std::unique_lock<std::mutex> lock(mMutex);
      if (mJobs.empty() && !RegionOpen() && mStop.load(std::memory_order_acquire) == 0) {
        ++mSleepers;
        mWake.wait_for(lock, std::chrono::milliseconds(10));
        --mSleepers;
      }
    }
    mAwake.fetch_add(1, std::memory_order_seq_cst);
  }
}

void JobSystemThreadPool::WaitFor(const std::vector<Job*>& jobs) {
  for (uint32_t idle = 0;;) {
    if (std::all_of(jobs.begin(), jobs.end(), [](const Job* job) { return job->IsDone(); })) return;
    if (TryRunOne()) {
      idle = 0;
      continue;
    }
    // Spin first: the jobs waited for are usually running and end within
    // microseconds; yield only once waiting takes longer.
    SpinWait(idle);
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
