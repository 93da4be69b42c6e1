// Narrow-phase throughput: GJK closest points on random convex pairs
// (spheres, boxes, 32-point clouds), and EPA and MPR on overlapping pairs,
// all on the shapes' cores as the convex-versus-convex routine runs them.
#include <benchmark/benchmark.h>

#include <vector>

#include "physics/collision/CollisionDispatchHelpers.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

using Support = TransformedConvexSupport;
constexpr int kPairs = 1024;

// Pair i is a[i] against b[i], over shapes[2 * i] and shapes[2 * i + 1]. The supports are built
// from raw pointers, so the references in shapes must live as long as they do.
struct Pairs {
  std::vector<Ref<TestConvexShape>> shapes;
  std::vector<Support> a, b;
};

// Random kinds, sizes and rotations; B's centre within `spread` of A's.
Pairs MakePairs(uint64_t seed, float spread) {
  TestRandom random(seed);
  Pairs p;
  // Every draw comes from the one generator, and a point cloud takes more draws than a sphere.
  // Adding a draw or reordering the cases therefore changes all the pairs that follow, and timings
  // no longer compare with earlier ones.
  auto make = [&]() -> TestConvexShape* {
    switch (random.Next() % 3) {
      case 0:
        return new TestSphere(random.Uniform(0.2f, 1.0f));
      case 1:
        return new TestBox(random.InRange(0.2f, 1.0f), 0.05f);
      default: {
        std::vector<Vec3> points;
        for (int i = 0; i < 32; ++i) points.push_back(random.InBox(0.8f));
        return new TestPointCloud(points);
      }
    }
  };
  for (int i = 0; i < kPairs; ++i) {
    p.shapes.push_back(make());
    const ConvexShape* sa = p.shapes.back().GetPtr();
    p.shapes.push_back(make());
    const ConvexShape* sb = p.shapes.back().GetPtr();
    // A is only rotated and stays at the origin, so B's translation alone sets how far apart the
    // two are.
    p.a.push_back(Support{sa, Mat44::sRotation(random.Rotation()), Vec3(1, 1, 1), false});
    p.b.push_back(Support{sb, random.Placement(spread), Vec3(1, 1, 1), false});
  }
  return p;
}

void BM_GJKClosestPoints(benchmark::State& state) {
  // Made before the timed loop; the spread is wider than the 0.3 of the penetration benchmarks,
  // which leaves more pairs apart.
  const Pairs p = MakePairs(1, 2.5f);
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kPairs; ++i) {
      GJKClosestPoint<Support, Support> gjk;
      // With A at the origin, B's translation is the offset between the centres, a fresh first
      // direction for each pair.
      Vec3 v = p.b[i].mTransform.GetTranslation(), pa, pb;
      sum += gjk.GetClosestPoints(p.a[i], p.b[i], 1e-5f, 1e30f, v, pa, pb);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_GJKClosestPoints);

void BM_EPAPenetrationDepth(benchmark::State& state) {
  const Pairs p = MakePairs(2, 0.3f);
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < kPairs; ++i) {
      EPAPenetrationDepth<Support, Support> epa;
      Vec3 v = p.b[i].mTransform.GetTranslation(), pa, pb, axis;
      found += epa.GetPenetrationDepth(p.a[i], p.b[i], 1e-5f, v, pa, pb, axis);
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_EPAPenetrationDepth);

void BM_MPRPenetration(benchmark::State& state) {
  // The same seed and spread as the EPA benchmark, so both work on identical pairs and their rates
  // compare directly.
  const Pairs p = MakePairs(2, 0.3f);
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kPairs; ++i) {
      Vec3 n, pa, pb;
      // Starts at zero so that a pair for which no depth is written adds nothing to the sum.
      float depth = 0;
      MPR<Support, Support>::GetPenetration(p.a[i], p.b[i], p.a[i].mTransform.GetTranslation(),
                                            p.b[i].mTransform.GetTranslation(), 1e-5f, n, depth, pa, pb);
      sum += depth;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_MPRPenetration);

}  // namespace
