// Compound shapes: closest-hit ray casts over compounds of 8, 64 and 1024
// boxes and spheres (the children are walked in list order, so the cost
// grows with the count), and building a mutable compound of 10,000 children
// one AddShape at a time (every edit recomputes all derived data).
#include <benchmark/benchmark.h>

#include <vector>

#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/ConvexShapes.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

constexpr int kRays = 256;

// Children spread through a cube that grows with their count, so every ray
// meets a few of them whatever the count.
std::vector<CompoundShape::SubShape> RandomChildren(int count, uint64_t seed) {
  TestRandom random(seed);
  const float spread = 2.0f * std::cbrt(float(count));
  std::vector<CompoundShape::SubShape> parts;
  for (int i = 0; i < count; ++i) {
    Ref<Shape> child;
    if (random.Next() % 2)
      child = new BoxShape(random.InRange(0.2f, 0.8f), 0.05f, 1000.0f);
    else
      child = new SphereShape(random.Uniform(0.2f, 0.8f));
    const Vec3 position = random.InBox(spread);
    parts.push_back({child, position, random.Rotation()});
  }
  return parts;
}

void BM_CompoundRayCast(benchmark::State& state) {
  const int count = int(state.range(0));
  const Ref<Shape> compound = StaticCompoundShape::sCreate(RandomChildren(count, 7)).Get();
  const AABox bounds = compound->GetLocalBounds();
  TestRandom random(11);
  std::vector<RayCast> rays;
  for (int i = 0; i < kRays; ++i) {
    // From outside the bounds through a random point inside them.
    const Vec3 target = bounds.GetCenter() + bounds.GetExtent() * random.InBox(1);
    const Vec3 origin = bounds.GetCenter() + random.InBox(1).Normalized() * (bounds.GetExtent().Length() * 2.0f);
    rays.push_back({origin, (target - origin) * 2.0f});
  }
  int hits = 0;
  for (auto _ : state) {
    for (const RayCast& ray : rays) {
      RayCastResult hit;
      hits += compound->CastRay(ray, SubShapeIDCreator(0, 0), hit);
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kRays);
  state.counters["children"] = count;
}
BENCHMARK(BM_CompoundRayCast)->Arg(8)->Arg(64)->Arg(1024);

void BM_MutableAddShape(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::vector<CompoundShape::SubShape> parts = RandomChildren(count, 13);
  for (auto _ : state) {
    Ref<MutableCompoundShape> m = new MutableCompoundShape();
    for (const CompoundShape::SubShape& s : parts) m->AddShape(s.mPosition, s.mRotation, s.mShape.GetPtr());
    benchmark::DoNotOptimize(m->GetMassProperties().mMass);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MutableAddShape)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
