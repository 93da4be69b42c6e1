// The mutable compound's edits and merge. Each edit ends by recomputing the
// derived data, so the getters stay plain reads.
#include "physics/shapes/CompoundShape.h"

#include <utility>

namespace Qorvik {

// Derived data is computed for the empty list too, so the getters have values to read before the
// first AddShape.
MutableCompoundShape::MutableCompoundShape() : CompoundShape(EShapeSubType::MutableCompound) { CalculateDerived(); }

uint32_t MutableCompoundShape::AddShape(const Vec3& position, const Quat& rotation, const Shape* shape,
                                        uint32_t userData) {
  if (shape == nullptr) return 0xFFFFFFFFu;
  mSubShapes.push_back(sEntering(shape, position, rotation, userData));
  CalculateDerived();
  return GetNumSubShapes() - 1;
}

void MutableCompoundShape::RemoveShape(uint32_t index) {
  if (index >= mSubShapes.size()) return;
  // Later entries move down by one: of indices 0 to 3, removing 1 turns 2 and 3 into 1 and 2, so
  // an index kept from AddShape may now name another shape.
  mSubShapes.erase(mSubShapes.begin() + index);
  CalculateDerived();
}

void MutableCompoundShape::ModifyShape(uint32_t index, const Vec3& position, const Quat& rotation) {
  if (index >= mSubShapes.size()) return;
  SubShape& s = mSubShapes[index];
  // The new entry is complete before s is overwritten, so it can draw on the old shape and user
  // data.
  s = sEntering(std::move(s.mShape), position, rotation, s.mUserData);
  CalculateDerived();
}

void MutableCompoundShape::ModifyShape(uint32_t index, const Vec3& position, const Quat& rotation,
                                       const Shape* shape) {
  // Both checks come before the store, so a refused call leaves the entry untouched.
  if (index >= mSubShapes.size() || shape == nullptr) return;
  mSubShapes[index].mShape = shape;  // the same shape keeps its count
  ModifyShape(index, position, rotation);
}

Ref<MutableCompoundShape> MutableCompoundShape::sMerge(const std::vector<const Shape*>& compounds,
                                                      const std::vector<Mat44>& transforms) {
  Ref<MutableCompoundShape> merged = new MutableCompoundShape();
  for (size_t i = 0; i < compounds.size(); ++i) {
    if (compounds[i] == nullptr || compounds[i]->GetType() != EShapeType::Compound) continue;
    const auto& compound = static_cast<const CompoundShape&>(*compounds[i]);
    // Skipped compounds still use up their index; with three compounds and one transform, the last
    // two get identity.
    const Mat44 t = i < transforms.size() ? transforms[i] : Mat44::sIdentity();
    const Quat q = t.GetQuaternion();
    for (const SubShape& s : compound.GetSubShapes())
      merged->mSubShapes.push_back(sEntering(s.mShape, t * s.mPosition, q * s.mRotation, s.mUserData));
  }
  // The loop bypasses AddShape, so this single pass covers all merged entries.
  merged->CalculateDerived();
  return merged;
}

}  // namespace Qorvik
