// What the contact solver and the body passes that read contacts share: a
// point's velocity and world offsets, and the impulse step, which changes
// dynamic bodies only.
#pragma once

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

}  // namespace Qorvik::ContactSolver
