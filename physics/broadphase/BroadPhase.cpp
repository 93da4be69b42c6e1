// The two trees' boxes per body, the candidate pairs of a step, and the
// queries over both trees.
#include "physics/broadphase/BroadPhase.h"

#include <algorithm>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/FloatState.h"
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

void BroadPhase::FindPairsOf(uint32_t begin, uint32_t end, std::vector<BodyPair>& pairs,
                             std::vector<BodyID>& hits) const {
  const float margin = mSettings->mBroadPhaseMargin;
  const std::vector<Body*>& bodies = mBodyManager->GetBodies();
  for (uint32_t i = begin; i < end; ++i) {
    const Body* query = bodies[i];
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
}

void BroadPhase::FindCollidingPairs(std::vector<BodyPair>& pairs, JobSystem* jobSystem) const {
  ProfileScope scope("FindCollidingPairs");
  pairs.clear();
  const uint32_t numBodies = uint32_t(mBodyManager->GetBodies().size());
  // Runs of slots, so many that every thread finds work; what a run finds
  // depends on nothing but its bodies and the trees. Fewer bodies than
  // cMinParallelBodies search on this thread: waking threads would cost
  // more than it saves.
  constexpr uint32_t cRunBodies = 128, cMinParallelBodies = 256;
  const uint32_t numRuns = (numBodies + cRunBodies - 1) / cRunBodies;
  // Nothing of the broad phase is written: like the queries, the search may
  // run on several threads at once.
  if (jobSystem == nullptr || jobSystem->GetMaxConcurrency() <= 1 ||
      mBodyManager->GetNumBodies() < cMinParallelBodies || numRuns < 2) {
    std::vector<BodyID> hits;
    FindPairsOf(0, numBodies, pairs, hits);
    std::sort(pairs.begin(), pairs.end());
  } else {
    std::vector<std::vector<BodyPair>> runPairs(numRuns);
    // The tree walks compare floats: on the workers under the caller's
    // float state, as everywhere in the step.
    const uint32_t callerState = FloatState::sGet();
    jobSystem->ParallelFor(numRuns, 1, [&](uint32_t begin, uint32_t end) {
      FloatState::Scope floatState(callerState);
      std::vector<BodyID> hits;
      for (uint32_t run = begin; run < end; ++run) {
        std::vector<BodyPair>& found = runPairs[run];
        FindPairsOf(run * cRunBodies, std::min(numBodies, (run + 1) * cRunBodies), found, hits);
        std::sort(found.begin(), found.end());
      }
    });
    // Sorted runs merged in pairs of neighbours, level by level: the sorted
    // list of every pair found, which no split of the work changes.
    size_t total = 0;
    for (uint32_t run = 0; run < numRuns; ++run) total += runPairs[run].size();
    pairs.reserve(total);
    std::vector<size_t> bounds;
    bounds.reserve(numRuns + 1);
    for (uint32_t run = 0; run < numRuns; ++run) {
      bounds.push_back(pairs.size());
      pairs.insert(pairs.end(), runPairs[run].begin(), runPairs[run].end());
    }
    bounds.push_back(pairs.size());
    for (size_t width = 1; width < numRuns; width *= 2)
      for (size_t first = 0; first + width < numRuns; first += 2 * width) {
        const size_t middle = first + width, last = std::min<size_t>(first + 2 * width, numRuns);
        std::inplace_merge(pairs.begin() + ptrdiff_t(bounds[first]), pairs.begin() + ptrdiff_t(bounds[middle]),
                           pairs.begin() + ptrdiff_t(bounds[last]));
      }
  }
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
