// The contact solver's records: one ContactConstraint per accepted manifold
// of a step (contact frame, combined materials, up to four points with their
// effective masses and accumulated impulses, friction anchors, the rolling
// and spin impulses) and the CachedContact that carries a contact's impulses,
// anchors, sliding flag and age from one step to the next. The operations
// on them (set-up, warm start, velocity and position iterations) are
// PhysicsSystem's, since they read its settings.
//
// A constraint names its two bodies by pointer for the one step it lives;
// the world drops the constraints naming a body it destroys.
//
//   ContactConstraint c;  c.mBody1 = ground;  c.mBody2 = box;
//   world.PrepareContactConstraint(c, manifold, 1.0f / 240.0f);
//   world.WarmStartContact(c);
//   world.SolveContact(c, 1.0f / 240.0f, true);
#pragma once

#include <cstdint>

#include "physics/body/Body.h"
#include "physics/core/CoreMath.h"
#include "physics/shapes/Shape.h"
#include "physics/system/PhysicsSettings.h"

namespace Qorvik {

// The key of a contact: manifolds, contact constraints, cache entries and
// events are ordered by its four values as unsigned numbers, body ids first.
struct SubShapeIDPair {
  BodyID mBody1ID;
  BodyID mBody2ID;
  SubShapeID mSubShapeID1;
  SubShapeID mSubShapeID2;

  bool operator==(const SubShapeIDPair& o) const {
    return mBody1ID == o.mBody1ID && mBody2ID == o.mBody2ID && mSubShapeID1 == o.mSubShapeID1 &&
           mSubShapeID2 == o.mSubShapeID2;
  }
  bool operator<(const SubShapeIDPair& o) const {
    if (mBody1ID != o.mBody1ID) return mBody1ID < o.mBody1ID;
    if (mBody2ID != o.mBody2ID) return mBody2ID < o.mBody2ID;
    if (mSubShapeID1 != o.mSubShapeID1) return mSubShapeID1.GetValue() < o.mSubShapeID1.GetValue();
    return mSubShapeID2.GetValue() < o.mSubShapeID2.GetValue();
  }
};

// How the contact stage makes its constraints: the set-up writes all of a
// point in use but its impulses, and nothing reads the rest of a point past
// the count, so clearing it first (most of a constraint's kilobyte) would
// only be written over, or never read.
struct ForSetUp {};

// Three floats without the fourth lane: what a point keeps of a row the
// velocity passes read every iteration, a quarter smaller than a Vec3.
struct PackedVec3 {
  float x, y, z;

  PackedVec3() : x(0.0f), y(0.0f), z(0.0f) {}
  // Left unset, for the set-up to write.
  explicit PackedVec3(ForSetUp) {}
  PackedVec3(const Vec3& v) : x(v.x), y(v.y), z(v.z) {}
  operator Vec3() const { return Vec3(x, y, z); }
};

// One point of a contact constraint. What the passes change, write back
// and the cache keeps (impulses, anchors, feature) comes first, together,
// so that the write-back and the cache's store touch as few lines as they
// can; the rows, which only the set-up writes, follow. Made for the set-up,
// a point sets only what is read whether it is in use or not (the
// impulses, as an unmatched point's start at zero, the anchors and their
// flag, the position impulse and the arms); the rest is the set-up's to
// write.
struct ContactConstraintPoint {
  ContactConstraintPoint()
      : mNormalEffectiveMass(0.0f), mTangent1EffectiveMass(0.0f), mTangent2EffectiveMass(0.0f), mSeparation(0.0f),
        mInitialNormalVelocity(0.0f), mFeatureID(0) {}
  explicit ContactConstraintPoint(ForSetUp t)
      : mTurn1{PackedVec3(t), PackedVec3(t), PackedVec3(t)}, mTurn2{PackedVec3(t), PackedVec3(t), PackedVec3(t)} {}

  float mNormalImpulse = 0.0f;    // accumulated over the step
  float mTangent1Impulse = 0.0f;
  float mTangent2Impulse = 0.0f;
  float mNormalEffectiveMass;
  float mTangent1EffectiveMass;
  float mTangent2EffectiveMass;
  float mSeparation;              // the manifold's, negative while penetrating
  uint8_t mAnchorValid = 0;
  // Packed like the rows: a point is read and written as runs of floats.
  PackedVec3 mFrictionAnchor1;    // like the local anchors, held still while sticking
  PackedVec3 mFrictionAnchor2;
  PackedVec3 mLocalAnchor1;       // from body 1's centre of mass, in body 1's frame
  PackedVec3 mLocalAnchor2;       // from body 2's centre of mass, in body 2's frame
  float mPositionImpulse = 0.0f;  // accumulated over one position solve
  float mInitialNormalVelocity;   // at set-up, for restitution
  uint32_t mFeatureID;            // matched against the cache
  // The velocity solve's rows, fixed at set-up for the whole step: for each
  // of the normal, tangent 1 and tangent 2 (in that order) the turn a unit
  // impulse along it gives each body (zero for a body that is not dynamic),
  // which is all the warm start reads after the impulses, and the arms: the
  // offsets from both centres of mass in world space, which crossed with a
  // row's direction give its angular parts. Packed, they go in and out as
  // one run of rows.
  PackedVec3 mTurn1[3], mTurn2[3];
  PackedVec3 mArm1, mArm2;
};

struct ContactConstraint {
  static constexpr uint32_t cMaxPoints = 4;
  static constexpr uint32_t cNoCacheIndex = 0xFFFFFFFFu;

  ContactConstraint() = default;
  explicit ContactConstraint(ForSetUp t)
      : mPoints{ContactConstraintPoint(t), ContactConstraintPoint(t), ContactConstraintPoint(t),
                ContactConstraintPoint(t)} {}

  Body* mBody1 = nullptr;
  Body* mBody2 = nullptr;
  Vec3 mNormal = Vec3(0, 1, 0);          // unit, from body 1 towards body 2
  Vec3 mTangent1 = Vec3(1, 0, 0);
  Vec3 mTangent2 = Vec3(0, 0, 1);
  // Friction drives body 2's tangential velocity relative to body 1 towards it.
  Vec3 mRelativeLinearSurfaceVelocity;
  MaterialCoefficients mCoefficients;    // the seven combined ones
  float mRestitution = 0.0f;             // the larger of the bodies'
  float mInvMassScale1 = 1.0f;
  float mInvMassScale2 = 1.0f;
  float mInvInertiaScale1 = 1.0f;
  float mInvInertiaScale2 = 1.0f;
  uint8_t mListenerSettings = 0;  // set-up keeps what a listener supplied
  uint8_t mSingleManifold = 1;    // the only manifold between its bodies this step
  uint8_t mSliding = 0;
  uint8_t mSensor = 0;            // reported, never solved
  uint32_t mNumPoints = 0;
  float mSmallerInnerRadius = 0.0f;
  float mRollingEffectiveMass = 0.0f;
  float mSpinEffectiveMass = 0.0f;
  float mRollingImpulse = 0.0f;
  float mSpinImpulse = 0.0f;
  // Set-up values of the velocity solve: the move a unit impulse gives each
  // body (its inverse mass with the listener's scale, zero on the axes it
  // may not move along and for a body that is not dynamic), and the normal
  // gap of the two centres of mass, from which a point's separation follows
  // the bodies as they move.
  Vec3 mLinear1, mLinear2;
  float mCentreGap = 0.0f;
  // Here, not by the bodies, where it fills what the vectors' alignment
  // would leave empty.
  uint32_t mCacheIndex = cNoCacheIndex;  // into the current cache once stored
  ContactConstraintPoint mPoints[cMaxPoints];
};

// A contact cache entry; the per-point values are stored member by member.
struct CachedContact {
  SubShapeIDPair mKey;
  uint32_t mNumPoints = 0;
  // Matching keys.
  uint32_t mFeatureIDs[4] = {0, 0, 0, 0};
  Vec3 mPositions[4];  // each point's local anchor 1
  // Impulses.
  float mNormalImpulses[4] = {0, 0, 0, 0};
  float mTangent1Impulses[4] = {0, 0, 0, 0};
  float mTangent2Impulses[4] = {0, 0, 0, 0};
  float mRollingImpulse = 0.0f;
  float mSpinImpulse = 0.0f;
  // Static friction.
  Vec3 mFrictionAnchors1[4];
  Vec3 mFrictionAnchors2[4];
  uint8_t mAnchorValid[4] = {0, 0, 0, 0};
  uint8_t mSliding = 0;
  // Consecutive steps the key has persisted.
  uint32_t mAge = 0;
};

// The soft response of a penetrating contact for a substep h: the contact
// frequency (doubled when exactly one body is dynamic and the doubling
// switch is on), capped at 0.25 / h, with the contact damping ratio.
struct ContactSoftness {
  float mFrequency = 0.0f;
  float mBiasRate = 0.0f;
  float mMassScale = 1.0f;
  float mImpulseScale = 0.0f;
};
ContactSoftness ComputeContactSoftness(const PhysicsSettings& settings, float h, bool exactlyOneDynamic);

// The two tangents of a unit normal: with it a right-handed orthonormal frame.
void ContactTangents(const Vec3& normal, Vec3& tangent1, Vec3& tangent2);

}  // namespace Qorvik
