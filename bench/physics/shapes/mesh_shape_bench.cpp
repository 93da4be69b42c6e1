// Triangle meshes: building the tree over 10^5 and 10^6 triangles (creation
// whole: copies, active edges and tree), closest-hit rays per second through wavy
// grids of 10^5 and 10^6 triangles, dropped onto it and across it, and the
// manifolds per second of a box resting on the 10^5 grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "physics/collision/CollisionDispatch.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/MeshShape.h"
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
BENCHMARK(BM_MeshBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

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

// A unit box turned to a random yaw and pressed 0.05 into the grid below
// its centre, at 1024 places: one dispatch per place, every manifold of its
// triangles counted.
void BM_BoxOnMeshManifolds(benchmark::State& state) {
  const uint32_t n = QuadsFor(100000);
  const Ref<MeshShape> mesh = MakeMesh(WavyGrid(n, 1.0f, 3.0f));
  const BoxShape box(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> xz(2.0f, float(n) - 2.0f), yaw(0.0f, 3.14159265f);
  std::vector<Mat44> poses;
  for (int i = 0; i < 1024; ++i) {
    const float x = xz(rng), z = xz(rng), h = 0.5f * yaw(rng);
    const float y = 3.0f * std::sin(0.37f * x) * std::cos(0.29f * z);
    poses.push_back(Mat44::sRotationTranslation(Quat(0, std::sin(h), 0, std::cos(h)), Vec3(x, y + 0.45f, z)));
  }
  std::vector<ContactManifold> out;
  int64_t manifolds = 0;
  for (auto _ : state)
    for (const Mat44& pose : poses) {
      out.clear();
      CollisionDispatch::sCollideShapeVsShape(mesh.GetPtr(), Mat44(), Vec3(1, 1, 1), &box, pose, Vec3(1, 1, 1),
                                              SubShapeIDCreator(0, 0), SubShapeIDCreator(0, 0), 0.02f, out);
      manifolds += int64_t(out.size());
    }
  const double calls = double(state.iterations()) * double(poses.size());
  state.counters["manifolds_per_box"] = double(manifolds) / calls;
  state.counters["boxes_per_second"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(manifolds);
}
BENCHMARK(BM_BoxOnMeshManifolds);

}  // namespace
