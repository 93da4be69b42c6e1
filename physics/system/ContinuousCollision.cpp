// Continuous collision detection: fast linear-cast bodies swept along the
// straight path from where they started the collision step to where the
// substeps left them, moved back to just before the earliest hit and
// stripped of the velocity that points into it. Rotation is not swept.
#include <algorithm>

#include "physics/body/MotionProperties.h"
#include "physics/collision/CollisionDispatch.h"
#include "physics/shapes/CollisionCollector.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

namespace {

float SmallestAbsComponent(const Vec3& v) { return std::min(std::min(std::abs(v.x), std::abs(v.y)), std::abs(v.z)); }

// The hit's penetration axis as a unit normal into the obstacle; zero when
// it has no length.
Vec3 HitNormal(const ShapeCastResult& hit) {
  return hit.mPenetrationAxis.LengthSq() > 1.0e-24f ? hit.mPenetrationAxis.Normalized() : Vec3::sZero();
}

// The closest hit that is in the way of the path: one the rest of the path
// goes into deeper than the solver allows. A body that starts on the ground
// and slides along it touches the ground at 0; stopping it there would hold
// it at its start and take its speed, while a wall further on, of the same
// body or another, must still be found.
class PathCollector final : public ClosestHitCollisionCollector<ShapeCastResult> {
 public:
  void SetPath(const Vec3& displacement, float allowedPenetration) {
    mDisplacement = displacement;
    mAllowedPenetration = allowedPenetration;
  }
  void AddHit(const ShapeCastResult& hit) override {
    const Vec3 n = HitNormal(hit);
    if (n != Vec3::sZero() && !((1.0f - hit.mFraction) * mDisplacement.Dot(n) > mAllowedPenetration)) return;
    ClosestHitCollisionCollector<ShapeCastResult>::AddHit(hit);
  }

 private:
  Vec3 mDisplacement;
  float mAllowedPenetration = 0.0f;
};

}  // namespace

void PhysicsSystem::DoLinearCastCCD(float h) {
  (void)h;  // the sweeps cover what the substeps moved, whatever it took
  mCCDNumCasts = 0;
  mCCDNumHits = 0;
  if (mCCDBodies.empty()) return;
  const float allowedPenetration = sLengthScale * mSettings.mPenetrationSlop;

  // A candidate's displacement, and whether it moved far enough to sweep.
  auto displacementOf = [this](size_t i, const Body& body, Vec3& d) {
    d = body.GetPosition() - mCCDStartPositions[i];
    const float length = d.Length();
    if (!(length > 0.0f)) return false;
    // By the smallest scale component: the largest would let a thin slab
    // skip the sweep while moving more than its own thickness.
    const float radius = body.GetShape()->GetInnerRadius() * SmallestAbsComponent(body.GetScale());
    return !(radius > 0.0f && length < radius * mSettings.mCCDDistanceFactor);
  };
  auto candidate = [this](size_t i) -> Body* {
    Body* body = mBodyManager.TryGetBody(mCCDBodies[i]);
    return body != nullptr && body->IsDynamic() ? body : nullptr;
  };

  // Which candidates this pass sweeps, known before any of them moves: a
  // pair of two swept bodies is swept from the lower id alone, but a
  // linear-cast body that is not swept (it rested, or moved too little)
  // must stay an obstacle to the others.
  mCCDSwept.clear();
  for (size_t i = 0; i < mCCDBodies.size(); ++i) {
    Vec3 d;
    if (const Body* body = candidate(i); body != nullptr && displacementOf(i, *body, d))
      mCCDSwept.push_back(mCCDBodies[i]);
  }
  std::sort(mCCDSwept.begin(), mCCDSwept.end());
  auto swept = [this](const BodyID& id) { return std::binary_search(mCCDSwept.begin(), mCCDSwept.end(), id); };

  const BroadPhaseLayerFilter allLayers;
  PathCollector collector;
  for (size_t i = 0; i < mCCDBodies.size(); ++i) {
    Body* body = candidate(i);
    if (body == nullptr || !swept(body->GetID())) continue;
    Vec3 d;
    displacementOf(i, *body, d);
    const float length = d.Length();
    collector.SetPath(d, allowedPenetration);

    // The shape's origin at the start, as the narrow phase places it: the
    // centre of mass less its rotated, scaled offset.
    const Quat& startRotation = mCCDStartRotations[i];
    const Shape* shape = body->GetShape();
    Mat44 start = Mat44::sRotation(startRotation);
    start.SetTranslation(mCCDStartPositions[i] - startRotation * (shape->GetCenterOfMass() * body->GetScale()));
    const AABox startBounds = shape->GetWorldSpaceBounds(start, body->GetScale());

    mCCDTargets.clear();
    mBroadPhase.CastAABox(startBounds, d, allLayers, mCCDTargets);
    ++mCCDNumCasts;
    std::sort(mCCDTargets.begin(), mCCDTargets.end());

    float bestFraction = 1.0f;
    bool hadHit = false;
    Vec3 hitNormal;
    for (const BodyID& otherID : mCCDTargets) {
      if (otherID == body->GetID()) continue;
      const Body* other = mBodyManager.TryGetBody(otherID);
      if (other == nullptr || other->IsSensor()) continue;
      if (!FiltersLetCollide(*body, *other)) continue;
      if (otherID < body->GetID() && other->IsDynamic() && swept(otherID)) continue;
      collector.Reset();
      collector.SetContext(otherID.GetIndexAndSequenceNumber());
      CollisionDispatch::sCastShapeVsShape(shape, start, body->GetScale(), d, other->GetShape(),
                                           other->GetWorldTransform(), other->GetScale(), SubShapeIDCreator(),
                                           SubShapeIDCreator(), ShapeCastSettings(), collector);
      if (!collector.HadHit() || !(collector.GetHit().mFraction < bestFraction)) continue;
      bestFraction = collector.GetHit().mFraction;
      hadHit = true;
      hitNormal = HitNormal(collector.GetHit());
    }
    if (!hadHit) continue;

    // Back along the path by the penetration the solver allows anyway.
    const float backOff = allowedPenetration / length;
    const float fraction = std::max(bestFraction > backOff ? bestFraction - backOff : 0.0f, 0.0f);
    body->SetPosition(mCCDStartPositions[i] + d * fraction);
    body->CalculateWorldSpaceBounds();
    ++mCCDNumHits;
    if (MotionProperties* mp = body->GetMotionProperties(); mp != nullptr && hitNormal != Vec3::sZero()) {
      const float into = hitNormal.Dot(mp->GetLinearVelocity());
      if (into > 0.0f) {
        mp->SetLinearVelocity(mp->GetLinearVelocity() - hitNormal * into);
        // The normal may lean along an axis the body may not move on.
        mp->ApplyDOFMask();
      }
    }
  }
}

}  // namespace Qorvik
