#pragma once
// Wall time of every step of a run, and the process's CPU time (every
// thread's) over the runs: on a shared machine the wall time alone says
// little, and a median with the worst step says more than a mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace physics_bench {

class StepTimes {
 public:
  // Calls `step` `steps` times, timing each call.
  template <class Step>
  void Run(int steps, Step&& step) {
    const std::clock_t cpu0 = std::clock();
    for (int i = 0; i < steps; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      step();
      mStepMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    mCpuMs += 1000.0 * double(std::clock() - cpu0) / double(CLOCKS_PER_SEC);
  }

  size_t Count() const { return mStepMs.size(); }

  // median_ms, max_ms and cpu_ms_per_step of every step timed so far.
  void Report(benchmark::State& state) const {
    if (mStepMs.empty()) return;
    std::vector<double> sorted = mStepMs;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["max_ms"] = sorted.back();
    state.counters["cpu_ms_per_step"] = mCpuMs / double(mStepMs.size());
  }

 private:
  std::vector<double> mStepMs;
  double mCpuMs = 0.0;
};

}  // namespace physics_bench
