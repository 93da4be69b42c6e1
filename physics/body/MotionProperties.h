// The motion state that only kinematic and dynamic bodies carry: velocities,
// force and torque sums, inverse mass and principal inertia, damping and
// speed limits, the degree-of-freedom mask, the active and island indices and
// the sleep test; with the rigid-body math the solver, the joints and the
// soft bodies share, and the 168-byte motion state record of snapshots.
//
//   MotionProperties* mp = body->GetMotionProperties();   // null when static
//   mp->SetLinearVelocity(mp->GetLinearVelocity() + dv);
//   mp->ApplyDOFMask();                                    // after every change
//   Vec3 dw = mp->MultiplyWorldSpaceInverseInertiaByVector(body->GetRotation(), torqueImpulse);
#pragma once

#include <cstdint>

#include "physics/body/Body.h"
#include "physics/core/CoreMath.h"

namespace Qorvik {

struct MassProperties;
class StreamIn;
class StreamOut;

class MotionProperties {
 public:
  static constexpr uint32_t cInactiveIndex = 0xFFFFFFFFu;
  static constexpr uint32_t cNoIsland = 0xFFFFFFFFu;
  static constexpr uint32_t cStateSize = 168;  // bytes SaveState writes

  // One of the three spheres the sleeping pass grows around a followed point.
  struct SleepTestSphere {
    Vec3 mCenter;
    float mRadius = 0.0f;
  };

  const Vec3& GetLinearVelocity() const { return mLinearVelocity; }
  void SetLinearVelocity(const Vec3& v) { mLinearVelocity = v; }
  const Vec3& GetAngularVelocity() const { return mAngularVelocity; }
  void SetAngularVelocity(const Vec3& w) { mAngularVelocity = w; }

  // Summed by the force calls, consumed and cleared by the step.
  const Vec3& GetAccumulatedForce() const { return mForce; }
  const Vec3& GetAccumulatedTorque() const { return mTorque; }
  void AddForce(const Vec3& force) { mForce += force; }
  void AddTorque(const Vec3& torque) { mTorque += torque; }
  void ResetForceAndTorque() {
    mForce = Vec3::sZero();
    mTorque = Vec3::sZero();
  }

  // The velocities as the step found them before solving.
  const Vec3& GetPreviousLinearVelocity() const { return mPreviousLinearVelocity; }
  const Vec3& GetPreviousAngularVelocity() const { return mPreviousAngularVelocity; }
  void StorePreviousVelocities() {
    mPreviousLinearVelocity = mLinearVelocity;
    mPreviousAngularVelocity = mAngularVelocity;
  }

  // 0 means infinite mass.
  float GetInverseMass() const { return mInverseMass; }
  // Reciprocal principal moments (0 where a moment is 0), in the principal
  // frame that GetInertiaRotation turns into body space.
  const Vec3& GetInverseInertiaDiagonal() const { return mInverseInertiaDiagonal; }
  const Quat& GetInertiaRotation() const { return mInertiaRotation; }

  float GetLinearDamping() const { return mLinearDamping; }
  void SetLinearDamping(float damping) { mLinearDamping = damping; }
  float GetAngularDamping() const { return mAngularDamping; }
  void SetAngularDamping(float damping) { mAngularDamping = damping; }
  float GetGravityFactor() const { return mGravityFactor; }
  void SetGravityFactor(float factor) { mGravityFactor = factor; }
  float GetMaxLinearVelocity() const { return mMaxLinearVelocity; }
  void SetMaxLinearVelocity(float speed) { mMaxLinearVelocity = speed; }
  float GetMaxAngularVelocity() const { return mMaxAngularVelocity; }
  void SetMaxAngularVelocity(float speed) { mMaxAngularVelocity = speed; }

  uint8_t GetAllowedDOFs() const { return mAllowedDOFs; }
  // The motion type the body was created with; the simulation reads the
  // body's own, never this copy.
  EMotionType GetMotionTypeAtCreation() const { return mMotionTypeAtCreation; }
  EMotionQuality GetMotionQuality() const { return mMotionQuality; }
  void SetMotionQuality(EMotionQuality quality) { mMotionQuality = quality; }
  bool GetApplyGyroscopicForce() const { return mApplyGyroscopicForce != 0; }
  void SetApplyGyroscopicForce(bool apply) { mApplyGyroscopicForce = apply ? 1 : 0; }

  // Position in the body manager's active list, cInactiveIndex when asleep.
  uint32_t GetActiveIndex() const { return mActiveIndex; }
  bool IsActive() const { return mActiveIndex != cInactiveIndex; }
  // Never assigned by the step; carried in snapshots, a draw tag otherwise.
  uint32_t GetIslandIndex() const { return mIslandIndex; }
  void SetIslandIndex(uint32_t index) { mIslandIndex = index; }

  const SleepTestSphere& GetSleepTestSphere(int i) const { return mSleepTestSpheres[i]; }
  SleepTestSphere& GetSleepTestSphere(int i) { return mSleepTestSpheres[i]; }
  float GetSleepTimer() const { return mSleepTimer; }
  void SetSleepTimer(float seconds) { mSleepTimer = seconds; }
  // Body-space offsets from the centre of mass of three points fixed to the
  // body, on the faces of its shape's bounds.
  const Vec3& GetSleepTestPoint(int i) const { return mSleepTestPoints[i]; }

  // Inverse mass and principal inertia from mass properties, under a mask:
  // no translation bit set makes the mass infinite.
  void SetMassProperties(uint8_t allowedDOFs, const MassProperties& massProperties);

  // Zeroes the velocity components the mask does not allow; a full mask
  // leaves them bit for bit as they are.
  void ApplyDOFMask();

  // World-space inverse inertia R D Rᵀ for a body rotation, R the rotation
  // times the inertia rotation and D the inverse principal inertia; no mask.
  Mat44 GetInverseInertiaForRotation(const Mat44& rotation) const;

  // The world-space inverse inertia times v, then the rotation bits of the
  // mask applied. Inline: the solver's set-up and the integration call it
  // per row and per body.
  Vec3 MultiplyWorldSpaceInverseInertiaByVector(const Quat& bodyRotation, const Vec3& v) const {
    return MultiplyInverseInertiaInFrame(GetInertiaFrame(bodyRotation), v);
  }
  // The same in two halves, for several vectors at one body rotation: the
  // principal frame's rotation into world space, then the product through it.
  Quat GetInertiaFrame(const Quat& bodyRotation) const { return bodyRotation * mInertiaRotation; }
  Vec3 MultiplyInverseInertiaInFrame(const Quat& frame, const Vec3& v) const {
    const Vec3 result = frame * (mInverseInertiaDiagonal * frame.InverseRotate(v));
    if (mAllowedDOFs == EAllowedDOFs::All) return result;
    return sKeepAxes(result, uint32_t(mAllowedDOFs) >> 3);
  }

  // The motion state record; neither checks the stream, and RestoreState
  // keeps every vector's fourth lane 0 whatever the bytes hold.
  void SaveState(StreamOut& out) const;
  void RestoreState(StreamIn& in);
  // RestoreState with the active index left as it is: the world's restore
  // rebuilds the active list itself, and the index must name this body's
  // place in it.
  void RestoreStateKeepingActiveIndex(StreamIn& in);
  // Whether every float of the state record is finite (velocities, force,
  // torque, previous velocities, sleep timer, sleep test spheres).
  bool HasFiniteState() const;

 private:
  friend class BodyManager;

  // Zeroes the components whose bit (bit 0 for x, 1 for y, 2 for z) is clear.
  static Vec3 sKeepAxes(const Vec3& v, uint32_t bits) {
    return Vec3((bits & 1) ? v.x : 0.0f, (bits & 2) ? v.y : 0.0f, (bits & 4) ? v.z : 0.0f);
  }

  Vec3 mLinearVelocity;
  Vec3 mAngularVelocity;
  Vec3 mForce;
  Vec3 mTorque;
  Vec3 mPreviousLinearVelocity;
  Vec3 mPreviousAngularVelocity;
  float mInverseMass = 0.0f;
  Vec3 mInverseInertiaDiagonal;
  Quat mInertiaRotation;
  float mLinearDamping = 0.0f;
  float mAngularDamping = 0.0f;
  float mGravityFactor = 0.0f;
  float mMaxLinearVelocity = 0.0f;
  float mMaxAngularVelocity = 0.0f;
  uint8_t mAllowedDOFs = EAllowedDOFs::All;
  EMotionType mMotionTypeAtCreation = EMotionType::Static;
  EMotionQuality mMotionQuality = EMotionQuality::Discrete;
  uint8_t mApplyGyroscopicForce = 0;
  uint32_t mActiveIndex = cInactiveIndex;
  uint32_t mIslandIndex = cNoIsland;
  SleepTestSphere mSleepTestSpheres[3];
  float mSleepTimer = 0.0f;
  Vec3 mSleepTestPoints[3];
};

}  // namespace Qorvik
