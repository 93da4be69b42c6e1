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

const Vec3 cFrameAxes[3] = {Vec3::sAxisX(), Vec3::sAxisY(), Vec3::sAxisZ()};

}  // namespace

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

SixDOFConstraint::Measurement SixDOFConstraint::Measure() const {
  Measurement m;
  m.r1 = Arm(*mBody1, mLocalPoint1);
  m.r2 = Arm(*mBody2, mLocalPoint2);
  m.d = Separation(*mBody1, m.r1, *mBody2, m.r2);
  const Quat frame1 = mBody1->GetRotation() * mConstraintFrame1;
  Quat relative = frame1.Conjugated() * (mBody2->GetRotation() * mConstraintFrame2);
  if (relative.w < 0.0f) relative = Quat(-relative.x, -relative.y, -relative.z, relative.w);
  for (int i = 0; i < 3; ++i) {
    m.axes[i] = frame1 * cFrameAxes[i];
    m.values[i] = m.d.Dot(m.axes[i]);
  }
  m.values[Settings::cRotationX] = 2.0f * relative.x;
  m.values[Settings::cRotationY] = 2.0f * relative.y;
  m.values[Settings::cRotationZ] = 2.0f * relative.z;
  return m;
}

bool SixDOFConstraint::LimitError(int axis, float v, float& error) const {
  error = 0.0f;
  if (mAxisModes[axis] == Settings::cFixed) {
    error = v;
    return true;
  }
  if (mAxisModes[axis] != Settings::cLimited) return false;
  if (v < mLimitMin[axis])
    error = v - mLimitMin[axis];
  else if (v > mLimitMax[axis])
    error = v - mLimitMax[axis];
  else
    return false;
  return true;
}

void SixDOFConstraint::GetLimitImpulseRange(int axis, float& lower, float& upper) const {
  if (mAxisModes[axis] == Settings::cLimited) {
    LimitImpulseRange(mAxisErrors[axis], lower, upper);
  } else {
    lower = -cLargeImpulse;
    upper = cLargeImpulse;
  }
}

void SixDOFConstraint::SetupVelocityConstraint(float dt) {
  if (IsDetached()) return;
  const Measurement m = Measure();
  mWorldArm1 = m.r1;
  mWorldArm2 = m.r2;
  for (int i = 0; i < 3; ++i) mWorldAxes[i] = m.axes[i];
  for (int axis = 0; axis < cNumAxes; ++axis) mAxisValues[axis] = m.values[axis];

  // A limit without a spring of its own is as soft as the joint.
  const SoftParams jointSoft = SoftParamsFromFrequency(mFrequency, mDamping, dt);
  // Body 1's arm reaches body 2's attachment point.
  const Vec3 arm1 = m.r1 + m.d;
  for (int i = 0; i < 3; ++i) {
    const DriveFrame frame{mBody1, mBody2, arm1, m.r2, m.axes[i]};
    const int translation = i, rotation = Settings::cRotationX + i;

    mLimitActive[translation] = LimitError(translation, m.values[translation], mAxisErrors[translation]);
    if (mLimitActive[translation])
      CalculateJointSpringProperties(mTranslationParts[i], frame, mLimitSprings[translation], dt,
                                     mAxisErrors[translation], jointSoft);
    else
      mTranslationParts[i].Deactivate();

    mLimitActive[rotation] = LimitError(rotation, m.values[rotation], mAxisErrors[rotation]);
    if (mLimitActive[rotation])
      CalculateJointSpringProperties(mRotationParts[i], frame, mLimitSprings[rotation], dt, mAxisErrors[rotation],
                                     jointSoft);
    else
      mRotationParts[i].Deactivate();

    mDrives[translation].SetupMotor(mTranslationMotorParts[i], frame, mMotors[translation], EDriveKind::Linear,
                                    m.values[translation], mMotors[translation].mTargetPosition, dt);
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

bool SixDOFConstraint::SolveVelocityConstraint(float, bool useBias) {
  if (IsDetached()) return false;
  bool applied = false;
  for (int i = 0; i < 3; ++i) {
    applied |= mDrives[i].SolveMotor(mTranslationMotorParts[i], mBody1, mBody2, useBias);
    applied |= mDrives[Settings::cRotationX + i].SolveMotor(mRotationMotorParts[i], mBody1, mBody2, useBias);
  }
  for (int i = 0; i < 3; ++i) {
    float lower, upper;
    if (mLimitActive[Settings::cRotationX + i]) {
      GetLimitImpulseRange(Settings::cRotationX + i, lower, upper);
      applied |= mRotationParts[i].SolveVelocityConstraint(mBody1, mBody2, lower, upper, useBias);
    }
    if (mLimitActive[i]) {
      GetLimitImpulseRange(i, lower, upper);
      applied |= mTranslationParts[i].SolveVelocityConstraint(mBody1, mBody2, lower, upper, useBias);
    }
  }
  return applied;
}

bool SixDOFConstraint::SolvePositionConstraint(float, float baumgarte) {
  if (IsDetached()) return false;
  // One measurement serves every axis of this pass.
  const Measurement m = Measure();
  const Vec3 arm1 = m.r1 + m.d;
  bool applied = false;
  for (int i = 0; i < 3; ++i) {
    for (const int axis : {Settings::cRotationX + i, i}) {
      float error;
      if (!mLimitActive[axis] || mLimitSprings[axis].HasSpring() || !LimitError(axis, m.values[axis], error) ||
          error == 0.0f)
        continue;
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

void SixDOFConstraint::ResetWarmStart() {
  for (int i = 0; i < 3; ++i) {
    mTranslationParts[i].Reset();
    mRotationParts[i].Reset();
    mTranslationMotorParts[i].Reset();
    mRotationMotorParts[i].Reset();
  }
}

void SixDOFConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 p1 = WorldPoint(*mBody1, mLocalPoint1), p2 = WorldPoint(*mBody2, mLocalPoint2);
  renderer->DrawCoordinateSystem(Mat44::sRotationTranslation(mBody1->GetRotation() * mConstraintFrame1, p1), 0.25f);
  renderer->DrawCoordinateSystem(Mat44::sRotationTranslation(mBody2->GetRotation() * mConstraintFrame2, p2), 0.25f);
  renderer->DrawLine(p1, p2, cWhite);
}

void SixDOFConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  for (int i = 0; i < 3; ++i) {
    mTranslationParts[i].SaveState(stream);
    mRotationParts[i].SaveState(stream);
    mTranslationMotorParts[i].SaveState(stream);
    mRotationMotorParts[i].SaveState(stream);
  }
}

void SixDOFConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  for (int i = 0; i < 3; ++i) {
    mTranslationParts[i].RestoreState(stream);
    mRotationParts[i].RestoreState(stream);
    mTranslationMotorParts[i].RestoreState(stream);
    mRotationMotorParts[i].RestoreState(stream);
  }
}

bool validate(const SixDOFConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  for (const Vec3* v : {&joint.mLocalPoint1, &joint.mLocalPoint2, &joint.mWorldArm1, &joint.mWorldArm2,
                        &joint.mWorldAxes[0], &joint.mWorldAxes[1], &joint.mWorldAxes[2]})
    if (v->w != 0.0f) return fail("six-DOF joint: a fourth lane is not 0");
  for (const Quat* q : {&joint.mConstraintFrame1, &joint.mConstraintFrame2})
    if (!(std::fabs(q->LengthSq() - 1.0f) <= 1e-5f)) return fail("six-DOF joint: a constraint frame is not a unit rotation");
  for (int i = 0; i < 3; ++i) {
    const int rotation = SixDOFConstraintSettings::cRotationX + i;
    if ((!joint.mLimitActive[i] && joint.mTranslationParts[i].IsActive()) ||
        (!joint.mLimitActive[rotation] && joint.mRotationParts[i].IsActive()))
      return fail("six-DOF joint: a limit part is set up while its limit is inactive");
    if ((joint.mMotors[i].IsOff() && joint.mTranslationMotorParts[i].IsActive()) ||
        (joint.mMotors[rotation].IsOff() && joint.mRotationMotorParts[i].IsActive()))
      return fail("six-DOF joint: a motor part is set up with its motor off");
    if (!validate(joint.mTranslationParts[i], why) || !validate(joint.mRotationParts[i], why) ||
        !validate(joint.mTranslationMotorParts[i], why) || !validate(joint.mRotationMotorParts[i], why))
      return false;
  }
  return true;
}

}  // namespace Qorvik
