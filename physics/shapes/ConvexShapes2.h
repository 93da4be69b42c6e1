// Capsules and cylinders along the local y axis, centred on the origin.
//
// The capsule and the cylinder answer everything analytically. The tapered
// capsule (the hull of two spheres of different radii) and the tapered
// cylinder (a truncated cone) support analytically but take their mass,
// inertia and centre of mass from a tessellated mesh, integrated once in the
// constructor at the density given then, and ray-cast through GJK. The
// tapered cylinder's volume is the exact frustum's, so its mass lies a
// little below density times volume.
//
//   Ref<Shape> capsule = new CapsuleShape(0.9f, 0.3f);          // the character's shape
//   Ref<Shape> cone = new TaperedCylinderShape(1, 0, 0.5f, 0.05f, 1000);
//   Vec3 centre = cone->GetCenterOfMass();                     // (0, -0.5, 0)
//   RayCastResult hit;
//   capsule->CastRay({Vec3(0, 10, 0), Vec3(0, -20, 0)}, SubShapeIDCreator(), hit);
#pragma once

#include <vector>

#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

class CapsuleShape final : public ConvexShape {
 public:
  // Hemisphere centres at y = ±halfHeight; density 1000.
  CapsuleShape(float halfHeight, float radius);

  AABox GetLocalBounds() const override;
  float GetInnerRadius() const override { return mRadius; }
  MassProperties GetMassProperties() const override;
  float GetVolume() const override;
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  bool IsValidScale(const Vec3& scale) const override { return IsUniformScaleXZ(scale); }
  Vec3 MakeScaleValid(const Vec3& scale) const override { return MakeScaleUniformXZ(*this, scale); }
  // A hit equal to io's fraction counts; from inside, the exit.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  void SaveBinaryState(StreamOut& out) const override;
  uint64_t GetContentHash() const override;
  Vec3 GetSupportUnscaled(const Vec3& direction) const override;
  float GetConvexRadius() const override { return mRadius; }
  // The side line facing the direction; none within about 1.1° of the axis.
  void GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const override;

  float GetHalfHeight() const { return mHalfHeight; }
  float GetRadius() const { return mRadius; }

 private:
  bool IsInside(const Vec3& p) const;

  float mHalfHeight;
  float mRadius;
};

class TaperedCapsuleShape final : public ConvexShape {
 public:
  // Sphere of topRadius at y = +halfHeight, of bottomRadius at -halfHeight.
  TaperedCapsuleShape(float halfHeight, float topRadius, float bottomRadius, float density);

  Vec3 GetCenterOfMass() const override { return mCenterOfMass; }
  AABox GetLocalBounds() const override;
  float GetInnerRadius() const override;
  MassProperties GetMassProperties() const override { return mMassProperties; }
  float GetVolume() const override { return mVolume; }
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  bool IsValidScale(const Vec3& scale) const override { return IsUniformScale(scale); }
  // All three at the largest magnitude, positive.
  Vec3 MakeScaleValid(const Vec3& scale) const override;
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  void SaveBinaryState(StreamOut& out) const override;
  uint64_t GetContentHash() const override;
  Vec3 GetSupportUnscaled(const Vec3& direction) const override;
  float GetConvexRadius() const override;
  void GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const override;

  // The integration mesh, also the debug mesh: 8 steps per quarter circle
  // and 24 segments (408 vertices, 768 triangles).
  void BuildMesh(std::vector<Vec3>& vertices, std::vector<uint32_t>& indices) const;

 private:
  float mHalfHeight;
  float mTopRadius;
  float mBottomRadius;
  Vec3 mTopCenter;
  Vec3 mBottomCenter;
  Vec3 mCenterOfMass;
  float mVolume = 0.0f;
  MassProperties mMassProperties;
};

class CylinderShape final : public ConvexShape {
 public:
  // The convex radius is clamped to [0, 0.2 · min(radius, halfHeight)].
  CylinderShape(float halfHeight, float radius, float convexRadius, float density);

  AABox GetLocalBounds() const override;
  float GetInnerRadius() const override;
  MassProperties GetMassProperties() const override;
  float GetVolume() const override;
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  bool IsValidScale(const Vec3& scale) const override { return IsUniformScaleXZ(scale); }
  Vec3 MakeScaleValid(const Vec3& scale) const override { return MakeScaleUniformXZ(*this, scale); }
  // A hit equal to io's fraction counts; from inside, the exit.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  void SaveBinaryState(StreamOut& out) const override;
  uint64_t GetContentHash() const override;
  Vec3 GetSupportUnscaled(const Vec3& direction) const override;
  float GetConvexRadius() const override { return mConvexRadius; }
  // A cap of 12 corners, or the side line facing the direction.
  void GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const override;

  float GetHalfHeight() const { return mHalfHeight; }
  float GetRadius() const { return mRadius; }

 private:
  bool IsInside(const Vec3& p) const;

  float mHalfHeight;
  float mRadius;
  float mConvexRadius;
};

class TaperedCylinderShape final : public ConvexShape {
 public:
  // Radius topRadius at y = +halfHeight, bottomRadius at -halfHeight; the
  // convex radius is clamped to [0, 0.2 · min(topRadius, bottomRadius,
  // halfHeight)].
  TaperedCylinderShape(float halfHeight, float topRadius, float bottomRadius, float convexRadius, float density);

  Vec3 GetCenterOfMass() const override { return mCenterOfMass; }
  AABox GetLocalBounds() const override;
  float GetInnerRadius() const override;
  MassProperties GetMassProperties() const override { return mMassProperties; }
  float GetVolume() const override;
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  bool IsValidScale(const Vec3& scale) const override { return IsUniformScaleXZ(scale); }
  Vec3 MakeScaleValid(const Vec3& scale) const override { return MakeScaleUniformXZ(*this, scale); }
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  void SaveBinaryState(StreamOut& out) const override;
  uint64_t GetContentHash() const override;
  Vec3 GetSupportUnscaled(const Vec3& direction) const override;
  float GetConvexRadius() const override { return mConvexRadius; }
  void GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const override;

  // The integration mesh, also the debug mesh: 24 segments, a cap at each
  // end whose radius is above 1e-6.
  void BuildMesh(std::vector<Vec3>& vertices, std::vector<uint32_t>& indices) const;

 private:
  float mHalfHeight;
  float mTopRadius;
  float mBottomRadius;
  float mConvexRadius;
  Vec3 mCenterOfMass;
  MassProperties mMassProperties;
};

}  // namespace Qorvik
