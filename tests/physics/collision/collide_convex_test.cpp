// Convex against convex: worked manifolds of both paths (normals, points,
// separations and feature ids, which the contact cache matches), the
// helpers of the contact stage, the crafted cases of what the routine mends,
// and the separating-axis statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "physics/collision/CollideConvexVsConvex.h"
#include "physics/collision/CollideConvexVsConvexInternal.h"
#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/shapes/ConvexHullShape.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/ConvexShapes3.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

const Vec3 kOne(1, 1, 1);

struct Collision {
  bool hit = false;
  ContactManifold m;
  uint64_t tested = 0, passed = 0;  // added to the separating-axis counters
};

Collision Collide(const ConvexShape& a, const Mat44& ta, const Vec3& sa, const ConvexShape& b, const Mat44& tb,
                  const Vec3& sb, float maxSeparation = 0.0f) {
  Collision c;
  const uint64_t tested = gSATStats.mNumEdgePairsTested, passed = gSATStats.mNumGaussPassed;
  c.hit = CollideConvexVsConvex(a, ta, sa, b, tb, sb, maxSeparation, c.m);
  c.tested = gSATStats.mNumEdgePairsTested - tested;
  c.passed = gSATStats.mNumGaussPassed - passed;
  return c;
}

struct Expected {
  Vec3 onA, onB;
  float separation;
  uint32_t id;
};

// A clipped manifold's deepest penetration is minus its smallest written
// separation; a single contact keeps minus the axis's separation.
void ExpectContacts(const ContactManifold& m, const std::vector<Expected>& expected, float tol = 2e-6f) {
  ASSERT_EQ(m.mCount, expected.size());
  float smallest = 1e30f;
  for (uint32_t i = 0; i < m.mCount; ++i) {
    const ContactPoint& c = m.mContacts[i];
    SCOPED_TRACE(testing::Message() << "contact " << i);
    EXPECT_VEC3_NEAR(c.mPointOn1, expected[i].onA, tol);
    EXPECT_VEC3_NEAR(c.mPointOn2, expected[i].onB, tol);
    EXPECT_NEAR(c.mSeparation, expected[i].separation, tol);
    EXPECT_EQ(c.mFeatureID, expected[i].id) << std::hex << c.mFeatureID;
    smallest = std::min(smallest, c.mSeparation);
  }
  if (m.mCount > 1 || (m.mContacts[0].mFeatureID & 0xFFFFFFFCu) != 0)
    EXPECT_EQ(m.mDeepestPenetration, -smallest);
  else
    EXPECT_NEAR(m.mDeepestPenetration, -smallest, tol);
  for (uint32_t i = m.mCount; i < ContactManifold::kMaxContacts; ++i) {
    EXPECT_EQ(m.mContacts[i].mFeatureID, 0u);
    EXPECT_VEC3_BITS(m.mContacts[i].mPointOn1, Vec3());
  }
}

// A box whose supporting faces come wound clockwise seen from outside, with
// the box's polyhedron (so the pair takes the separating-axis path).
class ClockwiseBox : public TestBox {
 public:
  explicit ClockwiseBox(const Vec3& half) : TestBox(half), mBox(half, 0.0f, 1000.0f) {}
  const Polyhedron* GetPolyhedron() const override { return mBox.GetPolyhedron(); }
  void GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const override {
    mBox.GetSupportingFace(direction, scale, out);
    std::reverse(out.mCorners, out.mCorners + out.mCount);
  }

 private:
  BoxShape mBox;
};

}  // namespace

// Face against face: the reference face, the clipped corners and their ids.
TEST(PhysicsCollideConvex, BoxesFaceOnFace) {
  const BoxShape unit(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f);
  const BoxShape wide(Vec3(2, 0.5f, 2), 0.0f, 1000.0f);
  const float d = 0.00999999f;  // 0.5 - (0.99 - 0.5) in floats

  // B's -y face in corner order; A's face is the reference, B's corners are clipped.
  Collision c = Collide(unit, At(Vec3()), kOne, unit, At(Vec3(0, 0.9f, 0)), kOne);
  ASSERT_TRUE(c.hit);
  EXPECT_VEC3_BITS(c.m.mNormal, Vec3(0, 1, 0));
  EXPECT_NEAR(c.m.mDeepestPenetration, 0.1f, 1e-6f);
  ExpectContacts(c.m, {{Vec3(-0.5f, 0.5f, -0.5f), Vec3(-0.5f, 0.4f, -0.5f), -0.1f, 0x1000},
                       {Vec3(0.5f, 0.5f, -0.5f), Vec3(0.5f, 0.4f, -0.5f), -0.1f, 0x1001},
                       {Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.4f, 0.5f), -0.1f, 0x1002},
                       {Vec3(-0.5f, 0.5f, 0.5f), Vec3(-0.5f, 0.4f, 0.5f), -0.1f, 0x1003}});
  EXPECT_EQ(c.tested, 144u);
  EXPECT_EQ(c.passed, 0u);

  c = Collide(wide, At(Vec3()), kOne, unit, At(Vec3(0, 0.99f, 0)), kOne);
  ASSERT_TRUE(c.hit);
  ExpectContacts(c.m, {{Vec3(-0.5f, 0.5f, -0.5f), Vec3(-0.5f, 0.49f, -0.5f), -d, 0x1000},
                       {Vec3(0.5f, 0.5f, -0.5f), Vec3(0.5f, 0.49f, -0.5f), -d, 0x1001},
                       {Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.49f, 0.5f), -d, 0x1002},
                       {Vec3(-0.5f, 0.5f, 0.5f), Vec3(-0.5f, 0.49f, 0.5f), -d, 0x1003}});

  // The other way round the small face is the reference: the wide face is
  // cut at each side 1e-4 out, and the crossings carry bit 31, the side in
  // bits 16 and up and the label of the side they cross in the low bits:
  // here every crossing is a corner of the reference face, where its side
  // meets the piece of the side before (0x8000 | that side), so the four
  // ids differ.
  c = Collide(unit, At(Vec3(0, 0.99f, 0)), kOne, wide, At(Vec3()), kOne);
  ASSERT_TRUE(c.hit);
  EXPECT_VEC3_BITS(c.m.mNormal, Vec3(0, -1, 0));
  const float e = 0.5001f;
  ExpectContacts(c.m, {{Vec3(-e, 0.49f, e), Vec3(-e, 0.5f, e), -d, 0x80038002},
                       {Vec3(e, 0.49f, e), Vec3(e, 0.5f, e), -d, 0x80028001},
                       {Vec3(e, 0.49f, -e), Vec3(e, 0.5f, -e), -d, 0x80018000},
                       {Vec3(-e, 0.49f, -e), Vec3(-e, 0.5f, -e), -d, 0x80038000}});

  // Overhanging the +x side (side 2 of the wide box's +y face).
  c = Collide(wide, At(Vec3()), kOne, unit, At(Vec3(1.8f, 0.99f, 0)), kOne);
  ASSERT_TRUE(c.hit);
  ExpectContacts(c.m, {{Vec3(1.3f, 0.5f, -0.5f), Vec3(1.3f, 0.49f, -0.5f), -d, 0x1000},
                       {Vec3(2.0001f, 0.5f, -0.5f), Vec3(2.0001f, 0.49f, -0.5f), -d, 0x80021000},
                       {Vec3(2.0001f, 0.5f, 0.5f), Vec3(2.0001f, 0.49f, 0.5f), -d, 0x80021002},
                       {Vec3(1.3f, 0.5f, 0.5f), Vec3(1.3f, 0.49f, 0.5f), -d, 0x1003}});

  // A corner 0.0005 beyond the side: its crossing lies within 0.001 of it
  // and keeps the corner's id.
  c = Collide(wide, At(Vec3()), kOne, unit, At(Vec3(1.5005f, 0.99f, 0)), kOne);
  ASSERT_TRUE(c.hit);
  ASSERT_EQ(c.m.mCount, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(c.m.mContacts[i].mFeatureID, 0x1000u + i);
  EXPECT_NEAR(c.m.mContacts[1].mPointOn2.x, 2.0001f, 1e-6f);

  // Reference face of B: A's face is much less aligned than B's, so A's
  // corners are clipped and carry bit 29.
  c = Collide(unit, At(Vec3(0, 0.95f, 0), About(Vec3(0, 0, 1), 20)), kOne, wide, At(Vec3()), kOne, 0.5f);
  ASSERT_TRUE(c.hit);
  EXPECT_VEC3_NEAR(c.m.mNormal, Vec3(0, -1, 0), 1e-6f);
  ASSERT_GT(c.m.mCount, 0u);
  for (uint32_t i = 0; i < c.m.mCount; ++i) {
    EXPECT_EQ(c.m.mContacts[i].mFeatureID & 0xF0000000u, 0x20000000u) << std::hex << c.m.mContacts[i].mFeatureID;
    EXPECT_NEAR(c.m.mContacts[i].mPointOn2.y, 0.5f, 1e-6f);  // projected onto B's face
  }
}

TEST(PhysicsCollideConvex, TiltedAndPolygonalIncidentFaces) {
  // Tilted by 0.1 rad about z: only the two corners that reach the
  // reference plane are kept with maxSeparation 0.
  const BoxShape unit(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f);
  const BoxShape slab(Vec3(5, 0.5f, 5), 0.0f, 1000.0f);
  const float lowest = 0.5f * std::cos(0.1f) + 0.5f * std::sin(0.1f);
  Collision c = Collide(slab, At(Vec3()), kOne, unit, At(Vec3(0, 0.49f + lowest, 0), About(Vec3(0, 0, 1), 5.729578f)),
                        kOne);
  ASSERT_TRUE(c.hit);
  ASSERT_EQ(c.m.mCount, 2u);
  for (uint32_t i = 0; i < 2; ++i) EXPECT_NEAR(c.m.mContacts[i].mSeparation, -0.01f, 1e-5f);

  // A cylinder's twelve-corner cap on a box: the deepest (the first of
  // equals), the one farthest from it, the one spanning the largest triangle
  // with them, the one farthest outside it; written in corner order.
  const CylinderShape cylinder(0.5f, 1.0f, 0.0f, 1000.0f);
  c = Collide(slab, At(Vec3()), kOne, cylinder, At(Vec3(0, 0.99f, 0)), kOne);
  ASSERT_TRUE(c.hit);
  EXPECT_VEC3_BITS(c.m.mNormal, Vec3(0, 1, 0));
  ASSERT_EQ(c.m.mCount, 4u);
  const uint32_t ids[] = {0x1000, 0x1003, 0x1006, 0x1009};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c.m.mContacts[i].mFeatureID, ids[i]);
    EXPECT_NEAR(c.m.mContacts[i].mSeparation, -0.01f, 1e-6f);
  }

  // The same cap tilted so that one corner is deepest: that corner is kept
  // whatever its place in the list.
  c = Collide(slab, At(Vec3()), kOne, cylinder, At(Vec3(0, 1.02f, 0), About(Vec3(1, 0, 1).Normalized(), 3)), kOne,
              0.1f);
  ASSERT_TRUE(c.hit);
  float deepest = 1e30f;
  for (uint32_t i = 0; i < c.m.mCount; ++i) deepest = std::min(deepest, c.m.mContacts[i].mSeparation);
  EXPECT_LT(deepest, -0.01f);
  EXPECT_FLOAT_EQ(c.m.mDeepestPenetration, -deepest);
}

TEST(PhysicsCollideConvex, EdgeAgainstEdge) {
  const BoxShape box(Vec3(1, 1, 1), 0.0f, 1000.0f);
  const Collision c = Collide(box, At(Vec3(), About(Vec3(0, 0, 1), 45)), kOne, box,
                              At(Vec3(0, 2.728427f, 0), About(Vec3(1, 0, 0), 45)), kOne);
  ASSERT_TRUE(c.hit);
  EXPECT_VEC3_NEAR(c.m.mNormal, Vec3(0, 1, 0), 1e-6f);
  EXPECT_NEAR(c.m.mDeepestPenetration, 0.1f, 1e-6f);
  ExpectContacts(c.m, {{Vec3(0, 1.414214f, 0), Vec3(0, 1.314214f, 0), -0.1f, 0x4000100B}}, 1e-6f);
  EXPECT_EQ(c.m.mDeepestPenetration, -c.m.mContacts[0].mSeparation);
  EXPECT_EQ(c.tested, 144u);
  EXPECT_EQ(c.passed, 10u);

  // Lifted beyond maxSeparation: no contact, yet every pair was tested.
  const Collision apart = Collide(box, At(Vec3(), About(Vec3(0, 0, 1), 45)), kOne, box,
                                  At(Vec3(0, 2.9f, 0), About(Vec3(1, 0, 0), 45)), kOne, 0.05f);
  EXPECT_FALSE(apart.hit);
  EXPECT_EQ(apart.m.mCount, 0u);
  EXPECT_EQ(apart.tested, 144u);
}

// Mirroring a box changes nothing about the solid: the same normal,
// separation and points (ids follow the mirrored face's reversed order).
TEST(PhysicsCollideConvex, MirroredBoxesGiveTheUnscaledContacts) {
  const BoxShape box(Vec3(0.5f, 0.7f, 0.3f), 0.0f, 1000.0f);
  const Mat44 ta = At(Vec3(0.1f, 0, 0), About(Vec3(0.3f, 1, 0.2f).Normalized(), 25));
  const Mat44 tb = At(Vec3(0.2f, 1.1f, 0.1f), About(Vec3(1, 0.2f, 0.4f).Normalized(), 10));
  const Collision plain = Collide(box, ta, kOne, box, tb, kOne, 0.01f);
  ASSERT_TRUE(plain.hit);
  for (const Vec3& sa : {Vec3(-1, 1, 1), Vec3(1, 1, 1), Vec3(1, -1, -1), Vec3(-1, -1, -1)})
    for (const Vec3& sb : {Vec3(1, 1, 1), Vec3(1, 1, -1)}) {
      SCOPED_TRACE(testing::Message() << sa.x << sa.y << sa.z << " " << sb.z);
      const Collision c = Collide(box, ta, sa, box, tb, sb, 0.01f);
      ASSERT_TRUE(c.hit);
      EXPECT_VEC3_NEAR(c.m.mNormal, plain.m.mNormal, 1e-5f);
      EXPECT_NEAR(c.m.mDeepestPenetration, plain.m.mDeepestPenetration, 1e-5f);
      ASSERT_EQ(c.m.mCount, plain.m.mCount);
      for (uint32_t i = 0; i < plain.m.mCount; ++i) {
        bool found = false;
        for (uint32_t j = 0; j < c.m.mCount; ++j)
          found = found || ((c.m.mContacts[j].mPointOn1 - plain.m.mContacts[i].mPointOn1).Length() < 1e-5f &&
                            (c.m.mContacts[j].mPointOn2 - plain.m.mContacts[i].mPointOn2).Length() < 1e-5f);
        EXPECT_TRUE(found) << "contact " << i;
      }
    }
}

TEST(PhysicsCollideConvex, DistancePathSinglesAndSegments) {
  const SphereShape one(1.0f), half(0.5f);
  Collision c = Collide(one, At(Vec3()), kOne, half, At(Vec3(1.2f, 0, 0)), kOne);
  ASSERT_TRUE(c.hit);
  EXPECT_VEC3_BITS(c.m.mNormal, Vec3(1, 0, 0));
  EXPECT_NEAR(c.m.mDeepestPenetration, 0.3f, 1e-6f);
  ExpectContacts(c.m, {{Vec3(1, 0, 0), Vec3(0.7f, 0, 0), -0.3f, 1}});
  EXPECT_EQ(c.tested, 0u);

  // Rounded box: the radius is in the points, not in GJK's cores.
  const BoxShape rounded(Vec3(1, 1, 1), 0.1f, 1000.0f);
  c = Collide(rounded, At(Vec3()), kOne, half, At(Vec3(0, 1.3f, 0)), kOne);
  ASSERT_TRUE(c.hit);
  ExpectContacts(c.m, {{Vec3(0, 1, 0), Vec3(0, 0.8f, 0), -0.2f, 1}});
  // Radii scale by the smallest |scale|.
  c = Collide(one, At(Vec3()), Vec3(-2, 2, 2), half, At(Vec3(2.4f, 0, 0)), Vec3(2, 2, 2));
  ASSERT_TRUE(c.hit);
  ExpectContacts(c.m, {{Vec3(2, 0, 0), Vec3(1.4f, 0, 0), -0.6f, 1}});

  // A gap of exactly maxSeparation still counts; a wider one does not.
  c = Collide(one, At(Vec3()), kOne, one, At(Vec3(2.1f, 0, 0)), kOne, 0.1f);
  ASSERT_TRUE(c.hit);
  EXPECT_NEAR(c.m.mContacts[0].mSeparation, 0.1f, 1e-6f);
  EXPECT_LT(c.m.mDeepestPenetration, 0.0f);
  c = Collide(one, At(Vec3()), kOne, one, At(Vec3(2.1001f, 0, 0)), kOne, 0.1f);
  EXPECT_FALSE(c.hit);
  EXPECT_EQ(c.m.mCount, 0u);

  // Capsules on a slab: lying, a segment clipped to two contacts; upright,
  // its round end (a face of no corner); crossed capsules, two segments.
  const CapsuleShape capsule(1.0f, 0.5f);
  const BoxShape slab(Vec3(5, 0.5f, 5), 0.0f, 1000.0f);
  c = Collide(slab, At(Vec3()), kOne, capsule, At(Vec3(0, 0.95f, 0), About(Vec3(0, 0, 1), 90)), kOne);
  ASSERT_TRUE(c.hit);
  EXPECT_VEC3_NEAR(c.m.mNormal, Vec3(0, 1, 0), 1e-6f);
  ExpectContacts(c.m, {{Vec3(-1, 0.5f, 0), Vec3(-1, 0.45f, 0), -0.05f, 0x1000},
                       {Vec3(1, 0.5f, 0), Vec3(1, 0.45f, 0), -0.05f, 0x1001}},
                 2e-7f * 8);
  c = Collide(slab, At(Vec3()), kOne, capsule, At(Vec3(0, 1.95f, 0)), kOne);
  ASSERT_TRUE(c.hit);
  ExpectContacts(c.m, {{Vec3(0, 0.5f, 0), Vec3(0, 0.45f, 0), -0.05f, 1}});
  c = Collide(capsule, At(Vec3(), About(Vec3(0, 0, 1), 90)), kOne, capsule,
              At(Vec3(0, 0.95f, 0), About(Vec3(1, 0, 0), 90)), kOne);
  ASSERT_TRUE(c.hit);
  EXPECT_VEC3_NEAR(c.m.mNormal, Vec3(0, 1, 0), 1e-6f);
  ExpectContacts(c.m, {{Vec3(0, 0.5f, 0), Vec3(0, 0.45f, 0), -0.05f, 2}});

  // A triangle under a sphere: the triangle's face is the reference, the
  // sphere's empty face gives the single contact.
  const TriangleShape triangle(Vec3(-1, 0, -1), Vec3(0, 0, 1), Vec3(1, 0, -1), 0.0f, 1000.0f);
  c = Collide(triangle, At(Vec3()), kOne, half, At(Vec3(0, 0.4f, 0)), kOne);
  ASSERT_TRUE(c.hit);
  ExpectContacts(c.m, {{Vec3(0, 0, 0), Vec3(0, -0.1f, 0), -0.1f, 1}});
}

// An upright capsule's round end on a tilted slab: the capsule's supporting
// face is its side line, which lies far above the slab, so every clipped
// point is beyond reach; the distance path's own points make the contact.
TEST(PhysicsCollideConvex, ARoundEndOnASlopeKeepsItsContact) {
  const CapsuleShape capsule(0.9f, 0.3f);
  const BoxShape slab(Vec3(20, 0.5f, 20), 0.0f, 1000.0f);
  const float angle = 0.3f;
  const Vec3 normal(-std::sin(angle), std::cos(angle), 0);
  const Mat44 slabAt = At(normal * -0.5f, About(Vec3(0, 0, 1), angle * 180.0f / 3.14159265f));
  for (float lift : {0.001f, -0.01f}) {
    SCOPED_TRACE(lift);
    const Collision c = Collide(capsule, At(Vec3(0, 0.3f / normal.y + 0.9f + lift, 0)), kOne, slab, slabAt, kOne, 0.02f);
    ASSERT_TRUE(c.hit);
    ASSERT_EQ(c.m.mCount, 1u);
    EXPECT_VEC3_NEAR(c.m.mNormal, -normal, 1e-4f);
    EXPECT_NEAR(c.m.mContacts[0].mSeparation, lift * normal.y, 1e-4f);
    EXPECT_EQ(c.m.mContacts[0].mFeatureID, 3u);
  }
}

// GJK stops once v is within its tolerance (1e-5) of the origin, which on
// flat shapes happens deep inside as readily as at a touch: such a result is
// a penetration for EPA, not a separation with v's meaningless direction.
TEST(PhysicsCollideConvex, CoresWithinTheGJKToleranceArePenetrating) {
  const BoxShape slab(Vec3(5, 0.5f, 5), 0.0f, 1000.0f);
  const CylinderShape cylinder(0.5f, 1.0f, 0.0f, 1000.0f);
  // GJK ends this pair at |v| = 1.35e-6.
  Vec3 v(0, 0.99f, 0), pa, pb;
  const TransformedConvexSupport sa{&slab, At(Vec3()), kOne, false};
  const TransformedConvexSupport sb{&cylinder, At(Vec3(0, 0.99f, 0)), kOne, false};
  GJKClosestPoint<TransformedConvexSupport, TransformedConvexSupport> gjk;
  const float d2 = gjk.GetClosestPoints(sa, sb, 1e-5f, 1e30f, v, pa, pb);
  ASSERT_GT(d2, 1e-12f);
  ASSERT_LE(d2, 1e-10f);
  for (float maxSeparation : {0.0f, 0.02f}) {
    const Collision c = Collide(slab, At(Vec3()), kOne, cylinder, At(Vec3(0, 0.99f, 0)), kOne, maxSeparation);
    ASSERT_TRUE(c.hit) << maxSeparation;
    EXPECT_VEC3_NEAR(c.m.mNormal, Vec3(0, 1, 0), 1e-6f);
    EXPECT_NEAR(c.m.mDeepestPenetration, 0.01f, 1e-6f);
    EXPECT_EQ(c.m.mCount, 4u);
  }
}

TEST(PhysicsCollideConvex, SegmentClosestPoints) {
  struct Case {
    Vec3 p1, q1, p2, q2, c1, c2;
  };
  const Case cases[] = {
      {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5f, 1, -1), Vec3(0.5f, 1, 1), Vec3(0.5f, 0, 0), Vec3(0.5f, 1, 0)},
      // parallel: s = 0 on the first
      {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0), Vec3(0, 0, 0), Vec3(0, 1, 0)},
      // both points
      {Vec3(1, 2, 3), Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(4, 5, 6), Vec3(1, 2, 3), Vec3(4, 5, 6)},
      // a point against a segment, both ways round
      {Vec3(0.25f, 1, 0), Vec3(0.25f, 1, 0), Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.25f, 1, 0), Vec3(0.25f, 0, 0)},
      {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 1, 0), Vec3(2, 1, 0), Vec3(1, 0, 0), Vec3(2, 1, 0)},
      // the closest point beyond an end of the second (t clamped, s again)
      {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(3, 1, 0), Vec3(4, 1, 1), Vec3(2, 0, 0), Vec3(3, 1, 0)},
      {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(-2, 1, -1), Vec3(-1, 1, 0), Vec3(0, 0, 0), Vec3(-1, 1, 0)},
  };
  for (const Case& c : cases) {
    Vec3 c1, c2;
    ClosestPointsSegmentSegment(c.p1, c.q1, c.p2, c.q2, c1, c2);
    EXPECT_VEC3_NEAR(c1, c.c1, 1e-6f);
    EXPECT_VEC3_NEAR(c2, c.c2, 1e-6f);
  }
}

TEST(PhysicsCollideConvex, StableClipIDs) {
  const ClipPoint a{Vec3(0, 0, 0), 0x1002}, b{Vec3(1, 0, 0), 0x80011001};
  struct Case {
    Vec3 x;
    uint32_t edge, base, id;
  };
  const float near = std::sqrt(1.0000001e-6f) * 0.999f;
  const Case cases[] = {
      {Vec3(near, 0, 0), 5, 0x1002, 0x1002},            // at a
      {Vec3(1 - near, 0, 0), 5, 0x1002, 0x80011001},    // at b
      {Vec3(0.5f, 0, 0), 5, 0x1002, 0x80051002},        // between: side and base
      {Vec3(0.5f, 0, 0), 3, 0x80011001, 0x80031001},    // base's low 16 bits only
      {Vec3(0.0011f, 0, 0), 0, 0x20001003, 0x80001003}, // just beyond 0.001
  };
  for (const Case& c : cases) EXPECT_EQ(StableClipID(c.x, a, b, c.edge, c.base), c.id) << std::hex << c.id;
}

TEST(PhysicsCollideConvex, FourContactSelection) {
  // The deepest (3), the one farthest from it (5), the one spanning the
  // widest triangle with those two (0), and of the rest the one most outside
  // that triangle by the larger of its three negated edge areas (2 at 8.5,
  // before 1 at 6; the inner point 4 scores below 0).
  const Vec3 points[] = {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(4, 0, 3.5f), Vec3(0, 0, 3), Vec3(2, 0, 1), Vec3(5, 0, 1.5f)};
  const float depths[] = {0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f};
  uint32_t chosen[4];
  ASSERT_EQ(SelectContactPoints(points, depths, 6, Vec3(0, 1, 0), chosen), 4u);
  EXPECT_EQ(chosen[0], 0u);
  EXPECT_EQ(chosen[1], 2u);
  EXPECT_EQ(chosen[2], 3u);
  EXPECT_EQ(chosen[3], 5u);

  // Four or fewer: all, in order.
  EXPECT_EQ(SelectContactPoints(points, depths, 3, Vec3(0, 1, 0), chosen), 3u);
  EXPECT_EQ(chosen[2], 2u);
  // Five points on a line: no triangle has area, so no fourth.
  std::vector<Vec3> line = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0), Vec3(4, 0, 0)};
  const float flat[5] = {0, 0, 0, 0, 0};
  ASSERT_EQ(SelectContactPoints(line.data(), flat, 5, Vec3(0, 1, 0), chosen), 3u);
  EXPECT_EQ(chosen[0], 0u);
  EXPECT_EQ(chosen[1], 1u);
  EXPECT_EQ(chosen[2], 4u);
}

// What the routine mends.
TEST(PhysicsCollideConvex, ClockwiseReferenceFacesAreWalkedBackwards) {
  // Clipping a clockwise face with only its normal flipped turns every side
  // plane inward and loses the contact.
  const ClockwiseBox clockwise(Vec3(2, 0.5f, 2));
  const BoxShape unit(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f);
  const Collision c = Collide(clockwise, At(Vec3()), kOne, unit, At(Vec3(1.8f, 0.99f, 0)), kOne);
  ASSERT_TRUE(c.hit);
  const float d = 0.00999999f;
  ExpectContacts(c.m, {{Vec3(1.3f, 0.5f, -0.5f), Vec3(1.3f, 0.49f, -0.5f), -d, 0x1000},
                       {Vec3(2.0001f, 0.5f, -0.5f), Vec3(2.0001f, 0.49f, -0.5f), -d, 0x80021000},
                       {Vec3(2.0001f, 0.5f, 0.5f), Vec3(2.0001f, 0.49f, 0.5f), -d, 0x80021002},
                       {Vec3(1.3f, 0.5f, 0.5f), Vec3(1.3f, 0.49f, 0.5f), -d, 0x1003}});
}

TEST(PhysicsCollideConvex, EmptyClipOnTheDistancePathKeepsItsPointsAtTheOrigin) {
  // Two boxes meeting corner to corner at the world origin, as rounded
  // boxes do, along a normal whose supporting faces do not overlap: the
  // single contact is the distance path's pair of points, here both at 0.
  const BoxShape box(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f);
  detail::ContactAxis axis;
  axis.mNormal = Vec3(0, 1, 0);
  axis.mSeparation = 0.0f;
  ContactManifold m;
  ASSERT_EQ(detail::GenerateContacts(box, At(Vec3(-1, -0.5f, 0)), kOne, box, At(Vec3(1, 0.5f, 0)), kOne, 0.1f, axis, m),
            detail::ContactOutcome::kWritten);
  ExpectContacts(m, {{Vec3(), Vec3(), 0.0f, 3}});
  // On the separating-axis path the same clip writes nothing: the routine
  // then asks the distance path.
  axis.mFromSeparatingAxis = true;
  ContactManifold sat;
  EXPECT_EQ(detail::GenerateContacts(box, At(Vec3(-1, -0.5f, 0)), kOne, box, At(Vec3(1, 0.5f, 0)), kOne, 0.1f, axis,
                                     sat),
            detail::ContactOutcome::kClippedAway);
  EXPECT_EQ(sat.mCount, 0u);
}

// Two 64-corner hulls 0.07 into each other whose best face axis is a
// triangle of each, lying side by side: clipping one against the other
// leaves nothing. The pair still overlaps, so the distance path makes the
// contact instead of the pair being lost.
TEST(PhysicsCollideConvex, FacesThatMissEachOtherFallBackToTheDistancePath) {
  std::vector<Vec3> points;
  for (int i = 0; i < 64; ++i) {
    const float y = 1.0f - 2.0f * (float(i) + 0.5f) / 64.0f, r = std::sqrt(1.0f - y * y), a = 2.3999632f * float(i);
    points.push_back(Vec3(r * std::cos(a), y, r * std::sin(a)) * 0.5f);
  }
  const Result<Ref<Shape>> made = ConvexHullShape::sCreate(points, 0.0f, 1000.0f, 1e-4f);
  ASSERT_TRUE(made.IsValid()) << made.GetMessage();
  const ConvexShape& hull = static_cast<const ConvexShape&>(*made.Get());
  const Mat44 ta = Mat44::sRotation(Quat(-0x1.6ceafep-2f, 0x1.1e22eep-2f, 0x1.b5f8c6p-1f, -0x1.0168d4p-2f));
  const Mat44 tb = Mat44::sRotationTranslation(Quat(0x1.d0a82ap-1f, -0x1.124cdap-3f, 0x1.25d684p-2f, -0x1.1a7d9ep-2f),
                                               Vec3(-0x1.2b68dp-8f, 0x1.d254bcp-1f, 0x1.631232p-6f));
  const Collision c = Collide(hull, ta, kOne, hull, tb, kOne, 0.02f);
  EXPECT_GT(c.tested, 0u);  // the separating axes were tried first
  ASSERT_TRUE(c.hit);
  EXPECT_NEAR(c.m.mNormal.Length(), 1.0f, 1e-5f);
  EXPECT_GT(c.m.mNormal.y, 0.9f);
  // Deeper than touching, and no deeper than the best face axis's 0.0698.
  EXPECT_GT(c.m.mDeepestPenetration, 0.05f);
  EXPECT_LT(c.m.mDeepestPenetration, 0.0698f);
  for (uint32_t i = 0; i < c.m.mCount; ++i) EXPECT_LT(c.m.mContacts[i].mSeparation, 0.0f);
}

TEST(PhysicsCollideConvex, MPRStartsInsideShapesThatAreNotCentred) {
  // A box whose corners lie far from its origin, as a hull's or a mesh
  // triangle's may: MPR from the origin, outside the shape, gives a wrong
  // penetration; from the corners' mean, the right one.
  const Polyhedron cube = BoxShape::BuildPolyhedron(Vec3(0.5f, 0.5f, 0.5f));
  std::vector<Vec3> corners;
  for (const Vec3& v : cube.mVertices) corners.push_back(v + Vec3(10, 0, 0));
  class OffsetBox : public TestPointCloud {
   public:
    OffsetBox(std::vector<Vec3> points, const Polyhedron& p) : TestPointCloud(std::move(points)), mPolyhedron(p) {}
    const Polyhedron* GetPolyhedron() const override { return &mPolyhedron; }
    Polyhedron mPolyhedron;
  };
  Polyhedron moved = cube;
  for (Vec3& v : moved.mVertices) v += Vec3(10, 0, 0);
  const OffsetBox offset(corners, moved);
  const Mat44 t = At(Vec3(1, 2, 3));
  const Vec3 scale(2, 1, -1);
  EXPECT_VEC3_NEAR(detail::MPRInnerPoint(offset, t, scale), Vec3(21, 2, 3), 1e-6f);
  // A box's mean is its origin, bit for bit; a shape without a polyhedron
  // starts at its origin.
  const BoxShape box(Vec3(0.3f, 0.7f, 1.1f), 0.0f, 1000.0f);
  const Mat44 turned = At(Vec3(1.5f, -2.25f, 3.125f), About(Vec3(1, 2, 3).Normalized(), 40));
  EXPECT_VEC3_BITS(detail::MPRInnerPoint(box, turned, Vec3(-2, 1, 3)), turned.GetTranslation());
  EXPECT_VEC3_BITS(detail::MPRInnerPoint(SphereShape(1), turned, kOne), turned.GetTranslation());

  // A small sphere core sunk 0.2 into the offset box's top face.
  const TestSphere sphere(0.1f);
  const TransformedConvexSupport a{&offset, At(Vec3()), kOne, false};
  const TransformedConvexSupport b{&sphere, At(Vec3(10, 0.3f, 0)), kOne, false};
  using Penetration = MPR<TransformedConvexSupport, TransformedConvexSupport>;
  Vec3 normal, pa, pb;
  float depth = 0;
  ASSERT_TRUE(Penetration::GetPenetration(a, b, detail::MPRInnerPoint(offset, At(Vec3()), kOne), Vec3(10, 0.3f, 0),
                                          1e-5f, normal, depth, pa, pb));
  EXPECT_VEC3_NEAR(normal, Vec3(0, 1, 0), 1e-4f);
  EXPECT_NEAR(depth, 0.2f, 1e-4f);
  const bool fromOrigin = Penetration::GetPenetration(a, b, Vec3(), Vec3(10, 0.3f, 0), 1e-5f, normal, depth, pa, pb);
  EXPECT_TRUE(fromOrigin);  // and wrong: out through the side, not the top
  EXPECT_VEC3_NEAR(normal, Vec3(1, 0, 0), 1e-4f);
  EXPECT_NEAR(depth, 0.5f, 1e-4f);
}

// NaN or infinite placements give no manifold instead of a non-finite one.
TEST(PhysicsCollideConvex, NonFiniteResultsAreDropped) {
  const BoxShape box(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
  const SphereShape sphere(0.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Mat44 nanPosition = At(Vec3(0, 0.9f, 0));
  nanPosition(0, 3) = nan;
  Mat44 nanRotation = At(Vec3(0, 0.9f, 0));
  nanRotation(1, 1) = nan;
  struct Case {
    const ConvexShape* b;
    Mat44 tb;
    Vec3 sb;
  };
  const Case cases[] = {
      {&box, nanPosition, kOne},       {&box, nanRotation, kOne},       {&box, At(Vec3(0, 0.9f, 0)), Vec3(1, inf, 1)},
      {&sphere, nanPosition, kOne},    {&sphere, nanRotation, kOne},    {&sphere, At(Vec3(0, 0.9f, 0)), Vec3(nan, 1, 1)},
      {&box, At(Vec3(0, 0.9f, 0)), Vec3(nan, nan, nan)},
  };
  for (const Case& c : cases) {
    const Collision r = Collide(box, At(Vec3()), kOne, *c.b, c.tb, c.sb, 0.1f);
    EXPECT_FALSE(r.hit);
    EXPECT_EQ(r.m.mCount, 0u);
    for (const ContactPoint& p : r.m.mContacts) EXPECT_VEC3_BITS(p.mPointOn1, Vec3());
  }
}
