// Point clouds and independent checks for convex hulls, shared by the hull
// tests, the hull benchmark and the hull fuzz target (so no GoogleTest here:
// a check returns the first thing it found wrong, or an empty text).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "physics/shapes/ConvexHullBuilder.h"
#include "physics/shapes/ConvexHullBuilderInternal.h"
#include "tests/physics/test_shapes.h"

namespace hull_test {

using Qorvik::ConvexHullResult;
using Qorvik::Vec3;

// The tests' generator, with draws in [-1, 1) and below a bound. Draws are
// sequenced explicitly (braces, separate statements): argument evaluation
// order differs between compilers.
class Rng : public physics_test::TestRandom {
 public:
  using TestRandom::TestRandom;
  float Signed() { return Uniform(-1.0f, 1.0f); }
  uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
};

inline std::vector<Vec3> BallCloud(uint64_t seed, size_t count, float radius = 1.0f, Vec3 centre = Vec3()) {
  Rng rng(seed);
  std::vector<Vec3> out;
  while (out.size() < count) {
    const Vec3 p{rng.Signed(), rng.Signed(), rng.Signed()};
    if (p.LengthSq() <= 1.0f) out.push_back(centre + p * radius);
  }
  return out;
}

inline std::vector<Vec3> BoxCloud(uint64_t seed, size_t count, Vec3 half) {
  Rng rng(seed);
  std::vector<Vec3> out;
  for (size_t i = 0; i < count; ++i) out.push_back(Vec3{rng.Signed(), rng.Signed(), rng.Signed()} * half);
  return out;
}

// 8 to 47 points on the faces of the cube of half extent 1, each up to
// 0.002 off its face: a noisy cloud whose hull merges nearly coplanar
// triangles into faces of several corners.
inline std::vector<Vec3> NoisyCubeSurface(uint64_t seed) {
  Rng rng(seed);
  const uint32_t n = 8 + rng.Below(40);
  std::vector<Vec3> out;
  for (uint32_t i = 0; i < n; ++i) {
    Vec3 p{rng.Signed(), rng.Signed(), rng.Signed()};
    const uint32_t axis = rng.Below(3);
    const float side = rng.Below(2) ? 1.0f : -1.0f;
    p[int(axis)] = side + rng.Signed() * 2e-3f;
    out.push_back(p);
  }
  return out;
}

inline std::vector<Vec3> CubeCorners(float half = 1.0f, Vec3 centre = Vec3()) {
  std::vector<Vec3> out;
  for (int i = 0; i < 8; ++i)
    out.push_back(centre + Vec3(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
  return out;
}

// One of the clouds the builder is compared on against the one first
// written: points in a ball, in a cube with its corners, on a sphere,
// in a slab thinner or barely thicker than the tolerance, on a few coarse
// points with repeats and near repeats, or a cloud the builder refuses
// (too few valid points, points that weld into too few, all within the
// tolerance of one point or of one line); 4 to `largest` points (spread
// evenly in their logarithm), a tolerance from 1e-5 to 1e-2 and a vertex
// cap from 4 to 256 or none.
struct MixedCloud {
  std::vector<Vec3> points;
  float tolerance = 1e-3f;
  uint32_t maxVertices = 256;
};

inline MixedCloud MakeMixedCloud(uint64_t seed, size_t largest) {
  Rng rng(seed * 7919 + 17);
  MixedCloud c;
  const double logMax = std::log(double(std::max<size_t>(largest, 4)) / 4.0);
  const size_t n = size_t(4.0 * std::exp(logMax * double(rng.Below(1u << 20)) / double(1u << 20)));
  const float tolerances[] = {1e-5f, 1e-4f, 1e-3f, 1e-3f, 1e-2f};
  c.tolerance = tolerances[rng.Below(5)];
  const uint32_t caps[] = {4, 8, 32, 256, 256, 100000};
  c.maxVertices = caps[rng.Below(6)];
  const Vec3 centre{rng.Signed() * 10.0f, rng.Signed() * 10.0f, rng.Signed() * 10.0f};
  const float size = 0.05f + 5.0f * float(rng.Below(1000)) / 1000.0f;
  switch (seed % 6) {
    case 0: c.points = BallCloud(seed, n, size, centre); break;
    case 1:
      c.points = BoxCloud(seed, n, Vec3(size, 0.5f * size, 2.0f * size));
      for (const Vec3& corner : CubeCorners(size)) c.points.push_back(corner * Vec3(1, 0.5f, 2));
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) {
        const Vec3 p{rng.Signed(), rng.Signed(), rng.Signed()};
        c.points.push_back(centre + p.Normalized() * size);
      }
      break;
    case 3: {
      // Thinner than the tolerance half the time, a little thicker otherwise.
      const float thickness = c.tolerance * (rng.Below(2) ? 0.5f : 4.0f);
      const Vec3 u = Vec3{rng.Signed(), rng.Signed(), rng.Signed()}.Normalized();
      const Vec3 v = u.Cross(Vec3(0.3f, 0.8f, 0.5f)).Normalized(), w = u.Cross(v);
      for (size_t i = 0; i < n; ++i) {
        const float a = rng.Signed() * size, b = rng.Signed() * size, t = rng.Signed() * thickness;
        c.points.push_back(centre + v * a + w * b + u * t);
      }
      break;
    }
    case 5: {
      const float t = c.tolerance;
      const Vec3 along = Vec3{rng.Signed(), rng.Signed(), rng.Signed()}.Normalized();
      const float nan = std::nanf("");
      switch (rng.Below(4)) {
        case 0:  // three valid points among invalid ones
          c.points = {centre, centre + along, centre + Vec3(0, 1, 0), Vec3(nan, 0, 0), Vec3(0, INFINITY, 0)};
          break;
        case 1:  // four that weld into three
          c.points = {centre, centre + along, centre + Vec3(1, 2, 3), centre + along * (1 + 0.01f * t)};
          break;
        case 2:  // all within the tolerance of one point
          for (size_t i = 0; i < n + 4; ++i) c.points.push_back(centre + Vec3{rng.Signed(), rng.Signed(), rng.Signed()} * (0.3f * t));
          break;
        default:  // all within the tolerance of one line
          for (size_t i = 0; i < n + 4; ++i) {
            const float a = rng.Signed() * size;
            c.points.push_back(centre + along * a + Vec3{rng.Signed(), rng.Signed(), rng.Signed()} * (0.3f * t));
          }
          break;
      }
      break;
    }
    default:
      for (size_t i = 0; i < n; ++i) {
        const Vec3 coarse{float(rng.Below(4)), float(rng.Below(4)), float(rng.Below(4))};
        const float jitter = rng.Below(2) ? 0.0f : c.tolerance * 0.05f;
        const Vec3 off{rng.Signed(), rng.Signed(), rng.Signed()};
        c.points.push_back(centre + coarse * size + off * jitter);
      }
      break;
  }
  return c;
}

// Everything the builder returns, as bytes: two results are the same hull
// exactly when their bytes are equal.
inline std::vector<uint8_t> Bytes(const Qorvik::Result<ConvexHullResult>& r) {
  std::vector<uint8_t> out;
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  const uint32_t code = uint32_t(r.GetError());
  put(&code, 4);
  put(r.GetMessage(), std::strlen(r.GetMessage()) + 1);
  const ConvexHullResult& h = r.Get();
  for (const Vec3& p : h.mPoints) put(&p, 16);
  put(h.mIndices.data(), h.mIndices.size() * 2);
  for (const ConvexHullResult::Face& f : h.mFaces) {
    put(&f.mFirstIndex, 4);
    put(&f.mIndexCount, 2);
    put(&f.mPlane.mNormal, 16);
    put(&f.mPlane.mConstant, 4);
  }
  put(&h.mCentroid, 16);
  put(&h.mPointsLeftInside, 4);
  const uint8_t flat = h.mFlat;
  put(&flat, 1);
  return out;
}

// Volume of a solid hull by the divergence theorem over fans of its faces,
// in double.
inline double Volume(const ConvexHullResult& h) {
  double v = 0.0;
  for (const ConvexHullResult::Face& f : h.mFaces) {
    const Vec3& a = h.mPoints[h.mIndices[f.mFirstIndex]];
    for (uint32_t k = 2; k < f.mIndexCount; ++k) {
      const Vec3& b = h.mPoints[h.mIndices[f.mFirstIndex + k - 1]];
      const Vec3& c = h.mPoints[h.mIndices[f.mFirstIndex + k]];
      v += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
            double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
           6.0;
    }
  }
  return v;
}

inline std::string Describe(const char* what, size_t i, double value) {
  char buf[160];
  std::snprintf(buf, sizeof(buf), "%s (item %zu, value %.9g)", what, i, value);
  return buf;
}

// The structure every successful hull has: faces tiling the indices in
// order, each of at least 3 distinct corners; all corners used; every
// corner one of the input points; unit, finite planes; a closed surface
// (solid) or two opposite faces (flat); the centroid the corners' mean.
inline std::string CheckStructure(const ConvexHullResult& h, const std::vector<Vec3>& input) {
  if (h.mPoints.size() < 3 || h.mFaces.size() < 2) return "too few corners or faces";
  uint32_t next = 0;
  std::vector<uint8_t> usedCorner(h.mPoints.size(), 0);
  for (size_t f = 0; f < h.mFaces.size(); ++f) {
    const ConvexHullResult::Face& face = h.mFaces[f];
    if (face.mFirstIndex != next || face.mIndexCount < 3) return Describe("face does not follow the last one", f, face.mIndexCount);
    next += face.mIndexCount;
    if (next > h.mIndices.size()) return Describe("face runs past the indices", f, next);
    for (uint32_t k = 0; k < face.mIndexCount; ++k) {
      const uint16_t c = h.mIndices[face.mFirstIndex + k];
      if (c >= h.mPoints.size()) return Describe("corner index out of range", f, c);
      usedCorner[c] = 1;
      for (uint32_t j = 0; j < k; ++j)
        if (h.mIndices[face.mFirstIndex + j] == c) return Describe("face repeats a corner", f, c);
    }
    const Vec3& n = face.mPlane.mNormal;
    if (!n.IsFinite() || !std::isfinite(face.mPlane.mConstant)) return Describe("plane not finite", f, 0);
    if (std::fabs(n.Length() - 1.0f) > 1e-5f) return Describe("normal not unit", f, n.Length());
  }
  if (next != h.mIndices.size()) return "indices left over";
  for (size_t c = 0; c < usedCorner.size(); ++c)
    if (!usedCorner[c]) return Describe("corner in no face", c, 0);
  for (size_t c = 0; c < h.mPoints.size(); ++c)
    if (std::find(input.begin(), input.end(), h.mPoints[c]) == input.end()) return Describe("corner is no input point", c, 0);
  if (h.mFlat) {
    if (h.mFaces.size() != 2 || h.mPointsLeftInside != 0) return "flat hull is not two faces";
    const uint32_t m = h.mFaces[0].mIndexCount;
    for (uint32_t k = 0; k < m; ++k)
      if (h.mIndices[k] != k || h.mIndices[m + k] != m - 1 - k) return "flat hull indices";
    if (!(h.mFaces[1].mPlane.mNormal == -h.mFaces[0].mPlane.mNormal)) return "flat faces not opposite";
  } else if (!Qorvik::detail::IsClosedHull(h)) {
    return "solid hull not closed";
  }
  Vec3 sum;
  for (const Vec3& p : h.mPoints) sum += p;
  if (!(sum / float(h.mPoints.size()) == h.mCentroid)) return "centroid is not the mean of the corners";
  return "";
}

// Every point lies at most `slack` in front of every face plane.
inline std::string CheckContains(const ConvexHullResult& h, const std::vector<Vec3>& points, float slack) {
  for (size_t f = 0; f < h.mFaces.size(); ++f)
    for (size_t i = 0; i < points.size(); ++i) {
      if (!points[i].IsFinite()) continue;
      const float d = h.mFaces[f].mPlane.SignedDistance(points[i]);
      if (d > slack) return Describe("point in front of a face", i, d);
    }
  return "";
}

}  // namespace hull_test
