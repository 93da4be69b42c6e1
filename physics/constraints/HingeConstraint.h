// The hinge: joins two bodies at an anchor and lets them turn about one
// axis only (point part and hinge-rotation part), with an optional angle
// limit (rigid or springy), friction against turning and a motor that
// drives the angle's rate or the angle itself (JointDrives.h).
//
// The angle is 0 where the two normal axes coincide and grows as body 2
// turns counter-clockwise (right-hand rule) about body 1's hinge axis; it is
// measured in (−π, π]. A limit exists when its minimum is above −π or its
// maximum below π. A position motor's target is taken into the limits when
// there are any, else into (−π, π], so the motor never chases an angle the
// hinge cannot read. A rigid limit acts already in the substep that would
// swing the angle past it.
//
//   HingeConstraintSettings s;
//   s.mPoint1 = s.mPoint2 = hingePoint;
//   s.mHingeAxis1 = s.mHingeAxis2 = Vec3(0, 0, 1);
//   s.mNormalAxis1 = s.mNormalAxis2 = Vec3(1, 0, 0);
//   s.mLimitsMin = -0.5f;  s.mLimitsMax = 0.5f;
//   HingeConstraint* hinge = new HingeConstraint(frame, door, s);
//   hinge->mMotor.mMode = MotorSettings::cVelocity;  hinge->mMotor.mTargetVelocity = 2.0f;
//
// Saved state: the base block, the point and rotation parts' impulses (16
// bytes each), then the limit, motor and friction impulses (50 bytes).
#pragma once

#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/JointDrives.h"
#include "physics/constraints/RotationConstraintParts.h"

namespace Qorvik {

struct HingeConstraintSettings : ConstraintSettings {
  Vec3 mPoint1;
  Vec3 mPoint2;
  Vec3 mHingeAxis1 = Vec3::sAxisY();
  Vec3 mHingeAxis2 = Vec3::sAxisY();
  Vec3 mNormalAxis1 = Vec3::sAxisX();
  Vec3 mNormalAxis2 = Vec3::sAxisX();
  float mLimitsMin = -3.1415927f;
  float mLimitsMax = 3.1415927f;
  SpringSettings mLimitsSpring;  // none: a rigid limit
  float mMaxFrictionTorque = 0.0f;
  MotorSettings mMotor;
};

class HingeConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 50;

  HingeConstraint(Body& body1, Body& body2, const HingeConstraintSettings& settings);

  // The angle from the bodies' rotations as they are now.
  float ComputeCurrentAngle() const;
  bool HasLimits() const;
  // The position the motor drives to: the target within the limits (lower
  // bound first), else wrapped into (−π, π].
  float GetMotorTargetAngle() const;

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
  Vec3 GetTotalLambdaRotation() const override { return mRotationPart.GetTotalLambda(); }

  const Vec3& GetLocalAnchor1() const { return mLocalAnchor1; }
  const Vec3& GetLocalAnchor2() const { return mLocalAnchor2; }
  const Vec3& GetLocalHingeAxis1() const { return mLocalHingeAxis1; }
  const Vec3& GetLocalHingeAxis2() const { return mLocalHingeAxis2; }
  const Vec3& GetLocalNormalAxis1() const { return mLocalNormalAxis1; }
  const Vec3& GetLocalNormalAxis2() const { return mLocalNormalAxis2; }
  float GetLimitsMin() const { return mLimitsMin; }
  float GetLimitsMax() const { return mLimitsMax; }
  float GetMaxFrictionTorque() const { return mMaxFrictionTorque; }
  float GetCurrentAngle() const { return mCurrentAngle; }
  bool IsLimitActive() const { return mLimitActive; }
  // The side of a rigid limit armed ahead of its bound at the last set-up.
  ELimitSide GetSpeculativeLimitSide() const { return mSpeculativeSide; }
  float GetLimitViolation() const { return mLimitViolation; }
  const JointDrives& GetDrives() const { return mDrives; }
  const PointConstraintPart& GetPointPart() const { return mPointPart; }
  const HingeRotationConstraintPart& GetRotationPart() const { return mRotationPart; }
  const AngleConstraintPart& GetLimitPart() const { return mLimitPart; }
  const AngleConstraintPart& GetMotorPart() const { return mMotorPart; }
  const AngleConstraintPart& GetFrictionPart() const { return mFrictionPart; }

 private:
  friend bool validate(const HingeConstraint&, std::string*);

  // The limits as the speculative limit reads them.
  LimitRange Range() const;
  // The angle now, taken within π of `reference` (the set-up's angle), so a
  // hinge pressed across ±π keeps reading beyond its limit.
  float AngleNear(float reference) const;
  // The drive parts' frame: about world hinge axis 1.
  DriveFrame AngleFrame(const Vec3& axis) const;

  Vec3 mLocalAnchor1;
  Vec3 mLocalAnchor2;
  Vec3 mLocalHingeAxis1;
  Vec3 mLocalHingeAxis2;
  Vec3 mLocalNormalAxis1;
  Vec3 mLocalNormalAxis2;
  float mLimitsMin;
  float mLimitsMax;
  SpringSettings mLimitsSpring;
  float mMaxFrictionTorque;

 public:
  // Live: the owner may rewrite it between steps; every set-up reads it.
  MotorSettings mMotor;

 private:
  Vec3 mWorldArm1;
  Vec3 mWorldArm2;
  Vec3 mWorldHingeAxis1 = Vec3::sAxisY();
  Vec3 mWorldHingeAxis2 = Vec3::sAxisY();
  float mCurrentAngle = 0.0f;
  bool mLimitActive = false;
  float mLimitViolation = 0.0f;
  ELimitSide mSpeculativeSide = ELimitSide::None;
  JointDrives mDrives;
  PointConstraintPart mPointPart;
  HingeRotationConstraintPart mRotationPart;
  AngleConstraintPart mLimitPart;
  AngleConstraintPart mMotorPart;
  AngleConstraintPart mFrictionPart;
};

// Invariants for the tests and fuzz targets: the parts' own; fourth lanes 0;
// hinge and normal axes unit, each normal perpendicular to its hinge axis;
// the limit part set up only while the limit is crossed or armed ahead of
// its bound (never both) and the friction part only with a friction torque
// (effective mass 0 otherwise).
bool validate(const HingeConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
