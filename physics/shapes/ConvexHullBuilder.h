// The convex hull builder: an unordered point cloud becomes a closed convex
// polyhedron with merged planar faces, or a flat hull of two opposite faces
// when the cloud lies within the tolerance of one plane. It also moves a
// hull's corners inwards by a convex radius for the hull shape.
//
// The builder is a quickhull without conflict lists, and its tie rules fix
// the order of corners and faces, which the shapes' states, hashes and
// contacts inherit: the same points in the same order give the same bytes.
// Nothing is kept between calls; any number of threads may build at once.
//
//   Result<ConvexHullResult> r = ConvexHullBuilder::Build(points, 0.001f, 256);
//   if (r.HasError()) return r.GetMessage();       // German, static
//   for (const ConvexHullResult::Face& f : r.Get().mFaces)
//     use(f.mPlane, &r.Get().mIndices[f.mFirstIndex], f.mIndexCount);
//   std::vector<Vec3> inner;
//   bool moved = ConvexHullBuilder::ShrinkByConvexRadius(r.Get(), 0.05f, inner);
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "physics/core/CoreErrors.h"
#include "physics/core/CoreMath.h"

namespace Qorvik {

// A point x lies on the plane when mNormal · x + mConstant = 0 and in front
// of it (outside the hull) when the sum is positive.
struct QorPlane {
  Vec3 mNormal;
  float mConstant = 0.0f;

  float SignedDistance(const Vec3& x) const { return mNormal.Dot(x) + mConstant; }
};

struct ConvexHullResult {
  struct Face {
    uint32_t mFirstIndex = 0;  // position of the first corner in mIndices
    uint16_t mIndexCount = 0;  // 3 or more
    QorPlane mPlane;           // outward unit normal
  };

  std::vector<Vec3> mPoints;       // corners, in the input's coordinates
  std::vector<uint16_t> mIndices;  // the corners of every face, face after face
  std::vector<Face> mFaces;
  Vec3 mCentroid;                  // mean of the corners
  uint32_t mPointsLeftInside = 0;  // welded points that are no corner (0 when flat)
  bool mFlat = false;              // two opposite faces from the flat path
};

class ConvexHullBuilder {
 public:
  // The most points a cloud may have, after dropping the non-finite ones.
  static constexpr uint32_t kMaxInputPoints = 100000;

  // The hull of the finite points: welded at 0.1 × tolerance, grown while a
  // point lies more than the tolerance in front of a triangle, and stopped
  // (not failed) once the triangle list holds more than 8 × maxVertices
  // entries. Failures carry EError 3 or 5 and an empty value.
  static Result<ConvexHullResult> Build(std::span<const Vec3> points, float tolerance, uint32_t maxVertices);

  // Keeps each point unless an earlier kept one lies within the distance
  // (squared distance ≤ distance²); the kept points stay in input order.
  static void WeldPoints(std::vector<Vec3>& points, float distance);

  // One point per corner where the three planes of its faces, each moved
  // inwards by the radius, meet. False for radius ≤ 0, a flat hull, a corner
  // of other than three faces, a near-singular corner or a non-finite point;
  // out then holds whatever was written so far.
  static bool ShrinkByConvexRadius(const ConvexHullResult& hull, float radius, std::vector<Vec3>& out);
};

}  // namespace Qorvik
