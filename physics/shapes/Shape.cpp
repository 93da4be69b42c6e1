// The shape base: type names, sub-shape ids, materials and their pair table,
// the binary-state header, the content-hash seed and the base behaviour of
// the virtual operations.
#include "physics/shapes/Shape.h"

#include <cmath>

namespace Qorvik {

const char* ShapeSubTypeName(EShapeSubType subType) {
  static const char* const kNames[] = {"Sphere",
                                       "Box",
                                       "Triangle",
                                       "Capsule",
                                       "TaperedCapsule",
                                       "Cylinder",
                                       "TaperedCylinder",
                                       "ConvexHull",
                                       "StaticCompound",
                                       "MutableCompound",
                                       "RotatedTranslated",
                                       "Scaled",
                                       "OffsetCenterOfMass",
                                       "Mesh",
                                       "HeightField",
                                       "Plane",
                                       "Empty"};
  const auto i = static_cast<size_t>(subType);
  return i < std::size(kNames) ? kNames[i] : "?";
}

namespace {

// Mask of the low `bits` bits, all ones from 32 bits on.
uint32_t LowMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

}  // namespace

uint32_t SubShapeID::PopID(uint32_t bits, SubShapeID& remainder) const {
  if (bits >= 32) {
    remainder = SubShapeID();
    return mValue;
  }
  // The child sees the id moved down by `bits`, with ones shifted in on top.
  const uint32_t topOnes = bits == 0 ? 0u : ~(0xFFFFFFFFu >> bits);
  remainder = SubShapeID((mValue >> bits) | topOnes);
  return mValue & LowMask(bits);
}

SubShapeIDCreator SubShapeIDCreator::PushID(uint32_t index, uint32_t bits) const {
  // Bits past bit 31 are dropped: once 32 bits are used the id stays as it is
  // (a shift by 32 or more would be undefined).
  uint32_t id = mID.GetValue();
  if (mBitsUsed < 32) {
    const uint32_t mask = LowMask(bits);
    id = ((index & mask) << mBitsUsed) | (id & ~(mask << mBitsUsed));
  }
  const uint64_t used = uint64_t(mBitsUsed) + bits;
  return SubShapeIDCreator(id, used > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(used));
}

PhysicsMaterial* PhysicsMaterial::sDefault() {
  // Thread-safe static initialisation; the reference taken here is never
  // dropped, so the material outlives every Ref to it.
  static PhysicsMaterial* const material = [] {
    auto* m = new PhysicsMaterial();
    m->AddRef();
    return m;
  }();
  return material;
}

MaterialCoefficients MaterialPairTable::Combine(const PhysicsMaterial* a, const PhysicsMaterial* b) const {
  if (a == nullptr) a = PhysicsMaterial::sDefault();
  if (b == nullptr) b = PhysicsMaterial::sDefault();
  const uint16_t lo = a->GetID() < b->GetID() ? a->GetID() : b->GetID();
  const uint16_t hi = a->GetID() < b->GetID() ? b->GetID() : a->GetID();
  for (const Entry& e : mEntries)
    if (e.mLowerID == lo && e.mHigherID == hi) return e.mCoefficients;

  const MaterialCoefficients& x = a->GetCoefficients();
  const MaterialCoefficients& y = b->GetCoefficients();
  MaterialCoefficients c;
  c.mStaticFriction = std::sqrt(x.mStaticFriction * y.mStaticFriction);
  c.mDynamicFriction = std::sqrt(x.mDynamicFriction * y.mDynamicFriction);
  c.mSlideThreshold = FMax(x.mSlideThreshold, y.mSlideThreshold);
  c.mStickThreshold = FMin(x.mStickThreshold, y.mStickThreshold);
  c.mRollingFriction = std::sqrt(x.mRollingFriction * y.mRollingFriction);
  c.mSpinFriction = std::sqrt(x.mSpinFriction * y.mSpinFriction);
  c.mRestitution = FMax(x.mRestitution, y.mRestitution);
  return c;
}

Shape::~Shape() = default;  // the cache's Ref releases the debug batch

AABox Shape::GetWorldSpaceBounds(const Mat44& transform, const Vec3& scale) const {
  return GetLocalBounds().Scaled(scale).Transformed(transform);
}

void Shape::GetActiveEdgesForDebug(std::vector<Vec3>& out, const Vec3&) const { out.clear(); }

const PhysicsMaterial* Shape::GetMaterial(const SubShapeID&) const { return PhysicsMaterial::sDefault(); }

uint64_t Shape::GetSubShapeUserData(const SubShapeID&) const { return mUserData; }

bool Shape::IsValidScale(const Vec3& scale) const {
  for (int i = 0; i < 3; ++i)
    if (scale[i] == 0.0f || !std::isfinite(scale[i])) return false;
  return true;
}

Vec3 Shape::MakeScaleValid(const Vec3& scale) const {
  Vec3 s = scale;
  for (int i = 0; i < 3; ++i)
    if (s[i] == 0.0f || !std::isfinite(s[i])) s[i] = 1.0f;
  return s;
}

void Shape::SaveBinaryState(StreamOut& out) const {
  out.Write(kEngineVersion);
  out.Write(static_cast<uint8_t>(mType));
  out.Write(static_cast<uint8_t>(mSubType));
  out.Write(mUserData);
}

uint64_t Shape::GetContentHash() const { return ShapeHasher(mSubType).Value(); }

void Shape::DrawGetSupportFunction(DebugRenderer*, const Mat44&, const Vec3&, Color, bool) const {}

const PhysicsMaterial* ConvexShape::GetMaterial(const SubShapeID&) const {
  return mMaterial ? mMaterial.GetPtr() : PhysicsMaterial::sDefault();
}

}  // namespace Qorvik
