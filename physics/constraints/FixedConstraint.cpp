// The fixed joint and the orientation error of a welded pair.
#include "physics/constraints/FixedConstraint.h"

#include "physics/body/Body.h"
#include "physics/constraints/JointAnchors.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

using namespace JointAnchors;

// Welds two bodies by driving an orientation error and an anchor gap to zero. Construction
// captures the local anchors and the relative rotation, set-up prepares both parts from the
// current poses, and warm starting, velocity iterations and position iterations then work on those
// parts. Both solve passes measure rotation with this function and handle it before the point. The
// impulses kept in the parts link one step to the next and are what saving, restoring and
// resetting act on.
Vec3 OrientationError(const Quat& q1, const Quat& q2, const Quat& initialRelativeRotation) {
  const Quat d = q2 * (q1 * initialRelativeRotation).Conjugated();
  // q and -q are the same rotation, so flipping on negative w picks the shorter way round. A
  // deviation of 0.2 rad gives 2·sin(0.1) ≈ 0.1997.
  const Vec3 v = d.w < 0.0f ? -d.GetXYZ() : d.GetXYZ();
  return v * 2.0f;
}

FixedConstraint::FixedConstraint(Body& body1, Body& body2, const FixedConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::Fixed) {
  if (settings.mAutoDetectPoint) {
    // With unrotated bodies centred at x = 0 and x = 4 the anchor is x = 2, stored as +2 for body
    // 1 and -2 for body 2.
    const Vec3 anchor = (body1.GetPosition() + body2.GetPosition()) * 0.5f;
    mLocalPoint1 = body1.GetRotation().InverseRotate(anchor - body1.GetPosition());
    mLocalPoint2 = body2.GetRotation().InverseRotate(anchor - body2.GetPosition());
  } else {
    mLocalPoint1 = PointToLocal(body1, settings.mSpace, settings.mPoint1);
    mLocalPoint2 = PointToLocal(body2, settings.mSpace, settings.mPoint2);
  }
  // Chosen so that q1 · initial = q2 now, which makes the orientation error start at zero.
  mInitialRelativeRotation = body1.GetRotation().Conjugated() * body2.GetRotation();
}

void FixedConstraint::SetupVelocityConstraint(float) {
  if (IsDetached()) return;
  SetupPoint(mPointPart, *mBody1, mLocalPoint1, *mBody2, mLocalPoint2);
  mRotationPart.CalculateConstraintProperties(mBody1, mBody2);
}

void FixedConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  mPointPart.WarmStart(mBody1, mBody2, ratio);
  mRotationPart.WarmStart(mBody1, mBody2, ratio);
}

bool FixedConstraint::SolveVelocityConstraint(float dt, bool useBias) {
  if (IsDetached()) return false;
  const SoftParams soft = SoftParamsFromFrequency(mFrequency, mDamping, dt);
  const Vec3 error = OrientationError(mBody1->GetRotation(), mBody2->GetRotation(), mInitialRelativeRotation);
  // Velocity iterations move no body, so the point part's arms and
  // separation are those the rotation part saw.
  bool applied = mRotationPart.SolveVelocityConstraint(mBody1, mBody2, error, soft, useBias);
  applied |= SolvePointVelocity(mPointPart, *mBody1, mLocalPoint1, *mBody2, mLocalPoint2, mRefreshEveryIteration,
                                soft, useBias);
  // Only the point part's accumulated impulse counts towards breaking; the rotation part's does
  // not.
  UpdateBreaking(mPointPart.GetTotalLambda().Length(), dt);
  return applied;
}

bool FixedConstraint::SolvePositionConstraint(float, float baumgarte) {
  if (IsDetached()) return false;
  const Vec3 error = OrientationError(mBody1->GetRotation(), mBody2->GetRotation(), mInitialRelativeRotation);
  // Position iterations turn the bodies, so the rotation part is rebuilt from the present
  // orientations on each call instead of reusing the velocity set-up.
  mRotationPart.CalculateConstraintProperties(mBody1, mBody2);
  bool applied = mRotationPart.SolvePositionConstraint(mBody1, mBody2, error, baumgarte);
  applied |= SolvePointPosition(mPointPart, *mBody1, mLocalPoint1, *mBody2, mLocalPoint2, baumgarte);
  return applied;
}

void FixedConstraint::ResetWarmStart() {
  mPointPart.Reset();
  mRotationPart.Reset();
}

// The white line shows the anchor gap. The two frames differ by the welded relative rotation, so
// they need not line up even when the joint holds exactly.
void FixedConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 p1 = WorldPoint(*mBody1, mLocalPoint1), p2 = WorldPoint(*mBody2, mLocalPoint2);
  DrawAnchorMarkers(*renderer, p1, p2);
  renderer->DrawLine(p1, p2, cWhite);
  renderer->DrawCoordinateSystem(Mat44::sRotationTranslation(mBody1->GetRotation(), p1), 0.2f);
  renderer->DrawCoordinateSystem(Mat44::sRotationTranslation(mBody2->GetRotation(), p2), 0.2f);
}

void FixedConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  mPointPart.SaveState(stream);
  mRotationPart.SaveState(stream);
}

// The read order must mirror SaveState: base block, point part, rotation part.
void FixedConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  mPointPart.RestoreState(stream);
  mRotationPart.RestoreState(stream);
}

bool validate(const FixedConstraint& joint, std::string* why) {
  if (joint.mLocalPoint1.w != 0.0f || joint.mLocalPoint2.w != 0.0f) {
    if (why != nullptr) *why = "fixed joint: a fourth lane is not 0";
    return false;
  }
  return validate(joint.mPointPart, why) && validate(joint.mRotationPart, why);
}

}  // namespace Qorvik
