// GJK: the simplex solver, closest points (against exact distances), the
// ray cast and the shape cast.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/collision/CollisionDispatchHelpers.h"
#include "tests/physics/convex_oracle.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

using Support = TransformedConvexSupport;
using ClosestPoints = GJKClosestPoint<Support, Support>;
using RayGJK = GJKClosestPoint<ConvexShapeSupport, PointSupport>;

Support At(const ConvexShape& shape, const Vec3& position, bool radius = true) {
  return physics_test::PlacedAt(shape, position, radius);
}

}  // namespace

TEST(PhysicsGJKSimplex, Segment) {
  uint32_t set;
  EXPECT_VEC3_BITS(gjk::ClosestOnSegment(Vec3(1, 1, 0), Vec3(1, 1, 0), set), Vec3(1, 1, 0));
  EXPECT_EQ(set, 0b01u);
  EXPECT_VEC3_BITS(gjk::ClosestOnSegment(Vec3(1, 0, 0), Vec3(2, 0, 0), set), Vec3(1, 0, 0));
  EXPECT_EQ(set, 0b01u);
  EXPECT_VEC3_BITS(gjk::ClosestOnSegment(Vec3(3, 0, 0), Vec3(2, 0, 0), set), Vec3(2, 0, 0));
  EXPECT_EQ(set, 0b10u);
  const Vec3 mid = gjk::ClosestOnSegment(Vec3(-1, 1, 0), Vec3(1, 1, 0), set);
  EXPECT_VEC3_BITS(mid, Vec3(0, 1, 0));
  EXPECT_EQ(set, 0b11u);
}

TEST(PhysicsGJKSimplex, Triangle) {
  uint32_t set;
  // Inside the face.
  EXPECT_VEC3_NEAR(gjk::ClosestOnTriangle(Vec3(-1, -1, 1), Vec3(2, -1, 1), Vec3(-1, 2, 1), set), Vec3(0, 0, 1), 1e-6f);
  EXPECT_EQ(set, 0b111u);
  // On edge (a, c): b's weight is exactly 0 and b leaves the set.
  EXPECT_VEC3_BITS(gjk::ClosestOnTriangle(Vec3(1, -1, 0), Vec3(3, 0, 0), Vec3(1, 1, 0), set), Vec3(1, 0, 0));
  EXPECT_EQ(set, 0b101u);
  // At vertex c.
  EXPECT_VEC3_BITS(gjk::ClosestOnTriangle(Vec3(2, 1, 0), Vec3(1, 2, 0), Vec3(1, 1, 0), set), Vec3(1, 1, 0));
  EXPECT_EQ(set, 0b100u);

  // Points on one line still meet a vertex or edge region.
  EXPECT_VEC3_BITS(gjk::ClosestOnTriangle(Vec3(3, 0, 0), Vec3(2, 0, 0), Vec3(1, 0, 0), set), Vec3(1, 0, 0));
  EXPECT_EQ(set, 0b100u);

  // Two equal corners make the edge denominator vanish: the closest of the
  // three edges answers, (b, c) winning its tie with (a, c).
  const Vec3 a(-1, 0, 1), c(1, 0, 1);
  float wa, wb, wc;
  EXPECT_FALSE(gjk::TriangleWeights(a, a, c, wa, wb, wc));
  EXPECT_VEC3_BITS(gjk::ClosestOnTriangle(a, a, c, set), Vec3(0, 0, 1));
  EXPECT_EQ(set, 0b110u);
  // Witnesses and the EPA and MPR contacts take vertex a instead.
  gjk::TriangleWeightsOrFirst(a, a, c, wa, wb, wc);
  EXPECT_EQ(wa, 1.0f);
  EXPECT_EQ(wb, 0.0f);
  EXPECT_EQ(wc, 0.0f);
}

TEST(PhysicsGJKSimplex, Tetrahedron) {
  uint32_t set;
  const Vec3 a(-1, -1, -1), b(3, -1, -1), c(-1, 3, -1), d(-1, -1, 3);
  EXPECT_VEC3_BITS(gjk::ClosestOnTetrahedron(a, b, c, d, set), Vec3(0, 0, 0));
  EXPECT_EQ(set, 0b1111u);
  // The origin exactly on a face counts as inside.
  const Vec3 e(-1, -1, 0), f(3, -1, 0), g(-1, 3, 0), h(0, 0, 2);
  EXPECT_VEC3_BITS(gjk::ClosestOnTetrahedron(e, f, g, h, set), Vec3(0, 0, 0));
  EXPECT_EQ(set, 0b1111u);
  // Outside: the closest face, with its points mapped back.
  const Vec3 p = gjk::ClosestOnTetrahedron(Vec3(-1, -1, 1), Vec3(3, -1, 1), Vec3(-1, 3, 1), Vec3(0, 0, 3), set);
  EXPECT_VEC3_BITS(p, Vec3(0, 0, 1));
  EXPECT_EQ(set, 0b0111u);
  // A flat tetrahedron around the origin never encloses it.
  const Vec3 q = gjk::ClosestOnTetrahedron(Vec3(-1, -1, 0), Vec3(3, -1, 0), Vec3(-1, 3, 0), Vec3(0, 0, 0), set);
  EXPECT_VEC3_BITS(q, Vec3(0, 0, 0));
  EXPECT_NE(set, 0b1111u);
}

TEST(PhysicsGJK, ClosestPointsOfTwoSpheres) {
  const TestSphere sphere(1.0f);
  ClosestPoints gjk;
  Vec3 v(1, 0, 0), pa, pb;
  const float d2 = gjk.GetClosestPoints(At(sphere, Vec3(0, 0, 0)), At(sphere, Vec3(3, 0, 0)), 1e-5f, 1e30f, v, pa, pb);
  EXPECT_NEAR(d2, 1.0f, 1e-5f);
  EXPECT_VEC3_NEAR(v, Vec3(-1, 0, 0), 1e-5f);
  EXPECT_VEC3_NEAR(pa, Vec3(1, 0, 0), 1e-5f);
  EXPECT_VEC3_NEAR(pb, Vec3(2, 0, 0), 1e-5f);

  // A zero search vector behaves as (1, 0, 0).
  Vec3 zero, pa2, pb2;
  EXPECT_EQ(physics_test::Bits(gjk.GetClosestPoints(At(sphere, Vec3()), At(sphere, Vec3(3, 0, 0)), 1e-5f, 1e30f, zero,
                                                    pa2, pb2)),
            physics_test::Bits(d2));
  EXPECT_VEC3_BITS(pa2, pa);

  // Proven farther than the limit: 1e30, and the points are left alone.
  Vec3 s(1, 0, 0), keepA(7, 7, 7), keepB(8, 8, 8);
  EXPECT_EQ(gjk.GetClosestPoints(At(sphere, Vec3()), At(sphere, Vec3(3, 0, 0)), 1e-5f, 0.0f, s, keepA, keepB), 1e30f);
  EXPECT_VEC3_BITS(keepA, Vec3(7, 7, 7));
  EXPECT_VEC3_BITS(keepB, Vec3(8, 8, 8));

  // Overlap: within the tolerance of 0 (a v that short counts as touching),
  // or exactly 0 with a zero vector once the simplex encloses the origin.
  Vec3 o(1, 0, 0);
  EXPECT_LE(gjk.GetClosestPoints(At(sphere, Vec3()), At(sphere, Vec3(1.5f, 0.2f, 0)), 1e-5f, 1e30f, o, pa, pb), 1e-10f);
  EXPECT_LE(o.Length(), 1e-5f);
  const TestBox box(Vec3(1, 1, 1));
  Vec3 e(1, 0, 0);
  EXPECT_EQ(gjk.GetClosestPoints(At(box, Vec3()), At(box, Vec3(0.5f, 0.2f, 0.1f)), 1e-5f, 1e30f, e, pa, pb), 0.0f);
  EXPECT_VEC3_BITS(e, Vec3(0, 0, 0));
  EXPECT_EQ(gjk.GetNumPoints(), 4u);
}

// A guess alone never ends the query: a guess shorter than the tolerance
// would make distant shapes touch, and the exact guess would come back with
// no witness points.
TEST(PhysicsGJK, FirstSupportIsAlwaysTaken) {
  const TestSphere point(0.0f);
  ClosestPoints gjk;
  Vec3 tiny(1e-6f, 0, 0), pa, pb;
  const float d2 = gjk.GetClosestPoints(At(point, Vec3(0, 0, 0)), At(point, Vec3(0, 4, 0)), 1e-5f, 1e30f, tiny, pa, pb);
  EXPECT_NEAR(d2, 16.0f, 1e-4f);
  EXPECT_VEC3_NEAR(tiny, Vec3(0, -4, 0), 1e-5f);
  EXPECT_VEC3_NEAR(pb, Vec3(0, 4, 0), 1e-6f);

  Vec3 exact(0, -4, 0);
  EXPECT_EQ(gjk.GetClosestPoints(At(point, Vec3()), At(point, Vec3(0, 4, 0)), 1e-5f, 1e30f, exact, pa, pb), 16.0f);
  EXPECT_VEC3_BITS(pa, Vec3(0, 0, 0));
  EXPECT_VEC3_BITS(pb, Vec3(0, 4, 0));
  EXPECT_EQ(gjk.GetNumPoints(), 1u);
}

// Thousands of random pairs of spheres, boxes and rounded boxes, turned and
// placed at random, against exact distances: once with the radii in the
// supports (curved differences) and once on the cores, as the narrow phase
// runs it.
TEST(PhysicsGJK, ClosestPointsMatchExactDistances) {
  TestRandom random(29);
  int overlaps = 0, separated = 0;
  for (int i = 0; i < 3000; ++i) {
    Ref<TestConvexShape> shapes[2];
    Vec3 cores[2];
    float radii[2];
    for (int k = 0; k < 2; ++k) {
      const int kind = int(random.Next() % 3);
      if (kind == 0) {
        radii[k] = random.Uniform(0.1f, 1.0f);
        shapes[k] = new TestSphere(radii[k]);
        cores[k] = Vec3();
      } else {
        const Vec3 h = random.InRange(0.1f, 1.0f);
        radii[k] = kind == 2 ? random.Uniform(0.02f, 0.3f) * h.ReduceMin() : 0.0f;
        shapes[k] = new TestBox(h, radii[k]);
        cores[k] = h - Vec3::sReplicate(radii[k]);
      }
    }
    const Mat44 ta = random.Placement(1);
    const Mat44 tb = random.Placement(1.8f);
    const auto boxA = physics_test::RoundedBox::From(ta, cores[0], radii[0]);
    const auto boxB = physics_test::RoundedBox::From(tb, cores[1], radii[1]);

    for (bool withRadius : {true, false}) {
      const double exact = withRadius ? physics_test::ShapeDistance(boxA, boxB) : physics_test::CoreDistance(boxA, boxB);
      const Support a{shapes[0].GetPtr(), ta, Vec3(1, 1, 1), withRadius};
      const Support b{shapes[1].GetPtr(), tb, Vec3(1, 1, 1), withRadius};
      ClosestPoints gjk;
      Vec3 v = tb.GetTranslation() - ta.GetTranslation(), pa, pb;
      const float d2 = gjk.GetClosestPoints(a, b, 1e-5f, 1e30f, v, pa, pb);
      const double tol = 2e-4 * std::max(1.0, exact);
      const double rA = withRadius ? radii[0] : 0.0, rB = withRadius ? radii[1] : 0.0;
      if (exact == 0.0) {
        ++overlaps;
        // Overlap: 0, or a v within GJK's tolerance (1e-5) that counts as
        // touching; pairs that only just touch may stop within the test's.
        const double depth = physics_test::PenetrationDepth(boxA, boxB, withRadius);
        EXPECT_LE(std::sqrt(d2), depth > tol ? 1e-5 : tol) << i << " depth " << depth;
        continue;
      }
      ++separated;
      const double d = std::sqrt(double(d2));
      ASSERT_NEAR(d, exact, tol) << "pair " << i << (withRadius ? " with radii" : " cores");
      EXPECT_NEAR((pa - pb).Length(), exact, tol) << i;
      // The witnesses lie on the shapes and make v.
      EXPECT_NEAR(boxA.CoreDistance(physics_test::D3(pa)), rA, tol) << i;
      EXPECT_NEAR(boxB.CoreDistance(physics_test::D3(pb)), rB, tol) << i;
      EXPECT_NEAR(((pa - pb) - v).Length(), 0.0f, tol) << i;
    }
  }
  // Both outcomes are well represented.
  EXPECT_GT(overlaps, 800);
  EXPECT_GT(separated, 1000);
}

TEST(PhysicsGJK, ClosestPointsOfPointClouds) {
  // A unit cube as 8 points against a point above its top face.
  std::vector<Vec3> cube;
  for (int i = 0; i < 8; ++i) cube.push_back(Vec3(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
  const TestPointCloud cloud(cube);
  const TestSphere point(0.0f);
  ClosestPoints gjk;
  Vec3 v(0, 1, 0), pa, pb;
  const float d2 = gjk.GetClosestPoints(At(cloud, Vec3()), At(point, Vec3(0.3f, 3, -0.2f)), 1e-5f, 1e30f, v, pa, pb);
  EXPECT_NEAR(d2, 4.0f, 1e-5f);
  EXPECT_VEC3_NEAR(pa, Vec3(0.3f, 1, -0.2f), 1e-5f);
  EXPECT_VEC3_NEAR(v, Vec3(0, -2, 0), 1e-5f);
}

TEST(PhysicsGJK, RayCast) {
  const TestSphere sphere(1.0f);
  const ConvexShapeSupport s{&sphere, Vec3(1, 1, 1), true};
  RayGJK gjk;
  float f = 1.0f;
  ASSERT_TRUE(gjk.CastRay(Vec3(-3, 0, 0), Vec3(6, 0, 0), 1e-4f, s, f));
  EXPECT_NEAR(f, 1.0f / 3.0f, 1e-4f);

  const TestBox rounded(Vec3(1, 1, 1), 0.1f);
  const ConvexShapeSupport r{&rounded, Vec3(1, 1, 1), true};
  f = 1.0f;
  ASSERT_TRUE(gjk.CastRay(Vec3(-5, 0, 0), Vec3(10, 0, 0), 1e-4f, r, f));
  EXPECT_NEAR(f, 0.4f, 1e-4f);
  // Off-centre the rounded edge is met later than the flat face would be.
  f = 1.0f;
  ASSERT_TRUE(gjk.CastRay(Vec3(-5, 0.95f, 0.95f), Vec3(10, 0, 0), 1e-4f, r, f));
  EXPECT_GT(f, 0.4f);

  const struct {
    Vec3 origin, direction;
    float entry;
    bool hit;
    float fraction;
  } cases[] = {
      {Vec3(0.2f, 0.1f, 0), Vec3(5, 0, 0), 1.0f, true, 0.0f},  // inside: 0
      {Vec3(0.2f, 0.1f, 0), Vec3(0, 0, 0), 1.0f, true, 0.0f},  // inside, zero direction
      {Vec3(-3, 0, 0), Vec3(0, 0, 0), 1.0f, false, 0.0f},      // outside, zero direction
      {Vec3(-3, 0, 0), Vec3(-6, 0, 0), 1.0f, false, 0.0f},     // pointing away
      {Vec3(-3, 0, 0), Vec3(6, 0, 0), 0.3f, false, 0.0f},      // beyond the fraction of interest
      {Vec3(-3, 2, 0), Vec3(6, 0, 0), 1.0f, false, 0.0f},      // passing by
  };
  for (const auto& c : cases) {
    float fraction = c.entry;
    EXPECT_EQ(gjk.CastRay(c.origin, c.direction, 1e-4f, s, fraction), c.hit);
    EXPECT_EQ(fraction, c.hit ? c.fraction : c.entry);
  }
  // A tangent ray either hits within the tolerance or misses; it ends.
  float graze = 1.0f;
  if (gjk.CastRay(Vec3(-3, 1, 0), Vec3(6, 0, 0), 1e-4f, s, graze)) {
    EXPECT_NEAR(graze, 0.5f, 0.01f);
  }
}

TEST(PhysicsGJK, ShapeCast) {
  const TestSphere sphere(1.0f);
  ClosestPoints gjk;
  float f = 1.0f;
  Vec3 pa, pb, axis;
  ASSERT_TRUE(gjk.CastShape(At(sphere, Vec3()), At(sphere, Vec3(4, 0, 0)), Vec3(4, 0, 0), 1e-4f, f, pa, pb, axis));
  EXPECT_NEAR(f, 0.5f, 1e-4f);
  EXPECT_LT(axis.x, 0.0f);
  EXPECT_NEAR(axis.Normalized().x, -1.0f, 1e-5f);
  EXPECT_VEC3_NEAR(pa, Vec3(1, 0, 0), 1e-3f);
  EXPECT_VEC3_NEAR(pb, Vec3(3, 0, 0), 1e-3f);

  // Overlapping at the start: a hit at 0 with the negated displacement.
  f = 1.0f;
  ASSERT_TRUE(gjk.CastShape(At(sphere, Vec3()), At(sphere, Vec3(1, 0, 0)), Vec3(0, 3, 0), 1e-4f, f, pa, pb, axis));
  EXPECT_EQ(f, 0.0f);
  EXPECT_VEC3_BITS(axis, Vec3(-0.0f, -3, -0.0f));
  // Zero displacement: a miss when apart, a hit at 0 with a zero axis when not.
  f = 1.0f;
  EXPECT_FALSE(gjk.CastShape(At(sphere, Vec3()), At(sphere, Vec3(3, 0, 0)), Vec3(), 1e-4f, f, pa, pb, axis));
  ASSERT_TRUE(gjk.CastShape(At(sphere, Vec3()), At(sphere, Vec3(1, 0, 0)), Vec3(), 1e-4f, f, pa, pb, axis));
  EXPECT_EQ(axis.LengthSq(), 0.0f);

  // Misses write nothing: moving away, and contact beyond the fraction.
  Vec3 keepA(9, 9, 9), keepB(8, 8, 8), keepAxis(7, 7, 7);
  f = 1.0f;
  EXPECT_FALSE(gjk.CastShape(At(sphere, Vec3()), At(sphere, Vec3(4, 0, 0)), Vec3(-4, 0, 0), 1e-4f, f, keepA, keepB,
                             keepAxis));
  f = 0.4f;
  EXPECT_FALSE(gjk.CastShape(At(sphere, Vec3()), At(sphere, Vec3(4, 0, 0)), Vec3(4, 0, 0), 1e-4f, f, keepA, keepB,
                             keepAxis));
  EXPECT_EQ(f, 0.4f);
  EXPECT_VEC3_BITS(keepA, Vec3(9, 9, 9));
  EXPECT_VEC3_BITS(keepB, Vec3(8, 8, 8));
  EXPECT_VEC3_BITS(keepAxis, Vec3(7, 7, 7));

  // A box swept onto a box at an angle: the advance never overshoots.
  const TestBox box(Vec3(0.5f, 0.5f, 0.5f));
  const Support moving{&box, Mat44::sRotationTranslation(Quat(0, 0, 0.38268343f, 0.92387953f), Vec3(-3, 0.2f, 0)),
                       Vec3(1, 1, 1), true};
  f = 1.0f;
  ASSERT_TRUE(gjk.CastShape(moving, At(box, Vec3(0, 0, 0)), Vec3(6, 0, 0), 1e-4f, f, pa, pb, axis));
  // The turned box reaches x = -0.5 with its corner at 0.5·√2 from its centre.
  EXPECT_NEAR(f, (3.0f - 0.5f - 0.70710678f) / 6.0f, 1e-4f);
  EXPECT_NEAR(pb.x, -0.5f, 1e-3f);
}

// At the iteration limit the contact point is carried back to A's start, as
// at a contact: with no tolerance the advance never quite closes the gap.
TEST(PhysicsGJK, ShapeCastLimitExitCarriesThePointBack) {
  const TestSphere sphere(1.0f);
  ClosestPoints gjk;
  float f = 1.0f;
  Vec3 pa, pb, axis;
  ASSERT_TRUE(gjk.CastShape(At(sphere, Vec3()), At(sphere, Vec3(4, 0.5f, 0)), Vec3(4, 0, 0), 0.0f, f, pa, pb, axis));
  const float expect = (4.0f - std::sqrt(4.0f - 0.25f)) / 4.0f;
  EXPECT_NEAR(f, expect, 1e-4f);
  // On A at its start: within A's unit sphere about the origin.
  EXPECT_NEAR(pa.Length(), 1.0f, 1e-3f);
  EXPECT_NEAR((pb - Vec3(4, 0.5f, 0)).Length(), 1.0f, 1e-3f);
}
