// The curve a path joint keeps its body on: a shared list of points with
// tangents and normals, evaluated as cubic Hermite segments, open or closed.
//
// A path fraction names a place on the curve: its integer part is the
// segment (from point i to point i + 1), its fractional part the Hermite
// parameter within it. An open path of n points runs from 0 to n − 1; a
// looping one from 0 to n, its last segment from point n − 1 back to point
// 0, and any fraction is wrapped into that range.
//
//   Ref<PathSpline> path = new PathSpline;
//   path->AddPoint(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
//   path->AddPoint(Vec3(1, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
//   Vec3 p, t, n, b;  path->GetPointOnPath(0.5f, p, t, n, b);   // (0.5, 0, 0)
//   float f = path->GetClosestPoint(Vec3(0.3f, 1, 0), 64);      // about 0.3
//
// Once a path joint holds a spline it is read-only: the joint's set-ups read
// it from several workers at once, so AddPoint and SetLooping are refused
// from then on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"

namespace Qorvik {

struct PathPoint {
  Vec3 mPosition;
  Vec3 mTangent;  // the Hermite tangent: its length shapes the segment
  Vec3 mNormal;   // a direction across the path, interpolated and made perpendicular
};

class PathSpline : public RefTarget {
 public:
  // Refused (reported as an invalid parameter) once a joint holds the path.
  void AddPoint(const Vec3& position, const Vec3& tangent, const Vec3& normal);
  void SetLooping(bool looping);

  bool IsLooping() const { return mLooping; }
  uint32_t GetPointCount() const { return uint32_t(mPoints.size()); }
  const PathPoint& GetPoint(uint32_t index) const { return mPoints[index]; }
  // The largest fraction: n for a looping path, n − 1 for an open one, and
  // 0 when that is not positive.
  float GetPathRange() const;

  // The path-space frame at a fraction: position, unit tangent (the
  // direction of travel), normal and binormal, the three orthonormal for a
  // path of two or more points. A NaN fraction counts as 0.
  void GetPointOnPath(float fraction, Vec3& position, Vec3& tangent, Vec3& normal, Vec3& binormal) const;
  // The fraction whose point is closest to a path-space position: the first
  // best of samples + 1 even steps, refined 12 times by halving steps to
  // either side. 0 samples count as 1.
  float GetClosestPoint(const Vec3& position, unsigned int samples) const;

  // Called by a path joint that takes a reference: no more changes.
  void MakeReadOnly() { mReadOnly = true; }
  bool IsReadOnly() const { return mReadOnly; }

 private:
  friend bool validate(const PathSpline&, std::string*);

  std::vector<PathPoint> mPoints;
  bool mLooping = false;
  bool mReadOnly = false;
};

// Invariants for the tests and fuzz targets: every fourth lane 0.
bool validate(const PathSpline& path, std::string* why = nullptr);

}  // namespace Qorvik
