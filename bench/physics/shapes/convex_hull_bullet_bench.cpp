// The hull builder side by side with Bullet in one process (this benchmark
// also holds convex_hull_bench.cpp, whose BuildBall is ours): Bullet's
// btConvexHullComputer over the same 10^4 points in the unit ball, and the
// same 10^5 points of a cube with its corners. Built only where Debian's
// libbullet-dev is installed.
#include <benchmark/benchmark.h>

#include <LinearMath/btConvexHullComputer.h>

#include <vector>

#include "tests/physics/hull_checks.h"

namespace {

void BulletHull(benchmark::State& state, const std::vector<Qorvik::Vec3>& cloud) {
  std::vector<float> coords;
  coords.reserve(cloud.size() * 3);
  for (const Qorvik::Vec3& p : cloud) coords.insert(coords.end(), {p.x, p.y, p.z});
  btConvexHullComputer hull;
  for (auto _ : state) {
    hull.compute(coords.data(), 3 * int(sizeof(float)), int(cloud.size()), 0.0f, 0.0f);
    benchmark::DoNotOptimize(hull.vertices.size());
  }
  state.counters["corners"] = double(hull.vertices.size());
}

void BuildBallBullet(benchmark::State& state) { BulletHull(state, hull_test::BallCloud(2024, 10000)); }
BENCHMARK(BuildBallBullet)->Unit(benchmark::kMillisecond);

void BuildCubeWithCornersBullet(benchmark::State& state) {
  std::vector<Qorvik::Vec3> cloud = hull_test::BoxCloud(7, 100000 - 8, Qorvik::Vec3(1, 1, 1));
  for (const Qorvik::Vec3& c : hull_test::CubeCorners(1.0f)) cloud.push_back(c);
  BulletHull(state, cloud);
}
BENCHMARK(BuildCubeWithCornersBullet)->Unit(benchmark::kMillisecond);

}  // namespace
