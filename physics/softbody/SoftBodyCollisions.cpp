// The soft body against its world's bodies: the candidates gathered once per
// update from the broad phase, and each substep's push of every free vertex
// (a small sphere) out of them with position-based friction, coupled back
// into dynamic bodies as impulses.
//
// Rigid bodies never see the soft body: it is in no tree and no contact.
#include <algorithm>
#include <cmath>

#include "physics/softbody/SoftBody.h"

namespace Qorvik {

void SoftBody::CollectCandidates(float dt) {
  mCollisionCandidates.clear();
  if (mSystem == nullptr) return;
  // Before the first step nothing built the trees; after it they are the
  // last step's, which lack bodies created since unless brought up to date.
  if (mSystem->GetTick() == 0)
    mSystem->OptimizeBroadPhase();
  else
    mSystem->EnsureBroadPhase();

  float vmax = 0.0f;
  for (const SoftBodyVertex& v : mVertices) vmax = std::max(vmax, v.mVelocity.Length());
  // The sphere's own radius: a negative setting must not shrink the box.
  const float radius = std::max(mCreationSettings.mVertexRadius, 0.001f);
  const float margin = dt * vmax + radius + 0.1f;
  AABox box = GetWorldBounds();
  box.ExpandBy(Vec3::sReplicate(margin));

  mSystem->GetBroadPhase().CollideAABox(box, BroadPhaseLayerFilter(), mCollisionCandidates);
  std::sort(mCollisionCandidates.begin(), mCollisionCandidates.end());
  mCollisionCandidates.erase(std::unique(mCollisionCandidates.begin(), mCollisionCandidates.end()),
                             mCollisionCandidates.end());
}

void SoftBody::SolveCollisions(float h) {
  if (mCollisionCandidates.empty()) return;
  const CollideShapeSettings collideSettings;
  const BodyManager& bodies = mSystem->GetBodyManager();
  const float r = std::max(mCreationSettings.mVertexRadius, 0.001f);
  const float friction = mCreationSettings.mFriction;
  const Vec3 unitScale(1, 1, 1);

  for (size_t i = 0; i < mVertices.size(); ++i) {
    SoftBodyVertex& v = mVertices[i];
    if (!(v.mInvMass > 0.0f)) continue;
    // Both stay as they are for this vertex's pass, however far earlier
    // candidates push it.
    const Vec3 p = mPosition + v.mPosition;
    const AABox vertexBox(p - Vec3::sReplicate(r), p + Vec3::sReplicate(r));
    const Mat44 sphereTransform = Mat44::sTranslation(p);

    for (const BodyID& id : mCollisionCandidates) {
      Body* body = bodies.TryGetBody(id);
      if (body == nullptr || body->IsSensor() || !body->GetWorldSpaceBounds().Overlaps(vertexBox)) continue;

      mCollector.Reset();
      PhysicsSystem::CollideShapeVsShape(mVertexSphere.GetPtr(), sphereTransform, unitScale, body->GetShape(),
                                         body->GetWorldTransform(), body->GetScale(), collideSettings, mCollector);
      const CollideShapeResult* deepest = nullptr;
      for (const CollideShapeResult& hit : mCollector.mHits)
        if (hit.mPenetrationDepth > 0.0f && (deepest == nullptr || hit.mPenetrationDepth > deepest->mPenetrationDepth))
          deepest = &hit;
      if (deepest == nullptr) continue;

      // The axis points from the sphere into the body; n points out of it.
      const Vec3& axis = deepest->mPenetrationAxis;
      const float axisSq = axis.LengthSq();
      const Vec3 n = axisSq > 1e-24f ? -axis / std::sqrt(axisSq) : Vec3::sAxisY();
      const Vec3 before = v.mPosition;
      const Vec3 c = deepest->mContactPointOn2;
      const float depth = deepest->mPenetrationDepth;
      v.mPosition += depth * n;

      Vec3 vb;
      if (body->GetMotionProperties() != nullptr)
        vb = body->GetLinearVelocity() + body->GetAngularVelocity().Cross(c - body->GetPosition());

      const Vec3 rel = (v.mPosition - v.mPreviousPosition) - vb * h;
      const Vec3 t = rel - rel.Dot(n) * n;
      const float tLength = t.Length();
      if (tLength > 1e-9f) v.mPosition -= t * std::min(1.0f, depth * friction / tLength);

      if (mCreationSettings.mTwoWayCoupling && body->GetMotionType() == EMotionType::Dynamic) {
        const Vec3 u = (before - v.mPreviousPosition) * (1.0f / h) - vb;
        const float un = u.Dot(n);
        if (un < 0.0f) {
          const float m = 1.0f / v.mInvMass;
          const float jn = -m * un;
          const Vec3 ut = u - un * n;
          const float utLength = ut.Length();
          Vec3 f;
          if (utLength > 1e-9f) f = -(std::min(friction * jn, m * utLength) / utLength) * ut;
          body->AddImpulse(-(jn * n + f), c);
        }
      }

      mContactNormals[i] = n;
      ++v.mContactCount;
    }
  }
  mCollector.Reset();
}

}  // namespace Qorvik
