// Convex primitives: closest-hit ray casts per primitive (the analytic casts
// against the tapered shapes' GJK cast), and GJK closest points between
// turned, placed pairs on their cores, as the narrow phase runs them.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/ConvexShapes3.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

constexpr int kCount = 1024;

// Rays from a shell of radius 3 towards random points within 1.2 of the
// origin, twice as long as needed to reach them: most hit, some miss.
std::vector<RayCast> RandomRays(uint64_t seed) {
  TestRandom random(seed);
  std::vector<RayCast> rays;
  for (int i = 0; i < kCount; ++i) {
    const Vec3 from = random.InBox(1.0f).Normalized() * 3.0f;
    const Vec3 to = random.InBox(1.2f);
    rays.push_back({from, (to - from) * 2.0f});
  }
  return rays;
}

void RayCasts(benchmark::State& state, Ref<ConvexShape> shape) {
  const std::vector<RayCast> rays = RandomRays(7);
  int hits = 0;
  for (auto _ : state) {
    for (const RayCast& ray : rays) {
      RayCastResult io;
      hits += shape->CastRay(ray, SubShapeIDCreator(), io);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
  state.counters["hit share"] = double(hits) / double(state.iterations() * kCount);
}

BENCHMARK_CAPTURE(RayCasts, Sphere, new SphereShape(1.0f));
BENCHMARK_CAPTURE(RayCasts, Box, new BoxShape(Vec3(1, 0.8f, 0.6f), 0.05f, 1000.0f));
BENCHMARK_CAPTURE(RayCasts, Capsule, new CapsuleShape(0.6f, 0.5f));
BENCHMARK_CAPTURE(RayCasts, Cylinder, new CylinderShape(0.8f, 0.7f, 0.05f, 1000.0f));
BENCHMARK_CAPTURE(RayCasts, Triangle, new TriangleShape(Vec3(-1, 0, -1), Vec3(0, 0.3f, 1), Vec3(1, -0.2f, -0.5f), 0.0f, 1000.0f));
BENCHMARK_CAPTURE(RayCasts, TaperedCapsuleGJK, new TaperedCapsuleShape(0.6f, 0.4f, 0.6f, 1000.0f));
BENCHMARK_CAPTURE(RayCasts, TaperedCylinderGJK, new TaperedCylinderShape(0.8f, 0.4f, 0.7f, 0.05f, 1000.0f));

using Support = TransformedConvexSupport;

// Pairs of two kinds of shape, random sizes and turns; B's centre within 2.5
// of A's on every axis.
struct Pairs {
  std::vector<Ref<ConvexShape>> shapes;
  std::vector<Support> a, b;
};

using Maker = std::function<ConvexShape*(TestRandom&)>;

ConvexShape* RandomBox(TestRandom& r) { return new BoxShape(r.InRange(0.2f, 1.0f), 0.05f, 1000.0f); }
ConvexShape* RandomCapsule(TestRandom& r) {
  const float h = r.Uniform(0.2f, 1.0f);
  return new CapsuleShape(h, r.Uniform(0.2f, 0.6f));
}
ConvexShape* RandomCylinder(TestRandom& r) {
  const float h = r.Uniform(0.2f, 1.0f);
  return new CylinderShape(h, r.Uniform(0.2f, 1.0f), 0.05f, 1000.0f);
}

Pairs MakePairs(const Maker& makeA, const Maker& makeB) {
  TestRandom random(3);
  Pairs p;
  for (int i = 0; i < kCount; ++i) {
    p.shapes.push_back(makeA(random));
    const ConvexShape* sa = p.shapes.back().GetPtr();
    p.shapes.push_back(makeB(random));
    const ConvexShape* sb = p.shapes.back().GetPtr();
    const Quat q = random.Rotation();
    p.a.push_back(Support{sa, Mat44::sRotation(q), Vec3(1, 1, 1), false});
    p.b.push_back(Support{sb, random.Placement(2.5f), Vec3(1, 1, 1), false});
  }
  return p;
}

void ClosestPoints(benchmark::State& state, Maker makeA, Maker makeB) {
  const Pairs p = MakePairs(makeA, makeB);
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kCount; ++i) {
      GJKClosestPoint<Support, Support> gjk;
      Vec3 v = p.b[i].mTransform.GetTranslation(), pa, pb;
      sum += gjk.GetClosestPoints(p.a[i], p.b[i], 1e-5f, 1e30f, v, pa, pb);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

BENCHMARK_CAPTURE(ClosestPoints, BoxBox, RandomBox, RandomBox);
BENCHMARK_CAPTURE(ClosestPoints, CapsuleBox, RandomCapsule, RandomBox);
BENCHMARK_CAPTURE(ClosestPoints, CylinderCylinder, RandomCylinder, RandomCylinder);

}  // namespace
