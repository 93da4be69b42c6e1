// Evaluation of a path spline: the frame at a fraction and the closest
// fraction to a point.
#include "physics/constraints/PathSpline.h"

#include <cmath>

#include "physics/constraints/Constraint.h"
#include "physics/core/CoreErrors.h"

namespace Qorvik {

namespace {

constexpr float cLargeFloat = 3.4028235e38f;
constexpr int cRefinements = 12;

Vec3 NormalizedOr(const Vec3& v, const Vec3& fallback) {
  const float lenSq = v.LengthSq();
  return lenSq > 1e-24f ? v / std::sqrt(lenSq) : fallback;
}

}  // namespace

void PathSpline::AddPoint(const Vec3& position, const Vec3& tangent, const Vec3& normal) {
  if (mReadOnly) {
    ReportError(EErrorCategory::InvalidParameter, "PathSpline::AddPoint: a joint holds the path");
    return;
  }
  PathPoint point;
  point.mPosition = Vec3(position.x, position.y, position.z);
  point.mTangent = Vec3(tangent.x, tangent.y, tangent.z);
  point.mNormal = Vec3(normal.x, normal.y, normal.z);
  mPoints.push_back(point);
}

void PathSpline::SetLooping(bool looping) {
  if (mReadOnly) {
    ReportError(EErrorCategory::InvalidParameter, "PathSpline::SetLooping: a joint holds the path");
    return;
  }
  mLooping = looping;
}

float PathSpline::GetPathRange() const {
  const int64_t n = int64_t(mPoints.size());
  const int64_t range = mLooping ? n : n - 1;
  return range > 0 ? float(range) : 0.0f;
}

void PathSpline::GetPointOnPath(float fraction, Vec3& position, Vec3& tangent, Vec3& normal, Vec3& binormal) const {
  const uint32_t n = uint32_t(mPoints.size());
  if (n == 0) {
    position = Vec3::sZero();
    tangent = Vec3::sAxisX();
    normal = Vec3::sAxisY();
    binormal = Vec3::sAxisZ();
    return;
  }
  if (n == 1) {
    const PathPoint& p = mPoints[0];
    position = p.mPosition;
    tangent = NormalizedOr(p.mTangent, Vec3::sAxisX());
    normal = p.mNormal;
    binormal = tangent.Cross(normal);
    return;
  }

  // The segment (start and end point) and the parameter t within it. Every
  // index is found in floats and kept inside the point list before it is
  // converted: a NaN fraction counts as 0, and on a looping path the
  // wrapped fraction can leave [0, n] by rounding (3 points at 25169426
  // wraps to -2, and 1e30 to anything within its float spacing), which
  // counts as the nearer end, point 0 either way.
  uint32_t start, end;
  float t;
  const float count = float(n);
  if (!mLooping) {
    if (!(fraction > 0.0f)) {
      start = 0;
      t = 0.0f;
    } else {
      const float f = FMin(fraction, count - 1.0f);
      const float i = std::floor(f);
      if (i < count - 1.0f) {
        start = uint32_t(i);
        t = f - i;
      } else {
        start = n - 2;
        t = f - float(n - 2);
      }
    }
    end = start + 1;
  } else {
    float f = fraction - std::floor(fraction / count) * count;
    if (!(f >= 0.0f)) f = 0.0f;  // NaN (a NaN or infinite fraction) and rounding below 0
    const float i = std::floor(f);
    if (i >= count) {
      start = n - 1;
      end = 0;
      t = f > count ? 1.0f : f - float(n - 1);
    } else {
      start = uint32_t(i);
      end = start + 1 == n ? 0 : start + 1;
      t = f - i;
    }
  }

  const PathPoint& a = mPoints[start];
  const PathPoint& b = mPoints[end];
  const float t2 = t * t;
  const float t3 = t2 * t;
  position = ((a.mPosition * ((2.0f * t3 - 3.0f * t2) + 1.0f) + a.mTangent * ((t3 - 2.0f * t2) + t)) +
              b.mPosition * (3.0f * t2 - 2.0f * t3)) +
             b.mTangent * (t3 - t2);
  const Vec3 derivative = ((a.mPosition * (6.0f * t2 - 6.0f * t) + a.mTangent * ((3.0f * t2 - 4.0f * t) + 1.0f)) +
                           b.mPosition * (6.0f * t - 6.0f * t2)) +
                          b.mTangent * (3.0f * t2 - 2.0f * t);
  tangent = NormalizedOr(derivative, Vec3::sAxisX());

  // The binormal first, from the interpolated normal, then the normal from
  // the binormal: the frame is orthonormal whatever the stored normals are.
  const Vec3 n0 = NormalizedOr(a.mNormal * (1.0f - t) + b.mNormal * t, Vec3::sAxisY());
  const Vec3 across = tangent.Cross(n0);
  const float acrossSq = across.LengthSq();
  binormal = acrossSq > 1e-24f ? across / std::sqrt(acrossSq) : BranchlessPerpendicular1(tangent);
  normal = binormal.Cross(tangent);
}

float PathSpline::GetClosestPoint(const Vec3& position, unsigned int samples) const {
  const float range = GetPathRange();
  if (!(range > 0.0f)) return 0.0f;
  const float count = float(samples == 0 ? 1u : samples);

  Vec3 p, t, n, b;
  float best = 0.0f;
  float bestDistance = cLargeFloat;
  auto probe = [&](float f) {
    GetPointOnPath(f, p, t, n, b);
    const float distance = (p - position).LengthSq();
    if (distance < bestDistance) {
      best = f;
      bestDistance = distance;
    }
  };

  const uint32_t last = samples == 0 ? 1u : samples;
  for (uint32_t s = 0; s <= last; ++s) probe((float(s) * range) / count);

  // Each probe goes around the best as the probe before it left it; only an
  // open path is kept inside its range (a looping one wraps).
  auto keepInside = [&](float f) { return mLooping ? f : FMin(FMax(f, 0.0f), range); };
  float step = range / count;
  for (int i = 0; i < cRefinements; ++i) {
    step = step / 2.0f;
    probe(keepInside(best - step));
    probe(keepInside(best + step));
  }
  return best;
}

bool validate(const PathSpline& path, std::string* why) {
  for (const PathPoint& p : path.mPoints)
    if (p.mPosition.w != 0.0f || p.mTangent.w != 0.0f || p.mNormal.w != 0.0f) {
      if (why != nullptr) *why = "path spline: a fourth lane is not 0";
      return false;
    }
  return true;
}

}  // namespace Qorvik
