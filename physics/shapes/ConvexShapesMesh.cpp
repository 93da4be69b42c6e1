// Mesh integrals, profile tessellation and the generic convex ray cast.
#include <cmath>

#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/core/Trig.h"
#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

namespace {

struct D3 {
  double x = 0, y = 0, z = 0;
  D3() = default;
  D3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
  explicit D3(const Vec3& v) : x(v.x), y(v.y), z(v.z) {}
  D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

// The signed volume of the tetrahedron (origin, a, b, c) times 6. The
// determinant is single precision from the float corners, by contract: the
// masses of every mesh-based shape depend on its last bits.
double SixVolume(const Vec3& a, const Vec3& b, const Vec3& c) { return double(a.Dot(b.Cross(c))); }

}  // namespace

MassProperties ComputeMassPropertiesOfMesh(const Vec3* vertices, const uint32_t* indices, uint32_t triangleCount,
                                           float density, Vec3* outCenterOfMass) {
  // Each triangle and the origin span a tetrahedron; signed sums of their
  // volumes, centroids and second moments (about the origin) give the
  // solid's, in double and in triangle order.
  double volume = 0;
  D3 moment;
  double C[3][3] = {};
  for (uint32_t t = 0; t < triangleCount; ++t) {
    const Vec3& a = vertices[indices[3 * t]];
    const Vec3& b = vertices[indices[3 * t + 1]];
    const Vec3& c = vertices[indices[3 * t + 2]];
    const double vol = SixVolume(a, b, c) / 6.0;
    volume += vol;
    const D3 da(a), db(b), dc(c);
    const D3 s = (da + db) + dc;
    moment = moment + s * (0.25 * vol);
    const double k = vol / 20.0;
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col)
        C[r][col] += k * (((da[r] * da[col] + db[r] * db[col]) + dc[r] * dc[col]) + s[r] * s[col]);
  }

  MassProperties result;
  if (volume <= 1.0e-12) {
    result.mInertia = Mat44::sZero();
    result.mInertia(3, 3) = 1.0f;
    if (outCenterOfMass != nullptr) *outCenterOfMass = Vec3::sZero();
    return result;
  }

  const D3 g = moment * (1.0 / volume);
  if (outCenterOfMass != nullptr) *outCenterOfMass = Vec3(float(g.x), float(g.y), float(g.z));
  result.mMass = float(double(density) * volume);

  // Inertia about the origin, trace(C)·1 - C, moved to the centre of mass.
  const double traceC = (C[0][0] + C[1][1]) + C[2][2];
  const double gg = (g.x * g.x + g.y * g.y) + g.z * g.z;
  Mat44 inertia = Mat44::sZero();
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) {
      const double origin = (r == col ? traceC : 0.0) - C[r][col];
      const double shift = volume * ((r == col ? gg : 0.0) - g[r] * g[col]);
      inertia(r, col) = float((origin - shift) * double(density));
    }
  inertia(3, 3) = 1.0f;
  result.mInertia = inertia;
  return result;
}

float ComputeVolumeOfMesh(const Vec3* vertices, const uint32_t* indices, uint32_t triangleCount) {
  double volume = 0;
  for (uint32_t t = 0; t < triangleCount; ++t)
    volume += SixVolume(vertices[indices[3 * t]], vertices[indices[3 * t + 1]], vertices[indices[3 * t + 2]]) / 6.0;
  return float(std::fabs(volume));
}

void TessellateProfile(const std::vector<Vec3>& profile, uint32_t segments, std::vector<Vec3>& outVertices,
                       std::vector<uint32_t>& outIndices) {
  outVertices.clear();
  outIndices.clear();
  if (profile.empty()) return;
  const uint32_t n = uint32_t(profile.size()), N = segments;
  constexpr float kFlat = 1.0e-6f;  // a profile point this close to the axis is a pole

  outVertices.reserve(size_t(N) * n + 2);
  for (uint32_t a = 0; a < N; ++a) {
    float s, c;
    SinCos((float(a) * 6.2831855f) / float(N), s, c);
    for (const Vec3& p : profile) outVertices.push_back(Vec3(p.x * c, p.y, p.x * s));
  }

  for (uint32_t a = 0; a < N; ++a) {
    const uint32_t ring = a * n, next = ((a + 1) % N) * n;
    for (uint32_t j = 0; j + 1 < n; ++j) {
      if (profile[j].x <= kFlat && profile[j + 1].x <= kFlat) continue;
      outIndices.insert(outIndices.end(), {ring + j, ring + j + 1, next + j + 1});
      outIndices.insert(outIndices.end(), {ring + j, next + j + 1, next + j});
    }
  }

  if (profile[0].x > kFlat) {
    const uint32_t centre = uint32_t(outVertices.size());
    outVertices.push_back(Vec3(0, profile[0].y, 0));
    for (uint32_t i = 0; i < N; ++i) outIndices.insert(outIndices.end(), {centre, i * n, ((i + 1) % N) * n});
  }
  if (profile[n - 1].x > kFlat) {
    const uint32_t centre = uint32_t(outVertices.size());
    outVertices.push_back(Vec3(0, profile[n - 1].y, 0));
    for (uint32_t i = 0; i < N; ++i)
      outIndices.insert(outIndices.end(), {centre, ((i + 1) % N) * n + n - 1, i * n + n - 1});
  }
}

bool CastRayGenericConvex(const ConvexShape& shape, const RayCast& ray, float& ioFraction) {
  const ConvexShapeSupport support{&shape, Vec3(1, 1, 1), true};
  GJKClosestPoint<ConvexShapeSupport, PointSupport> gjk;
  float fraction = ioFraction;
  if (!gjk.CastRay(ray.mOrigin, ray.mDirection, 1.0e-4f, support, fraction)) return false;
  if (fraction < 0.0f || fraction > 1.0f || !(fraction < ioFraction)) return false;
  ioFraction = fraction;
  return true;
}

}  // namespace Qorvik
