// Exact distances between rounded boxes, in double precision, as the oracle
// of the support-function algorithms. Every test shape is a box core (a point
// for a sphere: zero half extents) inflated by a radius, so one routine
// serves spheres, boxes and rounded boxes: separating-axis overlap of the
// cores, else the least of every core vertex to the other core and every
// edge to every edge.
#pragma once

#include <algorithm>
#include <cmath>

#include "physics/core/CoreMath.h"

namespace physics_test {

struct D3 {
  double x = 0, y = 0, z = 0;
  D3() = default;
  D3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
  explicit D3(const Qorvik::Vec3& v) : x(v.x), y(v.y), z(v.z) {}
  D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3 operator-(const D3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double Dot(const D3& o) const { return x * o.x + y * o.y + z * o.z; }
  D3 Cross(const D3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  double Length() const { return std::sqrt(Dot(*this)); }
};

// A box core placed in space: centre, unit axes, half extents (zero for a
// point), and the radius it is inflated by.
struct RoundedBox {
  D3 center;
  D3 axis[3];
  double half[3] = {0, 0, 0};
  double radius = 0;

  static RoundedBox From(const Qorvik::Mat44& transform, const Qorvik::Vec3& coreHalf, float radius) {
    RoundedBox b;
    b.center = D3(transform.GetTranslation());
    for (int i = 0; i < 3; ++i) {
      b.axis[i] = D3(transform.GetColumn3(i));
      b.half[i] = coreHalf[i];
    }
    b.radius = radius;
    return b;
  }
  D3 Corner(int i) const {
    D3 p = center;
    for (int k = 0; k < 3; ++k) p = p + axis[k] * ((i >> k & 1) ? half[k] : -half[k]);
    return p;
  }
  // Distance from p to the core (0 inside).
  double CoreDistance(const D3& p) const {
    const D3 d = p - center;
    double sq = 0;
    for (int k = 0; k < 3; ++k) {
      const double t = d.Dot(axis[k]);
      const double out = std::fabs(t) - half[k];
      if (out > 0) sq += out * out;
    }
    return std::sqrt(sq);
  }
  double ProjectedRadius(const D3& n) const {
    return std::fabs(axis[0].Dot(n)) * half[0] + std::fabs(axis[1].Dot(n)) * half[1] + std::fabs(axis[2].Dot(n)) * half[2];
  }
};

inline double SegmentSegmentDistance(const D3& p1, const D3& q1, const D3& p2, const D3& q2) {
  const D3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const double a = d1.Dot(d1), e = d2.Dot(d2), f = d2.Dot(r);
  double s = 0, t = 0;
  if (a <= 1e-18 && e <= 1e-18) return r.Length();
  if (a <= 1e-18) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = d1.Dot(r);
    if (e <= 1e-18) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = d1.Dot(d2), denom = a * e - b * b;
      s = denom > 1e-18 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  return ((p1 + d1 * s) - (p2 + d2 * t)).Length();
}

// The least overlap of the cores' projections over the separating-axis
// candidates: negative when an axis separates them, otherwise the cores'
// penetration depth.
inline double CoreOverlap(const RoundedBox& a, const RoundedBox& b) {
  const D3 t = b.center - a.center;
  D3 axes[15];
  int n = 0;
  for (int i = 0; i < 3; ++i) axes[n++] = a.axis[i];
  for (int i = 0; i < 3; ++i) axes[n++] = b.axis[i];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const D3 c = a.axis[i].Cross(b.axis[j]);
      if (c.Dot(c) > 1e-12) axes[n++] = c * (1.0 / c.Length());
    }
  double least = 1e300;
  for (int i = 0; i < n; ++i)
    least = std::min(least, a.ProjectedRadius(axes[i]) + b.ProjectedRadius(axes[i]) - std::fabs(t.Dot(axes[i])));
  return least;
}

inline bool CoresOverlap(const RoundedBox& a, const RoundedBox& b) { return CoreOverlap(a, b) >= 0; }

inline double CoreDistance(const RoundedBox& a, const RoundedBox& b) {
  if (CoresOverlap(a, b)) return 0;
  double best = 1e300;
  for (int i = 0; i < 8; ++i) {
    best = std::min(best, b.CoreDistance(a.Corner(i)));
    best = std::min(best, a.CoreDistance(b.Corner(i)));
  }
  static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                    {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& ea : kEdges)
    for (const auto& eb : kEdges)
      best = std::min(best, SegmentSegmentDistance(a.Corner(ea[0]), a.Corner(ea[1]), b.Corner(eb[0]), b.Corner(eb[1])));
  return best;
}

// How deep the shapes (or their cores alone) overlap; 0 or less when apart.
inline double PenetrationDepth(const RoundedBox& a, const RoundedBox& b, bool withRadius) {
  const double radii = withRadius ? a.radius + b.radius : 0.0;
  if (CoresOverlap(a, b)) return CoreOverlap(a, b) + radii;
  return radii - CoreDistance(a, b);
}

// Distance between the inflated shapes; 0 when they touch or overlap.
inline double ShapeDistance(const RoundedBox& a, const RoundedBox& b) {
  return std::max(0.0, CoreDistance(a, b) - a.radius - b.radius);
}

}  // namespace physics_test
