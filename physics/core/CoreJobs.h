// Qorvik's job systems: how a step spreads work over threads.
//
// JobSystem is the interface a world's step receives. JobSystemThreadPool
// keeps n worker threads around one mutex-guarded job stack (last in, first
// out, so cache-warm work runs first); a worker out of jobs keeps looking for
// a moment before it sleeps, so the passes of a step, microseconds apart,
// find it awake. Waiters never sleep but run any queued job, spin or yield.
// Its parallel regions (ParallelFor and ParallelRegion) make no jobs: the
// caller publishes one in a word from which the spinning workers claim its
// participants, so a region starts within a cache line's trip; a region
// asked for inside another, or beside it from another thread, takes jobs.
// JobSystemSingleThreaded runs each job on the calling thread as
// soon as it may run. Results never depend on which thread ran what: callers
// write into per-index slots and merge them in a fixed order.
//
// Threads: CreateJob, the dependency calls, QueueJob and WaitFor may come from
// any thread, jobs included. ParallelFor and ParallelRegion wait for every job
// they made, so their functions may capture the caller's locals by reference.
// ParallelRegion's participants must all run at once (they may meet at a spin
// barrier): call it only from the thread that drives the world, never from
// inside a job, and never two at a time on one system.
//
//   JobSystemThreadPool jobs(3);                     // concurrency 4
//   std::vector<double> sums(chunks);
//   jobs.ParallelFor(n, 4096, [&](uint32_t b, uint32_t e) { sums[b / 4096] = Sum(b, e); });
//   jobs.ParallelRegion(4, [&](uint32_t i) { SolveColour(i); });
//   ParallelPhases(&jobs, colourSizes, numColours, 256, [&](uint32_t c, uint32_t b, uint32_t e) { Solve(c, b, e); });
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Qorvik {

class JobSystem {
 public:
  // One heap record per job, from CreateJob to Destroy.
  class Job {
   public:
    Job(const char* name, std::function<void()> function, uint32_t dependencies)
        : mName(name), mFunction(std::move(function)), mDependencies(static_cast<int32_t>(dependencies)) {}

    const char* GetName() const { return mName; }
    bool IsDone() const { return mDone.load(std::memory_order_acquire) != 0; }
    int32_t GetDependencyCount() const { return mDependencies.load(std::memory_order_acquire); }

   private:
    // Runs the function unless another caller already took the job.
    void RunOnce();

    friend class JobSystem;
    friend class JobSystemThreadPool;
    friend class JobSystemSingleThreaded;

    const char* mName;
    std::function<void()> mFunction;
    std::atomic<int32_t> mDependencies;
    std::atomic<uint8_t> mTaken{0};
    std::atomic<uint8_t> mDone{0};
    // Set by the first push onto a pool's list: a job is on it at most once,
    // so no stale copy is popped after Destroy.
    std::atomic<uint8_t> mQueued{0};
  };

  virtual ~JobSystem() = default;
  // Threads that can run jobs at once, the caller included.
  virtual uint32_t GetMaxConcurrency() const = 0;
  // The job may run once its dependency count is 0 or below; with 0 it is
  // queued (or run) at once.
  virtual Job* CreateJob(const char* name, std::function<void()> function, uint32_t dependencies = 0) = 0;
  // Atomic add, the same for both systems.
  virtual void AddDependency(Job* job, uint32_t count);
  virtual void RemoveDependency(Job* job, uint32_t count) = 0;
  virtual void QueueJob(Job* job) = 0;
  // Returns when every listed job has run.
  virtual void WaitFor(const std::vector<Job*>& jobs) = 0;
  // Frees the record; only after the job ran (or was never queued).
  virtual void Destroy(Job* job);

  // Runs fn over [0, count) in chunks of `chunk` items (0 counts as 1): the
  // caller and min(chunks, concurrency) - 1 "ParallelFor" jobs claim chunk
  // numbers from one counter. With one thread or one chunk the caller runs
  // fn(0, count) alone. Nothing happens for count 0.
  void ParallelFor(uint32_t count, uint32_t chunk, const std::function<void(uint32_t begin, uint32_t end)>& fn);
  // The calling thread's place: i + 1 on a pool's worker i, 0 on any
  // other thread. Work that stays in a thread's cache from one step to the
  // next may be given by it; no result may depend on it.
  static uint32_t GetThreadSlot();

  // Runs fn(i) once for each i in [0, min(count, concurrency)): 0 on the
  // caller, the others as "Region" jobs (or a system's own quicker way);
  // fn(0) alone when that is below 2.
  void ParallelRegion(uint32_t count, const std::function<void(uint32_t index)>& fn);

 protected:
  // A system's own way to run fn(i) for each i in [0, participants) with
  // the caller as participant 0, returning when all have run; false when
  // it has none or cannot now, and the jobs (of that name) serve instead.
  virtual bool RunRegion(const char* name, uint32_t participants, const std::function<void(uint32_t index)>& fn);
};

// Runs fn(phase, begin, end) over the items [0, sizes[p]) of every phase p
// in order: no item of a phase starts before every item of the phases
// before it ended, while within a phase the caller and the job system's
// threads take blocks of items as they come (how a phase is split varies
// with the concurrency; what one item does must not depend on it). One
// region for all phases, so a pass of many short phases wakes the threads
// once, and a thread whose phase ran out of blocks goes on to the next phase
// the moment the last block ends. With no job system, one thread or fewer
// than `minParallel` items in all, the caller runs everything in order.
void ParallelPhases(JobSystem* jobs, const uint32_t* sizes, uint32_t numPhases, uint32_t minParallel,
                    const std::function<void(uint32_t phase, uint32_t begin, uint32_t end)>& fn);

// Waits until `counter` reaches `target`, for one thread's work that another
// awaits inside a parallel region.
void AwaitCount(const std::atomic<uint32_t>& counter, uint32_t target);
// One turn of a spin loop that `spins` counts: a pause at first, the time
// slice given up once the wait grows long.
void SpinOnce(uint32_t& spins);

// The items [0, count) in slices, for the participants of a parallel
// region: each that calls Take runs fn(begin, end) for the slices it
// claims, and Await returns once all have run. A slice is claimed only by
// a thread that runs it, so the wait ends whichever threads came.
class SliceClaims {
 public:
  SliceClaims(uint32_t count, uint32_t slice)
      : mCount(count), mSlice(slice), mNumSlices(slice == 0 ? 0 : (count + slice - 1) / slice) {}
  template <class Fn>
  void Take(const Fn& fn) {
    for (uint32_t k; (k = mNext.fetch_add(1, std::memory_order_relaxed)) < mNumSlices;) {
      fn(k * mSlice, std::min(mCount, (k + 1) * mSlice));
      mDone.fetch_add(1, std::memory_order_release);
    }
  }
  void Await() const {
    for (uint32_t spins = 0; mDone.load(std::memory_order_acquire) < mNumSlices;) SpinOnce(spins);
  }

 private:
  const uint32_t mCount, mSlice, mNumSlices;
  std::atomic<uint32_t> mNext{0}, mDone{0};
};

class JobSystemThreadPool : public JobSystem {
 public:
  explicit JobSystemThreadPool(uint32_t threads);
  // Stops and joins the workers. Jobs still queued are neither run nor freed:
  // their owners wait for them first.
  ~JobSystemThreadPool() override;
  JobSystemThreadPool(const JobSystemThreadPool&) = delete;
  JobSystemThreadPool& operator=(const JobSystemThreadPool&) = delete;

  uint32_t GetMaxConcurrency() const override { return static_cast<uint32_t>(mWorkers.size()) + 1; }
  Job* CreateJob(const char* name, std::function<void()> function, uint32_t dependencies = 0) override;
  void RemoveDependency(Job* job, uint32_t count) override;
  void QueueJob(Job* job) override;
  void WaitFor(const std::vector<Job*>& jobs) override;

 protected:
  // A region without jobs: the caller publishes it in one word that the
  // workers, spinning between a step's passes, see at once.
  bool RunRegion(const char* name, uint32_t participants, const std::function<void(uint32_t index)>& fn) override;

 private:
  // Pops the most recently queued job and runs it unless it was taken
  // elsewhere; false when the list is empty.
  bool TryRunOne();
  // Claims and runs one participant of the open region; false when it
  // has none left to give.
  bool TryRunRegion();
  bool RegionOpen() const;
  void ThreadMain();

  std::vector<std::thread> mWorkers;
  std::vector<Job*> mJobs;
  std::mutex mMutex;
  std::condition_variable mWake;
  std::atomic<uint8_t> mStop{0};
  // mJobs.size(), for looking without the lock.
  std::atomic<uint32_t> mQueued{0};
  // Workers waiting on mWake; under mMutex.
  uint32_t mSleepers = 0;
  // The open region: a count of regions in the high 32 bits, its
  // participants in the next 16 and the next one to claim in the low 16
  // (claimed by compare-and-swap, so a claim always reads the region it
  // belongs to); its function, set before the word is, and the count of
  // participants that ran, which the caller awaits. One region at a time.
  std::atomic<uint64_t> mRegionClaim{0};
  const std::function<void(uint32_t)>* mRegionFunction = nullptr;
  std::atomic<uint32_t> mRegionDone{0};
  std::atomic<uint8_t> mRegionBusy{0};
  // Workers not asleep nor about to be: a region that needs no more
  // participants than these wakes nobody.
  std::atomic<uint32_t> mAwake{0};
};

class JobSystemSingleThreaded : public JobSystem {
 public:
  uint32_t GetMaxConcurrency() const override { return 1; }
  Job* CreateJob(const char* name, std::function<void()> function, uint32_t dependencies = 0) override;
  void RemoveDependency(Job* job, uint32_t count) override;
  void QueueJob(Job* job) override;
  void WaitFor(const std::vector<Job*>& jobs) override;

 private:
  static void RunIfReady(Job* job);
};

}  // namespace Qorvik
