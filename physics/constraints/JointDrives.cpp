// The joint spring rule and the motor and friction drives of the joints with
// one free degree of freedom, for angle and axis parts alike.
#include "physics/constraints/JointDrives.h"

#include <cfloat>
#include <cmath>

namespace Qorvik {

namespace {

// Sets up and iterates one-degree-of-freedom constraint parts as springs, speculative limits,
// motors and friction brakes, with the same templates serving angle and axis parts. A set-up call
// gives a part its effective mass, bias and impulse bounds for this dt; the solve calls then apply
// clamped impulses from them, so the set-up has to come first in a step. The two
// CalculateWithSpring overloads hold the difference between the part types. Motor and friction
// bounds live in JointDrives, accumulated impulses in the parts, and the side of a limit with the
// caller.
constexpr float cPositionMotorFrequency = 20.0f;  // Hz: 2π·20 = 125.66371 rad/s

// The part's own properties call with a spring; the angle part has no arms.
void CalculateWithSpring(AngleConstraintPart& part, const DriveFrame& frame, const SpringSettings& spring, float dt,
                         float error, const SoftParams& none) {
  part.CalculateConstraintPropertiesWithSpring(frame.mBody1, frame.mBody2, frame.mAxis, spring.mFrequency,
                                               spring.mDamping, spring.mStiffness, dt, error, none);
}

void CalculateWithSpring(AxisConstraintPart& part, const DriveFrame& frame, const SpringSettings& spring, float dt,
                         float error, const SoftParams& none) {
  part.CalculateConstraintPropertiesWithSpring(frame.mBody1, frame.mArm1, frame.mBody2, frame.mArm2, frame.mAxis,
                                               spring.mFrequency, spring.mDamping, spring.mStiffness, dt, error,
                                               none);
}

// Rigid properties with error 0 (velocity motor, friction).
template <class Part>
void CalculateRigid(Part& part, const DriveFrame& frame) {
  // Frequency and stiffness of 0 mean no spring, so the part takes the default SoftParams passed
  // as the last argument.
  const SpringSettings none{0.0f, 0.0f, 0.0f};
  CalculateWithSpring(part, frame, none, 0.0f, 0.0f, SoftParams());
}

}  // namespace

SoftParams PositionMotorDefaultSoftParams(float dt) {
  // A NaN dt fails the comparison as well and gets the rigid default, just as 0 does.
  return dt > 0.0f ? SoftParamsFromFrequency(cPositionMotorFrequency, 1.0f, dt) : SoftParams();
}

SoftParams JointSpringSoftParams(const SpringSettings& spring, float effectiveMass, float dt, const SoftParams& none) {
  return SelectSpringSoftParams(spring.mFrequency, spring.mDamping, spring.mStiffness, effectiveMass, dt, none);
}

template <class Part>
void CalculateJointSpringProperties(Part& part, const DriveFrame& frame, const SpringSettings& spring, float dt,
                                    float error, const SoftParams& none) {
  CalculateWithSpring(part, frame, spring, dt, error, none);
}

SoftParams SpeculativeLimitSoftParams(float dt) {
  SoftParams speculative;
  // At dt = 1/60 the rate is 60 per second, so an open gap of 0.05 lets the joint approach at 3
  // units per second, which closes just that gap in one step.
  if (dt > 0.0f) speculative.mBiasRate = 1.0f / dt;
  return speculative;
}

namespace {

// The side a still unloaded limit takes by the rate: the bound it heads
// for, the current side when still, the only bound of a one-sided range.
ELimitSide SideByRate(float rate, const LimitRange& range, ELimitSide current) {
  // With neither bound this would answer Upper; SetupSpeculativeLimit returns None for such a
  // range before asking.
  if (!range.mHasLower) return ELimitSide::Upper;
  if (!range.mHasUpper) return ELimitSide::Lower;
  if (rate > 0.0f) return ELimitSide::Upper;
  if (rate < 0.0f) return ELimitSide::Lower;
  return current;
}

}  // namespace

template <class Part>
ELimitSide SetupSpeculativeLimit(Part& limit, const DriveFrame& frame, float position, const LimitRange& range,
                                 float dt) {
  // The negated comparison turns away a NaN dt together with 0 and negative ones.
  if (!(dt > 0.0f) || (!range.mHasLower && !range.mHasUpper)) {
    limit.Deactivate();
    return ELimitSide::None;
  }
  // The error stays 0 here because SolveSpeculativeLimit sets the real gap before each solve. This
  // call must precede RelativeVelocity below, which is given no axis and relies on the one stored
  // in the part.
  CalculateWithSpring(limit, frame, SpringSettings{0.0f, 0.0f, 0.0f}, dt, 0.0f, SpeculativeLimitSoftParams(dt));
  // A joint held on a bound carries the impulse that holds it: its rate may
  // read a hair away from the bound, which must not disarm it.
  const float total = limit.GetTotalLambda();
  ELimitSide side;
  // The sign of the impulse names the bound: the upper one pushes down and collects negative
  // impulse, the lower one positive.
  if (total < 0.0f && range.mHasUpper)
    side = ELimitSide::Upper;
  else if (total > 0.0f && range.mHasLower)
    side = ELimitSide::Lower;
  else {
    // Used only when the rate is exactly 0 or NaN. In a range of -1 to 2, position 1 is 1 from the
    // top and 2 from the bottom, so Upper; position 0 gives Lower. A tie goes to Upper.
    const ELimitSide nearer =
        range.mMaximum - position <= position - range.mMinimum ? ELimitSide::Upper : ELimitSide::Lower;
    side = SideByRate(limit.RelativeVelocity(frame.mBody1, frame.mBody2), range, nearer);
  }
  // Reached when the bound that built up the impulse is gone: a positive total in a range with
  // only an upper bound ends on Upper, and warm starting it would push the joint towards that
  // bound.
  if (side == ELimitSide::Upper ? total > 0.0f : total < 0.0f) limit.SetTotalLambda(0.0f);
  return side;
}

template <class Part>
bool SolveSpeculativeLimit(Part& limit, Body* body1, Body* body2, float position, const LimitRange& range,
                           ELimitSide& side) {
  if (side == ELimitSide::None || !limit.IsActive()) return false;
  // Clamping leaves exactly 0 on an unloaded limit, so the exact comparison is enough. A loaded
  // limit keeps its side, because the other side's clamp would wipe out the impulse it holds.
  if (limit.GetTotalLambda() == 0.0f) side = SideByRate(limit.RelativeVelocity(body1, body2), range, side);
  const bool upper = side == ELimitSide::Upper;
  const float gap = position - (upper ? range.mMaximum : range.mMinimum);
  // The error keeps only the open part of the gap. With a maximum of 1, position 0.9 gives -0.1,
  // while 1.05 gives 0, so a crossed bound stops further motion but is not pushed back from here.
  limit.SetError(upper ? (gap < 0.0f ? gap : 0.0f) : (gap > 0.0f ? gap : 0.0f));
  // The bias is on even in relax iterations: without it the part would act as if the joint were
  // already at the bound and stop it short.
  return limit.SolveVelocityConstraint(body1, body2, upper ? -cLargeImpulse : 0.0f, upper ? 0.0f : cLargeImpulse,
                                       true);
}

template <class Part>
void JointDrives::SetupMotor(Part& motor, const DriveFrame& frame, const MotorSettings& settings, EDriveKind kind,
                             float position, float target, float dt) {
  // Bounds and rate are zeroed along with the part so that the getters do not report values of an
  // earlier mode.
  if (settings.IsOff()) {
    motor.Deactivate();
    mMotorPositionMode = false;
    mMotorTargetRate = 0.0f;
    mMotorLowerImpulse = mMotorUpperImpulse = 0.0f;
    return;
  }
  // A target that is not finite would reach every velocity the motor
  // touches: it drives to 0 instead, and a bound that is not finite does
  // not bound, for this set-up.
  if (settings.IsVelocity()) {
    CalculateRigid(motor, frame);
    mMotorPositionMode = false;
    mMotorTargetRate = std::isfinite(settings.mTargetVelocity) ? settings.mTargetVelocity : 0.0f;
  } else {
    const float goal = std::isfinite(target) ? target : 0.0f;
    // The error is positive when the joint is beyond its target, so the spring pulls it back down.
    CalculateWithSpring(motor, frame, settings.mSpring, dt, position - goal, PositionMotorDefaultSoftParams(dt));
    mMotorPositionMode = true;
    mMotorTargetRate = 0.0f;
  }
  const bool angular = kind == EDriveKind::Angular;
  const float lower = angular ? settings.mMinTorque : settings.mMinForce;
  const float upper = angular ? settings.mMaxTorque : settings.mMaxForce;
  // Forces become impulses for this step: a maximum of 600 at dt = 1/60 caps the accumulated
  // impulse at 10. Testing before multiplying also keeps an infinite bound times a dt of 0 from
  // becoming NaN.
  mMotorLowerImpulse = std::isfinite(lower) ? dt * lower : -FLT_MAX;
  mMotorUpperImpulse = std::isfinite(upper) ? dt * upper : FLT_MAX;
}

template <class Part>
void JointDrives::SetupFriction(Part& friction, const DriveFrame& frame, float maxFriction, float dt) {
  // A NaN friction value fails this test and switches friction off.
  if (maxFriction > 0.0f) {
    CalculateRigid(friction, frame);
    mFrictionImpulse = maxFriction * dt;
  } else {
    friction.Deactivate();
    mFrictionImpulse = 0.0f;
  }
}

template <class Part>
bool JointDrives::SolveMotor(Part& motor, Body* body1, Body* body2, bool useBias) const {
  if (!motor.IsActive()) return false;
  if (mMotorPositionMode)
    return motor.SolveVelocityConstraint(body1, body2, mMotorLowerImpulse, mMotorUpperImpulse, useBias);
  // useBias is not passed on because the target rate is no bias: dropping it in the relax
  // iterations would brake the motor.
  return motor.SolveVelocityConstraintWithTargetVelocity(body1, body2, mMotorTargetRate, mMotorLowerImpulse,
                                                         mMotorUpperImpulse);
}

template <class Part>
bool JointDrives::SolveFriction(Part& friction, Body* body1, Body* body2) const {
  if (!friction.IsActive()) return false;
  // Friction is a motor with target rate 0. If the impulse needed to stop the joint fits within
  // the bound it sticks; otherwise the clamp lets it slide on with the full bound against it.
  return friction.SolveVelocityConstraintWithTargetVelocity(body1, body2, 0.0f, -mFrictionImpulse, mFrictionImpulse);
}

// The templates are defined in this source file, so other files can link only to the
// instantiations listed here. A further part type needs its own CalculateWithSpring overload and
// another use of this macro.
#define QORVIK_JOINT_DRIVES_FOR(Part)                                                                               \
  template void CalculateJointSpringProperties<Part>(Part&, const DriveFrame&, const SpringSettings&, float, float, \
                                                     const SoftParams&);                                            \
  template ELimitSide SetupSpeculativeLimit<Part>(Part&, const DriveFrame&, float, const LimitRange&, float);     \
  template bool SolveSpeculativeLimit<Part>(Part&, Body*, Body*, float, const LimitRange&, ELimitSide&);          \
  template void JointDrives::SetupMotor<Part>(Part&, const DriveFrame&, const MotorSettings&, EDriveKind, float,    \
                                              float, float);                                                        \
  template void JointDrives::SetupFriction<Part>(Part&, const DriveFrame&, float, float);                           \
  template bool JointDrives::SolveMotor<Part>(Part&, Body*, Body*, bool) const;                                     \
  template bool JointDrives::SolveFriction<Part>(Part&, Body*, Body*) const;

QORVIK_JOINT_DRIVES_FOR(AngleConstraintPart)
QORVIK_JOINT_DRIVES_FOR(AxisConstraintPart)

#undef QORVIK_JOINT_DRIVES_FOR

}  // namespace Qorvik
