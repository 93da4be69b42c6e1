// GJK closest points between real primitives (spheres, boxes, capsules),
// turned and placed at random, against exact distances; and the same
// queries bit for bit on every run and thread.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes2.h"
#include "platform/mvl_hash.h"
#include "tests/physics/convex_oracle.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

using Support = TransformedConvexSupport;

// A primitive with its exact model: a box core (a point for the sphere, a
// segment along y for the capsule) inflated by a radius.
struct Primitive {
  Ref<ConvexShape> shape;
  Vec3 coreHalf;
  float radius = 0.0f;
};

Primitive RandomPrimitive(TestRandom& random) {
  switch (random.Next() % 3) {
    case 0: {
      const float r = random.Uniform(0.1f, 1.0f);
      return {new SphereShape(r), Vec3(), r};
    }
    case 1: {
      const Vec3 h = random.InRange(0.1f, 1.0f);
      const float cr = random.Uniform(0.0f, 0.3f) * h.ReduceMin();
      Ref<BoxShape> box = new BoxShape(h, cr, 1000.0f);
      const float kept = box->GetConvexRadius();
      return {box.GetPtr(), h - Vec3::sReplicate(kept), kept};
    }
    default: {
      const float h = random.Uniform(0.05f, 1.0f), r = random.Uniform(0.1f, 0.8f);
      return {new CapsuleShape(h, r), Vec3(0, h, 0), r};
    }
  }
}

struct Pair {
  Primitive a, b;
  Mat44 ta, tb;
};

std::vector<Pair> RandomPairs(uint64_t seed, int count) {
  TestRandom random(seed);
  std::vector<Pair> pairs;
  for (int i = 0; i < count; ++i) {
    Pair p;
    p.a = RandomPrimitive(random);
    p.b = RandomPrimitive(random);
    p.ta = random.Placement(1.0f);
    p.tb = random.Placement(2.0f);
    pairs.push_back(p);
  }
  return pairs;
}

struct Query {
  float d2;
  Vec3 v, pa, pb;
};

Query Closest(const Pair& p, bool withRadius) {
  const Support a{p.a.shape.GetPtr(), p.ta, Vec3(1, 1, 1), withRadius};
  const Support b{p.b.shape.GetPtr(), p.tb, Vec3(1, 1, 1), withRadius};
  GJKClosestPoint<Support, Support> gjk;
  Query q;
  q.v = p.tb.GetTranslation() - p.ta.GetTranslation();
  q.d2 = gjk.GetClosestPoints(a, b, 1e-5f, 1e30f, q.v, q.pa, q.pb);
  return q;
}

uint64_t HashOfQueries(const std::vector<Pair>& pairs) {
  mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
  for (const Pair& p : pairs)
    for (bool withRadius : {true, false}) {
      const Query q = Closest(p, withRadius);
      h.u32(std::bit_cast<uint32_t>(q.d2));
      for (const Vec3* v : {&q.v, &q.pa, &q.pb})
        for (int i = 0; i < 3; ++i) h.u32(std::bit_cast<uint32_t>((*v)[i]));
    }
  return h.value();
}

}  // namespace

// Once with the radii in the supports (the shapes themselves) and once on
// the cores, as the narrow phase runs it.
TEST(PhysicsConvexDistance, ClosestPointsMatchExactDistances) {
  const std::vector<Pair> pairs = RandomPairs(30, 2000);
  int separated = 0, overlapping = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    const RoundedBox exactA = RoundedBox::From(p.ta, p.a.coreHalf, p.a.radius);
    const RoundedBox exactB = RoundedBox::From(p.tb, p.b.coreHalf, p.b.radius);
    for (bool withRadius : {true, false}) {
      const double exact = withRadius ? ShapeDistance(exactA, exactB) : CoreDistance(exactA, exactB);
      const double tol = 2e-4 * std::max(1.0, exact);
      const Query q = Closest(p, withRadius);
      if (exact == 0.0) {
        ++overlapping;
        const double depth = PenetrationDepth(exactA, exactB, withRadius);
        EXPECT_LE(std::sqrt(q.d2), depth > tol ? 1e-5 : tol) << i << " depth " << depth;
        continue;
      }
      ++separated;
      ASSERT_NEAR(std::sqrt(double(q.d2)), exact, tol) << "pair " << i << (withRadius ? " shapes" : " cores");
      EXPECT_NEAR((q.pa - q.pb).Length(), exact, tol) << i;
      const double rA = withRadius ? p.a.radius : 0.0, rB = withRadius ? p.b.radius : 0.0;
      EXPECT_NEAR(exactA.CoreDistance(D3(q.pa)), rA, tol) << i;
      EXPECT_NEAR(exactB.CoreDistance(D3(q.pb)), rB, tol) << i;
    }
  }
  EXPECT_GT(separated, 1500);
  EXPECT_GT(overlapping, 250);
}

TEST(PhysicsConvexDistance, BitIdenticalAcrossRunsAndThreads) {
  const std::vector<Pair> pairs = RandomPairs(31, 200);
  const uint64_t first = HashOfQueries(pairs);
  EXPECT_EQ(HashOfQueries(pairs), first);
  uint64_t hashes[4] = {};
  std::vector<std::thread> threads;
  for (uint64_t& h : hashes) threads.emplace_back([&pairs, &h] { h = HashOfQueries(pairs); });
  for (std::thread& t : threads) t.join();
  for (uint64_t h : hashes) EXPECT_EQ(h, first);
  // Pinned: a change here changes every contact built on these shapes.
  EXPECT_EQ(first, 0xe6e67dd92b73d639ull) << std::hex << first;
}
