// The path joint: set-up on the path point closest to body 2, the iterations
// of its six parts, drawing and the saved state.
#include "physics/constraints/PathConstraint.h"

#include "physics/body/Body.h"
#include "physics/constraints/FixedConstraint.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

namespace {

// Holds body 2 on a spline carried by body 1. Each set-up searches for the nearest path point and
// fixes a tangent, normal and binormal there for the whole step. The normal and binormal parts
// stop sideways motion, the motor, friction and end parts share the tangent, and the rotation part
// can hold the relative orientation. Warm start and iterations reuse the arms, axes and end state
// of that set-up, so it must run first, also after a restore, since those values are not saved.
// Drift is worked off by the bias of the velocity iterations alone.
constexpr float cEndMargin = 0.0001f;
// Affects drawing only; the closest-point search has its own sample count.
constexpr uint32_t cDrawSegments = 64;
constexpr Color cPathColor(0xFFFFFF00u);   // cyan
constexpr Color cPointColor(0xFF0000FFu);  // red

// The path motor's record as the shared drives read it: its spring is never
// used (the drives then take the 20 Hz default), and only mode 2 drives to a
// position; every other mode but off drives the velocity.
MotorSettings PathMotor(const MotorSettings& motor) {
  // Works on a copy, since the joint's record belongs to the owner and may be rewritten between
  // steps.
  MotorSettings drive = motor;
  drive.mSpring = SpringSettings{0.0f, 0.0f, 0.0f};
  // MotorSettings::IsPosition accepts everything but 0 and 1, so a mode of 3 would drive to a
  // position unless it were turned into cVelocity here.
  if (motor.mMode != MotorSettings::cOff && motor.mMode != MotorSettings::cPosition)
    drive.mMode = MotorSettings::cVelocity;
  return drive;
}

}  // namespace

// The path position is rebuilt from three components because validate() requires its fourth lane
// to be 0. The reference orientation is q1* · q2, body 2's rotation as seen from body 1, so
// turning both bodies together causes no error.
PathConstraint::PathConstraint(Body& body1, Body& body2, const PathConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::Path),
      mPath(settings.mPath),
      mPathPosition(settings.mPathPosition.x, settings.mPathPosition.y, settings.mPathPosition.z),
      mPathRotation(settings.mPathRotation),
      mPathFraction(settings.mPathFraction),
      mMaxFrictionForce(settings.mMaxFrictionForce),
      mRotationMode(settings.mRotationMode),
      mPositionMotor(settings.mPositionMotor),
      mInitialOrientation(body1.GetRotation().Conjugated() * body2.GetRotation()) {
  // A null path is allowed; set-up, warm start, solve and drawing each return early on it.
  if (mPath != nullptr) mPath->MakeReadOnly();
}

void PathConstraint::PathToWorld(Quat& rotation, Vec3& origin) const {
  const Quat q1 = mBody1->GetRotation();
  // Read right to left: path space to body 1's space, then to the world. With body 1 unrotated at
  // (10, 0, 0) and a path position of (0, 2, 0), the origin is (10, 2, 0).
  rotation = q1 * mPathRotation;
  origin = mBody1->GetPosition() + q1 * mPathPosition;
}

void PathConstraint::SetupVelocityConstraint(float dt) {
  if (IsDetached() || mPath == nullptr) return;
  const Vec3 x1 = mBody1->GetPosition(), x2 = mBody2->GetPosition();
  // mLocalPoint2 stays zero, so this is body 2's centre of mass and mArm2 below comes out as zero.
  const Vec3 p2 = x2 + mBody2->GetRotation() * mLocalPoint2;
  Quat rotation;
  Vec3 origin;
  PathToWorld(rotation, origin);

  // The point is taken into path space, so the spline itself need not be transformed. The previous
  // fraction is not an input to the search.
  mPathFraction = mPath->GetClosestPoint(rotation.InverseRotate(p2 - origin), cClosestPointSamples);
  Vec3 position, tangent, normal, binormal;
  mPath->GetPointOnPath(mPathFraction, position, tangent, normal, binormal);
  mPathPoint = origin + rotation * position;
  mTangent = rotation * tangent;
  mNormal = rotation * normal;
  mBinormal = rotation * binormal;

  // Body 1's arm reaches to the path point, not to body 2, so the reaction acts on body 1 where
  // the path is.
  mArm1 = mPathPoint - x1;
  mArm2 = p2 - x2;
  const Vec3 error = p2 - mPathPoint;
  const SoftParams soft = SoftParamsFromFrequency(mFrequency, mDamping, dt);

  mNormalPart.CalculateConstraintProperties(mBody1, mArm1, mBody2, mArm2, mNormal, soft, mNormal.Dot(error));
  mBinormalPart.CalculateConstraintProperties(mBody1, mArm1, mBody2, mArm2, mBinormal, soft, mBinormal.Dot(error));

  // Reset rather than skipped, so that no impulse from an earlier set-up is warm started in a free
  // mode.
  if (mRotationMode == PathConstraintSettings::cKeepOrientation)
    mRotationPart.CalculateConstraintProperties(mBody1, mBody2);
  else
    mRotationPart.Reset();

  const DriveFrame frame{mBody1, mBody2, mArm1, mArm2, mTangent};
  // The fraction stands in as the joint position: at 2.5 with a target of 4 the motor's error is
  // -1.5.
  mDrives.SetupMotor(mMotorPart, frame, PathMotor(mPositionMotor), EDriveKind::Linear, mPathFraction,
                     mPositionMotor.mTargetPosition, dt);
  mDrives.SetupFriction(mFrictionPart, frame, mMaxFrictionForce, dt);

  mEndState = 0;
  if (!mPath->IsLooping()) {
    // Fractions count points, so an open path of 5 points ends at 4 and its end state begins at
    // 3.9999. The start is tested first, so a path with a single point counts as its start.
    const float last = float(mPath->GetPointCount()) - 1.0f;
    if (mPathFraction <= cEndMargin)
      mEndState = -1;
    else if (mPathFraction >= last - cEndMargin)
      mEndState = 1;
  }
  // At an inner closest point the error is about perpendicular to the tangent; past an end it
  // gains a tangential part. With the start at the origin and tangent +x, body 2 at x = -0.2 gives
  // an error of -0.2.
  if (mEndState != 0)
    mEndPart.CalculateConstraintProperties(mBody1, mArm1, mBody2, mArm2, mTangent, soft, mTangent.Dot(error));
  else
    mEndPart.Deactivate();
}

void PathConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached() || mPath == nullptr) return;
  // Parts cleared at set-up carry no impulse, so they need no test here.
  mNormalPart.WarmStart(mBody1, mBody2, ratio);
  mBinormalPart.WarmStart(mBody1, mBody2, ratio);
  mRotationPart.WarmStart(mBody1, mBody2, ratio);
  mMotorPart.WarmStart(mBody1, mBody2, ratio);
  mFrictionPart.WarmStart(mBody1, mBody2, ratio);
  mEndPart.WarmStart(mBody1, mBody2, ratio);
}

bool PathConstraint::SolveVelocityConstraint(float dt, bool useBias) {
  if (IsDetached() || mPath == nullptr) return false;
  // Motor and friction go first so that the path, rotation and end parts, solved after them, have
  // the last word in each iteration. The |= evaluates its right side even when applied is already
  // true, so no part is skipped.
  bool applied = mDrives.SolveMotor(mMotorPart, mBody1, mBody2, useBias);
  applied |= mDrives.SolveFriction(mFrictionPart, mBody1, mBody2);
  if (mRotationPart.IsActive()) {
    // Measured afresh from the current rotations in each iteration, unlike the normal and binormal
    // errors, which stay as set up.
    const Vec3 error = OrientationError(mBody1->GetRotation(), mBody2->GetRotation(), mInitialOrientation);
    const SoftParams soft = SoftParamsFromFrequency(mFrequency, mDamping, dt);
    applied |= mRotationPart.SolveVelocityConstraint(mBody1, mBody2, error, soft, useBias);
  }
  applied |= mNormalPart.SolveVelocityConstraint(mBody1, mBody2, -cLargeImpulse, cLargeImpulse, useBias);
  applied |= mBinormalPart.SolveVelocityConstraint(mBody1, mBody2, -cLargeImpulse, cLargeImpulse, useBias);
  // The end parts push one way only: at the start forward along the tangent, at the end backward.
  // Body 2 can therefore leave an end towards the inside of the path unhindered.
  if (mEndState < 0)
    applied |= mEndPart.SolveVelocityConstraint(mBody1, mBody2, 0.0f, cLargeImpulse, useBias);
  else if (mEndState > 0)
    applied |= mEndPart.SolveVelocityConstraint(mBody1, mBody2, -cLargeImpulse, 0.0f, useBias);
  return applied;
}

// False reports that no correction was made.
bool PathConstraint::SolvePositionConstraint(float, float) { return false; }

void PathConstraint::ResetWarmStart() {
  mNormalPart.Reset();
  mBinormalPart.Reset();
  mMotorPart.Reset();
  mFrictionPart.Reset();
  mEndPart.Reset();
  mRotationPart.Reset();
}

void PathConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || mPath == nullptr || IsDetached()) return;
  Quat rotation;
  Vec3 origin;
  PathToWorld(rotation, origin);
  const float range = mPath->GetPathRange();
  Vec3 position, tangent, normal, binormal;
  mPath->GetPointOnPath(0.0f, position, tangent, normal, binormal);
  Vec3 previous = origin + rotation * position;
  for (uint32_t k = 1; k <= cDrawSegments; ++k) {
    // Multiplying before dividing makes the last step land exactly on the range. With a range of
    // 4, step 16 is drawn at fraction 1.
    mPath->GetPointOnPath((float(k) * range) / float(cDrawSegments), position, tangent, normal, binormal);
    const Vec3 next = origin + rotation * position;
    renderer->DrawLine(previous, next, cPathColor);
    previous = next;
  }
  // The marker is the path point of the last set-up, while the curve follows body 1's current
  // pose, so the two can differ slightly after a step.
  renderer->DrawMarker(mPathPoint, cPointColor, 0.1f);
}

void PathConstraint::SaveState(StreamOut& stream) const {
  // The order here is the format and must match RestoreState call for call. Nothing is skipped for
  // a null path or a cleared part, which keeps the block the same size.
  Constraint::SaveState(stream);
  stream.Write(mPathFraction);
  mNormalPart.SaveState(stream);
  mBinormalPart.SaveState(stream);
  mRotationPart.SaveState(stream);
  mMotorPart.SaveState(stream);
  mFrictionPart.SaveState(stream);
  mEndPart.SaveState(stream);
}

void PathConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  stream.Read(mPathFraction);
  mNormalPart.RestoreState(stream);
  mBinormalPart.RestoreState(stream);
  mRotationPart.RestoreState(stream);
  mMotorPart.RestoreState(stream);
  mFrictionPart.RestoreState(stream);
  mEndPart.RestoreState(stream);
}

bool validate(const PathConstraint& joint, std::string* why) {
  auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  for (const Vec3* v : {&joint.mPathPosition, &joint.mLocalPoint2, &joint.mArm1, &joint.mArm2, &joint.mTangent,
                        &joint.mNormal, &joint.mBinormal, &joint.mPathPoint})
    if (v->w != 0.0f) return fail("path joint: a fourth lane is not 0");
  if (joint.mLocalPoint2 != Vec3::sZero()) return fail("path joint: body 2 is not held at its centre of mass");
  if (joint.mEndState < -1 || joint.mEndState > 1) return fail("path joint: end state out of range");
  // Checked one way only: an inactive end part at an end is accepted.
  if (joint.mEndState == 0 && joint.mEndPart.IsActive()) return fail("path joint: end part active away from the ends");
  // Negated like the test in SetupFriction, so a NaN force also demands an inactive part.
  if (!(joint.mMaxFrictionForce > 0.0f) && joint.mFrictionPart.IsActive())
    return fail("path joint: friction part active without a friction force");
  if (joint.mRotationMode != PathConstraintSettings::cKeepOrientation && joint.mRotationPart.IsActive())
    return fail("path joint: rotation part active in a free rotation mode");
  // The nested checks are handed why themselves, so their message is kept instead of being
  // replaced through fail. The chain below stops at the first part that fails.
  if (joint.mPath != nullptr && !validate(*joint.mPath, why)) return false;
  return validate(joint.mNormalPart, why) && validate(joint.mBinormalPart, why) && validate(joint.mMotorPart, why) &&
         validate(joint.mFrictionPart, why) && validate(joint.mEndPart, why) && validate(joint.mRotationPart, why);
}

}  // namespace Qorvik
