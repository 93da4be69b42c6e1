// Whole steps of the falling pile through Update at 60 Hz, 300 steps per
// run (falling, landing, settling): milliseconds per step (median and
// maximum) and per stage (the profiler's scopes directly inside Update, and
// the broad phase's pair search inside FindCollisions, averaged over the
// run's steps), on 1, 2, 4 and 8 threads (no job system
// for 1, a pool of n - 1 workers beside the caller otherwise), for the
// thousand-box pile and the four-thousand-box one. Also restoring the
// thousand-box pile's snapshot of step 100.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/CoreStreams.h"
#include "bench/physics/step_timing.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/system/box_pile.h"

using namespace Qorvik;

namespace {

constexpr uint32_t kSteps = 300;

// The stages' time of the samples recorded since Start: each scope opened
// directly inside "Update" on the thread that ran it, and the pair search,
// summed by name.
std::map<std::string, double> StageMilliseconds() {
  std::map<std::string, double> ms;
  const std::vector<ProfileSample>& samples = Profiler::GetSamples();
  uint32_t stepper = 0xFFFFFFFFu;
  for (const ProfileSample& s : samples)
    if (std::string(s.name) == "Update") stepper = s.threadId;
  for (const ProfileSample& s : samples)
    if (s.threadId == stepper && (s.depth == 1 || std::string(s.name) == "FindCollidingPairs") && s.end >= s.start)
      ms[s.name] += double(s.end - s.start) * 1.0e-6;
  return ms;
}

void PileSteps(benchmark::State& state, uint32_t nx, uint32_t ny, uint32_t nz) {
  const uint32_t threads = uint32_t(state.range(0));
  std::unique_ptr<JobSystem> jobs;
  if (threads > 1) jobs = std::make_unique<JobSystemThreadPool>(threads - 1);
  physics_bench::StepTimes times;
  std::map<std::string, double> stageMs;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<PhysicsSystem>();
    world->Init(nx * ny * nz + 1, nullptr, nullptr);
    physics_test::BuildFallingPile(*world, nx, ny, nz);
    TempAllocatorImpl temp(32u << 20);
    Profiler::Start();
    state.ResumeTiming();
    times.Run(int(kSteps), [&] { world->Update(1.0f / 60.0f, 1, &temp, jobs.get()); });
    state.PauseTiming();
    Profiler::Stop();
    for (const auto& [name, ms] : StageMilliseconds()) stageMs[name] += ms;
    Profiler::Clear();
    world.reset();
    state.ResumeTiming();
  }
  state.counters["bodies"] = double(nx * ny * nz + 1);
  times.Report(state);
  const double steps = double(times.Count());
  for (const auto& [name, ms] : stageMs) state.counters[name] = ms / steps;
}

void BM_PileStep(benchmark::State& state) { PileSteps(state, 10, 10, 10); }
BENCHMARK(BM_PileStep)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargePileStep(benchmark::State& state) { PileSteps(state, 20, 10, 20); }
BENCHMARK(BM_LargePileStep)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Restoring the pile as it was at step 100: the bytes SaveState wrote then,
// read back into the same world after it stepped on (the timeline's seek
// back), microseconds per restore.
void BM_PileRestore(benchmark::State& state) {
  PhysicsSystem world;
  world.Init(1001, nullptr, nullptr);
  physics_test::BuildFallingPile(world, 10, 10, 10);
  for (int step = 0; step < 100; ++step) world.Update(1.0f / 60.0f, 1, nullptr, nullptr);
  StreamOutBuffer saved;
  world.SaveState(saved);
  const std::vector<uint8_t>& bytes = saved.GetData();
  for (int step = 0; step < 20; ++step) world.Update(1.0f / 60.0f, 1, nullptr, nullptr);
  for (auto _ : state) {
    StreamInBuffer in(bytes.data(), bytes.size());
    if (!world.RestoreState(in)) state.SkipWithError("the restore was refused");
  }
  state.counters["bytes"] = double(bytes.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PileRestore)->Unit(benchmark::kMicrosecond);

}  // namespace
