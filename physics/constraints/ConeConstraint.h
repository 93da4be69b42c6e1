// The cone joint: a ball joint whose swing is limited, holding an anchor of
// each body together (point part) and keeping the angle between the two
// bodies' twist axes at most the half cone angle (one angle part about the
// axis that would close it). Twist about the axes is free; there is no
// motor, spring or friction.
//
// A limit crossed at set-up acts with the set-up's axis and bias, as soft as
// the joint, and the position pass turns it back rigidly. Inside the cone
// the limit is armed: rigid, about the axis that closes the cone as the
// substeps leave it (with the refresh flag), it acts in the substep that
// would carry the angle past the cone and lets it close the gap and no more.
// A half cone angle of π or more never acts; a negative one acts at every
// angle.
//
//   ConeConstraintSettings s;
//   s.mPoint1 = s.mPoint2 = shoulder;
//   s.mTwistAxis1 = s.mTwistAxis2 = Vec3(1, 0, 0);
//   s.mHalfConeAngle = 0.5f;
//   Ref<Constraint> joint = new ConeConstraint(torso, arm, s);
//
// Saved state: the base block, the point part's impulse (16 bytes) and the
// limit part's (26 bytes).
#pragma once

#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/JointDrives.h"

namespace Qorvik {

struct ConeConstraintSettings : ConstraintSettings {
  Vec3 mPoint1;
  Vec3 mPoint2;
  Vec3 mTwistAxis1 = Vec3::sAxisX();
  Vec3 mTwistAxis2 = Vec3::sAxisX();
  float mHalfConeAngle = 0.0f;
};

class ConeConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 26;

  ConeConstraint(Body& body1, Body& body2, const ConeConstraintSettings& settings);

  // The angle between the two world twist axes from the rotations as they
  // are now, in [0, π].
  float ComputeConeAngle() const;

  void SetupVelocityConstraint(float dt) override;
  void WarmStartVelocityConstraint(float ratio) override;
  bool SolveVelocityConstraint(float dt, bool useBias) override;
  bool SolvePositionConstraint(float dt, float baumgarte) override;
  void ResetWarmStart() override;
  void DrawConstraint(DebugRenderer* renderer) const override;
  void DrawConstraintLimits(DebugRenderer* renderer) const override;
  void SaveState(StreamOut& stream) const override;
  void RestoreState(StreamIn& stream) override;
  Vec3 GetTotalLambdaPosition() const override { return mPointPart.GetTotalLambda(); }

  const Vec3& GetLocalAnchor1() const { return mLocalAnchor1; }
  const Vec3& GetLocalAnchor2() const { return mLocalAnchor2; }
  const Vec3& GetLocalTwistAxis1() const { return mLocalTwistAxis1; }
  const Vec3& GetLocalTwistAxis2() const { return mLocalTwistAxis2; }
  float GetHalfConeAngle() const { return mHalfConeAngle; }
  const Vec3& GetWorldLimitAxis() const { return mWorldLimitAxis; }
  float GetCurrentConeAngle() const { return mCurrentConeAngle; }
  bool IsLimitActive() const { return mLimitActive; }
  // Whether the limit was armed ahead of the cone at the last set-up.
  bool IsLimitArmed() const { return mSpeculative; }
  float GetLimitViolation() const { return mLimitViolation; }
  const PointConstraintPart& GetPointPart() const { return mPointPart; }
  const AngleConstraintPart& GetLimitPart() const { return mLimitPart; }

 private:
  friend bool validate(const ConeConstraint&, std::string*);

  // The unit axis about which turning body 2 closes the cone: t1 × t2, or
  // for parallel or opposite axes t1's branchless perpendicular.
  Vec3 LimitAxis() const;
  // The cone as the speculative limit reads it: an upper bound only.
  LimitRange Range() const;

  Vec3 mLocalAnchor1;
  Vec3 mLocalAnchor2;
  Vec3 mLocalTwistAxis1;
  Vec3 mLocalTwistAxis2;
  float mHalfConeAngle;
  Vec3 mWorldArm1;
  Vec3 mWorldArm2;
  Vec3 mWorldLimitAxis = Vec3::sAxisY();
  float mCurrentConeAngle = 0.0f;
  float mLimitViolation = 0.0f;
  bool mLimitActive = false;
  bool mSpeculative = false;
  PointConstraintPart mPointPart;
  AngleConstraintPart mLimitPart;
};

// Invariants for the tests and fuzz targets: the parts' own; fourth lanes 0;
// twist axes and the world limit axis unit; the limit part set up only while
// the limit is crossed or armed (never both, never armed on a cone of π or
// more).
bool validate(const ConeConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
