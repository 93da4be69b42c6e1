// The rigid body: its id, the small enumerations it is described by, the
// broad-phase layers, collision groups with the group-filter base, and the
// body itself (pose, bounds, shape, motion state, material, flags).
//
// Bodies are built, owned and destroyed by the BodyManager (body manager's
// header); everything else holds a BodyID and resolves it through
// BodyManager::TryGetBody, which skips ids whose body is gone. A body is
// single-threaded data: the step decides who may touch which body when.
//
//   Body* body = manager.TryGetBody(id);        // null for a stale id
//   if (body && body->IsDynamic()) body->AddImpulse(Vec3(0, 10, 0), body->GetPosition());
//   Mat44 shapeToWorld = body->GetWorldTransform();
//   AABox bounds = body->GetWorldSpaceBounds();
#pragma once

#include <cstdint>
#include <memory>

#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"

namespace Qorvik {

class Shape;
class MotionProperties;
class BodyManager;

// Slot index in bits 0-22, bit 23 always 0, the slot's sequence number in
// bits 24-31. Ids compare as plain unsigned integers wherever an order is
// needed (sorted query results, body pairs, contact keys).
class BodyID {
 public:
  static constexpr uint32_t cInvalidBodyID = 0xFFFFFFFFu;
  static constexpr uint32_t cMaxBodyIndex = 0x7FFFFFu;
  static constexpr uint32_t cMaxBodies = 0x800000u;  // 2^23 slots at most
  static constexpr int cSequenceShift = 24;

  constexpr BodyID() = default;
  constexpr explicit BodyID(uint32_t indexAndSequence) : mID(indexAndSequence) {}
  constexpr BodyID(uint32_t index, uint8_t sequence) : mID(index | (uint32_t(sequence) << cSequenceShift)) {}

  constexpr uint32_t GetIndex() const { return mID & cMaxBodyIndex; }
  constexpr uint8_t GetSequenceNumber() const { return uint8_t(mID >> cSequenceShift); }
  constexpr uint32_t GetIndexAndSequenceNumber() const { return mID; }
  constexpr bool IsInvalid() const { return mID == cInvalidBodyID; }

  constexpr auto operator<=>(const BodyID&) const = default;

 private:
  uint32_t mID = cInvalidBodyID;
};

enum class EMotionType : uint8_t { Static = 0, Kinematic = 1, Dynamic = 2 };

// LinearCast bodies are swept by the continuous collision pass.
enum class EMotionQuality : uint8_t { Discrete = 0, LinearCast = 1 };

// Allowed degrees of freedom, a u8 bit mask: bits 0-2 translation along X, Y,
// Z; bits 3-5 rotation about X, Y, Z.
namespace EAllowedDOFs {
inline constexpr uint8_t TranslationX = 0x01;
inline constexpr uint8_t TranslationY = 0x02;
inline constexpr uint8_t TranslationZ = 0x04;
inline constexpr uint8_t RotationX = 0x08;
inline constexpr uint8_t RotationY = 0x10;
inline constexpr uint8_t RotationZ = 0x20;
inline constexpr uint8_t AllTranslation = 0x07;
inline constexpr uint8_t AllRotation = 0x38;
inline constexpr uint8_t All = 0x3F;
}  // namespace EAllowedDOFs

using ObjectLayer = uint16_t;

// Which broad-phase tree a body lives in, fixed at creation.
using BroadPhaseLayer = uint8_t;
namespace BroadPhaseLayers {
inline constexpr BroadPhaseLayer STATIC = 0;
inline constexpr BroadPhaseLayer DYNAMIC = 1;
inline constexpr uint32_t NUM_LAYERS = 2;
}  // namespace BroadPhaseLayers

class CollisionGroup;

// Decides whether two collision groups may collide. The base lets every
// pair collide; the world's table filter is one kind.
class GroupFilter : public RefTarget {
 public:
  virtual bool CanCollide(const CollisionGroup& group1, const CollisionGroup& group2) const;
};

// A body's group filter (may be null) with group and sub-group ids. A copy
// takes its own reference to the filter.
class CollisionGroup {
 public:
  static constexpr uint32_t cInvalidGroup = 0xFFFFFFFFu;
  static constexpr uint32_t cInvalidSubGroup = 0xFFFFFFFFu;

  CollisionGroup() = default;
  CollisionGroup(const GroupFilter* filter, uint32_t groupID, uint32_t subGroupID)
      : mGroupFilter(filter), mGroupID(groupID), mSubGroupID(subGroupID) {}

  const GroupFilter* GetGroupFilter() const { return mGroupFilter.GetPtr(); }
  void SetGroupFilter(const GroupFilter* filter) { mGroupFilter = filter; }
  uint32_t GetGroupID() const { return mGroupID; }
  void SetGroupID(uint32_t id) { mGroupID = id; }
  uint32_t GetSubGroupID() const { return mSubGroupID; }
  void SetSubGroupID(uint32_t id) { mSubGroupID = id; }

 private:
  Ref<const GroupFilter> mGroupFilter;
  uint32_t mGroupID = cInvalidGroup;
  uint32_t mSubGroupID = cInvalidSubGroup;
};

class Body {
 public:
  // Bit set in GetFlags().
  static constexpr uint8_t cFlagSensor = 0x01;         // contacts and the CCD pass treat it as a sensor
  static constexpr uint8_t cFlagAllowSleeping = 0x02;  // the sleeping pass may put it to sleep
  static constexpr uint8_t cFlagInWorld = 0x04;        // between AddBody and RemoveBody

  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  BodyID GetID() const { return mID; }

  // Position of the centre of mass (not of the shape's origin) and rotation.
  const Vec3& GetPosition() const { return mPosition; }
  void SetPosition(const Vec3& position) { mPosition = position; }
  const Quat& GetRotation() const { return mRotation; }
  void SetRotation(const Quat& rotation) { mRotation = rotation; }
  // Rotation and centre-of-mass position as one transform.
  Mat44 GetCenterOfMassTransform() const { return Mat44::sRotationTranslation(mRotation, mPosition); }
  // Transform of the shape's origin: the rotation, and the position minus
  // the rotated, scaled centre of mass.
  Mat44 GetWorldTransform() const;

  // World bounds as last computed (the empty box before the first time).
  const AABox& GetWorldSpaceBounds() const { return mBounds; }
  // Recomputes the world bounds from the shape, the world transform and the
  // scale; called after every move.
  void CalculateWorldSpaceBounds();

  const Shape* GetShape() const { return mShape.GetPtr(); }
  const Vec3& GetScale() const { return mScale; }

  // Null for a body created static.
  MotionProperties* GetMotionProperties() { return mMotionProperties.get(); }
  const MotionProperties* GetMotionProperties() const { return mMotionProperties.get(); }

  const CollisionGroup& GetCollisionGroup() const { return mCollisionGroup; }
  CollisionGroup& GetCollisionGroup() { return mCollisionGroup; }

  uint64_t GetUserData() const { return mUserData; }
  void SetUserData(uint64_t userData) { mUserData = userData; }
  float GetFriction() const { return mFriction; }
  void SetFriction(float friction) { mFriction = friction; }
  float GetRestitution() const { return mRestitution; }
  void SetRestitution(float restitution) { mRestitution = restitution; }
  ObjectLayer GetObjectLayer() const { return mObjectLayer; }
  void SetObjectLayer(ObjectLayer layer) { mObjectLayer = layer; }
  // Set once at creation: DYNAMIC for a moving body, STATIC otherwise.
  BroadPhaseLayer GetBroadPhaseLayer() const { return mBroadPhaseLayer; }

  // The motion type may change after creation; the broad-phase layer and the
  // motion properties stay as created.
  EMotionType GetMotionType() const { return mMotionType; }
  void SetMotionType(EMotionType type) { mMotionType = type; }
  bool IsStatic() const { return mMotionType == EMotionType::Static; }
  bool IsKinematic() const { return mMotionType == EMotionType::Kinematic; }
  // Dynamic means motion type 2 and motion properties to move with: a body
  // created static and later switched to dynamic has none and stays put.
  bool IsDynamic() const { return mMotionType == EMotionType::Dynamic && mMotionProperties != nullptr; }
  // Awake: in the body manager's active list.
  bool IsActive() const;

  uint8_t GetFlags() const { return mFlags; }
  bool IsSensor() const { return (mFlags & cFlagSensor) != 0; }
  void SetIsSensor(bool sensor) { SetFlag(cFlagSensor, sensor); }
  bool GetAllowSleeping() const { return (mFlags & cFlagAllowSleeping) != 0; }
  void SetAllowSleeping(bool allow) { SetFlag(cFlagAllowSleeping, allow); }
  bool IsInWorld() const { return (mFlags & cFlagInWorld) != 0; }

  // Velocities of the motion state; zero for a body without one.
  Vec3 GetLinearVelocity() const;
  Vec3 GetAngularVelocity() const;

  // An impulse at a world point, for a dynamic body only: the linear part
  // scaled by the inverse mass, the angular part through the world-space
  // inverse inertia; both keep to the allowed degrees of freedom.
  void AddImpulse(const Vec3& impulse, const Vec3& worldPoint);

 private:
  friend class BodyManager;

  Body();
  ~Body();

  void SetFlag(uint8_t flag, bool on) { mFlags = on ? uint8_t(mFlags | flag) : uint8_t(mFlags & ~flag); }

  Vec3 mPosition;
  Quat mRotation;
  AABox mBounds;
  Ref<const Shape> mShape;
  std::unique_ptr<MotionProperties> mMotionProperties;
  CollisionGroup mCollisionGroup;
  Vec3 mScale = Vec3(1, 1, 1);
  uint64_t mUserData = 0;
  float mFriction = 0.0f;
  float mRestitution = 0.0f;
  BodyID mID;
  ObjectLayer mObjectLayer = 0;
  BroadPhaseLayer mBroadPhaseLayer = BroadPhaseLayers::STATIC;
  EMotionType mMotionType = EMotionType::Static;
  uint8_t mFlags = 0;
};

}  // namespace Qorvik
