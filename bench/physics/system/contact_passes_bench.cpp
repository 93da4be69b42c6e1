// The step's contact passes over the thousand-box pile on 1, 2, 4 and 8
// threads (no job system for 1, a pool of n - 1 workers otherwise): pairs
// per second through the narrow phase, microseconds per velocity pass and
// per position solve over its colours, the body passes, and the contact
// stage with the colouring, which run on the calling thread.
#include <benchmark/benchmark.h>

#include <memory>

#include "physics/core/CoreJobs.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/system/box_pile.h"

using namespace Qorvik;

namespace {

constexpr float kH = 1.0f / 240.0f;

struct Pile {
  std::unique_ptr<JobSystemThreadPool> pool;
  PhysicsSystem world;

  explicit Pile(uint32_t threads) {
    if (threads > 1) pool = std::make_unique<JobSystemThreadPool>(threads - 1);
    world.Init(1001, nullptr, nullptr);
    physics_test::BuildBoxPile(world, 10);
    physics_test::RunPilePasses(world, Jobs(), [](const char*) {});
  }
  JobSystem* Jobs() { return pool.get(); }
};

void BM_PileNarrowPhase(benchmark::State& state) {
  Pile pile(uint32_t(state.range(0)));
  uint64_t pairs = 0;
  for (auto _ : state) {
    pile.world.FindCollisions(4.0f * kH, pile.Jobs());
    pairs += pile.world.GetBodyPairs().size();
  }
  state.counters["pairs"] = double(pile.world.GetBodyPairs().size());
  state.counters["manifolds"] = double(pile.world.GetManifolds().size());
  state.counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PileNarrowPhase)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PileVelocityPass(benchmark::State& state) {
  Pile pile(uint32_t(state.range(0)));
  for (auto _ : state) pile.world.SolveVelocitySubstep(kH, true, pile.Jobs());
  state.counters["contacts"] = double(pile.world.GetContactConstraints().size());
  state.counters["colours"] = double(pile.world.GetNumColorsUsed());
}
BENCHMARK(BM_PileVelocityPass)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PilePositionSolve(benchmark::State& state) {
  Pile pile(uint32_t(state.range(0)));
  for (auto _ : state) pile.world.SolvePositions(pile.Jobs());
}
BENCHMARK(BM_PilePositionSolve)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PileBodyPasses(benchmark::State& state) {
  Pile pile(uint32_t(state.range(0)));
  for (auto _ : state) {
    pile.world.IntegrateVelocities(kH, pile.Jobs());
    pile.world.IntegratePositions(kH, pile.Jobs());
    pile.world.UpdatePrevVelocities();
  }
}
BENCHMARK(BM_PileBodyPasses)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PileContactStage(benchmark::State& state) {
  Pile pile(1);
  for (auto _ : state) {
    pile.world.ProcessContacts(kH);
    pile.world.BuildConstraintColors();
  }
}
BENCHMARK(BM_PileContactStage)->Unit(benchmark::kMicrosecond);

}  // namespace
