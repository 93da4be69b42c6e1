// What the contact solver, its batched passes and the body passes that read
// contacts share: a point's velocity and world offsets, the impulse step,
// which changes dynamic bodies only, both bodies' velocities through an
// iteration, and the parts of an iteration the batched passes run contact by
// contact (spin and rolling resistance, a position iteration's move).
#pragma once

#include <algorithm>

#include "physics/body/MotionProperties.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/system/ContactConstraint.h"

namespace Qorvik::ContactSolver {

inline bool IsDynamicBody(const Body* body) { return body != nullptr && body->IsDynamic(); }

// The motion properties a contact's impulse may change: a dynamic body's,
// awake or not. Unlike a joint (which moves awake bodies alone), a contact
// is set up before the wake-up it brings about, and from then on both its
// moving bodies are awake.
inline const MotionProperties* ContactMotion(const Body* body) {
  return IsDynamicBody(body) ? body->GetMotionProperties() : nullptr;
}
inline MotionProperties* ContactMotion(Body* body) { return IsDynamicBody(body) ? body->GetMotionProperties() : nullptr; }
// 0 unless dynamic.
inline float ContactInverseMass(const Body* body) {
  const MotionProperties* mp = ContactMotion(body);
  return mp != nullptr ? mp->GetInverseMass() : 0.0f;
}

// The velocity of a body's material point at offset r from its centre of
// mass; a body without motion properties stands still.
inline Vec3 PointVelocity(const Body* body, const Vec3& r) {
  return ConstraintBody::LinearVelocity(body) + ConstraintBody::AngularVelocity(body).Cross(r);
}

// A point's offsets from both centres of mass in world space, now.
struct Arms {
  Vec3 r1, r2;
};
inline Arms PointArms(const ContactConstraint& c, const ContactConstraintPoint& p) {
  return {ConstraintBody::Rotation(c.mBody1) * p.mLocalAnchor1, ConstraintBody::Rotation(c.mBody2) * p.mLocalAnchor2};
}

// The impulse p on body 2 and -p on body 1 at the offsets r1 and r2, with
// the listener's scales. The linear change keeps to the allowed degrees of
// freedom; the angular one does through the inverse inertia.
inline void ApplyImpulse(const ContactConstraint& c, const Vec3& r1, const Vec3& r2, const Vec3& p) {
  using namespace ConstraintBody;
  if (MotionProperties* mp = ContactMotion(c.mBody1)) {
    const Vec3 linear = MaskLinear(mp->GetAllowedDOFs(), p * mp->GetInverseMass()) * c.mInvMassScale1;
    const Vec3 turn = mp->MultiplyWorldSpaceInverseInertiaByVector(c.mBody1->GetRotation(), r1.Cross(p));
    mp->SetLinearVelocity(mp->GetLinearVelocity() - linear);
    mp->SetAngularVelocity(mp->GetAngularVelocity() - turn * c.mInvInertiaScale1);
  }
  if (MotionProperties* mp = ContactMotion(c.mBody2)) {
    const Vec3 linear = MaskLinear(mp->GetAllowedDOFs(), p * mp->GetInverseMass()) * c.mInvMassScale2;
    const Vec3 turn = mp->MultiplyWorldSpaceInverseInertiaByVector(c.mBody2->GetRotation(), r2.Cross(p));
    mp->SetLinearVelocity(mp->GetLinearVelocity() + linear);
    mp->SetAngularVelocity(mp->GetAngularVelocity() + turn * c.mInvInertiaScale2);
  }
}

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A body's world-space inverse inertia at its rotation of now, for the
// several products one operation takes of it: the motion properties and
// the principal frame's rotation are found once, not per product.
struct InverseInertiaOf {
  const MotionProperties* mp;
  Quat frame;

  explicit InverseInertiaOf(const Body* body)
      : mp(ContactMotion(body)),
        frame(mp != nullptr ? mp->GetInertiaFrame(body->GetRotation()) : Quat()) {}
  // What InverseInertiaTimes gives: zero unless dynamic.
  Vec3 operator*(const Vec3& v) const {
    return mp != nullptr ? mp->MultiplyInverseInertiaInFrame(frame, v) : Vec3::sZero();
  }
};

// The velocities of both bodies, read once for an operation and written
// back once: a body without motion properties stands still, and only a
// dynamic body's change is kept.
struct Velocities {
  MotionProperties* mp1;
  MotionProperties* mp2;
  Vec3 v1, w1, v2, w2;

  explicit Velocities(const ContactConstraint& c)
      : mp1(ContactMotion(c.mBody1)), mp2(ContactMotion(c.mBody2)),
        v1(ConstraintBody::LinearVelocity(c.mBody1)), w1(ConstraintBody::AngularVelocity(c.mBody1)),
        v2(ConstraintBody::LinearVelocity(c.mBody2)), w2(ConstraintBody::AngularVelocity(c.mBody2)) {}
  Velocities(MotionProperties* dynamic1, MotionProperties* dynamic2, const Vec3& linear1, const Vec3& angular1,
             const Vec3& linear2, const Vec3& angular2)
      : mp1(dynamic1), mp2(dynamic2), v1(linear1), w1(angular1), v2(linear2), w2(angular2) {}

  // Body 2's velocity relative to body 1's at a point, along direction d.
  // The angular rows are the arms crossed with d, as the set-up makes them.
  float Along(const ContactConstraintPoint& p, const Vec3& d) const {
    return d.Dot(v2 - v1) + w2.Dot(Vec3(p.mArm2).Cross(d)) - w1.Dot(Vec3(p.mArm1).Cross(d));
  }
  // An impulse of size lambda along row `axis`: -lambda d on body 1, +lambda d on body 2.
  void Push(const ContactConstraint& c, const ContactConstraintPoint& p, uint32_t axis, const Vec3& d, float lambda) {
    const Vec3 impulse = d * lambda;
    v1 -= impulse * c.mLinear1;
    w1 -= Vec3(p.mTurn1[axis]) * lambda;
    v2 += impulse * c.mLinear2;
    w2 += Vec3(p.mTurn2[axis]) * lambda;
  }
  void Store() const {
    if (mp1 != nullptr) {
      mp1->SetLinearVelocity(v1);
      mp1->SetAngularVelocity(w1);
    }
    if (mp2 != nullptr) {
      mp2->SetLinearVelocity(v2);
      mp2->SetAngularVelocity(w2);
    }
  }
};

// The turns an angular impulse gives both bodies, applied by the caller:
// passed the velocities instead, a call left out of line would keep them in
// memory through the whole iteration.
struct AngularTurns {
  Vec3 t1, t2;
};
inline AngularTurns AngularImpulseTurns(const ContactConstraint& c, bool dynamic1, bool dynamic2,
                                        const Vec3& impulse) {
  AngularTurns t;
  if (dynamic1) t.t1 = InverseInertiaOf(c.mBody1) * impulse * c.mInvInertiaScale1;
  if (dynamic2) t.t2 = InverseInertiaOf(c.mBody2) * impulse * c.mInvInertiaScale2;
  return t;
}

// The end of a velocity iteration: spin and rolling resistance, each with
// its limit of this iteration's normal impulses (their sum normalSum),
// against the angular velocities in v; the running impulses are the
// contact's (or, batched, its lane's).
inline void SolveSpinAndRolling(const PhysicsSettings& settings, const ContactConstraint& c, Velocities& v,
                                float normalSum, float& spinImpulse, float& rollingImpulse) {
  const float lever = std::max(c.mSmallerInnerRadius, settings.mPenetrationSlop * sLengthScale);
  if (settings.mSpinFriction && c.mCoefficients.mSpinFriction > 0.0f && normalSum > 0.0f) {
    const float limit = c.mCoefficients.mSpinFriction * normalSum * lever;
    const float spin = c.mNormal.Dot(v.w2 - v.w1);
    const float old = spinImpulse;
    const float next = Clamp(old - spin * c.mSpinEffectiveMass, -limit, limit);
    spinImpulse = next;
    const AngularTurns t = AngularImpulseTurns(c, v.mp1 != nullptr, v.mp2 != nullptr, c.mNormal * (next - old));
    if (v.mp1 != nullptr) v.w1 -= t.t1;
    if (v.mp2 != nullptr) v.w2 += t.t2;
  }
  if (settings.mRollingResistance && c.mCoefficients.mRollingFriction > 0.0f && normalSum > 0.0f) {
    Vec3 rolling = v.w2 - v.w1;
    rolling -= c.mNormal * rolling.Dot(c.mNormal);
    const float g = rolling.Length();
    if (g > 1.0e-8f) {
      const float limit = c.mCoefficients.mRollingFriction * normalSum * lever;
      const float old = rollingImpulse;
      const float next = Clamp(old - c.mRollingEffectiveMass * g, -limit, limit);
      rollingImpulse = next;
      const AngularTurns t = AngularImpulseTurns(c, v.mp1 != nullptr, v.mp2 != nullptr, rolling * ((next - old) / g));
      if (v.mp1 != nullptr) v.w1 -= t.t1;
      if (v.mp2 != nullptr) v.w2 += t.t2;
    }
  }
}

// A position iteration's move of both dynamic bodies (mp1, mp2 null for
// the others) by the position impulses it added at the points, changes[i]
// at arms[i], every point from the poses at the start of the call.
inline void MoveByPositionImpulses(const ContactConstraint& c, MotionProperties* mp1, MotionProperties* mp2,
                                   const Arms* arms, const float* changes, uint32_t n) {
  const InverseInertiaOf inertia1(c.mBody1), inertia2(c.mBody2);
  Vec3 move1, turn1, move2, turn2;
  for (uint32_t i = 0; i < n; ++i) {
    if (!(changes[i] > 0.0f)) continue;
    const Vec3 impulse = c.mNormal * changes[i];
    if (mp1 != nullptr) {
      move1 -= impulse * (mp1->GetInverseMass() * c.mInvMassScale1);
      turn1 -= (inertia1 * arms[i].r1.Cross(impulse)) * c.mInvInertiaScale1;
    }
    if (mp2 != nullptr) {
      move2 += impulse * (mp2->GetInverseMass() * c.mInvMassScale2);
      turn2 += (inertia2 * arms[i].r2.Cross(impulse)) * c.mInvInertiaScale2;
    }
  }
  // The translation keeps to the allowed degrees of freedom, as impulses do.
  if (mp1 != nullptr) ConstraintBody::MoveBody(*c.mBody1, *mp1, move1, turn1);
  if (mp2 != nullptr) ConstraintBody::MoveBody(*c.mBody2, *mp2, move2, turn2);
}

}  // namespace Qorvik::ContactSolver
