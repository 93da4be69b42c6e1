// The hull builder: worked hulls, the flat path, its refusals, welding, the
// growth budget and the shrink.
#include "physics/shapes/ConvexHullBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <string>

#include "physics/shapes/ConvexHullBuilderInternal.h"
#include "tests/physics/hull_checks.h"

using namespace Qorvik;
using hull_test::CheckContains;
using hull_test::CheckStructure;

namespace {

constexpr float kTol = 1e-3f;
const float kPhi = 1.618034f;

std::vector<Vec3> Tetrahedron() { return {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}; }

std::vector<Vec3> Octahedron() {
  return {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)};
}

std::vector<Vec3> Icosahedron() {
  std::vector<Vec3> out;
  for (float s : {-1.0f, 1.0f})
    for (float t : {-kPhi, kPhi}) {
      out.push_back(Vec3(0, s, t));
      out.push_back(Vec3(s, t, 0));
      out.push_back(Vec3(t, 0, s));
    }
  return out;
}

std::vector<Vec3> Dodecahedron() {
  std::vector<Vec3> out = hull_test::CubeCorners();
  const float inv = 1.0f / kPhi;
  for (float s : {-inv, inv})
    for (float t : {-kPhi, kPhi}) {
      out.push_back(Vec3(0, s, t));
      out.push_back(Vec3(s, t, 0));
      out.push_back(Vec3(t, 0, s));
    }
  return out;
}

std::vector<Vec3> SquarePyramid() {
  return {Vec3(-1, 0, -1), Vec3(1, 0, -1), Vec3(1, 0, 1), Vec3(-1, 0, 1), Vec3(0, 1, 0)};
}

// Number of faces by corner count.
std::map<int, int> FaceSizes(const ConvexHullResult& h) {
  std::map<int, int> sizes;
  for (const ConvexHullResult::Face& f : h.mFaces) ++sizes[f.mIndexCount];
  return sizes;
}

// Exact polyhedra have every corner of a face on its plane.
std::string CornersOnPlanes(const ConvexHullResult& h, float slack) {
  for (size_t f = 0; f < h.mFaces.size(); ++f)
    for (uint32_t k = 0; k < h.mFaces[f].mIndexCount; ++k) {
      const float d = h.mFaces[f].mPlane.SignedDistance(h.mPoints[h.mIndices[h.mFaces[f].mFirstIndex + k]]);
      if (std::fabs(d) > slack) return hull_test::Describe("corner off its face plane", f, d);
    }
  return "";
}

std::vector<Vec3> Rotated(const std::vector<Vec3>& points, const Quat& q, const Vec3& offset) {
  std::vector<Vec3> out;
  for (const Vec3& p : points) out.push_back(q * p + offset);
  return out;
}

}  // namespace

TEST(ConvexHullBuilder, RegularSolidsAndPyramid) {
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    size_t corners;
    std::map<int, int> faceSizes;
  };
  const Case cases[] = {
      {"cube", hull_test::CubeCorners(), 8, {{4, 6}}},
      {"tetrahedron", Tetrahedron(), 4, {{3, 4}}},
      {"octahedron", Octahedron(), 6, {{3, 8}}},
      {"icosahedron", Icosahedron(), 12, {{3, 20}}},
      {"dodecahedron", Dodecahedron(), 20, {{5, 12}}},
      {"square pyramid", SquarePyramid(), 5, {{3, 4}, {4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<ConvexHullResult> r = ConvexHullBuilder::Build(c.points, kTol, 256);
    ASSERT_TRUE(r.IsValid()) << r.GetMessage();
    EXPECT_STREQ(r.GetMessage(), "");
    const ConvexHullResult& h = r.Get();
    EXPECT_EQ(CheckStructure(h, c.points), "");
    EXPECT_EQ(CheckContains(h, c.points, kTol), "");
    EXPECT_EQ(CornersOnPlanes(h, 1e-5f), "");
    EXPECT_EQ(h.mPoints.size(), c.corners);
    EXPECT_EQ(FaceSizes(h), c.faceSizes);
    EXPECT_EQ(h.mPointsLeftInside, 0u);
    EXPECT_FALSE(h.mFlat);
  }
}

TEST(ConvexHullBuilder, CubeCornersGiveSixAxisQuads) {
  std::vector<Vec3> points = hull_test::CubeCorners(1.0f, Vec3(2, 3, 4));
  Result<ConvexHullResult> r = ConvexHullBuilder::Build(points, kTol, 256);
  ASSERT_TRUE(r.IsValid());
  const ConvexHullResult& h = r.Get();
  EXPECT_EQ(h.mIndices.size(), 24u);
  EXPECT_EQ(h.mCentroid, Vec3(2, 3, 4));
  int axes[3] = {0, 0, 0};
  for (const ConvexHullResult::Face& f : h.mFaces) {
    const Vec3 a = f.mPlane.mNormal.Abs();
    for (int i = 0; i < 3; ++i)
      if (a[i] == 1.0f && a[(i + 1) % 3] == 0.0f && a[(i + 2) % 3] == 0.0f) ++axes[i];
  }
  EXPECT_EQ(axes[0], 2);
  EXPECT_EQ(axes[1], 2);
  EXPECT_EQ(axes[2], 2);

  points.push_back(Vec3(2, 3, 4));
  r = ConvexHullBuilder::Build(points, kTol, 256);
  ASSERT_TRUE(r.IsValid());
  EXPECT_EQ(r.Get().mPoints.size(), 8u);
  EXPECT_EQ(r.Get().mPointsLeftInside, 1u);
}

// Worked through by hand: A = 0 and B = 1 (x wins the tie of three equal
// spans), C = 2 (the first of two equally far points), D = 3 in front, so B
// and C change roles; corners are then numbered by first use.
TEST(ConvexHullBuilder, TetrahedronOrderFollowsTheTieRules) {
  const Result<ConvexHullResult> r = ConvexHullBuilder::Build(Tetrahedron(), kTol, 256);
  ASSERT_TRUE(r.IsValid());
  const ConvexHullResult& h = r.Get();
  const std::vector<Vec3> corners = {Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
  EXPECT_EQ(h.mPoints, corners);
  EXPECT_EQ(h.mIndices, (std::vector<uint16_t>{0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0}));
  ASSERT_EQ(h.mFaces.size(), 4u);
  const float third = 1.0f / std::sqrt(3.0f);
  const Vec3 normals[] = {Vec3(0, 0, -1), Vec3(-1, 0, 0), Vec3(third, third, third), Vec3(0, -1, 0)};
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(h.mFaces[f].mFirstIndex, uint32_t(3 * f));
    EXPECT_EQ(h.mFaces[f].mIndexCount, 3);
    EXPECT_NEAR((h.mFaces[f].mPlane.mNormal - normals[f]).Length(), 0.0f, 1e-6f) << f;
  }
  EXPECT_EQ(h.mCentroid, Vec3(0.25f, 0.25f, 0.25f));
}

// Also worked by hand: n = (0, 0, -1), so the plane coordinates are (x, -y)
// and the chain runs clockwise seen from +z.
TEST(ConvexHullBuilder, FlatSquare) {
  const std::vector<Vec3> square = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)};
  Result<ConvexHullResult> r = ConvexHullBuilder::Build(square, kTol, 256);
  ASSERT_TRUE(r.IsValid()) << r.GetMessage();
  const ConvexHullResult& h = r.Get();
  EXPECT_TRUE(h.mFlat);
  EXPECT_EQ(h.mPoints, (std::vector<Vec3>{Vec3(0, 1, 0), Vec3(1, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 0)}));
  EXPECT_EQ(h.mIndices, (std::vector<uint16_t>{0, 1, 2, 3, 3, 2, 1, 0}));
  ASSERT_EQ(h.mFaces.size(), 2u);
  EXPECT_EQ(h.mFaces[0].mFirstIndex, 0u);
  EXPECT_EQ(h.mFaces[1].mFirstIndex, 4u);
  EXPECT_EQ(h.mFaces[0].mPlane.mNormal, Vec3(0, 0, -1));
  EXPECT_EQ(h.mFaces[1].mPlane.mNormal, Vec3(0, 0, 1));
  EXPECT_EQ(h.mFaces[0].mPlane.mConstant, 0.0f);
  EXPECT_EQ(h.mFaces[1].mPlane.mConstant, 0.0f);
  EXPECT_EQ(h.mCentroid, Vec3(0.5f, 0.5f, 0));
  EXPECT_EQ(h.mPointsLeftInside, 0u);
  EXPECT_EQ(CheckStructure(h, square), "");

  // Collinear points and the centre are no corners.
  std::vector<Vec3> more = square;
  for (const Vec3& p : {Vec3(0.5f, 0.5f, 0), Vec3(0.5f, 0, 0), Vec3(1, 0.5f, 0), Vec3(0.5f, 1, 0), Vec3(0, 0.5f, 0)})
    more.push_back(p);
  r = ConvexHullBuilder::Build(more, kTol, 256);
  ASSERT_TRUE(r.IsValid());
  EXPECT_EQ(r.Get().mPoints.size(), 4u);
  EXPECT_EQ(r.Get().mPointsLeftInside, 0u);
}

TEST(ConvexHullBuilder, FlatSquaresInAnyOrientationRunCounterClockwise) {
  const std::vector<Vec3> square = {Vec3(-1, -1, 0), Vec3(1, -1, 0), Vec3(1, 1, 0), Vec3(-1, 1, 0), Vec3(0, 0, 0)};
  const Quat turns[] = {Quat::sIdentity(), Quat(1, 0, 0, 0), Quat(0.5f, 0.5f, 0.5f, 0.5f),
                        Quat(0.2f, -0.7f, 0.1f, 0.3f).Normalized(), Quat(0, 0.7071068f, 0, 0.7071068f)};
  for (const Quat& q : turns) {
    const std::vector<Vec3> points = Rotated(square, q, Vec3(3, -2, 7));
    const Vec3 normal = q * Vec3(0, 0, 1);
    const Result<ConvexHullResult> r = ConvexHullBuilder::Build(points, kTol, 256);
    ASSERT_TRUE(r.IsValid()) << r.GetMessage();
    const ConvexHullResult& h = r.Get();
    EXPECT_EQ(CheckStructure(h, points), "");
    ASSERT_TRUE(h.mFlat);
    ASSERT_EQ(h.mPoints.size(), 4u);
    const Vec3 n = h.mFaces[0].mPlane.mNormal;
    EXPECT_NEAR(std::fabs(n.Dot(normal)), 1.0f, 1e-6f);
    for (int i = 0; i < 4; ++i) {
      const Vec3& a = h.mPoints[i];
      const Vec3& b = h.mPoints[(i + 1) % 4];
      const Vec3& c = h.mPoints[(i + 2) % 4];
      EXPECT_GT((b - a).Cross(c - b).Dot(n), 1.0f) << "turn " << i;  // a left turn about the normal, side 2
      EXPECT_NEAR((b - a).Length(), 2.0f, 1e-5f);                   // neighbours on the square
    }
  }
}

// The flat test measures the thickness from the plane of the first three
// points it picks (here the lower square's): 0.9 tolerances above it the
// cloud is flat, 1.1 tolerances above it solid.
TEST(ConvexHullBuilder, ThicknessAgainstToleranceChoosesThePath) {
  const std::vector<Vec3> square = {Vec3(-1, -1, 0), Vec3(1, -1, 0), Vec3(1, 1, 0), Vec3(-1, 1, 0)};
  for (const float lift : {0.9f, 1.1f}) {
    SCOPED_TRACE(lift);
    // A frustum: the upper square is a little smaller.
    std::vector<Vec3> frustum = square;
    for (const Vec3& p : square) frustum.push_back(p * 0.95f + Vec3(0, 0, lift * kTol));
    Result<ConvexHullResult> r = ConvexHullBuilder::Build(frustum, kTol, 256);
    ASSERT_TRUE(r.IsValid()) << r.GetMessage();
    const ConvexHullResult& h = r.Get();
    EXPECT_EQ(CheckStructure(h, frustum), "");
    EXPECT_EQ(CheckContains(h, frustum, kTol), "");
    if (lift < 1.0f) {
      EXPECT_TRUE(h.mFlat);
      EXPECT_EQ(h.mPoints, (std::vector<Vec3>{square[3], square[2], square[1], square[0]}));  // as the unit square
    } else {
      EXPECT_FALSE(h.mFlat);
      EXPECT_EQ(h.mPoints.size(), 8u);
      EXPECT_EQ(FaceSizes(h), (std::map<int, int>{{4, 6}}));
    }

    // The square with its centre lifted: the four nearly level sides lie
    // within 0.9999 of each other, so once solid they merge into too few
    // faces.
    std::vector<Vec3> pyramid = square;
    pyramid.push_back(Vec3(0, 0, lift * kTol));
    r = ConvexHullBuilder::Build(pyramid, kTol, 256);
    if (lift < 1.0f) {
      ASSERT_TRUE(r.IsValid());
      EXPECT_TRUE(r.Get().mFlat);
      EXPECT_EQ(r.Get().mPoints.size(), 4u);
    } else {
      EXPECT_STREQ(r.GetMessage(), "Hull hat zu wenige Flaechen");
    }
  }
}

// Each failure in the order of the checks; a cloud that would fail several
// ways reports the first.
TEST(ConvexHullBuilder, FailuresInCheckOrder) {
  const float nan = std::nanf(""), inf = INFINITY;
  std::vector<Vec3> tooMany = hull_test::BoxCloud(5, 100001, Vec3(1, 1, 1));
  std::vector<Vec3> tooManyIdentical(100001, Vec3(1, 2, 3));
  std::vector<Vec3> justEnoughValid = tooMany;
  justEnoughValid[7].y = nan;  // 100000 finite points are accepted
  const float hD = 0.0004f;
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    float tolerance;
    EError code;
    const char* message;
  };
  const Case cases[] = {
      {"three valid", {Vec3(0, 0, 0), Vec3(nan, 0, 0), Vec3(1, 0, 0), Vec3(0, inf, 0), Vec3(0, 1, 0)}, kTol,
       EError::DegenerateGeometry, "weniger als 4 gueltige Punkte"},
      {"100001 points", tooMany, kTol, EError::TooManyPoints, "mehr als 100k Punkte"},
      {"100001 identical points", tooManyIdentical, kTol, EError::TooManyPoints, "mehr als 100k Punkte"},
      {"four weld into three", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 1.00005f, 0)}, kTol,
       EError::DegenerateGeometry, "nach dem Verschweissen < 4 Punkte"},
      {"inside one tolerance ball",
       {Vec3(0, 0, 0), Vec3(4e-4f, 0, 0), Vec3(0, 4e-4f, 0), Vec3(0, 0, 4e-4f), Vec3(2e-4f, 2e-4f, 2e-4f)}, kTol,
       EError::DegenerateGeometry, "alle Punkte identisch"},
      {"on a line", {Vec3(0, 0, 0), Vec3(1, 2, 3), Vec3(2, 4, 6), Vec3(-1, -2, -3), Vec3(0.5f, 1, 1.5f)}, kTol,
       EError::DegenerateGeometry, "alle Punkte kollinear"},
      // Nearly on a line, the rounding of the plane coordinates leaves no area.
      {"flat without area",
       {Vec3(0x1.432b94p-1f, 0x1.432b94p-2f, 0x1.432b98p-3f), Vec3(0x1.c26418p-2f, 0x1.c26418p-3f, 0x1.c26426p-4f),
        Vec3(0x1.a00d5cp-1f, 0x1.a00d5cp-2f, 0x1.a00d62p-3f), Vec3(-0x1.e542ep-1f, -0x1.e542ep-2f, -0x1.e542ep-3f)},
       1e-8f, EError::DegenerateGeometry, "flache Punktwolke ohne Flaeche"},
      // Start triangles shorter than the fixed guard of 1e-20.
      {"tiny start simplex",
       {Vec3(0, 0, 0), Vec3(1e-11f, 0, 0), Vec3(0, 1e-11f, 0), Vec3(0, 0, 1e-11f)}, 1e-12f,
       EError::DegenerateGeometry, "Startsimplex nicht konstruierbar"},
      // A point over the middle of a sliver face: its three triangles are
      // all thinner than 0.001 tolerance², so the hull loses a triangle.
      {"collapse",
       {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(2, 3, 0), Vec3(1, 0, -hD),
        (Vec3(0, 0, 0) + Vec3(4, 0, 0) + Vec3(1, 0, -hD)) * (1.0f / 3.0f) + Vec3(0, -1e-5f, 0)},
       -1.0f, EError::DegenerateGeometry, "Hull kollabiert"},
      // A thin tetrahedron whose two upper triangles merge: three faces.
      {"too few faces",
       {Vec3(0x1.bf5eep-3f, -0x1.899858p-2f, 0x1.7a643cp-21f), Vec3(-0x1.e8cab8p-1f, -0x1.4f342cp-1f, -0x1.c127ccp-22f),
        Vec3(0x1.da3934p-1f, 0x1.1c858p-4f, 0x1.37c5ecp-21f), Vec3(0x1.1a1588p-1f, -0x1.d401fp-1f, 0x1.9ec0a4p-21f)},
       1e-7f, EError::DegenerateGeometry, "Hull hat zu wenige Flaechen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<ConvexHullResult> r = ConvexHullBuilder::Build(c.points, c.tolerance, 256);
    EXPECT_EQ(r.GetError(), c.code);
    EXPECT_STREQ(r.GetMessage(), c.message);
    EXPECT_TRUE(r.Get().mPoints.empty() && r.Get().mIndices.empty() && r.Get().mFaces.empty());
    EXPECT_EQ(r.Get().mCentroid, Vec3());
    EXPECT_EQ(r.Get().mPointsLeftInside, 0u);
    EXPECT_FALSE(r.Get().mFlat);
  }
  EXPECT_TRUE(ConvexHullBuilder::Build(justEnoughValid, kTol, 256).IsValid());
}

// All 100000 points take part: the cube's corners come last.
TEST(ConvexHullBuilder, HundredThousandPointsAllTakePart) {
  std::vector<Vec3> points = hull_test::BoxCloud(9, 100000 - 8, Vec3(0.99f, 0.99f, 0.99f));
  for (const Vec3& c : hull_test::CubeCorners()) points.push_back(c);
  const Result<ConvexHullResult> r = ConvexHullBuilder::Build(points, kTol, 256);
  ASSERT_TRUE(r.IsValid()) << r.GetMessage();
  EXPECT_EQ(r.Get().mPoints.size(), 8u);
  EXPECT_EQ(FaceSizes(r.Get()), (std::map<int, int>{{4, 6}}));
  EXPECT_NE(std::find(r.Get().mPoints.begin(), r.Get().mPoints.end(), points.back()), r.Get().mPoints.end());
}

TEST(ConvexHullBuilder, WeldKeepsTheFirstAndDropsAtExactlyTheDistance) {
  std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(0.5f, 0, 0), Vec3(0.25f, 0, 0), Vec3(1, 0, 0), Vec3(0.75f, 0, 0)};
  ConvexHullBuilder::WeldPoints(points, 0.25f);  // 0.25 and 0.75 are exactly at the distance
  EXPECT_EQ(points, (std::vector<Vec3>{Vec3(0, 0, 0), Vec3(0.5f, 0, 0), Vec3(1, 0, 0)}));

  points = {Vec3(0, 0, 0), Vec3(0.2f, 0, 0), Vec3(0.1f, 0, 0)};
  ConvexHullBuilder::WeldPoints(points, 0.15f);  // 0.1 is near both kept points
  EXPECT_EQ(points, (std::vector<Vec3>{Vec3(0, 0, 0), Vec3(0.2f, 0, 0)}));

  // NaN welds nothing, infinity everything into the first point.
  points = {Vec3(1, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0)};
  ConvexHullBuilder::WeldPoints(points, std::nanf(""));
  EXPECT_EQ(points.size(), 3u);
  ConvexHullBuilder::WeldPoints(points, INFINITY);
  EXPECT_EQ(points, (std::vector<Vec3>{Vec3(1, 0, 0)}));
}

// The grid finds exactly the points that comparing with every kept point
// finds, at every scale of distance and coordinates.
TEST(ConvexHullBuilder, WeldGridMatchesTheLiteralWeld) {
  const float distances[] = {0.0f, 1e-30f, 1e-20f, 1e-4f, 0.05f, 0.3f, 2.0f, 1e19f, 3e19f, -0.05f};
  const float scales[] = {1e-6f, 1.0f, 1e4f, 1e30f};
  hull_test::Rng rng(77);
  for (const float distance : distances)
    for (const float scale : scales) {
      std::vector<Vec3> points;
      for (int i = 0; i < 300; ++i) {
        // Clusters with members near the welding distance, and exact copies.
        const Vec3 base = Vec3{float(rng.Below(5)), float(rng.Below(5)), float(rng.Below(5))} * scale;
        const float spread = rng.Below(2) ? std::fabs(distance) : scale;
        points.push_back(base + Vec3{rng.Signed(), rng.Signed(), rng.Signed()} * spread);
        if (rng.Below(8) == 0) points.push_back(points.back());
      }
      std::vector<Vec3> grid = points, literal = points;
      ConvexHullBuilder::WeldPoints(grid, distance);
      detail::WeldPointsLiteral(literal, distance);
      EXPECT_EQ(grid, literal) << "distance " << distance << " scale " << scale;
    }
}

// A tolerance of 0 or less, NaN or infinity is accepted: every call ends,
// and whatever succeeds is a well-formed hull.
TEST(ConvexHullBuilder, OddTolerancesEndAndStayWellFormed) {
  std::vector<Vec3> cubeAndInside = hull_test::CubeCorners();
  for (const Vec3& p : hull_test::BallCloud(3, 40, 0.9f)) cubeAndInside.push_back(p);
  const std::vector<std::vector<Vec3>> clouds = {cubeAndInside, hull_test::BallCloud(4, 60),
                                                 {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)},
                                                 Icosahedron()};
  const float tolerances[] = {0.0f, -0.0f, -1e-3f, -0.5f, std::nanf(""), INFINITY, -INFINITY, 1e-30f};
  for (const float tolerance : tolerances)
    for (const std::vector<Vec3>& cloud : clouds) {
      const Result<ConvexHullResult> r = ConvexHullBuilder::Build(cloud, tolerance, 256);
      if (r.IsValid()) {
        EXPECT_EQ(CheckStructure(r.Get(), cloud), "") << "tolerance " << tolerance;
      }
    }
  // Infinite tolerances weld everything together.
  EXPECT_STREQ(ConvexHullBuilder::Build(cubeAndInside, INFINITY, 256).GetMessage(), "nach dem Verschweissen < 4 Punkte");
  // A NaN tolerance lets no point qualify: the start simplex is the hull.
  const Result<ConvexHullResult> r = ConvexHullBuilder::Build(cubeAndInside, std::nanf(""), 256);
  ASSERT_TRUE(r.IsValid());
  EXPECT_EQ(r.Get().mFaces.size(), 4u);
}

TEST(ConvexHullBuilder, BudgetStopsGrowthWithoutFailing) {
  const std::vector<Vec3> ball = hull_test::BallCloud(12, 400);
  const Result<ConvexHullResult> full = ConvexHullBuilder::Build(ball, kTol, 100000);
  const Result<ConvexHullResult> cut = ConvexHullBuilder::Build(ball, kTol, 4);  // more than 32 triangles stops
  ASSERT_TRUE(full.IsValid());
  ASSERT_TRUE(cut.IsValid());
  EXPECT_LT(cut.Get().mPoints.size(), full.Get().mPoints.size());
  EXPECT_EQ(CheckStructure(cut.Get(), ball), "");
  EXPECT_NE(CheckContains(cut.Get(), ball, kTol), "");  // points remain outside
  EXPECT_EQ(CheckContains(full.Get(), ball, kTol), "");
  // Budget 0 keeps the start simplex.
  EXPECT_EQ(ConvexHullBuilder::Build(ball, kTol, 0).Get().mFaces.size(), 4u);
}

TEST(ConvexHullBuilder, ShrinkMovesCornersAlongThreePlanes) {
  std::vector<Vec3> out;
  const Result<ConvexHullResult> cube = ConvexHullBuilder::Build(hull_test::CubeCorners(), kTol, 256);
  ASSERT_TRUE(ConvexHullBuilder::ShrinkByConvexRadius(cube.Get(), 0.1f, out));
  ASSERT_EQ(out.size(), 8u);
  for (size_t i = 0; i < out.size(); ++i) {
    const Vec3& c = cube.Get().mPoints[i];
    EXPECT_EQ(out[i], Vec3(std::copysign(0.9f, c.x), std::copysign(0.9f, c.y), std::copysign(0.9f, c.z))) << i;
  }

  // The corner at (1, 0, 0) meets x + y + z = 1 and two axis planes: its
  // x only comes out right if the rows are the normals (not the columns).
  const Result<ConvexHullResult> tet = ConvexHullBuilder::Build(Tetrahedron(), kTol, 256);
  ASSERT_TRUE(ConvexHullBuilder::ShrinkByConvexRadius(tet.Get(), 0.05f, out));
  const size_t corner = std::find(tet.Get().mPoints.begin(), tet.Get().mPoints.end(), Vec3(1, 0, 0)) - tet.Get().mPoints.begin();
  ASSERT_LT(corner, out.size());
  EXPECT_NEAR(out[corner].x, 0.813397f, 1e-6f);
  EXPECT_NEAR(out[corner].y, 0.05f, 1e-6f);
  EXPECT_NEAR(out[corner].z, 0.05f, 1e-6f);
  EXPECT_EQ(std::bit_cast<uint32_t>(out[corner].w), 0u);

  const Result<ConvexHullResult> pyramid = ConvexHullBuilder::Build(SquarePyramid(), kTol, 256);
  const Result<ConvexHullResult> octahedron = ConvexHullBuilder::Build(Octahedron(), kTol, 256);
  const Result<ConvexHullResult> flat =
      ConvexHullBuilder::Build(std::vector<Vec3>{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)}, kTol, 256);
  EXPECT_FALSE(ConvexHullBuilder::ShrinkByConvexRadius(pyramid.Get(), 0.05f, out));  // the apex has four faces
  EXPECT_FALSE(ConvexHullBuilder::ShrinkByConvexRadius(octahedron.Get(), 0.05f, out));
  EXPECT_FALSE(ConvexHullBuilder::ShrinkByConvexRadius(flat.Get(), 0.05f, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(ConvexHullBuilder::ShrinkByConvexRadius(cube.Get(), 0.0f, out));
  EXPECT_FALSE(ConvexHullBuilder::ShrinkByConvexRadius(cube.Get(), -0.1f, out));
  EXPECT_FALSE(ConvexHullBuilder::ShrinkByConvexRadius(cube.Get(), std::nanf(""), out));
  EXPECT_TRUE(ConvexHullBuilder::ShrinkByConvexRadius(ConvexHullResult(), 0.1f, out));  // no corners
}

namespace {

const std::vector<Vec3> kOctahedron = Octahedron();

detail::HullTriangle Tri(uint32_t a, uint32_t b, uint32_t c) {
  const Vec3 n = (kOctahedron[b] - kOctahedron[a]).Cross(kOctahedron[c] - kOctahedron[a]).Normalized();
  return {a, b, c, {n, -n.Dot(kOctahedron[a])}};
}

// The octahedron's eight outward triangles.
std::vector<detail::HullTriangle> OctahedronTriangles() {
  return {Tri(0, 2, 4), Tri(2, 1, 4), Tri(1, 3, 4), Tri(3, 0, 4),
          Tri(2, 0, 5), Tri(1, 2, 5), Tri(3, 1, 5), Tri(0, 3, 5)};
}

// A strictly convex lattice polygon in z = 0 with at least `count` corners:
// the primitive steps (x, y), |x|, |y| ≤ 170, walked in order of angle.
std::vector<Vec3> LatticePolygon(size_t count) {
  std::vector<std::pair<int, int>> steps;
  for (int x = -170; x <= 170; ++x)
    for (int y = -170; y <= 170; ++y)
      if (std::gcd(x, y) == 1) steps.push_back({x, y});
  auto half = [](const std::pair<int, int>& s) { return s.second > 0 || (s.second == 0 && s.first > 0) ? 0 : 1; };
  std::sort(steps.begin(), steps.end(), [&](const auto& a, const auto& b) {
    if (half(a) != half(b)) return half(a) < half(b);
    return int64_t(a.first) * b.second - int64_t(a.second) * b.first > 0;
  });
  std::vector<Vec3> out;
  int64_t x = 0, y = 0;
  for (const auto& s : steps) {
    out.push_back(Vec3(float(x), float(y), 0));
    x += s.first;
    y += s.second;
  }
  EXPECT_GE(out.size(), count);
  out.resize(count);
  return out;
}

}  // namespace

// A merged plane whose triangles fall into two groups gives a face for each
// group; chaining only the first loop would lose the second.
TEST(ConvexHullBuilder, EveryLoopOfAMergedPlaneIsAFace) {
  std::vector<detail::HullTriangle> tris = OctahedronTriangles();
  tris[6].plane = tris[0].plane;  // (3, 1, 5) shares no corner with (0, 2, 4)
  const Result<ConvexHullResult> r = detail::AssembleSolidHull(kOctahedron, tris, kTol);
  ASSERT_TRUE(r.IsValid()) << r.GetMessage();
  const ConvexHullResult& h = r.Get();
  ASSERT_EQ(h.mFaces.size(), 8u);
  EXPECT_EQ(h.mPoints.size(), 6u);
  EXPECT_TRUE(detail::IsClosedHull(h));
  // Both loops of the first plane come first, with its plane.
  EXPECT_EQ(std::vector<uint16_t>(h.mIndices.begin(), h.mIndices.begin() + 6), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(h.mPoints[3], kOctahedron[3]);
  EXPECT_EQ(h.mFaces[1].mPlane.mNormal, h.mFaces[0].mPlane.mNormal);
}

// Triangles of one merged plane that meet at a corner alone, (1, 3, 4) with
// (3, 1, 5) on one side and (2, 4, 0) on the other, chain through corner 4
// twice: each part is a face of its own (the chain once listed 4 twice in
// one face).
TEST(ConvexHullBuilder, PartsOfAPlaneThatMeetAtACornerAloneAreFacesOfTheirOwn) {
  const std::vector<detail::HullTriangle> octahedron = OctahedronTriangles();
  std::vector<detail::HullTriangle> tris = {Tri(1, 3, 4), Tri(2, 4, 0), Tri(3, 1, 5)};
  tris[1].plane = tris[2].plane = tris[0].plane;
  for (size_t t : {1u, 3u, 4u, 5u, 7u}) tris.push_back(octahedron[t]);
  const Result<ConvexHullResult> r = detail::AssembleSolidHull(kOctahedron, tris, kTol);
  ASSERT_TRUE(r.IsValid()) << r.GetMessage();
  const ConvexHullResult& h = r.Get();
  EXPECT_EQ(CheckStructure(h, kOctahedron), "");
  ASSERT_EQ(h.mFaces.size(), 7u);
  auto corners = [&](size_t f) {
    std::vector<Vec3> out;
    for (uint32_t k = 0; k < h.mFaces[f].mIndexCount; ++k) out.push_back(h.mPoints[h.mIndices[h.mFaces[f].mFirstIndex + k]]);
    return out;
  };
  const std::vector<Vec3>& o = kOctahedron;
  EXPECT_EQ(corners(0), (std::vector<Vec3>{o[4], o[1], o[5], o[3]}));
  EXPECT_EQ(corners(1), (std::vector<Vec3>{o[0], o[2], o[4]}));
  EXPECT_EQ(h.mFaces[1].mPlane.mNormal, h.mFaces[0].mPlane.mNormal);
}

// Clouds near the unit sphere whose nearly flat bottoms split into two
// merged planes, one of them on both sides of the other, met at one corner:
// the fuzz target's finding ("face repeats a corner", 7 points at tolerance
// 1e-3) and a larger cloud of the same kind. Checked as the fuzz target
// checks every hull.
TEST(ConvexHullBuilder, NearlyFlatPartsMeetingAtACornerStayWellFormed) {
  const std::vector<Vec3> clouds[] = {
      {Vec3(1.00073469f, -0.000700908829f, -0.000634232536f), Vec3(0.707556129f, 0.706847787f, 0.000935726915f),
       Vec3(0.000265642069f, 1.0001328f, 0.000626873982f), Vec3(0.000405414845f, -0.999416471f, 0.000212961211f),
       Vec3(-0.707056344f, 0.70793134f, -0.000896377838f), Vec3(0.000312659395f, 0.000207895646f, 0.999014378f),
       Vec3(-0.70671612f, -0.707515419f, 0.000891551317f)},
      {Vec3(0.000480155257f, -0.707087576f, 0.707331598f), Vec3(0.000851524877f, -0.000955547031f, -0.999310851f),
       Vec3(0.578004777f, 0.577104032f, -0.576535881f), Vec3(0.706730247f, -0.708042443f, 0.00095507293f),
       Vec3(-0.708011568f, -0.70698607f, 0.000688571832f), Vec3(0.577818334f, -0.576450527f, 0.577695906f),
       Vec3(0.707517684f, -0.00063440844f, -0.707367063f), Vec3(-0.706315041f, -0.706658185f, 0.000162816883f),
       Vec3(-0.706633866f, -0.706479311f, 0.000602457556f), Vec3(0.706295133f, -0.000554064754f, -0.707687438f),
       Vec3(0.000722268713f, 0.706152797f, -0.707119465f), Vec3(-1.00002766f, -0.000820009504f, 0.000121210462f),
       Vec3(0.000350541843f, -0.706377387f, 0.706579328f), Vec3(-0.57819128f, -0.578049123f, 0.577080131f),
       Vec3(0.000337019941f, -0.99962008f, 0.000822158239f), Vec3(-0.70803529f, -0.707729816f, -0.000896302052f),
       Vec3(0.999983251f, 0.000462631608f, 0.000891236588f), Vec3(-0.000591323536f, -0.999558091f, 0.000227493423f),
       Vec3(-0.000886572176f, -0.706787407f, 0.706684113f), Vec3(0.576763868f, 0.576971948f, -0.577918231f),
       Vec3(-0.000306802889f, -0.999292374f, 0.000633244519f), Vec3(-1.00051165f, -0.000467102305f, -0.000288535375f),
       Vec3(-0.577556252f, -0.576908112f, -0.57797569f), Vec3(0.999430537f, 2.0340683e-06f, -0.000864217931f)},
  };
  detail::HullBuildOptions literal;
  literal.literalScan = literal.literalWeld = true;
  for (const std::vector<Vec3>& cloud : clouds) {
    SCOPED_TRACE(cloud.size());
    const Result<ConvexHullResult> r = ConvexHullBuilder::Build(cloud, kTol, 256);
    ASSERT_TRUE(r.IsValid()) << r.GetMessage();
    EXPECT_EQ(CheckStructure(r.Get(), cloud), "");
    EXPECT_EQ(CheckContains(r.Get(), cloud, 2 * kTol + 0.0142f * 2.0f), "");
    EXPECT_EQ(hull_test::Bytes(r), hull_test::Bytes(detail::BuildHull(cloud, kTol, 256, literal)));
  }
}

// A surface with a gap or a face the wrong way round is refused instead of
// becoming a hull with wrong volume and edges.
TEST(ConvexHullBuilder, OpenSurfacesAreRefused) {
  std::vector<detail::HullTriangle> tris = OctahedronTriangles();
  ASSERT_TRUE(detail::AssembleSolidHull(kOctahedron, tris, kTol).IsValid());

  std::vector<detail::HullTriangle> gap = tris;
  gap.erase(gap.begin() + 3);
  Result<ConvexHullResult> r = detail::AssembleSolidHull(kOctahedron, gap, kTol);
  EXPECT_EQ(r.GetError(), EError::DegenerateGeometry);
  EXPECT_STREQ(r.GetMessage(), "degenerierte Geometrie");
  EXPECT_TRUE(r.Get().mFaces.empty());

  std::vector<detail::HullTriangle> turned = tris;
  std::swap(turned[5].b, turned[5].c);
  EXPECT_STREQ(detail::AssembleSolidHull(kOctahedron, turned, kTol).GetMessage(), "degenerierte Geometrie");

  // Fewer than four faces is still reported as such first.
  const std::vector<detail::HullTriangle> three(tris.begin(), tris.begin() + 3);
  EXPECT_STREQ(detail::AssembleSolidHull(kOctahedron, three, kTol).GetMessage(), "Hull hat zu wenige Flaechen");
}

// Rings of points on one plane (a latitude-longitude sphere, a
// dodecahedron's pentagons) meet triangles edge-on; the growth then widens
// its horizon over them instead of laying a second, inward copy on top. At
// every scale, since it reads on-plane against the coordinates' rounding.
TEST(ConvexHullBuilder, CoplanarRingsStayClosed) {
  std::vector<Vec3> sphere = {Vec3(0, 1, 0), Vec3(0, -1, 0)};
  for (int i = 1; i < 16; ++i)
    for (int j = 0; j < 32; ++j) {
      const float t = 3.14159265f * float(i) / 16.0f, p = 3.14159265f * float(j) / 16.0f;
      sphere.push_back(Vec3(std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)));
    }
  for (const float scale : {1e-3f, 1.0f, 1e5f}) {
    SCOPED_TRACE(scale);
    std::vector<Vec3> points, dodecahedron;
    for (const Vec3& p : sphere) points.push_back((p + Vec3(3, -3, 1.5f)) * scale);
    for (const Vec3& p : Dodecahedron()) dodecahedron.push_back((p + Vec3(3, -3, 1.5f)) * scale);
    Result<ConvexHullResult> r = ConvexHullBuilder::Build(points, kTol * scale, 256);
    ASSERT_TRUE(r.IsValid()) << r.GetMessage();
    EXPECT_EQ(CheckStructure(r.Get(), points), "");
    EXPECT_EQ(CheckContains(r.Get(), points, kTol * scale), "");
    EXPECT_EQ(r.Get().mPoints.size(), points.size());
    EXPECT_EQ(FaceSizes(r.Get()), (std::map<int, int>{{3, 64}, {4, 14 * 32}}));
    r = ConvexHullBuilder::Build(dodecahedron, kTol * scale, 256);
    ASSERT_TRUE(r.IsValid()) << r.GetMessage();
    EXPECT_EQ(FaceSizes(r.Get()), (std::map<int, int>{{5, 12}}));
  }
}

// Output indices are 16-bit: a hull or a face of more than 65535 corners
// fails with "zu viele Punkte".
TEST(ConvexHullBuilder, SixtyFiveThousandCornersAtMost) {
  const std::vector<Vec3> polygon = LatticePolygon(65536);
  Result<ConvexHullResult> r = ConvexHullBuilder::Build(polygon, kTol, 256);
  EXPECT_EQ(r.GetError(), EError::TooManyPoints);
  EXPECT_STREQ(r.GetMessage(), "zu viele Punkte");
  const std::vector<Vec3> fewer(polygon.begin(), polygon.end() - 1);
  r = ConvexHullBuilder::Build(fewer, kTol, 256);
  ASSERT_TRUE(r.IsValid()) << r.GetMessage();
  EXPECT_TRUE(r.Get().mFlat);
  EXPECT_EQ(r.Get().mPoints.size(), 65535u);
  EXPECT_EQ(r.Get().mFaces[1].mIndexCount, 65535u);
}

// Planes must be finite unit normals: past about 10^9 the squared lengths
// of the cross products overflow, near 10^-10 they vanish, and the normals
// come out zero.
TEST(ConvexHullBuilder, PlanesBeyondTheFloatRangeAreRefused) {
  EXPECT_TRUE(ConvexHullBuilder::Build(hull_test::CubeCorners(1e9f), kTol, 256).IsValid());
  const std::vector<Vec3> tinySquare = {Vec3(0, 0, 0), Vec3(2e-20f, 0, 0), Vec3(2e-20f, 2e-20f, 0), Vec3(0, 2e-20f, 0)};
  for (const auto& [points, tolerance] : {std::pair{hull_test::CubeCorners(1e10f), kTol}, std::pair{tinySquare, 1e-21f}}) {
    const Result<ConvexHullResult> r = ConvexHullBuilder::Build(points, tolerance, 256);
    EXPECT_EQ(r.GetError(), EError::DegenerateGeometry);
    EXPECT_STREQ(r.GetMessage(), "degenerierte Geometrie");
  }
}
