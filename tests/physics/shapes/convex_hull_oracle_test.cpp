// The hull builder against independent answers: a brute-force facet
// enumeration, containment of large clouds, independence of the input
// order, and the literal quadratic scans its faster searches replace.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "physics/shapes/ConvexHullBuilder.h"
#include "physics/shapes/ConvexHullBuilderInternal.h"
#include "tests/physics/hull_checks.h"

using namespace Qorvik;
using hull_test::CheckContains;
using hull_test::CheckStructure;

namespace {

constexpr float kTol = 1e-3f;

struct BruteHull {
  size_t facets = 0;
  double volume = 0.0;
  // Every other point clearly off every facet plane, and no two facets so
  // nearly parallel that the builder merges them.
  bool generalPosition = true;
  std::vector<std::array<double, 3>> normals;
};

// Every triple whose plane has all other points on one side is a facet;
// in general position each facet of the hull is a triangle.
BruteHull EnumerateFacets(const std::vector<Vec3>& p) {
  BruteHull out;
  const size_t n = p.size();
  double cx = 0, cy = 0, cz = 0;
  for (const Vec3& v : p) {
    cx += v.x;
    cy += v.y;
    cz += v.z;
  }
  cx /= double(n);
  cy /= double(n);
  cz /= double(n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      for (size_t k = j + 1; k < n; ++k) {
        const double ux = double(p[j].x) - p[i].x, uy = double(p[j].y) - p[i].y, uz = double(p[j].z) - p[i].z;
        const double vx = double(p[k].x) - p[i].x, vy = double(p[k].y) - p[i].y, vz = double(p[k].z) - p[i].z;
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        nx /= len;
        ny /= len;
        nz /= len;
        const double d = -(nx * p[i].x + ny * p[i].y + nz * p[i].z);
        int front = 0, back = 0;
        double nearest = 1e30;
        for (size_t m = 0; m < n; ++m) {
          if (m == i || m == j || m == k) continue;
          const double s = nx * p[m].x + ny * p[m].y + nz * p[m].z + d;
          nearest = std::fmin(nearest, std::fabs(s));
          (s > 0 ? front : back)++;
        }
        if (front && back) continue;
        ++out.facets;
        if (nearest < 2.0 * kTol) out.generalPosition = false;
        // The tetrahedron from the facet to the centroid.
        out.volume += len * 0.5 * std::fabs(nx * cx + ny * cy + nz * cz + d) / 3.0;
        if (front) {
          nx = -nx;
          ny = -ny;
          nz = -nz;
        }
        for (const auto& o : out.normals)
          if (o[0] * nx + o[1] * ny + o[2] * nz > 0.9998) out.generalPosition = false;
        out.normals.push_back({nx, ny, nz});
      }
  return out;
}

std::vector<Vec3> Shuffled(std::vector<Vec3> points, uint64_t seed) {
  hull_test::Rng rng(seed);
  for (size_t i = points.size() - 1; i > 0; --i) std::swap(points[i], points[rng.Below(uint32_t(i + 1))]);
  return points;
}

// Every plane of a has one within `eps` in b.
bool SamePlanes(const ConvexHullResult& a, const ConvexHullResult& b, float eps) {
  if (a.mFaces.size() != b.mFaces.size()) return false;
  for (const ConvexHullResult::Face& fa : a.mFaces) {
    bool found = false;
    for (const ConvexHullResult::Face& fb : b.mFaces)
      if ((fa.mPlane.mNormal - fb.mPlane.mNormal).Length() < eps &&
          std::fabs(fa.mPlane.mConstant - fb.mPlane.mConstant) < eps) {
        found = true;
        break;
      }
    if (!found) return false;
  }
  return true;
}

// A varied set of clouds: balls, boxes, integer lattices full of exact ties
// and coplanar points, near-flat slabs, near-lines, clusters of
// near-duplicates, at several tolerances.
struct Cloud {
  std::vector<Vec3> points;
  float tolerance;
};

Cloud MakeCloud(uint64_t seed) {
  hull_test::Rng rng(seed * 1000003);
  Cloud c;
  const size_t n = 8 + rng.Below(140);
  const float tolerances[] = {kTol, kTol, 1e-2f, 1e-5f, 0.0f};
  c.tolerance = tolerances[rng.Below(5)];
  switch (seed % 6) {
    case 0: c.points = hull_test::BallCloud(seed, n); break;
    case 1: c.points = hull_test::BoxCloud(seed, n, Vec3(2, 1, 0.5f)); break;
    case 2:
      for (size_t i = 0; i < n; ++i)
        c.points.push_back(Vec3{float(rng.Below(4)), float(rng.Below(4)), float(rng.Below(4))});
      break;
    case 3:
      for (size_t i = 0; i < n; ++i)
        c.points.push_back(Vec3{rng.Signed(), rng.Signed(), rng.Signed() * 2e-3f});
      break;
    case 4:
      for (size_t i = 0; i < n; ++i) {
        const float t = rng.Signed();
        c.points.push_back(Vec3(t, 2 * t, -t) + Vec3{rng.Signed(), rng.Signed(), rng.Signed()} * 0.05f);
      }
      break;
    default:
      for (size_t i = 0; i < n; ++i) {
        const Vec3 base(float(rng.Below(3)), float(rng.Below(3)), float(rng.Below(3)));
        c.points.push_back(base + Vec3{rng.Signed(), rng.Signed(), rng.Signed()} * 2e-4f);
      }
      break;
  }
  return c;
}

}  // namespace

TEST(ConvexHullOracle, FortyPointCloudsMatchTheFacetEnumeration) {
  int checked = 0;
  for (uint64_t seed = 1; checked < 20 && seed < 200; ++seed) {
    const std::vector<Vec3> cloud = hull_test::BallCloud(seed, 40);
    const BruteHull brute = EnumerateFacets(cloud);
    if (!brute.generalPosition) continue;
    ++checked;
    SCOPED_TRACE(seed);
    const Result<ConvexHullResult> r = ConvexHullBuilder::Build(cloud, kTol, 256);
    ASSERT_TRUE(r.IsValid()) << r.GetMessage();
    EXPECT_EQ(CheckStructure(r.Get(), cloud), "");
    size_t triangles = 0;
    for (const ConvexHullResult::Face& f : r.Get().mFaces) triangles += f.mIndexCount - 2;
    EXPECT_EQ(triangles, brute.facets);
    EXPECT_NEAR(hull_test::Volume(r.Get()), brute.volume, 1e-5);
  }
  EXPECT_EQ(checked, 20);
}

TEST(ConvexHullOracle, TenThousandPointsInABall) {
  const std::vector<Vec3> ball = hull_test::BallCloud(2024, 10000);
  const Result<ConvexHullResult> r = ConvexHullBuilder::Build(ball, kTol, 100000);
  ASSERT_TRUE(r.IsValid()) << r.GetMessage();
  const ConvexHullResult& h = r.Get();
  EXPECT_EQ(CheckStructure(h, ball), "");  // corners are input points among the rest
  EXPECT_EQ(CheckContains(h, ball, kTol), "");
  EXPECT_EQ(h.mPointsLeftInside, ball.size() - h.mPoints.size());
  EXPECT_GT(h.mPoints.size(), 300u);

  const std::vector<Vec3> shuffled = Shuffled(ball, 99);
  const Result<ConvexHullResult> s = ConvexHullBuilder::Build(shuffled, kTol, 100000);
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(s.Get().mPoints.size(), h.mPoints.size());
  EXPECT_NEAR(hull_test::Volume(s.Get()), hull_test::Volume(h), 1e-6);
  EXPECT_TRUE(SamePlanes(h, s.Get(), 1e-5f));
  EXPECT_TRUE(SamePlanes(s.Get(), h, 1e-5f));
}

// The kept largest distances choose the same point in every step as the
// scan of every pair, and the grid welds the same points as the scan of
// every kept point: the results are the same bytes.
TEST(ConvexHullOracle, FastSearchesEqualTheLiteralScans) {
  detail::HullBuildOptions literal;
  literal.literalScan = true;
  literal.literalWeld = true;
  int succeeded = 0;
  for (uint64_t seed = 0; seed < 200; ++seed) {
    const Cloud c = MakeCloud(seed);
    const Result<ConvexHullResult> fast = ConvexHullBuilder::Build(c.points, c.tolerance, 256);
    const Result<ConvexHullResult> slow = detail::BuildHull(c.points, c.tolerance, 256, literal);
    ASSERT_EQ(hull_test::Bytes(fast), hull_test::Bytes(slow)) << "cloud " << seed << ": " << fast.GetMessage();
    ASSERT_EQ(hull_test::Bytes(fast), hull_test::Bytes(ConvexHullBuilder::Build(c.points, c.tolerance, 256)));
    if (fast.IsValid()) {
      ++succeeded;
      EXPECT_EQ(CheckStructure(fast.Get(), c.points), "") << "cloud " << seed;
    }
  }
  EXPECT_GT(succeeded, 150);
}
