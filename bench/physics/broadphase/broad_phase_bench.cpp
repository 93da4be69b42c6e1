// Broad phase per 60 Hz step (static tree check, dynamic tree rebuild and the
// candidate pairs) on a settled pile of 1,000 boxes over a static floor and
// on 100,000 boxes scattered through a large volume; and 10^6 mixed box and
// ray queries on the scattered world from 1 and 8 threads at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/broadphase/BroadPhase.h"
#include "physics/system/PhysicsSettings.h"
#include "tests/physics/test_scenes.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;

namespace {

constexpr float kDt = 1.0f / 60.0f;

struct World {
  PhysicsSettings settings;
  BodyManager manager;
  BroadPhase broadPhase;
  std::vector<BroadPhase::BodyPair> pairs;

  explicit World(uint32_t maxBodies) {
    manager.Init(maxBodies);
    broadPhase.Init(&manager, &settings);
  }
  explicit World(const std::vector<BodyCreationSettings>& bodies) : World(uint32_t(bodies.size())) {
    for (const BodyCreationSettings& s : bodies) manager.AddBody(manager.AllocateBody(s));
  }
  void Step() {
    broadPhase.UpdateStaticTree();
    broadPhase.UpdateDynamicTree(kDt);
    broadPhase.FindCollidingPairs(pairs);
  }
};

// The standard scenes: the settled pile of 1,000 boxes on a floor and the
// 100,000 boxes scattered with random velocities.
std::unique_ptr<World> Pile() { return std::make_unique<World>(physics_test::PileScene()); }
std::unique_ptr<World> Scattered() { return std::make_unique<World>(physics_test::ScatterScene()); }

void RunSteps(benchmark::State& state, World& w) {
  w.Step();
  for (auto _ : state) {
    w.Step();
    benchmark::DoNotOptimize(w.pairs.data());
  }
  state.counters["pairs"] = double(w.pairs.size());
}

void BM_PileStep(benchmark::State& state) {
  auto w = Pile();
  RunSteps(state, *w);
}
BENCHMARK(BM_PileStep)->Unit(benchmark::kMicrosecond);

void BM_ScatteredStep(benchmark::State& state) {
  auto w = Scattered();
  RunSteps(state, *w);
}
BENCHMARK(BM_ScatteredStep)->Unit(benchmark::kMicrosecond);

// 10^6 queries split evenly over the threads: alternately a 2 m box at a
// random point and a 10 m ray in a random direction.
void BM_Queries(benchmark::State& state) {
  static std::unique_ptr<World> w;
  if (!w) {
    w = Scattered();
    w->Step();
  }
  const int threads = int(state.range(0));
  constexpr int kQueries = 1000000;
  for (auto _ : state) {
    std::vector<std::thread> running;
    std::vector<size_t> found(size_t(threads), 0);
    for (int t = 0; t < threads; ++t)
      running.emplace_back([&, t] {
        physics_test::TestRandom rng(uint64_t(t) + 1);
        std::vector<BodyID> out;
        const BroadPhaseLayerFilter all;
        size_t hits = 0;  // summed here: a shared counter would bounce between cores
        for (int q = t; q < kQueries; q += threads) {
          out.clear();
          const Vec3 c = rng.InBox(75.0f);
          if (q % 2 == 0)
            w->broadPhase.CollideAABox(AABox(c - Vec3(1, 1, 1), c + Vec3(1, 1, 1)), all, out);
          else
            w->broadPhase.CastRay(c, rng.InBox(6.0f), all, out);
          hits += out.size();
        }
        found[size_t(t)] = hits;
      });
    for (std::thread& t : running) t.join();
    benchmark::DoNotOptimize(found.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}
BENCHMARK(BM_Queries)->Arg(1)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
