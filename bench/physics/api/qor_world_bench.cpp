// The flat interface over the thousand-box pile: a step through
// qor_world_step against PhysicsSystem::Update on the same world (the
// interface's overhead), saving and restoring its state (time and bytes),
// and closest rays per second; the step on the caller and on eight workers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "tests/physics/api/qor_scenes.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kStepsPerRun = 120;  // then the pile starts again from its blob

struct Pile {
  explicit Pile(uint32_t workers) {
    qor_init(QOR_VERSION);
    world = qor_test::MakeWorld(workers);
    qor_test::AddPile(world);
    start = qor_test::SaveBlob(world);
  }
  ~Pile() { qor_world_destroy(world); }
  Pile(const Pile&) = delete;
  Pile& operator=(const Pile&) = delete;

  qor_world* world = nullptr;
  std::vector<uint8_t> start;
};

template <class Step>
void StepPile(benchmark::State& state, Step step) {
  Pile pile(uint32_t(state.range(0)));
  int steps = 0;
  for (auto _ : state) {
    if (steps++ == kStepsPerRun) {
      state.PauseTiming();
      qor_world_restore_state(pile.world, pile.start.data(), pile.start.size());
      steps = 1;
      state.ResumeTiming();
    }
    step(pile.world);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PileStepFlat(benchmark::State& state) {
  StepPile(state, [](qor_world* w) { benchmark::DoNotOptimize(qor_world_step(w, kDt, 1)); });
}
BENCHMARK(BM_PileStepFlat)->Arg(0)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PileStepEngine(benchmark::State& state) {
  StepPile(state, [](qor_world* w) {
    benchmark::DoNotOptimize(w->system.Update(kDt, 1, w->tempAllocator.get(), w->jobSystem.get()));
  });
}
BENCHMARK(BM_PileStepEngine)->Arg(0)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// A pile that has settled for a second, with its contact cache full.
Pile& Settled() {
  static Pile pile(0);
  static const bool stepped = [] {
    for (int i = 0; i < 60; ++i) qor_world_step(pile.world, kDt, 1);
    return true;
  }();
  (void)stepped;
  return pile;
}

void BM_PileSaveState(benchmark::State& state) {
  Pile& pile = Settled();
  std::vector<uint8_t> blob(qor_world_save_state(pile.world, nullptr, 0));
  for (auto _ : state) benchmark::DoNotOptimize(qor_world_save_state(pile.world, blob.data(), blob.size()));
  state.counters["bytes"] = double(blob.size());
}
BENCHMARK(BM_PileSaveState)->Unit(benchmark::kMicrosecond);

void BM_PileRestoreState(benchmark::State& state) {
  Pile& pile = Settled();
  const std::vector<uint8_t> blob = qor_test::SaveBlob(pile.world);
  for (auto _ : state) benchmark::DoNotOptimize(qor_world_restore_state(pile.world, blob.data(), blob.size()));
  state.counters["bytes"] = double(blob.size());
}
BENCHMARK(BM_PileRestoreState)->Unit(benchmark::kMicrosecond);

// Rays from above the pile straight down over its whole footprint.
void BM_PileRaysClosest(benchmark::State& state) {
  Pile& pile = Settled();
  qor_raycast_hit hit;
  uint32_t i = 0;
  int64_t rays = 0;
  for (auto _ : state) {
    const float x = float(i % 97) / 97.0f * 11.0f - 5.5f;
    const float z = float(i / 97 % 89) / 89.0f * 11.0f - 5.5f;
    ++i;
    benchmark::DoNotOptimize(qor_query_raycast_closest(pile.world, qor_vec3{x, 20, z}, qor_vec3{0, -30, 0}, &hit));
    ++rays;
  }
  state.SetItemsProcessed(rays);
}
BENCHMARK(BM_PileRaysClosest);

}  // namespace
