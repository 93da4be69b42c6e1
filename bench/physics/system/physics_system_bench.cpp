// The world's queries, hash and drawing: closest rays and sphere overlaps
// per second over the 1,000-box pile and the 100,000 scattered boxes, on 1
// and 8 threads with a world each; the state hash of 100,000 bodies; and
// DrawAll of the pile into a renderer that only counts.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "physics/system/PhysicsSystem.h"
#include "tests/physics/test_scenes.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;

namespace {

// Both the length of each probe list and the factor in SetItemsProcessed, so the reported rate
// counts single queries, not passes over the list.
constexpr int kQueries = 1000;
// Bounds the second index of the worlds table in WorldOf, which takes the thread index unchecked.
// Registering a benchmark with more than Threads(8) needs this raised first.
constexpr int kMaxThreads = 8;

std::unique_ptr<PhysicsSystem> Build(const std::vector<BodyCreationSettings>& bodies) {
  auto world = std::make_unique<PhysicsSystem>();
  world->Init(uint32_t(bodies.size()), nullptr, nullptr);
  for (const BodyCreationSettings& s : bodies) world->CreateAndAddBody(s, true);
  world->OptimizeBroadPhase();
  return world;
}

// One world per benchmark thread, built once and kept for the run.
PhysicsSystem& WorldOf(bool scatter, int thread) {
  static std::mutex lock;
  // The first index is the scene (0 pile, 1 scatter), the second the thread. Slots outlive a
  // single benchmark, so BM_StateHash gets the same world as thread 0 of the scatter queries, and
  // a change made to it would carry over.
  static std::unique_ptr<PhysicsSystem> worlds[2][kMaxThreads];
  // Held through Build as well, so threads that start together build their worlds one after
  // another. This happens before the timed loop, and the returned reference needs no lock because
  // each thread uses its own slot.
  std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<PhysicsSystem>& w = worlds[scatter ? 1 : 0][thread];
  if (!w) w = Build(scatter ? physics_test::ScatterScene() : physics_test::PileScene());
  return *w;
}

// Rays from random points into the scene, and sphere positions inside it.
struct Probes {
  std::vector<RRayCast> rays;
  std::vector<Vec3> points;
  // The seed is fixed, so every thread and run gets the same probes for a given extent. Each round
  // draws origin, second ray vector and sphere point in that order; reordering the draws changes
  // the workload.
  explicit Probes(float extent) {
    physics_test::TestRandom rng(7);
    for (int i = 0; i < kQueries; ++i) {
      const Vec3 origin = rng.InBox(extent);
      rays.push_back({origin, rng.InBox(extent)});
      points.push_back(rng.InBox(extent));
    }
  }
};

void BM_CastRayClosest(benchmark::State& state, bool scatter) {
  PhysicsSystem& world = WorldOf(scatter, state.thread_index());
  const Probes probes(scatter ? 75.0f : 6.0f);
  uint32_t hits = 0;
  for (auto _ : state)
    for (const RRayCast& ray : probes.rays) {
      RayCastResult hit;
      hits += world.CastRayClosest(ray, hit) ? 1u : 0u;
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}

void BM_CollideSphere(benchmark::State& state, bool scatter) {
  PhysicsSystem& world = WorldOf(scatter, state.thread_index());
  const Probes probes(scatter ? 75.0f : 6.0f);
  Ref<Shape> ball = new SphereShape(0.5f);
  CollideShapeSettings settings;
  AllHitCollisionCollector<CollideShapeResult> hits;
  size_t total = 0;
  for (auto _ : state)
    for (const Vec3& p : probes.points) {
      // The collector is shared by all queries, so it is emptied first. Otherwise queries with 3
      // and then 2 hits would add 3 and then 5 to the total.
      hits.Reset();
      world.CollideShape(ball.GetPtr(), Vec3(1, 1, 1), Mat44::sTranslation(p), settings, hits, BroadPhaseLayerFilter(),
                         ObjectLayerFilter(), BodyFilter());
      total += hits.mHits.size();
    }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}

// Iterations are counted per thread and the items summed, so wall time makes the 8-thread rate the
// combined throughput.
BENCHMARK_CAPTURE(BM_CastRayClosest, pile, false)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_CastRayClosest, scatter, true)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_CollideSphere, pile, false)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_CollideSphere, scatter, true)->Threads(1)->Threads(8)->UseRealTime();

void BM_StateHash(benchmark::State& state) {
  PhysicsSystem& world = WorldOf(true, 0);
  for (auto _ : state) benchmark::DoNotOptimize(world.GetStateHash());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(world.GetBodyManager().GetNumBodies()));
}
BENCHMARK(BM_StateHash)->Unit(benchmark::kMillisecond);

class CountingRenderer : public DebugRenderer {
 public:
  void DrawLine(const Vec3&, const Vec3&, Color) override { ++primitives; }
  void DrawTriangle(const Vec3&, const Vec3&, const Vec3&, Color, ECastShadow) override { ++primitives; }
  void DrawText3D(const Vec3&, const std::string&, Color, float) override { ++primitives; }
  uint64_t primitives = 0;
};

void BM_DrawAllPile(benchmark::State& state) {
  PhysicsSystem& world = WorldOf(false, 0);
  CountingRenderer r;
  for (auto _ : state) world.DrawAll(&r);
  // The renderer counts across all iterations, so dividing gives the primitives of one DrawAll:
  // 1500 after 3 iterations is 500.
  state.counters["primitives"] = double(r.primitives) / double(state.iterations());
}
BENCHMARK(BM_DrawAllPile)->Unit(benchmark::kMillisecond);

}  // namespace
