// A single triangle, optionally thickened by a convex radius, as a convex
// shape with a two-faced polyhedron. The narrow phase wraps each mesh or
// height-field triangle it meets in one of these, on the stack, for one
// collision or cast, and sets its active-edge mask from the mesh's.
// A triangle has no inside, no volume and no mass.
//
//   TriangleShape t(a, b, c, 0.0f, 1000.0f);
//   t.mActiveEdges = meshTriangleEdges;   // bit i: edge from corner i to i + 1
//   SupportingFace face;
//   t.GetSupportingFace(direction, scale, face);
#pragma once

#include <vector>

#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

// The fraction t at which the ray origin + t·direction meets the triangle
// (c0, c1, c2) from either side: true for 0 <= t <= 1. A ray along the
// triangle's plane (|det| below 1e-20) never meets it. Meshes and height
// fields test their triangles with it too.
bool RayTriangle(const Vec3& origin, const Vec3& direction, const Vec3& c0, const Vec3& c1, const Vec3& c2, float& t);

class TriangleShape final : public ConvexShape {
 public:
  // Nothing is checked: a degenerate triangle gets the normal (0, 1, 0).
  TriangleShape(const Vec3& c0, const Vec3& c1, const Vec3& c2, float convexRadius, float density);

  AABox GetLocalBounds() const override;
  float GetInnerRadius() const override { return mConvexRadius; }
  // Static: mass 0, identity inertia.
  MassProperties GetMassProperties() const override;
  float GetVolume() const override { return 0.0f; }
  Vec3 GetSurfaceNormal(const SubShapeID&, const Vec3&) const override { return mNormal; }
  // Both faces; the convex radius is ignored.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  // The back face only with the back-face setting.
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  void CollidePoint(const Vec3&, const SubShapeIDCreator&, CollisionCollector<CollidePointResult>&) const override {}
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  // Corners, convex radius and the mask; no density.
  void SaveBinaryState(StreamOut& out) const override;
  // Corners and convex radius: the mask and the density are not hashed.
  uint64_t GetContentHash() const override;
  Vec3 GetSupportUnscaled(const Vec3& direction) const override;
  float GetConvexRadius() const override { return mConvexRadius; }
  // The three corners, wound counter-clockwise around the side of the scaled
  // triangle that faces the direction.
  void GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const override;
  const Polyhedron* GetPolyhedron() const override { return &mPolyhedron; }

  const Vec3& GetCorner(int i) const { return mCorners[i]; }
  const Vec3& GetNormal() const { return mNormal; }

  // Bit i set: the edge from corner i to corner (i + 1) mod 3 is active. 7
  // after construction; only its owner sets it, and none of the triangle's
  // own operations read it.
  uint8_t mActiveEdges = 7;

 private:
  void BuildPolyhedron();

  Vec3 mCorners[3];
  Vec3 mNormal;
  float mConvexRadius;
  Polyhedron mPolyhedron;
};

}  // namespace Qorvik
