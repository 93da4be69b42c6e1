// The pulley joint: the rope length, the set-up of its independent-axis
// row at either bound, the velocity and position iterations, drawing and the
// saved state.
#include "physics/constraints/PulleyConstraint.h"

#include <cmath>

#include "physics/body/Body.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

using namespace ConstraintBody;

namespace {

// At or below this length a stretch counts as having no direction, which keeps the division in
// StretchDirection away from zero.
constexpr float cMinStretch = 1e-6f;
constexpr Color cRopeColor(0xFF00FFFFu);    // yellow
constexpr Color cBetweenColor(0xFF808080u);  // grey

// The unit direction of a stretch from its fixed point towards its
// attachment, and the stretch's length.
Vec3 StretchDirection(const Vec3& d, float& length) {
  // The measured length is handed back even when the direction falls back to the y axis, so a tiny
  // stretch still counts towards the rope length. A NaN length fails the comparison and takes the
  // fallback too.
  length = d.Length();
  return length > cMinStretch ? d / length : Vec3::sAxisY();
}

}  // namespace

PulleyConstraint::PulleyConstraint(Body& body1, Body& body2, const PulleyConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::Pulley),
      mLocalPoint1(PointToLocal(body1, settings.mSpace, settings.mPoint1)),
      mLocalPoint2(PointToLocal(body2, settings.mSpace, settings.mPoint2)),
      mFixedPoint1(settings.mFixedPoint1.x, settings.mFixedPoint1.y, settings.mFixedPoint1.z),
      mFixedPoint2(settings.mFixedPoint2.x, settings.mFixedPoint2.y, settings.mFixedPoint2.z),
      mRatio(settings.mRatio),
      mMinLength(settings.mMinLength) {
  mPart.mN1 = mPart.mN2 = Vec3::sAxisX();
  const float length = ComputeCurrentLength();
  // The maximum can only be set here, since measuring needs the local points, fixed points and
  // ratio from the initializer list. Only a negative setting selects the measured length:
  // stretches of 3 and 4 with ratio 2 give 3 + 2 * 4 = 11, while a setting of 0 is kept as 0.
  mMaxLength = settings.mMaxLength < 0.0f ? length : settings.mMaxLength;
}

// Measures afresh and stores nothing, so the result can differ from mCurrentLength, which dates
// from the last set-up. A detached joint gives 0.
float PulleyConstraint::ComputeCurrentLength() const {
  if (IsDetached()) return 0.0f;
  const Vec3 d1 = (mBody1->GetPosition() + mBody1->GetRotation() * mLocalPoint1) - mFixedPoint1;
  const Vec3 d2 = (mBody2->GetPosition() + mBody2->GetRotation() * mLocalPoint2) - mFixedPoint2;
  return d1.Length() + mRatio * d2.Length();
}

// Measures the rope, picks the bound it violates, then builds the row for it. The arms, axes,
// length error and impulse limits stored here are what the later iterations work with, so this has
// to run before them in each step.
void PulleyConstraint::SetupVelocityConstraint(float) {
  if (IsDetached()) return;
  mWorldArm1 = mBody1->GetRotation() * mLocalPoint1;
  mWorldArm2 = mBody2->GetRotation() * mLocalPoint2;
  float length1, length2;
  mDirection1 = StretchDirection((mBody1->GetPosition() + mWorldArm1) - mFixedPoint1, length1);
  mDirection2 = StretchDirection((mBody2->GetPosition() + mWorldArm2) - mFixedPoint2, length2);
  mCurrentLength = length1 + mRatio * length2;

  // A positive impulse raises the rope length, so below the minimum only impulses from 0 up are
  // allowed, and above the maximum only those down to 0 from below. With a minimum of 2, a length
  // of 1.5 gives an error of -0.5; with a maximum of 5, a length of 5.25 gives 0.25.
  if (mCurrentLength < mMinLength) {
    mLengthError = mCurrentLength - mMinLength;
    mMinImpulse = 0.0f;
    mMaxImpulse = cLargeImpulse;
  } else if (mCurrentLength > mMaxLength) {
    mLengthError = mCurrentLength - mMaxLength;
    mMinImpulse = -cLargeImpulse;
    mMaxImpulse = 0.0f;
  } else {
    // Reached inside the range, exactly at a bound, or with a NaN length. The zero effective mass
    // makes both solve methods return early, and the cleared impulse keeps an old pull from being
    // warm-started when a bound is next violated. The axes keep their previous values.
    mLengthError = 0.0f;
    mPart.mEffectiveMass = 0.0f;
    mPart.mTotalLambda = 0.0f;
    return;
  }

  IndependentAxisConstraintPart& p = mPart;
  // The first axis is negated because the row is a difference, body 2 minus body 1, while the rope
  // length is a sum of both stretches.
  p.mN1 = -mDirection1;
  p.mN2 = mDirection2 * mRatio;
  p.mR1xN1 = mWorldArm1.Cross(p.mN1);
  p.mR2xN2 = mWorldArm2.Cross(p.mN2);
  p.mInvI1R1xN1 = InverseInertiaTimes(mBody1, p.mR1xN1);
  p.mInvI2R2xN2 = InverseInertiaTimes(mBody2, p.mR2xN2);
  // The ratio enters squared through the second axis. With both inverse masses 1, ratio 2 and no
  // angular share, k = 1 * 1 + 1 * 4 = 5.
  const float k = ((InverseMass(mBody1) * p.mN1.LengthSq() + InverseMass(mBody2) * p.mN2.LengthSq()) +
                   p.mR1xN1.Dot(p.mInvI1R1xN1)) +
                  p.mR2xN2.Dot(p.mInvI2R2xN2);
  p.mEffectiveMass = InvertOrZero(k);
}

void PulleyConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  WarmStartRow(mPart, mBody1, mBody2, ratio);
}

bool PulleyConstraint::SolveVelocityConstraint(float dt, bool) {
  // A slack rope leaves here before UpdateBreaking, so it is not tested for breaking. The bias
  // flag is ignored; the length error is handled by the position pass alone.
  if (IsDetached() || mPart.mEffectiveMass == 0.0f) return false;
  const IndependentAxisConstraintPart& p = mPart;
  // The rate of change of the rope length.
  const float cdot = ((-p.mN1.Dot(LinearVelocity(mBody1)) - p.mR1xN1.Dot(AngularVelocity(mBody1))) +
                      p.mN2.Dot(LinearVelocity(mBody2))) +
                     p.mR2xN2.Dot(AngularVelocity(mBody2));
  // The total is clamped, not the increment, so an iteration can take back what earlier ones gave
  // but never reverse the sign. At the minimum, a total of 3 with a wanted change of -5 becomes 0,
  // not -2.
  const bool applied =
      SetRowTotal(mPart, mBody1, mBody2, ClampImpulse(p.mTotalLambda - p.mEffectiveMass * cdot, mMinImpulse, mMaxImpulse));
  // The total is negative at the maximum and positive at the minimum, hence the magnitude.
  UpdateBreaking(std::fabs(mPart.mTotalLambda), dt);
  return applied;
}

bool PulleyConstraint::SolvePositionConstraint(float, float baumgarte) {
  if (IsDetached() || mPart.mEffectiveMass == 0.0f || mLengthError == 0.0f) return false;
  const IndependentAxisConstraintPart& p = mPart;
  // With baumgarte 0.2, effective mass 0.5 and a rope 0.1 too long, lambda is -0.01, and both
  // signs below then shorten the rope. A body without dynamic motion is not moved.
  const float lambda = -baumgarte * p.mEffectiveMass * mLengthError;
  if (MotionProperties* mp1 = DynamicMotion(mBody1))
    MoveBody(*mBody1, *mp1, -(p.mN1 * (mp1->GetInverseMass() * lambda)), -(p.mInvI1R1xN1 * lambda));
  if (MotionProperties* mp2 = DynamicMotion(mBody2))
    MoveBody(*mBody2, *mp2, p.mN2 * (mp2->GetInverseMass() * lambda), p.mInvI2R2xN2 * lambda);
  return true;
}

// Replaces the whole row, not just its impulse, so a set-up has to run before the next solve.
void PulleyConstraint::ResetWarmStart() {
  mPart = IndependentAxisConstraintPart();
  mPart.mN1 = mPart.mN2 = Vec3::sAxisX();
}

void PulleyConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 p1 = mBody1->GetPosition() + mBody1->GetRotation() * mLocalPoint1;
  const Vec3 p2 = mBody2->GetPosition() + mBody2->GetRotation() * mLocalPoint2;
  renderer->DrawLine(p1, mFixedPoint1, cRopeColor);
  // The span between the fixed points is drawn for orientation only; it is not counted in the rope
  // length.
  renderer->DrawLine(mFixedPoint1, mFixedPoint2, cBetweenColor);
  renderer->DrawLine(mFixedPoint2, p2, cRopeColor);
}

void PulleyConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  stream.Write(mPart.mTotalLambda);
}

// Only the impulse comes back, not the row, so a set-up must follow. That set-up clears the
// impulse again if it finds the rope slack.
void PulleyConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  stream.Read(mPart.mTotalLambda);
}

bool validate(const PulleyConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  const IndependentAxisConstraintPart& part = joint.mPart;
  for (const Vec3* v : {&joint.mLocalPoint1, &joint.mLocalPoint2, &joint.mFixedPoint1, &joint.mFixedPoint2,
                        &joint.mWorldArm1, &joint.mWorldArm2, &joint.mDirection1, &joint.mDirection2, &part.mN1,
                        &part.mN2, &part.mR1xN1, &part.mR2xN2, &part.mInvI1R1xN1, &part.mInvI2R2xN2})
    if (v->w != 0.0f) return fail("pulley joint: a fourth lane is not 0");
  // A stretch too long for a float length (its direction divides down to
  // zero) has no direction to check.
  for (const Vec3* v : {&joint.mDirection1, &joint.mDirection2})
    if (v->IsFinite() && *v != Vec3::sZero() && !(std::fabs(v->LengthSq() - 1.0f) <= 1e-4f))
      return fail("pulley joint: a direction is not a unit vector");
  if (!std::isfinite(part.mEffectiveMass) || part.mEffectiveMass < 0.0f)
    return fail("pulley joint: effective mass negative or not finite");
  // The negated comparisons mirror the set-up's branches, so a length exactly at a bound, or a NaN
  // one, counts as inside here as well.
  if (joint.mLengthError == 0.0f && part.mEffectiveMass != 0.0f && !(joint.mCurrentLength < joint.mMinLength) &&
      !(joint.mCurrentLength > joint.mMaxLength))
    return fail("pulley joint: active inside its range");
  return true;
}

}  // namespace Qorvik
