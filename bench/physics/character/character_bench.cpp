// The virtual character's update: 100 characters walking circles on a 64 x 64
// wavy triangle mesh among 200 boxes, one thread, all their updates of one
// tick per iteration (the boxes only take pushes; no world step runs).
#include <benchmark/benchmark.h>

#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/character/CharacterVirtual.h"
#include "physics/core/Trig.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/mesh_builders.h"

using namespace Qorvik;

namespace {

constexpr int kCharacters = 100;
constexpr int kBoxes = 200;

void BM_CharacterUpdate(benchmark::State& state) {
  PhysicsSystem world;
  world.Init(1024, nullptr, nullptr);
  const Ref<MeshShape> mesh = physics_test::MakeMesh(physics_test::WavyGrid(64, 1.0f, 0.5f));
  world.CreateAndAddBody(BodyCreationSettings(mesh.GetPtr(), Vec3(), Quat::sIdentity(), EMotionType::Static, 0), true);
  Ref<Shape> box = new BoxShape(Vec3(0.4f, 0.4f, 0.4f), 0.05f, 1000.0f);
  physics_test::TestRandom rng(48);
  for (int i = 0; i < kBoxes; ++i) {
    const Vec3 at = Vec3(32, 1.0f, 32) + rng.InBox(30.0f) * Vec3(1, 0, 1);
    world.CreateAndAddBody(BodyCreationSettings(box.GetPtr(), at, Quat::sIdentity(), EMotionType::Dynamic, 1), true);
  }
  world.OptimizeBroadPhase();

  std::vector<Ref<CharacterVirtual>> crowd;
  for (int i = 0; i < kCharacters; ++i)
    crowd.push_back(new CharacterVirtual(CharacterSettings(),
                                         Vec3(4.0f + 6.0f * float(i % 10), 2.0f, 4.0f + 6.0f * float(i / 10)), &world));
  const Vec3 gravity(0, -9.81f, 0);
  // Settle them onto the mesh first.
  for (int tick = 0; tick < 60; ++tick)
    for (const Ref<CharacterVirtual>& c : crowd) c->Update(1.0f / 60.0f, gravity);

  int tick = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCharacters; ++i) {
      float s, c;
      SinCos(0.02f * float(tick) + float(i), s, c);
      crowd[size_t(i)]->SetDesiredVelocity(Vec3(3.0f * c, 0, 3.0f * s), tick % 97 == i % 97, 4.0f);
      crowd[size_t(i)]->Update(1.0f / 60.0f, gravity);
    }
    ++tick;
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
  // Seconds per character update, shown with its SI prefix (u: µs).
  state.counters["per_update"] = benchmark::Counter(double(state.iterations()) * kCharacters,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CharacterUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
