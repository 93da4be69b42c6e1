// Compound shapes: a list of child shapes, each placed by a position and a
// rotation in the compound's own space.
//
// A compound answers the shape queries by visiting its children in list
// order (there is no tree over them: the design expects few children), and
// caches what a body needs of the whole: bounds, volume, centre of mass,
// mass properties and inner radius, all derived from the children's own
// answers. A child's index in the list is its sub-shape id step: with n
// children the compound spends b bits, 1 when n ≤ 1, else the bit width of
// n - 1, written above the bits its parents used.
//
// StaticCompoundShape is made once by its factory and never changes.
// MutableCompoundShape can gain, move, replace and lose children; every edit
// recomputes the derived data. Edits take no lock: nothing may query a
// mutable compound, or step a world that uses it, while it is edited. Other
// compounds may be queried from any number of threads. Children are shared
// by reference and never changed; a compound never holds a null child.
//
//   std::vector<CompoundShape::SubShape> parts = {{box, Vec3(-1, 0, 0)}, {box, Vec3(1, 0, 0)}};
//   Result<Ref<Shape>> made = StaticCompoundShape::sCreate(parts);
//   if (made.HasError()) report(made.GetMessage());
//   Ref<MutableCompoundShape> m = new MutableCompoundShape();
//   uint32_t i = m->AddShape(Vec3(0, 2, 0), Quat::sIdentity(), ball);   // 0
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "physics/core/CoreErrors.h"
#include "physics/shapes/Shape.h"

namespace Qorvik {

class CompoundShape : public Shape {
 public:
  struct SubShape {
    SubShape() = default;
    SubShape(Ref<const Shape> shape, const Vec3& position, const Quat& rotation = Quat::sIdentity(),
             uint32_t userData = 0)
        : mShape(std::move(shape)), mPosition(position), mRotation(rotation), mUserData(userData) {}

    Ref<const Shape> mShape;
    Vec3 mPosition;
    Quat mRotation;  // unit length once inside a compound
    uint32_t mUserData = 0;  // kept, copied and saved; no query reads it
  };

  Vec3 GetCenterOfMass() const override { return mCenterOfMass; }
  AABox GetLocalBounds() const override { return mLocalBounds; }
  // The thinnest child's.
  float GetInnerRadius() const override { return mInnerRadius; }
  MassProperties GetMassProperties() const override { return mMassProperties; }
  float GetVolume() const override { return mVolume; }
  uint32_t GetSubShapeIDBitsRecursive() const override;
  // The child the id's low bits name answers; an index past the last child
  // gives the default material.
  const PhysicsMaterial* GetMaterial(const SubShapeID& subShapeID) const override;
  // An index past the last child gives (0, 1, 0).
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  // Non-zero and finite; uniform whenever a child is rotated; accepted by
  // every child.
  bool IsValidScale(const Vec3& scale) const override;
  // The cleaned scale when the compound accepts it, else all three
  // components at its largest magnitude, with the sign of x.
  Vec3 MakeScaleValid(const Vec3& scale) const override;
  // Every child with the ray in its space, against one hit record, so the
  // nearest child's hit stays.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  // Every child, whatever the collector's early-out fraction has become.
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  // After the header: the child count, then per child its position and
  // rotation (16 bytes each), its user data and its whole binary state.
  void SaveBinaryState(StreamOut& out) const override;
  // Per child: its hash, position and rotation; never user data.
  uint64_t GetContentHash() const override;
  // A child shared by several compounds is counted each time.
  Stats GetStats() const override;

  const std::vector<SubShape>& GetSubShapes() const { return mSubShapes; }
  uint32_t GetNumSubShapes() const { return uint32_t(mSubShapes.size()); }
  // b, the bits one child index takes in a sub-shape id.
  uint32_t GetSubShapeIndexBits() const;

  // Recomputes every derived value from the children.
  void CalculateDerived();

 protected:
  explicit CompoundShape(EShapeSubType subType) : Shape(EShapeType::Compound, subType) {}

  // A child as it enters a compound: the rotation normalised (a zero one
  // becomes the identity) and the position's unused fourth lane cleared, so
  // states and hashes see only what the caller meant.
  static SubShape sEntering(Ref<const Shape> shape, const Vec3& position, const Quat& rotation, uint32_t userData);

  std::vector<SubShape> mSubShapes;
  Vec3 mCenterOfMass;
  AABox mLocalBounds;
  float mInnerRadius = 0.0f;
  MassProperties mMassProperties;
  float mVolume = 0.0f;
};

class StaticCompoundShape final : public CompoundShape {
 public:
  // Fails on an empty list, on more than 65536 children and on a null child,
  // checked in that order.
  static Result<Ref<Shape>> sCreate(const std::vector<SubShape>& subShapes);

 private:
  StaticCompoundShape() : CompoundShape(EShapeSubType::StaticCompound) {}
};

class MutableCompoundShape final : public CompoundShape {
 public:
  // Empty: no children, the derived values of an empty compound.
  MutableCompoundShape();

  // Appends a child and returns its index. A null shape changes nothing and
  // gives 0xFFFFFFFF.
  uint32_t AddShape(const Vec3& position, const Quat& rotation, const Shape* shape, uint32_t userData = 0);
  // The children behind it move down one place. An index past the last
  // child changes nothing, as in both ModifyShape forms.
  void RemoveShape(uint32_t index);
  void ModifyShape(uint32_t index, const Vec3& position, const Quat& rotation);
  // Also replaces the child's shape; a null shape changes nothing.
  void ModifyShape(uint32_t index, const Vec3& position, const Quat& rotation, const Shape* shape);

  // A new compound holding the children of every compound in the list, in
  // list order, compound i moved by transforms[i] (the identity past the
  // end of that list). The transforms must be rigid: their rotation is read
  // as a quaternion. Null entries and shapes that are not compounds are
  // skipped, each keeping its transform's slot.
  static Ref<MutableCompoundShape> sMerge(const std::vector<const Shape*>& compounds,
                                          const std::vector<Mat44>& transforms);
};

}  // namespace Qorvik
