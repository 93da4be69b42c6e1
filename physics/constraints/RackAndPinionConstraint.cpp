// The rack-and-pinion joint: set-up of its generic Jacobian row, the
// velocity iterations, drawing and the saved state.
#include "physics/constraints/RackAndPinionConstraint.h"

#include <cmath>

#include "physics/body/Body.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

using namespace ConstraintBody;

namespace {

constexpr Color cPinionColor(0xFFFF0000u);  // blue
constexpr Color cRackColor(0xFFFFFF00u);    // cyan

}  // namespace

// The world axes start as copies of the local ones and hold no rotation until the first set-up.
// Copying them here relies on the local axes being declared before them in the class, since
// members are initialized in declaration order.
RackAndPinionConstraint::RackAndPinionConstraint(Body& body1, Body& body2,
                                                 const RackAndPinionConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::RackAndPinion),
      mLocalHingeAxis1(AxisToLocalA(body1, settings.mSpace, settings.mHingeAxis1)),
      mLocalSliderAxis2(AxisToLocalA(body2, settings.mSpace, settings.mSliderAxis2)),
      mRatio(settings.mRatio),
      mWorldHingeAxis1(mLocalHingeAxis1),
      mWorldSliderAxis2(mLocalSliderAxis2) {}

// Builds a row that is zero when the spin of body 1 about the hinge axis equals ratio times the
// speed of body 2 along the slider axis. With ratio 2, a slide of 3 goes with a spin of 6.
void RackAndPinionConstraint::SetupVelocityConstraint(float) {
  if (IsDetached()) return;
  mWorldHingeAxis1 = mBody1->GetRotation() * mLocalHingeAxis1;
  mWorldSliderAxis2 = mBody2->GetRotation() * mLocalSliderAxis2;
  // The linear part of body 1 and the angular part of body 2 stay zero, so neither motion is
  // constrained. They are still written because the sums for k and for the velocity error run over
  // all four parts.
  mPart.mLinear1 = Vec3::sZero();
  mPart.mAngular1 = mWorldHingeAxis1;
  mPart.mLinear2 = mWorldSliderAxis2 * -mRatio;
  mPart.mAngular2 = Vec3::sZero();
  mPart.mInvI1Angular1 = InverseInertiaTimes(mBody1, mPart.mAngular1);
  mPart.mInvI2Angular2 = InverseInertiaTimes(mBody2, mPart.mAngular2);
  // With ratio 2, an inverse mass of 0.5 for body 2 and an inverse inertia of 1 about the hinge
  // axis, k = 0.5 * 4 + 1 = 3.
  const float k = ((InverseMass(mBody1) * mPart.mLinear1.LengthSq() + InverseMass(mBody2) * mPart.mLinear2.LengthSq()) +
                   mPart.mAngular1.Dot(mPart.mInvI1Angular1)) +
                  mPart.mAngular2.Dot(mPart.mInvI2Angular2);
  mPart.mEffectiveMass = InvertOrZero(k);
}

void RackAndPinionConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  WarmStartRow(mPart, mBody1, mBody2, ratio);
}

bool RackAndPinionConstraint::SolveVelocityConstraint(float dt, bool) {
  if (IsDetached()) return false;
  bool applied = false;
  // A zero effective mass skips only the row; the breaking test below still runs on the total kept
  // so far.
  if (mPart.mEffectiveMass != 0.0f) {
    const float cdot = ((mPart.mLinear1.Dot(LinearVelocity(mBody1)) + mPart.mAngular1.Dot(AngularVelocity(mBody1))) +
                        mPart.mLinear2.Dot(LinearVelocity(mBody2))) +
                       mPart.mAngular2.Dot(AngularVelocity(mBody2));
    // The limits are symmetric because the gearing has to push both ways. With ratio 2, spin 5 and
    // slide 3, cdot is 5 - 6 = -1, so the total rises by the effective mass.
    applied = SetRowTotal(mPart, mBody1, mBody2,
                          ClampImpulse(mPart.mTotalLambda - mPart.mEffectiveMass * cdot, -cLargeImpulse, cLargeImpulse));
  }
  UpdateBreaking(std::fabs(mPart.mTotalLambda), dt);
  return applied;
}

// Only the rates are tied together. An offset between angle and travel that builds up is not
// corrected, and false reports that nothing moved.
bool RackAndPinionConstraint::SolvePositionConstraint(float, float) { return false; }

void RackAndPinionConstraint::ResetWarmStart() { mPart = GenericJacobianPart(); }

// The arrows start at the current positions but use the axes of the last set-up, so they can lag
// behind a body that has turned since.
void RackAndPinionConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 x1 = mBody1->GetPosition(), x2 = mBody2->GetPosition();
  renderer->DrawArrow(x1, x1 + mWorldHingeAxis1 * 0.4f, cPinionColor, 0.05f);
  renderer->DrawArrow(x2, x2 + mWorldSliderAxis2 * 0.4f, cRackColor, 0.05f);
}

void RackAndPinionConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  stream.Write(mPart.mTotalLambda);
}

// The order must match SaveState. The row itself is not stored and has to be rebuilt by a set-up
// before solving.
void RackAndPinionConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  stream.Read(mPart.mTotalLambda);
}

bool validate(const RackAndPinionConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  const GenericJacobianPart& part = joint.mPart;
  for (const Vec3* v : {&joint.mLocalHingeAxis1, &joint.mLocalSliderAxis2, &joint.mWorldHingeAxis1,
                        &joint.mWorldSliderAxis2, &part.mLinear1, &part.mAngular1, &part.mLinear2, &part.mAngular2,
                        &part.mInvI1Angular1, &part.mInvI2Angular2})
    if (v->w != 0.0f) return fail("rack-and-pinion joint: a fourth lane is not 0");
  // The tolerance applies to the squared length, and the negated comparison makes a NaN axis fail
  // as well. The world axes get only the fourth-lane check above.
  for (const Vec3* v : {&joint.mLocalHingeAxis1, &joint.mLocalSliderAxis2})
    if (!(std::fabs(v->LengthSq() - 1.0f) <= 1e-4f))
      return fail("rack-and-pinion joint: a local axis is not a unit vector");
  if (!std::isfinite(part.mEffectiveMass) || part.mEffectiveMass < 0.0f)
    return fail("rack-and-pinion joint: effective mass negative or not finite");
  return true;
}

}  // namespace Qorvik
