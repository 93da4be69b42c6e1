// Convex against convex at random: penetrating box pairs against the exact
// separating-axis value in double, and a fixed set of mixed pairs whose
// manifolds must be the same bits on every run and thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "physics/collision/CollideConvexVsConvex.h"
#include "physics/collision/CollideConvexVsConvexInternal.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/ConvexShapes3.h"
#include "platform/mvl_hash.h"
#include "tests/physics/convex_oracle.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

// A component of magnitude 0.5 to 2, mirrored half of the time.
float RandomScale(TestRandom& random) {
  const float m = random.Uniform(0.5f, 2.0f);
  return random.Next() & 1 ? -m : m;
}

// Distance from p to the box's surface, whether p lies inside or out.
double SurfaceDistance(const RoundedBox& box, const D3& p) {
  const double outside = box.CoreDistance(p);
  if (outside > 0) return outside;
  const D3 d = p - box.center;
  double inside = 1e300;
  for (int k = 0; k < 3; ++k) inside = std::min(inside, box.half[k] - std::fabs(d.Dot(box.axis[k])));
  return inside;
}

// The separation of the two boxes along the unit axis n (from A toward B).
double SeparationAlong(const RoundedBox& a, const RoundedBox& b, const D3& n) {
  return (b.center - a.center).Dot(n) - a.ProjectedRadius(n) - b.ProjectedRadius(n);
}

}  // namespace

TEST(PhysicsCollideConvexOracle, PenetratingBoxesMatchTheSeparatingAxes) {
  TestRandom random(34);
  int tested = 0, edgeContacts = 0, clipped = 0;
  while (tested < 10000) {
    const Vec3 halfA = random.InRange(0.1f, 1.0f), halfB = random.InRange(0.1f, 1.0f);
    Vec3 scaleA, scaleB;
    for (int k = 0; k < 3; ++k) scaleA[k] = RandomScale(random);
    for (int k = 0; k < 3; ++k) scaleB[k] = RandomScale(random);
    const Mat44 ta = random.Placement(1.0f);
    const Quat qb = random.Rotation();
    const Mat44 tb = Mat44::sRotationTranslation(qb, ta.GetTranslation() + random.InBox(1.2f));
    const RoundedBox exactA = RoundedBox::From(ta, halfA * scaleA.Abs(), 0.0f);
    const RoundedBox exactB = RoundedBox::From(tb, halfB * scaleB.Abs(), 0.0f);
    const double exact = -CoreOverlap(exactA, exactB);
    if (exact >= -1e-3) continue;  // penetrating pairs only, clear of touching
    ++tested;
    SCOPED_TRACE(testing::Message() << "pair " << tested << " exact " << exact);

    const BoxShape a(halfA, 0.0f, 1000.0f), b(halfB, 0.0f, 1000.0f);
    ContactManifold m;
    ASSERT_TRUE(CollideConvexVsConvex(a, ta, scaleA, b, tb, scaleB, 0.0f, m));
    ASSERT_GE(m.mCount, 1u);
    ASSERT_LE(m.mCount, 4u);
    const D3 n(m.mNormal);
    ASSERT_NEAR(n.Length(), 1.0, 1e-5);
    EXPECT_EQ(m.mNormal.w, 0.0f);

    // The axis the routine chose is never better than the best one, and
    // worse only by the margin that lets a face win over an edge.
    const double chosen = SeparationAlong(exactA, exactB, n);
    const double slack = 2e-5 * (1 + std::fabs(exact));
    EXPECT_LE(chosen, exact + slack);
    EXPECT_GE(chosen, exact - (0.05 * std::fabs(exact) + 1e-4) - slack);

    const bool edge = (m.mContacts[0].mFeatureID & 0xC0000000u) == 0x40000000u;
    edgeContacts += edge;
    clipped += !edge;
    for (uint32_t i = 0; i < m.mCount; ++i) {
      const ContactPoint& c = m.mContacts[i];
      EXPECT_LE(std::fabs(SurfaceDistance(exactA, D3(c.mPointOn1))), 1e-3) << "contact " << i;
      EXPECT_LE(std::fabs(SurfaceDistance(exactB, D3(c.mPointOn2))), 1e-3) << "contact " << i;
      EXPECT_NEAR(c.mSeparation, (D3(c.mPointOn2) - D3(c.mPointOn1)).Dot(n), 1e-4);
      EXPECT_LE(c.mSeparation, 1e-5f);
    }
    if (HasFailure()) return;
  }
  // Both kinds of contact were met, many times.
  EXPECT_GT(edgeContacts, 1000);
  EXPECT_GT(clipped, 3000);
}

namespace {

struct Placed {
  Ref<ConvexShape> shape;
  Vec3 scale;
};

Placed RandomShape(TestRandom& random) {
  const float s = random.Uniform(0.5f, 1.5f) * (random.Next() & 1 ? -1.0f : 1.0f);
  const float y = RandomScale(random);
  switch (random.Next() % 6) {
    case 0:
      return {new SphereShape(random.Uniform(0.2f, 1.0f)), Vec3(s, s, s)};
    case 1: {
      const Vec3 h = random.InRange(0.2f, 1.0f);
      const float cr = random.Uniform(0.0f, 0.1f);
      return {new BoxShape(h, cr, 1000.0f), Vec3(RandomScale(random), y, s)};
    }
    case 2: {
      const float hh = random.Uniform(0.1f, 1.0f), r = random.Uniform(0.2f, 0.6f);
      return {new CapsuleShape(hh, r), Vec3(s, y, s)};
    }
    case 3: {
      const float hh = random.Uniform(0.2f, 1.0f), r = random.Uniform(0.2f, 1.0f), cr = random.Uniform(0.0f, 0.05f);
      return {new CylinderShape(hh, r, cr, 1000.0f), Vec3(s, y, s)};
    }
    case 4: {
      const Vec3 c0 = random.InBox(1.0f), c1 = random.InBox(1.0f), c2 = random.InBox(1.0f);
      return {new TriangleShape(c0, c1, c2, random.Uniform(0.0f, 0.05f), 1000.0f), Vec3(RandomScale(random), y, s)};
    }
    default: {
      const float hh = random.Uniform(0.2f, 0.8f), top = random.Uniform(0.2f, 0.8f), bottom = random.Uniform(0.2f, 0.8f);
      return {new TaperedCylinderShape(hh, top, bottom, 0.02f, 1000.0f), Vec3(s, y, s)};
    }
  }
}

struct Pair {
  Placed a, b;
  Mat44 ta, tb;
  float maxSeparation;
};

std::vector<Pair> FixedPairs() {
  TestRandom random(1034);
  std::vector<Pair> pairs;
  for (int i = 0; i < 1000; ++i) {
    Pair p;
    p.a = RandomShape(random);
    p.b = RandomShape(random);
    p.ta = random.Placement(0.5f);
    p.tb = random.Placement(1.5f);
    p.maxSeparation = (i % 3) * 0.05f;
    pairs.push_back(p);
  }
  return pairs;
}

void HashManifold(mvl::Fnv1a64& h, bool hit, const ContactManifold& m) {
  const auto f = [&h](float v) { h.u32(std::bit_cast<uint32_t>(v)); };
  const auto v3 = [&](const Vec3& v) {
    f(v.x), f(v.y), f(v.z), f(v.w);
  };
  h.u8(hit);
  v3(m.mNormal);
  f(m.mDeepestPenetration);
  for (const ContactPoint& c : m.mContacts) {
    v3(c.mPointOn1);
    v3(c.mPointOn2);
    f(c.mSeparation);
    h.u32(c.mFeatureID);
  }
  h.u32(m.mCount);
  h.u32(m.mSubShapeID1.GetValue());
  h.u32(m.mSubShapeID2.GetValue());
  v3(m.mBaseOffset);
}

// Hashes of the pairs from begin, every stride-th.
uint64_t HashPairs(const std::vector<Pair>& pairs, size_t begin, size_t stride, int* hits = nullptr) {
  mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
  for (size_t i = begin; i < pairs.size(); i += stride) {
    const Pair& p = pairs[i];
    ContactManifold m;
    const bool hit = CollideConvexVsConvex(*p.a.shape, p.ta, p.a.scale, *p.b.shape, p.tb, p.b.scale, p.maxSeparation, m);
    if (hits) *hits += hit;
    HashManifold(h, hit, m);
  }
  return h.value();
}

}  // namespace

TEST(PhysicsCollideConvexOracle, ManifoldsAreTheSameBitsOnEveryRunAndThread) {
  const std::vector<Pair> pairs = FixedPairs();
  int hits = 0;
  const uint64_t first = HashPairs(pairs, 0, 1, &hits);
  EXPECT_GT(hits, 300);
  EXPECT_LT(hits, 900);
  EXPECT_EQ(HashPairs(pairs, 0, 1), first);

  // Each of four threads takes every fourth pair; the same pairs on the main
  // thread give the same hashes.
  uint64_t threaded[4] = {};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) threads.emplace_back([&, t] { threaded[t] = HashPairs(pairs, t, 4); });
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < 4; ++t) EXPECT_EQ(threaded[t], HashPairs(pairs, t, 4)) << t;

  // The same bits in every build: gcc and clang, checked and optimised.
  // Moved when a clipped point's id took the side it crosses instead of
  // the low bits of the corner inside: the points, normals and separations
  // hash as before with the ids left out.
  EXPECT_EQ(first, 0x0401c271618a2237ull) << std::hex << first;
}

namespace {

// Box pairs whose separating-axis value lies within 3e-4 of the reach they
// are collided with, some at random turns, some nearly aligned as in a pile
// (so that both faces and edges decide, on either side of the reach). The
// centres are set by bisection on the exact value in double.
struct NearPair {
  Vec3 halfA, halfB;
  Mat44 ta, tb;
  float maxSeparation;
};

std::vector<NearPair> NearTouchingPairs() {
  TestRandom random(2063);
  std::vector<NearPair> pairs;
  for (int i = 0; i < 3000; ++i) {
    NearPair p;
    const bool pile = i % 2 == 1;
    p.halfA = pile ? Vec3(0.5f, 0.5f, 0.5f) : random.InRange(0.1f, 1.0f);
    p.halfB = pile ? Vec3(0.5f, 0.5f, 0.5f) : random.InRange(0.1f, 1.0f);
    p.maxSeparation = float(i % 3) * 0.025f;
    Quat qa, qb;
    D3 direction;
    if (pile) {
      const Vec3 axisA = random.InBox(1.0f), axisB = random.InBox(1.0f);
      // Turns of hundredths of a degree leave the two faces' separations
      // within 1e-4 of each other, where face A wins over a slightly better
      // face B.
      // No sine or cosine: the libraries' differ in their last bits.
      const float tilt = i % 4 == 3 ? 1.0e-4f : 1.0e-2f;  // about half the angle
      qa = Quat(axisA.x * tilt, axisA.y * tilt, axisA.z * tilt, 1.0f).Normalized();
      qb = Quat(axisB.x * tilt, axisB.y * tilt, axisB.z * tilt, 1.0f).Normalized();
      if (i % 4 == 1) {
        const float u = random.Uniform(-1.0f, 1.0f), v = random.Uniform(-1.0f, 1.0f);
        qb = Quat(0.0f, u, 0.0f, v).Normalized() * qb;
      }
      const Vec3 side = random.InBox(0.6f);
      direction = D3(Vec3(side.x, 1.0f, side.z));
    } else {
      qa = random.Rotation();
      qb = random.Rotation();
      direction = D3(random.InBox(1.0f));
    }
    direction = direction * (1.0 / direction.Length());
    const float offset = i % 7 == 0 ? 0.0f : random.Uniform(-3.0e-4f, 3.0e-4f);
    const double target = double(p.maxSeparation) + double(offset);
    p.ta = Mat44::sRotationTranslation(qa, Vec3());
    const RoundedBox a = RoundedBox::From(p.ta, p.halfA, 0.0f);
    // B's centre as the floats it is placed at. Through volatile: one
    // optimised build carried the doubles on into the exact value unrounded.
    const auto placed = [&](double t) {
      const D3 c = direction * t;
      volatile float x = float(c.x), y = float(c.y), z = float(c.z);
      return Mat44::sRotationTranslation(qb, Vec3(x, y, z));
    };
    double lo = 0.0, hi = 10.0;
    for (int k = 0; k < 80; ++k) {
      const double t = 0.5 * (lo + hi);
      (-CoreOverlap(a, RoundedBox::From(placed(t), p.halfB, 0.0f)) < target ? lo : hi) = t;
    }
    p.tb = placed(lo);
    pairs.push_back(p);
  }
  return pairs;
}

}  // namespace

// Near the reach a pair may go either way, and it must go the way of the
// whole separating-axis test, every face and edge pair weighed: the bits
// pinned here are that test's, before any pair was ruled out early.
TEST(PhysicsCollideConvexOracle, NearTouchingBoxesGoTheWayOfTheFullTest) {
  const std::vector<NearPair> pairs = NearTouchingPairs();
  mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
  int hits = 0, edges = 0;
  for (const NearPair& p : pairs) {
    const BoxShape a(p.halfA, 0.0f, 1000.0f), b(p.halfB, 0.0f, 1000.0f);
    ContactManifold m;
    const bool hit = CollideConvexVsConvex(a, p.ta, Vec3(1, 1, 1), b, p.tb, Vec3(1, 1, 1), p.maxSeparation, m);
    hits += hit;
    edges += hit && (m.mContacts[0].mFeatureID & 0xC0000000u) == 0x40000000u;
    HashManifold(h, hit, m);
  }
  // Both ways, and edges among the contacts.
  EXPECT_GT(hits, 600) << hits;
  EXPECT_LT(hits, 2400) << hits;
  EXPECT_GT(edges, 50) << edges;
  EXPECT_EQ(h.value(), 0xd2fc8acee0ab35d3ull) << std::hex << h.value();
}

namespace {

// One pair collided with the separating-axis test in the given form: the
// manifold's hash and what the pair added to the edge-pair counters.
struct FormResult {
  uint64_t hash = 0;
  uint64_t tested = 0, passed = 0;
};

FormResult CollideInForm(bool generalOnly, const ConvexShape& a, const Mat44& ta, const Vec3& sa,
                         const ConvexShape& b, const Mat44& tb, const Vec3& sb, float maxSeparation) {
  detail::gSATGeneralFormOnly = generalOnly;
  const uint64_t tested = gSATStats.mNumEdgePairsTested, passed = gSATStats.mNumGaussPassed;
  ContactManifold m;
  const bool hit = CollideConvexVsConvex(a, ta, sa, b, tb, sb, maxSeparation, m);
  detail::gSATGeneralFormOnly = false;
  mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
  HashManifold(h, hit, m);
  return {h.value(), gSATStats.mNumEdgePairsTested - tested, gSATStats.mNumGaussPassed - passed};
}

}  // namespace

// Boxes, triangles and their scaled copies take the laid-out form, every
// other polyhedron the general one; both must give the same manifold bits
// and counts. Beside the random pairs, the cases where the laid-out form's
// sign masks and lanes could take another turn: edges exactly parallel
// (aligned boxes, whose cross products vanish and whose Gauss-map products
// are exact zeros of either sign), boxes turned by a hair (normals with
// components near 1e-23 against edges without), squared lengths too small
// or too large for the plain normalisation (the axis then needs
// Vec3::Normalized's guards), and a box placed at NaN.
TEST(PhysicsCollideConvexOracle, LaidOutPolyhedraGiveTheGeneralFormsBits) {
  struct Case {
    Vec3 halfA, halfB, scaleA, scaleB;
    Mat44 ta, tb;
    float maxSeparation;
  };
  std::vector<Case> cases;
  TestRandom random(977);
  const Vec3 one(1, 1, 1);
  for (int i = 0; i < 400; ++i) {
    const Vec3 half = random.InRange(0.2f, 1.0f);
    // Aligned, or turned about one axis only, touching to a few hundredths.
    const Quat turn = i % 2 ? Quat::sIdentity() : Quat(0.0f, random.Uniform(-1.0f, 1.0f), 0.0f, 1.0f).Normalized();
    const Vec3 at(random.Uniform(-0.5f, 0.5f), 2.0f * half.y - random.Uniform(-0.02f, 0.02f), random.Uniform(-0.5f, 0.5f));
    cases.push_back({half, half, one, one, Mat44(), Mat44::sRotationTranslation(turn, at), 0.02f});
  }
  // Turned by 1e-23 or so, centred on each other or resting.
  for (int i = 0; i < 200; ++i) {
    const Vec3 axis = random.InBox(1.0f) * (i % 2 ? 1.0e-23f : 3.0e-22f);
    const Quat tiny = Quat(axis.x, axis.y, axis.z, 1.0f).Normalized();
    const Vec3 at = i % 4 < 2 ? Vec3()
                              : Vec3(random.Uniform(-0.5f, 0.5f), 1.0f - random.Uniform(-0.02f, 0.02f),
                                     random.Uniform(-0.5f, 0.5f));
    const Vec3 axisA = random.InBox(1.0f) * 1.0e-23f;
    const Quat tinyA = Quat(axisA.x, axisA.y, axisA.z, 1.0f).Normalized();
    cases.push_back({Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.5f, 0.5f), one, one, Mat44::sRotation(tinyA),
                     Mat44::sRotationTranslation(tiny, at), 0.02f});
  }
  for (float size : {1.0e-12f, 1.0e17f, 1.0e19f}) {
    for (int i = 0; i < 50; ++i) {
      const Mat44 ta = random.Placement(0.0f), tb = random.Placement(0.0f);
      Mat44 tbAt = tb;
      tbAt.SetTranslation(random.InBox(1.5f) * size);
      cases.push_back({Vec3(size, size, size), Vec3(size, size, size) * 0.7f, one, one, ta, tbAt, 0.0f});
    }
  }
  Mat44 nanPlaced;
  nanPlaced.SetTranslation(Vec3(std::nanf(""), 0.0f, 0.0f));
  cases.push_back({one, one, one, one, Mat44(), nanPlaced, 0.02f});
  for (const NearPair& p : NearTouchingPairs())
    cases.push_back({p.halfA, p.halfB, one, one, p.ta, p.tb, p.maxSeparation});
  for (int i = 0; i < 300; ++i)
    cases.push_back({random.InRange(0.2f, 1.0f), random.InRange(0.2f, 1.0f),
                     Vec3(RandomScale(random), RandomScale(random), RandomScale(random)), one, random.Placement(0.5f),
                     random.Placement(1.5f), 0.05f});

  int hits = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const BoxShape a(c.halfA, 0.0f, 1000.0f), b(c.halfB, 0.0f, 1000.0f);
    const FormResult laidOut = CollideInForm(false, a, c.ta, c.scaleA, b, c.tb, c.scaleB, c.maxSeparation);
    const FormResult general = CollideInForm(true, a, c.ta, c.scaleA, b, c.tb, c.scaleB, c.maxSeparation);
    EXPECT_EQ(laidOut.hash, general.hash) << "case " << i;
    EXPECT_EQ(laidOut.tested, general.tested) << "case " << i;
    EXPECT_EQ(laidOut.passed, general.passed) << "case " << i;
    hits += laidOut.tested > 0 && laidOut.passed > 0;
  }
  EXPECT_GT(hits, 500);

  // The mixed pairs, triangles among them.
  for (const Pair& p : FixedPairs()) {
    const FormResult laidOut = CollideInForm(false, *p.a.shape, p.ta, p.a.scale, *p.b.shape, p.tb, p.b.scale, p.maxSeparation);
    const FormResult general = CollideInForm(true, *p.a.shape, p.ta, p.a.scale, *p.b.shape, p.tb, p.b.scale, p.maxSeparation);
    EXPECT_EQ(laidOut.hash, general.hash);
    EXPECT_EQ(laidOut.passed, general.passed);
  }
}
