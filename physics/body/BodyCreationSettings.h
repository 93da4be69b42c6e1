// The record a body is built from: shape, pose of the shape's origin,
// velocities, motion type and quality, layers, degrees of freedom, switches,
// material, damping, speed limits, mass override and inertia multiplier,
// collision group, user data and scale, each with its default.
//
//   BodyCreationSettings s(new BoxShape(Vec3(1, 2, 3), 0.05f, 1000.0f), Vec3(0, 5, 0), Quat::sIdentity(),
//                          EMotionType::Dynamic, 1);
//   s.mFriction = 0.8f;
//   Body* body = manager.AllocateBody(s);   // its position is the centre of mass
#pragma once

#include <cstdint>

#include "physics/body/Body.h"
#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"
#include "physics/shapes/Shape.h"

namespace Qorvik {

struct BodyCreationSettings {
  BodyCreationSettings() = default;
  BodyCreationSettings(const Shape* shape, const Vec3& position, const Quat& rotation, EMotionType motionType,
                       ObjectLayer objectLayer)
      : mShape(shape), mPosition(position), mRotation(rotation), mMotionType(motionType), mObjectLayer(objectLayer) {}

  // Destroyed in reverse: the group filter's reference goes before the shape's.
  Ref<const Shape> mShape;
  Vec3 mPosition;  // of the shape's origin, not of the centre of mass
  Quat mRotation;
  Vec3 mLinearVelocity;
  Vec3 mAngularVelocity;
  EMotionType mMotionType = EMotionType::Dynamic;
  EMotionQuality mMotionQuality = EMotionQuality::Discrete;
  ObjectLayer mObjectLayer = 0;
  uint8_t mAllowedDOFs = EAllowedDOFs::All;
  uint8_t mIsSensor = 0;
  uint8_t mAllowSleeping = 1;
  uint8_t mApplyGyroscopicForce = 0;
  float mFriction = 0.6f;
  float mRestitution = 0.0f;
  float mLinearDamping = 0.05f;
  float mAngularDamping = 0.05f;
  float mGravityFactor = 1.0f;
  float mMaxLinearVelocity = 500.0f;
  float mMaxAngularVelocity = 47.1238898f;  // 15 pi
  float mMassOverride = 0.0f;                            // used when above 0
  float mInertiaMultiplier = 1.0f;
  CollisionGroup mCollisionGroup;
  uint64_t mUserData = 0;
  Vec3 mScale = Vec3(1, 1, 1);
};

}  // namespace Qorvik
