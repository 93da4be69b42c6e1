// Triangle meshes: building the tree over 10^6 triangles (creation whole:
// copies, active edges and tree), and closest-hit rays per second through
// wavy grids of 10^5 and 10^6 triangles, dropped onto it and across it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "physics/MeshShape.h"
#include "tests/physics/mesh_builders.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

// n x n quads make 2 n^2 triangles: 224 for 10^5, 708 for 10^6.
uint32_t QuadsFor(int64_t triangles) { return uint32_t(std::sqrt(double(triangles) / 2.0) + 0.5); }

void BM_MeshBuild(benchmark::State& state) {
  const MeshInput grid = WavyGrid(QuadsFor(state.range(0)), 1.0f, 3.0f);
  for (auto _ : state) {
    const Result<Ref<Shape>> r = CreateMesh(grid);
    benchmark::DoNotOptimize(r.Get().GetPtr());
  }
  state.counters["triangles"] = double(grid.triangles.size());
  state.SetItemsProcessed(state.iterations() * int64_t(grid.triangles.size()));
}
BENCHMARK(BM_MeshBuild)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Rays through the grid: drops from 10 above to 10 below it, leaning at
// most a few cells (what ground probes and wheels cast), or across it from
// side to side, passing through the band of heights over most of its width.
void MeshRays(benchmark::State& state, bool across) {
  const uint32_t n = QuadsFor(state.range(0));
  const Ref<MeshShape> mesh = MakeMesh(WavyGrid(n, 1.0f, 3.0f));
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> xz(0.0f, float(n)), lean(-3.0f, 3.0f), y(-3.0f, 3.0f);
  std::vector<RayCast> rays;
  for (int i = 0; i < 4096; ++i) {
    if (across)
      rays.push_back({Vec3(0, y(rng), xz(rng)), Vec3(float(n), y(rng), xz(rng) - xz(rng))});
    else
      rays.push_back({Vec3(xz(rng), 10.0f, xz(rng)), Vec3(lean(rng), -20.0f, lean(rng))});
  }
  int64_t hits = 0;
  for (auto _ : state)
    for (const RayCast& ray : rays) {
      RayCastResult io;
      hits += mesh->CastRay(ray, SubShapeIDCreator(), io);
    }
  state.counters["hit_share"] = double(hits) / double(state.iterations() * int64_t(rays.size()));
  state.SetItemsProcessed(state.iterations() * int64_t(rays.size()));
}
void BM_MeshRaysDown(benchmark::State& state) { MeshRays(state, false); }
void BM_MeshRaysAcross(benchmark::State& state) { MeshRays(state, true); }
BENCHMARK(BM_MeshRaysDown)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MeshRaysAcross)->Arg(100000)->Arg(1000000);

}  // namespace
