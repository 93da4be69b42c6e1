// The slider: construction with its anchor and normal fallbacks, the set-up
// of its six parts, the iterations (the limit's rigid push-back among them),
// breaking and drawing.
#include "physics/constraints/SliderConstraint.h"

#include <cmath>

#include "physics/body/Body.h"
#include "physics/constraints/FixedConstraint.h"
#include "physics/constraints/JointAnchors.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

using namespace JointAnchors;

namespace {

constexpr Color cCyan(0, 255, 255, 255);

}  // namespace

SliderConstraint::SliderConstraint(Body& body1, Body& body2, const SliderConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::Slider),
      mLocalSliderAxis(AxisToLocal(body1, settings.mSpace, settings.mSliderAxis1)),
      mInitialRelativeRotation(body1.GetRotation().Conjugated() * body2.GetRotation()),
      mLimitsMin(settings.mLimitsMin),
      mLimitsMax(settings.mLimitsMax),
      mLimitsSpring(settings.mLimitsSpring),
      mMaxFrictionForce(settings.mMaxFrictionForce),
      mMotor(settings.mMotor) {
  if (settings.mAutoDetectPoint) {
    const Vec3 anchor = (body1.GetPosition() + body2.GetPosition()) * 0.5f;
    mLocalAnchor1 = body1.GetRotation().InverseRotate(anchor - body1.GetPosition());
    mLocalAnchor2 = body2.GetRotation().InverseRotate(anchor - body2.GetPosition());
  } else {
    mLocalAnchor1 = PointToLocal(body1, settings.mSpace, settings.mPoint1);
    mLocalAnchor2 = PointToLocal(body2, settings.mSpace, settings.mPoint2);
  }
  // A normal along the slider axis (or zero) falls back to (0, 1, 0) made
  // perpendicular, and along ±Y to the axis's own perpendicular: (0, 1, 0)
  // as it stands would make the first normal the axis (locking the slide)
  // and the second zero (freeing a side).
  mLocalNormalAxis =
      PerpendicularAxis(AxisToLocal(body1, settings.mSpace, settings.mNormalAxis1), mLocalSliderAxis, Vec3::sAxisY());
}

bool SliderConstraint::HasLimits() const { return mLimitsMin > -cLargeImpulse || mLimitsMax < cLargeImpulse; }

LimitRange SliderConstraint::Range() const {
  return LimitRange{mLimitsMin, mLimitsMax, mLimitsMin > -cLargeImpulse, mLimitsMax < cLargeImpulse};
}

float SliderConstraint::BeyondLimits(float p) const {
  if (p < mLimitsMin) return p - mLimitsMin;
  if (p > mLimitsMax) return p - mLimitsMax;
  return 0.0f;
}

SliderConstraint::Frame SliderConstraint::Measure() const {
  Frame f;
  const Quat& q1 = mBody1->GetRotation();
  f.r1 = Arm(*mBody1, mLocalAnchor1);
  f.r2 = Arm(*mBody2, mLocalAnchor2);
  f.u = q1 * mLocalSliderAxis;
  f.n1 = q1 * mLocalNormalAxis;
  f.n2 = f.u.Cross(f.n1);
  f.d = Separation(*mBody1, f.r1, *mBody2, f.r2);
  return f;
}

float SliderConstraint::ComputeCurrentPosition() const {
  if (IsDetached()) return 0.0f;
  const Frame f = Measure();
  return f.u.Dot(f.d);
}

void SliderConstraint::SetupVelocityConstraint(float dt) {
  if (IsDetached()) return;
  const Frame f = Measure();
  mWorldArm1 = f.r1;
  mWorldArm2 = f.r2;
  mWorldAxis = f.u;
  mWorldNormal1 = f.n1;
  mWorldNormal2 = f.n2;
  mWorldSeparation = f.d;
  mCurrentPosition = f.u.Dot(f.d);

  // Body 1's arm reaches body 2's anchor: the slide may have carried it far
  // from body 1's own.
  const Vec3 arm1 = f.r1 + f.d;
  const SoftParams soft = SoftParamsFromFrequency(mFrequency, mDamping, dt);
  mPerpendicularPart1.CalculateConstraintProperties(mBody1, arm1, mBody2, f.r2, f.n1, soft, f.n1.Dot(f.d));
  mPerpendicularPart2.CalculateConstraintProperties(mBody1, arm1, mBody2, f.r2, f.n2, soft, f.n2.Dot(f.d));
  mRotationPart.CalculateConstraintProperties(mBody1, mBody2);

  const DriveFrame frame{mBody1, mBody2, arm1, f.r2, f.u};
  mLimitActive = false;
  mLimitViolation = 0.0f;
  mSpeculativeSide = ELimitSide::None;
  if (HasLimits() && (mCurrentPosition < mLimitsMin || mCurrentPosition > mLimitsMax)) {
    mLimitActive = true;
    mLimitViolation = BeyondLimits(mCurrentPosition);
    CalculateJointSpringProperties(mLimitPart, frame, mLimitsSpring, dt, mLimitViolation);
  } else if (HasLimits() && !mLimitsSpring.HasSpring()) {
    // A slide that crosses a rigid limit within the step would otherwise go
    // on unchecked for the rest of it: a substep's travel past the limit or
    // more, taken back only by the position pass.
    mSpeculativeSide = SetupSpeculativeLimit(mLimitPart, frame, mCurrentPosition, Range(), dt);
  } else {
    mLimitPart.Deactivate();
  }

  mDrives.SetupMotor(mMotorPart, frame, mMotor, EDriveKind::Linear, mCurrentPosition, mMotor.mTargetPosition, dt);
  mDrives.SetupFriction(mFrictionPart, frame, mMaxFrictionForce, dt);
}

void SliderConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  mPerpendicularPart1.WarmStart(mBody1, mBody2, ratio);
  mPerpendicularPart2.WarmStart(mBody1, mBody2, ratio);
  mRotationPart.WarmStart(mBody1, mBody2, ratio);
  mLimitPart.WarmStart(mBody1, mBody2, ratio);
  mMotorPart.WarmStart(mBody1, mBody2, ratio);
  mFrictionPart.WarmStart(mBody1, mBody2, ratio);
}

bool SliderConstraint::SolveVelocityConstraint(float dt, bool useBias) {
  if (IsDetached()) return false;
  bool applied = mDrives.SolveMotor(mMotorPart, mBody1, mBody2, useBias);
  applied |= mDrives.SolveFriction(mFrictionPart, mBody1, mBody2);

  const Vec3 error = OrientationError(mBody1->GetRotation(), mBody2->GetRotation(), mInitialRelativeRotation);
  const SoftParams soft = SoftParamsFromFrequency(mFrequency, mDamping, dt);
  applied |= mRotationPart.SolveVelocityConstraint(mBody1, mBody2, error, soft, useBias);
  applied |= mPerpendicularPart1.SolveVelocityConstraint(mBody1, mBody2, -cLargeImpulse, cLargeImpulse, useBias);
  applied |= mPerpendicularPart2.SolveVelocityConstraint(mBody1, mBody2, -cLargeImpulse, cLargeImpulse, useBias);

  if (mLimitActive) {
    float lower, upper;
    LimitImpulseRange(mLimitViolation, lower, upper);
    applied |= mLimitPart.SolveVelocityConstraint(mBody1, mBody2, lower, upper, useBias);
  } else if (mSpeculativeSide != ELimitSide::None) {
    // The gap along the set-up's axis, as the substeps have left it.
    const Vec3 d = Separation(*mBody1, Arm(*mBody1, mLocalAnchor1), *mBody2, Arm(*mBody2, mLocalAnchor2));
    applied |= SolveSpeculativeLimit(mLimitPart, mBody1, mBody2, mWorldAxis.Dot(d), Range(), mSpeculativeSide);
  }

  // What holds the slide: the two sides and the limit. Motor and friction
  // are bounded by their own settings and cannot be overloaded.
  const float side1 = mPerpendicularPart1.GetTotalLambda(), side2 = mPerpendicularPart2.GetTotalLambda();
  const float limit = mLimitPart.GetTotalLambda();
  UpdateBreaking(std::sqrt((side1 * side1 + side2 * side2) + limit * limit), dt);
  return applied;
}

bool SliderConstraint::SolvePositionConstraint(float, float baumgarte) {
  if (IsDetached()) return false;
  const Vec3 error = OrientationError(mBody1->GetRotation(), mBody2->GetRotation(), mInitialRelativeRotation);
  mRotationPart.CalculateConstraintProperties(mBody1, mBody2);
  bool applied = mRotationPart.SolvePositionConstraint(mBody1, mBody2, error, baumgarte);

  // Both sides are measured before either is corrected, and corrected along
  // the directions of that one measurement.
  Frame f = Measure();
  AxisConstraintPart side1, side2;
  side1.CalculateConstraintProperties(mBody1, f.r1 + f.d, mBody2, f.r2, f.n1, SoftParams(), 0.0f);
  side2.CalculateConstraintProperties(mBody1, f.r1 + f.d, mBody2, f.r2, f.n2, SoftParams(), 0.0f);
  const float s1 = f.n1.Dot(f.d), s2 = f.n2.Dot(f.d);
  applied |= side1.SolvePositionConstraint(mBody1, mBody2, s1, baumgarte);
  applied |= side2.SolvePositionConstraint(mBody1, mBody2, s2, baumgarte);

  // A rigid limit's velocity pass has no bias: it stops the slide at the
  // limit but never takes back the overshoot of the tick that crossed it,
  // so the position pass does. A springy limit is left to its spring.
  if (HasLimits() && !mLimitsSpring.HasSpring()) {
    f = Measure();
    const float beyond = BeyondLimits(f.u.Dot(f.d));
    if (beyond != 0.0f) {
      AxisConstraintPart rigid;
      rigid.CalculateConstraintProperties(mBody1, f.r1 + f.d, mBody2, f.r2, f.u, SoftParams(), 0.0f);
      applied |= rigid.SolvePositionConstraint(mBody1, mBody2, beyond, baumgarte);
    }
  }
  return applied;
}

void SliderConstraint::ResetWarmStart() {
  mPerpendicularPart1.Reset();
  mPerpendicularPart2.Reset();
  mRotationPart.Reset();
  mLimitPart.Reset();
  mMotorPart.Reset();
  mFrictionPart.Reset();
}

void SliderConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 p1 = WorldPoint(*mBody1, mLocalAnchor1), p2 = WorldPoint(*mBody2, mLocalAnchor2);
  const Vec3 u = mBody1->GetRotation() * mLocalSliderAxis;
  DrawAnchorMarkers(*renderer, p1, p2);
  renderer->DrawArrow(p1, p1 + u * 0.5f, cCyan, 0.05f);
  if (mLimitsMin > -cLargeImpulse && mLimitsMax < cLargeImpulse)
    renderer->DrawLine(p1 + u * mLimitsMin, p1 + u * mLimitsMax, cYellow);
}

void SliderConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  mPerpendicularPart1.SaveState(stream);
  mPerpendicularPart2.SaveState(stream);
  mRotationPart.SaveState(stream);
  mLimitPart.SaveState(stream);
  mMotorPart.SaveState(stream);
  mFrictionPart.SaveState(stream);
}

void SliderConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  mPerpendicularPart1.RestoreState(stream);
  mPerpendicularPart2.RestoreState(stream);
  mRotationPart.RestoreState(stream);
  mLimitPart.RestoreState(stream);
  mMotorPart.RestoreState(stream);
  mFrictionPart.RestoreState(stream);
}

bool validate(const SliderConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  for (const Vec3* v : {&joint.mLocalAnchor1, &joint.mLocalAnchor2, &joint.mLocalSliderAxis, &joint.mLocalNormalAxis,
                        &joint.mWorldArm1, &joint.mWorldArm2, &joint.mWorldAxis, &joint.mWorldNormal1,
                        &joint.mWorldNormal2, &joint.mWorldSeparation})
    if (v->w != 0.0f) return fail("slider: a fourth lane is not 0");
  const Vec3* frames[2][3] = {{&joint.mLocalSliderAxis, &joint.mLocalNormalAxis, nullptr},
                              {&joint.mWorldAxis, &joint.mWorldNormal1, &joint.mWorldNormal2}};
  for (const auto& frame : frames) {
    // The world frame is as good as body 1's rotation; a non-finite one
    // (a pose teleported to infinity) has nothing to check.
    if (!frame[0]->IsFinite() || !frame[1]->IsFinite() || (frame[2] != nullptr && !frame[2]->IsFinite())) continue;
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j) {
        if (frame[i] == nullptr || frame[j] == nullptr) continue;
        const float expected = i == j ? 1.0f : 0.0f;
        if (!(std::fabs(frame[i]->Dot(*frame[j]) - expected) <= 1e-3f))
          return fail("slider: the slider axis and normals are not orthonormal");
      }
  }
  if (!joint.mLimitActive && joint.mSpeculativeSide == ELimitSide::None && joint.mLimitPart.IsActive())
    return fail("slider: the limit part is set up while inactive");
  if (joint.mLimitActive && joint.mSpeculativeSide != ELimitSide::None)
    return fail("slider: the limit is both crossed and armed ahead of its bound");
  if (!(joint.mMaxFrictionForce > 0.0f) && joint.mFrictionPart.IsActive())
    return fail("slider: the friction part is set up without a friction force");
  return validate(joint.mPerpendicularPart1, why) && validate(joint.mPerpendicularPart2, why) &&
         validate(joint.mRotationPart, why) && validate(joint.mLimitPart, why) && validate(joint.mMotorPart, why) &&
         validate(joint.mFrictionPart, why);
}

}  // namespace Qorvik
