// The path and coupling joints: nanoseconds per closest-point search of a
// path spline (64 samples and 24 refining probes, 89 evaluations, as every
// path joint's set-up runs it) on an open and a looping path, and
// milliseconds per 60 Hz tick of the scene of 256 such joints (64 path
// followers, gear pairs, racks and pulleys) through the joint driver on 1
// and 8 threads; and the same joints in one world with the falling
// 1,000-box pile, stepped by Update at 60 Hz for 300 steps from the drop on
// 1 and 8 threads (no job system for 1, a pool of 7 workers beside the
// caller for 8): milliseconds per step, median and maximum, wall and the
// process's CPU time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/physics/step_timing.h"
#include "physics/core/CoreJobs.h"
#include "tests/physics/joint_scenes.h"

using namespace Qorvik;

namespace {

void BM_PathClosestPoint(benchmark::State& state) {
  const bool looping = state.range(0) != 0;
  Ref<PathSpline> path = new PathSpline;
  for (int i = 0; i < 8; ++i) {
    const float a = 0.7853982f * float(i);
    path->AddPoint(Vec3(3.0f * std::cos(a), 0.2f * float(i % 3), 3.0f * std::sin(a)),
                   Vec3(-std::sin(a), 0.1f, std::cos(a)) * 2.4f, Vec3(0, 1, 0));
  }
  path->SetLooping(looping);
  physics_test::TestRandom random(89);
  Vec3 probes[64];
  for (Vec3& p : probes) p = random.InBox(4.0f);
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(path->GetClosestPoint(probes[i++ & 63], PathConstraint::cClosestPointSamples));
  }
  state.counters["ns_per_search"] =
      benchmark::Counter(double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PathClosestPoint)->Arg(0)->Arg(1)->ArgName("looping");

void BM_PathCouplingSceneTick(benchmark::State& state) {
  const uint32_t threads = uint32_t(state.range(0));
  std::unique_ptr<JobSystem> jobs;
  if (threads > 1) jobs = std::make_unique<JobSystemThreadPool>(threads);
  physics_test::PathCouplingScene scene;
  for (auto _ : state)
    physics_test::StepJoints(scene.bodies, scene.joints, PhysicsSettings(), 1.0f / 60.0f, jobs.get(), 16);
  state.counters["ms_per_tick"] =
      benchmark::Counter(double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PathCouplingSceneTick)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PathCouplingPileStep(benchmark::State& state) {
  const uint32_t threads = uint32_t(state.range(0));
  std::unique_ptr<JobSystem> jobs;
  if (threads > 1) jobs = std::make_unique<JobSystemThreadPool>(threads - 1);
  constexpr int kSteps = 300;
  physics_bench::StepTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<physics_test::PathCouplingPile>(10, 10, 10);
    TempAllocatorImpl temp(32u << 20);
    state.ResumeTiming();
    times.Run(kSteps, [&] { scene->world.Update(1.0f / 60.0f, 1, &temp, jobs.get()); });
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
  times.Report(state);
}
BENCHMARK(BM_PathCouplingPileStep)->Arg(1)->Arg(8)->ArgName("threads")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
