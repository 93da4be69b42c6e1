// EPA and MPR penetration, and the bit-for-bit repeatability of the
// narrow-phase algorithms.
#include <gtest/gtest.h>

#include <bit>
#include <thread>
#include <vector>

#include "physics/collision/CollisionDispatchHelpers.h"
#include "platform/mvl_hash.h"
#include "tests/physics/convex_oracle.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

using Support = TransformedConvexSupport;
using EPA = EPAPenetrationDepth<Support, Support>;
using MPRQuery = MPR<Support, Support>;

Support At(const ConvexShape& shape, const Vec3& position, bool radius = false) {
  return physics_test::PlacedAt(shape, position, radius);
}

struct Penetration {
  bool ok = false;
  Vec3 pa, pb, axis;
};

Penetration RunEPA(const Support& a, const Support& b) {
  EPA epa;
  Penetration r;
  Vec3 v = b.mTransform.GetTranslation() - a.mTransform.GetTranslation();
  r.ok = epa.GetPenetrationDepth(a, b, 1e-5f, v, r.pa, r.pb, r.axis);
  return r;
}

}  // namespace

TEST(PhysicsEPA, OverlappingBoxes) {
  const TestBox box(Vec3(1, 1, 1));
  const Penetration r = RunEPA(At(box, Vec3()), At(box, Vec3(1.5f, 0, 0)));
  ASSERT_TRUE(r.ok);
  EXPECT_VEC3_NEAR(r.axis, Vec3(0.5f, 0, 0), 1e-5f);
  EXPECT_NEAR(r.pa.x, 1.0f, 1e-5f);
  EXPECT_NEAR(r.pb.x, 0.5f, 1e-5f);

  // Off-axis overlap: the shallowest direction wins.
  const Penetration s = RunEPA(At(box, Vec3()), At(box, Vec3(0.3f, -1.8f, 0.5f)));
  ASSERT_TRUE(s.ok);
  EXPECT_VEC3_NEAR(s.axis, Vec3(0, -0.2f, 0), 1e-5f);
  EXPECT_NEAR(s.pa.y, -1.0f, 1e-5f);
  EXPECT_NEAR(s.pb.y, -0.8f, 1e-5f);
}

// Touching cores put the origin on the boundary of the difference: the axis
// is 1e-6 along the true normal, never reversed, whichever side it touches.
TEST(PhysicsEPA, TouchingGivesATinyAxisAlongTheTrueNormal) {
  const TestBox box(Vec3(1, 1, 1));
  const Vec3 offsets[] = {Vec3(2, 0, 0),     Vec3(-2, 0, 0),     Vec3(0, 2, 0),      Vec3(0, -2, 0),
                          Vec3(0, 0, 2),     Vec3(0, 0, -2),     Vec3(2, 0.5f, 0.3f), Vec3(-0.7f, 2, 0.4f),
                          Vec3(0.25f, -0.5f, -2)};
  for (const Vec3& offset : offsets) {
    const Penetration r = RunEPA(At(box, Vec3()), At(box, offset));
    ASSERT_TRUE(r.ok) << offset.x << " " << offset.y << " " << offset.z;
    // The axis of largest offset, with its sign.
    Vec3 n;
    const Vec3 m = offset.Abs();
    const int axis = m.x >= m.y && m.x >= m.z ? 0 : (m.y >= m.z ? 1 : 2);
    n[axis] = offset[axis] > 0 ? 1.0f : -1.0f;
    EXPECT_VEC3_NEAR(r.axis, n * 1e-6f, 1e-9f);
    EXPECT_NEAR(r.pa[axis], n[axis], 1e-5f);
    EXPECT_NEAR(r.pb[axis], n[axis], 1e-5f);
  }
}

TEST(PhysicsEPA, SpheresAndFailures) {
  // Unit spheres one apart, radius in the supports: depth 1 along the centres.
  const TestSphere sphere(1.0f);
  const Penetration r = RunEPA(At(sphere, Vec3(), true), At(sphere, Vec3(0, 1, 0), true));
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.axis.Length(), 1.0f, 2e-4f);
  EXPECT_NEAR(r.axis.Normalized().y, 1.0f, 2e-4f);

  // Separated: false with GJK's answer, zero points after its early stop.
  EPA epa;
  Vec3 v(1, 0, 0), pa(5, 5, 5), pb(6, 6, 6), axis;
  EXPECT_FALSE(epa.GetPenetrationDepth(At(sphere, Vec3(), true), At(sphere, Vec3(3, 0, 0), true), 1e-5f, v, pa, pb, axis));
  EXPECT_VEC3_BITS(pa, Vec3());
  EXPECT_VEC3_BITS(pb, Vec3());
  EXPECT_VEC3_BITS(axis, v);

  // Two single points in one place: every support is the same point, no face
  // of the start survives, and nothing is written.
  const TestPointCloud point({Vec3(0, 0, 0)});
  Vec3 keepA(1, 2, 3), keepB(4, 5, 6), keepAxis(7, 8, 9), s(1, 0, 0);
  EXPECT_FALSE(epa.GetPenetrationDepth(At(point, Vec3()), At(point, Vec3()), 1e-5f, s, keepA, keepB, keepAxis));
  EXPECT_VEC3_BITS(keepA, Vec3(1, 2, 3));
  EXPECT_VEC3_BITS(keepB, Vec3(4, 5, 6));
  EXPECT_VEC3_BITS(keepAxis, Vec3(7, 8, 9));
}

// Random overlapping boxes, turned: EPA's depth is the least overlap over
// the separating-axis candidates (exact for boxes), and MPR, which measures along the line of centres, never
// reports less.
TEST(PhysicsEPA, BoxesMatchTheSeparatingAxisDepth) {
  TestRandom random(2029);
  int deep = 0;
  for (int i = 0; i < 1500; ++i) {
    const TestBox a(random.InRange(0.2f, 1.0f)), b(random.InRange(0.2f, 1.0f));
    const Mat44 ta = random.Placement(0.3f), tb = random.Placement(0.8f);
    const auto ba = physics_test::RoundedBox::From(ta, a.mHalfExtent, 0);
    const auto bb = physics_test::RoundedBox::From(tb, b.mHalfExtent, 0);
    const double depth = physics_test::CoreOverlap(ba, bb);
    if (depth < 1e-3) continue;
    ++deep;
    const Support sa{&a, ta, Vec3(1, 1, 1), false}, sb{&b, tb, Vec3(1, 1, 1), false};
    const Penetration r = RunEPA(sa, sb);
    ASSERT_TRUE(r.ok) << i;
    EXPECT_NEAR(r.axis.Length(), depth, 2e-4) << i;
    // The contact points lie on the deepest face's plane: they are apart by
    // the depth along the axis. (They need not differ by the axis itself:
    // of two coplanar faces of the polytope the earlier one is taken, and
    // the foot of the origin may lie on the later.)
    EXPECT_NEAR((r.pa - r.pb).Dot(r.axis.Normalized()), depth, 2e-4) << i;
    // Moving B along the axis by the depth leaves the cores just touching.
    Mat44 moved = tb;
    moved.SetTranslation(tb.GetTranslation() + r.axis);
    EXPECT_NEAR(physics_test::CoreOverlap(ba, physics_test::RoundedBox::From(moved, b.mHalfExtent, 0)), 0.0, 3e-4) << i;

    Vec3 n, pa, pb;
    float mprDepth = 0;
    ASSERT_TRUE(MPRQuery::GetPenetration(sa, sb, ta.GetTranslation(), tb.GetTranslation(), 1e-5f, n, mprDepth, pa, pb));
    EXPECT_NEAR(n.Length(), 1.0f, 1e-5f);
    EXPECT_GE(mprDepth, depth - 2e-4) << i;
  }
  EXPECT_GT(deep, 500);
}

TEST(PhysicsMPR, Penetration) {
  const TestBox box(Vec3(1, 1, 1));
  Vec3 n, pa, pb;
  float depth = -1;
  ASSERT_TRUE(MPRQuery::GetPenetration(At(box, Vec3()), At(box, Vec3(1.5f, 0.3f, 0.2f)), Vec3(), Vec3(1.5f, 0.3f, 0.2f),
                                       1e-5f, n, depth, pa, pb));
  EXPECT_VEC3_NEAR(n, Vec3(1, 0, 0), 1e-6f);
  EXPECT_NEAR(depth, 0.5f, 1e-5f);
  EXPECT_NEAR(pa.x, 1.0f, 1e-5f);
  EXPECT_NEAR(pb.x, 0.5f, 1e-5f);

  // Centres on one axis: the first support lies on the line, and the depth
  // is how far along the normal it reaches.
  const TestSphere sphere(1.0f);
  ASSERT_TRUE(MPRQuery::GetPenetration(At(sphere, Vec3(), true), At(sphere, Vec3(1.5f, 0, 0), true), Vec3(),
                                       Vec3(1.5f, 0, 0), 1e-5f, n, depth, pa, pb));
  EXPECT_VEC3_BITS(n, Vec3(1, 0, 0));
  EXPECT_NEAR(depth, 0.5f, 1e-6f);
  EXPECT_VEC3_NEAR(pa, Vec3(1, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(pb, Vec3(0.5f, 0, 0), 1e-6f);

  // Coinciding inner points start from (1e-5, 0, 0) and still overlap.
  EXPECT_TRUE(MPRQuery::GetPenetration(At(box, Vec3()), At(box, Vec3(0.1f, 0, 0)), Vec3(), Vec3(), 1e-5f, n, depth, pa,
                                       pb));
  EXPECT_GE(depth, 0.0f);

  // Separated: false, nothing written.
  Vec3 keepN(1, 2, 3);
  float keepDepth = 7;
  EXPECT_FALSE(MPRQuery::GetPenetration(At(box, Vec3()), At(box, Vec3(3, 0.5f, 0)), Vec3(), Vec3(3, 0.5f, 0), 1e-5f,
                                        keepN, keepDepth, pa, pb));
  EXPECT_VEC3_BITS(keepN, Vec3(1, 2, 3));
  EXPECT_EQ(keepDepth, 7.0f);
}

namespace {

// Every output of GJK, EPA, MPR and the casts over a fixed set of random
// pairs, hashed by its bits.
uint64_t HashOfQueries() {
  TestRandom random(4129);
  mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
  auto put = [&](const Vec3& v) { h.bytes(&v, sizeof(v)); };
  std::vector<Vec3> cloudPoints;
  for (int i = 0; i < 32; ++i) cloudPoints.push_back(random.InBox(0.7f));
  const TestPointCloud cloud(cloudPoints);
  const TestBox box(Vec3(0.6f, 0.4f, 0.8f), 0.1f);
  const TestSphere sphere(0.5f);
  const TestConvexShape* shapes[] = {&cloud, &box, &sphere};
  for (int i = 0; i < 150; ++i) {
    const Support a{shapes[random.Next() % 3], random.Placement(0.5f),
                    Vec3(1, 1, 1), (random.Next() & 1) != 0};
    const Support b{shapes[random.Next() % 3], random.Placement(1.5f),
                    Vec3(1, 1, 1), (random.Next() & 1) != 0};
    GJKClosestPoint<Support, Support> gjk;
    Vec3 v = b.mTransform.GetTranslation() - a.mTransform.GetTranslation(), pa, pb, axis;
    const float d2 = gjk.GetClosestPoints(a, b, 1e-5f, 1e30f, v, pa, pb);
    h.u32(std::bit_cast<uint32_t>(d2));
    put(v), put(pa), put(pb);
    EPA epa;
    v = b.mTransform.GetTranslation() - a.mTransform.GetTranslation();
    h.u8(epa.GetPenetrationDepth(a, b, 1e-5f, v, pa, pb, axis));
    put(v), put(pa), put(pb), put(axis);
    float depth = 0;
    h.u8(MPRQuery::GetPenetration(a, b, a.mTransform.GetTranslation(), b.mTransform.GetTranslation(), 1e-5f, axis,
                                  depth, pa, pb));
    h.u32(std::bit_cast<uint32_t>(depth));
    put(axis), put(pa), put(pb);
    float fraction = 1.0f;
    h.u8(gjk.CastShape(a, b, random.InBox(3), 1e-4f, fraction, pa, pb, axis));
    h.u32(std::bit_cast<uint32_t>(fraction));
    put(pa), put(pb), put(axis);
  }
  return h.value();
}

}  // namespace

TEST(PhysicsNarrowPhase, BitIdenticalAcrossRunsAndThreads) {
  const uint64_t once = HashOfQueries();
  uint64_t results[4] = {};
  std::vector<std::thread> threads;
  for (uint64_t& r : results) threads.emplace_back([&r] { r = HashOfQueries(); });
  for (std::thread& t : threads) t.join();
  for (uint64_t r : results) EXPECT_EQ(r, once);
  // The same bits on every machine and compiler: pinned.
  EXPECT_EQ(once, 0xaab24b33b8faef3full);
}
