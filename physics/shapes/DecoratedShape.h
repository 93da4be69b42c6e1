// Decorated shapes: one inner shape with one aspect changed. ScaledShape
// scales it per axis, RotatedTranslatedShape places it at a position and
// rotation, OffsetCenterOfMassShape moves only its centre of mass.
//
// Each answers a query by moving it into the inner shape's space, asking the
// inner shape and moving the answer back. They add no bits to sub-shape ids
// (the inner shape's ids pass through), take their material from the inner
// shape and keep their own user data; their binary state is the common
// header alone. They hold a reference on the inner shape for life, validate
// nothing (the caller refuses a null inner shape and repairs a scale through
// IsValidScale and MakeScaleValid first) and never change after construction.
//
//   Ref<Shape> ball = new SphereShape(1.0f);
//   Ref<Shape> big = new ScaledShape(ball, Vec3(2, 2, 2));            // radius 2
//   Ref<Shape> lifted = new RotatedTranslatedShape(big, Vec3(0, 5, 0), Quat::sIdentity());
//   Ref<Shape> heavyLow = new OffsetCenterOfMassShape(lifted, Vec3(0, -1, 0));
//   heavyLow->GetCenterOfMass();                                         // (0, 4, 0)
#pragma once

#include <vector>

#include "physics/shapes/Shape.h"

namespace Qorvik {

class DecoratedShape : public Shape {
 public:
  DecoratedShape(EShapeSubType subType, const Shape* inner) : Shape(EShapeType::Decorated, subType), mInner(inner) {}

  const Shape* GetInnerShape() const { return mInner.GetPtr(); }

  uint32_t GetSubShapeIDBitsRecursive() const override { return mInner->GetSubShapeIDBitsRecursive(); }
  const PhysicsMaterial* GetMaterial(const SubShapeID& subShapeID) const override {
    return mInner->GetMaterial(subShapeID);
  }

 protected:
  Ref<const Shape> mInner;
};

class ScaledShape final : public DecoratedShape {
 public:
  // The scale is stored as given: check it with the inner shape's
  // IsValidScale (and repair it with MakeScaleValid) first. A zero component
  // turns the divisions below into infinities.
  ScaledShape(const Shape* inner, const Vec3& scale);

  Vec3 GetCenterOfMass() const override { return mInner->GetCenterOfMass() * mScale; }
  AABox GetLocalBounds() const override { return mInner->GetLocalBounds().Scaled(mScale); }
  float GetInnerRadius() const override;
  MassProperties GetMassProperties() const override;
  float GetVolume() const override;
  // The inner normal taken through the inverse transpose of the scale.
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  bool IsValidScale(const Vec3& scale) const override { return mInner->IsValidScale(mScale * scale); }
  Vec3 MakeScaleValid(const Vec3& scale) const override;
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  uint64_t GetContentHash() const override;

  const Vec3& GetScale() const { return mScale; }

 private:
  Vec3 mScale;
};

class RotatedTranslatedShape final : public DecoratedShape {
 public:
  // The rotation is stored normalised (the identity for a zero quaternion).
  RotatedTranslatedShape(const Shape* inner, const Vec3& position, const Quat& rotation);

  Vec3 GetCenterOfMass() const override { return mRotation * mInner->GetCenterOfMass() + mPosition; }
  AABox GetLocalBounds() const override;
  float GetInnerRadius() const override { return mInner->GetInnerRadius(); }
  MassProperties GetMassProperties() const override;
  float GetVolume() const override { return mInner->GetVolume(); }
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  // The narrow phase hands the scale on to the inner shape along the inner
  // shape's own (rotated) axes, so a non-uniform scale would make collisions
  // and ray casts disagree: it is valid only when the rotation is exactly
  // the identity. The inner shape must accept the scale as well.
  bool IsValidScale(const Vec3& scale) const override;
  // Unrotated: the inner shape's repair. Rotated: first all three
  // components at the largest magnitude, with the sign of x.
  Vec3 MakeScaleValid(const Vec3& scale) const override;
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  uint64_t GetContentHash() const override;

  const Vec3& GetPosition() const { return mPosition; }
  const Quat& GetRotation() const { return mRotation; }

 private:
  RayCast ToInner(const RayCast& ray) const {
    return {mRotation.InverseRotate(ray.mOrigin - mPosition), mRotation.InverseRotate(ray.mDirection)};
  }

  Vec3 mPosition;
  Quat mRotation;
};

class OffsetCenterOfMassShape final : public DecoratedShape {
 public:
  OffsetCenterOfMassShape(const Shape* inner, const Vec3& offset);

  Vec3 GetCenterOfMass() const override { return mInner->GetCenterOfMass() + mOffset; }
  AABox GetLocalBounds() const override { return mInner->GetLocalBounds(); }
  float GetInnerRadius() const override { return mInner->GetInnerRadius(); }
  // The inner inertia, now about the moved centre.
  MassProperties GetMassProperties() const override { return mInner->GetMassProperties(); }
  float GetVolume() const override { return mInner->GetVolume(); }
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override {
    return mInner->GetSurfaceNormal(subShapeID, localPoint);
  }
  // The scale reaches the inner shape unchanged, so the inner shape decides.
  bool IsValidScale(const Vec3& scale) const override { return mInner->IsValidScale(scale); }
  Vec3 MakeScaleValid(const Vec3& scale) const override { return mInner->MakeScaleValid(scale); }
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override {
    return mInner->CastRay(ray, creator, io);
  }
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override {
    mInner->CastRay(ray, settings, creator, collector);
  }
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override {
    mInner->CollidePoint(point, creator, collector);
  }
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override {
    mInner->GetTrianglesForDebug(out, scale);
  }
  uint64_t GetContentHash() const override;

  const Vec3& GetOffset() const { return mOffset; }

 private:
  Vec3 mOffset;
};

}  // namespace Qorvik
