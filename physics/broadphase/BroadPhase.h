// The broad phase: which bodies may touch, cheaply and in a fixed order. A
// static tree over the bodies of layer STATIC, rebuilt only when something
// static changed, and a dynamic tree over the bodies of layer DYNAMIC,
// rebuilt every collision step; the sorted candidate pairs of a step, and
// queries over both trees through a broad-phase layer filter.
//
// Rebuilds and the pair search are called on the stepping thread (the pair
// search may spread its tree queries over a job system); queries are
// read-only and may run on any thread while no rebuild runs. No locks.
//
//   BroadPhase bp;  bp.Init(&bodyManager, &settings);
//   bp.UpdateStaticTree();  bp.UpdateDynamicTree(dt);
//   std::vector<BroadPhase::BodyPair> pairs;  bp.FindCollidingPairs(pairs, jobs);  // jobs may be null
//   std::vector<BodyID> hits;  bp.CastRay(origin, direction, BroadPhaseLayerFilter(), hits);
#pragma once

#include <cstdint>
#include <vector>

#include "physics/body/Body.h"
#include "physics/broadphase/QuadTree.h"
#include "physics/core/CoreMath.h"

namespace Qorvik {

class BodyManager;
class JobSystem;
struct PhysicsSettings;

// Which broad-phase layers a query looks at; the base looks at both.
class BroadPhaseLayerFilter {
 public:
  virtual ~BroadPhaseLayerFilter() = default;
  virtual bool ShouldCollide(BroadPhaseLayer layer) const;
};

class BroadPhase {
 public:
  // A candidate pair, ordered by first, then second, as unsigned integers.
  // A pair with a static body names the moving body first.
  struct BodyPair {
    BodyID first, second;
    auto operator<=>(const BodyPair&) const = default;
  };

  // Stores both pointers (they outlive the broad phase) and marks the
  // static tree for a rebuild.
  void Init(const BodyManager* bodyManager, const PhysicsSettings* settings);

  // Whenever a body of layer STATIC is added, removed, destroyed or moved.
  void MarkStaticTreeDirty() { mStaticTreeDirty = 1; }
  bool IsStaticTreeDirty() const { return mStaticTreeDirty != 0; }

  // Rebuilds the static tree when marked, then clears the mark. Boxes are the
  // world bounds grown by half the margin.
  void UpdateStaticTree();
  // Rebuilds the dynamic tree over every DYNAMIC body, asleep or not: world
  // bounds grown by the margin, and for a moving body the same box moved by
  // its velocity times (expansion factor times dt) added on.
  void UpdateDynamicTree(float dt);

  // Replaces pairs with this step's candidates, sorted and without
  // duplicates: every awake or kinematic DYNAMIC body against both trees.
  // Given a job system, runs of bodies query the trees on its threads; the
  // list is the same set sorted, so the same whatever the threads.
  void FindCollidingPairs(std::vector<BodyPair>& pairs, JobSystem* jobSystem = nullptr) const;

  // Queries of both trees (static first, then dynamic, as the filter allows),
  // appended to out; then all of out sorted ascending.
  void CollideAABox(const AABox& box, const BroadPhaseLayerFilter& filter, std::vector<BodyID>& out) const;
  void CollideSphere(const Vec3& center, float radius, const BroadPhaseLayerFilter& filter,
                     std::vector<BodyID>& out) const;
  void CollidePoint(const Vec3& point, const BroadPhaseLayerFilter& filter, std::vector<BodyID>& out) const;
  void CollideOrientedBox(const Mat44& transform, const Vec3& halfExtent, const BroadPhaseLayerFilter& filter,
                          std::vector<BodyID>& out) const;
  void CastAABox(const AABox& box, const Vec3& displacement, const BroadPhaseLayerFilter& filter,
                 std::vector<BodyID>& out) const;
  void CastRay(const Vec3& origin, const Vec3& direction, const BroadPhaseLayerFilter& filter,
               std::vector<BodyID>& out) const;

  const QuadTree& GetStaticTree() const { return mStaticTree; }
  const QuadTree& GetDynamicTree() const { return mDynamicTree; }

 private:
  // Rebuilds tree over the bodies of layer in slot order, boxOf giving each
  // body's box.
  template <class BoxOf>
  void BuildTree(QuadTree& tree, BroadPhaseLayer layer, const BoxOf& boxOf);
  template <class Query>
  void QueryBoth(const BroadPhaseLayerFilter& filter, std::vector<BodyID>& out, const Query& query) const;
  // The pairs of the query bodies among bodies [begin, end) of the slot
  // list, appended to pairs in the order found; hits is scratch.
  void FindPairsOf(uint32_t begin, uint32_t end, std::vector<BodyPair>& pairs, std::vector<BodyID>& hits) const;

  const BodyManager* mBodyManager = nullptr;
  const PhysicsSettings* mSettings = nullptr;
  QuadTree mStaticTree;
  QuadTree mDynamicTree;
  uint8_t mStaticTreeDirty = 1;
  // The rebuilds' lists of ids and boxes, kept for their capacity.
  std::vector<BodyID> mScratchIDs;
  std::vector<AABox> mScratchBoxes;
};

}  // namespace Qorvik
