// The hinge: construction with its normal-axis fallbacks, the angle, the
// set-up of its five parts, the iterations and the drawing.
#include "physics/constraints/HingeConstraint.h"

#include <cmath>

#include "physics/body/Body.h"
#include "physics/constraints/JointAnchors.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"
#include "physics/core/Trig.h"

namespace Qorvik {

using namespace JointAnchors;

namespace {


// v without its part along the unit axis, normalised, when at least a
// thousandth of a unit vector is left; false otherwise. The second pass
// takes out what rounding left along the axis, which the division by a
// short remainder would magnify.
bool Perpendicular(const Vec3& v, const Vec3& axis, Vec3& out) {
  Vec3 n = v - axis * v.Dot(axis);
  const float lengthSq = n.LengthSq();
  if (!(lengthSq > 1e-6f)) return false;
  n = n / std::sqrt(lengthSq);
  n = n - axis * n.Dot(axis);
  out = n / n.Length();
  return true;
}

// The (unit) normal made perpendicular to its (unit) hinge axis. One given
// along the axis (within a milliradian, so that rounding cannot pass a
// parallel normal off as perpendicular), or zero, falls back to (1, 0, 0)
// made perpendicular, or, for an axis along ±X, to the axis's branchless
// perpendicular: (1, 0, 0) itself would be the axis there, and the angle
// would read 0 whatever the bodies do.
Vec3 PerpendicularNormal(const Vec3& normal, const Vec3& axis) {
  Vec3 n;
  if (Perpendicular(normal, axis, n) || Perpendicular(Vec3::sAxisX(), axis, n)) return n;
  return BranchlessPerpendicular1(axis);
}

// The signed amount an angle lies beyond [minimum, maximum]; 0 within.
float BeyondLimits(float angle, float minimum, float maximum) {
  if (angle < minimum) return angle - minimum;
  if (angle > maximum) return angle - maximum;
  return 0.0f;
}

}  // namespace

HingeConstraint::HingeConstraint(Body& body1, Body& body2, const HingeConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::Hinge),
      mLocalAnchor1(PointToLocal(body1, settings.mSpace, settings.mPoint1)),
      mLocalAnchor2(PointToLocal(body2, settings.mSpace, settings.mPoint2)),
      mLocalHingeAxis1(AxisToLocal(body1, settings.mSpace, settings.mHingeAxis1)),
      mLocalHingeAxis2(AxisToLocal(body2, settings.mSpace, settings.mHingeAxis2)),
      mLimitsMin(settings.mLimitsMin),
      mLimitsMax(settings.mLimitsMax),
      mLimitsSpring(settings.mLimitsSpring),
      mMaxFrictionTorque(settings.mMaxFrictionTorque),
      mMotor(settings.mMotor) {
  mLocalNormalAxis1 = PerpendicularNormal(AxisToLocal(body1, settings.mSpace, settings.mNormalAxis1), mLocalHingeAxis1);
  mLocalNormalAxis2 = PerpendicularNormal(AxisToLocal(body2, settings.mSpace, settings.mNormalAxis2), mLocalHingeAxis2);
}

bool HingeConstraint::HasLimits() const {
  return mLimitsMin > -cConstraintPi || mLimitsMax < cConstraintPi;
}

LimitRange HingeConstraint::Range() const {
  return LimitRange{mLimitsMin, mLimitsMax, mLimitsMin > -cConstraintPi, mLimitsMax < cConstraintPi};
}

float HingeConstraint::GetMotorTargetAngle() const {
  const float target = mMotor.mTargetPosition;
  if (HasLimits()) return ClampImpulse(target, mLimitsMin, mLimitsMax);
  // remainder is exact and lands in [−π, π]; −π is the same angle as π.
  const float wrapped = std::remainder(target, cConstraintTwoPi);
  return wrapped == -cConstraintPi ? cConstraintPi : wrapped;
}

float HingeConstraint::ComputeCurrentAngle() const {
  if (IsDetached()) return 0.0f;
  const Quat& q1 = mBody1->GetRotation();
  const Vec3 a1 = q1 * mLocalHingeAxis1;
  const Vec3 n1 = q1 * mLocalNormalAxis1;
  const Vec3 n2 = mBody2->GetRotation() * mLocalNormalAxis2;
  return ATan2(n1.Cross(n2).Dot(a1), n1.Dot(n2));
}

float HingeConstraint::AngleNear(float reference) const { return Qorvik::AngleNear(ComputeCurrentAngle(), reference); }

DriveFrame HingeConstraint::AngleFrame(const Vec3& axis) const {
  DriveFrame frame;
  frame.mBody1 = mBody1;
  frame.mBody2 = mBody2;
  frame.mAxis = axis;
  return frame;
}

void HingeConstraint::SetupVelocityConstraint(float dt) {
  if (IsDetached()) return;
  mWorldArm1 = Arm(*mBody1, mLocalAnchor1);
  mWorldArm2 = Arm(*mBody2, mLocalAnchor2);
  mWorldHingeAxis1 = mBody1->GetRotation() * mLocalHingeAxis1;
  mWorldHingeAxis2 = mBody2->GetRotation() * mLocalHingeAxis2;
  mPointPart.CalculateConstraintProperties(mBody1, mWorldArm1, mBody2, mWorldArm2);
  mRotationPart.CalculateConstraintProperties(mBody1, mWorldHingeAxis1, mBody2, mWorldHingeAxis2);

  mCurrentAngle = ComputeCurrentAngle();
  mLimitActive = false;
  mLimitViolation = 0.0f;
  mSpeculativeSide = ELimitSide::None;
  const DriveFrame frame = AngleFrame(mWorldHingeAxis1);
  if (HasLimits() && (mCurrentAngle < mLimitsMin || mCurrentAngle > mLimitsMax)) {
    mLimitActive = true;
    mLimitViolation = BeyondLimits(mCurrentAngle, mLimitsMin, mLimitsMax);
    CalculateJointSpringProperties(mLimitPart, frame, mLimitsSpring, dt, mLimitViolation);
  } else if (HasLimits() && !mLimitsSpring.HasSpring()) {
    // As the slider's: a rigid limit the step swings into acts in the
    // substep that would carry the angle past it.
    mSpeculativeSide = SetupSpeculativeLimit(mLimitPart, frame, mCurrentAngle, Range(), dt);
  } else {
    mLimitPart.Deactivate();
  }

  mDrives.SetupMotor(mMotorPart, frame, mMotor, EDriveKind::Angular, mCurrentAngle, GetMotorTargetAngle(), dt);
  mDrives.SetupFriction(mFrictionPart, frame, mMaxFrictionTorque, dt);
}

void HingeConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  mPointPart.WarmStart(mBody1, mBody2, ratio);
  mRotationPart.WarmStart(mBody1, mBody2, ratio);
  mLimitPart.WarmStart(mBody1, mBody2, ratio);
  mMotorPart.WarmStart(mBody1, mBody2, ratio);
  mFrictionPart.WarmStart(mBody1, mBody2, ratio);
}

bool HingeConstraint::SolveVelocityConstraint(float dt, bool useBias) {
  if (IsDetached()) return false;
  bool applied = mDrives.SolveMotor(mMotorPart, mBody1, mBody2, useBias);
  applied |= mDrives.SolveFriction(mFrictionPart, mBody1, mBody2);

  // Velocity iterations move no body, so the arms and axes taken here are
  // those every part below sees.
  mRotationPart.SetHingeAxes(mBody1->GetRotation() * mLocalHingeAxis1, mBody2->GetRotation() * mLocalHingeAxis2);
  const SoftParams soft = SoftParamsFromFrequency(mFrequency, mDamping, dt);
  applied |= mRotationPart.SolveVelocityConstraint(mBody1, mBody2, soft, useBias);
  applied |= SolvePointVelocity(mPointPart, *mBody1, mLocalAnchor1, *mBody2, mLocalAnchor2, mRefreshEveryIteration,
                                soft, useBias);

  if (mLimitActive) {
    mLimitPart.SetError(BeyondLimits(AngleNear(mCurrentAngle), mLimitsMin, mLimitsMax));
    // Below the minimum the limit only pushes the angle up, above the
    // maximum only down: the direction found at set-up.
    float lower, upper;
    LimitImpulseRange(mLimitViolation, lower, upper);
    applied |= mLimitPart.SolveVelocityConstraint(mBody1, mBody2, lower, upper, useBias);
  } else if (mSpeculativeSide != ELimitSide::None) {
    applied |= SolveSpeculativeLimit(mLimitPart, mBody1, mBody2, AngleNear(mCurrentAngle), Range(), mSpeculativeSide);
  }

  UpdateBreaking(mPointPart.GetTotalLambda().Length(), dt);
  return applied;
}

bool HingeConstraint::SolvePositionConstraint(float, float baumgarte) {
  if (IsDetached()) return false;
  mRotationPart.CalculateConstraintProperties(mBody1, mBody1->GetRotation() * mLocalHingeAxis1, mBody2,
                                              mBody2->GetRotation() * mLocalHingeAxis2);
  bool applied = mRotationPart.SolvePositionConstraint(mBody1, mBody2, baumgarte);
  applied |= SolvePointPosition(mPointPart, *mBody1, mLocalAnchor1, *mBody2, mLocalAnchor2, baumgarte);

  // A springy limit is left to its spring.
  if (HasLimits() && !mLimitsSpring.HasSpring()) {
    const float error = BeyondLimits(AngleNear(mCurrentAngle), mLimitsMin, mLimitsMax);
    if (error != 0.0f) {
      AngleConstraintPart rigid;
      rigid.CalculateConstraintProperties(mBody1, mBody2, mBody1->GetRotation() * mLocalHingeAxis1, SoftParams(),
                                          0.0f);
      applied |= rigid.SolvePositionConstraint(mBody1, mBody2, error, baumgarte);
    }
  }
  return applied;
}

void HingeConstraint::ResetWarmStart() {
  mPointPart.Reset();
  mRotationPart.Reset();
  mLimitPart.Reset();
  mMotorPart.Reset();
  mFrictionPart.Reset();
}

void HingeConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 p1 = WorldPoint(*mBody1, mLocalAnchor1), p2 = WorldPoint(*mBody2, mLocalAnchor2);
  DrawAnchorMarkers(*renderer, p1, p2);
  renderer->DrawArrow(p1, p1 + (mBody1->GetRotation() * mLocalHingeAxis1) * 0.5f, cBlue, 0.05f);
  renderer->DrawLine(p1, p2, cWhite);
}

void HingeConstraint::DrawConstraintLimits(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached() || !HasLimits()) return;
  const Quat& q1 = mBody1->GetRotation();
  // A side at ±π or wider has no limit: its edge of the pie is the half
  // turn.
  const float minimum = DrawnLimitAngle(mLimitsMin), maximum = DrawnLimitAngle(mLimitsMax);
  renderer->DrawPie(WorldPoint(*mBody1, mLocalAnchor1), 0.4f, q1 * mLocalHingeAxis1, q1 * mLocalNormalAxis1, minimum,
                    maximum, mLimitActive ? cRed : cYellow);
}

void HingeConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  mPointPart.SaveState(stream);
  mRotationPart.SaveState(stream);
  mLimitPart.SaveState(stream);
  mMotorPart.SaveState(stream);
  mFrictionPart.SaveState(stream);
}

void HingeConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  mPointPart.RestoreState(stream);
  mRotationPart.RestoreState(stream);
  mLimitPart.RestoreState(stream);
  mMotorPart.RestoreState(stream);
  mFrictionPart.RestoreState(stream);
}

bool validate(const HingeConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  for (const Vec3* v : {&joint.mLocalAnchor1, &joint.mLocalAnchor2, &joint.mLocalHingeAxis1, &joint.mLocalHingeAxis2,
                        &joint.mLocalNormalAxis1, &joint.mLocalNormalAxis2, &joint.mWorldArm1, &joint.mWorldArm2,
                        &joint.mWorldHingeAxis1, &joint.mWorldHingeAxis2})
    if (v->w != 0.0f) return fail("hinge: a fourth lane is not 0");
  const struct {
    const Vec3& axis;
    const Vec3& normal;
  } frames[] = {{joint.mLocalHingeAxis1, joint.mLocalNormalAxis1}, {joint.mLocalHingeAxis2, joint.mLocalNormalAxis2}};
  for (const auto& f : frames) {
    if (!(std::fabs(f.axis.LengthSq() - 1.0f) <= 1e-5f) || !(std::fabs(f.normal.LengthSq() - 1.0f) <= 1e-5f))
      return fail("hinge: a hinge or normal axis is not a unit vector");
    if (!(std::fabs(f.axis.Dot(f.normal)) <= 1e-5f)) return fail("hinge: a normal is not perpendicular to its axis");
  }
  if (!joint.mLimitActive && joint.mSpeculativeSide == ELimitSide::None && joint.mLimitPart.IsActive())
    return fail("hinge: the limit part is set up while inactive");
  if (joint.mLimitActive && joint.mSpeculativeSide != ELimitSide::None)
    return fail("hinge: the limit is both crossed and armed ahead of its bound");
  if (!(joint.mMaxFrictionTorque > 0.0f) && joint.mFrictionPart.IsActive())
    return fail("hinge: the friction part is set up without a friction torque");
  return validate(joint.mPointPart, why) && validate(joint.mRotationPart, why) && validate(joint.mLimitPart, why) &&
         validate(joint.mMotorPart, why) && validate(joint.mFrictionPart, why);
}

}  // namespace Qorvik
