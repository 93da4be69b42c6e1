// Contact manifolds per second through the collision dispatch, as the
// simulation asks for them every step: boxes resting face on face, resting
// at random yaw and tilt, crossed edge over edge, a sphere on a box, two
// 64-corner hulls, and a box on a plane. Each case is a set of pairs with
// small random offsets, so that the branch history of one pair does not
// stand in for all.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "physics/collision/CollideConvexVsConvex.h"
#include "physics/collision/CollisionDispatch.h"
#include "physics/shapes/ConvexHullShape.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/PlaneShape.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using physics_test::TestRandom;

namespace {

constexpr int kPairs = 256;
const Vec3 kOne(1, 1, 1);

struct Pair {
  Mat44 a, b;
};

Quat About(const Vec3& axis, float radians) {
  const float s = std::sin(0.5f * radians);
  return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(0.5f * radians));
}

void Run(benchmark::State& state, const Shape& a, const Shape& b, const std::vector<Pair>& pairs) {
  std::vector<ContactManifold> out;
  out.reserve(pairs.size());
  size_t contacts = 0;
  const ConvexScratchScope scratch;  // as the narrow phase holds one
  for (auto _ : state) {
    out.clear();
    for (const Pair& p : pairs)
      CollisionDispatch::sCollideShapeVsShape(&a, p.a, kOne, &b, p.b, kOne, SubShapeIDCreator(0, 0),
                                              SubShapeIDCreator(0, 0), 0.02f, out);
    contacts = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  if (contacts != pairs.size()) state.SkipWithError("a pair made no manifold");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pairs.size()));
}

const BoxShape& UnitBox() {
  static const BoxShape box(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
  return box;
}

// B rests on A, 0 to 0.01 deep, shifted up to 0.2 sideways; optionally
// turned about y and tilted by up to 2 degrees.
std::vector<Pair> Resting(uint64_t seed, bool rotated) {
  TestRandom random(seed);
  std::vector<Pair> pairs;
  for (int i = 0; i < kPairs; ++i) {
    const Vec3 shift(random.Uniform(-0.2f, 0.2f), 1.0f - random.Uniform(0.0f, 0.01f), random.Uniform(-0.2f, 0.2f));
    Quat q = Quat::sIdentity();
    if (rotated) q = About(Vec3(0, 1, 0), random.Uniform(0, 6.283f)) * About(Vec3(1, 0, 0), random.Uniform(-0.035f, 0.035f));
    pairs.push_back({Mat44(), Mat44::sRotationTranslation(q, shift)});
  }
  return pairs;
}

void BM_BoxBoxResting(benchmark::State& state) { Run(state, UnitBox(), UnitBox(), Resting(1, false)); }
BENCHMARK(BM_BoxBoxResting);

void BM_BoxBoxRotated(benchmark::State& state) { Run(state, UnitBox(), UnitBox(), Resting(2, true)); }
BENCHMARK(BM_BoxBoxRotated);

// A turned 45 degrees about z, B about x, edges crossing 0 to 0.05 deep.
void BM_BoxBoxEdgeEdge(benchmark::State& state) {
  static const BoxShape box(Vec3(1, 1, 1), 0.0f, 1000.0f);
  TestRandom random(3);
  std::vector<Pair> pairs;
  for (int i = 0; i < kPairs; ++i)
    pairs.push_back({Mat44::sRotation(About(Vec3(0, 0, 1), 0.7853982f)),
                     Mat44::sRotationTranslation(About(Vec3(1, 0, 0), 0.7853982f),
                                                 Vec3(random.Uniform(-0.1f, 0.1f), 2.828427f - random.Uniform(0, 0.05f),
                                                      random.Uniform(-0.1f, 0.1f)))});
  Run(state, box, box, pairs);
}
BENCHMARK(BM_BoxBoxEdgeEdge);

void BM_SphereBox(benchmark::State& state) {
  static const SphereShape sphere(0.5f);
  TestRandom random(4);
  std::vector<Pair> pairs;
  for (int i = 0; i < kPairs; ++i)
    pairs.push_back({Mat44::sTranslation(Vec3(random.Uniform(-0.4f, 0.4f), 1.0f - random.Uniform(0, 0.02f),
                                              random.Uniform(-0.4f, 0.4f))),
                     Mat44()});
  Run(state, sphere, UnitBox(), pairs);
}
BENCHMARK(BM_SphereBox);

// Two hulls of 64 corners spread over a sphere, overlapping at random angles.
void BM_HullHull(benchmark::State& state) {
  std::vector<Vec3> points;
  for (int i = 0; i < 64; ++i) {
    const float y = 1.0f - 2.0f * (float(i) + 0.5f) / 64.0f, r = std::sqrt(1.0f - y * y), a = 2.3999632f * float(i);
    points.push_back(Vec3(r * std::cos(a), y, r * std::sin(a)) * 0.5f);
  }
  const Result<Ref<Shape>> hull = ConvexHullShape::sCreate(points, 0.0f, 1000.0f, 1e-4f);
  if (hull.HasError()) {
    state.SkipWithError(hull.GetMessage());
    return;
  }
  TestRandom random(5);
  std::vector<Pair> pairs;
  for (int i = 0; i < kPairs; ++i)
    pairs.push_back({Mat44::sRotation(random.Rotation()),
                     Mat44::sRotationTranslation(random.Rotation(), Vec3(0, 0.9f, 0) + random.InBox(0.03f))});
  Run(state, *hull.Get(), *hull.Get(), pairs);
}
BENCHMARK(BM_HullHull);

void BM_PlaneBox(benchmark::State& state) {
  static const PlaneShape ground(Vec3(0, 1, 0), 0.0f);
  TestRandom random(6);
  std::vector<Pair> pairs;
  for (int i = 0; i < kPairs; ++i)
    pairs.push_back({Mat44(), Mat44::sRotationTranslation(About(Vec3(0, 1, 0), random.Uniform(0, 6.283f)),
                                                          Vec3(random.InBox(5).x, 0.5f - random.Uniform(0, 0.01f),
                                                               random.InBox(5).z))});
  Run(state, ground, UnitBox(), pairs);
}
BENCHMARK(BM_PlaneBox);

}  // namespace
