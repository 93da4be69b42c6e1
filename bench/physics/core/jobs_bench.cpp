// Job system throughput: ParallelFor over 10^7 items at 1, 2, 4 and 8
// threads (the pool's workers plus the caller), 10^5 empty jobs, and the
// shape of a step's colour passes: many small ParallelFor calls in a row.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "physics/core/CoreJobs.h"

using namespace Qorvik;

namespace {

constexpr uint32_t kItems = 10000000;
constexpr uint32_t kChunk = 16384;

std::unique_ptr<JobSystem> MakeSystem(int threads) {
  if (threads <= 0) return std::make_unique<JobSystemSingleThreaded>();
  return std::make_unique<JobSystemThreadPool>(static_cast<uint32_t>(threads - 1));
}

// Square roots of 10^7 floats summed into per-chunk slots, then in order.
void BM_ParallelFor(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  JobSystemThreadPool pool(static_cast<uint32_t>(threads - 1));
  std::vector<float> values(kItems);
  for (uint32_t i = 0; i < kItems; ++i) values[i] = float(i % 4096) * 0.25f;
  std::vector<float> partial((kItems + kChunk - 1) / kChunk);
  for (auto _ : state) {
    pool.ParallelFor(kItems, kChunk, [&](uint32_t b, uint32_t e) {
      for (uint32_t c = b / kChunk; c * kChunk < e; ++c) {
        float s = 0.0f;
        const uint32_t end = std::min(e, (c + 1) * kChunk);
        for (uint32_t i = c * kChunk; i < end; ++i) s += std::sqrt(values[i]);
        partial[c] = s;
      }
    });
    float total = 0.0f;
    for (float p : partial) total += p;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}
BENCHMARK(BM_ParallelFor)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// 60 ParallelFor calls in a row over 256 items of some 200 ns each in
// chunks of 16, as a tick of a thousand joints in four colours makes them:
// what the pool costs per pass when each pass is short.
void BM_SmallPasses(benchmark::State& state) {
  auto jobs = MakeSystem(static_cast<int>(state.range(0)));
  std::vector<float> values(256, 1.0f);
  for (auto _ : state)
    for (int pass = 0; pass < 60; ++pass)
      jobs->ParallelFor(256, 16, [&](uint32_t b, uint32_t e) {
        for (uint32_t i = b; i < e; ++i) {
          float v = values[i];
          for (int k = 0; k < 40; ++k) v = std::sqrt(v + 1.0f);
          values[i] = v * 0.5f;
        }
      });
  state.SetItemsProcessed(int64_t(state.iterations()) * 60 * 256);
}
BENCHMARK(BM_SmallPasses)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("threads")->Unit(benchmark::kMicrosecond)->UseRealTime();

// 10^5 jobs with empty functions: created (and so queued), waited for, destroyed.
// Argument: threads, 0 for the single-threaded system.
void BM_EmptyJobs(benchmark::State& state) {
  auto jobs = MakeSystem(static_cast<int>(state.range(0)));
  std::vector<JobSystem::Job*> list(100000);
  for (auto _ : state) {
    for (auto& job : list) job = jobs->CreateJob("Empty", [] {});
    jobs->WaitFor(list);
    for (auto* job : list) jobs->Destroy(job);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}
BENCHMARK(BM_EmptyJobs)->Arg(0)->Arg(1)->Arg(4)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
