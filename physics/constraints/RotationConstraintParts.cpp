// The rotation-euler, hinge-rotation and swing-twist parts with their
// owners' warm start, iterations and position corrections.
#include "physics/constraints/RotationConstraintParts.h"

#include <cmath>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/JointDrives.h"
#include "physics/core/Trig.h"

namespace Qorvik {

using namespace ConstraintBody;

namespace {


bool Fail(std::string* why, const char* what) {
  if (why != nullptr) *why = what;
  return false;
}

bool AllFinite3x3(const Mat44& m) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      if (!std::isfinite(m(r, c))) return false;
  return true;
}

// Upper 3×3 of a + b.
Mat44 Sum3x3(const Mat44& a, const Mat44& b) {
  Mat44 s = Mat44::sZero();
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) s(r, c) = a(r, c) + b(r, c);
  return s;
}

// Turns the dynamic ones of two bodies by -I1⁻¹·impulse and +I2⁻¹·impulse.
void RotateBodies(Body* body1, const Mat44& invInertia1, Body* body2, const Mat44& invInertia2, const Vec3& impulse) {
  if (MotionProperties* mp1 = DynamicMotion(body1)) RotateBody(*body1, *mp1, -invInertia1.Multiply3x3(impulse));
  if (MotionProperties* mp2 = DynamicMotion(body2)) RotateBody(*body2, *mp2, invInertia2.Multiply3x3(impulse));
}

void ApplyAngularImpulse(Body* body1, const Mat44& invInertia1, Body* body2, const Mat44& invInertia2,
                         const Vec3& impulse) {
  if (MotionProperties* mp1 = DynamicMotion(body1)) AddAngularVelocity(*mp1, -invInertia1.Multiply3x3(impulse));
  if (MotionProperties* mp2 = DynamicMotion(body2)) AddAngularVelocity(*mp2, invInertia2.Multiply3x3(impulse));
}

}  // namespace

// ---------------------------------------------------------------------------

void RotationEulerConstraintPart::CalculateConstraintProperties(const Body* body1, const Body* body2) {
  mInvInertia1 = InverseInertia(body1);
  mInvInertia2 = InverseInertia(body2);
  const Mat44 sum = Sum3x3(mInvInertia1, mInvInertia2);
  // Rotations locked on both bodies take no mass; a sum so near singular
  // that its inverse overflows would push without bound, and none at all
  // (two bodies that cannot turn) has nothing to lock.
  mActive = EffectiveMass(sum, mEffectiveMass);
}

bool RotationEulerConstraintPart::SolveVelocityConstraint(Body* body1, Body* body2, const Vec3& error,
                                                          const SoftParams& soft, bool useBias) {
  if (!mActive) return false;
  const Vec3 w1 = AngularVelocity(body1), w2 = AngularVelocity(body2);
  Vec3 lambda;
  if (useBias)
    lambda = mEffectiveMass.Multiply3x3(((w2 - w1) + error * soft.mBiasRate) * -soft.mMassScale) -
             mTotalLambda * soft.mImpulseScale;
  else
    lambda = mEffectiveMass.Multiply3x3(w1 - w2);
  return Accumulate(body1, body2, lambda);
}

void RotationEulerConstraintPart::ApplyLambda(Body* body1, Body* body2, const Vec3& impulse) {
  ApplyAngularImpulse(body1, mInvInertia1, body2, mInvInertia2, impulse);
}

bool RotationEulerConstraintPart::SolvePositionConstraint(Body* body1, Body* body2, const Vec3& error,
                                                          float baumgarte) {
  if (!mActive || error == Vec3::sZero()) return false;
  RotateBodies(body1, mInvInertia1, body2, mInvInertia2, mEffectiveMass.Multiply3x3(error * -baumgarte));
  return true;
}

// ---------------------------------------------------------------------------

void HingeRotationConstraintPart::CalculateConstraintProperties(const Body* body1, const Vec3& hingeAxis1,
                                                                const Body* body2, const Vec3& hingeAxis2) {
  mB1 = BranchlessPerpendicular1(hingeAxis1);
  mB2 = BranchlessPerpendicular2(hingeAxis1);
  mA1 = hingeAxis1;
  mA2 = hingeAxis2;
  mInvInertia1 = InverseInertia(body1);
  mInvInertia2 = InverseInertia(body2);
  const Mat44 sum = Sum3x3(mInvInertia1, mInvInertia2);
  const float k00 = mB1.Dot(sum.Multiply3x3(mB1));
  const float k01 = mB1.Dot(sum.Multiply3x3(mB2));
  const float k11 = mB2.Dot(sum.Multiply3x3(mB2));
  const float det = k00 * k11 - k01 * k01;
  mActive = std::fabs(det) > 1e-20f;
  if (mActive) {
    mEffectiveMass00 = k11 / det;
    mEffectiveMass01 = -k01 / det;
    mEffectiveMass11 = k00 / det;
    mActive = std::isfinite(mEffectiveMass00) && std::isfinite(mEffectiveMass01) && std::isfinite(mEffectiveMass11);
  }
  if (!mActive) mEffectiveMass00 = mEffectiveMass01 = mEffectiveMass11 = 0.0f;
}

void HingeRotationConstraintPart::ApplyLambda(Body* body1, Body* body2, const Vec3& impulse) {
  ApplyAngularImpulse(body1, mInvInertia1, body2, mInvInertia2, impulse);
}

bool HingeRotationConstraintPart::SolveVelocityConstraint(Body* body1, Body* body2, const SoftParams& soft,
                                                          bool useBias) {
  if (!mActive) return false;
  Vec3 delta = AngularVelocity(body2) - AngularVelocity(body1);
  if (useBias) delta += mA1.Cross(mA2) * soft.mBiasRate;
  const float j0 = mB1.Dot(delta), j1 = mB2.Dot(delta);
  const float massScale = useBias ? soft.mMassScale : 1.0f;
  const float impulseScale = useBias ? soft.mImpulseScale : 0.0f;
  const float lambda1 =
      -massScale * (mEffectiveMass00 * j0 + mEffectiveMass01 * j1) - impulseScale * mTotalLambda.Dot(mB1);
  const float lambda2 =
      -massScale * (mEffectiveMass01 * j0 + mEffectiveMass11 * j1) - impulseScale * mTotalLambda.Dot(mB2);
  return Accumulate(body1, body2, mB1 * lambda1 + mB2 * lambda2);
}

bool HingeRotationConstraintPart::SolvePositionConstraint(Body* body1, Body* body2, float baumgarte) {
  if (!mActive) return false;
  const Vec3 error = mA1.Cross(mA2);
  const float c0 = mB1.Dot(error), c1 = mB2.Dot(error);
  if (c0 == 0.0f && c1 == 0.0f) return false;
  const float lambda1 = -baumgarte * (mEffectiveMass00 * c0 + mEffectiveMass01 * c1);
  const float lambda2 = -baumgarte * (mEffectiveMass01 * c0 + mEffectiveMass11 * c1);
  RotateBodies(body1, mInvInertia1, body2, mInvInertia2, mB1 * lambda1 + mB2 * lambda2);
  return true;
}

// ---------------------------------------------------------------------------

namespace {

// The limit test of one angle against [minimum, maximum]: the signed amount
// beyond it, and whether it is beyond at all.
void TestLimit(float angle, float minimum, float maximum, float& error, bool& active) {
  if (angle < minimum) {
    error = angle - minimum;
    active = true;
  } else if (angle > maximum) {
    error = angle - maximum;
    active = true;
  } else {
    error = 0.0f;
    active = false;
  }
}

}  // namespace

void SwingTwistConstraintPart::SetLimits(float twistMin, float twistMax, float swingYMin, float swingYMax,
                                         float swingZMin, float swingZMax) {
  mTwistMin = twistMin;
  mTwistMax = twistMax;
  mSwingYMin = swingYMin;
  mSwingYMax = swingYMax;
  mSwingZMin = swingZMin;
  mSwingZMax = swingZMax;
}

void SwingTwistConstraintPart::MeasureAngles(const Quat& q, float& twistAngle, float& swingYAngle,
                                             float& swingZAngle) {
  // Twist is the rotation about X left in q; swing the rest.
  const Quat t(q.x, 0.0f, 0.0f, q.w);
  const float length = t.Length();
  const Quat twist = length < 1e-12f ? Quat::sIdentity() : Quat(t.x / length, 0.0f, 0.0f, t.w / length);
  const Quat swing = q * twist.Conjugated();

  twistAngle = 2.0f * ATan2(twist.x, twist.w);
  if (twistAngle > cConstraintPi)
    twistAngle -= cConstraintTwoPi;
  else if (twistAngle < -cConstraintPi)
    twistAngle += cConstraintTwoPi;
  swingYAngle = 2.0f * ATan2(swing.y, swing.w);
  swingZAngle = 2.0f * ATan2(swing.z, swing.w);
}

SwingTwistConstraintPart::Ellipse SwingTwistConstraintPart::GetEllipse() const {
  Ellipse e;
  e.halfY = FMax(std::fabs(mSwingYMin), std::fabs(mSwingYMax));
  e.halfZ = FMax(std::fabs(mSwingZMin), std::fabs(mSwingZMax));
  e.y = mSwingMode != cSwingPyramid && e.halfY > 0.0f;
  e.z = mSwingMode != cSwingPyramid && e.halfZ > 0.0f;
  return e;
}

float SwingTwistConstraintPart::Ellipse::Reach(float swingY, float swingZ) const {
  float e = 0.0f;
  if (y) e += (swingY / halfY) * (swingY / halfY);
  if (z) e += (swingZ / halfZ) * (swingZ / halfZ);
  return std::sqrt(e);
}

float SwingTwistConstraintPart::Ellipse::Gap(float swingY, float swingZ, float& normalY, float& normalZ) const {
  // The reach H grows fastest along its gradient g: to first order a swing
  // of s along g's direction meets the rim when s = (1 − H)·H / |g|.
  const float h = Reach(swingY, swingZ);
  const float gy = y ? swingY / (halfY * halfY) : 0.0f, gz = z ? swingZ / (halfZ * halfZ) : 0.0f;
  const float g = std::sqrt(gy * gy + gz * gz);
  if (g > 1e-12f && std::isfinite(g)) {
    normalY = gy / g;
    normalZ = gz / g;
    return (1.0f - h) * h / g;
  }
  // At the centre every way out is as near as the nearest rim.
  normalY = y ? 1.0f : 0.0f;
  normalZ = y ? 0.0f : 1.0f;
  return y && z ? FMin(halfY, halfZ) : (y ? halfY : halfZ);
}

void SwingTwistConstraintPart::TestLimits() {
  TestLimit(mTwistAngle, mTwistMin, mTwistMax, mTwistError, mTwistActive);

  if (mSwingMode == cSwingPyramid) {
    TestLimit(mSwingYAngle, mSwingYMin, mSwingYMax, mSwingYError, mSwingYActive);
    TestLimit(mSwingZAngle, mSwingZMin, mSwingZMax, mSwingZError, mSwingZActive);
    return;
  }
  // A half angle of 0 is a swing locked at 0, not a free one: the ellipse
  // has no extent along that axis, and leaving the axis out of it would let
  // the swing go anywhere. Such an axis gets the limit [-0, 0].
  const Ellipse ellipse = GetEllipse();
  mSwingYError = mSwingZError = 0.0f;
  mSwingYActive = mSwingZActive = false;
  if (!ellipse.y) TestLimit(mSwingYAngle, -0.0f, 0.0f, mSwingYError, mSwingYActive);
  if (!ellipse.z) TestLimit(mSwingZAngle, -0.0f, 0.0f, mSwingZError, mSwingZActive);
  if (ellipse.y || ellipse.z) {
    const float h = ellipse.Reach(mSwingYAngle, mSwingZAngle);
    if (h > 1.0f) {
      const float beyond = 1.0f - 1.0f / h;
      if (ellipse.y) {
        mSwingYActive = true;
        mSwingYError = beyond * mSwingYAngle;
      }
      if (ellipse.z) {
        mSwingZActive = true;
        mSwingZError = beyond * mSwingZAngle;
      }
    }
  }
}

LimitRange SwingTwistConstraintPart::Range(int limit) const {
  if (limit == 0)  // the twist reads in (−π, π]: a bound at ±π or beyond is never crossed
    return LimitRange{mTwistMin, mTwistMax, mTwistMin > -cConstraintPi, mTwistMax < cConstraintPi};
  if (mSwingMode != cSwingPyramid) return LimitRange{-0.0f, 0.0f, true, true};  // a locked swing
  const float minimum = limit == 1 ? mSwingYMin : mSwingZMin, maximum = limit == 1 ? mSwingYMax : mSwingZMax;
  return LimitRange{minimum, maximum, minimum > -cConstraintTwoPi, maximum < cConstraintTwoPi};
}

SwingTwistConstraintPart::Limit SwingTwistConstraintPart::GetLimit(int limit) {
  if (limit == 0) return Limit{mTwistPart, mTwistActive, mTwistError, mTwistAngle};
  if (limit == 1) return Limit{mSwingYPart, mSwingYActive, mSwingYError, mSwingYAngle};
  return Limit{mSwingZPart, mSwingZActive, mSwingZError, mSwingZAngle};
}

Vec3 SwingTwistConstraintPart::EllipseAxis(const Quat& constraintToWorld) const {
  return constraintToWorld * Vec3(0.0f, mEllipseNormalY, mEllipseNormalZ);
}

void SwingTwistConstraintPart::StoreEllipseImpulse() {
  // The swing parts carry the armed ellipse's impulse split along their own
  // axes: what a later set-up, a crossed ellipse or a restored state takes
  // over, whichever way the swing goes on.
  const Ellipse ellipse = GetEllipse();
  const float total = mEllipsePart.GetTotalLambda();
  if (ellipse.y) mSwingYPart.SetTotalLambda(total * mEllipseNormalY);
  if (ellipse.z) mSwingZPart.SetTotalLambda(total * mEllipseNormalZ);
}

void SwingTwistConstraintPart::CalculateConstraintProperties(const Body* body1, const Body* body2, const Quat& q,
                                                             const Quat& constraintToWorld, const SoftParams& soft,
                                                             float dt) {
  MeasureAngles(q, mTwistAngle, mSwingYAngle, mSwingZAngle);
  TestLimits();

  const Vec3 axes[3] = {constraintToWorld * Vec3::sAxisX(), constraintToWorld * Vec3::sAxisY(),
                        constraintToWorld * Vec3::sAxisZ()};
  const Ellipse ellipse = GetEllipse();
  const float carriedY = mSwingYPart.GetTotalLambda(), carriedZ = mSwingZPart.GetTotalLambda();
  // Inside its range at set-up a limit would stay slack for the whole step:
  // a limb swung or twisted into it would go a substep's turn or more past
  // it. Given the substep, it is armed instead and acts in the substep that
  // would cross it. The swing ellipse is armed as one limit along its
  // outward normal; its two swing parts hand over what they carried.
  for (int i = 0; i < 3; ++i) {
    const Limit limit = GetLimit(i);
    mSides[i] = ELimitSide::None;
    if (limit.active)
      limit.part.CalculateConstraintProperties(body1, body2, axes[i], soft, limit.error);
    else if (dt > 0.0f && !ellipse.Holds(i))
      mSides[i] = SetupSpeculativeLimit(limit.part, DriveFrame{body1, body2, Vec3::sZero(), Vec3::sZero(), axes[i]},
                                        limit.angle, Range(i), dt);
    else
      limit.part.Deactivate();
  }

  const bool crossed = (ellipse.y && mSwingYActive) || (ellipse.z && mSwingZActive);
  mEllipseArmed = dt > 0.0f && (ellipse.y || ellipse.z) && !crossed;
  if (!mEllipseArmed) {
    mEllipsePart.Deactivate();
    return;
  }
  ellipse.Gap(mSwingYAngle, mSwingZAngle, mEllipseNormalY, mEllipseNormalZ);
  mEllipsePart.CalculateConstraintProperties(body1, body2, EllipseAxis(constraintToWorld),
                                             SpeculativeLimitSoftParams(dt), 0.0f);
  // Only what pushes the swing back inwards carries over.
  float carried = 0.0f;
  if (ellipse.y) carried += carriedY * mEllipseNormalY;
  if (ellipse.z) carried += carriedZ * mEllipseNormalZ;
  mEllipsePart.SetTotalLambda(carried < 0.0f ? carried : 0.0f);
  StoreEllipseImpulse();
}

void SwingTwistConstraintPart::WarmStart(Body* body1, Body* body2, float ratio) {
  mTwistPart.WarmStart(body1, body2, ratio);
  mSwingYPart.WarmStart(body1, body2, ratio);
  mSwingZPart.WarmStart(body1, body2, ratio);
  if (!mEllipseArmed) return;
  mEllipsePart.WarmStart(body1, body2, ratio);
  StoreEllipseImpulse();
}

bool SwingTwistConstraintPart::SolveVelocityConstraint(Body* body1, Body* body2, bool useBias) {
  bool applied = false;
  for (int i = 0; i < 3; ++i) {
    const Limit limit = GetLimit(i);
    if (!limit.active) continue;
    // Beyond the minimum the impulse may only push up, beyond the maximum
    // only down.
    float lower, upper;
    LimitImpulseRange(limit.error, lower, upper);
    applied |= limit.part.SolveVelocityConstraint(body1, body2, lower, upper, useBias);
  }
  return applied;
}

bool SwingTwistConstraintPart::SolveVelocityConstraint(Body* body1, Body* body2, bool useBias, const Quat& q,
                                                       const Quat& constraintToWorld, bool refresh) {
  if (!IsArmed()) return SolveVelocityConstraint(body1, body2, useBias);
  // The armed limits read the angles as the substeps left them; the twist
  // is taken within π of the set-up's, so one armed next to ±π keeps its
  // side.
  float angles[3];
  MeasureAngles(q, angles[0], angles[1], angles[2]);
  angles[0] = AngleNear(angles[0], mTwistAngle);
  bool applied = false;
  for (int i = 0; i < 3; ++i) {
    const Limit limit = GetLimit(i);
    if (limit.active) {
      float lower, upper;
      LimitImpulseRange(limit.error, lower, upper);
      applied |= limit.part.SolveVelocityConstraint(body1, body2, lower, upper, useBias);
    } else if (mSides[i] != ELimitSide::None) {
      applied |= SolveSpeculativeLimit(limit.part, body1, body2, angles[i], Range(i), mSides[i]);
    }
    if (i != 1 || !mEllipseArmed) continue;
    // The ellipse in place of its swing parts, along its outward normal as
    // the swing is now when refreshed.
    float normalY, normalZ;
    const float gap = GetEllipse().Gap(angles[1], angles[2], normalY, normalZ);
    if (refresh) {
      mEllipseNormalY = normalY;
      mEllipseNormalZ = normalZ;
      mEllipsePart.CalculateConstraintProperties(body1, body2, EllipseAxis(constraintToWorld),
                                                 mEllipsePart.GetSoftParams(), 0.0f);
    }
    ELimitSide rim = ELimitSide::Upper;
    applied |= SolveSpeculativeLimit(mEllipsePart, body1, body2, -gap, LimitRange{-cLargeImpulse, 0.0f, false, true},
                                     rim);
    StoreEllipseImpulse();
  }
  return applied;
}

bool SwingTwistConstraintPart::SolvePositionConstraint(Body* body1, Body* body2, const Quat& q,
                                                       const Quat& constraintToWorld, float baumgarte) {
  // Measured again, rigid, for the limits crossed now. An armed limit still
  // inside keeps its part and impulse for the next step's warm start.
  MeasureAngles(q, mTwistAngle, mSwingYAngle, mSwingZAngle);
  TestLimits();
  const Vec3 axes[3] = {constraintToWorld * Vec3::sAxisX(), constraintToWorld * Vec3::sAxisY(),
                        constraintToWorld * Vec3::sAxisZ()};
  const Ellipse ellipse = GetEllipse();
  if (mEllipseArmed && ((ellipse.y && mSwingYActive) || (ellipse.z && mSwingZActive))) {
    mEllipseArmed = false;
    mEllipsePart.Deactivate();
  }
  for (int i = 0; i < 3; ++i) {
    const Limit limit = GetLimit(i);
    if (limit.active) {
      mSides[i] = ELimitSide::None;
      limit.part.CalculateConstraintProperties(body1, body2, axes[i], SoftParams(), limit.error);
    } else if (mSides[i] == ELimitSide::None && !(mEllipseArmed && ellipse.Holds(i))) {
      limit.part.Deactivate();
    }
  }
  bool applied = false;
  if (mTwistActive) applied |= mTwistPart.SolvePositionConstraint(body1, body2, mTwistError, baumgarte);
  if (mSwingYActive) applied |= mSwingYPart.SolvePositionConstraint(body1, body2, mSwingYError, baumgarte);
  if (mSwingZActive) applied |= mSwingZPart.SolvePositionConstraint(body1, body2, mSwingZError, baumgarte);
  return applied;
}

void SwingTwistConstraintPart::Reset() {
  SwingTwistConstraintPart fresh;
  fresh.SetLimits(mTwistMin, mTwistMax, mSwingYMin, mSwingYMax, mSwingZMin, mSwingZMax);
  fresh.SetSwingMode(mSwingMode);
  *this = fresh;
}

Vec3 SwingTwistConstraintPart::GetTotalLambda() const {
  return Vec3(mTwistPart.GetTotalLambda(), mSwingYPart.GetTotalLambda(), mSwingZPart.GetTotalLambda());
}

void SwingTwistConstraintPart::SaveState(StreamOut& stream) const {
  mTwistPart.SaveState(stream);
  mSwingYPart.SaveState(stream);
  mSwingZPart.SaveState(stream);
}

void SwingTwistConstraintPart::RestoreState(StreamIn& stream) {
  // A limit holds an impulse only while it is active or armed: every set-up
  // drops the impulse of one it finds neither. So the saved impulses say
  // which limits the saved part held, and the restored part takes them as
  // active with their impulses instead of keeping its own: a limit without
  // is inactive and set up with nothing (a zero keeps its sign, so the state
  // reads back bit for bit). Nothing is armed; the next set-up measures
  // again and arms from the impulses either way.
  for (int i = 0; i < 3; ++i) {
    const Limit limit = GetLimit(i);
    limit.part.RestoreState(stream);
    const float impulse = limit.part.GetTotalLambda();
    limit.active = impulse != 0.0f;
    mSides[i] = ELimitSide::None;
    if (!limit.active) {
      limit.part.Deactivate();
      limit.part.SetTotalLambda(impulse);
    }
  }
  mEllipseArmed = false;
  mEllipsePart.Deactivate();
}

// ---------------------------------------------------------------------------

bool validate(const RotationEulerConstraintPart& part, std::string* why) {
  if (part.mTotalLambda.w != 0.0f) return Fail(why, "rotation-euler part: a fourth lane is not 0");
  if (!AllFinite3x3(part.mEffectiveMass)) return Fail(why, "rotation-euler part: effective mass not finite");
  if (!part.mActive)
    for (float e : part.mEffectiveMass.e)
      if (e != 0.0f) return Fail(why, "rotation-euler part: inactive with an effective mass");
  return true;
}

bool validate(const HingeRotationConstraintPart& part, std::string* why) {
  for (const Vec3* v : {&part.mB1, &part.mB2, &part.mA1, &part.mA2, &part.mTotalLambda})
    if (v->w != 0.0f) return Fail(why, "hinge-rotation part: a fourth lane is not 0");
  if (!part.mActive) {
    if (part.mEffectiveMass00 != 0.0f || part.mEffectiveMass01 != 0.0f || part.mEffectiveMass11 != 0.0f)
      return Fail(why, "hinge-rotation part: inactive with an effective mass");
    return true;
  }
  const Vec3* frame[3] = {&part.mB1, &part.mB2, &part.mA1};
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      const float expected = i == j ? 1.0f : 0.0f;
      if (!(std::fabs(frame[i]->Dot(*frame[j]) - expected) <= 1e-5f))
        return Fail(why, "hinge-rotation part: b1, b2, a1 not orthonormal");
    }
  return true;
}

bool validate(const SwingTwistConstraintPart& part, std::string* why) {
  const SwingTwistConstraintPart::Ellipse ellipse = part.GetEllipse();
  const struct {
    const AngleConstraintPart& part;
    bool active;
  } limits[] = {{part.mTwistPart, part.mTwistActive},
                {part.mSwingYPart, part.mSwingYActive},
                {part.mSwingZPart, part.mSwingZActive}};
  for (int i = 0; i < 3; ++i) {
    const auto& limit = limits[i];
    if (!validate(limit.part, why)) return false;
    const bool armed = part.mSides[i] != ELimitSide::None;
    const bool carriesEllipse = part.mEllipseArmed && ellipse.Holds(i);
    if (limit.active && armed) return Fail(why, "swing-twist part: a limit is both crossed and armed ahead of it");
    if (carriesEllipse && (limit.active || armed || limit.part.GetEffectiveMass() != 0.0f))
      return Fail(why, "swing-twist part: a swing part of the armed ellipse is set up of its own");
    if (!limit.active && !armed && !carriesEllipse &&
        (limit.part.GetEffectiveMass() != 0.0f || limit.part.GetTotalLambda() != 0.0f))
      return Fail(why, "swing-twist part: an inactive limit keeps an effective mass or an impulse");
  }
  if (!validate(part.mEllipsePart, why)) return false;
  if (!part.mEllipseArmed && part.mEllipsePart.IsActive())
    return Fail(why, "swing-twist part: the ellipse part is set up while the ellipse is not armed");
  if (part.mEllipseArmed && part.mEllipsePart.GetTotalLambda() > 0.0f)
    return Fail(why, "swing-twist part: the armed ellipse pulls the swing outwards");
  return true;
}

}  // namespace Qorvik
