// The constraint base's own behaviour: construction from the settings header,
// the breaking rule, the base state block, and the conversions of settings
// points, axes and frames into body space.
#include "physics/constraints/Constraint.h"

#include <cmath>

#include "physics/body/Body.h"
#include "physics/core/CoreStreams.h"

namespace Qorvik {

const char* ConstraintSubTypeName(EConstraintSubType subType) {
  static const char* const cNames[] = {"Fixed", "Point",         "Hinge", "Slider", "Distance", "Cone",   "SwingTwist",
                                       "SixDOF", "Path", "RackAndPinion", "Gear",  "Pulley",   "Vehicle"};
  const uint32_t index = uint32_t(subType);
  return index < sizeof(cNames) / sizeof(cNames[0]) ? cNames[index] : "?";
}

Constraint::Constraint(const ConstraintSettings& settings, EConstraintSubType subType)
    : mBreakThreshold(settings.mBreakThreshold), mUserData(settings.mUserData), mSubType(subType) {}

bool Constraint::SolvePositionConstraint(float, float) { return false; }

void Constraint::ResetWarmStart() {}

void Constraint::DrawConstraint(DebugRenderer*) const {}

void Constraint::DrawConstraintLimits(DebugRenderer*) const {}

void Constraint::SaveState(StreamOut& stream) const {
  stream.Write(uint8_t(mEnabled ? 1 : 0));
  stream.Write(uint8_t(mBroken ? 1 : 0));
  stream.Write(mLastImpulse);
}

void Constraint::RestoreState(StreamIn& stream) {
  uint8_t enabled = 0, broken = 0;
  stream.Read(enabled);
  stream.Read(broken);
  stream.Read(mLastImpulse);
  mEnabled = enabled != 0;
  mBroken = broken != 0;
}

Vec3 Constraint::GetTotalLambdaPosition() const { return Vec3::sZero(); }

Vec3 Constraint::GetTotalLambdaRotation() const { return Vec3::sZero(); }

void Constraint::UpdateBreaking(float lastImpulse, float dt) {
  mLastImpulse = lastImpulse;
  if (dt > 0.0f && lastImpulse / dt > mBreakThreshold) mBroken = true;
}

Vec3 PointToLocal(const Body& body, EConstraintSpace space, const Vec3& point) {
  if (space != EConstraintSpace::World) return point;
  return body.GetRotation().InverseRotate(point - body.GetPosition());
}

namespace {

// v / |v|, or (1, 0, 0) when nothing is left of it: the fallback of
// constraint axes, unlike the engine's (0, 1, 0) for normals. An axis so long
// that its squared length overflows is scaled down first (divided by the
// infinite length it would become zero); one with an infinite or NaN
// component has no direction and falls back too.
Vec3 NormalizedOrX(const Vec3& v) {
  const float lenSq = v.LengthSq();
  if (lenSq > 1e-24f && std::isfinite(lenSq)) return v / std::sqrt(lenSq);
  if (std::isinf(lenSq) && v.IsFinite()) {
    const Vec3 scaled = v / v.Abs().ReduceMax();
    return scaled / scaled.Length();
  }
  return Vec3::sAxisX();
}

}  // namespace

Vec3 AxisToLocal(const Body& body, EConstraintSpace space, const Vec3& axis) {
  const Vec3 local = space == EConstraintSpace::World ? body.GetRotation().InverseRotate(axis) : axis;
  return NormalizedOrX(local);
}

Vec3 BranchlessPerpendicular1(const Vec3& n) {
  Vec3 u, v;
  PerpendicularPair(n, u, v);
  return u;
}

namespace {

bool MakePerpendicular(const Vec3& v, const Vec3& axis, Vec3& out) {
  Vec3 n = v - axis * v.Dot(axis);
  const float lengthSq = n.LengthSq();
  if (!(lengthSq > 1e-6f)) return false;
  n = n / std::sqrt(lengthSq);
  n = n - axis * n.Dot(axis);
  out = n / n.Length();
  return true;
}

}  // namespace

Vec3 PerpendicularAxis(const Vec3& v, const Vec3& axis, const Vec3& fallback) {
  Vec3 n;
  if (MakePerpendicular(v, axis, n) || MakePerpendicular(fallback, axis, n)) return n;
  return BranchlessPerpendicular1(axis);
}

Vec3 BranchlessPerpendicular2(const Vec3& n) {
  Vec3 u, v;
  PerpendicularPair(n, u, v);
  return v;
}

Quat BasisToQuat(const Vec3& x, const Vec3& y) {
  const Vec3 axisX = NormalizedOrX(x);
  // "Nothing left" is relative to y: a y along x leaves a remainder of
  // rounding (about 1e-7 of it), which normalised would point along x and
  // give a degenerate frame. Less than a thousandth of y left, or a y with
  // no direction, takes the branchless perpendicular; what is kept is made
  // perpendicular twice, since dividing a short remainder magnifies what
  // rounding left along x.
  Vec3 axisY = y - axisX * y.Dot(axisX);
  const float lenSq = axisY.LengthSq();
  if (lenSq > 1e-6f * y.LengthSq() && std::isfinite(lenSq)) {
    axisY = axisY / std::sqrt(lenSq);
    axisY = axisY - axisX * axisY.Dot(axisX);
    axisY = axisY / axisY.Length();
  } else {
    axisY = BranchlessPerpendicular1(axisX);
  }
  const Vec3 axisZ = axisX.Cross(axisY);
  // The matrix-to-quaternion conversion is the trace method with the ties
  // falling to the later branch, exactly Mat44's.
  return Mat44(axisX, axisY, axisZ, Vec3::sZero()).GetQuaternion();
}

}  // namespace Qorvik
