// Building hulls of large clouds: 10^4 random points in a ball (with the
// hull shape's budget of 256 vertices and with no effective budget, and once
// with the literal scan of every pair that the kept distances replace), and
// 10^5 random points in a cube with its eight corners.
#include <benchmark/benchmark.h>

#include "physics/shapes/ConvexHullBuilder.h"
#include "physics/shapes/ConvexHullBuilderInternal.h"
#include "tests/physics/hull_checks.h"

namespace {

using Qorvik::ConvexHullBuilder;

void BuildBall(benchmark::State& state) {
  const std::vector<Qorvik::Vec3> ball = hull_test::BallCloud(2024, 10000);
  const uint32_t maxVertices = uint32_t(state.range(0));
  size_t corners = 0;
  for (auto _ : state) {
    const auto r = ConvexHullBuilder::Build(ball, 1e-3f, maxVertices);
    corners = r.Get().mPoints.size();
    benchmark::DoNotOptimize(corners);
  }
  state.counters["corners"] = double(corners);
}
BENCHMARK(BuildBall)->Arg(256)->Arg(100000)->Unit(benchmark::kMillisecond);

void BuildBallLiteralScan(benchmark::State& state) {
  const std::vector<Qorvik::Vec3> ball = hull_test::BallCloud(2024, 10000);
  Qorvik::detail::HullBuildOptions literal;
  literal.literalScan = true;
  literal.literalWeld = true;
  for (auto _ : state) benchmark::DoNotOptimize(Qorvik::detail::BuildHull(ball, 1e-3f, 256, literal).Get().mPoints.size());
}
BENCHMARK(BuildBallLiteralScan)->Iterations(1)->Unit(benchmark::kMillisecond);

void BuildCubeWithCorners(benchmark::State& state) {
  std::vector<Qorvik::Vec3> cloud = hull_test::BoxCloud(7, 100000 - 8, Qorvik::Vec3(1, 1, 1));
  for (const Qorvik::Vec3& c : hull_test::CubeCorners(1.0f)) cloud.push_back(c);
  size_t corners = 0;
  for (auto _ : state) {
    const auto r = ConvexHullBuilder::Build(cloud, 1e-3f, 256);
    corners = r.Get().mPoints.size();
    benchmark::DoNotOptimize(corners);
  }
  state.counters["corners"] = double(corners);
}
BENCHMARK(BuildCubeWithCorners)->Unit(benchmark::kMillisecond);

}  // namespace
