// The drives along a joint's one free degree of freedom (the hinge's angle,
// the slider's position): the motor record, the spring triple, the joint
// spring rule that turns a spring into soft-step parameters, and the motor
// and friction set-up and velocity step that every such joint runs the same
// way on one-degree-of-freedom parts of its own (angle parts about a hinge
// axis, axis parts along a slider axis).
//
// A joint keeps a MotorSettings (live: the owner may rewrite it between
// steps), a JointDrives (the drive state, recomputed at every set-up) and a
// motor part and a friction part. In SetupVelocityConstraint(dt), after it
// has measured its position p and prepared its limit:
//
//   DriveFrame frame{body1, body2, arm1, arm2, worldAxis};   // arms: axis parts only
//   mDrives.SetupMotor(mMotorPart, frame, mMotor, EDriveKind::Angular, p, target, dt);
//   mDrives.SetupFriction(mFrictionPart, frame, mMaxFrictionTorque, dt);
//   CalculateJointSpringProperties(mLimitPart, frame, mLimitSpring, dt, violation);
//
// and first in every SolveVelocityConstraint(dt, useBias):
//
//   applied |= mDrives.SolveMotor(mMotorPart, body1, body2, useBias);
//   applied |= mDrives.SolveFriction(mFrictionPart, body1, body2);
//
// Motor and friction do nothing in the position solve; their parts are warm
// started and saved like the joint's other parts. Every clamp is
// ClampImpulse (the lower bound first), so bounds given the wrong way round
// are defined. Springs soften the effective mass of the same set-up (the
// part's properties are computed first), so a set-up never depends on the
// previous one and a restored world replays bit for bit.
#pragma once

#include <cstdint>

#include "physics/constraints/ConstraintParts.h"

namespace Qorvik {

// A spring: frequency (Hz) with the damping as ratio, or, when the stiffness
// is positive, stiffness with the damping as coefficient. Neither positive:
// no spring (the owner's default applies).
struct SpringSettings {
  float mFrequency = 0.0f;
  float mDamping = 1.0f;
  float mStiffness = 0.0f;

  bool HasSpring() const { return mFrequency > 0.0f || mStiffness > 0.0f; }
};

// The motor of a hinge, slider or advanced joint. A hinge reads only the
// torque bounds, a slider only the force bounds (per second; the set-up
// multiplies them by dt). The flag is the creator's; no joint reads it.
struct MotorSettings {
  static constexpr uint8_t cOff = 0;
  static constexpr uint8_t cVelocity = 1;
  static constexpr uint8_t cPosition = 2;  // and every other value but 0 and 1

  uint8_t mMode = cOff;
  SpringSettings mSpring;  // of the position motor; none means 20 Hz critically damped
  float mMinForce = -1.0e30f;
  float mMaxForce = 1.0e30f;
  float mMinTorque = -1.0e30f;
  float mMaxTorque = 1.0e30f;
  float mTargetVelocity = 0.0f;  // rad/s or length/s
  float mTargetPosition = 0.0f;  // rad or length
  uint8_t mFlag = 0;

  bool IsOff() const { return mMode == cOff; }
  bool IsVelocity() const { return mMode == cVelocity; }
  bool IsPosition() const { return mMode != cOff && mMode != cVelocity; }
};

// Which bounds of the motor record a joint drives with.
enum class EDriveKind : uint8_t {
  Angular,  // torque bounds (hinge)
  Linear,   // force bounds (slider)
};

// Where a drive part acts: the two bodies, the world arms (read by axis
// parts only) and the world-space unit axis.
struct DriveFrame {
  const Body* mBody1 = nullptr;
  const Body* mBody2 = nullptr;
  Vec3 mArm1;
  Vec3 mArm2;
  Vec3 mAxis;
};

// The position motor's spring when its triple has none: 20 Hz (angular
// frequency 125.66371) with damping ratio 1 over dt; rigid when dt <= 0.
SoftParams PositionMotorDefaultSoftParams(float dt);

// The joint spring rule on a part's effective mass: the stiffness rule when
// the stiffness is positive, else the frequency rule, else `none`.
SoftParams JointSpringSoftParams(const SpringSettings& spring, float effectiveMass, float dt,
                                 const SoftParams& none = SoftParams());

// A part's properties along the frame with a joint spring (rigid when the
// spring has none, `none` given otherwise) and the position error: the
// effective mass first, then the spring's parameters from it, then the bias.
// For AngleConstraintPart and AxisConstraintPart.
template <class Part>
void CalculateJointSpringProperties(Part& part, const DriveFrame& frame, const SpringSettings& spring, float dt,
                                    float error, const SoftParams& none = SoftParams());

// A rigid limit that the joint has not crossed at set-up but may reach before
// the next one: armed on one of its bounds, it lets the joint close the gap
// to that bound within a substep and no further, as a speculative contact
// lets two bodies close theirs. A springy limit is never armed; its spring
// is meant to act only once the bound is crossed.
enum class ELimitSide : uint8_t {
  None,
  Lower,  // pushes up only
  Upper,  // pushes down only
};

// The bounds of a limit and which of them exist.
struct LimitRange {
  float mMinimum;
  float mMaximum;
  bool mHasLower;
  bool mHasUpper;
};

// The response of an armed limit: rigid, with a bias that lets the gap close
// within a substep of dt; rigid with no bias when dt is not positive.
SoftParams SpeculativeLimitSoftParams(float dt);

// A limit part set up speculatively along the frame for a joint at `position`
// within the range: rigid response with the bias rate 1/dt, armed on the
// bound the joint presses on (by the sign of the impulse it carries), else
// the one its relative rate heads for, else the nearer. A range with one
// bound is armed on it. None, and the part cleared, when dt is not positive
// or no bound exists. The carried impulse stays for warm starting unless it
// pushes the wrong way for the side.
template <class Part>
ELimitSide SetupSpeculativeLimit(Part& limit, const DriveFrame& frame, float position, const LimitRange& range,
                                 float dt);

// One iteration of an armed limit with the joint at `position` now, in the
// biased and the relax iterations alike: the gap still open to the bound
// (none once it is reached or crossed) is what the substep may close, so the
// part acts only when the joint would pass the bound in it. While the part
// holds no impulse, the side follows the rate, so a joint that turns within
// the step meets its other bound armed.
template <class Part>
bool SolveSpeculativeLimit(Part& limit, Body* body1, Body* body2, float position, const LimitRange& range,
                           ELimitSide& side);

// The drive state of one joint, recomputed at every set-up.
class JointDrives {
 public:
  // Motor set-up at the joint position `position`. Off: the part is cleared
  // (effective mass and impulse 0) and takes no part in warm start or solve.
  // Velocity: rigid properties with error 0, target rate = target velocity.
  // Position: the motor spring (20 Hz by default) with error position −
  // target; the joint passes the target it drives to (the hinge keeps it
  // inside its range). Both: impulse bounds dt × the kind's bounds. A
  // target that is not finite counts as 0, a bound that is not finite as
  // no bound. The accumulated impulse survives every mode but off.
  template <class Part>
  void SetupMotor(Part& motor, const DriveFrame& frame, const MotorSettings& settings, EDriveKind kind,
                  float position, float target, float dt);
  // Friction set-up: with maxFriction > 0 rigid properties with error 0 and
  // the bound maxFriction × dt; otherwise the part is cleared.
  template <class Part>
  void SetupFriction(Part& friction, const DriveFrame& frame, float maxFriction, float dt);

  // The motor's velocity iteration, skipped while the part is cleared.
  // Velocity: candidate λ − m·(v − target rate), the same with or without
  // useBias. Position: the part's own biased (or unbiased) solve. True when
  // an impulse was applied.
  template <class Part>
  bool SolveMotor(Part& motor, Body* body1, Body* body2, bool useBias) const;
  // Friction's velocity iteration: λ − m·v within ±bound, never biased.
  template <class Part>
  bool SolveFriction(Part& friction, Body* body1, Body* body2) const;

  float GetMotorLowerImpulse() const { return mMotorLowerImpulse; }
  float GetMotorUpperImpulse() const { return mMotorUpperImpulse; }
  float GetMotorTargetRate() const { return mMotorTargetRate; }
  bool IsMotorPositionMode() const { return mMotorPositionMode; }
  float GetFrictionImpulse() const { return mFrictionImpulse; }

 private:
  float mMotorLowerImpulse = 0.0f;
  float mMotorUpperImpulse = 0.0f;
  float mMotorTargetRate = 0.0f;
  bool mMotorPositionMode = false;
  float mFrictionImpulse = 0.0f;
};

}  // namespace Qorvik
