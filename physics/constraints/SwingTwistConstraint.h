// The swing-twist joint (a shoulder or hip): the two attachment points held
// together (point part), and the relative rotation of the two constraint
// frames split into a twist about the frame's X axis and a swing of that
// axis, each limited (SwingTwistConstraintPart: pyramid or cone), with a
// twist motor, a swing motor and friction about each frame axis.
//
// Each body's constraint frame has the body's twist axis as X and its plane
// axis made perpendicular as Y. The motors drive the relative rotation
// towards the identity (position) or its rate towards zero (velocity) with a
// fixed 20 Hz spring; their spring settings are not read. Only the point
// part's impulse can break the joint: torques on its limits cannot. A limit
// crossed at set-up is as soft as the joint; one inside its range is armed
// and acts, rigid, in the substep that would carry the limb past it.
// ResetWarmStart clears the point and limit parts but keeps the motor and
// friction impulses, so a driven joint does not lose its hold on a reset.
//
//   SwingTwistConstraintSettings s;
//   s.mPoint1 = s.mPoint2 = shoulder;
//   s.mTwistAxis1 = s.mTwistAxis2 = Vec3(1, 0, 0);
//   s.mSwingType = SwingTwistConstraintPart::cSwingPyramid;
//   s.mNormalHalfConeAngle = 0.4f;  s.mPlaneHalfConeAngle = 0.3f;
//   s.mTwistMinAngle = -0.2f;  s.mTwistMaxAngle = 0.2f;
//   Ref<Constraint> joint = new SwingTwistConstraint(torso, arm, s);
//
// Saved state: the base block, the point part's impulse (16 bytes), the
// twist, swing Y and swing Z impulses, then motor and friction impulses for
// X, Y and Z in turn (58 bytes).
#pragma once

#include <cstdint>
#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/JointDrives.h"
#include "physics/constraints/RotationConstraintParts.h"

namespace Qorvik {

struct SwingTwistConstraintSettings : ConstraintSettings {
  Vec3 mPoint1;
  Vec3 mPoint2;
  Vec3 mTwistAxis1 = Vec3::sAxisX();
  Vec3 mTwistAxis2 = Vec3::sAxisX();
  Vec3 mPlaneAxis1 = Vec3::sAxisY();
  Vec3 mPlaneAxis2 = Vec3::sAxisY();
  uint8_t mSwingType = 0;                  // 1 pyramid, any other value cone
  float mNormalHalfConeAngle = 3.1415927f;  // swing about the frame's Z axis
  float mPlaneHalfConeAngle = 3.1415927f;   // swing about the frame's Y axis
  float mTwistMinAngle = -3.1415927f;
  float mTwistMaxAngle = 3.1415927f;
  float mMaxFrictionTorque = 0.0f;  // about each frame axis; 0 or less: none
  MotorSettings mSwingMotor;
  MotorSettings mTwistMotor;
};

class SwingTwistConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 58;

  SwingTwistConstraint(Body& body1, Body& body2, const SwingTwistConstraintSettings& settings);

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
  // Twist, swing Y and swing Z impulses packed into one vector.
  Vec3 GetTotalLambdaRotation() const override { return mSwingTwistPart.GetTotalLambda(); }

  const Vec3& GetLocalPoint1() const { return mLocalPoint1; }
  const Vec3& GetLocalPoint2() const { return mLocalPoint2; }
  const Quat& GetConstraintFrame1() const { return mConstraintFrame1; }
  const Quat& GetConstraintFrame2() const { return mConstraintFrame2; }
  const Vec3& GetMotorRotationError() const { return mMotorRotationError; }
  const PointConstraintPart& GetPointPart() const { return mPointPart; }
  const SwingTwistConstraintPart& GetSwingTwistPart() const { return mSwingTwistPart; }
  // Axis 0 is the frame's X (twist), 1 and 2 its Y and Z (swing).
  const AngleConstraintPart& GetMotorPart(int axis) const { return mMotorParts[axis]; }
  const AngleConstraintPart& GetFrictionPart(int axis) const { return mFrictionParts[axis]; }

 private:
  friend bool validate(const SwingTwistConstraint&, std::string*);

  // Body 1's constraint frame in world space and the relative rotation of
  // the two frames, from the current rotations.
  void MeasureFrames(Quat& worldFrame1, Quat& relative) const;
  const MotorSettings& MotorOf(int axis) const { return axis == 0 ? mTwistMotor : mSwingMotor; }

  Vec3 mLocalPoint1;
  Vec3 mLocalPoint2;
  Quat mConstraintFrame1;
  Quat mConstraintFrame2;
  float mMaxFrictionTorque;
  MotorSettings mSwingMotor;
  MotorSettings mTwistMotor;
  Quat mTargetOrientation = Quat::sIdentity();
  Vec3 mTargetAngularVelocity;
  Vec3 mWorldArm1;
  Vec3 mWorldArm2;
  Quat mWorldFrame1 = Quat::sIdentity();
  float mFrictionImpulse = 0.0f;
  Vec3 mMotorRotationError;
  PointConstraintPart mPointPart;
  SwingTwistConstraintPart mSwingTwistPart;
  AngleConstraintPart mMotorParts[3];
  AngleConstraintPart mFrictionParts[3];
};

// Invariants for the tests and fuzz targets: the parts' own; fourth lanes 0;
// both constraint frames unit rotations; a motor part set up only while its
// motor is on and the friction parts only with a friction torque.
bool validate(const SwingTwistConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
