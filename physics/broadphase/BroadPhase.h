// The broad phase: which bodies may touch, cheaply and in a fixed order. A
// static tree over the bodies of layer STATIC, rebuilt only when something
// static changed, and a dynamic tree over the bodies of layer DYNAMIC,
// brought up to date every collision step; the sorted candidate pairs of a
// step, and queries over both trees through a broad-phase layer filter.
//
// The pairs are kept between steps: every DYNAMIC body has an enlarged box
// around its tree box, and the pairs whose enlarged boxes overlap are kept
// and only searched again for the bodies that left theirs (or came, went,
// or saw the static tree change). A step's pairs are the kept ones that
// pass the exact test, which is the full search's list bit for bit since no
// exact box reaches outside its enlarged one.
//
// Updates are called on the stepping thread (both may spread their work
// over a job system); the pair search and the queries are read-only and
// may run on any thread while no update runs. No locks.
//
//   BroadPhase bp;  bp.Init(&bodyManager, &settings);
//   bp.UpdateStaticTree();  bp.UpdateDynamicTree(dt, jobs);  // jobs may be null
//   std::vector<BroadPhase::BodyPair> pairs;  bp.FindCollidingPairs(pairs, jobs);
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
  // Brings the dynamic tree to every DYNAMIC body, asleep or not: world
  // bounds grown by the margin, and for a moving body the same box moved by
  // its velocity times (expansion factor times dt) added on. Refits the tree
  // while the same bodies hold the same slots, rebuilds it otherwise and
  // whenever the kept pairs' tree of enlarged boxes is rebuilt; brings the
  // kept pairs up to date alongside (on the job system's threads when given
  // and many bodies are searched again).
  void UpdateDynamicTree(float dt, JobSystem* jobSystem = nullptr);

  // Replaces pairs with this step's candidates, sorted and without
  // duplicates: every awake or kinematic DYNAMIC body against both trees.
  // The kept pairs filtered when they can serve, else the full search.
  void FindCollidingPairs(std::vector<BodyPair>& pairs, JobSystem* jobSystem = nullptr) const;
  // The kept pairs filtered by the exact test. False, with pairs cleared,
  // when they cannot answer for the world as it is now: nothing kept yet, a
  // box that is not a valid box, the static tree rebuilt since, or a query
  // body that is new or left its enlarged box since the update.
  bool FindKeptPairs(std::vector<BodyPair>& pairs) const;
  // FindKeptPairs in pieces, for a caller that spreads them over threads of
  // its own: whether the kept pairs can serve at all; the table of query
  // boxes, a slot per kept slot, filled in runs of slots over
  // [0, GetNumKeptQuerySlots()) (false when a query body in the run is new
  // or left its enlarged box: the kept pairs cannot serve); and the passing
  // pairs of a run of the candidates, appended in candidate order.
  struct KeptQuery {
    AABox box;
    bool is = false;
  };
  bool CanUseKeptPairs() const { return mKeptValid && mCandidatesStaticBuilds == mStaticBuilds; }
  uint32_t GetNumKeptQuerySlots() const;
  size_t GetNumKeptQueries() const { return mKeptIDs.size(); }
  bool PlaceKeptQueries(uint32_t begin, uint32_t end, KeptQuery* queries) const;
  void FilterKeptCandidates(uint32_t begin, uint32_t end, const KeptQuery* queries, std::vector<BodyPair>& pairs) const;
  // The full search, what the kept pairs must equal: every query body
  // against both trees, sorted and without duplicates. Given a job system,
  // runs of bodies query the trees on its threads; the list is the same set
  // sorted, so the same whatever the threads.
  void SearchCollidingPairs(std::vector<BodyPair>& pairs, JobSystem* jobSystem = nullptr) const;
  // Pairs whose enlarged boxes overlap, as of the last update.
  size_t GetNumKeptCandidates() const { return mCandidates.size(); }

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
  // A kept pair: two DYNAMIC bodies, lower id first, or a DYNAMIC body and a
  // static one (its leaf in the static tree).
  struct Candidate {
    BodyPair pair;
    uint32_t staticLeaf;
    bool operator<(const Candidate& other) const { return pair < other.pair; }
  };
  static constexpr uint32_t cNotStatic = 0xFFFFFFFFu;

  // Brings the kept pairs to this update's DYNAMIC bodies (mScratchIDs, in
  // slot order, with their tree boxes in mScratchBoxes), and the dynamic
  // tree with them: rebuilt when the tree of enlarged boxes is, else refit.
  void UpdateKeptPairs(float dt, bool sameBodies, JobSystem* jobSystem);
  // The kept pairs [keptBegin, keptEnd) less those dropped, merged with the
  // found ones [foundBegin, foundEnd) into out; the count written.
  template <class Dropped>
  size_t MergeCandidates(size_t keptBegin, size_t keptEnd, size_t foundBegin, size_t foundEnd, bool dropSome,
                         const Dropped& dropped, Candidate* out) const;
  // Appends the kept pairs of the DYNAMIC body in slot found by its
  // enlarged box: in the static tree, and in the tree of enlarged boxes
  // when withDynamic. A pair with another body searched again in this
  // update is listed by the lower id alone.
  void FindCandidatesOf(uint32_t slot, bool withDynamic, std::vector<Candidate>& found,
                        std::vector<BodyID>& hits) const;
  // The bodies of layer in slot order into mScratchIDs, boxOf giving each
  // body's box into mScratchBoxes (on the job system's threads when given);
  // false when a box is not a valid box. `likely`, when given, is the list
  // the bodies most likely make (the last one), which must be in slot order.
  template <class BoxOf>
  bool CollectBodies(BroadPhaseLayer layer, const BoxOf& boxOf, JobSystem* jobSystem = nullptr,
                     const std::vector<BodyID>* likely = nullptr);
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

  // The kept pairs. Per slot of the body list as of the last update: its
  // DYNAMIC body (invalid when none), that body's tree box and enlarged
  // box, whether it is searched again in this update, and for a static
  // body its leaf in the static tree.
  std::vector<BodyID> mKeptIDs;
  std::vector<AABox> mTreeBoxes;
  std::vector<AABox> mEnlargedBoxes;
  std::vector<uint8_t> mSearchAgain;
  std::vector<uint32_t> mStaticLeaves;
  // The enlarged boxes of the DYNAMIC bodies, in slot order.
  QuadTree mEnlargedTree;
  std::vector<AABox> mScratchEnlarged;
  std::vector<uint32_t> mScratchSlots;
  // The kept pairs' update on several threads: each run of slots' bodies
  // to search again, and the merge's parts' bounds and places.
  std::vector<std::vector<uint32_t>> mSlotRunSearched;
  std::vector<size_t> mMergeBounds, mMergeCounts;
  std::vector<Candidate> mCandidates, mFoundCandidates, mMergedCandidates;
  // Static tree builds: counted, and the count the kept pairs were made at.
  uint32_t mStaticBuilds = 0, mCandidatesStaticBuilds = 0;
  // Bodies that left their enlarged box since the enlarged tree was built.
  uint32_t mLeftSinceBuild = 0;
  uint8_t mKeptValid = 0;
  // A static box that is not a valid box: what the static tree finds then
  // depends on its shape, so only the full search answers.
  uint8_t mStaticBoxInvalid = 0;
};

}  // namespace Qorvik
