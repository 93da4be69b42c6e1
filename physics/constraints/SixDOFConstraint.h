// The six-degree-of-freedom joint: the three translations and three
// rotations of body 2's constraint frame against body 1's, each axis free,
// limited or fixed with its own limit spring, and each with its own motor
// (an axis part per translation, an angle part per rotation, once for the
// limit or lock and once for the motor).
//
// Axes are numbered 0 to 2 for the translations along the X, Y and Z axes of
// body 1's constraint frame and 3 to 5 for the rotations about them. A
// translation is measured as the separation of the attachment points along
// its axis; a rotation value is twice the matching component of the
// relative rotation's vector part, 2·sin(θ/2) times the rotation axis's
// component: the angle for small rotations, never beyond ±2, so a limit of
// 1.5 acts beyond θ = 1.6961242 and a range containing [-2, 2] never acts.
// A limit without a spring (neither frequency nor stiffness positive) is
// softened like the joint itself once crossed, not rigid; inside its range it
// is armed, rigid, and acts in the substep that would carry the axis past a
// bound (one a rotation value cannot reach is never armed). A springy limit
// is left to its spring and gets no position correction. The per-axis friction is kept but never applied, and
// the joint never breaks (its last impulse stays 0), however hard it is
// pulled.
//
// Saved state: the base block, then for X, Y and Z in turn the translation,
// rotation, translation motor and rotation motor impulses (54 bytes).
#pragma once

#include <cstdint>
#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/JointDrives.h"

namespace Qorvik {

struct SixDOFConstraintSettings : ConstraintSettings {
  static constexpr int cTranslationX = 0;
  static constexpr int cTranslationY = 1;
  static constexpr int cTranslationZ = 2;
  static constexpr int cRotationX = 3;
  static constexpr int cRotationY = 4;
  static constexpr int cRotationZ = 5;
  static constexpr int cNumAxes = 6;

  // Axis modes; any other value acts as free.
  static constexpr uint8_t cFree = 0;
  static constexpr uint8_t cLimited = 1;
  static constexpr uint8_t cFixed = 2;  // held at 0

  Vec3 mPoint1;
  Vec3 mPoint2;
  Vec3 mAxisX1 = Vec3::sAxisX();
  Vec3 mAxisY1 = Vec3::sAxisY();
  Vec3 mAxisX2 = Vec3::sAxisX();
  Vec3 mAxisY2 = Vec3::sAxisY();
  uint8_t mAxisModes[cNumAxes] = {};
  float mLimitMin[cNumAxes] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f,
                               -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  float mLimitMax[cNumAxes] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f,
                               3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  SpringSettings mLimitSprings[cNumAxes] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  MotorSettings mMotors[cNumAxes];
  float mMaxFriction[cNumAxes] = {};  // kept by the joint, never applied
};

class SixDOFConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 54;
  static constexpr int cNumAxes = SixDOFConstraintSettings::cNumAxes;

  SixDOFConstraint(Body& body1, Body& body2, const SixDOFConstraintSettings& settings);

  void SetupVelocityConstraint(float dt) override;
  void WarmStartVelocityConstraint(float ratio) override;
  bool SolveVelocityConstraint(float dt, bool useBias) override;
  bool SolvePositionConstraint(float dt, float baumgarte) override;
  void ResetWarmStart() override;
  void DrawConstraint(DebugRenderer* renderer) const override;
  void SaveState(StreamOut& stream) const override;
  void RestoreState(StreamIn& stream) override;

  const Vec3& GetLocalPoint1() const { return mLocalPoint1; }
  const Vec3& GetLocalPoint2() const { return mLocalPoint2; }
  const Quat& GetConstraintFrame1() const { return mConstraintFrame1; }
  const Quat& GetConstraintFrame2() const { return mConstraintFrame2; }
  uint8_t GetAxisMode(int axis) const { return mAxisModes[axis]; }
  float GetMaxFriction(int axis) const { return mMaxFriction[axis]; }
  // Of the last set-up.
  float GetAxisValue(int axis) const { return mAxisValues[axis]; }
  float GetAxisError(int axis) const { return mAxisErrors[axis]; }
  bool IsLimitActive(int axis) const { return mLimitActive[axis]; }
  // The bound a rigid limit was armed on, ahead of it, at the last set-up.
  ELimitSide GetSpeculativeLimitSide(int axis) const { return mSpeculativeSides[axis]; }
  const Vec3& GetWorldAxis(int i) const { return mWorldAxes[i]; }
  const JointDrives& GetDrives(int axis) const { return mDrives[axis]; }
  const AxisConstraintPart& GetTranslationPart(int i) const { return mTranslationParts[i]; }
  const AngleConstraintPart& GetRotationPart(int i) const { return mRotationParts[i]; }
  const AxisConstraintPart& GetTranslationMotorPart(int i) const { return mTranslationMotorParts[i]; }
  const AngleConstraintPart& GetRotationMotorPart(int i) const { return mRotationMotorParts[i]; }
  // The range an active limit's impulse is held in: one-sided by the side a
  // limited axis was found beyond, unbounded for a fixed one.
  void GetLimitImpulseRange(int axis, float& lower, float& upper) const;

 private:
  friend bool validate(const SixDOFConstraint&, std::string*);

  // The joint measured from the current poses.
  struct Measurement {
    Vec3 r1, r2, d;
    Vec3 axes[3];
    float values[cNumAxes];
  };
  Measurement Measure() const;
  // The rotation values alone (axes 3 to 5 of `values`), with frame 1 in
  // world space given or from the current rotation.
  void MeasureRotations(float* values) const;
  void MeasureRotations(float* values, const Quat& frame1) const;
  // The error of the axis's limit or lock at value v; false when it does
  // not act (free, or limited and inside its range).
  bool LimitError(int axis, float v, float& error) const;
  // The axis's range as the speculative limit reads it.
  LimitRange Range(int axis) const;
  // The limit of one axis at set-up (crossed, armed or cleared) and in one
  // velocity iteration (value: the axis now, read only while armed).
  template <class Part>
  void SetupLimit(Part& part, int axis, const DriveFrame& frame, float value, const SoftParams& jointSoft, float dt);
  template <class Part>
  bool SolveLimit(Part& part, int axis, float value, bool useBias);

  Vec3 mLocalPoint1;
  Vec3 mLocalPoint2;
  Quat mConstraintFrame1;
  Quat mConstraintFrame2;
  uint8_t mAxisModes[cNumAxes];
  float mLimitMin[cNumAxes];
  float mLimitMax[cNumAxes];
  SpringSettings mLimitSprings[cNumAxes];
  MotorSettings mMotors[cNumAxes];
  float mMaxFriction[cNumAxes];
  Vec3 mWorldArm1;
  Vec3 mWorldArm2;
  Vec3 mWorldAxes[3] = {Vec3::sAxisX(), Vec3::sAxisY(), Vec3::sAxisZ()};
  float mAxisValues[cNumAxes] = {};
  float mAxisErrors[cNumAxes] = {};
  bool mLimitActive[cNumAxes] = {};
  ELimitSide mSpeculativeSides[cNumAxes] = {};
  AxisConstraintPart mTranslationParts[3];
  AngleConstraintPart mRotationParts[3];
  AxisConstraintPart mTranslationMotorParts[3];
  AngleConstraintPart mRotationMotorParts[3];
  // Per axis: the motor's impulse bounds, target rate and position flag.
  JointDrives mDrives[cNumAxes];
};

// Invariants for the tests and fuzz targets: the parts' own; fourth lanes 0;
// both constraint frames unit rotations; a limit part set up only while its
// limit is crossed or armed (never both; only a rigid limited axis is armed)
// and a motor part only while its motor is on.
bool validate(const SixDOFConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
