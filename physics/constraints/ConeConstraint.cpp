// The cone joint: the cone angle and the axis that closes it, the set-up of
// its two parts, the iterations and the drawing.
#include "physics/constraints/ConeConstraint.h"

#include <cmath>

#include "physics/body/Body.h"
#include "physics/constraints/JointAnchors.h"
#include "physics/constraints/JointDrives.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"
#include "physics/core/Trig.h"

namespace Qorvik {

using namespace JointAnchors;

ConeConstraint::ConeConstraint(Body& body1, Body& body2, const ConeConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::Cone),
      mLocalAnchor1(PointToLocal(body1, settings.mSpace, settings.mPoint1)),
      mLocalAnchor2(PointToLocal(body2, settings.mSpace, settings.mPoint2)),
      mLocalTwistAxis1(AxisToLocalA(body1, settings.mSpace, settings.mTwistAxis1)),
      mLocalTwistAxis2(AxisToLocalA(body2, settings.mSpace, settings.mTwistAxis2)),
      mHalfConeAngle(settings.mHalfConeAngle) {}

float ConeConstraint::ComputeConeAngle() const {
  if (IsDetached()) return 0.0f;
  const Vec3 t1 = mBody1->GetRotation() * mLocalTwistAxis1, t2 = mBody2->GetRotation() * mLocalTwistAxis2;
  const float c = t1.Dot(t2);
  // Rounding may carry the product of two unit vectors past ±1.
  return ACos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c));
}

Vec3 ConeConstraint::LimitAxis() const {
  const Vec3 t1 = mBody1->GetRotation() * mLocalTwistAxis1, t2 = mBody2->GetRotation() * mLocalTwistAxis2;
  const Vec3 axis = t1.Cross(t2);
  const float lengthSq = axis.LengthSq();
  if (lengthSq > 1e-24f) return axis / std::sqrt(lengthSq);
  return BranchlessPerpendicular1(t1);
}

LimitRange ConeConstraint::Range() const {
  // One bound only; a half angle of π or more is never reached.
  return LimitRange{-cLargeImpulse, mHalfConeAngle, false, mHalfConeAngle < cConstraintPi};
}

void ConeConstraint::SetupVelocityConstraint(float dt) {
  if (IsDetached()) return;
  mWorldArm1 = Arm(*mBody1, mLocalAnchor1);
  mWorldArm2 = Arm(*mBody2, mLocalAnchor2);
  mPointPart.CalculateConstraintProperties(mBody1, mWorldArm1, mBody2, mWorldArm2);

  mCurrentConeAngle = ComputeConeAngle();
  mLimitActive = mCurrentConeAngle > mHalfConeAngle;
  mSpeculative = false;
  if (!mLimitActive) {
    mLimitViolation = 0.0f;
    // Inside the cone at set-up, the limit would stay slack for the whole
    // step: a limb swung into it would go a substep's turn or more past it,
    // taken back only by the position pass. Armed, it acts in the substep
    // that would carry the angle past the cone.
    const DriveFrame frame{mBody1, mBody2, Vec3::sZero(), Vec3::sZero(), LimitAxis()};
    mSpeculative = SetupSpeculativeLimit(mLimitPart, frame, mCurrentConeAngle, Range(), dt) != ELimitSide::None;
    return;
  }
  mLimitViolation = mCurrentConeAngle - mHalfConeAngle;
  mWorldLimitAxis = LimitAxis();
  mLimitPart.CalculateConstraintProperties(mBody1, mBody2, mWorldLimitAxis,
                                           SoftParamsFromFrequency(mFrequency, mDamping, dt), mLimitViolation);
}

void ConeConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  mPointPart.WarmStart(mBody1, mBody2, ratio);
  mLimitPart.WarmStart(mBody1, mBody2, ratio);
}

bool ConeConstraint::SolveVelocityConstraint(float dt, bool useBias) {
  if (IsDetached()) return false;
  const SoftParams soft = SoftParamsFromFrequency(mFrequency, mDamping, dt);
  bool applied = SolvePointVelocity(mPointPart, *mBody1, mLocalAnchor1, *mBody2, mLocalAnchor2,
                                    mRefreshEveryIteration, soft, useBias);
  // The limit only ever closes the cone.
  if (mLimitActive) {
    applied |= mLimitPart.SolveVelocityConstraint(mBody1, mBody2, -cLargeImpulse, 0.0f, useBias);
  } else if (mSpeculative) {
    // The axis that closes the cone turns as the limb swings: with the
    // refresh flag it is taken from the rotations as the substeps left them
    // (the cone angle's rate about it is exact), as the point part's arms.
    if (mRefreshEveryIteration)
      mLimitPart.CalculateConstraintProperties(mBody1, mBody2, LimitAxis(), SpeculativeLimitSoftParams(dt), 0.0f);
    ELimitSide side = ELimitSide::Upper;
    applied |= SolveSpeculativeLimit(mLimitPart, mBody1, mBody2, ComputeConeAngle(), Range(), side);
  }
  UpdateBreaking(mPointPart.GetTotalLambda().Length(), dt);
  return applied;
}

bool ConeConstraint::SolvePositionConstraint(float, float baumgarte) {
  if (IsDetached()) return false;
  bool applied = SolvePointPosition(mPointPart, *mBody1, mLocalAnchor1, *mBody2, mLocalAnchor2, baumgarte);
  const float angle = ComputeConeAngle();
  if (angle > mHalfConeAngle) {
    AngleConstraintPart rigid;
    rigid.CalculateConstraintProperties(mBody1, mBody2, LimitAxis(), SoftParams(), 0.0f);
    // A limit that cannot turn either body leaves the point part's answer.
    applied |= rigid.SolvePositionConstraint(mBody1, mBody2, angle - mHalfConeAngle, baumgarte);
  }
  return applied;
}

void ConeConstraint::ResetWarmStart() {
  mPointPart.Reset();
  mLimitPart.Reset();
}

void ConeConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 p1 = WorldPoint(*mBody1, mLocalAnchor1);
  renderer->DrawMarker(p1, cRed, 0.1f);
  renderer->DrawArrow(p1, p1 + (mBody1->GetRotation() * mLocalTwistAxis1) * 0.4f, cBlue, 0.05f);
  renderer->DrawArrow(p1, p1 + (mBody2->GetRotation() * mLocalTwistAxis2) * 0.4f, cGreen, 0.05f);
}

void ConeConstraint::DrawConstraintLimits(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Quat frame = BasisToQuat(mBody1->GetRotation() * mLocalTwistAxis1, Vec3::sAxisY());
  // The twist axes never open wider than π: a half angle of π or more is
  // the widest cone. A negative one (a limit acting at every angle) is
  // drawn as before, within the same bound.
  const float halfAngle = DrawnLimitAngle(mHalfConeAngle);
  renderer->DrawSwingConeLimits(Mat44::sRotationTranslation(frame, WorldPoint(*mBody1, mLocalAnchor1)), halfAngle,
                                halfAngle, 0.4f, mLimitActive ? cRed : cYellow);
}

void ConeConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  mPointPart.SaveState(stream);
  mLimitPart.SaveState(stream);
}

void ConeConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  mPointPart.RestoreState(stream);
  mLimitPart.RestoreState(stream);
}

bool validate(const ConeConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  for (const Vec3* v : {&joint.mLocalAnchor1, &joint.mLocalAnchor2, &joint.mLocalTwistAxis1, &joint.mLocalTwistAxis2,
                        &joint.mWorldArm1, &joint.mWorldArm2, &joint.mWorldLimitAxis})
    if (v->w != 0.0f) return fail("cone joint: a fourth lane is not 0");
  for (const Vec3* v : {&joint.mLocalTwistAxis1, &joint.mLocalTwistAxis2})
    if (!(std::fabs(v->LengthSq() - 1.0f) <= 1e-5f)) return fail("cone joint: a twist axis is not a unit vector");
  if (joint.mWorldLimitAxis.IsFinite() && !(std::fabs(joint.mWorldLimitAxis.LengthSq() - 1.0f) <= 1e-3f))
    return fail("cone joint: the limit axis is not a unit vector");
  if (!joint.mLimitActive && !joint.mSpeculative && joint.mLimitPart.IsActive())
    return fail("cone joint: the limit part is set up while inactive");
  if (joint.mLimitActive && joint.mSpeculative) return fail("cone joint: the limit is both crossed and armed ahead of it");
  if (joint.mSpeculative && !(joint.mHalfConeAngle < cConstraintPi))
    return fail("cone joint: a limit that is never reached is armed");
  return validate(joint.mPointPart, why) && validate(joint.mLimitPart, why);
}

}  // namespace Qorvik
