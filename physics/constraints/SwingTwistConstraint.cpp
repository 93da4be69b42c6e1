// The swing-twist joint: construction of the two constraint frames, the
// set-up of the point, limit, motor and friction parts, the iterations and
// the drawing.
#include "physics/constraints/SwingTwistConstraint.h"

#include <cmath>

#include "physics/body/Body.h"
#include "physics/constraints/JointAnchors.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

using namespace JointAnchors;

namespace {

// Each step turns the two body rotations into one relative rotation seen from body 1's frame, and
// derives the limit, motor and friction rows from it. Set-up has to come first, because it fixes
// the arms, axes and friction cap that warm starting and the velocity iterations then use. The
// velocity and position passes both handle the angular rows before the point row, so the anchors
// get the last correction. A detached joint skips all of these passes. Index 0, 1 or 2 selects the
// same frame axis in this table, the motor parts, the friction parts and MotorOf.
const Vec3 cFrameAxes[3] = {Vec3::sAxisX(), Vec3::sAxisY(), Vec3::sAxisZ()};

}  // namespace

SwingTwistConstraint::SwingTwistConstraint(Body& body1, Body& body2, const SwingTwistConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::SwingTwist),
      mLocalPoint1(PointToLocal(body1, settings.mSpace, settings.mPoint1)),
      mLocalPoint2(PointToLocal(body2, settings.mSpace, settings.mPoint2)),
      mConstraintFrame1(BasisToQuat(AxisToLocalA(body1, settings.mSpace, settings.mTwistAxis1),
                                    AxisToLocalA(body1, settings.mSpace, settings.mPlaneAxis1))),
      mConstraintFrame2(BasisToQuat(AxisToLocalA(body2, settings.mSpace, settings.mTwistAxis2),
                                    AxisToLocalA(body2, settings.mSpace, settings.mPlaneAxis2))),
      mMaxFrictionTorque(settings.mMaxFrictionTorque),
      mSwingMotor(settings.mSwingMotor),
      mTwistMotor(settings.mTwistMotor) {
  // The swing ranges are symmetric and passed Y before Z: the plane angle bounds Y and the normal
  // angle bounds Z. With a plane angle of 0.3 and a normal angle of 0.4, Y gets [-0.3, 0.3] and Z
  // gets [-0.4, 0.4]. Swapping the pairs would turn the cone a quarter turn about the twist axis.
  mSwingTwistPart.SetLimits(settings.mTwistMinAngle, settings.mTwistMaxAngle, -settings.mPlaneHalfConeAngle,
                            settings.mPlaneHalfConeAngle, -settings.mNormalHalfConeAngle,
                            settings.mNormalHalfConeAngle);
  mSwingTwistPart.SetSwingMode(settings.mSwingType);
}

// Conjugation replaces a true inverse, which holds only while the rotations are unit length. The
// result is the identity when the two world frames coincide; if body 2's frame is turned 0.2 rad
// about the shared X axis, it is a 0.2 rad rotation about X.
void SwingTwistConstraint::MeasureFrames(Quat& worldFrame1, Quat& relative) const {
  worldFrame1 = mBody1->GetRotation() * mConstraintFrame1;
  relative = worldFrame1.Conjugated() * (mBody2->GetRotation() * mConstraintFrame2);
}

void SwingTwistConstraint::SetupVelocityConstraint(float dt) {
  if (IsDetached()) return;
  mWorldArm1 = Arm(*mBody1, mLocalPoint1);
  mWorldArm2 = Arm(*mBody2, mLocalPoint2);
  mPointPart.CalculateConstraintProperties(mBody1, mWorldArm1, mBody2, mWorldArm2);

  Quat relative;
  MeasureFrames(mWorldFrame1, relative);
  mSwingTwistPart.CalculateConstraintProperties(mBody1, mBody2, relative, mWorldFrame1,
                                                SoftParamsFromFrequency(mFrequency, mDamping, dt), dt);

  if (mSwingMotor.IsOff() && mTwistMotor.IsOff()) {
    for (AngleConstraintPart& motor : mMotorParts) motor.Deactivate();
  } else {
    Quat error = mTargetOrientation.Conjugated() * relative;
    // A quaternion and its negative are the same rotation, so a negative w means the vector part
    // describes the long way round. For 350 degrees about X, x is 0.087 and w is -0.996; flipping
    // x and doubling gives -0.174 rad, the 10 degrees back. Leaving w as it was does no harm
    // because only x, y and z are read afterwards.
    if (error.w < 0.0f) error = Quat(-error.x, -error.y, -error.z, error.w);
    // Twice the vector part approximates the rotation angle per axis for small errors: 0.2 rad
    // gives 2 * sin(0.1), about 0.1997. For large errors it falls short of the angle and never
    // exceeds 2.
    mMotorRotationError = error.GetXYZ() * 2.0f;
    const SoftParams motorSoft = PositionMotorDefaultSoftParams(dt);
    for (int i = 0; i < 3; ++i) {
      const MotorSettings& motor = MotorOf(i);
      if (motor.IsOff()) {
        mMotorParts[i].Deactivate();
        continue;
      }
      const Vec3 axis = mWorldFrame1 * cFrameAxes[i];
      // A position motor feeds its axis error in as a softened bias. A velocity motor gets a rigid
      // row with no bias, since its target rate is supplied at solve time instead.
      if (motor.IsPosition())
        mMotorParts[i].CalculateConstraintProperties(mBody1, mBody2, axis, motorSoft, mMotorRotationError[i]);
      else
        mMotorParts[i].CalculateConstraintProperties(mBody1, mBody2, axis, SoftParams(), 0.0f);
    }
  }

  // Written as a negated comparison so that a NaN torque also turns friction off, along with zero
  // and negative values.
  if (!(mMaxFrictionTorque > 0.0f)) {
    for (AngleConstraintPart& friction : mFrictionParts) friction.Deactivate();
    mFrictionImpulse = 0.0f;
  } else {
    for (int i = 0; i < 3; ++i)
      mFrictionParts[i].CalculateConstraintProperties(mBody1, mBody2, mWorldFrame1 * cFrameAxes[i], SoftParams(), 0.0f);
    // The solver clamps impulses, not torques, so the cap is scaled by the step: a torque of 30
    // over 1/60 s allows 0.5 either way about each axis. It keeps the set-up's dt, whereas motor
    // caps are scaled by the dt given to each solve call.
    mFrictionImpulse = mMaxFrictionTorque * dt;
  }
}

// Reapplies the accumulated impulses scaled by ratio, along the arms and axes of the latest
// set-up, so it belongs between that set-up and the first velocity iteration.
void SwingTwistConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  mPointPart.WarmStart(mBody1, mBody2, ratio);
  mSwingTwistPart.WarmStart(mBody1, mBody2, ratio);
  for (int i = 0; i < 3; ++i) {
    mMotorParts[i].WarmStart(mBody1, mBody2, ratio);
    mFrictionParts[i].WarmStart(mBody1, mBody2, ratio);
  }
}

// Rows solved later disturb the earlier ones, so the order is a priority: motors and friction
// yield to the limits, and the limits yield to the point. The results are gathered with |=, which
// does not short-circuit; a logical or would skip the remaining parts once one had applied an
// impulse.
bool SwingTwistConstraint::SolveVelocityConstraint(float dt, bool useBias) {
  if (IsDetached()) return false;
  bool applied = false;
  for (int i = 0; i < 3; ++i) {
    AngleConstraintPart& part = mMotorParts[i];
    if (!part.IsActive()) continue;
    const MotorSettings& motor = MotorOf(i);
    const float lower = motor.mMinTorque * dt, upper = motor.mMaxTorque * dt;
    if (motor.IsVelocity())
      applied |= part.SolveVelocityConstraintWithTargetVelocity(mBody1, mBody2, mTargetAngularVelocity[i], lower, upper);
    else
      applied |= part.SolveVelocityConstraint(mBody1, mBody2, lower, upper, useBias);
  }
  for (AngleConstraintPart& friction : mFrictionParts)
    applied |= friction.SolveVelocityConstraint(mBody1, mBody2, -mFrictionImpulse, mFrictionImpulse, false);
  if (mSwingTwistPart.IsArmed()) {
    // Armed limits read their gaps from the rotations as the substeps left them.
    Quat worldFrame1, relative;
    // Measured into locals, so mWorldFrame1 keeps the set-up's value.
    MeasureFrames(worldFrame1, relative);
    applied |= mSwingTwistPart.SolveVelocityConstraint(mBody1, mBody2, useBias, relative, worldFrame1,
                                                       mRefreshEveryIteration);
  } else {
    applied |= mSwingTwistPart.SolveVelocityConstraint(mBody1, mBody2, useBias);
  }
  applied |= SolvePointVelocity(mPointPart, *mBody1, mLocalPoint1, *mBody2, mLocalPoint2, mRefreshEveryIteration,
                                SoftParamsFromFrequency(mFrequency, mDamping, dt), useBias);
  // Placed after the point solve so that the total it reads includes this iteration's impulse.
  UpdateBreaking(mPointPart.GetTotalLambda().Length(), dt);
  return applied;
}

// The limits go first because correcting them rotates the bodies and can pull the anchors apart;
// the point correction then closes that gap. Motors and friction act on velocity only and have no
// share here.
bool SwingTwistConstraint::SolvePositionConstraint(float, float baumgarte) {
  if (IsDetached()) return false;
  Quat worldFrame1, relative;
  MeasureFrames(worldFrame1, relative);
  bool applied = mSwingTwistPart.SolvePositionConstraint(mBody1, mBody2, relative, worldFrame1, baumgarte);
  applied |= SolvePointPosition(mPointPart, *mBody1, mLocalPoint1, *mBody2, mLocalPoint2, baumgarte);
  return applied;
}

void SwingTwistConstraint::ResetWarmStart() {
  mPointPart.Reset();
  mSwingTwistPart.Reset();
}

// Each frame is drawn at its own body's anchor from the current poses, so drift shows as a gap
// between the two axis crosses.
void SwingTwistConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 p1 = WorldPoint(*mBody1, mLocalPoint1), p2 = WorldPoint(*mBody2, mLocalPoint2);
  DrawAnchorMarkers(*renderer, p1, p2);
  renderer->DrawCoordinateSystem(Mat44::sRotationTranslation(mBody1->GetRotation() * mConstraintFrame1, p1), 0.25f);
  renderer->DrawCoordinateSystem(Mat44::sRotationTranslation(mBody2->GetRotation() * mConstraintFrame2, p2), 0.25f);
}

void SwingTwistConstraint::DrawConstraintLimits(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  // The swing as the part last measured it, not the configured range.
  renderer->DrawSwingConeLimits(
      Mat44::sRotationTranslation(mBody1->GetRotation() * mConstraintFrame1, WorldPoint(*mBody1, mLocalPoint1)),
      std::fabs(mSwingTwistPart.GetSwingYAngle()), std::fabs(mSwingTwistPart.GetSwingZAngle()), 0.4f, cYellow);
}

// The order, including motor and friction alternating per axis, must match RestoreState exactly.
// The world arms, world frame and friction cap are not written, so a restored joint needs a set-up
// before it is solved.
void SwingTwistConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  mPointPart.SaveState(stream);
  mSwingTwistPart.SaveState(stream);
  for (int i = 0; i < 3; ++i) {
    mMotorParts[i].SaveState(stream);
    mFrictionParts[i].SaveState(stream);
  }
}

void SwingTwistConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  mPointPart.RestoreState(stream);
  mSwingTwistPart.RestoreState(stream);
  for (int i = 0; i < 3; ++i) {
    mMotorParts[i].RestoreState(stream);
    mFrictionParts[i].RestoreState(stream);
  }
}

// Stops at the first failure and leaves its message in why when that is not null. The motor and
// friction checks compare settings with the parts as last set up, so they are meaningful once a
// set-up has followed a change of settings.
bool validate(const SwingTwistConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  for (const Vec3* v : {&joint.mLocalPoint1, &joint.mLocalPoint2, &joint.mTargetAngularVelocity, &joint.mWorldArm1,
                        &joint.mWorldArm2, &joint.mMotorRotationError})
    if (v->w != 0.0f) return fail("swing-twist joint: a fourth lane is not 0");
  // The negated comparison makes a NaN frame fail too. A tolerance of 1e-5 on the squared length
  // allows the length itself to be off by about 5e-6.
  for (const Quat* q : {&joint.mConstraintFrame1, &joint.mConstraintFrame2})
    if (!(std::fabs(q->LengthSq() - 1.0f) <= 1e-5f)) return fail("swing-twist joint: a constraint frame is not a unit rotation");
  for (int i = 0; i < 3; ++i) {
    if (joint.MotorOf(i).IsOff() && joint.mMotorParts[i].IsActive())
      return fail("swing-twist joint: a motor part is set up with its motor off");
    if (!(joint.mMaxFrictionTorque > 0.0f) && joint.mFrictionParts[i].IsActive())
      return fail("swing-twist joint: a friction part is set up without a friction torque");
    if (!validate(joint.mMotorParts[i], why) || !validate(joint.mFrictionParts[i], why)) return false;
  }
  return validate(joint.mPointPart, why) && validate(joint.mSwingTwistPart, why);
}

}  // namespace Qorvik
