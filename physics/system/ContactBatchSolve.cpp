// The contact passes on a batch of four contacts: the warm start, one
// velocity iteration and one position iteration, each lane doing what
// PhysicsSystem's one-contact code does (ContactConstraint.cpp) in the same
// order of operations. A lane's branches become selects: what the scalar
// code skips is computed and thrown away, never applied, and an impulse
// step is applied only where the scalar code applies it, since even a zero
// step can turn a velocity's -0 into +0. The rare parts (spin and rolling
// resistance, a position iteration's move) run lane by lane through the
// scalar code itself.
#include <algorithm>

#include "physics/body/MotionProperties.h"
#include "physics/system/ContactBatches.h"
#include "physics/system/ContactSolverInternal.h"

namespace Qorvik {

using namespace ContactSolver;

namespace {

constexpr uint32_t cAllLanes = 0xFu;

const Vec3 cStill;  // the velocity of a body without motion properties

// The four lanes' bodies: velocities as the one-contact code reads them
// (zero without motion properties), written back to the dynamic ones. What
// an iteration calls per point is inlined, so that the velocities stay in
// registers through it.
struct LaneVelocities {
  Vec3x4 v1, w1, v2, w2;

  [[gnu::always_inline]] explicit LaneVelocities(const ContactBatch& b) {
    const Vec3* lin[2][4];
    const Vec3* ang[2][4];
    for (uint32_t i = 0; i < cLanes; ++i) {
      const MotionProperties* motions[2] = {b.mMotion1[i], b.mMotion2[i]};
      for (uint32_t s = 0; s < 2; ++s) {
        lin[s][i] = motions[s] != nullptr ? &motions[s]->GetLinearVelocity() : &cStill;
        ang[s][i] = motions[s] != nullptr ? &motions[s]->GetAngularVelocity() : &cStill;
      }
    }
    v1 = GatherVec3(*lin[0][0], *lin[0][1], *lin[0][2], *lin[0][3]);
    w1 = GatherVec3(*ang[0][0], *ang[0][1], *ang[0][2], *ang[0][3]);
    v2 = GatherVec3(*lin[1][0], *lin[1][1], *lin[1][2], *lin[1][3]);
    w2 = GatherVec3(*ang[1][0], *ang[1][1], *ang[1][2], *ang[1][3]);
  }

  // Velocities::Push for the lanes in `lanes` (bit i for lane i).
  [[gnu::always_inline]] void Push(const Vec3x4& d, const Vec3x4& linear1, const Vec3x4& linear2, const float (*turn1)[4],
            const float (*turn2)[4], Float4 lambda, Mask4 mask) {
    const uint32_t lanes = mask.Bits();
    if (lanes == 0) return;
    const Vec3x4 impulse = d * lambda;
    const Vec3x4 nv1 = v1 - impulse * linear1;
    const Vec3x4 nw1 = w1 - Vec3x4::Load(turn1) * lambda;
    const Vec3x4 nv2 = v2 + impulse * linear2;
    const Vec3x4 nw2 = w2 + Vec3x4::Load(turn2) * lambda;
    if (lanes == cAllLanes) {
      v1 = nv1;
      w1 = nw1;
      v2 = nv2;
      w2 = nw2;
      return;
    }
    v1 = Select(mask, nv1, v1);
    w1 = Select(mask, nw1, w1);
    v2 = Select(mask, nv2, v2);
    w2 = Select(mask, nw2, w2);
  }

  [[gnu::always_inline]] void Store(const ContactBatch& b) const {
    Vec3 lin[2][4], ang[2][4];
    ScatterVec3(v1, lin[0][0], lin[0][1], lin[0][2], lin[0][3]);
    ScatterVec3(w1, ang[0][0], ang[0][1], ang[0][2], ang[0][3]);
    ScatterVec3(v2, lin[1][0], lin[1][1], lin[1][2], lin[1][3]);
    ScatterVec3(w2, ang[1][0], ang[1][1], ang[1][2], ang[1][3]);
    for (uint32_t i = 0; i < cLanes; ++i) {
      if (b.mDynamic1 & (1u << i)) {
        MotionProperties* mp = b.mMotion1[i];
        mp->SetLinearVelocity(lin[0][i]);
        mp->SetAngularVelocity(ang[0][i]);
      }
      if (b.mDynamic2 & (1u << i)) {
        MotionProperties* mp = b.mMotion2[i];
        mp->SetLinearVelocity(lin[1][i]);
        mp->SetAngularVelocity(ang[1][i]);
      }
    }
  }
};

// One side's bodies (body 1 or body 2 of each lane): what LaneVelocities
// does for both, for a pass whose changes to one side never read the
// other's velocities.
struct SideVelocities {
  Vec3x4 v, w;

  [[gnu::always_inline]] SideVelocities(const ContactBatch& b, uint32_t side) {
    const Vec3* lin[4];
    const Vec3* ang[4];
    for (uint32_t i = 0; i < cLanes; ++i) {
      const MotionProperties* mp = side == 0 ? b.mMotion1[i] : b.mMotion2[i];
      lin[i] = mp != nullptr ? &mp->GetLinearVelocity() : &cStill;
      ang[i] = mp != nullptr ? &mp->GetAngularVelocity() : &cStill;
    }
    v = GatherVec3(*lin[0], *lin[1], *lin[2], *lin[3]);
    w = GatherVec3(*ang[0], *ang[1], *ang[2], *ang[3]);
  }

  [[gnu::always_inline]] void Store(const ContactBatch& b, uint32_t side) const {
    Vec3 lin[4], ang[4];
    ScatterVec3(v, lin[0], lin[1], lin[2], lin[3]);
    ScatterVec3(w, ang[0], ang[1], ang[2], ang[3]);
    const uint8_t dynamic = side == 0 ? b.mDynamic1 : b.mDynamic2;
    for (uint32_t i = 0; i < cLanes; ++i) {
      if ((dynamic & (1u << i)) == 0) continue;
      MotionProperties* mp = side == 0 ? b.mMotion1[i] : b.mMotion2[i];
      mp->SetLinearVelocity(lin[i]);
      mp->SetAngularVelocity(ang[i]);
    }
  }
};

// The four lanes' poses (the origin and no turn for an empty lane).
struct LanePoses {
  Vec3x4 p1, p2;
  Quatx4 q1, q2;

  [[gnu::always_inline]] explicit LanePoses(const ContactBatch& b) {
    static const Quat cNoTurn;
    const Vec3* p[2][4];
    const Quat* q[2][4];
    for (uint32_t i = 0; i < cLanes; ++i) {
      const Body* bodies[2] = {b.mBody1[i], b.mBody2[i]};
      for (uint32_t s = 0; s < 2; ++s) {
        p[s][i] = bodies[s] != nullptr ? &bodies[s]->GetPosition() : &cStill;
        q[s][i] = bodies[s] != nullptr ? &bodies[s]->GetRotation() : &cNoTurn;
      }
    }
    p1 = GatherVec3(*p[0][0], *p[0][1], *p[0][2], *p[0][3]);
    p2 = GatherVec3(*p[1][0], *p[1][1], *p[1][2], *p[1][3]);
    q1 = GatherQuat(*q[0][0], *q[0][1], *q[0][2], *q[0][3]);
    q2 = GatherQuat(*q[1][0], *q[1][1], *q[1][2], *q[1][3]);
  }
};

// Lane k's "the point exists": k below the lane's point count.
[[gnu::always_inline]] inline Mask4 PointLive(const ContactBatch& b, uint32_t k) {
  return Greater(Float4::Load(b.mNumPoints), Float4::Splat(float(k)));
}

// Velocities::Along for four lanes: body 2's velocity relative to body 1's
// at the points along direction d. The angular rows are the arms crossed
// with d, as the set-up makes them.
[[gnu::always_inline]] inline Float4 Along(const LaneVelocities& v, const BatchPoint& p, const Vec3x4& d) {
  const Vec3x4 angular1 = Vec3x4::Load(p.mArm1).Cross(d), angular2 = Vec3x4::Load(p.mArm2).Cross(d);
  return (d.Dot(v.v2 - v.v1) + v.w2.Dot(angular2)) - v.w1.Dot(angular1);
}

}  // namespace

namespace ContactBatching {

void WarmStart(ContactBatch& b, BatchPoint* points) {
  // A push changes body 1's velocities from its impulse alone, and body
  // 2's: each side takes all of its pushes in their order on its own, with
  // half the values to hold.
  for (uint32_t side = 0; side < 2; ++side) {
    SideVelocities v(b, side);
    const Vec3x4 linear = Vec3x4::Load(side == 0 ? b.mLinear1 : b.mLinear2);
    const float(*directions[3])[4] = {b.mNormal, b.mTangent1, b.mTangent2};
    for (uint32_t k = 0; k < b.mNumPointSlots; ++k) {
      const BatchPoint& p = points[k];
      const Mask4 live = PointLive(b, k);
      const uint32_t lanes = live.Bits();
      const float* impulses[3] = {p.mNormalImpulse, p.mTangent1Impulse, p.mTangent2Impulse};
      for (uint32_t row = 0; row < 3; ++row) {
        const Float4 lambda = Float4::Load(impulses[row]);
        const Vec3x4 impulse = Vec3x4::Load(directions[row]) * lambda;
        const Vec3x4 turn = Vec3x4::Load(side == 0 ? p.mTurn1[row] : p.mTurn2[row]) * lambda;
        const Vec3x4 nv = side == 0 ? v.v - impulse * linear : v.v + impulse * linear;
        const Vec3x4 nw = side == 0 ? v.w - turn : v.w + turn;
        if (lanes == cAllLanes) {
          v.v = nv;
          v.w = nw;
        } else {
          v.v = Select(live, nv, v.v);
          v.w = Select(live, nw, v.w);
        }
      }
    }
    v.Store(b, side);
  }
}

void SolveVelocity(const PhysicsSettings& settings, const std::vector<ContactConstraint>& contacts,
                   const ContactSoftness* soft, float h, bool biased, ContactBatch& b, BatchPoint* points) {
  const Float4 zero = Float4::Zero(), one = Float4::Splat(1.0f);
  const float inverseStep = h > 0.0f ? 1.0f / h : 0.0f;
  const float maxPushOut = settings.mMaxPushOutSpeed * sLengthScale;
  // Each lane's softness: soft[1] where exactly one body is dynamic.
  const Mask4 oneDynamic = Mask4::Load(b.mOneDynamic);
  const Float4 biasRate = Select(oneDynamic, Float4::Splat(soft[1].mBiasRate), Float4::Splat(soft[0].mBiasRate));
  const Float4 softMassScale =
      Select(oneDynamic, Float4::Splat(soft[1].mMassScale), Float4::Splat(soft[0].mMassScale));
  const Float4 softImpulseScale =
      Select(oneDynamic, Float4::Splat(soft[1].mImpulseScale), Float4::Splat(soft[0].mImpulseScale));

  const LanePoses pose(b);
  LaneVelocities v(b);
  const Vec3x4 normal = Vec3x4::Load(b.mNormal), tangent1 = Vec3x4::Load(b.mTangent1),
               tangent2 = Vec3x4::Load(b.mTangent2);
  const Vec3x4 linear1 = Vec3x4::Load(b.mLinear1), linear2 = Vec3x4::Load(b.mLinear2);
  const Float4 moved = normal.Dot(pose.p2 - pose.p1) - Float4::Load(b.mCentreGap);
  const uint32_t slots = b.mNumPointSlots;

  // Normal impulses; the block lanes against the velocities at the start
  // of the phase, their changes applied after.
  const Mask4 block = Mask4::Load(b.mBlock);
  const Float4 speculativeRate = Float4::Splat(inverseStep), pushOutLimit = Float4::Splat(-maxPushOut);
  Float4 changes[ContactConstraint::cMaxPoints];
  Float4 normalSum = zero;
  for (uint32_t k = 0; k < slots; ++k) {
    BatchPoint& p = points[k];
    const Mask4 live = PointLive(b, k);
    const Float4 s = Float4::Load(p.mSeparation) + moved;
    const Float4 u = Along(v, p, normal);
    const Mask4 speculative = Greater(s, zero);
    Float4 bias = Select(speculative, s * speculativeRate, zero), massScale = one, impulseScale = zero;
    if (biased) {
      bias = Select(speculative, bias, StdMax(s * biasRate, pushOutLimit));
      massScale = Select(speculative, one, softMassScale);
      impulseScale = Select(speculative, zero, softImpulseScale);
    }
    const Float4 old = Float4::Load(p.mNormalImpulse);
    const Float4 next =
        StdMax(zero, old + ((-(Float4::Load(p.mNormalMass) * massScale)) * (u + bias) - impulseScale * old));
    next.Store(p.mNormalImpulse);
    normalSum = Select(live, normalSum + next, normalSum);
    changes[k] = next - old;
    v.Push(normal, linear1, linear2, p.mTurn1[0], p.mTurn2[0], changes[k], live & ~block & NotEqual(changes[k], zero));
  }
  if (Any(block))
    for (uint32_t k = 0; k < slots; ++k)
      v.Push(normal, linear1, linear2, points[k].mTurn1[0], points[k].mTurn2[0], changes[k],
             PointLive(b, k) & block & NotEqual(changes[k], zero));

  // Friction, with the velocities the normal phase left.
  const Float4 mu = Float4::Load(b.mFriction);
  const bool deferFriction = settings.mFrictionAfterAllPoints != 0;
  const bool anchors = settings.mStaticFrictionAnchors != 0;
  const bool onePerManifold = settings.mOneFrictionVelocityPerManifold != 0;
  const Mask4 opposeSliding = Mask4::Load(b.mOpposeSliding);
  const Float4 speedThreshold = Float4::Splat(settings.mContactSpeedThreshold * sLengthScale);
  const Float4 surface1 = Float4::Load(b.mSurface1), surface2 = Float4::Load(b.mSurface2);
  Float4 manifold1 = zero, manifold2 = zero;
  if (onePerManifold) {
    Vec3x4 r1 = Vec3x4::Zero(), r2 = Vec3x4::Zero();
    for (uint32_t k = 0; k < slots; ++k) {
      const Mask4 live = PointLive(b, k);
      r1 = Select(live, r1 + Vec3x4::Load(points[k].mArm1), r1);
      r2 = Select(live, r2 + Vec3x4::Load(points[k].mArm2), r2);
    }
    const Float4 count = Float4::Load(b.mNumPoints);
    r1 = r1 / count;
    r2 = r2 / count;
    const Vec3x4 vr = (v.v2 + v.w2.Cross(r2)) - (v.v1 + v.w1.Cross(r1));
    manifold1 = vr.Dot(tangent1) - surface1;
    manifold2 = vr.Dot(tangent2) - surface2;
  }
  Float4 deferred1[ContactConstraint::cMaxPoints], deferred2[ContactConstraint::cMaxPoints];
  for (uint32_t k = 0; k < slots; ++k) {
    BatchPoint& p = points[k];
    const Mask4 live = PointLive(b, k);
    Float4 tx, ty;
    if (onePerManifold) {
      tx = manifold1;
      ty = manifold2;
    } else {
      tx = Along(v, p, tangent1) - surface1;
      ty = Along(v, p, tangent2) - surface2;
    }
    const Mask4 anchorValid = Mask4::Load(p.mAnchorValid);
    if (biased && anchors) {
      const Mask4 drift = live & anchorValid;
      if (Any(drift)) {
        Vec3x4 d = (pose.p2 + pose.q2.Rotate(Vec3x4::Load(p.mFrictionAnchor2))) -
                   (pose.p1 + pose.q1.Rotate(Vec3x4::Load(p.mFrictionAnchor1)));
        d = d - normal * d.Dot(normal);
        tx = Select(drift, tx + d.Dot(tangent1) * biasRate, tx);
        ty = Select(drift, ty + d.Dot(tangent2) * biasRate, ty);
      }
    }
    const Float4 old1 = Float4::Load(p.mTangent1Impulse), old2 = Float4::Load(p.mTangent2Impulse);
    Float4 f1 = old1 - Float4::Load(p.mTangent1Mass) * tx;
    Float4 f2 = old2 - Float4::Load(p.mTangent2Mass) * ty;
    const Float4 limit = mu * Float4::Load(p.mNormalImpulse);
    const Float4 length = Sqrt(f1 * f1 + f2 * f2);
    const Mask4 exceeded = Greater(length, limit);
    if (Any(live & exceeded)) {
      // No normal force or no friction: no friction impulse, however small
      // the candidate; a candidate of no length stays as it is.
      const Mask4 noForce = Not(Greater(limit, zero));
      const Mask4 long_ = Greater(length, Float4::Splat(1.0e-12f));
      const Float4 tLength = Sqrt(tx * tx + ty * ty);
      const Mask4 oppose = opposeSliding & Greater(tLength, speedThreshold);
      const Float4 scale = limit / length;
      Float4 c1 = Select(oppose, (-limit) * (tx / tLength), f1 * scale);
      Float4 c2 = Select(oppose, (-limit) * (ty / tLength), f2 * scale);
      c1 = Select(noForce, zero, Select(long_, c1, f1));
      c2 = Select(noForce, zero, Select(long_, c2, f2));
      f1 = Select(exceeded, c1, f1);
      f2 = Select(exceeded, c2, f2);
    }
    f1.Store(p.mTangent1Impulse);
    f2.Store(p.mTangent2Impulse);
    if (anchors) {
      const Mask4 reset = live & (Not(anchorValid) | exceeded);
      if (Any(reset)) {
        const Vec3x4 centre =
            ((pose.p1 + Vec3x4::Load(p.mArm1)) + (pose.p2 + Vec3x4::Load(p.mArm2))) * Float4::Splat(0.5f);
        Select(reset, pose.q1.InverseRotate(centre - pose.p1), Vec3x4::Load(p.mFrictionAnchor1))
            .Store(p.mFrictionAnchor1);
        Select(reset, pose.q2.InverseRotate(centre - pose.p2), Vec3x4::Load(p.mFrictionAnchor2))
            .Store(p.mFrictionAnchor2);
        (anchorValid | reset).Store(p.mAnchorValid);
      }
    }
    if (deferFriction) {
      deferred1[k] = f1 - old1;
      deferred2[k] = f2 - old2;
    } else {
      v.Push(tangent1, linear1, linear2, p.mTurn1[1], p.mTurn2[1], f1 - old1, live);
      v.Push(tangent2, linear1, linear2, p.mTurn1[2], p.mTurn2[2], f2 - old2, live);
    }
  }
  if (deferFriction)
    for (uint32_t k = 0; k < slots; ++k) {
      const Mask4 apply = PointLive(b, k) & (NotEqual(deferred1[k], zero) | NotEqual(deferred2[k], zero));
      v.Push(tangent1, linear1, linear2, points[k].mTurn1[1], points[k].mTurn2[1], deferred1[k], apply);
      v.Push(tangent2, linear1, linear2, points[k].mTurn1[2], points[k].mTurn2[2], deferred2[k], apply);
    }

  if (b.mSpinOrRolling != 0) {
    Vec3 w1[4], w2[4];
    ScatterVec3(v.w1, w1[0], w1[1], w1[2], w1[3]);
    ScatterVec3(v.w2, w2[0], w2[1], w2[2], w2[3]);
    for (uint32_t i = 0; i < cLanes; ++i) {
      if ((b.mSpinOrRolling & (1u << i)) == 0) continue;
      const ContactConstraint& c = contacts[b.mContact[i]];
      Velocities lane((b.mDynamic1 & (1u << i)) ? b.mMotion1[i] : nullptr,
                      (b.mDynamic2 & (1u << i)) ? b.mMotion2[i] : nullptr, v.v1.Lane(i), w1[i],
                      v.v2.Lane(i), w2[i]);
      SolveSpinAndRolling(settings, c, lane, normalSum.Lane(i), b.mSpinImpulse[i], b.mRollingImpulse[i]);
      w1[i] = lane.w1;
      w2[i] = lane.w2;
    }
    v.w1 = GatherVec3(w1[0], w1[1], w1[2], w1[3]);
    v.w2 = GatherVec3(w2[0], w2[1], w2[2], w2[3]);
  }
  v.Store(b);
}

void SolvePosition(const PhysicsSettings& settings, const std::vector<ContactConstraint>& contacts, float factor,
                   ContactBatch& b, BatchPoint* points) {
  const Float4 zero = Float4::Zero();
  const float slop = settings.mPenetrationSlop * sLengthScale;
  const float maxCorrection = settings.mMaxPositionCorrection * sLengthScale;
  const LanePoses pose(b);
  const Vec3x4 normal = Vec3x4::Load(b.mNormal);
  const Float4 noCorrection = Float4::Splat(-slop), slopLanes = Float4::Splat(slop), factorLanes = Float4::Splat(factor),
               leastError = Float4::Splat(-maxCorrection);
  const uint32_t slots = b.mNumPointSlots;

  Vec3x4 r1[ContactConstraint::cMaxPoints], r2[ContactConstraint::cMaxPoints];
  Float4 changes[ContactConstraint::cMaxPoints];
  Mask4 moved = Mask4::None();
  for (uint32_t k = 0; k < slots; ++k) {
    BatchPoint& p = points[k];
    r1[k] = pose.q1.Rotate(Vec3x4::Load(p.mLocalAnchor1));
    r2[k] = pose.q2.Rotate(Vec3x4::Load(p.mLocalAnchor2));
    const Float4 s = normal.Dot((pose.p2 + r2[k]) - (pose.p1 + r1[k])) + Float4::Load(p.mSeparation);
    const Mask4 correct = PointLive(b, k) & Not(Greater(s, noCorrection));
    changes[k] = zero;
    if (!Any(correct)) continue;
    const Float4 error = ClampLanes(factorLanes * (s + slopLanes), leastError, zero);
    const Float4 old = Float4::Load(p.mPositionImpulse);
    const Float4 next = StdMax(zero, old - error * Float4::Load(p.mNormalMass));
    Select(correct, next, old).Store(p.mPositionImpulse);
    changes[k] = Select(correct, next - old, zero);
    moved = moved | Greater(changes[k], zero);
  }

  // Every point from the poses at the start of the call, then one move per
  // contact that has one, through the one-contact code.
  const uint32_t movedLanes = moved.Bits();
  if (movedLanes == 0) return;
  for (uint32_t i = 0; i < cLanes; ++i) {
    if ((movedLanes & (1u << i)) == 0) continue;
    Arms arms[ContactConstraint::cMaxPoints];
    float laneChanges[ContactConstraint::cMaxPoints] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < slots; ++k) {
      arms[k] = {r1[k].Lane(i), r2[k].Lane(i)};
      laneChanges[k] = changes[k].Lane(i);
    }
    const ContactConstraint& c = contacts[b.mContact[i]];
    MotionProperties* mp1 = (b.mDynamic1 & (1u << i)) ? b.mMotion1[i] : nullptr;
    MotionProperties* mp2 = (b.mDynamic2 & (1u << i)) ? b.mMotion2[i] : nullptr;
    MoveByPositionImpulses(c, mp1, mp2, arms, laneChanges, uint32_t(b.mNumPoints[i]));
  }
}

}  // namespace ContactBatching

}  // namespace Qorvik
