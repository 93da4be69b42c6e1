// The contact solver: a constraint's set-up from its manifold, the warm
// start, one velocity iteration (soft normal impulses with speculative
// contacts, circular friction with static anchors, spin and rolling
// resistance) and one position iteration; with the contact softness and the
// tangent frame they share.
#include "physics/system/ContactConstraint.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "physics/body/MotionProperties.h"
#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/system/ContactSolverInternal.h"
#include "physics/system/PhysicsSystem.h"
#include "physics/system/SolverLanes.h"

namespace Qorvik {

using namespace ConstraintBody;
using namespace ContactSolver;

ContactSoftness ComputeContactSoftness(const PhysicsSettings& settings, float h, bool exactlyOneDynamic) {
  ContactSoftness soft;
  const float cap = h > 1.0e-6f ? 0.25f / h : 250000.0f;
  float f = settings.mContactFrequency;
  if (exactlyOneDynamic && settings.mDoubleFrequencyOneDynamic) f *= 2.0f;
  soft.mFrequency = std::min(cap, f);
  if (!(soft.mFrequency > 0.0f) || !(h > 0.0f)) return soft;  // rigid
  const SoftParams p = SoftParamsFromFrequency(soft.mFrequency, settings.mContactDampingRatio, h);
  soft.mBiasRate = p.mBiasRate;
  soft.mMassScale = p.mMassScale;
  soft.mImpulseScale = p.mImpulseScale;
  return soft;
}

void ContactTangents(const Vec3& normal, Vec3& tangent1, Vec3& tangent2) {
  tangent1 = BranchlessPerpendicular1(normal);
  tangent2 = BranchlessPerpendicular2(normal);
}

namespace {

// Vectors and rotations the same in every lane.
Vec3x4 Broadcast(const Vec3& v) { return {Float4::Splat(v.x), Float4::Splat(v.y), Float4::Splat(v.z)}; }
Quatx4 Broadcast(const Quat& q) { return {Float4::Splat(q.x), Float4::Splat(q.y), Float4::Splat(q.z), Float4::Splat(q.w)}; }

// InverseInertiaOf's product (MultiplyInverseInertiaInFrame's steps and
// mask) for four vectors, one a lane; zero unless dynamic.
Vec3x4 InertiaTimes(const InverseInertiaOf& inertia, const Vec3x4& v) {
  if (inertia.mp == nullptr) return Vec3x4::Zero();
  const Quatx4 frame = Broadcast(inertia.frame);
  const Vec3x4 result = frame.Rotate(Broadcast(inertia.mp->GetInverseInertiaDiagonal()) * frame.InverseRotate(v));
  const uint8_t dofs = inertia.mp->GetAllowedDOFs();
  if (dofs == EAllowedDOFs::All) return result;
  const uint32_t bits = uint32_t(dofs) >> 3;
  return {(bits & 1) ? result.x : Float4::Zero(), (bits & 2) ? result.y : Float4::Zero(),
          (bits & 4) ? result.z : Float4::Zero()};
}

// The rows of one direction d at the points (one a lane, arms r1 and r2):
// the turn a unit impulse along d gives each dynamic body, with the
// listener's scales, into `rows` (turn 1, turn 2, each [row][component]),
// from each arm crossed with d, which the passes form again from the arms
// rather than read back from memory; and the effective mass
// along d, from k0, the bodies' inverse masses with their scales. Only
// dynamic bodies count: a body made kinematic keeps its inverse mass, and
// counting it would soften every contact it pushes.
Float4 SetRows(const ContactConstraint& c, const InverseInertiaOf& i1, const InverseInertiaOf& i2, float k0,
               const Vec3x4& r1, const Vec3x4& r2, uint32_t axis, const Vec3& d, float (*rows)[4]) {
  const Vec3x4 direction = Broadcast(d);
  const Vec3x4 angular1 = r1.Cross(direction), angular2 = r2.Cross(direction);
  const Vec3x4 turn1 =
      i1.mp != nullptr ? InertiaTimes(i1, angular1) * Float4::Splat(c.mInvInertiaScale1) : Vec3x4::Zero();
  const Vec3x4 turn2 =
      i2.mp != nullptr ? InertiaTimes(i2, angular2) * Float4::Splat(c.mInvInertiaScale2) : Vec3x4::Zero();
  turn1.Store(&rows[0 * 9 + 3 * axis]);
  turn2.Store(&rows[1 * 9 + 3 * axis]);
  Float4 k = Float4::Splat(k0) + turn1.Dot(angular1);
  k = k + turn2.Dot(angular2);
  return Select(Greater(k, Float4::Zero()), Float4::Splat(1.0f) / k, Float4::Zero());
}

// A body's move per unit impulse: zero unless dynamic, masked like every
// velocity change. The mask's call only where it changes something: its
// result comes back in halves, which a whole-vector read right after would
// wait on.
Vec3 LinearRow(const Body* body, float scale) {
  const MotionProperties* mp = ContactMotion(body);
  if (mp == nullptr) return Vec3::sZero();
  const uint8_t dofs = mp->GetAllowedDOFs();
  const Vec3 row = Vec3::sReplicate(mp->GetInverseMass() * scale);
  return dofs == EAllowedDOFs::All ? row : MaskLinear(dofs, row);
}

// The x, y, z rows of the manifold's points on one shape, one a lane; zero
// past the count.
Vec3x4 PointRows(const ContactManifold& m, uint32_t n, Vec3 ContactPoint::*point) {
  const Vec3 zero;
  const Vec3* v[ContactConstraint::cMaxPoints];
  for (uint32_t i = 0; i < ContactConstraint::cMaxPoints; ++i) v[i] = i < n ? &(m.mContacts[i].*point) : &zero;
  return GatherVec3(*v[0], *v[1], *v[2], *v[3]);
}

}  // namespace

void PhysicsSystem::PrepareContactConstraint(ContactConstraint& c, const ContactManifold& m, float,
                                             ContactMaterialMemo* memo) const {
  // Kept in registers and built into lanes from there: read back whole from
  // where they were just written a piece at a time, they would stall.
  const Vec3 normal = m.mNormal;
  Vec3 tangent1, tangent2;
  ContactTangents(normal, tangent1, tangent2);
  c.mNormal = normal;
  c.mTangent1 = tangent1;
  c.mTangent2 = tangent2;

  const Body* b1 = c.mBody1;
  const Body* b2 = c.mBody2;
  const Shape* s1 = b1->GetShape();
  const Shape* s2 = b2->GetShape();
  const ContactMaterialMemo::Key key{s1,
                                     s2,
                                     mMaterialPairTable,
                                     m.mSubShapeID1,
                                     m.mSubShapeID2,
                                     std::bit_cast<uint32_t>(b1->GetFriction()),
                                     std::bit_cast<uint32_t>(b2->GetFriction())};
  ContactMaterialMemo local;
  ContactMaterialMemo& k = memo != nullptr ? *memo : local;
  if (memo == nullptr || !(k.mKey == key)) {
    const PhysicsMaterial* m1 = s1->GetMaterial(m.mSubShapeID1);
    const PhysicsMaterial* m2 = s2->GetMaterial(m.mSubShapeID2);
    const MaterialPairTable empty;
    k.mCoefficients = (mMaterialPairTable != nullptr ? *mMaterialPairTable : empty).Combine(m1, m2);
    const PhysicsMaterial* def = PhysicsMaterial::sDefault();
    if ((m1 == nullptr || m1 == def) && (m2 == nullptr || m2 == def)) {
      const float friction = std::sqrt(b1->GetFriction() * b2->GetFriction());
      k.mCoefficients.mStaticFriction = friction;
      k.mCoefficients.mDynamicFriction = friction;
    }
    k.mSmallerInnerRadius = std::min(s1->GetInnerRadius(), s2->GetInnerRadius());
    k.mKey = key;
  }
  if (!c.mListenerSettings) {
    c.mCoefficients = k.mCoefficients;
    c.mRestitution = std::max(b1->GetRestitution(), b2->GetRestitution());
    c.mSensor = (b1->IsSensor() || b2->IsSensor()) ? 1 : 0;
  }

  c.mNumPoints = std::min(m.mCount, ContactConstraint::cMaxPoints);
  c.mSmallerInnerRadius = k.mSmallerInnerRadius;

  const Vec3 centre1 = b1->GetPosition() - m.mBaseOffset;
  const Vec3 centre2 = b2->GetPosition() - m.mBaseOffset;
  c.mLinear1 = LinearRow(b1, c.mInvMassScale1);
  c.mLinear2 = LinearRow(b2, c.mInvMassScale2);
  c.mCentreGap = normal.Dot(b2->GetPosition() - b1->GetPosition());
  const InverseInertiaOf inertia1(b1), inertia2(b2);
  // The points side by side, one a lane (an empty lane's values go
  // nowhere): every lane computes what one point's set-up does.
  const uint32_t n = c.mNumPoints;
  const Vec3x4 mid = (PointRows(m, n, &ContactPoint::mPointOn1) + PointRows(m, n, &ContactPoint::mPointOn2)) *
                     Float4::Splat(0.5f);
  // The rows stay as they are set up here for the whole step: turned with
  // the bodies, the arms of a rolling ball would leave the ground and the
  // ball would lift, sink and gain speed within one step.
  const Vec3x4 r1 = mid - Broadcast(centre1);
  const Vec3x4 r2 = mid - Broadcast(centre2);
  const Vec3x4 local1 = Broadcast(b1->GetRotation()).InverseRotate(r1);
  const Vec3x4 local2 = Broadcast(b2->GetRotation()).InverseRotate(r2);
  const float k0 = ContactInverseMass(b1) * c.mInvMassScale1 + ContactInverseMass(b2) * c.mInvMassScale2;
  alignas(16) float rows[24][4];
  const Float4 normalMass = SetRows(c, inertia1, inertia2, k0, r1, r2, 0, normal, rows);
  Float4 tangent1Mass = SetRows(c, inertia1, inertia2, k0, r1, r2, 1, tangent1, rows);
  Float4 tangent2Mass = SetRows(c, inertia1, inertia2, k0, r1, r2, 2, tangent2, rows);
  // The arms after the turns, as the points keep them.
  r1.Store(&rows[18]);
  r2.Store(&rows[21]);
  switch (mSettings.mContactPointMode) {
    case 1:
      tangent1Mass = tangent2Mass = StdMin(tangent1Mass, tangent2Mass);
      break;
    case 2:
      tangent1Mass = tangent2Mass = (tangent1Mass + tangent2Mass) * Float4::Splat(0.5f);
      break;
    default:
      break;
  }
  const Vec3x4 velocity2 = Broadcast(LinearVelocity(b2)) + Broadcast(AngularVelocity(b2)).Cross(r2);
  const Vec3x4 velocity1 = Broadcast(LinearVelocity(b1)) + Broadcast(AngularVelocity(b1)).Cross(r1);
  const Float4 initialNormalVelocity = Broadcast(normal).Dot(velocity2 - velocity1);

  // Into the points; the lanes past the count into scratch that nothing
  // reads, so it is left as it is. The friction anchors start as the local
  // anchors: both pairs, one run of rows after the other.
  alignas(16) float anchorRows[12][4];
  local1.Store(&anchorRows[0]);
  local2.Store(&anchorRows[3]);
  local1.Store(&anchorRows[6]);
  local2.Store(&anchorRows[9]);
  alignas(16) float scratchRows[24];
  float* rowTargets[ContactConstraint::cMaxPoints];
  float* anchorTargets[ContactConstraint::cMaxPoints];
  for (uint32_t i = 0; i < ContactConstraint::cMaxPoints; ++i) {
    ContactConstraintPoint* p = i < n ? &c.mPoints[i] : nullptr;
    rowTargets[i] = p != nullptr ? &p->mTurn1[0].x : scratchRows;
    anchorTargets[i] = p != nullptr ? &p->mFrictionAnchor1.x : scratchRows;
  }
  ScatterRows(rows, rowTargets, 24);
  ScatterRows(anchorRows, anchorTargets, 12);
  alignas(16) float masses[4][4];
  normalMass.Store(masses[0]);
  tangent1Mass.Store(masses[1]);
  tangent2Mass.Store(masses[2]);
  initialNormalVelocity.Store(masses[3]);
  for (uint32_t i = 0; i < n; ++i) {
    ContactConstraintPoint& point = c.mPoints[i];
    point.mAnchorValid = 0;
    point.mSeparation = m.mContacts[i].mSeparation;
    point.mFeatureID = m.mContacts[i].mFeatureID;
    point.mNormalEffectiveMass = masses[0][i];
    point.mTangent1EffectiveMass = masses[1][i];
    point.mTangent2EffectiveMass = masses[2][i];
    point.mInitialNormalVelocity = masses[3][i];
  }

  // 1 / the sum of both dynamic bodies' angular inverse inertia along the
  // normal and each tangent, one a lane, without the listener's scales; 0
  // when nothing resists.
  const Vec3x4 axes = {Float4::Set(normal.x, tangent1.x, tangent2.x, 0.0f),
                       Float4::Set(normal.y, tangent1.y, tangent2.y, 0.0f),
                       Float4::Set(normal.z, tangent1.z, tangent2.z, 0.0f)};
  const Float4 sum = axes.Dot(InertiaTimes(inertia1, axes)) + axes.Dot(InertiaTimes(inertia2, axes));
  const Float4 angularMass = Select(Greater(sum, Float4::Zero()), Float4::Splat(1.0f) / sum, Float4::Zero());
  c.mSpinEffectiveMass = angularMass.Lane(0);
  c.mRollingEffectiveMass = (angularMass.Lane(1) + angularMass.Lane(2)) * 0.5f;
}

void PhysicsSystem::WarmStartContact(ContactConstraint& c) const {
  if (c.mNumPoints == 0) return;
  Velocities v(c);
  for (uint32_t i = 0; i < c.mNumPoints; ++i) {
    const ContactConstraintPoint& p = c.mPoints[i];
    v.Push(c, p, 0, c.mNormal, p.mNormalImpulse);
    v.Push(c, p, 1, c.mTangent1, p.mTangent1Impulse);
    v.Push(c, p, 2, c.mTangent2, p.mTangent2Impulse);
  }
  v.Store();
}

void PhysicsSystem::SolveContact(ContactConstraint& c, float h, bool biased) const {
  const bool dynamic1 = IsDynamicBody(c.mBody1), dynamic2 = IsDynamicBody(c.mBody2);
  if (c.mSensor || (!dynamic1 && !dynamic2)) return;
  SolveContactWith(c, ComputeContactSoftness(mSettings, h, dynamic1 != dynamic2), h, biased);
}

void PhysicsSystem::SolveContactWith(ContactConstraint& c, const ContactSoftness& soft, float h, bool biased) const {
  const float inverseStep = h > 0.0f ? 1.0f / h : 0.0f;
  const float maxPushOut = mSettings.mMaxPushOutSpeed * sLengthScale;
  const uint32_t n = std::min(c.mNumPoints, ContactConstraint::cMaxPoints);
  const Vec3 p1 = Position(c.mBody1), p2 = Position(c.mBody2);
  Velocities v(c);
  // How far the centres have closed along the normal since set-up.
  const float moved = c.mNormal.Dot(p2 - p1) - c.mCentreGap;

  // Normal impulses. The block solve is a Jacobi step: every point against
  // the velocities at the start of the phase, the changes applied after.
  const bool block = mSettings.mBlockSolveSingleManifold && c.mSingleManifold;
  float changes[ContactConstraint::cMaxPoints] = {0, 0, 0, 0};
  float normalSum = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    ContactConstraintPoint& p = c.mPoints[i];
    const float s = p.mSeparation + moved;
    const float u = v.Along(p, c.mNormal);
    float bias = 0.0f, massScale = 1.0f, impulseScale = 0.0f;
    if (s > 0.0f) {
      bias = s * inverseStep;  // speculative: may close the gap, not overlap
    } else if (biased) {
      bias = std::max(s * soft.mBiasRate, -maxPushOut);
      massScale = soft.mMassScale;
      impulseScale = soft.mImpulseScale;
    }
    const float old = p.mNormalImpulse;
    const float next =
        std::max(0.0f, old + (-(p.mNormalEffectiveMass * massScale) * (u + bias) - impulseScale * old));
    p.mNormalImpulse = next;
    normalSum += next;
    changes[i] = next - old;
    if (!block && changes[i] != 0.0f) v.Push(c, p, 0, c.mNormal, changes[i]);
  }
  if (block)
    for (uint32_t i = 0; i < n; ++i)
      if (changes[i] != 0.0f) v.Push(c, c.mPoints[i], 0, c.mNormal, changes[i]);

  // Friction, with the velocities the normal phase left.
  const float mu = c.mSliding ? c.mCoefficients.mDynamicFriction : c.mCoefficients.mStaticFriction;
  const bool deferFriction = mSettings.mFrictionAfterAllPoints != 0;
  const bool anchors = mSettings.mStaticFrictionAnchors != 0;
  const bool onePerManifold = mSettings.mOneFrictionVelocityPerManifold != 0;
  const bool opposeSliding = mSettings.mSlidingFrictionOpposesSliding && c.mSliding;
  const float speedThreshold = mSettings.mContactSpeedThreshold * sLengthScale;
  // The bodies keep their rotations through the iteration: read once.
  const Quat q1 = Rotation(c.mBody1), q2 = Rotation(c.mBody2);
  const float surface1 = c.mRelativeLinearSurfaceVelocity.Dot(c.mTangent1);
  const float surface2 = c.mRelativeLinearSurfaceVelocity.Dot(c.mTangent2);
  float manifold1 = 0.0f, manifold2 = 0.0f;
  if (onePerManifold && n > 0) {
    Vec3 r1, r2;
    for (uint32_t i = 0; i < n; ++i) {
      r1 += c.mPoints[i].mArm1;
      r2 += c.mPoints[i].mArm2;
    }
    r1 = r1 / float(n);
    r2 = r2 / float(n);
    const Vec3 vr = (v.v2 + v.w2.Cross(r2)) - (v.v1 + v.w1.Cross(r1));
    manifold1 = vr.Dot(c.mTangent1) - surface1;
    manifold2 = vr.Dot(c.mTangent2) - surface2;
  }
  float deferred1[ContactConstraint::cMaxPoints] = {0, 0, 0, 0};
  float deferred2[ContactConstraint::cMaxPoints] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    ContactConstraintPoint& p = c.mPoints[i];
    float tx, ty;
    if (onePerManifold) {
      tx = manifold1;
      ty = manifold2;
    } else {
      // Deferred, nothing is applied before the last point: every point
      // sees the velocities of the phase's start.
      tx = v.Along(p, c.mTangent1) - surface1;
      ty = v.Along(p, c.mTangent2) - surface2;
    }
    if (biased && p.mAnchorValid && anchors) {
      Vec3 d = (p2 + q2 * p.mFrictionAnchor2) - (p1 + q1 * p.mFrictionAnchor1);
      d -= c.mNormal * d.Dot(c.mNormal);
      tx += d.Dot(c.mTangent1) * soft.mBiasRate;
      ty += d.Dot(c.mTangent2) * soft.mBiasRate;
    }
    const float old1 = p.mTangent1Impulse, old2 = p.mTangent2Impulse;
    float f1 = old1 - p.mTangent1EffectiveMass * tx;
    float f2 = old2 - p.mTangent2EffectiveMass * ty;
    const float limit = mu * p.mNormalImpulse;
    const float length = std::sqrt(f1 * f1 + f2 * f2);
    const bool exceeded = length > limit;
    if (exceeded) {
      if (!(limit > 0.0f)) {
        // No normal force or no friction: no friction impulse, however
        // small the candidate.
        f1 = 0.0f;
        f2 = 0.0f;
      } else if (length > 1.0e-12f) {
        const float tLength = std::sqrt(tx * tx + ty * ty);
        if (opposeSliding && tLength > speedThreshold) {
          f1 = -limit * (tx / tLength);
          f2 = -limit * (ty / tLength);
        } else {
          const float scale = limit / length;
          f1 *= scale;
          f2 *= scale;
        }
      }
    }
    p.mTangent1Impulse = f1;
    p.mTangent2Impulse = f2;
    if (anchors && (!p.mAnchorValid || exceeded)) {
      const Vec3 centre = ((p1 + p.mArm1) + (p2 + p.mArm2)) * 0.5f;
      p.mFrictionAnchor1 = q1.InverseRotate(centre - p1);
      p.mFrictionAnchor2 = q2.InverseRotate(centre - p2);
      p.mAnchorValid = 1;
    }
    if (deferFriction) {
      deferred1[i] = f1 - old1;
      deferred2[i] = f2 - old2;
    } else {
      v.Push(c, p, 1, c.mTangent1, f1 - old1);
      v.Push(c, p, 2, c.mTangent2, f2 - old2);
    }
  }
  if (deferFriction)
    for (uint32_t i = 0; i < n; ++i)
      if (deferred1[i] != 0.0f || deferred2[i] != 0.0f) {
        v.Push(c, c.mPoints[i], 1, c.mTangent1, deferred1[i]);
        v.Push(c, c.mPoints[i], 2, c.mTangent2, deferred2[i]);
      }

  SolveSpinAndRolling(mSettings, c, v, normalSum, c.mSpinImpulse, c.mRollingImpulse);
  v.Store();
}

void PhysicsSystem::SolveContactPosition(ContactConstraint& c, float factor) const {
  MotionProperties* mp1 = ContactMotion(c.mBody1);
  MotionProperties* mp2 = ContactMotion(c.mBody2);
  if (c.mSensor || (mp1 == nullptr && mp2 == nullptr)) return;
  const float slop = mSettings.mPenetrationSlop * sLengthScale;
  const float maxCorrection = mSettings.mMaxPositionCorrection * sLengthScale;
  const uint32_t n = std::min(c.mNumPoints, ContactConstraint::cMaxPoints);
  const Vec3 p1 = Position(c.mBody1), p2 = Position(c.mBody2);

  Arms arms[ContactConstraint::cMaxPoints];
  float changes[ContactConstraint::cMaxPoints] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    ContactConstraintPoint& p = c.mPoints[i];
    arms[i] = PointArms(c, p);
    const float s = c.mNormal.Dot((p2 + arms[i].r2) - (p1 + arms[i].r1)) + p.mSeparation;
    if (s > -slop) continue;
    const float error = Clamp(factor * (s + slop), -maxCorrection, 0.0f);
    const float old = p.mPositionImpulse;
    const float next = std::max(0.0f, old - error * p.mNormalEffectiveMass);
    p.mPositionImpulse = next;
    changes[i] = next - old;
  }

  // Every point from the poses at the start of the call, then one move.
  bool moved = false;
  for (uint32_t i = 0; i < n; ++i) moved = moved || changes[i] > 0.0f;
  if (!moved) return;
  MoveByPositionImpulses(c, mp1, mp2, arms, changes, n);
}

}  // namespace Qorvik
