// Height field queries on a 1025 × 1025 wavy terrain with a few holes: rays
// straight down (the usual ground probe), short slanted rays (a few cells)
// and long rays across the field, the triangles under a body-sized box (the
// narrow phase's way in), and creation with its bounds pass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "physics/shapes/HeightFieldShape.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

// Three benchmarks share one generated terrain: two query a single field that is built on first
// use and kept, and the third times building a new one per iteration. Query rays and boxes are
// drawn from fixed seeds before timing starts, so runs repeat the same work. With 1,025 samples a
// side and a spacing of 1, the field has 1,024 cells a side and spans -512 to 512 in x and z.
constexpr uint32_t kN = 1025;
constexpr int kCount = 1024;

// Rows run along x, one per z. The waves stay within 3 of zero, and roughly one sample in 997 has
// kHole added, (0, 0) among them.
std::vector<float> Terrain() {
  std::vector<float> samples(size_t(kN) * kN);
  for (uint32_t z = 0; z < kN; ++z)
    for (uint32_t x = 0; x < kN; ++x)
      samples[size_t(z) * kN + x] = 3.0f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(z)) +
                                    ((x * 7 + z * 13) % 997 == 0 ? HeightFieldShape::kHole : 0.0f);
  return samples;
}

const HeightFieldShape& Field() {
  // The function-local static builds the field once, and its Ref keeps the shape alive for the
  // returned reference. Callers fetch it before their timed loops, so the build is not measured.
  static const Ref<Shape> shape =
      HeightFieldShape::sCreate(Terrain(), kN, Vec3(-512, 0, -512), Vec3(1, 1, 1)).Get();
  return static_cast<const HeightFieldShape&>(*shape);
}

// length: the ray's horizontal reach in cells (0: straight down).
std::vector<RayCast> Rays(float length) {
  // Reseeding here gives every length the same origins and headings, so only the slant differs
  // between runs.
  TestRandom random(11);
  std::vector<RayCast> rays;
  for (int i = 0; i < kCount; ++i) {
    const Vec3 from(random.Uniform(-500, 500), 10.0f, random.Uniform(-500, 500));
    const float a = random.Uniform(0, 6.2831853f);
    // Falling from 10 to -10, a ray passes the terrain's heights between 35% and 65% of its way:
    // at length 64 that is after about 22 to 42 cells.
    rays.push_back({from, Vec3(length * std::cos(a), -20.0f, length * std::sin(a))});
  }
  return rays;
}

void HeightFieldRays(benchmark::State& state) {
  const HeightFieldShape& field = Field();
  const std::vector<RayCast> rays = Rays(float(state.range(0)));
  int hits = 0;
  for (auto _ : state) {
    for (const RayCast& ray : rays) {
      // A fresh result for each ray keeps one ray's hit from carrying over into the next.
      RayCastResult io;
      hits += field.CastRay(ray, SubShapeIDCreator(), io);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
  // Hits add up over all iterations, so the divisor counts every ray cast, not just one pass.
  state.counters["hit share"] = double(hits) / double(state.iterations() * kCount);
}
BENCHMARK(HeightFieldRays)->Arg(0)->Arg(8)->Arg(64)->Arg(1000);

void HeightFieldCollectTriangles(benchmark::State& state) {
  const HeightFieldShape& field = Field();
  TestRandom random(5);
  std::vector<AABox> boxes;
  for (int i = 0; i < kCount; ++i) {
    // Centres reach 500 and boxes extend 1 further, so every box lies within the field's sides,
    // though it may sit above or below the surface.
    const Vec3 c(random.Uniform(-500, 500), random.Uniform(-3, 3), random.Uniform(-500, 500));
    boxes.push_back(AABox(c - Vec3(1, 1, 1), c + Vec3(1, 1, 1)));
  }
  std::vector<TriangleHit> out;
  size_t found = 0;
  for (auto _ : state) {
    for (const AABox& b : boxes) {
      // Clearing keeps the vector's capacity, so once it has grown, later queries rarely pay for
      // allocation.
      out.clear();
      field.CollectTriangles(b, out);
      found += out.size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
  state.counters["triangles"] = double(found) / double(state.iterations() * kCount);
}
BENCHMARK(HeightFieldCollectTriangles);

void HeightFieldCreate(benchmark::State& state) {
  const std::vector<float> samples = Terrain();
  for (auto _ : state) {
    // The result dies at the end of each iteration, so releasing it is timed along with creation.
    Result<Ref<Shape>> r = HeightFieldShape::sCreate(samples, kN, Vec3(), Vec3(1, 1, 1));
    benchmark::DoNotOptimize(r.Get().GetPtr());
  }
  // Items are samples, 1,050,625 per iteration; widening first keeps the product in 64 bits.
  state.SetItemsProcessed(int64_t(state.iterations()) * kN * kN);
}
BENCHMARK(HeightFieldCreate)->Unit(benchmark::kMillisecond);

}  // namespace
