// The plane shape: an infinite static half-space, the usual ground of a
// world. Its surface is dot(normal, p) + constant = 0, and every point with
// dot(normal, p) + constant ≤ 0 is inside.
//
// An infinite box would break every bounding-volume structure, so the plane
// reports finite bounds, and draws a finite square, through a half extent
// (1000 unless the caller says otherwise). It has no mass, no volume and no
// sub-shapes, and is immutable after construction.
//
//   Ref<Shape> ground = new PlaneShape(Vec3(0, 1, 0), 0.0f);   // y ≤ 0 is solid
//   RayCastResult hit;
//   ground->CastRay({Vec3(0, 1, 0), Vec3(0, -2, 0)}, SubShapeIDCreator(), hit);   // 0.5
#pragma once

#include <vector>

#include "physics/shapes/Shape.h"

namespace Qorvik {

class PlaneShape final : public Shape {
 public:
  // The normal is made unit length; a zero, tiny or non-finite normal gives
  // (0, 1, 0). The constant is stored as given, not divided by the normal's
  // length.
  PlaneShape(const Vec3& normal, float constant, float halfExtent = 1000.0f);

  // The cube of the half extent, cut off at the surface on the axes the
  // normal (almost) points along.
  AABox GetLocalBounds() const override;
  float GetInnerRadius() const override { return mHalfExtent; }
  MassProperties GetMassProperties() const override;  // static: mass 0, identity inertia
  float GetVolume() const override { return 0.0f; }
  Vec3 GetSurfaceNormal(const SubShapeID&, const Vec3&) const override { return mNormal; }
  // Hits the surface from either side; an origin inside is not a hit at 0.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  // The settings are not read.
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  // A square of half size min(half extent, 100) around the surface point
  // nearest the origin, facing along the normal.
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  // Normal and constant; the half extent is not part of the content.
  uint64_t GetContentHash() const override;

  const Vec3& GetNormal() const { return mNormal; }
  float GetConstant() const { return mConstant; }
  float GetHalfExtent() const { return mHalfExtent; }

 private:
  // The fraction where the ray meets the surface, or false when it runs
  // parallel to it or meets it outside [0, 1].
  bool Intersect(const RayCast& ray, float& fraction) const;

  Vec3 mNormal;
  float mConstant;
  float mHalfExtent;
};

}  // namespace Qorvik
