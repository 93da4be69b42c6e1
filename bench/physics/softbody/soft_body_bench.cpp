// The soft-body scene (a pinned 32 x 32 cloth and a pressure box over a
// hundred-box pile): milliseconds per collision step of the whole world on
// 1 and 8 threads (no job system for 1, a pool of 7 workers for 8), and the
// two soft bodies' own updates alone, which run serially on the stepping
// thread whatever the thread count.
#include <benchmark/benchmark.h>

#include <memory>

#include "physics/core/CoreJobs.h"
#include "physics/core/CoreStreams.h"
#include "tests/physics/softbody/soft_body_scene.h"

using namespace Qorvik;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// The scene stepped a second into its fall, so the cloth lies on the pile.
struct Scene {
  std::unique_ptr<JobSystemThreadPool> pool;
  TempAllocatorImpl temp{32u << 20};
  physics_test::SoftBodyScene scene;

  explicit Scene(uint32_t threads) {
    if (threads > 1) pool = std::make_unique<JobSystemThreadPool>(threads - 1);
    for (int i = 0; i < 60; ++i) Step();
  }
  void Step() { scene.world->Update(kDt, 1, &temp, pool.get()); }
};

void BM_SoftBodySceneStep(benchmark::State& state) {
  Scene s(uint32_t(state.range(0)));
  for (auto _ : state) s.Step();
  state.counters["tick"] = double(s.scene.world->GetTick());
}
BENCHMARK(BM_SoftBodySceneStep)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoftBodyUpdates(benchmark::State& state) {
  Scene s(1);
  for (auto _ : state) {
    s.scene.cloth->Update(kDt);
    s.scene.pressureBox->Update(kDt);
  }
  state.counters["cloth candidates"] = double(s.scene.cloth->GetCollisionCandidates().size());
  state.counters["vertices"] =
      double(s.scene.cloth->GetVertices().size() + s.scene.pressureBox->GetVertices().size());
}
BENCHMARK(BM_SoftBodyUpdates)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
