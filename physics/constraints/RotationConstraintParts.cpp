// The rotation-euler, hinge-rotation and swing-twist parts with their
// owners' warm start, iterations and position corrections.
#include "physics/constraints/RotationConstraintParts.h"

#include <cmath>

#include "physics/constraints/Constraint.h"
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

void SwingTwistConstraintPart::CalculateConstraintProperties(const Body* body1, const Body* body2, const Quat& q,
                                                             const Quat& constraintToWorld, const SoftParams& soft) {
  // Twist is the rotation about X left in q; swing the rest.
  const Quat t(q.x, 0.0f, 0.0f, q.w);
  const float length = t.Length();
  const Quat twist = length < 1e-12f ? Quat::sIdentity() : Quat(t.x / length, 0.0f, 0.0f, t.w / length);
  const Quat swing = q * twist.Conjugated();

  mTwistAngle = 2.0f * ATan2(twist.x, twist.w);
  if (mTwistAngle > cConstraintPi)
    mTwistAngle -= cConstraintTwoPi;
  else if (mTwistAngle < -cConstraintPi)
    mTwistAngle += cConstraintTwoPi;
  mSwingYAngle = 2.0f * ATan2(swing.y, swing.w);
  mSwingZAngle = 2.0f * ATan2(swing.z, swing.w);

  TestLimit(mTwistAngle, mTwistMin, mTwistMax, mTwistError, mTwistActive);

  if (mSwingMode == cSwingPyramid) {
    TestLimit(mSwingYAngle, mSwingYMin, mSwingYMax, mSwingYError, mSwingYActive);
    TestLimit(mSwingZAngle, mSwingZMin, mSwingZMax, mSwingZError, mSwingZActive);
  } else {
    // A half angle of 0 is a swing locked at 0, not a free one: the ellipse
    // has no extent along that axis, and leaving the axis out of it would
    // let the swing go anywhere. Such an axis gets the limit [-0, 0].
    const float halfY = FMax(std::fabs(mSwingYMin), std::fabs(mSwingYMax));
    const float halfZ = FMax(std::fabs(mSwingZMin), std::fabs(mSwingZMax));
    const bool ellipseY = halfY > 0.0f, ellipseZ = halfZ > 0.0f;
    mSwingYError = mSwingZError = 0.0f;
    mSwingYActive = mSwingZActive = false;
    if (!ellipseY) TestLimit(mSwingYAngle, -0.0f, 0.0f, mSwingYError, mSwingYActive);
    if (!ellipseZ) TestLimit(mSwingZAngle, -0.0f, 0.0f, mSwingZError, mSwingZActive);
    if (ellipseY || ellipseZ) {
      float e = 0.0f;
      if (ellipseY) e += (mSwingYAngle / halfY) * (mSwingYAngle / halfY);
      if (ellipseZ) e += (mSwingZAngle / halfZ) * (mSwingZAngle / halfZ);
      const float h = std::sqrt(e);
      if (h > 1.0f) {
        const float beyond = 1.0f - 1.0f / h;
        if (ellipseY) {
          mSwingYActive = true;
          mSwingYError = beyond * mSwingYAngle;
        }
        if (ellipseZ) {
          mSwingZActive = true;
          mSwingZError = beyond * mSwingZAngle;
        }
      }
    }
  }

  const Vec3 twistAxis = constraintToWorld * Vec3::sAxisX();
  const Vec3 swingYAxis = constraintToWorld * Vec3::sAxisY();
  const Vec3 swingZAxis = constraintToWorld * Vec3::sAxisZ();
  struct Limit {
    AngleConstraintPart& part;
    bool active;
    const Vec3& axis;
    float error;
  };
  for (const Limit& limit : {Limit{mTwistPart, mTwistActive, twistAxis, mTwistError},
                             Limit{mSwingYPart, mSwingYActive, swingYAxis, mSwingYError},
                             Limit{mSwingZPart, mSwingZActive, swingZAxis, mSwingZError}}) {
    if (limit.active)
      limit.part.CalculateConstraintProperties(body1, body2, limit.axis, soft, limit.error);
    else
      limit.part.Deactivate();
  }
}

void SwingTwistConstraintPart::WarmStart(Body* body1, Body* body2, float ratio) {
  mTwistPart.WarmStart(body1, body2, ratio);
  mSwingYPart.WarmStart(body1, body2, ratio);
  mSwingZPart.WarmStart(body1, body2, ratio);
}

bool SwingTwistConstraintPart::SolveVelocityConstraint(Body* body1, Body* body2, bool useBias) {
  bool applied = false;
  const struct {
    AngleConstraintPart& part;
    bool active;
    float error;
  } limits[] = {{mTwistPart, mTwistActive, mTwistError},
                {mSwingYPart, mSwingYActive, mSwingYError},
                {mSwingZPart, mSwingZActive, mSwingZError}};
  for (const auto& limit : limits) {
    if (!limit.active) continue;
    // Beyond the minimum the impulse may only push up, beyond the maximum
    // only down.
    float lower, upper;
    LimitImpulseRange(limit.error, lower, upper);
    applied |= limit.part.SolveVelocityConstraint(body1, body2, lower, upper, useBias);
  }
  return applied;
}

bool SwingTwistConstraintPart::SolvePositionConstraint(Body* body1, Body* body2, const Quat& q,
                                                       const Quat& constraintToWorld, float baumgarte) {
  CalculateConstraintProperties(body1, body2, q, constraintToWorld, SoftParams());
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
  // A limit holds an impulse only while it is active: every set-up drops the
  // impulse of one it finds inactive. So the saved impulses say which limits
  // the saved part had active, and the restored part takes them with its
  // impulses instead of keeping its own: a limit with an impulse is active, a
  // limit without is inactive and set up with nothing (a zero keeps its
  // sign, so the state reads back bit for bit). The next set-up measures
  // again either way.
  const struct {
    AngleConstraintPart& part;
    bool& active;
  } limits[] = {{mTwistPart, mTwistActive}, {mSwingYPart, mSwingYActive}, {mSwingZPart, mSwingZActive}};
  for (const auto& limit : limits) {
    limit.part.RestoreState(stream);
    const float impulse = limit.part.GetTotalLambda();
    limit.active = impulse != 0.0f;
    if (!limit.active) {
      limit.part.Deactivate();
      limit.part.SetTotalLambda(impulse);
    }
  }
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
  const struct {
    const AngleConstraintPart& part;
    bool active;
  } limits[] = {{part.mTwistPart, part.mTwistActive},
                {part.mSwingYPart, part.mSwingYActive},
                {part.mSwingZPart, part.mSwingZActive}};
  for (const auto& limit : limits) {
    if (!validate(limit.part, why)) return false;
    if (!limit.active && (limit.part.GetEffectiveMass() != 0.0f || limit.part.GetTotalLambda() != 0.0f))
      return Fail(why, "swing-twist part: an inactive limit keeps an effective mass or an impulse");
  }
  return true;
}

}  // namespace Qorvik
