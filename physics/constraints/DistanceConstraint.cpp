// The distance joint.
#include "physics/constraints/DistanceConstraint.h"

#include <cmath>

#include "physics/body/Body.h"
#include "physics/constraints/JointAnchors.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

using namespace JointAnchors;

namespace {

constexpr float cMinLength = 1e-6f;

// The unit direction of d, |d| = length; (0, 1, 0) for coincident anchors.
// A d whose squared length overflows is scaled first (divided by the
// infinite length it would be zero).
Vec3 AxisOf(const Vec3& d, float length) {
  if (length > cMinLength && std::isfinite(length)) return d / length;
  if (std::isinf(length) && d.IsFinite()) {
    const Vec3 scaled = d / d.Abs().ReduceMax();
    return scaled / scaled.Length();
  }
  return Vec3::sAxisY();
}

}  // namespace

DistanceConstraint::DistanceConstraint(Body& body1, Body& body2, const DistanceConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::Distance),
      mLocalPoint1(PointToLocal(body1, settings.mSpace, settings.mPoint1)),
      mLocalPoint2(PointToLocal(body2, settings.mSpace, settings.mPoint2)),
      mSpring(settings.mSpring) {
  Vec3 arm1, arm2;
  mCurrentDistance = AnchorDelta(arm1, arm2).Length();
  mMinDistance = settings.mMinDistance < 0.0f ? mCurrentDistance : settings.mMinDistance;
  mMaxDistance = settings.mMaxDistance < 0.0f ? mCurrentDistance : settings.mMaxDistance;
}

LimitRange DistanceConstraint::Range() const {
  return LimitRange{mMinDistance, mMaxDistance, mMinDistance > 0.0f, true};
}

Vec3 DistanceConstraint::AnchorDelta(Vec3& arm1, Vec3& arm2) const {
  arm1 = Arm(*mBody1, mLocalPoint1);
  arm2 = Arm(*mBody2, mLocalPoint2);
  return Separation(*mBody1, arm1, *mBody2, arm2);
}

void DistanceConstraint::SetupVelocityConstraint(float dt) {
  if (IsDetached()) return;
  Vec3 arm1, arm2;
  const Vec3 delta = AnchorDelta(arm1, arm2);
  mCurrentDistance = delta.Length();
  mWorldAxis = AxisOf(delta, mCurrentDistance);

  float error;
  mSpeculativeSide = ELimitSide::None;
  if (mCurrentDistance < mMinDistance) {
    error = mCurrentDistance - mMinDistance;
    mMinImpulse = 0.0f;
    mMaxImpulse = cLargeImpulse;
  } else if (mCurrentDistance > mMaxDistance) {
    error = mCurrentDistance - mMaxDistance;
    mMinImpulse = -cLargeImpulse;
    mMaxImpulse = 0.0f;
  } else if (!mSpring.HasSpring() && std::isfinite(mCurrentDistance)) {
    // Within its range at set-up, a rigid end would stay slack for the whole
    // step: a rod exactly at its length lets its body fall freely for a
    // step, a rope goes taut a substep's travel or more too long. The end
    // it heads for acts as soon as a substep would carry it past. A
    // minimum of 0 is the anchors meeting, which nothing needs to stop.
    const DriveFrame frame{mBody1, mBody2, arm1, arm2, mWorldAxis};
    mSpeculativeSide = SetupSpeculativeLimit(mAxisPart, frame, mCurrentDistance, Range(), dt);
    mMinImpulse = mSpeculativeSide == ELimitSide::Lower ? 0.0f : -cLargeImpulse;
    mMaxImpulse = mSpeculativeSide == ELimitSide::Lower ? cLargeImpulse : 0.0f;
    return;
  } else {
    mAxisPart.Deactivate();
    return;
  }
  // Anchors infinitely far apart (a world that has blown up) give no error
  // to work on; a rigid part's zero bias rate would even make it NaN.
  if (!std::isfinite(error)) {
    mAxisPart.Deactivate();
    return;
  }
  // The spring softens the effective mass this set-up computes (a mass
  // from the previous step would be 1e-8 after a slack one).
  mAxisPart.CalculateConstraintPropertiesWithSpring(mBody1, arm1, mBody2, arm2, mWorldAxis, mSpring.mFrequency,
                                                    mSpring.mDamping, mSpring.mStiffness, dt, error);
}

void DistanceConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  mAxisPart.WarmStart(mBody1, mBody2, ratio);
}

bool DistanceConstraint::SolveVelocityConstraint(float dt, bool useBias) {
  if (IsDetached() || !mAxisPart.IsActive()) return false;
  bool applied;
  if (mSpeculativeSide == ELimitSide::None && !mRefreshEveryIteration) {
    applied = mAxisPart.SolveVelocityConstraint(mBody1, mBody2, mMinImpulse, mMaxImpulse, useBias);
  } else {
    Vec3 arm1, arm2;
    const Vec3 delta = AnchorDelta(arm1, arm2);
    const float length = delta.Length();
    if (mRefreshEveryIteration) {
      // Along the line through the anchors as the substeps have turned it:
      // held along the set-up's line for a whole step, a rod swinging
      // through an arc s lengthens by s²/2L every step, and a rigid rod has
      // no bias to take that back before the position pass. The error is
      // measured anew as the point joints measure theirs (it biases only a
      // spring; a speculative end sets its own below).
      const bool lower = mSpeculativeSide == ELimitSide::None ? mMinImpulse == 0.0f
                                                              : mSpeculativeSide == ELimitSide::Lower;
      const float error = length - (lower ? mMinDistance : mMaxDistance);
      const SoftParams soft = mAxisPart.GetSoftParams();
      mAxisPart.CalculateConstraintProperties(mBody1, arm1, mBody2, arm2, AxisOf(delta, length), soft,
                                              std::isfinite(error) ? error : 0.0f);
    }
    if (mSpeculativeSide != ELimitSide::None)
      applied = SolveSpeculativeLimit(mAxisPart, mBody1, mBody2, length, Range(), mSpeculativeSide);
    else
      applied = mAxisPart.SolveVelocityConstraint(mBody1, mBody2, mMinImpulse, mMaxImpulse, useBias);
  }
  UpdateBreaking(std::fabs(mAxisPart.GetTotalLambda()), dt);
  return applied;
}

bool DistanceConstraint::SolvePositionConstraint(float, float baumgarte) {
  if (IsDetached() || mSpring.HasSpring()) return false;
  Vec3 arm1, arm2;
  const Vec3 delta = AnchorDelta(arm1, arm2);
  const float length = delta.Length();
  if (std::isnan(length)) return false;
  // Coincident anchors take the velocity set-up's axis: skipping them would
  // leave a rigid joint (whose velocity pass has no bias) stuck at 0 below
  // its minimum for ever.
  const Vec3 normal = AxisOf(delta, length);
  float target;
  if (length < mMinDistance)
    target = mMinDistance;
  else if (length > mMaxDistance)
    target = mMaxDistance;
  else
    return false;
  const float error = length - target;
  if (error == 0.0f) return false;

  AxisConstraintPart rigid;
  rigid.CalculateConstraintProperties(mBody1, arm1, mBody2, arm2, normal, SoftParams(), 0.0f);
  if (!rigid.IsActive()) return false;
  const float lambda = -rigid.GetEffectiveMass() * baumgarte * error;
  if (MotionProperties* mp1 = ConstraintBody::DynamicMotion(mBody1))
    ConstraintBody::MoveBody(*mBody1, *mp1, -(normal * (mp1->GetInverseMass() * lambda)),
                             ConstraintBody::InverseInertiaTimes(mBody1, arm1.Cross(normal)) * -lambda);
  if (MotionProperties* mp2 = ConstraintBody::DynamicMotion(mBody2))
    ConstraintBody::MoveBody(*mBody2, *mp2, normal * (mp2->GetInverseMass() * lambda),
                             ConstraintBody::InverseInertiaTimes(mBody2, arm2.Cross(normal)) * lambda);
  return true;
}

void DistanceConstraint::ResetWarmStart() { mAxisPart.Reset(); }

void DistanceConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 p1 = WorldPoint(*mBody1, mLocalPoint1), p2 = WorldPoint(*mBody2, mLocalPoint2);
  DrawAnchorMarkers(*renderer, p1, p2);
  const bool outside = mCurrentDistance < mMinDistance || mCurrentDistance > mMaxDistance;
  renderer->DrawLine(p1, p2, outside ? cRed : cGreen);
}

void DistanceConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  mAxisPart.SaveState(stream);
}

void DistanceConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  mAxisPart.RestoreState(stream);
}

bool validate(const DistanceConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  if (joint.mLocalPoint1.w != 0.0f || joint.mLocalPoint2.w != 0.0f || joint.mWorldAxis.w != 0.0f)
    return fail("distance joint: a fourth lane is not 0");
  if (joint.mWorldAxis.IsFinite() && !(std::fabs(joint.mWorldAxis.LengthSq() - 1.0f) <= 1e-4f))
    return fail("distance joint: the world axis is not a unit vector");
  const bool inside = !(joint.mCurrentDistance < joint.mMinDistance) && !(joint.mCurrentDistance > joint.mMaxDistance);
  if (inside && joint.mAxisPart.IsActive() && joint.mSpeculativeSide == ELimitSide::None)
    return fail("distance joint: active inside its range");
  if (!inside && joint.mSpeculativeSide != ELimitSide::None)
    return fail("distance joint: an end is armed ahead of its bound while beyond one");
  if (joint.mSpeculativeSide != ELimitSide::None && joint.mSpring.HasSpring())
    return fail("distance joint: a springy end is armed ahead of its bound");
  return validate(joint.mAxisPart, why);
}

}  // namespace Qorvik
