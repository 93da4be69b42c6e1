// The six-degree-of-freedom joint: measuring the six axes, the set-up of the
// limit and motor parts per axis, the iterations (motors before limits,
// rotations before translations) and the drawing.
#include "physics/constraints/SixDOFConstraint.h"

#include <cmath>

#include "physics/body/Body.h"
#include "physics/constraints/JointAnchors.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

using namespace JointAnchors;

namespace {

using Settings = SixDOFConstraintSettings;

// Indexed by the translation axis number, so that entry i turned by body 1's world frame is the
// direction for translation i and rotation 3 + i alike.
const Vec3 cFrameAxes[3] = {Vec3::sAxisX(), Vec3::sAxisY(), Vec3::sAxisZ()};

}  // namespace

// Points and axes are turned into each body's own space once, so mSpace matters only here and
// every later measurement needs just the current poses.
SixDOFConstraint::SixDOFConstraint(Body& body1, Body& body2, const SixDOFConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::SixDOF),
      mLocalPoint1(PointToLocal(body1, settings.mSpace, settings.mPoint1)),
      mLocalPoint2(PointToLocal(body2, settings.mSpace, settings.mPoint2)),
      mConstraintFrame1(BasisToQuat(AxisToLocalA(body1, settings.mSpace, settings.mAxisX1),
                                    AxisToLocalA(body1, settings.mSpace, settings.mAxisY1))),
      mConstraintFrame2(BasisToQuat(AxisToLocalA(body2, settings.mSpace, settings.mAxisX2),
                                    AxisToLocalA(body2, settings.mSpace, settings.mAxisY2))) {
  for (int axis = 0; axis < cNumAxes; ++axis) {
    mAxisModes[axis] = settings.mAxisModes[axis];
    mLimitMin[axis] = settings.mLimitMin[axis];
    mLimitMax[axis] = settings.mLimitMax[axis];
    mLimitSprings[axis] = settings.mLimitSprings[axis];
    mMotors[axis] = settings.mMotors[axis];
    mMaxFriction[axis] = settings.mMaxFriction[axis];
  }
}

// Reads the current poses and changes nothing, so it can be called between substeps. The
// separation d runs from body 1's attachment point to body 2's. With frame 1 unrotated, d = (0.3,
// 0, -0.1) gives translation values 0.3, 0 and -0.1.
SixDOFConstraint::Measurement SixDOFConstraint::Measure() const {
  Measurement m;
  m.r1 = Arm(*mBody1, mLocalPoint1);
  m.r2 = Arm(*mBody2, mLocalPoint2);
  m.d = Separation(*mBody1, m.r1, *mBody2, m.r2);
  // The axes ride on body 1 alone: turning body 1 turns the directions in which all six values are
  // measured.
  const Quat frame1 = mBody1->GetRotation() * mConstraintFrame1;
  for (int i = 0; i < 3; ++i) {
    m.axes[i] = frame1 * cFrameAxes[i];
    m.values[i] = m.d.Dot(m.axes[i]);
  }
  MeasureRotations(m.values, frame1);
  return m;
}

// Skips the arms and the separation, for iterations in which only rotation limits are armed.
void SixDOFConstraint::MeasureRotations(float* values) const {
  MeasureRotations(values, mBody1->GetRotation() * mConstraintFrame1);
}

// Expresses body 2's frame in frame 1 and doubles the vector part. A quarter turn about X has x =
// sin(45°) = 0.7071, so its value is 1.4142, not the angle 1.5708.
void SixDOFConstraint::MeasureRotations(float* values, const Quat& frame1) const {
  Quat relative = frame1.Conjugated() * (mBody2->GetRotation() * mConstraintFrame2);
  // A quaternion and its negative are the same rotation, so the sign is chosen to measure the
  // shorter way round. A turn of 270° about X has x = 0.7071 and w = -0.7071; flipped, it reads
  // -1.4142, the value of -90°. The sign of w is left alone because only x, y and z are read
  // below.
  if (relative.w < 0.0f) relative = Quat(-relative.x, -relative.y, -relative.z, relative.w);
  values[Settings::cRotationX] = 2.0f * relative.x;
  values[Settings::cRotationY] = 2.0f * relative.y;
  values[Settings::cRotationZ] = 2.0f * relative.z;
}

// The error is signed and is written on every path. With limits [-0.5, 0.5], a value of 0.7 gives
// 0.2 and -0.6 gives -0.1. A fixed axis acts even at error 0, so a true result does not mean there
// is something to correct.
bool SixDOFConstraint::LimitError(int axis, float v, float& error) const {
  error = 0.0f;
  if (mAxisModes[axis] == Settings::cFixed) {
    error = v;
    return true;
  }
  if (mAxisModes[axis] != Settings::cLimited) return false;
  // The comparisons are strict: an axis resting exactly on a bound counts as inside its range.
  if (v < mLimitMin[axis])
    error = v - mLimitMin[axis];
  else if (v > mLimitMax[axis])
    error = v - mLimitMax[axis];
  else
    return false;
  return true;
}

// The side comes from the error stored at set-up, not from the current pose, so it stays the same
// through all iterations of a step even if the axis moves back inside meanwhile.
void SixDOFConstraint::GetLimitImpulseRange(int axis, float& lower, float& upper) const {
  if (mAxisModes[axis] == Settings::cLimited) {
    LimitImpulseRange(mAxisErrors[axis], lower, upper);
  } else {
    lower = -cLargeImpulse;
    upper = cLargeImpulse;
  }
}

LimitRange SixDOFConstraint::Range(int axis) const {
  // A rotation value never leaves [-2, 2]: a bound beyond it is never met.
  const float reach = axis < Settings::cRotationX ? cLargeImpulse : 2.0f;
  // The two flags say which bounds exist. A rotation range of [-2.5, 1.5] keeps only its upper
  // bound, since -2.5 is not above -2. A translation left at the default limits has neither.
  return LimitRange{mLimitMin[axis], mLimitMax[axis], mLimitMin[axis] > -reach, mLimitMax[axis] < reach};
}

// Leaves the axis in one of three states that SolveLimit later reads back: crossed or fixed
// (mLimitActive), armed (mSpeculativeSides), or neither, with the part deactivated.
template <class Part>
void SixDOFConstraint::SetupLimit(Part& part, int axis, const DriveFrame& frame, float value,
                                  const SoftParams& jointSoft, float dt) {
  // Cleared first because the crossed branch does not touch it: a side armed in the last step must
  // not survive once the axis has gone past its bound.
  mSpeculativeSides[axis] = ELimitSide::None;
  mLimitActive[axis] = LimitError(axis, value, mAxisErrors[axis]);
  if (mLimitActive[axis]) {
    // A fixed axis comes through here in every step, even at error 0, so that its velocity is held
    // as well as its position.
    CalculateJointSpringProperties(part, frame, mLimitSprings[axis], dt, mAxisErrors[axis], jointSoft);
  } else if (mAxisModes[axis] == Settings::cLimited && !mLimitSprings[axis].HasSpring()) {
    // Inside its range at set-up, a limit would stay slack for the whole
    // step, so an axis thrown into it would go a substep's travel or more
    // past it. Armed, it acts in the substep that would cross it.
    mSpeculativeSides[axis] = SetupSpeculativeLimit(part, frame, value, Range(axis), dt);
  } else {
    // Reached by free axes and by springy limits inside their range. The part must not keep the
    // set-up of an earlier step, because warm starting runs over all parts without looking at the
    // axis mode.
    part.Deactivate();
  }
}

// Must run before the warm start and the iterations of a step: it decides which limits act and
// prepares the parts that those calls use.
void SixDOFConstraint::SetupVelocityConstraint(float dt) {
  if (IsDetached()) return;
  const Measurement m = Measure();
  // These stored copies serve the accessors and validate; the iterations measure afresh where they
  // need current values.
  mWorldArm1 = m.r1;
  mWorldArm2 = m.r2;
  for (int i = 0; i < 3; ++i) mWorldAxes[i] = m.axes[i];
  for (int axis = 0; axis < cNumAxes; ++axis) mAxisValues[axis] = m.values[axis];

  // A limit without a spring of its own is as soft as the joint.
  const SoftParams jointSoft = SoftParamsFromFrequency(mFrequency, mDamping, dt);
  // Body 1's arm reaches body 2's attachment point.
  const Vec3 arm1 = m.r1 + m.d;
  for (int i = 0; i < 3; ++i) {
    // One frame serves both the translation along this axis and the rotation about it.
    const DriveFrame frame{mBody1, mBody2, arm1, m.r2, m.axes[i]};
    const int translation = i, rotation = Settings::cRotationX + i;

    SetupLimit(mTranslationParts[i], translation, frame, m.values[translation], jointSoft, dt);
    SetupLimit(mRotationParts[i], rotation, frame, m.values[rotation], jointSoft, dt);

    // Motors are set up whatever the axis mode, so a limited or fixed axis can have one working
    // against its limit.
    mDrives[translation].SetupMotor(mTranslationMotorParts[i], frame, mMotors[translation], EDriveKind::Linear,
                                    m.values[translation], mMotors[translation].mTargetPosition, dt);
    // The position handed over is the axis value, not an angle: a joint turned by 90° reports
    // 1.4142 here.
    mDrives[rotation].SetupMotor(mRotationMotorParts[i], frame, mMotors[rotation], EDriveKind::Angular,
                                 m.values[rotation], mMotors[rotation].mTargetPosition, dt);
  }
}

void SixDOFConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  for (int i = 0; i < 3; ++i) {
    mTranslationParts[i].WarmStart(mBody1, mBody2, ratio);
    mRotationParts[i].WarmStart(mBody1, mBody2, ratio);
    mTranslationMotorParts[i].WarmStart(mBody1, mBody2, ratio);
    mRotationMotorParts[i].WarmStart(mBody1, mBody2, ratio);
  }
}

// Impulses are applied one after another, so what is solved last is met best. Motors therefore go
// first, and the limits can undo whatever a motor pushed past them.
bool SixDOFConstraint::SolveVelocityConstraint(float, bool useBias) {
  if (IsDetached()) return false;
  bool applied = false;
  for (int i = 0; i < 3; ++i) {
    applied |= mDrives[i].SolveMotor(mTranslationMotorParts[i], mBody1, mBody2, useBias);
    applied |= mDrives[Settings::cRotationX + i].SolveMotor(mRotationMotorParts[i], mBody1, mBody2, useBias);
  }
  // Armed limits read their gaps from the poses as the substeps left them;
  // the rotations alone need only the relative rotation.
  bool armedTranslation = false, armedRotation = false;
  for (int axis = 0; axis < cNumAxes; ++axis)
    (axis < Settings::cRotationX ? armedTranslation : armedRotation) |= mSpeculativeSides[axis] != ELimitSide::None;
  // The zeros stay in place when nothing is armed; a crossed or fixed axis never reads its value.
  float values[cNumAxes] = {};
  if (armedTranslation) {
    // A full measurement fills the rotation values too, so it also covers armed rotations.
    const Measurement now = Measure();
    for (int axis = 0; axis < cNumAxes; ++axis) values[axis] = now.values[axis];
  } else if (armedRotation) {
    MeasureRotations(values);
  }
  // An angular impulse changes the velocity at the attachment points, so each axis solves its
  // translation after its rotation.
  for (int i = 0; i < 3; ++i) {
    applied |= SolveLimit(mRotationParts[i], Settings::cRotationX + i, values[Settings::cRotationX + i], useBias);
    applied |= SolveLimit(mTranslationParts[i], i, values[i], useBias);
  }
  return applied;
}

template <class Part>
bool SixDOFConstraint::SolveLimit(Part& part, int axis, float value, bool useBias) {
  if (mLimitActive[axis]) {
    float lower, upper;
    GetLimitImpulseRange(axis, lower, upper);
    return part.SolveVelocityConstraint(mBody1, mBody2, lower, upper, useBias);
  }
  // Free axes and springy limits inside their range end here without an impulse.
  if (mSpeculativeSides[axis] == ELimitSide::None) return false;
  return SolveSpeculativeLimit(part, mBody1, mBody2, value, Range(axis), mSpeculativeSides[axis]);
}

// Corrects poses directly, and only for axes that were already acting at set-up. An axis that
// crossed its bound later in the step has mLimitActive false and waits for the next set-up.
bool SixDOFConstraint::SolvePositionConstraint(float, float baumgarte) {
  if (IsDetached()) return false;
  // One measurement serves every axis of this pass.
  const Measurement m = Measure();
  const Vec3 arm1 = m.r1 + m.d;
  bool applied = false;
  for (int i = 0; i < 3; ++i) {
    for (const int axis : {Settings::cRotationX + i, i}) {
      float error;
      // The order of the tests matters: LimitError writes error before it is compared with 0. The
      // limit is tested again at the current pose, so an axis already brought back inside is not
      // pulled further.
      if (!mLimitActive[axis] || mLimitSprings[axis].HasSpring() || !LimitError(axis, m.values[axis], error) ||
          error == 0.0f)
        continue;
      // Only a translation has an axis number equal to i. The parts built here are temporary, so
      // the impulses accumulated in the member parts for warm starting stay untouched.
      if (axis == i) {
        AxisConstraintPart rigid;
        rigid.CalculateConstraintProperties(mBody1, arm1, mBody2, m.r2, m.axes[i], SoftParams(), 0.0f);
        applied |= rigid.SolvePositionConstraint(mBody1, mBody2, error, baumgarte);
      } else {
        AngleConstraintPart rigid;
        rigid.CalculateConstraintProperties(mBody1, mBody2, m.axes[i], SoftParams(), 0.0f);
        applied |= rigid.SolvePositionConstraint(mBody1, mBody2, error, baumgarte);
      }
    }
  }
  return applied;
}

// Touches the parts alone; the limit states and measured values of the last set-up remain.
void SixDOFConstraint::ResetWarmStart() {
  for (int i = 0; i < 3; ++i) {
    mTranslationParts[i].Reset();
    mRotationParts[i].Reset();
    mTranslationMotorParts[i].Reset();
    mRotationMotorParts[i].Reset();
  }
}

// Uses the current poses rather than the stored arms, so the drawing is right even before the
// first set-up.
void SixDOFConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 p1 = WorldPoint(*mBody1, mLocalPoint1), p2 = WorldPoint(*mBody2, mLocalPoint2);
  renderer->DrawCoordinateSystem(Mat44::sRotationTranslation(mBody1->GetRotation() * mConstraintFrame1, p1), 0.25f);
  renderer->DrawCoordinateSystem(Mat44::sRotationTranslation(mBody2->GetRotation() * mConstraintFrame2, p2), 0.25f);
  renderer->DrawLine(p1, p2, cWhite);
}

// Order and content must match RestoreState and cStateSize. Modes, limits, motor settings and
// limit states are not written here, so the state belongs in a joint built from the same settings.
void SixDOFConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  for (int i = 0; i < 3; ++i) {
    mTranslationParts[i].SaveState(stream);
    mRotationParts[i].SaveState(stream);
    mTranslationMotorParts[i].SaveState(stream);
    mRotationMotorParts[i].SaveState(stream);
  }
}

// Which limits act is not restored here; the next SetupVelocityConstraint works it out from the
// poses.
void SixDOFConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  for (int i = 0; i < 3; ++i) {
    mTranslationParts[i].RestoreState(stream);
    mRotationParts[i].RestoreState(stream);
    mTranslationMotorParts[i].RestoreState(stream);
    mRotationMotorParts[i].RestoreState(stream);
  }
}

// Stops at the first broken rule. The reason is written only on failure, and a null why is
// allowed.
bool validate(const SixDOFConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  for (const Vec3* v : {&joint.mLocalPoint1, &joint.mLocalPoint2, &joint.mWorldArm1, &joint.mWorldArm2,
                        &joint.mWorldAxes[0], &joint.mWorldAxes[1], &joint.mWorldAxes[2]})
    if (v->w != 0.0f) return fail("six-DOF joint: a fourth lane is not 0");
  // The negated comparison also rejects NaN, which a plain "greater than" test would let through.
  for (const Quat* q : {&joint.mConstraintFrame1, &joint.mConstraintFrame2})
    if (!(std::fabs(q->LengthSq() - 1.0f) <= 1e-5f)) return fail("six-DOF joint: a constraint frame is not a unit rotation");
  for (int i = 0; i < 3; ++i) {
    const int rotation = SixDOFConstraintSettings::cRotationX + i;
    // Entry 0 is the translation and entry 1 the rotation about the same axis.
    const bool engaged[2] = {joint.mLimitActive[i] || joint.mSpeculativeSides[i] != ELimitSide::None,
                             joint.mLimitActive[rotation] || joint.mSpeculativeSides[rotation] != ELimitSide::None};
    // Checked in one direction only: an engaged limit whose part is inactive is accepted.
    if ((!engaged[0] && joint.mTranslationParts[i].IsActive()) || (!engaged[1] && joint.mRotationParts[i].IsActive()))
      return fail("six-DOF joint: a limit part is set up while its limit is inactive");
    for (const int axis : {i, rotation}) {
      if (joint.mSpeculativeSides[axis] == ELimitSide::None) continue;
      if (joint.mLimitActive[axis]) return fail("six-DOF joint: a limit is both crossed and armed ahead of its bound");
      if (joint.mAxisModes[axis] != SixDOFConstraintSettings::cLimited || joint.mLimitSprings[axis].HasSpring())
        return fail("six-DOF joint: a limit is armed that is not a rigid range");
    }
    if ((joint.mMotors[i].IsOff() && joint.mTranslationMotorParts[i].IsActive()) ||
        (joint.mMotors[rotation].IsOff() && joint.mRotationMotorParts[i].IsActive()))
      return fail("six-DOF joint: a motor part is set up with its motor off");
    // Passes why on, so a failing part can report its own reason.
    if (!validate(joint.mTranslationParts[i], why) || !validate(joint.mRotationParts[i], why) ||
        !validate(joint.mTranslationMotorParts[i], why) || !validate(joint.mRotationMotorParts[i], why))
      return false;
  }
  return true;
}

}  // namespace Qorvik
