// The contact side of a step: the narrow phase (broad-phase pairs into
// manifolds, in parallel over pairs and merged in pair order), the contact
// stage (manifolds in key order against the previous step's cache, giving
// constraints, cache entries, listener calls, events and wake-ups) and the
// end-of-step report of removed contacts.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <type_traits>

#include "physics/body/MotionProperties.h"
#include "physics/collision/CollideConvexVsConvex.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/FloatState.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

namespace {

bool Moving(const Body& body) { return body.GetMotionType() != EMotionType::Static; }

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool SameBits(const Vec3& a, const Vec3& b) { return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z); }
bool SameBits(const MaterialCoefficients& a, const MaterialCoefficients& b) {
  return SameBits(a.mStaticFriction, b.mStaticFriction) && SameBits(a.mDynamicFriction, b.mDynamicFriction) &&
         SameBits(a.mSlideThreshold, b.mSlideThreshold) && SameBits(a.mStickThreshold, b.mStickThreshold) &&
         SameBits(a.mRollingFriction, b.mRollingFriction) && SameBits(a.mSpinFriction, b.mSpinFriction) &&
         SameBits(a.mRestitution, b.mRestitution);
}

// Whether a listener left every value that the stage reads back as it was.
bool SameReadBack(const ContactSettings& a, const ContactSettings& b) {
  return SameBits(a.mCombinedFriction, b.mCombinedFriction) && SameBits(a.mCombinedRestitution, b.mCombinedRestitution) &&
         SameBits(a.mMaterialCoefficients, b.mMaterialCoefficients) &&
         SameBits(a.mRelativeLinearSurfaceVelocity, b.mRelativeLinearSurfaceVelocity) &&
         SameBits(a.mInvMassScale1, b.mInvMassScale1) && SameBits(a.mInvMassScale2, b.mInvMassScale2) &&
         SameBits(a.mInvInertiaScale1, b.mInvInertiaScale1) && SameBits(a.mInvInertiaScale2, b.mInvInertiaScale2) &&
         a.mIsSensor == b.mIsSensor;
}

// The contact stage on the workers makes each constraint and cache entry
// afresh over the last step's, which needs no destruction first.
static_assert(std::is_trivially_destructible_v<ContactConstraint> && std::is_trivially_destructible_v<CachedContact>);

// Whether the restitution pass has anything to do for a contact.
bool Restitutes(const ContactConstraint& c) { return c.mRestitution > 0.0f && !c.mSensor; }

// The entry of a key-ordered cache with the given key, searched from
// `cursor` on, which it leaves at the first entry not below the key: for
// keys asked in ascending order this walks the cache once and finds what a
// binary search finds.
const CachedContact* FindCachedFrom(const std::vector<CachedContact>& cache, const SubShapeIDPair& key,
                                    size_t& cursor) {
  while (cursor < cache.size() && cache[cursor].mKey < key) ++cursor;
  return cursor < cache.size() && cache[cursor].mKey == key ? &cache[cursor] : nullptr;
}

// The place `ahead` records past a list's end, asked for writing: the
// stage writes its records a few stores to a cache line, and the lines,
// last written a whole step ago, are no longer near; each record's stores
// would wait on its lines in turn.
template <class T>
void AskAhead(const std::vector<T>& list, size_t ahead) {
  if (list.size() + ahead >= list.capacity()) return;
  PrefetchLines<true>(list.data() + list.size() + ahead, sizeof(T));
}
constexpr size_t cAheadPlaces = 2;

}  // namespace

void PhysicsSystem::FindCollisions(float h, JobSystem* jobSystem) {
  (void)h;
  Profiler::Begin("FindCollisions");
  mManifoldKeysInOrder = false;
  const float maxSeparation = mSettings.mSpeculativeContacts ? mSettings.mSpeculativeContactDistance * sLengthScale : 0.0f;

  // Every pair has an awake body, most pairs two, and each body is in
  // several pairs.
  const std::vector<BodyID>& awake = mBodyManager.GetActiveBodies();
  const uint32_t maxBodies = mBodyManager.GetMaxBodies();
  if (mAwakeTransforms.size() < maxBodies) {
    mAwakeTransforms.resize(maxBodies);
    mAwakeRuns.resize(maxBodies, 0);
  }
  if (++mNarrowRun == 0) {  // wrapped: no slot may seem written by this run
    std::fill(mAwakeRuns.begin(), mAwakeRuns.end(), 0);
    mNarrowRun = 1;
  }
  auto placeAwake = [this, &awake](uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i)
      if (const Body* body = mBodyManager.TryGetBody(awake[i])) {
        mAwakeTransforms[awake[i].GetIndex()] = body->GetWorldTransform();
        mAwakeRuns[awake[i].GetIndex()] = mNarrowRun;
      }
  };
  const uint32_t numAwake = uint32_t(awake.size());

  // Each pair's manifolds with their keys, after what the list held.
  const auto collide = [this, maxSeparation](const BroadPhase::BodyPair& pair, std::vector<ContactManifold>& manifolds,
                                             std::vector<SubShapeIDPair>& keys) {
    const size_t first = manifolds.size();
    CollidePair(pair, maxSeparation, manifolds);
    for (size_t k = first; k < manifolds.size(); ++k)
      keys.push_back({pair.first, pair.second, manifolds[k].mSubShapeID1, manifolds[k].mSubShapeID2});
  };
  constexpr uint32_t cMinSpreadBodies = 64;
  if (jobSystem == nullptr || jobSystem->GetMaxConcurrency() <= 1 || numAwake < cMinSpreadBodies) {
    mBroadPhase.FindCollidingPairs(mBodyPairs, jobSystem);
    placeAwake(0, numAwake);
    mManifolds.clear();
    mManifoldKeys.clear();
    const ConvexScratchScope scratch;
    for (const BroadPhase::BodyPair& pair : mBodyPairs) collide(pair, mManifolds, mManifoldKeys);
    Profiler::End();
    return;
  }

  // On several threads the stage runs in four steps, each of items that
  // the threads claim from a counter of its own: the awake bodies'
  // transforms in runs, with the kept pairs' query boxes in runs of slots;
  // the kept pairs filtered in runs, each into a list of its own; the pairs
  // in blocks, in pair order, read from the runs' lists, each block writing
  // only lists of its own (bodies, shapes and filters are read); and the
  // blocks' lists copied into the step's in groups, beside the runs' pairs
  // into the step's list of pairs. The thread that ends a step's last item
  // does what the next needs alone (the runs' places among the pairs and
  // the blocks laid out; the blocks' places in the step's lists) and opens it,
  // so the threads meet only where a step needs the one before, and
  // nothing falls to one thread while the others wait but those few
  // records. A thread waits only for items claimed before: one that never
  // joins holds nobody up. The helpers are started first, so the search
  // for pairs is shared out too; should the kept pairs not serve, the
  // threads leave after the first step, the full search takes them itself,
  // and the other steps follow.
  // Runs of candidates short enough that their filtering evens out over
  // the threads: the narrow phase waits for the last of them.
  constexpr uint32_t cAwakeRun = 128, cQueryRun = 256, cCandidateRun = 256, cBlock = 32, cCopyGroup = 8;
  constexpr uint32_t cSteps = 4, cLeave = cSteps + 1;
  struct StepItems {
    uint32_t count = 0;
    std::atomic<uint32_t> next{0}, done{0};
  };
  StepItems steps[cSteps];
  // How many steps are open, or cLeave; each step's count and what its
  // items read are written before it opens.
  std::atomic<uint32_t> opened{0};
  std::atomic<uint8_t> unusable{0}, outOfOrder{0};
  uint32_t numAwakeRuns = (numAwake + cAwakeRun - 1) / cAwakeRun;
  uint32_t numQueryRuns = 0, numCandidateRuns = 0, numPairs = 0, numBlocks = 0;
  bool searched = false;
  std::vector<BroadPhase::KeptQuery>& queries = mNarrowQueries;
  std::vector<NarrowRunPairs>& runPairs = mNarrowRunPairs;
  std::vector<size_t>& offsets = mNarrowOffsets;
  // Each run's first pair's place among all: the pairs are read from the
  // runs' lists (or, found by the full search, from the step's list).
  std::vector<uint32_t>& runStarts = mNarrowRunStarts;
  uint32_t numPairCopies = 0;
  // The collisions and their copies go by the solver's lanes when the last
  // step solved on lanes: a pair's bodies were last written by their
  // lane's thread, and a block's manifolds stay with the thread that copies
  // them on.
  const std::vector<uint32_t>& owners = mSolverSchedule.mLaneOwners;
  const uint32_t numLanes = uint32_t(owners.size());
  const bool laned = numLanes != 0;
  std::vector<uint16_t>& blockLanes = mNarrowBlockLanes;
  auto pairsOfRun = [&](uint32_t run) { return searched ? mBodyPairs.data() : runPairs[run].pairs.data(); };

  // Opens the step (and, through an empty one, those after it).
  std::function<void(uint32_t)> open;
  const auto finish = [&](uint32_t step) {
    if (step == 0) {
      if (unusable.load(std::memory_order_relaxed) != 0) {
        opened.store(cLeave, std::memory_order_release);
        return;
      }
      open(1);
    } else if (step == 1) {
      runStarts.assign(1, 0);
      if (searched) {
        runStarts.push_back(uint32_t(mBodyPairs.size()));
        numPairCopies = 0;
      } else {
        for (const NarrowRunPairs& run : runPairs) runStarts.push_back(runStarts.back() + uint32_t(run.pairs.size()));
        // Filled by the last step, each run's pairs at its place.
        mBodyPairs.resize(runStarts.back());
        numPairCopies = numCandidateRuns;
      }
      numPairs = runStarts.back();
      numBlocks = (numPairs + cBlock - 1) / cBlock;
      if (mNarrowBlocks.size() < numBlocks) mNarrowBlocks.resize(numBlocks);
      offsets.resize(numBlocks);
      if (laned) {
        // A block's lane is its first pair's first body's (or, for a body
        // that has none, the second's), and a copy group's its first
        // block's; the pairs' copies are anyone's.
        blockLanes.resize(numBlocks);
        const std::vector<uint16_t>& slotLane = mSolverSchedule.mSlotLane;
        auto laneOfSlot = [&slotLane](BodyID id) {
          return id.GetIndex() < slotLane.size() ? slotLane[id.GetIndex()] : SolverSchedule::cNoLane;
        };
        for (uint32_t block = 0, run = 0; block < numBlocks; ++block) {
          const uint32_t first = block * cBlock;
          while (first >= runStarts[run + 1]) ++run;
          const BroadPhase::BodyPair& pair = pairsOfRun(run)[first - runStarts[run]];
          const uint16_t lane = laneOfSlot(pair.first);
          blockLanes[block] = lane != SolverSchedule::cNoLane ? lane : laneOfSlot(pair.second);
        }
        mNarrowBlockShare.Build(numBlocks, numLanes, 1, [&](uint32_t block) { return uint32_t(blockLanes[block]); });
        const uint32_t numGroups = (numBlocks + cCopyGroup - 1) / cCopyGroup;
        mNarrowCopyShare.Build(numGroups + numPairCopies, numLanes, 1, [&](uint32_t item) {
          return item < numGroups ? uint32_t(blockLanes[item * cCopyGroup]) : numLanes;
        });
      }
      open(2);
    } else if (step == 2) {
      size_t total = 0;
      for (uint32_t block = 0; block < numBlocks; ++block) {
        offsets[block] = total;
        total += mNarrowBlocks[block].manifolds.size();
      }
      // Every place is overwritten whole by the copies.
      mManifolds.resize(total);
      mManifoldKeys.resize(total);
      open(3);
    } else {
      opened.store(cSteps + 0, std::memory_order_release);
    }
  };
  open = [&](uint32_t step) {
    const uint32_t counts[cSteps] = {numAwakeRuns + numQueryRuns, numCandidateRuns, numBlocks,
                                     (numBlocks + cCopyGroup - 1) / cCopyGroup + numPairCopies};
    steps[step].count = counts[step];
    if (counts[step] == 0) {
      finish(step);
      return;
    }
    opened.store(step + 1, std::memory_order_release);
  };
  const auto work = [&](uint32_t step, uint32_t item) {
    if (step == 0) {
      if (item < numAwakeRuns) {
        placeAwake(item * cAwakeRun, std::min(numAwake, (item + 1) * cAwakeRun));
      } else {
        const uint32_t run = item - numAwakeRuns, numSlots = mBroadPhase.GetNumKeptQuerySlots();
        if (!mBroadPhase.PlaceKeptQueries(run * cQueryRun, std::min(numSlots, (run + 1) * cQueryRun), queries.data()))
          unusable.store(1, std::memory_order_relaxed);
      }
    } else if (step == 1) {
      const uint32_t numCandidates = uint32_t(mBroadPhase.GetNumKeptCandidates());
      std::vector<BroadPhase::BodyPair>& out = runPairs[item].pairs;
      out.clear();
      mBroadPhase.FilterKeptCandidates(item * cCandidateRun, std::min(numCandidates, (item + 1) * cCandidateRun),
                                       queries.data(), out);
    } else if (step == 2) {
      NarrowBlock& out = mNarrowBlocks[item];
      out.manifolds.clear();
      out.keys.clear();
      const uint32_t begin = item * cBlock, end = std::min(numPairs, begin + cBlock);
      auto runOf = [&](uint32_t i) {
        return uint32_t(std::upper_bound(runStarts.begin(), runStarts.end(), i) - runStarts.begin()) - 1;
      };
      uint32_t run = runOf(begin);
      // Keys in order across the blocks need the pairs strictly in order
      // (the block's first after the pair before it), and in each block
      // the keys of a pair's several manifolds.
      const BroadPhase::BodyPair* before = nullptr;
      if (begin > 0) {
        const uint32_t beforeRun = runOf(begin - 1);
        before = &pairsOfRun(beforeRun)[begin - 1 - runStarts[beforeRun]];
      }
      bool inOrder = true;
      for (uint32_t i = begin; i < end; ++i) {
        while (i >= runStarts[run + 1]) ++run;
        const BroadPhase::BodyPair& pair = pairsOfRun(run)[i - runStarts[run]];
        if (before != nullptr && !(*before < pair)) inOrder = false;
        before = &pair;
        collide(pair, out.manifolds, out.keys);
      }
      if (!inOrder || !std::is_sorted(out.keys.begin(), out.keys.end()))
        outOfOrder.store(1, std::memory_order_relaxed);
    } else if (const uint32_t groups = (numBlocks + cCopyGroup - 1) / cCopyGroup; item >= groups) {
      const std::vector<BroadPhase::BodyPair>& pairs = runPairs[item - groups].pairs;
      std::copy(pairs.begin(), pairs.end(), mBodyPairs.begin() + ptrdiff_t(runStarts[item - groups]));
    } else {
      for (uint32_t block = item * cCopyGroup; block < std::min(numBlocks, (item + 1) * cCopyGroup); ++block) {
        const NarrowBlock& out = mNarrowBlocks[block];
        std::copy(out.manifolds.begin(), out.manifolds.end(), mManifolds.begin() + ptrdiff_t(offsets[block]));
        std::copy(out.keys.begin(), out.keys.end(), mManifoldKeys.begin() + ptrdiff_t(offsets[block]));
      }
    }
  };
  const auto runSteps = [&] {
    const uint32_t slot = JobSystem::GetThreadSlot();
    for (uint32_t step = 0; step < cSteps; ++step) {
      AwaitCount(opened, step + 1);
      if (opened.load(std::memory_order_acquire) == cLeave) return;
      StepItems& items = steps[step];
      auto run = [&](uint32_t item) {
        work(step, item);
        if (items.done.fetch_add(1, std::memory_order_acq_rel) + 1 == items.count) finish(step);
      };
      if (laned && step >= 2) {
        (step == 2 ? mNarrowBlockShare : mNarrowCopyShare).Take(slot, owners.data(), run);
        continue;
      }
      for (;;) {
        const uint32_t item = items.next.fetch_add(1, std::memory_order_relaxed);
        if (item >= items.count) break;
        run(item);
      }
    }
  };
  const uint32_t callerState = FloatState::sGet();
  const auto helper = [&] {
    FloatState::Scope floatState(callerState);
    const ConvexScratchScope scratch;
    runSteps();
  };
  const auto startKept = [&] {
    searched = false;
    queries.resize(mBroadPhase.GetNumKeptQueries());
    numQueryRuns = (mBroadPhase.GetNumKeptQuerySlots() + cQueryRun - 1) / cQueryRun;
    numCandidateRuns = uint32_t((mBroadPhase.GetNumKeptCandidates() + cCandidateRun - 1) / cCandidateRun);
    runPairs.resize(numCandidateRuns);
    open(0);
  };
  const auto startSearched = [&] {
    for (StepItems& items : steps) {
      items.next.store(0, std::memory_order_relaxed);
      items.done.store(0, std::memory_order_relaxed);
    }
    searched = true;
    numQueryRuns = numCandidateRuns = 0;
    opened.store(0, std::memory_order_relaxed);
    open(0);
  };

  if (mBroadPhase.CanUseKeptPairs()) {
    startKept();
    // Every thread takes items as they come, so none need be there at
    // once; a region starts them soonest.
    jobSystem->ParallelRegion(jobSystem->GetMaxConcurrency(), [&](uint32_t) { helper(); });
    if (opened.load(std::memory_order_acquire) != cLeave) {
      mManifoldKeysInOrder = outOfOrder.load(std::memory_order_relaxed) == 0;
      Profiler::End();
      return;
    }
    // The first step placed every transform before the threads left.
    numAwakeRuns = 0;
  }
  {
    ProfileScope scope("FindCollidingPairs");
    mBroadPhase.SearchCollidingPairs(mBodyPairs, jobSystem);
  }
  startSearched();
  jobSystem->ParallelRegion(jobSystem->GetMaxConcurrency(), [&](uint32_t) { helper(); });
  mManifoldKeysInOrder = outOfOrder.load(std::memory_order_relaxed) == 0;
  Profiler::End();
}

bool PhysicsSystem::FiltersLetCollide(const Body& body1, const Body& body2) const {
  if (mObjectLayerPairFilter == nullptr && body1.GetCollisionGroup().GetGroupFilter() == nullptr &&
      body2.GetCollisionGroup().GetGroupFilter() == nullptr)
    return true;
  if (mObjectLayerPairFilter != nullptr &&
      !mObjectLayerPairFilter->ShouldCollide(body1.GetObjectLayer(), body2.GetObjectLayer()))
    return false;
  // Only one of the two filters is asked: the first body's when it has one.
  const CollisionGroup& g1 = body1.GetCollisionGroup();
  const CollisionGroup& g2 = body2.GetCollisionGroup();
  if (g1.GetGroupFilter() != nullptr) return g1.GetGroupFilter()->CanCollide(g1, g2);
  if (g2.GetGroupFilter() != nullptr) return g2.GetGroupFilter()->CanCollide(g2, g1);
  return true;
}

void PhysicsSystem::CollidePair(const BroadPhase::BodyPair& pair, float maxSeparation,
                                std::vector<ContactManifold>& out) const {
  // BodyManager::TryGetBody and Body::IsActive as the narrow phase's table
  // answers them, without a call per pair or the motion state's memory.
  const std::vector<Body*>& bodies = mBodyManager.GetBodies();
  const uint32_t slot1 = pair.first.GetIndex(), slot2 = pair.second.GetIndex();
  const Body* b1 = slot1 < bodies.size() ? bodies[slot1] : nullptr;
  const Body* b2 = slot2 < bodies.size() ? bodies[slot2] : nullptr;
  if (b1 == nullptr || b2 == nullptr || b1->GetID() != pair.first || b2->GetID() != pair.second) return;
  if (!Moving(*b1) && !Moving(*b2)) return;
  const bool awake1 = mAwakeRuns[slot1] == mNarrowRun, awake2 = mAwakeRuns[slot2] == mNarrowRun;
  if (!awake1 && !awake2) return;
  const bool filtered = mObjectLayerPairFilter != nullptr || b1->GetCollisionGroup().GetGroupFilter() != nullptr ||
                        b2->GetCollisionGroup().GetGroupFilter() != nullptr;
  if (filtered && !FiltersLetCollide(*b1, *b2)) return;
  // Both boxes grown by the speculative distance: compared as they are, a
  // pair a little apart never gets the speculative contact that would stop
  // it closing the gap in one substep.
  if (!b1->GetWorldSpaceBounds().OverlapsGrownBranchFree(b2->GetWorldSpaceBounds(), maxSeparation)) return;
  const Mat44 t1 = awake1 ? mAwakeTransforms[slot1] : b1->GetWorldTransform();
  const Mat44 t2 = awake2 ? mAwakeTransforms[slot2] : b2->GetWorldTransform();
  CollisionDispatch::sCollideShapeVsShape(b1->GetShape(), t1, b1->GetScale(), b2->GetShape(), t2, b2->GetScale(),
                                          SubShapeIDCreator(0, 0), SubShapeIDCreator(0, 0), maxSeparation, out);
}

void PhysicsSystem::ProcessContacts(float h, JobSystem* jobSystem) {
  const uint32_t numManifolds = uint32_t(mManifolds.size());
  // The set-up and cache match of one manifold read only its bodies and
  // the previous cache, so they may run on the workers; the contact
  // listener, which sees the bodies as const and answers through its
  // verdict and the contact settings, is called after, on this thread, in
  // key order. The activation listener is called between one manifold and
  // the next and may change what the next one reads, and the log is written
  // in order: with either, the stage runs on this thread.
  constexpr uint32_t cMinParallelManifolds = 256;
  const bool spread = jobSystem != nullptr && jobSystem->GetMaxConcurrency() > 1 && numManifolds >= cMinParallelManifolds &&
                      mBodyManager.GetBodyActivationListener() == nullptr && DetLog::sFile == nullptr;

  std::swap(mContactCache, mPreviousContactCache);
  // On the workers without a listener each event is written at its place,
  // and the list is only cut to length: cleared, it would be written
  // whole on this thread first, where the workers had written it last.
  if (!spread) {
    mContactCache.clear();
    mContactConstraints.clear();
  }
  if (!spread || mContactListener != nullptr) mContactEvents.clear();
  ClearColors();  // it names the constraints just dropped

  mManifoldOrder.resize(numManifolds);
  for (uint32_t i = 0; i < numManifolds; ++i) mManifoldOrder[i] = i;
  // The merge lists the manifolds in pair order, which is key order but
  // for the sub-shapes of one pair: a list already in order stays as it is.
  auto byKey = [this](uint32_t a, uint32_t b) { return mManifoldKeys[a] < mManifoldKeys[b]; };
  const bool inOrder = mManifoldKeysInOrder && mManifoldKeys.size() == numManifolds;
  mManifoldKeysInOrder = false;
  if (!inOrder && !std::is_sorted(mManifoldOrder.begin(), mManifoldOrder.end(), byKey))
    std::stable_sort(mManifoldOrder.begin(), mManifoldOrder.end(), byKey);
  // Manifolds come in key order, so the previous cache is walked once.
  mCacheCursor = 0;
  ContactMatchCounts counts;
  bool closed = false;
  if (spread) {
    closed = ProcessManifoldsOnWorkers(h, jobSystem, counts);
  } else {
    ContactMaterialMemo memo;
    mAnyRestitution = false;
    for (uint32_t index : mManifoldOrder) ProcessManifold(index, h, counts, memo);
  }
  mNumContactsUnmatched = counts.unmatched;
  mNumContactsMatchedByFeature = counts.byFeature;
  mNumContactsMatchedByPosition = counts.byPosition;
  mLargestRejectedMatchDistance = counts.largestRejected;

  if (!closed) {
    size_t cursor = 0;
    for (const CachedContact& old : mPreviousContactCache)
      if (FindCachedFrom(mContactCache, old.mKey, cursor) == nullptr)
        mContactEvents.push_back({ContactEvent::cRemoved, old.mKey, 0});

    // The walk on one thread gave each constraint these as it went.
    if (spread) {
      mAnyRestitution = false;
      for (size_t begin = 0; begin < mContactConstraints.size();) {
        size_t end = begin + 1;
        while (end < mContactConstraints.size() &&
               mContactConstraints[end].mBody1 == mContactConstraints[begin].mBody1 &&
               mContactConstraints[end].mBody2 == mContactConstraints[begin].mBody2)
          ++end;
        for (size_t i = begin; i < end; ++i) {
          ContactConstraint& c = mContactConstraints[i];
          c.mSingleManifold = end - begin == 1 ? 1 : 0;
          mAnyRestitution = mAnyRestitution || Restitutes(c);
        }
        begin = end;
      }
    }
  }

  if (mContactConstraints.size() > mSettings.mContactLimit) mStatusFlags |= cStatusContactLimitExceeded;
}

void PhysicsSystem::BuildContact(uint32_t index, const CachedContact* cached, float h, ContactConstraint& c,
                                 CachedContact& entry, ContactMatchCounts& counts, ContactMaterialMemo& memo) const {
  const ContactManifold& m = mManifolds[index];
  entry.mKey = mManifoldKeys[index];
  entry.mNumPoints = std::min(m.mCount, ContactConstraint::cMaxPoints);
  PrepareContactConstraint(c, m, h, &memo);
  if (cached != nullptr) MatchCachedContact(c, *cached, entry, counts);
}

void PhysicsSystem::WakeAcross(Body* b1, Body* b2) {
  // A contact between an awake and a sleeping moving body wakes the
  // sleeper (a kinematic one too).
  const bool awake1 = b1->IsActive(), awake2 = b2->IsActive();
  if (awake1 == awake2) return;
  Body* sleeper = awake1 ? b2 : b1;
  if (sleeper->GetMotionProperties() != nullptr && !sleeper->IsStatic()) mBodyManager.ActivateBody(sleeper);
}

void PhysicsSystem::ProcessManifold(uint32_t index, float h, ContactMatchCounts& counts, ContactMaterialMemo& memo) {
  const ContactManifold& m = mManifolds[index];
  const SubShapeIDPair& key = mManifoldKeys[index];
  Body* b1 = mBodyManager.TryGetBody(key.mBody1ID);
  Body* b2 = mBodyManager.TryGetBody(key.mBody2ID);
  if (b1 == nullptr || b2 == nullptr) return;
  if (mContactListener != nullptr) {
    const uint8_t verdict = mContactListener->OnContactValidate(*b1, *b2, b1->GetPosition(), m);
    if (verdict == ContactListener::cRejectContact || verdict == ContactListener::cRejectAllContactsForThisBodyPair)
      return;
  }

  const CachedContact* cached = FindCachedFrom(mPreviousContactCache, key, mCacheCursor);
  // Built where they stay: a constraint is larger than a kilobyte.
  const uint32_t cacheIndex = uint32_t(mContactCache.size());
  AskAhead(mContactConstraints, cAheadPlaces);
  AskAhead(mContactCache, cAheadPlaces);
  CachedContact& entry = mContactCache.emplace_back();
  ContactConstraint& c = mContactConstraints.emplace_back(ForSetUp());
  c.mBody1 = b1;
  c.mBody2 = b2;
  BuildContact(index, cached, h, c, entry, counts, memo);
  mContactEvents.push_back({cached != nullptr ? ContactEvent::cPersisted : ContactEvent::cAdded, key, index});
  if (mContactListener != nullptr) RunContactListener(c, m, h, cached != nullptr);

  if (DetLog::sFile != nullptr) {
    const float values[6] = {float(c.mNumPoints), c.mPoints[0].mNormalImpulse, c.mPoints[1].mNormalImpulse,
                             c.mNormal.x, c.mNormal.y, c.mNormal.z};
    DetLog::Log("contact", b1->GetID().GetIndex() * 1000u + b2->GetID().GetIndex(), values, 6);
  }

  c.mCacheIndex = cacheIndex;
  // A constraint's neighbour in key order is the only other one its bodies
  // may have; read now, while it is still near, not in a pass of its own.
  if (cacheIndex > 0) {
    ContactConstraint& before = mContactConstraints[cacheIndex - 1];
    if (before.mBody1 == b1 && before.mBody2 == b2) before.mSingleManifold = c.mSingleManifold = 0;
  }
  mAnyRestitution = mAnyRestitution || Restitutes(c);
  WakeAcross(b1, b2);
}

bool PhysicsSystem::ProcessManifoldsOnWorkers(float h, JobSystem* jobSystem, ContactMatchCounts& counts) {
  // Each manifold is set up at the place of its rank in key order; the
  // lists were not cleared for this path, as what a place held is
  // overwritten whole, so only new places are made here.
  const uint32_t numJobs = uint32_t(mManifoldOrder.size());
  mContactJobs.resize(numJobs);
  mContactCache.resize(numJobs);
  mContactConstraints.resize(numJobs);
  // Without a contact listener no manifold is rejected: unless a body has
  // gone, every place holds, and the workers also write each manifold's
  // cache index, event and single-manifold flag, name the sleeper it wakes,
  // and mark the entries of the previous cache it carries on.
  const bool listener = mContactListener != nullptr;
  if (!listener) {
    mContactEvents.resize(numJobs);
    mPreviousCarriedOn.assign(mPreviousContactCache.size(), 0);
  }
  auto sameBodies = [this](uint32_t i, uint32_t j) {
    const SubShapeIDPair& a = mManifoldKeys[mManifoldOrder[i]];
    const SubShapeIDPair& b = mManifoldKeys[mManifoldOrder[j]];
    return a.mBody1ID == b.mBody1ID && a.mBody2ID == b.mBody2ID;
  };

  // On the workers, in runs of manifolds: each run finds its first key's
  // place in the previous cache by a binary search and walks on from there
  // (so every manifold gets the record the walk over all of them gives),
  // then sets up and matches each manifold into its own place. A manifold
  // the listener will reject is set up for nothing, and counted only if
  // kept. Runs short enough that the threads' shares even out: a
  // manifold's set-up is some thousands of instructions.
  constexpr uint32_t cRun = 16;
  const uint32_t numRuns = (numJobs + cRun - 1) / cRun;
  mContactRuns.assign(numRuns, ContactRun());
  const uint32_t callerState = FloatState::sGet();
  auto runContacts = [&](uint32_t run) {
    // Kept aside and written once: neighbouring runs' results share a
    // cache line, and other threads write them.
    ContactRun result;
    ContactMaterialMemo memo;
    const uint32_t first = run * cRun, last = std::min(numJobs, first + cRun);
    const SubShapeIDPair& firstKey = mManifoldKeys[mManifoldOrder[first]];
    size_t cursor = size_t(std::lower_bound(mPreviousContactCache.begin(), mPreviousContactCache.end(), firstKey,
                                            [](const CachedContact& e, const SubShapeIDPair& k) { return e.mKey < k; }) -
                           mPreviousContactCache.begin());
    for (uint32_t i = first; i < last; ++i) {
      ContactJob& job = mContactJobs[i];
      job = ContactJob{mManifoldOrder[i], nullptr, ContactMatchCounts(), 0, 0};
      const SubShapeIDPair& key = mManifoldKeys[job.manifold];
      Body* b1 = mBodyManager.TryGetBody(key.mBody1ID);
      Body* b2 = mBodyManager.TryGetBody(key.mBody2ID);
      if (b1 == nullptr || b2 == nullptr) {
        result.gone = 1;
        continue;
      }
      job.live = 1;
      job.cached = FindCachedFrom(mPreviousContactCache, key, cursor);
      // Made afresh in place: assigning a new one would build it aside
      // and copy its kilobyte over.
      ContactConstraint& c = *std::construct_at(&mContactConstraints[i], ForSetUp());
      c.mBody1 = b1;
      c.mBody2 = b2;
      CachedContact& entry = *std::construct_at(&mContactCache[i]);
      BuildContact(job.manifold, job.cached, h, c, entry, job.counts, memo);
      if (listener) continue;

      c.mCacheIndex = i;
      c.mSingleManifold = (i > 0 && sameBodies(i - 1, i)) || (i + 1 < numJobs && sameBodies(i, i + 1)) ? 0 : 1;
      const uint8_t kind = job.cached != nullptr ? ContactEvent::cPersisted : ContactEvent::cAdded;
      mContactEvents[i] = {kind, key, job.manifold};
      // A body woken by an earlier manifold changes what a later one
      // wakes: the wake-ups are left to the caller, in key order, for the
      // manifolds with a body asleep now (a waking only adds awake bodies).
      job.anyAsleep = b1->IsActive() && b2->IsActive() ? 0 : 1;
      result.asleep |= job.anyAsleep;
      // Every entry of the key carries on (the cache holds a key once,
      // but a second one would carry on all the same).
      if (job.cached != nullptr)
        for (size_t e = size_t(job.cached - mPreviousContactCache.data());
             e < mPreviousContactCache.size() && mPreviousContactCache[e].mKey == key; ++e)
          std::atomic_ref<uint8_t>(mPreviousCarriedOn[e]).store(1, std::memory_order_relaxed);
      result.counts.Add(job.counts);
      result.restitution |= Restitutes(c) ? 1 : 0;
    }
    mContactRuns[run] = result;
  };
  // A place was last written by the thread of the lane that solved its
  // contact the step before, which most likely is the lane of the contact
  // that takes the place now: each run goes first to that thread.
  const SolverSchedule& schedule = mSolverSchedule;
  const std::vector<uint32_t>& owners = schedule.mLaneOwners;
  if (!owners.empty()) {
    // The lanes' lists of contacts still name the last solve's places.
    mContactRunLanes.assign(numRuns, SolverSchedule::cNoLane);
    for (uint32_t lane = 0; lane < owners.size(); ++lane)
      for (uint32_t place : schedule.mLaneContacts[lane])
        if (place % cRun == 0 && place / cRun < numRuns) mContactRunLanes[place / cRun] = uint16_t(lane);
    mContactShare.Build(numRuns, uint32_t(owners.size()), 1,
                        [this](uint32_t run) { return uint32_t(mContactRunLanes[run]); });
    jobSystem->ParallelRegion(std::min(numRuns, jobSystem->GetMaxConcurrency()), [&](uint32_t) {
      FloatState::Scope floatState(callerState);
      mContactShare.Take(JobSystem::GetThreadSlot(), owners.data(), runContacts);
    });
  } else {
    jobSystem->ParallelFor(numRuns, 1, [&](uint32_t begin, uint32_t end) {
      FloatState::Scope floatState(callerState);
      for (uint32_t run = begin; run < end; ++run) runContacts(run);
    });
  }

  uint8_t gone = 0;
  for (const ContactRun& run : mContactRuns) gone |= run.gone;
  if (!listener && gone == 0) {
    // In key order, as the stage on one thread takes them: the wake-ups;
    // then the entries of the previous cache that nothing carried on.
    mAnyRestitution = false;
    for (const ContactRun& run : mContactRuns) {
      counts.Add(run.counts);
      mAnyRestitution = mAnyRestitution || run.restitution != 0;
    }
    // Only the runs that met a sleeper are walked: the jobs were written
    // by other threads, and reading them all was a good part of what this
    // stage does on its own thread.
    for (uint32_t run = 0; run < numRuns; ++run) {
      if (mContactRuns[run].asleep == 0) continue;
      for (uint32_t i = run * cRun; i < std::min(numJobs, (run + 1) * cRun); ++i)
        if (mContactJobs[i].anyAsleep != 0) WakeAcross(mContactConstraints[i].mBody1, mContactConstraints[i].mBody2);
    }
    for (size_t e = 0; e < mPreviousContactCache.size(); ++e)
      if (mPreviousCarriedOn[e] == 0)
        mContactEvents.push_back({ContactEvent::cRemoved, mPreviousContactCache[e].mKey, 0});
    return true;
  }

  // In key order, as the stage on one thread takes them: the listener's
  // verdict, the counts, the event, the listener's settings, the wake-up;
  // the kept manifolds close up behind the gone and the rejected ones.
  mContactEvents.clear();
  uint32_t kept = 0;
  for (uint32_t i = 0; i < numJobs; ++i) {
    const ContactJob& job = mContactJobs[i];
    if (!job.live) continue;
    const ContactManifold& m = mManifolds[job.manifold];
    ContactConstraint& c = mContactConstraints[i];
    if (listener) {
      const uint8_t verdict = mContactListener->OnContactValidate(*c.mBody1, *c.mBody2, c.mBody1->GetPosition(), m);
      if (verdict == ContactListener::cRejectContact || verdict == ContactListener::cRejectAllContactsForThisBodyPair)
        continue;
    }
    counts.Add(job.counts);
    mContactEvents.push_back({job.cached != nullptr ? ContactEvent::cPersisted : ContactEvent::cAdded,
                              mManifoldKeys[job.manifold], job.manifold});
    if (listener) RunContactListener(c, m, h, job.cached != nullptr);
    if (kept != i) {
      mContactConstraints[kept] = c;
      mContactCache[kept] = mContactCache[i];
    }
    mContactConstraints[kept].mCacheIndex = kept;
    WakeAcross(mContactConstraints[kept].mBody1, mContactConstraints[kept].mBody2);
    ++kept;
  }
  mContactCache.resize(kept);
  mContactConstraints.resize(kept);
  return false;
}

void PhysicsSystem::MatchCachedContact(ContactConstraint& c, const CachedContact& cached, CachedContact& entry,
                                       ContactMatchCounts& counts) const {
  entry.mAge = cached.mAge + 1;
  c.mRollingImpulse = cached.mRollingImpulse;
  c.mSpinImpulse = cached.mSpinImpulse;
  c.mSliding = cached.mSliding;
  entry.mSliding = cached.mSliding;

  const uint32_t numCached = std::min(cached.mNumPoints, ContactConstraint::cMaxPoints);
  // The distance a point may match a slot by position, from the cached
  // points' spread: worked out only once a point goes unmatched by feature,
  // which a resting contact's points rarely do.
  float threshold = 0.0f;
  bool haveThreshold = false;
  auto matchThreshold = [&] {
    if (!haveThreshold) {
      float spread = 0.0f;
      for (uint32_t a = 0; a < numCached; ++a)
        for (uint32_t b = a + 1; b < numCached; ++b)
          spread = std::max(spread, (cached.mPositions[a] - cached.mPositions[b]).Length());
      threshold = std::max(4.0f * mSettings.mPenetrationSlop * sLengthScale, mSettings.mCacheMatchSpreadFactor * spread);
      haveThreshold = true;
    }
    return threshold;
  };

  bool used[ContactConstraint::cMaxPoints] = {false, false, false, false};
  for (uint32_t i = 0; i < c.mNumPoints; ++i) {
    ContactConstraintPoint& p = c.mPoints[i];
    // A slot gives its impulses and anchors to one point only: two points
    // taking one slot would both push with what one of them held.
    uint32_t slot = 0;
    while (slot < numCached && (used[slot] || cached.mFeatureIDs[slot] != p.mFeatureID)) ++slot;
    if (slot < numCached) {
      used[slot] = true;
      p.mNormalImpulse = cached.mNormalImpulses[slot];
      p.mTangent1Impulse = cached.mTangent1Impulses[slot];
      p.mTangent2Impulse = cached.mTangent2Impulses[slot];
      if (cached.mAnchorValid[slot]) {
        p.mFrictionAnchor1 = cached.mFrictionAnchors1[slot];
        p.mFrictionAnchor2 = cached.mFrictionAnchors2[slot];
        p.mAnchorValid = 1;
      }
      ++counts.byFeature;
      continue;
    }
    ++counts.unmatched;
    uint32_t best = numCached;
    float bestDistanceSq = FLT_MAX;
    for (uint32_t j = 0; j < numCached; ++j) {
      if (used[j]) continue;
      const float d = (cached.mPositions[j] - p.mLocalAnchor1).LengthSq();
      if (d < bestDistanceSq) {
        bestDistanceSq = d;
        best = j;
      }
    }
    if (best == numCached) continue;
    const float distance = std::sqrt(bestDistanceSq);
    if (distance <= matchThreshold()) {
      used[best] = true;
      p.mNormalImpulse = cached.mNormalImpulses[best];
      p.mTangent1Impulse = cached.mTangent1Impulses[best];
      p.mTangent2Impulse = cached.mTangent2Impulses[best];
      ++counts.byPosition;
    } else {
      counts.largestRejected = std::max(counts.largestRejected, distance);
    }
  }
}

void PhysicsSystem::RunContactListener(ContactConstraint& c, const ContactManifold& m, float h, bool persisted) {
  ContactSettings settings;
  settings.mCombinedFriction = c.mCoefficients.mStaticFriction;
  settings.mCombinedRestitution = c.mRestitution;
  settings.mMaterialCoefficients = c.mCoefficients;
  settings.mIsSensor = c.mSensor;
  const ContactSettings given = settings;
  if (persisted)
    mContactListener->OnContactPersisted(*c.mBody1, *c.mBody2, m, settings);
  else
    mContactListener->OnContactAdded(*c.mBody1, *c.mBody2, m, settings);

  const MaterialCoefficients& k = settings.mMaterialCoefficients;
  if (!SameBits(k.mStaticFriction, given.mMaterialCoefficients.mStaticFriction) ||
      !SameBits(k.mDynamicFriction, given.mMaterialCoefficients.mDynamicFriction)) {
    c.mCoefficients = k;
  } else if (!SameBits(settings.mCombinedFriction, given.mCombinedFriction)) {
    c.mCoefficients.mStaticFriction = settings.mCombinedFriction;
    c.mCoefficients.mDynamicFriction = settings.mCombinedFriction;
  }
  c.mRestitution = settings.mCombinedRestitution;
  c.mRelativeLinearSurfaceVelocity = settings.mRelativeLinearSurfaceVelocity;
  c.mInvMassScale1 = settings.mInvMassScale1;
  c.mInvMassScale2 = settings.mInvMassScale2;
  c.mInvInertiaScale1 = settings.mInvInertiaScale1;
  c.mInvInertiaScale2 = settings.mInvInertiaScale2;
  c.mSensor = settings.mIsSensor;
  c.mListenerSettings = 1;
  // Set-up again only for a change: it starts the friction anchors afresh,
  // and a listener that changes nothing (the flat interface always has one)
  // would otherwise throw away every anchor the cache carried over.
  if (!SameReadBack(settings, given)) PrepareContactConstraint(c, m, h);
}

void PhysicsSystem::DispatchDeferredEvents() {
  if (mContactListener == nullptr || mContactEvents.empty()) return;
  std::stable_sort(mContactEvents.begin(), mContactEvents.end(), [](const ContactEvent& a, const ContactEvent& b) {
    if (a.mKey < b.mKey) return true;
    if (b.mKey < a.mKey) return false;
    return a.mKind < b.mKind;
  });
  for (const ContactEvent& e : mContactEvents)
    if (e.mKind == ContactEvent::cRemoved) mContactListener->OnContactRemoved(e.mKey);
  mContactEvents.clear();
}

}  // namespace Qorvik

namespace Qorvik {

void PhysicsSystem::DropContactsOf(const Body* body) {
  // The last step's constraints point at the body and its cache entries
  // name its id: drawing, the next stage's matching or a snapshot would
  // follow a freed body, or a reused id would inherit its impulses.
  const BodyID id = body->GetID();
  auto names = [&id](const CachedContact& e) { return e.mKey.mBody1ID == id || e.mKey.mBody2ID == id; };
  std::vector<uint32_t> renumbered(mContactCache.size(), ContactConstraint::cNoCacheIndex);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < mContactCache.size(); ++i)
    if (!names(mContactCache[i])) {
      renumbered[i] = kept;
      mContactCache[kept++] = mContactCache[i];
    }
  mContactCache.resize(kept);
  mPreviousContactCache.erase(std::remove_if(mPreviousContactCache.begin(), mPreviousContactCache.end(), names),
                              mPreviousContactCache.end());
  const size_t before = mContactConstraints.size();
  mContactConstraints.erase(std::remove_if(mContactConstraints.begin(), mContactConstraints.end(),
                                           [body](const ContactConstraint& c) {
                                             return c.mBody1 == body || c.mBody2 == body;
                                           }),
                            mContactConstraints.end());
  for (ContactConstraint& c : mContactConstraints)
    if (c.mCacheIndex < renumbered.size()) c.mCacheIndex = renumbered[c.mCacheIndex];
  // The colouring names constraints by index.
  if (mContactConstraints.size() != before) ClearColors();
}

bool PhysicsSystem::ValidateContacts(std::string& why) const {
  auto lanesZero = [](const Vec3& v) { return std::bit_cast<uint32_t>(v.w) == 0; };
  for (const std::vector<CachedContact>* cache : {&mContactCache, &mPreviousContactCache}) {
    const char* name = cache == &mContactCache ? "contact cache" : "previous contact cache";
    for (size_t i = 0; i < cache->size(); ++i) {
      const CachedContact& e = (*cache)[i];
      const std::string at = std::string(name) + " entry " + std::to_string(i);
      if (i > 0 && !((*cache)[i - 1].mKey < e.mKey)) return why = at + ": keys not strictly ascending", false;
      if (e.mNumPoints > ContactConstraint::cMaxPoints) return why = at + ": more than four points", false;
      for (uint32_t p = 0; p < 4; ++p)
        if (!lanesZero(e.mPositions[p]) || !lanesZero(e.mFrictionAnchors1[p]) || !lanesZero(e.mFrictionAnchors2[p]))
          return why = at + ": a vector's fourth lane is not +0", false;
    }
  }
  std::vector<uint8_t> named(mContactCache.size(), 0);
  for (size_t i = 0; i < mContactConstraints.size(); ++i) {
    const ContactConstraint& c = mContactConstraints[i];
    const std::string at = "contact constraint " + std::to_string(i);
    if (c.mBody1 == nullptr || c.mBody2 == nullptr) return why = at + ": no body", false;
    if (c.mNumPoints > ContactConstraint::cMaxPoints) return why = at + ": more than four points", false;
    for (const Vec3* v : {&c.mNormal, &c.mTangent1, &c.mTangent2, &c.mRelativeLinearSurfaceVelocity})
      if (!lanesZero(*v)) return why = at + ": a vector's fourth lane is not +0", false;
    if (c.mCacheIndex == ContactConstraint::cNoCacheIndex) continue;
    if (c.mCacheIndex >= mContactCache.size()) return why = at + ": cache index past the cache", false;
    if (named[c.mCacheIndex]++) return why = at + ": cache index shared", false;
    const SubShapeIDPair& key = mContactCache[c.mCacheIndex].mKey;
    if (key.mBody1ID != c.mBody1->GetID() || key.mBody2ID != c.mBody2->GetID())
      return why = at + ": its cache entry names other bodies", false;
  }
  return true;
}

}  // namespace Qorvik
