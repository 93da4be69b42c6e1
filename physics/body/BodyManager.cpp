// The slot table and free list, body building, adding, removing and freeing,
// the active list, the id state words, and the structure's own check.
#include "physics/body/BodyManager.h"

#include <cmath>
#include <cstddef>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/shapes/Shape.h"

namespace Qorvik {

// Keeps bodies in tables indexed by slot: mAllocated says who holds a slot, mBodies who is in the
// world, and mSequenceNumbers which number an id of that slot carries. A body is built into a free
// slot, added, which puts moving bodies on the active list, then removed and freed, which steps
// the number so that old ids stop matching. The active list and each body's mActiveIndex point at
// each other and must change together. The id state words carry the free list and the numbers, and
// validate checks these links without changing them.
void BodyManager::BodyActivationListener::OnBodyActivated(const BodyID&, uint64_t) {}
void BodyManager::BodyActivationListener::OnBodyDeactivated(const BodyID&, uint64_t) {}

// Walks mAllocated, since mBodies misses bodies that are built but not in the world. Deleting the
// null of an empty slot does nothing, and the listener is not told.
BodyManager::~BodyManager() {
  for (Body* body : mAllocated) DeleteBody(body);
}

void BodyManager::DeleteBody(Body* body) { delete body; }

void BodyManager::Init(uint32_t maxBodies) {
  for (Body* body : mAllocated) DeleteBody(body);
  // Bit 23 of an id must stay 0, so the table never outgrows 23 index bits.
  if (maxBodies > BodyID::cMaxBodies) maxBodies = BodyID::cMaxBodies;
  mBodies.assign(maxBodies, nullptr);
  mAllocated.assign(maxBodies, nullptr);
  mSequenceNumbers.assign(maxBodies, 0);
  mFreeList.resize(maxBodies);
  // Descending, because slots are taken from the back: with 4 slots the list is 3, 2, 1, 0 and
  // slot 0 goes out first. Freed slots are pushed at the same end, which makes the last freed the
  // first reused.
  for (uint32_t i = 0; i < maxBodies; ++i) mFreeList[i] = maxBodies - 1 - i;
  mActiveBodies.clear();
  mNumBodies = 0;
}

Body* BodyManager::AllocateBody(const BodyCreationSettings& settings) {
  if (mFreeList.empty() || settings.mShape == nullptr) return nullptr;
  const uint32_t slot = mFreeList.back();
  // BuildBody records the slot in mAllocated and the pop takes it off the free list. Both must
  // happen, or the slot would count as free and taken at once.
  Body* body = BuildBody(settings, BodyID(slot, mSequenceNumbers[slot]));
  mFreeList.pop_back();
  return body;
}

bool BodyManager::IsFreeID(const BodyID& id) const {
  // Bit 23 belongs to no slot: such an id names nothing that can be made.
  const uint32_t raw = id.GetIndexAndSequenceNumber();
  if ((raw & 0x00800000u) != 0) return false;
  const uint32_t slot = id.GetIndex();
  // Reads mAllocated rather than mBodies, so a body that was removed but not freed still blocks
  // its id.
  return slot < mAllocated.size() && mAllocated[slot] == nullptr;
}

Body* BodyManager::AllocateBodyWithID(const BodyCreationSettings& settings, const BodyID& id) {
  if (settings.mShape == nullptr || !IsFreeID(id)) return nullptr;
  const uint32_t slot = id.GetIndex();
  // The built body owns the id's sequence number, so freeing it steps on
  // from there as for any body of the slot.
  mSequenceNumbers[slot] = id.GetSequenceNumber();
  Body* body = BuildBody(settings, id);
  // A slot a restore left neither free nor taken is not in the list.
  for (size_t i = mFreeList.size(); i-- > 0;) {
    if (mFreeList[i] == slot) {
      // Erasing keeps the order of the other entries, and with it the order of later ids: taking
      // slot 2 out of 3, 2, 1, 0 leaves 3, 1, 0.
      mFreeList.erase(mFreeList.begin() + std::ptrdiff_t(i));
      break;
    }
  }
  return body;
}

// Relies on its callers for a slot inside the table that no body holds and for a shape that is not
// null, and leaves the free list to them. Scale and rotation are settled first because the centre
// of mass offset and the position are derived from them.
Body* BodyManager::BuildBody(const BodyCreationSettings& settings, const BodyID& id) {
  const uint32_t slot = id.GetIndex();
  Body* body = new Body();
  body->mID = id;
  body->mShape = settings.mShape;
  const Shape& shape = *settings.mShape;
  body->mScale = sBodyScale(settings);

  // A length that is not a finite positive number (zero, NaN, or the square
  // sum overflowing) cannot be divided by: such a rotation is the identity.
  const Quat& r = settings.mRotation;
  const float length = r.Length();
  body->mRotation = std::isfinite(length) && length > 0.0f ? Quat(r.x / length, r.y / length, r.z / length, r.w / length)
                                                           : Quat::sIdentity();

  body->mMotionType = settings.mMotionType;
  body->mObjectLayer = settings.mObjectLayer;
  // Kinematic bodies share the DYNAMIC layer with dynamic ones.
  body->mBroadPhaseLayer =
      settings.mMotionType != EMotionType::Static ? BroadPhaseLayers::DYNAMIC : BroadPhaseLayers::STATIC;
  body->mFriction = settings.mFriction;
  body->mRestitution = settings.mRestitution;
  body->mUserData = settings.mUserData;
  body->mCollisionGroup = settings.mCollisionGroup;
  // The in-world flag starts clear; AddBody sets it.
  body->mFlags = uint8_t((settings.mIsSensor ? Body::cFlagSensor : 0) | (settings.mAllowSleeping ? Body::cFlagAllowSleeping : 0));

  const Vec3 scaledCenterOfMass = shape.GetCenterOfMass() * body->mScale;
  // The settings place the shape's origin, the body stores its centre of mass. With origin (0, 5,
  // 0), no rotation, centre of mass (0, 1, 0) and scale (1, 2, 1), the offset is (0, 2, 0) and the
  // position (0, 7, 0). The offset is scaled before it is rotated, because the scale acts along
  // the shape's own axes.
  body->mPosition = settings.mPosition + body->mRotation * scaledCenterOfMass;

  // Static bodies keep a null mMotionProperties, which the activation code takes as the sign of a
  // body that can't be active.
  if (settings.mMotionType != EMotionType::Static) {
    auto mp = std::make_unique<MotionProperties>();
    mp->mLinearVelocity = settings.mLinearVelocity;
    mp->mAngularVelocity = settings.mAngularVelocity;
    mp->mInertiaRotation = Quat::sIdentity();
    mp->mAllowedDOFs = EAllowedDOFs::All;
    mp->mMotionTypeAtCreation = settings.mMotionType;
    mp->mMotionQuality = settings.mMotionQuality;
    mp->mApplyGyroscopicForce = settings.mApplyGyroscopicForce ? 1 : 0;
    // ActivateBody ignores a body with any other value here, so a new one must start with it.
    mp->mActiveIndex = MotionProperties::cInactiveIndex;
    mp->mIslandIndex = MotionProperties::cNoIsland;
    mp->mLinearDamping = settings.mLinearDamping;
    mp->mAngularDamping = settings.mAngularDamping;
    mp->mGravityFactor = settings.mGravityFactor;
    mp->mMaxLinearVelocity = settings.mMaxLinearVelocity;
    mp->mMaxAngularVelocity = settings.mMaxAngularVelocity;

    if (settings.mMotionType == EMotionType::Dynamic) {
      mp->SetMassProperties(settings.mAllowedDOFs, sBodyMassProperties(settings));
    } else {
      // A kinematic body stores the mask alone and keeps the default inverse mass of 0, which
      // stands for infinite mass.
      mp->mAllowedDOFs = settings.mAllowedDOFs;
    }

    // Three points on the faces of the scaled local bounds, relative to the
    // scaled centre of mass.
    const AABox bounds = shape.GetLocalBounds().Scaled(body->mScale);
    const Vec3 center = (bounds.min + bounds.max) * 0.5f - scaledCenterOfMass;
    const Vec3 half = (bounds.max - bounds.min) * 0.5f;
    // For bounds from (-1, -2, -3) to (1, 2, 3) and a centre of mass at the origin, the points are
    // (1, 0, 0), (0, 2, 0) and (0, 0, 3).
    mp->mSleepTestPoints[0] = center + Vec3(half.x, 0, 0);
    mp->mSleepTestPoints[1] = center + Vec3(0, half.y, 0);
    mp->mSleepTestPoints[2] = center + Vec3(0, 0, half.z);
    body->mMotionProperties = std::move(mp);
  }

  body->CalculateWorldSpaceBounds();
  mAllocated[slot] = body;
  return body;
}

// BuildBody and sBodyMassProperties both take the scale from here, so a body's size and its mass
// rest on the same value. The shape must not be null.
Vec3 BodyManager::sBodyScale(const BodyCreationSettings& settings) {
  const Shape& shape = *settings.mShape;
  return shape.IsValidScale(settings.mScale) ? settings.mScale : shape.MakeScaleValid(settings.mScale);
}

MassProperties BodyManager::sBodyMassProperties(const BodyCreationSettings& settings) {
  const Vec3 scale = sBodyScale(settings);
  MassProperties massProperties = settings.mShape->GetMassProperties();
  if (scale != Vec3(1, 1, 1)) massProperties.Scale(scale);
  auto scaleInertia = [&massProperties](float factor) {
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < 3; ++row) massProperties.mInertia(row, c) *= factor;
  };
  // Inertia grows in proportion to mass: a shape of mass 1000 with an override of 500 has its
  // inertia multiplied by 0.5. The factor is taken before mMass is overwritten, since afterwards
  // the ratio would be 1.
  if (settings.mMassOverride > 0.0f) {
    // A shape without mass (a mesh, a flat hull) has no inertia to scale.
    if (massProperties.mMass > 0.0f) scaleInertia(settings.mMassOverride / massProperties.mMass);
    massProperties.mMass = settings.mMassOverride;
  }
  // Works on the inertia the override has already rescaled and leaves the mass alone.
  if (settings.mInertiaMultiplier != 1.0f) scaleInertia(settings.mInertiaMultiplier);
  return massProperties;
}

bool BodyManager::AddBody(Body* body) {
  if (body == nullptr) return false;
  const uint32_t slot = body->mID.GetIndex();
  // The range test comes first because the other two index with the slot. Comparing pointers turns
  // away a body of another manager that has the same slot number.
  if (slot >= mBodies.size() || mAllocated[slot] != body || mBodies[slot] != nullptr) return false;
  mBodies[slot] = body;
  body->mFlags |= Body::cFlagInWorld;
  ++mNumBodies;
  // The slot and the flag are set by now: ActivateBody refuses a body outside the world, and a
  // listener it calls can already look the id up.
  if (body->mMotionProperties != nullptr) ActivateBody(body);
  return true;
}

Body* BodyManager::TryGetBody(const BodyID& id) const {
  const uint32_t slot = id.GetIndex();
  if (slot >= mBodies.size()) return nullptr;
  Body* body = mBodies[slot];
  // The whole id is compared, so a stale one fails: once slot 3 is freed at sequence 0, its next
  // body carries 1 and the old id finds nothing.
  return body != nullptr && body->mID == id ? body : nullptr;
}

void BodyManager::RemoveBody(const BodyID& id) {
  Body* body = TryGetBody(id);
  if (body == nullptr) return;
  // Done while the body is still in its slot, so a listener can still look it up. An active body
  // loses its velocities here and is at rest if added again.
  DeactivateBody(body);
  mBodies[id.GetIndex()] = nullptr;
  body->mFlags &= uint8_t(~Body::cFlagInWorld);
  --mNumBodies;
}

void BodyManager::DestroyBody(const BodyID& id) {
  // The pointer is fetched before the removal, because afterwards the id is no longer live and the
  // lookup gives null.
  Body* body = TryGetBody(id);
  if (body == nullptr) return;
  RemoveBody(id);
  FreeBody(body);
}

void BodyManager::FreeBody(Body* body) {
  if (body == nullptr) return;
  const uint32_t slot = body->mID.GetIndex();
  if (slot >= mAllocated.size() || mAllocated[slot] != body) return;
  // Freeing a body still in its slot would leave the table pointing at it.
  if (mBodies[slot] == body) RemoveBody(body->mID);
  ++mSequenceNumbers[slot];  // u8: 255 wraps to 0
  mFreeList.push_back(slot);
  mAllocated[slot] = nullptr;
  DeleteBody(body);
}

void BodyManager::ActivateBody(Body* body) {
  MotionProperties* mp = body->mMotionProperties.get();
  // Only bodies in the world join the list: it holds live ids alone.
  if (mp == nullptr || mp->mActiveIndex != MotionProperties::cInactiveIndex || !body->IsInWorld()) return;
  mp->mSleepTimer = 0.0f;
  for (MotionProperties::SleepTestSphere& s : mp->mSleepTestSpheres) s.mRadius = 0.0f;
  // The size before the push is the place the id is about to take: with two active bodies, the
  // third gets index 2.
  mp->mActiveIndex = uint32_t(mActiveBodies.size());
  mActiveBodies.push_back(body->mID);
  if (mActivationListener != nullptr) mActivationListener->OnBodyActivated(body->mID, body->mUserData);
}

void BodyManager::DeactivateBody(Body* body) {
  MotionProperties* mp = body->mMotionProperties.get();
  if (mp == nullptr || mp->mActiveIndex == MotionProperties::cInactiveIndex) return;
  const uint32_t index = mp->mActiveIndex;
  if (index < mActiveBodies.size()) {
    // Erasing in place keeps the activation order, at the cost of renumbering what follows:
    // removing index 0 of three bodies turns indices 1 and 2 into 0 and 1.
    mActiveBodies.erase(mActiveBodies.begin() + index);
    for (uint32_t i = index; i < mActiveBodies.size(); ++i) {
      Body* later = TryGetBody(mActiveBodies[i]);
      if (later != nullptr && later->mMotionProperties != nullptr) later->mMotionProperties->mActiveIndex = i;
    }
  }
  mp->mActiveIndex = MotionProperties::cInactiveIndex;
  // Only the velocities are cleared; the summed force and torque stay as they are.
  mp->mLinearVelocity = Vec3::sZero();
  mp->mAngularVelocity = Vec3::sZero();
  if (mActivationListener != nullptr) mActivationListener->OnBodyDeactivated(body->mID, body->mUserData);
}

void BodyManager::ActivateBodies(const BodyID* ids, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (Body* body = TryGetBody(ids[i])) ActivateBody(body);
}

void BodyManager::GetBodyIDs(std::vector<BodyID>& out) const {
  out.clear();
  for (const Body* body : mBodies)
    if (body != nullptr) out.push_back(body->mID);
}

// The free list is written in order because that order decides which slots are handed out next.
// With 4 slots and only slot 0 taken after Init, the words are 3, then 3, 2, 1, then four sequence
// numbers: 8 in all.
void BodyManager::SaveIDState(std::vector<uint32_t>& out) const {
  out.clear();
  out.reserve(1 + mFreeList.size() + mSequenceNumbers.size());
  out.push_back(uint32_t(mFreeList.size()));
  out.insert(out.end(), mFreeList.begin(), mFreeList.end());
  for (uint8_t sequence : mSequenceNumbers) out.push_back(sequence);
}

bool BodyManager::IsValidIDState(const std::vector<uint32_t>& in) const {
  if (in.empty()) return false;
  // Held in 64 bits so that 1 + length can't wrap, even for a first word of 0xFFFFFFFF.
  const uint64_t length = in[0];
  const uint64_t slots = mBodies.size();
  // Must pass before the loop below reads in[1] to in[length]. Sequence numbers are not required
  // here.
  if (in.size() < 1 + length || length > slots) return false;
  // A free list that names a slot outside the table or one slot twice would
  // hand out bad or doubled ids: such words are not an id state.
  std::vector<uint8_t> listed(slots, 0);
  for (uint64_t i = 1; i <= length; ++i) {
    const uint32_t slot = in[i];
    if (slot >= slots || listed[slot]) return false;
    listed[slot] = 1;
  }
  return true;
}

void BodyManager::RestoreIDState(const std::vector<uint32_t>& in) {
  if (!IsValidIDState(in)) return;
  const uint64_t length = in[0];
  const uint64_t slots = mBodies.size();
  // A slot a body holds is not free, whatever the words say.
  mFreeList.clear();
  for (uint64_t i = 1; i <= length; ++i)
    if (mAllocated[in[i]] == nullptr) mFreeList.push_back(in[i]);
  // Stops at the end of the slots or of the words, whichever comes first; slots without a word
  // keep their number. The cast keeps the low 8 bits, so 256 becomes 0.
  for (uint64_t i = 0; i < slots && length + 1 + i < in.size(); ++i) mSequenceNumbers[i] = uint8_t(in[length + 1 + i]);
}

bool BodyManager::validate(std::string* why) const {
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  const size_t slots = mBodies.size();
  // Later checks index all three tables with one slot number, so equal sizes come first.
  if (mAllocated.size() != slots || mSequenceNumbers.size() != slots) return fail("table sizes differ");
  if (mFreeList.size() > slots) return fail("free list longer than the table");

  std::vector<uint8_t> free(slots, 0);
  for (uint32_t slot : mFreeList) {
    if (slot >= slots) return fail("free slot " + std::to_string(slot) + " outside the table");
    if (free[slot]) return fail("slot " + std::to_string(slot) + " free twice");
    if (mAllocated[slot] != nullptr) return fail("slot " + std::to_string(slot) + " free and taken");
    free[slot] = 1;
  }

  uint32_t inSlots = 0;
  for (size_t s = 0; s < slots; ++s) {
    const Body* body = mAllocated[s];
    const std::string at = "slot " + std::to_string(s);
    if (mBodies[s] != nullptr && mBodies[s] != body) return fail(at + " holds a body it did not allocate");
    if (body == nullptr) continue;
    if (body->mID.GetIndex() != s) return fail(at + " holds a body whose id names another slot");
    if (body->mShape == nullptr) return fail(at + " holds a body without a shape");
    const bool inWorld = mBodies[s] == body;
    if (inWorld != body->IsInWorld()) return fail(at + ": in-world flag does not match the table");
    if (inWorld) ++inSlots;
    const MotionProperties* mp = body->mMotionProperties.get();
    if (mp == nullptr) continue;
    if (mp->mActiveIndex == MotionProperties::cInactiveIndex) continue;
    if (!inWorld) return fail(at + ": active but not in the world");
    // This follows the link from body to list; the last loop follows it from list to body.
    if (mp->mActiveIndex >= mActiveBodies.size() || mActiveBodies[mp->mActiveIndex] != body->mID)
      return fail(at + ": active index " + std::to_string(mp->mActiveIndex) + " does not name it");
  }
  if (inSlots != mNumBodies) return fail("body count " + std::to_string(mNumBodies) + ", bodies in slots " + std::to_string(inSlots));

  for (size_t i = 0; i < mActiveBodies.size(); ++i) {
    const Body* body = TryGetBody(mActiveBodies[i]);
    const std::string at = "active entry " + std::to_string(i);
    if (body == nullptr) return fail(at + " is not a live id");
    if (body->mMotionProperties == nullptr) return fail(at + " is a static body");
    // Also finds an id listed twice: a body has one active index, so at least one of the two
    // entries disagrees with it.
    if (body->mMotionProperties->mActiveIndex != i) return fail(at + ": the body's active index differs");
  }
  return true;
}

}  // namespace Qorvik
