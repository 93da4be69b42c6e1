// The mesh tree build side by side with Bullet in one process (this
// benchmark also holds mesh_shape_bench.cpp, whose BM_MeshBuild is our whole
// creation: copies, active edges and tree): Bullet's btBvhTriangleMeshShape
// building its quantised tree over the same wavy grids of 10^5 and 10^6
// triangles. Built only where Debian's libbullet-dev is installed.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <vector>

#include "tests/physics/mesh_builders.h"

using namespace physics_test;

namespace {

void BM_MeshBuildBullet(benchmark::State& state) {
  const uint32_t n = uint32_t(std::sqrt(double(state.range(0)) / 2.0) + 0.5);
  const MeshInput grid = WavyGrid(n, 1.0f, 3.0f);
  std::vector<btScalar> vertices;
  for (const Qorvik::Vec3& v : grid.vertices) vertices.insert(vertices.end(), {v.x, v.y, v.z});
  std::vector<int> indices;
  for (const Qorvik::IndexedTriangle& t : grid.triangles)
    indices.insert(indices.end(), {int(t.mIdx[0]), int(t.mIdx[1]), int(t.mIdx[2])});
  const int triangles = int(grid.triangles.size());
  for (auto _ : state) {
    btTriangleIndexVertexArray mesh(triangles, indices.data(), 3 * int(sizeof(int)), int(grid.vertices.size()),
                                    vertices.data(), 3 * int(sizeof(btScalar)));
    btBvhTriangleMeshShape shape(&mesh, true, true);
    benchmark::DoNotOptimize(shape.getOptimizedBvh());
  }
  state.counters["triangles"] = double(triangles);
  state.SetItemsProcessed(state.iterations() * int64_t(triangles));
}
BENCHMARK(BM_MeshBuildBullet)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
