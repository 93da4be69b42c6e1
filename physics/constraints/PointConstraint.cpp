// The point joint.
#include "physics/constraints/PointConstraint.h"

#include "physics/body/Body.h"
#include "physics/constraints/JointAnchors.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

using namespace JointAnchors;

// Both anchors are converted with the poses the bodies have at this moment, so from here on each
// anchor travels with its own body.
PointConstraint::PointConstraint(Body& body1, Body& body2, const PointConstraintSettings& settings)
    : TwoBodyConstraint(body1, body2, settings, EConstraintSubType::Point),
      mLocalPoint1(PointToLocal(body1, settings.mSpace, settings.mPoint1)),
      mLocalPoint2(PointToLocal(body2, settings.mSpace, settings.mPoint2)) {}

// The detached test must come first, because the conversion reads the pose through mBody1. Only
// the local anchor changes; the part is not rebuilt here.
void PointConstraint::SetPoint1(EConstraintSpace space, const Vec3& point) {
  if (IsDetached()) return;
  mLocalPoint1 = PointToLocal(*mBody1, space, point);
}

void PointConstraint::SetPoint2(EConstraintSpace space, const Vec3& point) {
  if (IsDetached()) return;
  mLocalPoint2 = PointToLocal(*mBody2, space, point);
}

void PointConstraint::SetupVelocityConstraint(float) {
  if (IsDetached()) return;
  SetupPoint(mPointPart, *mBody1, mLocalPoint1, *mBody2, mLocalPoint2);
}

void PointConstraint::WarmStartVelocityConstraint(float ratio) {
  if (IsDetached()) return;
  mPointPart.WarmStart(mBody1, mBody2, ratio);
}

bool PointConstraint::SolveVelocityConstraint(float dt, bool useBias) {
  if (IsDetached()) return false;
  const SoftParams soft = SoftParamsFromFrequency(mFrequency, mDamping, dt);
  const bool applied = SolvePointVelocity(mPointPart, *mBody1, mLocalPoint1, *mBody2, mLocalPoint2,
                                          mRefreshEveryIteration, soft, useBias);
  // Breaking is judged on the length of the whole accumulated impulse, not on the change of this
  // iteration, so the call has to follow the solve. It is made even when the solve applied
  // nothing.
  UpdateBreaking(mPointPart.GetTotalLambda().Length(), dt);
  return applied;
}

bool PointConstraint::SolvePositionConstraint(float, float baumgarte) {
  if (IsDetached()) return false;
  return SolvePointPosition(mPointPart, *mBody1, mLocalPoint1, *mBody2, mLocalPoint2, baumgarte);
}

void PointConstraint::ResetWarmStart() { mPointPart.Reset(); }

// Both points come from the current poses, so the white line between them shows how far the
// anchors have drifted apart.
void PointConstraint::DrawConstraint(DebugRenderer* renderer) const {
  if (renderer == nullptr || IsDetached()) return;
  const Vec3 p1 = WorldPoint(*mBody1, mLocalPoint1), p2 = WorldPoint(*mBody2, mLocalPoint2);
  DrawAnchorMarkers(*renderer, p1, p2);
  renderer->DrawLine(p1, p2, cWhite);
}

void PointConstraint::SaveState(StreamOut& stream) const {
  Constraint::SaveState(stream);
  mPointPart.SaveState(stream);
}

// Reads in the order SaveState writes: the base block, then the part. The anchors are not in the
// stream, so a SetPoint1 or SetPoint2 made after saving is not undone.
void PointConstraint::RestoreState(StreamIn& stream) {
  Constraint::RestoreState(stream);
  mPointPart.RestoreState(stream);
}

// The first failure found ends the check. The joint's own anchors are tested before the part,
// which reports through the same string.
bool validate(const PointConstraint& joint, std::string* why) {
  if (joint.mLocalPoint1.w != 0.0f || joint.mLocalPoint2.w != 0.0f) {
    if (why != nullptr) *why = "point joint: a fourth lane is not 0";
    return false;
  }
  return validate(joint.mPointPart, why);
}

}  // namespace Qorvik
