// The gear joint: set-up of its coupling row, the unbounded velocity
// iterations, drawing and the saved state.
#include "physics/constraints/GearConstraint.h"

#include <cmath>

#include "physics/body/Body.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

using namespace ConstraintBody;

namespace {

// Couples two spins through a single row that acts on angular velocity alone. Set-up turns the
// local axes into world space and derives the Jacobians, inertia products and effective mass; warm
// starting and the velocity iterations then use these unchanged, so set-up has to come first in a
// step. The accumulated impulse is the one solver value carried between steps, and it also feeds
// the breaking test.
constexpr Color cAxis1Color(0xFFFF0000u);  // blue
constexpr Color cAxis2Color(0xFF00FF00u);  // green

}  // namespace

// The world axes begin as copies of the local ones, so until the first set-up the getters and the
// drawing show body-space directions.
GearConstraint::GearConstraint(Body& body1, Body& body2, const GearConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::Gear),
      mLocalHingeAxis1(AxisToLocalA(body1, settings.mSpace, settings.mHingeAxis1)),
      mLocalHingeAxis2(AxisToLocalA(body2, settings.mSpace, settings.mHingeAxis2)),
      mRatio(settings.mRatio),
      mWorldHingeAxis1(mLocalHingeAxis1),
      mWorldHingeAxis2(mLocalHingeAxis2) {}

void GearConstraint::SetupVelocityConstraint(float) {
  if (IsDetached()) return;
  mWorldHingeAxis1 = mBody1->GetRotation() * mLocalHingeAxis1;
  mWorldHingeAxis2 = mBody2->GetRotation() * mLocalHingeAxis2;
  mPart.mJacobian1 = mWorldHingeAxis1;
  // Folding the ratio in here scales both the spin read from body 2 and the impulse given to it.
  // With ratio 2 and body 2 at 3 rad/s, the row is zero when body 1 turns at -6.
  mPart.mJacobian2 = mWorldHingeAxis2 * mRatio;
  mPart.mInvI1Jacobian1 = InverseInertiaTimes(mBody1, mPart.mJacobian1);
  mPart.mInvI2Jacobian2 = InverseInertiaTimes(mBody2, mPart.mJacobian2);
  // With inverse inertias of 1 about both axes and ratio 2, the sum is 1 + 4 = 5 and the effective
  // mass 0.2.
  mPart.mEffectiveMass =
      InvertOrZero(mPart.mJacobian1.Dot(mPart.mInvI1Jacobian1) + mPart.mJacobian2.Dot(mPart.mInvI2Jacobian2));
}

// A body without dynamic motion is skipped, so it can drive the other but takes no impulse itself.
void GearConstraint::GearPart::ApplyLambda(Body* body1, Body* body2, float impulse) const {
  if (MotionProperties* mp1 = DynamicMotion(body1)) AddAngularVelocity(*mp1, mInvI1Jacobian1 * impulse);
  if (MotionProperties* mp2 = DynamicMotion(body2)) AddAngularVelocity(*mp2, mInvI2Jacobian2 * impulse);
}

void GearConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  WarmStartRow(mPart, mBody1, mBody2, ratio);
}

bool GearConstraint::SolveVelocityConstraint(float dt, bool) {
  if (IsDetached()) return false;
  bool applied = false;
  if (mPart.mEffectiveMass != 0.0f) {
    // Continuing with mass 0.2 and ratio 2: spins 5 and 0 give cdot 5 and delta -1, leaving 4 and
    // -2, and 4 + 2·(-2) = 0.
    const float cdot =
        mPart.mJacobian1.Dot(AngularVelocity(mBody1)) + mPart.mJacobian2.Dot(AngularVelocity(mBody2));
    // The step itself is applied (not the difference of the totals, which
    // rounds differently): the row has no bounds.
    const float delta = -mPart.mEffectiveMass * cdot;
    mPart.mTotalLambda += delta;
    if (delta != 0.0f) {
      mPart.ApplyLambda(mBody1, mBody2, delta);
      applied = true;
    }
  }
  // Runs even when the row was skipped for zero effective mass. The magnitude is taken because the
  // impulse may have either sign.
  UpdateBreaking(std::fabs(mPart.mTotalLambda), dt);
  return applied;
}

bool GearConstraint::SolvePositionConstraint(float, float) { return false; }

// Clears the whole row, effective mass included, so velocity iterations apply nothing until the
// next set-up.
void GearConstraint::ResetWarmStart() { mPart = GearPart(); }

void GearConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 x1 = mBody1->GetPosition(), x2 = mBody2->GetPosition();
  renderer->DrawArrow(x1, x1 + mWorldHingeAxis1 * 0.4f, cAxis1Color, 0.05f);
  renderer->DrawArrow(x2, x2 + mWorldHingeAxis2 * 0.4f, cAxis2Color, 0.05f);
}

void GearConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  stream.Write(mPart.mTotalLambda);
}

// Only the impulse comes back; the axes, Jacobians and mass keep their present values until set-up
// recomputes them.
void GearConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  stream.Read(mPart.mTotalLambda);
}

bool validate(const GearConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  const GearConstraint::GearPart& part = joint.mPart;
  for (const Vec3* v : {&joint.mLocalHingeAxis1, &joint.mLocalHingeAxis2, &joint.mWorldHingeAxis1,
                        &joint.mWorldHingeAxis2, &part.mJacobian1, &part.mJacobian2, &part.mInvI1Jacobian1,
                        &part.mInvI2Jacobian2})
    if (v->w != 0.0f) return fail("gear joint: a fourth lane is not 0");
  // Written as a negated <= so that a NaN length fails too.
  for (const Vec3* v : {&joint.mLocalHingeAxis1, &joint.mLocalHingeAxis2})
    if (!(std::fabs(v->LengthSq() - 1.0f) <= 1e-4f)) return fail("gear joint: a local axis is not a unit vector");
  // The finite test is needed beside the sign test, since NaN < 0 is false.
  if (!std::isfinite(part.mEffectiveMass) || part.mEffectiveMass < 0.0f)
    return fail("gear joint: effective mass negative or not finite");
  return true;
}

}  // namespace Qorvik
