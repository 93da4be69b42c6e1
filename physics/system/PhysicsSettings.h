// The world's settings record, in its fixed field order with its defaults:
// substeps and iterations, contact and joint softness, slop and distances,
// the broad-phase margins, sleeping, the contact solver's switches, colours,
// CCD, the gyroscopic term, the contact limit and gravity. Also the one
// process-wide length scale that distance-like settings are multiplied by
// where the step uses them.
//
// The world embeds one record; the broad phase keeps a pointer to it, so a
// change takes effect at its next use.
//
//   PhysicsSettings s;                 // the defaults below
//   s.mGravity = Vec3(0, -1.62f, 0);
//   float slop = s.mPenetrationSlop;   // 0.005
#pragma once

#include <cmath>
#include <cstdint>

#include "physics/core/CoreMath.h"

namespace Qorvik {

struct PhysicsSettings {
  uint32_t mNumSubSteps = 4;         // substeps per collision step; 0 counts as 1
  uint32_t mNumVelocitySteps = 1;    // solve passes with bias per substep
  uint32_t mNumRelaxSteps = 1;       // solve passes without bias per substep
  uint32_t mNumPositionSteps = 3;    // position iterations per collision step
  uint8_t mReservedSwitch1 = 1;      // never read
  uint8_t mWarmStartContacts = 1;
  uint8_t mRestitutionPass = 1;
  float mContactFrequency = 60.0f;   // Hz
  float mContactDampingRatio = 10.0f;
  float mJointFrequency = 60.0f;     // Hz, capped per substep
  float mJointDampingRatio = 2.0f;
  float mPenetrationSlop = 0.005f;
  float mSpeculativeContactDistance = 0.02f;  // times the length scale
  float mMaxPositionCorrection = 0.2f;
  float mReservedDistance = 0.02f;   // never read
  float mBaumgarte = 0.2f;           // position Baumgarte factor
  float mMaxPushOutSpeed = 4.0f;     // times the length scale
  float mBroadPhaseMargin = 0.1f;
  float mBroadPhaseVelocityExpansion = 4.0f;
  uint8_t mAllowSleeping = 1;
  float mSleepSpeedThreshold = 0.03f;
  float mTimeBeforeSleep = 0.5f;     // seconds
  float mReservedValue = 500.0f;     // never read
  float mReservedAngle = 47.1238898f;  // 15 pi, never read
  uint8_t mTrackFrictionState = 1;   // slide or stick
  uint8_t mRollingResistance = 1;             // contact solver switch 1
  uint8_t mBlockSolveSingleManifold = 1;      // switch 2
  uint8_t mFrictionAfterAllPoints = 0;        // switch 3
  uint8_t mOneFrictionVelocityPerManifold = 0;  // switch 4
  uint8_t mSlidingFrictionOpposesSliding = 1;   // switch 5
  float mContactSpeedThreshold = 0.01f;       // times the length scale
  // Tangent effective masses: 1 both the smaller, 2 both the mean, other
  // values separate.
  uint32_t mContactPointMode = 1;
  uint8_t mStaticFrictionAnchors = 1;         // switch 6
  uint8_t mDoubleFrequencyOneDynamic = 1;     // contacts with one dynamic body
  uint8_t mSpinFriction = 1;                  // switch 7
  uint8_t mReservedSwitch2 = 1;      // never read
  uint32_t mReservedCount = 128;     // never read
  uint32_t mNumColors = 24;          // at most 32
  uint8_t mSpeculativeContacts = 1;
  float mCCDDistanceFactor = 0.75f;
  float mReservedFactor = 0.25f;     // never read
  uint8_t mGyroscopicTerm = 1;
  uint32_t mGyroscopicIterations = 1;
  uint8_t mGyroscopicEnergyRescale = 1;
  float mCacheMatchSpreadFactor = 0.2f;
  uint8_t mJointRefresh = 1;         // copied into each joint's refresh flag before set-up
  uint8_t mClampVelocities = 1;      // to the bodies' maximum speeds
  float mRestitutionSpeedThreshold = 1.0f;
  uint32_t mContactLimit = 32768;    // beyond it the step reports status flag 4
  Vec3 mGravity = Vec3(0.0f, -9.81f, 0.0f);
};

// One float for every world, 1.0 at start. The setter stores a finite value
// greater than 0 and 1.0 for anything else (NaN included; an infinite scale
// would make every scaled distance infinite).
inline float sLengthScale = 1.0f;
inline void SetLengthScale(float scale) { sLengthScale = scale > 0.0f && std::isfinite(scale) ? scale : 1.0f; }
inline float GetLengthScale() { return sLengthScale; }

}  // namespace Qorvik
