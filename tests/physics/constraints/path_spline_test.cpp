// The path spline: frames at fractions (straight, bent, vertical with zero
// normals, the open ends, wrapping on a looping path, empty and one-point
// paths), orthonormal frames, the closest-point search, and fractions that
// no float arithmetic wraps cleanly.
#include "physics/constraints/PathSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "physics/core/CoreErrors.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using physics_test::Vec3Near;

namespace {

struct Frame {
  Vec3 position, tangent, normal, binormal;
};

Frame At(const PathSpline& path, float fraction) {
  Frame f;
  path.GetPointOnPath(fraction, f.position, f.tangent, f.normal, f.binormal);
  return f;
}

Ref<PathSpline> Straight() {
  Ref<PathSpline> path = new PathSpline;
  path->AddPoint(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
  path->AddPoint(Vec3(1, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
  return path;
}

// n points on a circle of radius 2 in the XZ plane, tangents along the
// circle, normals up.
Ref<PathSpline> Ring(int n, bool looping) {
  Ref<PathSpline> path = new PathSpline;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * float(i) / float(n);
    path->AddPoint(Vec3(2.0f * std::cos(a), 0, 2.0f * std::sin(a)), Vec3(-std::sin(a), 0, std::cos(a)) * 3.0f,
                   Vec3(0, 1, 0));
  }
  path->SetLooping(looping);
  return path;
}

testing::AssertionResult SameFrame(const Frame& a, const Frame& b) {
  for (auto [x, y] : {std::pair{a.position, b.position}, std::pair{a.tangent, b.tangent},
                      std::pair{a.normal, b.normal}, std::pair{a.binormal, b.binormal}})
    if (testing::AssertionResult r = physics_test::Vec3Bits(x, y); !r) return r;
  return testing::AssertionSuccess();
}

}  // namespace

TEST(PhysicsPathSpline, FramesOfKnownCurves) {
  Ref<PathSpline> bend = new PathSpline;
  bend->AddPoint(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1));
  bend->AddPoint(Vec3(1, 1, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
  Ref<PathSpline> vertical = new PathSpline;  // zero normals along a vertical tangent
  vertical->AddPoint(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 0));
  vertical->AddPoint(Vec3(0, 1, 0), Vec3(0, 1, 0), Vec3(0, 0, 0));
  Ref<PathSpline> flat = new PathSpline;  // zero normals along a level tangent
  flat->AddPoint(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 0));
  flat->AddPoint(Vec3(1, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 0));
  const float h = 0.70710677f;
  struct Case {
    const char* name;
    const PathSpline* path;
    float fraction;
    Frame expected;
  } cases[] = {
      {"straight", Straight().GetPtr(), 0.5f, {Vec3(0.5f, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}},
      {"bend", bend.GetPtr(), 0.5f, {Vec3(0.625f, 0.375f, 0), Vec3(h, h, 0), Vec3(0, 0, 1), Vec3(h, -h, 0)}},
      {"vertical, zero normals", vertical.GetPtr(), 0.5f,
       {Vec3(0, 0.5f, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)}},
      {"level, zero normals", flat.GetPtr(), 0.25f,
       {Vec3(0.25f, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}},
  };
  Ref<PathSpline> keep = Straight();
  cases[0].path = keep.GetPtr();
  for (const Case& c : cases) {
    const Frame f = At(*c.path, c.fraction);
    EXPECT_TRUE(Vec3Near(f.position, c.expected.position, 1e-6f)) << c.name;
    EXPECT_TRUE(Vec3Near(f.tangent, c.expected.tangent, 1e-6f)) << c.name;
    EXPECT_TRUE(Vec3Near(f.normal, c.expected.normal, 1e-6f)) << c.name;
    EXPECT_TRUE(Vec3Near(f.binormal, c.expected.binormal, 1e-6f)) << c.name;
  }
}

TEST(PhysicsPathSpline, EmptyAndOnePointPaths) {
  PathSpline empty;
  const Frame e = At(empty, 0.7f);
  EXPECT_TRUE(physics_test::Vec3Bits(e.position, Vec3(0, 0, 0)));
  EXPECT_TRUE(physics_test::Vec3Bits(e.tangent, Vec3(1, 0, 0)));
  EXPECT_TRUE(physics_test::Vec3Bits(e.normal, Vec3(0, 1, 0)));
  EXPECT_TRUE(physics_test::Vec3Bits(e.binormal, Vec3(0, 0, 1)));
  EXPECT_EQ(empty.GetClosestPoint(Vec3(1, 2, 3), 64), 0.0f);
  EXPECT_EQ(empty.GetPathRange(), 0.0f);

  // One point: its tangent normalised, its normal as stored (not made
  // perpendicular), the binormal their unnormalised cross product.
  PathSpline one;
  one.AddPoint(Vec3(1, 2, 3), Vec3(0, 0, 4), Vec3(0, 2, 1));
  const Frame o = At(one, 5.0f);
  EXPECT_TRUE(physics_test::Vec3Bits(o.position, Vec3(1, 2, 3)));
  EXPECT_TRUE(physics_test::Vec3Bits(o.tangent, Vec3(0, 0, 1)));
  EXPECT_TRUE(physics_test::Vec3Bits(o.normal, Vec3(0, 2, 1)));
  EXPECT_TRUE(physics_test::Vec3Bits(o.binormal, Vec3(-2, 0, 0)));
  EXPECT_EQ(one.GetClosestPoint(Vec3(9, 9, 9), 64), 0.0f);
  one.SetLooping(true);  // a looping point has range 1, every fraction the point
  EXPECT_EQ(one.GetPathRange(), 1.0f);
  EXPECT_TRUE(physics_test::Vec3Bits(At(one, 0.5f).position, Vec3(1, 2, 3)));

  PathSpline still;  // a zero tangent falls back to (1, 0, 0)
  still.AddPoint(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0));
  EXPECT_TRUE(physics_test::Vec3Bits(At(still, 0.0f).tangent, Vec3(1, 0, 0)));
}

TEST(PhysicsPathSpline, OpenEndsAndLoopingWrap) {
  Ref<PathSpline> open = Ring(4, false);
  const float n = 4.0f;
  EXPECT_EQ(open->GetPathRange(), 3.0f);
  EXPECT_TRUE(SameFrame(At(*open, -3.0f), At(*open, 0.0f)));
  EXPECT_TRUE(SameFrame(At(*open, n + 5.0f), At(*open, n - 1.0f)));
  EXPECT_TRUE(Vec3Near(At(*open, n - 1.0f).position, open->GetPoint(3).mPosition, 1e-6f));  // t = 1 on the last segment
  EXPECT_TRUE(SameFrame(At(*open, -std::numeric_limits<float>::infinity()), At(*open, 0.0f)));
  EXPECT_TRUE(SameFrame(At(*open, std::numeric_limits<float>::infinity()), At(*open, 3.0f)));

  Ref<PathSpline> loop = Ring(4, true);
  EXPECT_EQ(loop->GetPathRange(), 4.0f);
  EXPECT_TRUE(SameFrame(At(*loop, 5.5f), At(*loop, 1.5f)));
  EXPECT_TRUE(SameFrame(At(*loop, -2.5f), At(*loop, 1.5f)));
  // 3.5 lies on the closing segment, from point 3 back to point 0: midway
  // between them on the circle (radius 2, the tangents bulge it outwards a
  // little), not on a segment that starts past the end of the list.
  const Frame closing = At(*loop, 3.5f);
  EXPECT_NEAR(closing.position.x, closing.position.z * -1.0f, 1e-5f);
  EXPECT_GT(closing.position.x, 1.3f);
  EXPECT_TRUE(Vec3Near(At(*loop, 3.999f).position, loop->GetPoint(0).mPosition, 0.01f));
  EXPECT_TRUE(Vec3Near(At(*loop, 4.0f).position, loop->GetPoint(0).mPosition, 1e-6f));
}

TEST(PhysicsPathSpline, FramesAreOrthonormal) {
  physics_test::TestRandom random(46);
  for (int trial = 0; trial < 20; ++trial) {
    Ref<PathSpline> path = new PathSpline;
    const int n = 2 + trial % 5;
    for (int i = 0; i < n; ++i) {
      // Every few points a zero normal or one along the tangent.
      const Vec3 tangent = random.InBox(3.0f);
      const Vec3 normal = i % 3 == 0 ? Vec3::sZero() : i % 3 == 1 ? tangent : random.InBox(1.0f);
      path->AddPoint(random.InBox(5.0f), tangent, normal);
    }
    path->SetLooping(trial % 2 == 1);
    for (int k = -8; k <= 8 * n + 8; ++k) {
      const Frame f = At(*path, float(k) / 8.0f + 0.03f);
      const float dots[] = {f.tangent.Dot(f.normal), f.tangent.Dot(f.binormal), f.normal.Dot(f.binormal)};
      for (float d : dots) ASSERT_LE(std::fabs(d), 1e-6f) << trial << " " << k;
      for (const Vec3& v : {f.tangent, f.normal, f.binormal}) ASSERT_NEAR(v.Length(), 1.0f, 1e-6f) << trial << " " << k;
      // Right-handed: binormal = tangent × normal.
      ASSERT_TRUE(Vec3Near(f.tangent.Cross(f.normal), f.binormal, 1e-5f)) << trial << " " << k;
    }
  }
}

TEST(PhysicsPathSpline, ClosestPointIsFoundBetweenSamples) {
  Ref<PathSpline> path = Straight();
  struct Case {
    Vec3 position;
    float fraction;
  } cases[] = {
      {Vec3(0.3f, 1, 0), 0.3f},   // between coarse samples: the refinement finds it
      {Vec3(-2, 0, 0), 0.0f},     // before the start: clamped, not wrapped
      {Vec3(5, 0, 0), 1.0f},      // past the end
      {Vec3(0.77f, 0, -3), 0.77f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(path->GetClosestPoint(c.position, 64), c.fraction, 1e-3f) << c.fraction;
    // Even two samples and the refinement come close.
    EXPECT_NEAR(path->GetClosestPoint(c.position, 2), c.fraction, 1e-3f) << c.fraction;
  }
  // 0 samples count as 1: the same search, no division by zero.
  EXPECT_EQ(path->GetClosestPoint(Vec3(0.3f, 1, 0), 0), path->GetClosestPoint(Vec3(0.3f, 1, 0), 1));
  EXPECT_NEAR(path->GetClosestPoint(Vec3(0.3f, 1, 0), 0), 0.3f, 1e-3f);

  // Ties keep the first sample: every point of a path bunched on one
  // position is equally close, and the start wins.
  PathSpline bunched;
  for (int i = 0; i < 3; ++i) bunched.AddPoint(Vec3(1, 1, 1), Vec3(0, 0, 0), Vec3(0, 1, 0));
  EXPECT_EQ(bunched.GetClosestPoint(Vec3(0, 0, 0), 64), 0.0f);
  Ref<PathSpline> loop = Ring(4, true);
  // On a loop the search finds a point on the closing segment.
  const float f = loop->GetClosestPoint(Vec3(1.6f, 0, -1.6f), 64);
  EXPECT_NEAR(f, 3.5f, 0.02f);
}

// The wrap f − floor(f / n)·n leaves [0, n) in floats: with 3 points
// 25169426 wraps to -2, and 1e30 to anything within its spacing. Each such
// fraction, and NaN, must give a point of the path (here point 0), never
// an index before or past the point list (ASan and UBSan run this).
TEST(PhysicsPathSpline, FractionsThatDoNotWrapCleanly) {
  Ref<PathSpline> loop = Ring(3, true);
  Ref<PathSpline> open = Ring(3, false);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float wrapsBelow = 25169426.0f;
  ASSERT_LT(wrapsBelow - std::floor(wrapsBelow / 3.0f) * 3.0f, 0.0f);  // the float fault this guards
  for (float f : {wrapsBelow, 1e30f, -1e30f, nan, inf, -inf, 3.4028235e38f}) {
    const Frame frame = At(*loop, f);
    EXPECT_TRUE(Vec3Near(frame.position, loop->GetPoint(0).mPosition, 1e-5f)) << f;
    EXPECT_TRUE(frame.tangent.IsFinite() && frame.normal.IsFinite() && frame.binormal.IsFinite()) << f;
  }
  EXPECT_TRUE(SameFrame(At(*open, nan), At(*open, 0.0f)));
  EXPECT_TRUE(SameFrame(At(*loop, nan), At(*loop, 0.0f)));
  // The search on such positions stays finite.
  for (const Vec3& p : {Vec3(1e30f, 0, 0), Vec3(nan, 0, 0), Vec3(inf, -inf, 0)}) {
    const float f = loop->GetClosestPoint(p, 64);
    EXPECT_FALSE(std::isnan(f));
    const float g = open->GetClosestPoint(p, 64);
    EXPECT_TRUE(g >= 0.0f && g <= 2.0f) << g;
  }
}

TEST(PhysicsPathSpline, ReadOnlyOnceAJointHoldsIt) {
  Ref<PathSpline> path = Straight();
  path->MakeReadOnly();
  const uint32_t before = GetErrorCount(EErrorCategory::InvalidParameter);
  path->AddPoint(Vec3(2, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
  path->SetLooping(true);
  EXPECT_EQ(GetErrorCount(EErrorCategory::InvalidParameter), before + 2);
  EXPECT_EQ(path->GetPointCount(), 2u);
  EXPECT_FALSE(path->IsLooping());
  std::string why;
  EXPECT_TRUE(validate(*path, &why)) << why;
}
