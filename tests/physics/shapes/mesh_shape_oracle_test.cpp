// The mesh's tree walks against brute force over every triangle: random
// rays on a wavy grid with a random soup through it, and random boxes. Also
// the same bytes from every thread.
#include <gtest/gtest.h>

#include <algorithm>

#include "physics/shapes/ConvexShapes3.h"
#include "physics/shapes/MeshShape.h"
#include "platform/mvl_hash.h"
#include "tests/physics/mesh_builders.h"
#include "tests/physics/physics_expect.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

// 200 x 200 quads over [0, 200]^2 with heights in [-3, 3], and 2000 soup
// triangles in and around it.
MeshInput OracleMesh() {
  MeshInput m = WavyGrid(200, 1.0f, 3.0f);
  m.Append(RandomSoup(2000, -10.0f, 210.0f, 4.0f, 7));
  for (Vec3& v : m.vertices)
    if (v.y > 50.0f || v.y < -50.0f) v.y = std::fmod(v.y, 10.0f);  // soup kept near the grid
  return m;
}

std::vector<RayCast> RandomRays(uint32_t count, uint32_t seed) {
  TestRandom rng(seed);
  std::vector<RayCast> rays;
  for (uint32_t i = 0; i < count; ++i) {
    const Vec3 o{rng.Uniform(-20.0f, 220.0f), rng.Uniform(-15.0f, 15.0f), rng.Uniform(-20.0f, 220.0f)};
    const Vec3 len = rng.InBox(30.0f);
    switch (i % 4) {
      case 0:  // straight down or up: the slab test's zero-direction axes
        rays.push_back({o, Vec3(0, len.y, 0)});
        break;
      case 1:  // long and shallow across many cells
        rays.push_back({o, Vec3(len.x * 4, len.y * 0.1f, len.z * 4)});
        break;
      default:
        rays.push_back({o, len});
    }
  }
  return rays;
}

// The corner boxes of the triangles, sorted into a 16 x 16 grid of buckets
// over x and z, for the brute force's exact prefilter: a triangle whose box
// misses the ray's box cannot be hit.
struct Brute {
  static constexpr int kBuckets = 16;
  static constexpr float kLo = -30.0f, kSize = 260.0f / kBuckets;
  const MeshShape& mesh;
  std::vector<AABox> boxes;
  std::vector<uint32_t> buckets[kBuckets][kBuckets];
  mutable std::vector<uint32_t> stamp;
  mutable uint32_t query = 0;

  static int Cell(float v) { return std::clamp(int(std::floor((v - kLo) / kSize)), 0, kBuckets - 1); }

  explicit Brute(const MeshShape& m) : mesh(m) {
    for (uint32_t t = 0; t < m.GetTriangles().size(); ++t) {
      AABox b;
      for (uint32_t i : m.GetTriangles()[t].mIdx) b.Encapsulate(m.GetVertices()[i]);
      boxes.push_back(b);
      for (int x = Cell(b.min.x); x <= Cell(b.max.x); ++x)
        for (int z = Cell(b.min.z); z <= Cell(b.max.z); ++z) buckets[x][z].push_back(t);
    }
    stamp.assign(boxes.size(), 0);
  }
  const Vec3& Corner(uint32_t t, int c) const { return mesh.GetVertices()[mesh.GetTriangles()[t].mIdx[c]]; }
  // The smallest t over all triangles; 1.000001 for a miss.
  float Closest(const RayCast& ray) const {
    AABox rayBox;
    rayBox.Encapsulate(ray.mOrigin);
    rayBox.Encapsulate(ray.mOrigin + ray.mDirection);
    ++query;
    float best = 1.000001f;
    for (int x = Cell(rayBox.min.x); x <= Cell(rayBox.max.x); ++x)
      for (int z = Cell(rayBox.min.z); z <= Cell(rayBox.max.z); ++z)
        for (uint32_t t : buckets[x][z]) {
          if (stamp[t] == query || !boxes[t].Overlaps(rayBox)) continue;
          stamp[t] = query;
          float f;
          if (RayTriangle(ray.mOrigin, ray.mDirection, Corner(t, 0), Corner(t, 1), Corner(t, 2), f) && f < best)
            best = f;
        }
    return best;
  }
};

TEST(MeshShapeOracle, RaysFindTheBruteForceClosestHit) {
  const Ref<MeshShape> mesh = MakeMesh(OracleMesh());
  ASSERT_TRUE(mesh);
  const Brute brute(*mesh);
  const uint32_t bits = mesh->GetSubShapeIDBitsRecursive();
  int hits = 0;
  for (const RayCast& ray : RandomRays(10000, 11)) {
    const float expected = brute.Closest(ray);
    RayCastResult io;
    const bool hit = mesh->CastRay(ray, SubShapeIDCreator(), io);
    ASSERT_EQ(hit, expected <= 1.0f);
    ASSERT_EQ(io.mFraction, expected);
    if (!hit) continue;
    ++hits;
    // The id names a triangle that the ray meets at that fraction.
    const uint32_t t = io.mSubShapeID2.GetValue() & ((1u << bits) - 1u);
    ASSERT_EQ(io.mSubShapeID2.GetValue() >> bits, 0xFFFFFFFFu >> bits);
    ASSERT_LT(t, mesh->GetTriangles().size());
    float f = -1.0f;
    ASSERT_TRUE(RayTriangle(ray.mOrigin, ray.mDirection, brute.Corner(t, 0), brute.Corner(t, 1), brute.Corner(t, 2), f));
    ASSERT_EQ(f, expected);
  }
  EXPECT_GT(hits, 3000);  // the draw meets the mesh often enough to mean something
  EXPECT_LT(hits, 9500);
}

TEST(MeshShapeOracle, BoxesCollectTheBruteForceSetInOrder) {
  const Ref<MeshShape> mesh = MakeMesh(OracleMesh());
  ASSERT_TRUE(mesh);
  const Brute brute(*mesh);
  TestRandom rng(5);
  std::vector<TriangleHit> hits;
  size_t total = 0;
  for (int i = 0; i < 300; ++i) {
    const Vec3 lo{rng.Uniform(-20.0f, 220.0f), rng.Uniform(-6.0f, 6.0f), rng.Uniform(-20.0f, 220.0f)};
    const Vec3 size = rng.InRange(0.0f, 12.0f);
    const AABox box(lo, lo + Vec3(size.x, size.y * 0.5f, size.z));
    std::vector<uint32_t> expected;
    for (uint32_t t = 0; t < brute.boxes.size(); ++t)
      if (brute.boxes[t].Overlaps(box)) expected.push_back(t);
    hits.clear();
    mesh->CollectTriangles(box, hits);
    std::vector<uint32_t> got;
    for (const TriangleHit& h : hits) {
      got.push_back(h.mSubShapeIndex);
      ASSERT_EQ(h.mActiveEdges, mesh->GetActiveEdges()[h.mSubShapeIndex]);
      ASSERT_EQ(h.mMaterialIndex, mesh->GetTriangles()[h.mSubShapeIndex].mMaterialIndex);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(h.mCorners[c], brute.Corner(h.mSubShapeIndex, c));
    }
    ASSERT_EQ(got, expected) << i;
    total += got.size();
  }
  EXPECT_GT(total, 3000u);
}

// Every query's results as bytes through FNV-1a.
uint64_t QueryDigest(const MeshShape& mesh, const std::vector<RayCast>& rays) {
  mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
  std::vector<TriangleHit> hits;
  for (const RayCast& ray : rays) {
    RayCastResult io;
    mesh.CastRay(ray, SubShapeIDCreator(), io);
    h.bytes(&io.mFraction, 4);
    h.u32(io.mSubShapeID2.GetValue());
    hits.clear();
    AABox box;
    box.Encapsulate(ray.mOrigin);
    box.Encapsulate(ray.mOrigin + ray.mDirection * 0.1f);
    mesh.CollectTriangles(box, hits);
    for (const TriangleHit& t : hits) h.bytes(&t, sizeof(Vec3) * 3 + 4);
  }
  return h.value();
}

TEST(MeshShapeOracle, SameBytesOnEveryThreadAndRun) {
  const std::vector<RayCast> rays = RandomRays(2000, 3);
  const Ref<MeshShape> mesh = MakeMesh(OracleMesh());
  ASSERT_TRUE(mesh);
  const uint64_t expected = QueryDigest(*mesh, rays);
  // A second mesh from the same input is the same tree.
  const Ref<MeshShape> again = MakeMesh(OracleMesh());
  EXPECT_EQ(QueryDigest(*again, rays), expected);
  EXPECT_EQ(again->GetContentHash(), mesh->GetContentHash());
  ASSERT_EQ(again->GetNodes().size(), mesh->GetNodes().size());
  EXPECT_TRUE(std::equal(again->GetTriangleOrder().begin(), again->GetTriangleOrder().end(),
                         mesh->GetTriangleOrder().begin()));

  ExpectSameOnEveryThread([&] { return QueryDigest(*mesh, rays); }, 3);
}

}  // namespace
