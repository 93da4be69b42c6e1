// The slider (prismatic joint): body 2 keeps the relative rotation it had at
// construction and moves only along one axis of body 1 (two perpendicular
// axis parts and a rotation-euler part), with an optional position limit
// (rigid or springy), friction against sliding and a motor that drives the
// rate or the position (JointDrives.h).
//
// The position is 0 where the two anchors coincide and grows as body 2's
// anchor moves along +axis from body 1's. A limit exists when either bound
// is finite: ±3.4028235e38 (the largest finite f32) mean no bound. A rigid
// limit acts already in the substep that would carry the slide past it, and
// one that was overshot all the same is pushed back in the position pass; a
// springy one is left to its spring.
//
//   SliderConstraintSettings s;
//   s.mAutoDetectPoint = true;
//   s.mSliderAxis1 = Vec3(1, 0, 0);
//   s.mLimitsMin = -0.5f;  s.mLimitsMax = 0.5f;
//   SliderConstraint* slider = new SliderConstraint(rail, carriage, s);
//   slider->mMotor.mMode = MotorSettings::cVelocity;  slider->mMotor.mTargetVelocity = 1.0f;
//
// Saved state: the base block, the two perpendicular parts' impulses, the
// rotation part's (16 bytes), then the limit, motor and friction impulses
// (42 bytes).
#pragma once

#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/JointDrives.h"
#include "physics/constraints/RotationConstraintParts.h"

namespace Qorvik {

struct SliderConstraintSettings : ConstraintSettings {
  // Both anchors at the midpoint of the two centres of mass at construction;
  // the two points are then not read.
  bool mAutoDetectPoint = false;
  Vec3 mPoint1;
  Vec3 mPoint2;
  Vec3 mSliderAxis1 = Vec3::sAxisX();
  Vec3 mSliderAxis2 = Vec3::sAxisX();  // not read: the slider axis is body 1's
  Vec3 mNormalAxis1 = Vec3::sAxisY();
  Vec3 mNormalAxis2 = Vec3::sAxisY();  // not read
  float mLimitsMin = -3.4028235e38f;
  float mLimitsMax = 3.4028235e38f;
  SpringSettings mLimitsSpring;  // none: a rigid limit
  float mMaxFrictionForce = 0.0f;
  MotorSettings mMotor;
};

class SliderConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 42;

  SliderConstraint(Body& body1, Body& body2, const SliderConstraintSettings& settings);

  // The position from the bodies' poses as they are now.
  float ComputeCurrentPosition() const;
  bool HasLimits() const;

  void SetupVelocityConstraint(float dt) override;
  void WarmStartVelocityConstraint(float ratio) override;
  bool SolveVelocityConstraint(float dt, bool useBias) override;
  bool SolvePositionConstraint(float dt, float baumgarte) override;
  void ResetWarmStart() override;
  void DrawConstraint(DebugRenderer* renderer) const override;
  void SaveState(StreamOut& stream) const override;
  void RestoreState(StreamIn& stream) override;
  Vec3 GetTotalLambdaRotation() const override { return mRotationPart.GetTotalLambda(); }

  const Vec3& GetLocalAnchor1() const { return mLocalAnchor1; }
  const Vec3& GetLocalAnchor2() const { return mLocalAnchor2; }
  const Vec3& GetLocalSliderAxis() const { return mLocalSliderAxis; }
  const Vec3& GetLocalNormalAxis() const { return mLocalNormalAxis; }
  const Quat& GetInitialRelativeRotation() const { return mInitialRelativeRotation; }
  float GetLimitsMin() const { return mLimitsMin; }
  float GetLimitsMax() const { return mLimitsMax; }
  float GetMaxFrictionForce() const { return mMaxFrictionForce; }
  const Vec3& GetWorldSliderAxis() const { return mWorldAxis; }
  const Vec3& GetWorldNormal1() const { return mWorldNormal1; }
  const Vec3& GetWorldNormal2() const { return mWorldNormal2; }
  float GetCurrentPosition() const { return mCurrentPosition; }
  bool IsLimitActive() const { return mLimitActive; }
  // The side of a rigid limit armed ahead of its bound at the last set-up.
  ELimitSide GetSpeculativeLimitSide() const { return mSpeculativeSide; }
  float GetLimitViolation() const { return mLimitViolation; }
  const JointDrives& GetDrives() const { return mDrives; }
  const AxisConstraintPart& GetPerpendicularPart1() const { return mPerpendicularPart1; }
  const AxisConstraintPart& GetPerpendicularPart2() const { return mPerpendicularPart2; }
  const RotationEulerConstraintPart& GetRotationPart() const { return mRotationPart; }
  const AxisConstraintPart& GetLimitPart() const { return mLimitPart; }
  const AxisConstraintPart& GetMotorPart() const { return mMotorPart; }
  const AxisConstraintPart& GetFrictionPart() const { return mFrictionPart; }

 private:
  friend bool validate(const SliderConstraint&, std::string*);

  // The slide measured from the current poses: arms, axis, normals and
  // separation (body 1's arm for the axis parts is r1 + d).
  struct Frame {
    Vec3 r1, r2, u, n1, n2, d;
  };
  Frame Measure() const;
  // The limit's signed overshoot at position p; 0 within.
  float BeyondLimits(float p) const;
  // The limits as the speculative limit reads them.
  LimitRange Range() const;

  Vec3 mLocalAnchor1;
  Vec3 mLocalAnchor2;
  Vec3 mLocalSliderAxis;
  Vec3 mLocalNormalAxis;
  Quat mInitialRelativeRotation;
  float mLimitsMin;
  float mLimitsMax;
  SpringSettings mLimitsSpring;
  float mMaxFrictionForce;

 public:
  // Live: the owner may rewrite it between steps; every set-up reads it.
  MotorSettings mMotor;

 private:
  Vec3 mWorldArm1;
  Vec3 mWorldArm2;
  Vec3 mWorldAxis = Vec3::sAxisX();
  Vec3 mWorldNormal1 = Vec3::sAxisY();
  Vec3 mWorldNormal2 = Vec3::sAxisZ();
  Vec3 mWorldSeparation;
  float mCurrentPosition = 0.0f;
  bool mLimitActive = false;
  float mLimitViolation = 0.0f;
  ELimitSide mSpeculativeSide = ELimitSide::None;
  JointDrives mDrives;
  AxisConstraintPart mPerpendicularPart1;
  AxisConstraintPart mPerpendicularPart2;
  RotationEulerConstraintPart mRotationPart;
  AxisConstraintPart mLimitPart;
  AxisConstraintPart mMotorPart;
  AxisConstraintPart mFrictionPart;
};

// Invariants for the tests and fuzz targets: the parts' own; fourth lanes 0;
// slider axis and normal unit and perpendicular in body 1's frame, the world
// axis and the two world normals orthonormal; the limit part set up only
// while the limit is crossed or armed ahead of its bound (never both) and the
// friction part only with a friction force (effective mass 0 otherwise).
bool validate(const SliderConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
