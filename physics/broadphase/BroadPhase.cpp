// The two trees' boxes per body, the candidate pairs of a step, and the
// queries over both trees.
#include "physics/broadphase/BroadPhase.h"

#include <algorithm>
#include <atomic>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/broadphase/BoxLanes.h"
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

// Made for every body every step: a Vec3 at a time, as ExpandBy,
// Translated and Encapsulate compute each lane, and without a branch on a
// float per min and max.
AABox Grown(const AABox& box, float by) {
#ifdef QORVIK_BOX_LANES
  const __m128 g = _mm_set1_ps(by);
  return BoxLanes::Box(ClearW(_mm_sub_ps(BoxLanes::Load(box.min), g)),
                       ClearW(_mm_add_ps(BoxLanes::Load(box.max), g)));
#else
  AABox grown = box;
  grown.ExpandBy(Vec3::sReplicate(by));
  return grown;
#endif
}

// A box and, for a moving body, the same box moved by its velocity times
// ahead added on.
AABox Swept(const AABox& box, const Body& body, float ahead) {
  const MotionProperties* mp = body.GetMotionProperties();
  if (mp == nullptr) return box;
#ifdef QORVIK_BOX_LANES
  const __m128 step = ClearW(_mm_mul_ps(BoxLanes::Load(mp->GetLinearVelocity()), _mm_set1_ps(ahead)));
  const __m128 min = BoxLanes::Load(box.min), max = BoxLanes::Load(box.max);
  return BoxLanes::Box(ClearW(BoxLanes::Min(min, _mm_add_ps(min, step))),
                       ClearW(BoxLanes::Max(max, _mm_add_ps(max, step))));
#else
  AABox swept = box;
  swept.Encapsulate(box.Translated(mp->GetLinearVelocity() * ahead));
  return swept;
#endif
}

bool Holds(const AABox& outer, const AABox& inner) { return outer.Contains(inner.min) && outer.Contains(inner.max); }

// Fewer items than this are searched on the caller's thread: waking
// threads would cost more than it saves.
constexpr uint32_t cMinParallelItems = 256;
// Kept pairs below this are merged on one thread.
constexpr size_t cMinParallelMerge = 4096;

// Sorts a list whose equal entries are alike in every bit (so that any
// sort gives the one result), at the cost of a look when it is sorted
// already, as the finds of a search by every body often are.
template <class T>
void SortFinds(std::vector<T>& list) {
  if (!std::is_sorted(list.begin(), list.end())) std::sort(list.begin(), list.end());
}

// Runs find(begin, end, found, hits) over runs of the items [0, count) and
// gives out every item's finds, sorted. Given a job system, and parallel,
// the runs go to its threads, each sorted there, and the sorted runs are
// merged in pairs of neighbours, level by level: the sorted list of all
// finds, which no split of the work changes. What a run finds must depend
// on nothing but its items; equal finds must be alike in every bit.
template <class T, class Find>
void CollectSorted(uint32_t count, JobSystem* jobSystem, bool parallel, std::vector<T>& out, const Find& find) {
  out.clear();
  constexpr uint32_t cRunItems = 128;
  const uint32_t numRuns = (count + cRunItems - 1) / cRunItems;
  if (!parallel || jobSystem == nullptr || jobSystem->GetMaxConcurrency() <= 1 || numRuns < 2) {
    std::vector<BodyID> hits;
    find(0u, count, out, hits);
    SortFinds(out);
    return;
  }
  std::vector<std::vector<T>> runFinds(numRuns);
  // The tree walks compare floats: on the workers under the caller's float
  // state, as everywhere in the step.
  const uint32_t callerState = FloatState::sGet();
  jobSystem->ParallelFor(numRuns, 1, [&](uint32_t begin, uint32_t end) {
    FloatState::Scope floatState(callerState);
    std::vector<BodyID> hits;
    for (uint32_t run = begin; run < end; ++run) {
      std::vector<T>& found = runFinds[run];
      find(run * cRunItems, std::min(count, (run + 1) * cRunItems), found, hits);
      SortFinds(found);
    }
  });
  size_t total = 0;
  for (uint32_t run = 0; run < numRuns; ++run) total += runFinds[run].size();
  out.reserve(total);
  std::vector<size_t> bounds;
  bounds.reserve(numRuns + 1);
  for (uint32_t run = 0; run < numRuns; ++run) {
    bounds.push_back(out.size());
    out.insert(out.end(), runFinds[run].begin(), runFinds[run].end());
  }
  bounds.push_back(out.size());
  for (size_t width = 1; width < numRuns; width *= 2)
    for (size_t first = 0; first + width < numRuns; first += 2 * width) {
      const size_t middle = first + width, last = std::min<size_t>(first + 2 * width, numRuns);
      // Neighbours already in order need no merge.
      if (bounds[middle] == bounds[first] || bounds[middle] == bounds[last] ||
          !(out[bounds[middle]] < out[bounds[middle] - 1]))
        continue;
      std::inplace_merge(out.begin() + ptrdiff_t(bounds[first]), out.begin() + ptrdiff_t(bounds[middle]),
                         out.begin() + ptrdiff_t(bounds[last]));
    }
}

// Where in ids (in slot order) the bodies from slot on begin.
uint32_t FirstAtOrAfter(const std::vector<BodyID>& ids, uint32_t slot) {
  return uint32_t(std::lower_bound(ids.begin(), ids.end(), slot,
                                   [](const BodyID& id, uint32_t s) { return id.GetIndex() < s; }) -
                  ids.begin());
}

}  // namespace

void BroadPhase::Init(const BodyManager* bodyManager, const PhysicsSettings* settings) {
  mBodyManager = bodyManager;
  mSettings = settings;
  mStaticTreeDirty = 1;
  mKeptValid = 0;
}

template <class BoxOf>
bool BroadPhase::CollectBodies(BroadPhaseLayer layer, const BoxOf& boxOf, JobSystem* jobSystem,
                               const std::vector<BodyID>* likely) {
  const std::vector<Body*>& bodies = mBodyManager->GetBodies();
  const bool spread = jobSystem != nullptr && jobSystem->GetMaxConcurrency() > 1;
  const uint32_t callerState = FloatState::sGet();
  // The bodies were last written by the threads that solved them: walked
  // on this thread, the walk alone took longer than all the boxes on the
  // others. So on several threads the likely list is checked slot by slot
  // in runs, each run making its bodies' boxes as it goes; should any slot
  // differ from it, the walk is made as before. A run's share of the list
  // is found by slot, so runs that each match their share match it all.
  if (spread && likely != nullptr && likely->size() >= cMinParallelItems &&
      likely->back().GetIndex() < bodies.size()) {
    const std::vector<BodyID>& ids = *likely;
    const uint32_t count = uint32_t(ids.size()), numSlots = uint32_t(bodies.size());
    mScratchBoxes.resize(count);
    constexpr uint32_t cSlotRun = 128;
    std::atomic<uint8_t> differs{0}, invalid{0};
    jobSystem->ParallelFor((numSlots + cSlotRun - 1) / cSlotRun, 1, [&](uint32_t first, uint32_t last) {
      FloatState::Scope floatState(callerState);
      for (uint32_t run = first; run < last; ++run) {
        const uint32_t begin = run * cSlotRun, end = std::min(numSlots, begin + cSlotRun);
        uint32_t next = FirstAtOrAfter(ids, begin);
        const uint32_t stop = FirstAtOrAfter(ids, end);
        bool valid = true, same = true;
        for (uint32_t slot = begin; slot < end && same; ++slot) {
          const Body* body = bodies[slot];
          const bool member = body != nullptr && body->GetBroadPhaseLayer() == layer;
          const bool listed = next < stop && ids[next].GetIndex() == slot;
          if (member != listed || (member && body->GetID() != ids[next])) same = false;
          if (!member || !same) continue;
          mScratchBoxes[next] = boxOf(*body);
          valid &= mScratchBoxes[next].IsValid();
          ++next;
        }
        if (!same || next != stop) differs.store(1, std::memory_order_relaxed);
        if (!valid) invalid.store(1, std::memory_order_relaxed);
      }
    });
    if (differs.load(std::memory_order_relaxed) == 0) {
      mScratchIDs.assign(ids.begin(), ids.end());
      return invalid.load(std::memory_order_relaxed) == 0;
    }
  }
  mScratchIDs.clear();
  for (const Body* body : bodies)
    if (body != nullptr && body->GetBroadPhaseLayer() == layer) mScratchIDs.push_back(body->GetID());
  const uint32_t count = uint32_t(mScratchIDs.size());
  mScratchBoxes.resize(count);
  // Each box is its body's alone: on several threads they are made in
  // runs, under the caller's float state.
  auto makeBoxes = [&](uint32_t begin, uint32_t end) {
    bool valid = true;
    for (uint32_t i = begin; i < end; ++i) {
      mScratchBoxes[i] = boxOf(*bodies[mScratchIDs[i].GetIndex()]);
      valid &= mScratchBoxes[i].IsValid();
    }
    return valid;
  };
  if (!spread || count < cMinParallelItems) return makeBoxes(0, count);
  std::atomic<uint8_t> invalid{0};
  jobSystem->ParallelFor(count, 128, [&](uint32_t begin, uint32_t end) {
    FloatState::Scope floatState(callerState);
    if (!makeBoxes(begin, end)) invalid.store(1, std::memory_order_relaxed);
  });
  return invalid.load(std::memory_order_relaxed) == 0;
}

void BroadPhase::UpdateStaticTree() {
  ProfileScope scope("UpdateStaticTree");
  if (!mStaticTreeDirty) return;
  const float halfMargin = mSettings->mBroadPhaseMargin * 0.5f;
  mStaticBoxInvalid =
      !CollectBodies(BroadPhaseLayers::STATIC, [halfMargin](const Body& body) { return Grown(body.GetWorldSpaceBounds(), halfMargin); });
  mStaticTree.Build(mScratchIDs, mScratchBoxes);
  mStaticLeaves.assign(mBodyManager->GetBodies().size(), cNotStatic);
  for (uint32_t leaf = 0; leaf < mScratchIDs.size(); ++leaf) mStaticLeaves[mScratchIDs[leaf].GetIndex()] = leaf;
  ++mStaticBuilds;
  mStaticTreeDirty = 0;
}

void BroadPhase::UpdateDynamicTree(float dt, JobSystem* jobSystem) {
  ProfileScope scope("UpdateDynamicTree");
  const float margin = mSettings->mBroadPhaseMargin;
  const float expansion = mSettings->mBroadPhaseVelocityExpansion * dt;
  // Asleep or not: a sleeping body must still be found by those awake.
  const bool valid = CollectBodies(
      BroadPhaseLayers::DYNAMIC,
      [margin, expansion](const Body& body) { return Swept(Grown(body.GetWorldSpaceBounds(), margin), body, expansion); },
      jobSystem, &mDynamicTree.GetLeafIDs());
  const bool sameBodies = mScratchIDs == mDynamicTree.GetLeafIDs();
  // A refit tree finds what a rebuilt one finds; with the kept pairs it is
  // rebuilt along with the enlarged boxes' tree, before its boxes drift
  // too far apart, and refit beside the kept pairs' update otherwise.
  if (valid && !mStaticBoxInvalid) {
    UpdateKeptPairs(dt, sameBodies, jobSystem);
    return;
  }
  mKeptValid = 0;
  if (sameBodies && valid)
    mDynamicTree.Refit(mScratchBoxes);
  else
    mDynamicTree.Build(mScratchIDs, mScratchBoxes);
}

template <class Dropped>
size_t BroadPhase::MergeCandidates(size_t keptBegin, size_t keptEnd, size_t foundBegin, size_t foundEnd, bool dropSome,
                                   const Dropped& dropped, Candidate* out) const {
  Candidate* const first = out;
  const Candidate* found = mFoundCandidates.data() + foundBegin;
  const Candidate* const foundLast = mFoundCandidates.data() + foundEnd;
  for (size_t i = keptBegin; i < keptEnd; ++i) {
    const Candidate& c = mCandidates[i];
    if (dropSome && dropped(c)) continue;
    while (found != foundLast && *found < c) *out++ = *found++;
    *out++ = c;
  }
  while (found != foundLast) *out++ = *found++;
  return size_t(out - first);
}

void BroadPhase::UpdateKeptPairs(float dt, bool sameBodies, JobSystem* jobSystem) {
  const std::vector<Body*>& bodies = mBodyManager->GetBodies();
  const uint32_t numSlots = uint32_t(bodies.size());
  const uint32_t numDynamic = uint32_t(mScratchIDs.size());
  const bool fresh = mKeptValid == 0;
  const bool staticChanged = fresh || mCandidatesStaticBuilds != mStaticBuilds;
  if (mKeptIDs.size() < numSlots) {
    mKeptIDs.resize(numSlots, BodyID());
    mTreeBoxes.resize(numSlots);
    mEnlargedBoxes.resize(numSlots);
    mSearchAgain.resize(numSlots, 0);
  }
  // The enlarged box: the tree box grown by the margin and swept as far
  // again as the tree box is, so a resting body keeps it for many steps and
  // a moving one for a few.
  const float margin = mSettings->mBroadPhaseMargin;
  const float ahead = mSettings->mBroadPhaseVelocityExpansion * dt;

  // A slot whose body went, or came, or left its enlarged box has its kept
  // pairs dropped; the bodies that came or left are searched again. On
  // several threads in runs of slots, each run from its first DYNAMIC
  // body on, the runs' lists of bodies to search joined in slot order.
  const uint32_t numKept = uint32_t(mKeptIDs.size());
  std::vector<uint32_t>& searched = mScratchSlots;
  mScratchEnlarged.resize(numDynamic);
  constexpr uint32_t cSlotRun = 128;
  const uint32_t numRuns = (numKept + cSlotRun - 1) / cSlotRun;
  // Room for a whole run, made here: a worker's first allocation can cost
  // a new heap of its own.
  mSlotRunSearched.resize(std::max(1u, numRuns));
  for (std::vector<uint32_t>& runSearched : mSlotRunSearched) runSearched.reserve(cSlotRun);
  std::atomic<uint8_t> dropping{0};
  auto slotRun = [&](uint32_t run) {
    const uint32_t begin = run * cSlotRun, end = std::min(numKept, begin + cSlotRun);
    std::vector<uint32_t>& found = mSlotRunSearched[run];
    found.clear();
    uint32_t next = FirstAtOrAfter(mScratchIDs, begin);
    bool dropped = false;
    for (uint32_t slot = begin; slot < end; ++slot) {
      const bool isDynamic = next < numDynamic && mScratchIDs[next].GetIndex() == slot;
      const BodyID current = isDynamic ? mScratchIDs[next] : BodyID();
      const BodyID previous = mKeptIDs[slot];
      mKeptIDs[slot] = current;
      if (!isDynamic) {
        if (!previous.IsInvalid()) mSearchAgain[slot] = dropped = true;
        continue;
      }
      const AABox& treeBox = mScratchBoxes[next];
      mTreeBoxes[slot] = treeBox;
      if (fresh || previous != current || !Holds(mEnlargedBoxes[slot], treeBox)) {
        mEnlargedBoxes[slot] = Swept(Grown(treeBox, margin), *bodies[slot], ahead);
        mSearchAgain[slot] = 1;
        found.push_back(slot);
      }
      mScratchEnlarged[next++] = mEnlargedBoxes[slot];
    }
    if (dropped) dropping.store(1, std::memory_order_relaxed);
  };
  // Refitting keeps the trees' shapes while their bodies wander off; once
  // as many have left their boxes as four times the bodies, both are
  // rebuilt. The dynamic tree's refit reads the tree boxes alone and the
  // runs of slots touch no part of it: on several threads its parts are
  // items of the same loop, first as they take the longest.
  const bool rebuild = fresh || !sameBodies || mLeftSinceBuild > 4 * numDynamic;
  const bool spread = jobSystem != nullptr && jobSystem->GetMaxConcurrency() > 1 && numKept >= 4 * cSlotRun;
  const uint32_t callerState = FloatState::sGet();
  if (spread) {
    const uint32_t refitParts = rebuild ? 0 : QuadTree::cRefitParts;
    if (!rebuild) mDynamicTree.RefitBegin();
    jobSystem->ParallelFor(refitParts + numRuns, 1, [&](uint32_t begin, uint32_t end) {
      FloatState::Scope floatState(callerState);
      for (uint32_t item = begin; item < end; ++item)
        if (item < refitParts)
          mDynamicTree.RefitPart(mScratchBoxes, item);
        else
          slotRun(item - refitParts);
    });
    if (!rebuild) mDynamicTree.RefitFinish();
  } else {
    for (uint32_t run = 0; run < numRuns; ++run) slotRun(run);
    if (!rebuild) mDynamicTree.Refit(mScratchBoxes);
  }
  const bool anyDropped = dropping.load(std::memory_order_relaxed) != 0;
  searched.clear();
  for (uint32_t run = 0; run < numRuns; ++run)
    searched.insert(searched.end(), mSlotRunSearched[run].begin(), mSlotRunSearched[run].end());

  // The two builds share nothing but the ids: on two threads side by side.
  if (rebuild) {
    auto build = [this](uint32_t tree) {
      if (tree == 0)
        mEnlargedTree.Build(mScratchIDs, mScratchEnlarged);
      else
        mDynamicTree.Build(mScratchIDs, mScratchBoxes);
    };
    if (spread) {
      jobSystem->ParallelFor(2, 1, [&](uint32_t begin, uint32_t end) {
        FloatState::Scope floatState(callerState);
        for (uint32_t tree = begin; tree < end; ++tree) build(tree);
      });
    } else {
      build(0);
      build(1);
    }
    mLeftSinceBuild = 0;
  } else if (!searched.empty()) {
    // The refit's parts side by side give the bits of the refit in one.
    if (spread) {
      mEnlargedTree.RefitBegin();
      jobSystem->ParallelFor(QuadTree::cRefitParts, 1, [&](uint32_t begin, uint32_t end) {
        FloatState::Scope floatState(callerState);
        for (uint32_t part = begin; part < end; ++part) mEnlargedTree.RefitPart(mScratchEnlarged, part);
      });
      mEnlargedTree.RefitFinish();
    } else {
      mEnlargedTree.Refit(mScratchEnlarged);
    }
  }
  mLeftSinceBuild += uint32_t(searched.size());

  if (fresh) mCandidates.clear();
  const bool dropSome = !fresh && (anyDropped || !searched.empty() || staticChanged);
  auto dropped = [this, staticChanged](const Candidate& c) {
    if (mSearchAgain[c.pair.first.GetIndex()]) return true;
    return c.staticLeaf == cNotStatic ? mSearchAgain[c.pair.second.GetIndex()] != 0 : staticChanged;
  };

  // A rebuilt static tree is searched again by every body, the tree of
  // enlarged boxes by the bodies searched again alone.
  if (staticChanged && !fresh) {
    searched.clear();
    for (const BodyID& id : mScratchIDs) searched.push_back(id.GetIndex());
  }
  CollectSorted(uint32_t(searched.size()), jobSystem, searched.size() >= cMinParallelItems, mFoundCandidates,
                [this, &searched](uint32_t begin, uint32_t end, std::vector<Candidate>& found, std::vector<BodyID>& hits) {
                  for (uint32_t i = begin; i < end; ++i)
                    FindCandidatesOf(searched[i], mSearchAgain[searched[i]] != 0, found, hits);
                });
  // The pairs dropped leave as the found ones merge in, in one pass over
  // the kept list rather than one to drop and one to merge; what stays
  // comes out in the order the two passes gave, a kept pair before a found
  // one it equals. On several threads the kept list is cut into parts,
  // each merged with the found pairs below its first kept one's successor
  // part: counted first, then written at its place.
  if (mFoundCandidates.empty() && !dropSome) {
    // Nothing leaves and nothing comes.
  } else if (!spread || mCandidates.size() < cMinParallelMerge) {
    mMergedCandidates.resize(mCandidates.size() + mFoundCandidates.size());
    const size_t kept = MergeCandidates(0, mCandidates.size(), 0, mFoundCandidates.size(), dropSome, dropped,
                                        mMergedCandidates.data());
    mMergedCandidates.resize(kept);
    mCandidates.swap(mMergedCandidates);
  } else {
    const uint32_t parts = jobSystem->GetMaxConcurrency();
    const size_t numKeptPairs = mCandidates.size();
    mMergeBounds.resize(2 * size_t(parts) + 2);
    size_t* keptAt = mMergeBounds.data();
    size_t* foundAt = keptAt + parts + 1;
    for (uint32_t k = 0; k <= parts; ++k) {
      keptAt[k] = numKeptPairs * k / parts;
      foundAt[k] = k == 0 ? 0
                   : k == parts
                       ? mFoundCandidates.size()
                       : size_t(std::lower_bound(mFoundCandidates.begin(), mFoundCandidates.end(), mCandidates[keptAt[k]]) -
                                mFoundCandidates.begin());
    }
    mMergeCounts.assign(parts + 1, 0);
    jobSystem->ParallelFor(parts, 1, [&](uint32_t begin, uint32_t end) {
      for (uint32_t k = begin; k < end; ++k) {
        size_t count = foundAt[k + 1] - foundAt[k];
        for (size_t i = keptAt[k]; i < keptAt[k + 1]; ++i) count += dropSome && dropped(mCandidates[i]) ? 0 : 1;
        mMergeCounts[k + 1] = count;
      }
    });
    for (uint32_t k = 0; k < parts; ++k) mMergeCounts[k + 1] += mMergeCounts[k];
    mMergedCandidates.resize(mMergeCounts[parts]);
    jobSystem->ParallelFor(parts, 1, [&](uint32_t begin, uint32_t end) {
      for (uint32_t k = begin; k < end; ++k)
        MergeCandidates(keptAt[k], keptAt[k + 1], foundAt[k], foundAt[k + 1], dropSome, dropped,
                        mMergedCandidates.data() + mMergeCounts[k]);
    });
    mCandidates.swap(mMergedCandidates);
  }
  if (anyDropped || !searched.empty()) std::fill(mSearchAgain.begin(), mSearchAgain.end(), uint8_t(0));
  mCandidatesStaticBuilds = mStaticBuilds;
  mKeptValid = 1;
}

void BroadPhase::FindCandidatesOf(uint32_t slot, bool withDynamic, std::vector<Candidate>& found,
                                  std::vector<BodyID>& hits) const {
  const BodyID id = mKeptIDs[slot];
  const AABox& box = mEnlargedBoxes[slot];
  if (withDynamic) {
    hits.clear();
    mEnlargedTree.CollideAABox(box, hits);
    for (BodyID h : hits) {
      if (h == id || (h < id && mSearchAgain[h.GetIndex()])) continue;
      found.push_back({h < id ? BodyPair{h, id} : BodyPair{id, h}, cNotStatic});
    }
  }
  // The body's pairs come out in pair order, as the list is sorted later
  // and a sorted one is only looked at: the tree of enlarged boxes' hits
  // are in id order, so its pairs are; each static one goes in at its
  // place among them, found from the end (a body touches few).
  const size_t first = found.size();
  hits.clear();
  mStaticTree.CollideAABox(box, hits);
  for (BodyID h : hits) {
    const Candidate c{{id, h}, mStaticLeaves[h.GetIndex()]};
    size_t at = found.size();
    found.push_back(c);
    for (; at > first && c < found[at - 1]; --at) found[at] = found[at - 1];
    found[at] = c;
  }
}

uint32_t BroadPhase::GetNumKeptQuerySlots() const {
  return uint32_t(std::max(mBodyManager->GetBodies().size(), mKeptIDs.size()));
}

bool BroadPhase::PlaceKeptQueries(uint32_t begin, uint32_t end, KeptQuery* queries) const {
  // Each query body's box, which must lie in the enlarged box its pairs
  // were kept by; the others take no box.
  const std::vector<Body*>& bodies = mBodyManager->GetBodies();
  const float margin = mSettings->mBroadPhaseMargin;
  const uint32_t numKept = uint32_t(mKeptIDs.size());
  bool usable = true;
  for (uint32_t slot = begin; slot < end; ++slot) {
    if (slot < numKept) queries[slot].is = false;
    const Body* body = slot < bodies.size() ? bodies[slot] : nullptr;
    if (body == nullptr || !IsQueryBody(*body)) continue;
    if (slot >= numKept || mKeptIDs[slot] != body->GetID()) {
      usable = false;
      continue;
    }
    queries[slot].box = Grown(body->GetWorldSpaceBounds(), margin);
    if (!Holds(mEnlargedBoxes[slot], queries[slot].box)) {
      usable = false;
      continue;
    }
    queries[slot].is = true;
  }
  return usable;
}

void BroadPhase::FilterKeptCandidates(uint32_t begin, uint32_t end, const KeptQuery* queries,
                                      std::vector<BodyPair>& pairs) const {
  // The full search's rules: a query body lists a higher id whose tree box
  // its box touches, and a lower id that is no query body; a static body
  // only with the query body first. The kept list is in pair order, so
  // what passes is too.
  //
  // Which box is tested against which is picked, not branched on, and each
  // pair is written whether it passes or not, kept by moving on past it:
  // whether a kept pair touches follows no pattern a branch could learn.
  const AABox* const staticBoxes = mStaticTree.GetLeafBoxes().data();
  const AABox* const treeBoxes = mTreeBoxes.data();
  constexpr uint32_t cChunk = 256;
  BodyPair passed[cChunk];
  for (uint32_t chunk = begin; chunk < end; chunk += cChunk) {
    const uint32_t chunkEnd = std::min(end, chunk + cChunk);
    uint32_t count = 0;
    for (uint32_t i = chunk; i < chunkEnd; ++i) {
      const Candidate& c = mCandidates[i];
      const uint32_t a = c.pair.first.GetIndex(), b = c.pair.second.GetIndex();
      const bool isStatic = c.staticLeaf != cNotStatic;
      const bool firstQueries = queries[a].is;
      const KeptQuery& query = queries[isStatic || firstQueries ? a : b];
      const AABox& other = isStatic ? staticBoxes[c.staticLeaf] : treeBoxes[firstQueries ? b : a];
      passed[count] = c.pair;
      count += (query.is & query.box.OverlapsBranchFree(other)) ? 1 : 0;
    }
    pairs.insert(pairs.end(), passed, passed + count);
  }
}

bool BroadPhase::FindKeptPairs(std::vector<BodyPair>& pairs) const {
  pairs.clear();
  if (!CanUseKeptPairs()) return false;
  std::vector<KeptQuery> queries(mKeptIDs.size());
  if (!PlaceKeptQueries(0, GetNumKeptQuerySlots(), queries.data())) return false;
  FilterKeptCandidates(0, uint32_t(mCandidates.size()), queries.data(), pairs);
  return true;
}

void BroadPhase::FindCollidingPairs(std::vector<BodyPair>& pairs, JobSystem* jobSystem) const {
  ProfileScope scope("FindCollidingPairs");
  if (!FindKeptPairs(pairs)) SearchCollidingPairs(pairs, jobSystem);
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

void BroadPhase::SearchCollidingPairs(std::vector<BodyPair>& pairs, JobSystem* jobSystem) const {
  // Nothing of the broad phase is written: like the queries, the search may
  // run on several threads at once.
  CollectSorted(uint32_t(mBodyManager->GetBodies().size()), jobSystem,
                mBodyManager->GetNumBodies() >= cMinParallelItems, pairs,
                [this](uint32_t begin, uint32_t end, std::vector<BodyPair>& found, std::vector<BodyID>& hits) {
                  FindPairsOf(begin, end, found, hits);
                });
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
