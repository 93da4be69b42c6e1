// The two trees' boxes per body, the candidate pairs of a step, and the
// queries over both trees.
#include "physics/broadphase/BroadPhase.h"

#include <algorithm>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/CoreProfiler.h"
#include "physics/system/PhysicsSettings.h"

namespace Qorvik {

bool BroadPhaseLayerFilter::ShouldCollide(BroadPhaseLayer) const { return true; }

namespace {

// A body that looks for its own pairs: on layer DYNAMIC and awake, or
// kinematic whether awake or not.
bool IsQueryBody(const Body& body) {
  return body.GetBroadPhaseLayer() == BroadPhaseLayers::DYNAMIC && (body.IsActive() || body.IsKinematic());
}

AABox Grown(const AABox& box, float by) {
  AABox grown = box;
  grown.ExpandBy(Vec3::sReplicate(by));
  return grown;
}

}  // namespace

void BroadPhase::Init(const BodyManager* bodyManager, const PhysicsSettings* settings) {
  mBodyManager = bodyManager;
  mSettings = settings;
  mStaticTreeDirty = 1;
}

template <class BoxOf>
void BroadPhase::BuildTree(QuadTree& tree, BroadPhaseLayer layer, const BoxOf& boxOf) {
  mScratchIDs.clear();
  mScratchBoxes.clear();
  for (const Body* body : mBodyManager->GetBodies()) {
    if (body == nullptr || body->GetBroadPhaseLayer() != layer) continue;
    mScratchIDs.push_back(body->GetID());
    mScratchBoxes.push_back(boxOf(*body));
  }
  tree.Build(mScratchIDs, mScratchBoxes);
}

void BroadPhase::UpdateStaticTree() {
  ProfileScope scope("UpdateStaticTree");
  if (!mStaticTreeDirty) return;
  const float halfMargin = mSettings->mBroadPhaseMargin * 0.5f;
  BuildTree(mStaticTree, BroadPhaseLayers::STATIC,
            [halfMargin](const Body& body) { return Grown(body.GetWorldSpaceBounds(), halfMargin); });
  mStaticTreeDirty = 0;
}

void BroadPhase::UpdateDynamicTree(float dt) {
  ProfileScope scope("UpdateDynamicTree");
  const float margin = mSettings->mBroadPhaseMargin;
  const float expansion = mSettings->mBroadPhaseVelocityExpansion * dt;
  // Asleep or not: a sleeping body must still be found by those awake.
  BuildTree(mDynamicTree, BroadPhaseLayers::DYNAMIC, [margin, expansion](const Body& body) {
    AABox box = Grown(body.GetWorldSpaceBounds(), margin);
    if (const MotionProperties* mp = body.GetMotionProperties())
      box.Encapsulate(box.Translated(mp->GetLinearVelocity() * expansion));
    return box;
  });
}

void BroadPhase::FindCollidingPairs(std::vector<BodyPair>& pairs) const {
  ProfileScope scope("FindCollidingPairs");
  pairs.clear();
  const float margin = mSettings->mBroadPhaseMargin;
  std::vector<BodyID> hits;
  for (const Body* query : mBodyManager->GetBodies()) {
    if (query == nullptr || !IsQueryBody(*query)) continue;
    const BodyID q = query->GetID();
    const AABox box = Grown(query->GetWorldSpaceBounds(), margin);

    hits.clear();
    mDynamicTree.CollideAABox(box, hits);
    for (BodyID h : hits) {
      if (h == q) continue;
      if (h > q) {
        pairs.push_back({q, h});
        continue;
      }
      // A lower id that is a query body lists the pair itself. One that is
      // not (asleep, not kinematic) is listed here, lower id first, as the
      // key the pair will have once both are awake.
      const Body* hit = mBodyManager->TryGetBody(h);
      if (hit == nullptr || !IsQueryBody(*hit)) pairs.push_back({h, q});
    }

    hits.clear();
    mStaticTree.CollideAABox(box, hits);
    for (BodyID h : hits) pairs.push_back({q, h});
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

template <class Query>
void BroadPhase::QueryBoth(const BroadPhaseLayerFilter& filter, std::vector<BodyID>& out, const Query& query) const {
  if (filter.ShouldCollide(BroadPhaseLayers::STATIC)) query(mStaticTree);
  if (filter.ShouldCollide(BroadPhaseLayers::DYNAMIC)) query(mDynamicTree);
  std::sort(out.begin(), out.end());
}

void BroadPhase::CollideAABox(const AABox& box, const BroadPhaseLayerFilter& filter, std::vector<BodyID>& out) const {
  QueryBoth(filter, out, [&](const QuadTree& tree) { tree.CollideAABox(box, out); });
}

void BroadPhase::CollideSphere(const Vec3& center, float radius, const BroadPhaseLayerFilter& filter,
                               std::vector<BodyID>& out) const {
  QueryBoth(filter, out, [&](const QuadTree& tree) { tree.CollideSphere(center, radius, out); });
}

void BroadPhase::CollidePoint(const Vec3& point, const BroadPhaseLayerFilter& filter, std::vector<BodyID>& out) const {
  QueryBoth(filter, out, [&](const QuadTree& tree) { tree.CollidePoint(point, out); });
}

void BroadPhase::CollideOrientedBox(const Mat44& transform, const Vec3& halfExtent, const BroadPhaseLayerFilter& filter,
                                    std::vector<BodyID>& out) const {
  QueryBoth(filter, out, [&](const QuadTree& tree) { tree.CollideOrientedBox(transform, halfExtent, out); });
}

void BroadPhase::CastAABox(const AABox& box, const Vec3& displacement, const BroadPhaseLayerFilter& filter,
                           std::vector<BodyID>& out) const {
  QueryBoth(filter, out, [&](const QuadTree& tree) { tree.CastAABox(box, displacement, out); });
}

void BroadPhase::CastRay(const Vec3& origin, const Vec3& direction, const BroadPhaseLayerFilter& filter,
                         std::vector<BodyID>& out) const {
  QueryBoth(filter, out, [&](const QuadTree& tree) { tree.CastRay(origin, direction, out); });
}

}  // namespace Qorvik
