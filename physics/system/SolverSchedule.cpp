// The joints' set-ups, the solver's substeps and its position iterations on
// several threads, island by island (see SolverSchedule.h). One parallel region a collision step:
// the threads first take the runs of whole islands, then the blocks of the
// large islands in their serial order, each block waiting for the blocks
// before it that touched one of its bodies.
#include "physics/system/SolverSchedule.h"

#include <algorithm>

#include "physics/body/MotionProperties.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/FloatState.h"
#include "physics/system/PhysicsSystem.h"
#include "physics/system/SolverItems.h"
#include "physics/system/LaneShare.h"

namespace Qorvik {

namespace {

constexpr uint32_t cNoBlock = 0xFFFFFFFFu;
// An island of fewer items goes whole whatever its share: its blocks would
// cost more in waiting than spreading them saves.
constexpr uint32_t cMinSplitItems = 64;
// A run of whole islands holds at least this much work, so that handing
// out tiny islands one by one does not cost more than they take.
constexpr uint32_t cMinRunWork = 64;
// Items and bodies per block at most: a lane's share of a colour or a body
// pass beyond it is cut into several, so that a neighbour waiting on the
// first part need not wait for the rest. The overflow's blocks, about two
// a thread within these bounds, are whole numbers of contact batches.
constexpr uint32_t cMinItemBlock = 8, cMaxItemBlock = 64;
constexpr uint32_t cMaxBodyBlock = 128;
// A lane's share of a colour with fewer items goes in one block, those on
// the cuts first.
constexpr uint32_t cMinCutShare = 32;
constexpr uint32_t cItemBlockStep = 4;
// How long a lane waits on another lane's block before it looks whether it
// can run the blocks held up itself (their lane's thread may be late,
// absent or off its core).
constexpr uint32_t cSpinsBeforeHelping = 64;
// Items in the large islands at which the lanes' shares of them are
// sorted on several threads.
constexpr uint32_t cMinParallelSorts = 512;

// A body's index in the islands: its place in the active list, kinematic
// bodies included; static, sleeping and missing bodies join nothing.
uint32_t IslandIndex(const Body* body) {
  if (body == nullptr) return IslandBuilder::cNoBody;
  const MotionProperties* mp = body->GetMotionProperties();
  return mp != nullptr ? mp->GetActiveIndex() : IslandBuilder::cNoBody;
}

// An island's weight in the share-out: an item is solved in every pass, a
// body only integrated and clamped.
uint64_t IslandWork(uint32_t items, uint32_t bodies) { return 4 * uint64_t(items) + bodies; }

uint32_t BlockSize(uint32_t count, uint32_t concurrency, uint32_t least, uint32_t most) {
  return std::clamp((count + 2 * concurrency - 1) / (2 * concurrency), least, most);
}

// The lane of the k-th of n blocks: the lane whose share of the lanes holds
// the block's middle.
uint16_t LaneOf(uint32_t k, uint32_t n, uint32_t lanes) {
  return uint16_t((uint64_t(2 * k + 1) * lanes) / (2 * uint64_t(n)));
}

}  // namespace

void PhysicsSystem::BuildSolverSchedule(uint32_t concurrency, JobSystem* jobSystem) {
  SolverSchedule& s = mSolverSchedule;
  const uint32_t numIslands = mIslandBuilder.GetNumIslands();
  const uint32_t numActive = mIslandBuilder.GetNumBodies();

  // Every item in the serial passes' order: colour after colour, the
  // overflow last. Per item its island and the two indices it touches.
  std::vector<uint32_t>& order = s.mOrder;
  order.clear();
  for (uint32_t c = 0; c < mNumColorsUsed; ++c) order.insert(order.end(), mColors[c].begin(), mColors[c].end());
  order.insert(order.end(), mColorOverflow.begin(), mColorOverflow.end());
  const uint32_t numItems = uint32_t(order.size());
  s.mIslandOf.resize(numItems);
  std::vector<uint32_t>& itemBodies = s.mItemBodies;
  itemBodies.resize(2 * size_t(numItems));
  s.mIslandCounts.assign(numIslands, 0);
  const bool noted = mContactIslandIndices.size() == 2 * mContactConstraints.size();
  for (uint32_t i = 0; i < numItems; ++i) {
    const uint32_t item = order[i];
    // A body asleep in an awake body's joint (its wake-up comes next step)
    // belongs to no island; the solver only reads it, so islands may share it.
    uint32_t a, b;
    if (noted && (item & cJointBit) == 0) {
      a = mContactIslandIndices[2 * size_t(item)];
      b = mContactIslandIndices[2 * size_t(item) + 1];
    } else {
      Body* b1 = nullptr;
      Body* b2 = nullptr;
      ItemBodies(mContactConstraints, mConstraints, item, b1, b2);
      a = IslandIndex(b1);
      b = IslandIndex(b2);
    }
    itemBodies[2 * i] = a < numActive ? a : IslandBuilder::cNoBody;
    itemBodies[2 * i + 1] = b < numActive ? b : IslandBuilder::cNoBody;
    uint32_t island = mIslandBuilder.GetIsland(a);
    if (island == IslandBuilder::cNoIsland) island = mIslandBuilder.GetIsland(b);
    s.mIslandOf[i] = island;
    if (island != IslandBuilder::cNoIsland) ++s.mIslandCounts[island];
  }

  // Whole: an island no larger than one thread's share of the step.
  const std::vector<uint32_t>& bodyOffsets = mIslandBuilder.GetBodyOffsets();
  uint64_t totalWork = 0;
  for (uint32_t k = 0; k < numIslands; ++k)
    totalWork += IslandWork(s.mIslandCounts[k], bodyOffsets[k + 1] - bodyOffsets[k]);
  s.mIslandWhole.assign(numIslands, 0);
  uint64_t wholeWork = 0;
  for (uint32_t k = 0; k < numIslands; ++k) {
    const uint64_t work = IslandWork(s.mIslandCounts[k], bodyOffsets[k + 1] - bodyOffsets[k]);
    if (s.mIslandCounts[k] < cMinSplitItems || work * concurrency <= totalWork) {
      s.mIslandWhole[k] = 1;
      wholeWork += work;
    }
  }

  // The whole islands' items grouped by island, each island's in the
  // serial order; the others' kept in that order with their colour bounds.
  s.mIslandStarts.assign(numIslands + 1, 0);
  for (uint32_t k = 0; k < numIslands; ++k)
    s.mIslandStarts[k + 1] = s.mIslandStarts[k] + (s.mIslandWhole[k] ? s.mIslandCounts[k] : 0);
  s.mRunItems.resize(s.mIslandStarts[numIslands]);
  s.mRunItemColors.resize(s.mIslandStarts[numIslands]);
  std::vector<uint32_t>& fill = s.mIslandFill;
  fill.assign(s.mIslandStarts.begin(), s.mIslandStarts.end() - 1);
  std::vector<uint32_t>& split = s.mSplitItems;
  split.clear();
  s.mSplitItemBodies.clear();
  s.mSplitSegmentEnds.clear();
  uint32_t segmentEnd = 0;
  for (uint32_t c = 0, i = 0; c <= mNumColorsUsed; ++c) {
    segmentEnd += c < mNumColorsUsed ? uint32_t(mColors[c].size()) : uint32_t(mColorOverflow.size());
    for (; i < segmentEnd; ++i) {
      const uint32_t island = s.mIslandOf[i];
      if (island != IslandBuilder::cNoIsland && s.mIslandWhole[island]) {
        s.mRunItemColors[fill[island]] = uint8_t(c);
        s.mRunItems[fill[island]++] = order[i];
        continue;
      }
      split.push_back(order[i]);
      s.mSplitItemBodies.push_back(itemBodies[2 * i]);
      s.mSplitItemBodies.push_back(itemBodies[2 * i + 1]);
    }
    s.mSplitSegmentEnds.push_back(uint32_t(split.size()));
  }

  // The runs' contacts, which the batching counts and the end of a step
  // hands out.
  s.mRunContacts.clear();
  for (uint32_t item : s.mRunItems)
    if ((item & cJointBit) == 0 && item < mContactConstraints.size()) s.mRunContacts.push_back(item);

  // Runs of consecutive whole islands, each about a quarter of a thread's
  // share; the other islands' bodies for the body passes.
  const uint64_t runWork = std::max<uint64_t>(cMinRunWork, wholeWork / (4 * uint64_t(concurrency)));
  s.mRuns.clear();
  s.mRunBodies.clear();
  s.mSplitBodies.clear();
  uint64_t open = 0;
  for (uint32_t k = 0; k < numIslands; ++k) {
    const uint32_t* begin = nullptr;
    const uint32_t* end = nullptr;
    mIslandBuilder.GetBodiesInIsland(k, begin, end);
    if (!s.mIslandWhole[k]) {
      s.mSplitBodies.insert(s.mSplitBodies.end(), begin, end);
      continue;
    }
    if (open == 0)
      s.mRuns.push_back({s.mIslandStarts[k], s.mIslandStarts[k], uint32_t(s.mRunBodies.size()),
                         uint32_t(s.mRunBodies.size())});
    s.mRunBodies.insert(s.mRunBodies.end(), begin, end);
    SolverSchedule::Run& run = s.mRuns.back();
    run.mItemEnd = s.mIslandStarts[k + 1];
    run.mBodyEnd = uint32_t(s.mRunBodies.size());
    open += IslandWork(s.mIslandCounts[k], uint32_t(end - begin));
    if (open >= runWork) open = 0;
  }

  // The large islands' blocks of one pass of each kind; the passes are
  // laid out from them apart (LaySplitPasses).
  s.mPasses.clear();
  s.mLaneWaits.Clear();
  s.mPassBases.clear();
  s.mItemBlocks.clear();
  s.mBodyBlocks.clear();
  s.mFillPass = s.mLastPositionPass = SolverSchedule::cNoPass;
  if (s.mSplitItems.empty() && s.mSplitBodies.empty()) return;
  BuildSplitBlocks(concurrency, jobSystem);
}

void PhysicsSystem::AssignSplitLanes(uint32_t numLanes, JobSystem* jobSystem) {
  SolverSchedule& s = mSolverSchedule;
  const uint32_t numActive = mIslandBuilder.GetNumBodies();
  // The pieces of space were cut over all active bodies beside the
  // islands; a step that did not cut them (or cut them for other lanes)
  // cuts them now.
  if (s.mPartitionTick != mTick || s.mBodyLane.size() != numActive || s.mPartitionLanes != numLanes)
    PartitionActiveBodies(numLanes);

  // An item's lane is its first body's in the islands. The bodies along
  // the cuts (an item joins them to another lane's body) and the items
  // that touch them come first in their lane's share of a body pass or a
  // colour: all that the neighbours wait for is then done first, and they
  // wait little while the lane goes on inside its piece.
  const uint32_t numItems = uint32_t(s.mSplitItems.size());
  const uint32_t numBuckets = 2 * numLanes;
  const uint32_t numSegments = uint32_t(s.mSplitSegmentEnds.size());
  auto laneOfBody = [&s](uint32_t body) {
    return body != IslandBuilder::cNoBody ? s.mBodyLane[body] : SolverSchedule::cNoLane;
  };
  s.mOnCut.assign(numActive, 0);
  for (uint32_t i = 0; i < numItems; ++i) {
    const uint32_t a = s.mSplitItemBodies[2 * i], b = s.mSplitItemBodies[2 * i + 1];
    const uint16_t la = laneOfBody(a), lb = laneOfBody(b);
    if (la != SolverSchedule::cNoLane && lb != SolverSchedule::cNoLane && la != lb) s.mOnCut[a] = s.mOnCut[b] = 1;
  }

  // The large islands' bodies lane by lane, those on the cuts first, each
  // kind in their order.
  s.mBodyLaneStarts.assign(numBuckets + 1, 0);
  s.mLanedBodies.resize(s.mSplitBodies.size());
  auto sortBodies = [&] {
    auto bodyBucket = [&s](uint32_t body) { return 2 * uint32_t(s.mBodyLane[body]) + (s.mOnCut[body] ? 0 : 1); };
    uint32_t* starts = s.mBodyLaneStarts.data();
    for (uint32_t body : s.mSplitBodies) ++starts[bodyBucket(body) + 1];
    for (uint32_t k = 0; k < numBuckets; ++k) starts[k + 1] += starts[k];
    uint32_t fill[2 * SolverSchedule::cMaxLanes];
    std::copy(starts, starts + numBuckets, fill);
    for (uint32_t body : s.mSplitBodies) s.mLanedBodies[fill[bodyBucket(body)]++] = body;
  };

  // Each colour's items likewise, each kind in their order (a colour's
  // items share no body, so their order within it changes nothing); the
  // overflow as it is.
  s.mSegmentLaneStarts.assign(size_t(numSegments) * (numBuckets + 1), 0);
  s.mItemBucket.resize(numItems);
  s.mLanedItems.resize(numItems);
  s.mLanedItemBodies.resize(s.mSplitItemBodies.size());
  auto sortSegment = [&](uint32_t seg) {
    const uint32_t begin = seg == 0 ? 0 : s.mSplitSegmentEnds[seg - 1];
    const uint32_t end = s.mSplitSegmentEnds[seg];
    if (seg + 1 == numSegments) {
      std::copy(s.mSplitItems.begin() + begin, s.mSplitItems.begin() + end, s.mLanedItems.begin() + begin);
      std::copy(s.mSplitItemBodies.begin() + 2 * begin, s.mSplitItemBodies.begin() + 2 * end,
                s.mLanedItemBodies.begin() + 2 * begin);
      return;
    }
    uint32_t* starts = s.mSegmentLaneStarts.data() + size_t(seg) * (numBuckets + 1);
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t a = s.mSplitItemBodies[2 * i], b = s.mSplitItemBodies[2 * i + 1];
      const uint16_t la = laneOfBody(a), lb = laneOfBody(b);
      const uint16_t lane = la != SolverSchedule::cNoLane ? la : lb;
      const bool cut = (la != SolverSchedule::cNoLane && s.mOnCut[a]) || (lb != SolverSchedule::cNoLane && s.mOnCut[b]);
      s.mItemBucket[i] = 2 * uint32_t(lane != SolverSchedule::cNoLane ? lane : 0) + (cut ? 0 : 1);
      ++starts[s.mItemBucket[i] + 1];
    }
    starts[0] = begin;
    for (uint32_t k = 0; k < numBuckets; ++k) starts[k + 1] += starts[k];
    uint32_t fill[2 * SolverSchedule::cMaxLanes];
    std::copy(starts, starts + numBuckets, fill);
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t at = fill[s.mItemBucket[i]]++;
      s.mLanedItems[at] = s.mSplitItems[i];
      s.mLanedItemBodies[2 * at] = s.mSplitItemBodies[2 * i];
      s.mLanedItemBodies[2 * at + 1] = s.mSplitItemBodies[2 * i + 1];
    }
  };

  // The sorts write places of their own, so they may run on several
  // threads, which would otherwise wait for the caller to run them all.
  // The marks above stay on the caller: its cache holds the items, and a
  // thread that fetched them would take longer than the caller takes.
  // The bodies' sort comes first, so it is claimed first: it is as long
  // as the largest colour's.
  auto sortRange = [&](uint32_t begin, uint32_t end) {
    for (uint32_t k = begin; k < end; ++k) {
      if (k == 0) sortBodies();
      else sortSegment(k - 1);
    }
  };
  if (jobSystem == nullptr || numItems < cMinParallelSorts)
    sortRange(0, numSegments + 1);
  else
    jobSystem->ParallelFor(numSegments + 1, 1, sortRange);
  s.mSplitBodies.swap(s.mLanedBodies);
  s.mSplitItems.swap(s.mLanedItems);
  s.mSplitItemBodies.swap(s.mLanedItemBodies);
}

void PhysicsSystem::BuildSplitBlocks(uint32_t concurrency, JobSystem* jobSystem) {
  SolverSchedule& s = mSolverSchedule;

  // Every item pass cuts the items into the same blocks, every body pass
  // the bodies, and every pass touches the same bodies: the item passes
  // those of the items, the body passes all. So a block waits for the same
  // blocks of its own pass each time, and the blocks it waits for in the
  // pass before depend only on that pass's kind: worked out once per kind
  // here, then laid out pass after pass.
  const uint32_t numLanes = std::clamp<uint32_t>(concurrency, 1, SolverSchedule::cMaxLanes);
  AssignSplitLanes(numLanes, jobSystem);

  // Each colour's items lane by lane in blocks, and the bodies likewise;
  // the overflow, whose order counts, in even blocks spread over the lanes
  // in its order.
  std::vector<SolverSchedule::Range>& itemBlocks = s.mItemBlocks;
  itemBlocks.clear();
  s.mItemBlockLanes.clear();
  const uint32_t numSegments = uint32_t(s.mSplitSegmentEnds.size());
  for (uint32_t seg = 0, begin = 0; seg < numSegments; begin = s.mSplitSegmentEnds[seg++]) {
    const uint32_t end = s.mSplitSegmentEnds[seg];
    if (seg + 1 == numSegments) {
      uint32_t size = BlockSize(end - begin, concurrency, cMinItemBlock, cMaxItemBlock);
      size = (size + cItemBlockStep - 1) / cItemBlockStep * cItemBlockStep;
      const uint32_t count = (end - begin + size - 1) / size;
      for (uint32_t k = 0, b = begin; b < end; ++k, b += size) {
        itemBlocks.push_back({b, std::min(end, b + size)});
        s.mItemBlockLanes.push_back(LaneOf(k, count, numLanes));
      }
      continue;
    }
    // Per lane its items on the cuts, then the others; a small share in
    // one block, as waiting on its parts would cost more than they save.
    // The block on the cuts takes as many of the others as fill its last
    // batch of four: a colour's items may run in any order, and a part-full
    // batch costs a full one.
    const uint32_t* starts = s.mSegmentLaneStarts.data() + size_t(seg) * (2 * numLanes + 1);
    for (uint32_t lane = 0; lane < numLanes; ++lane) {
      const uint32_t* kinds = starts + 2 * lane;
      const bool whole = kinds[2] - kinds[0] < cMinCutShare;
      const uint32_t cutEnd = std::min(kinds[2], kinds[0] + (kinds[1] - kinds[0] + cLanes - 1) / cLanes * cLanes);
      for (uint32_t k = 0; k < (whole ? 1u : 2u); ++k) {
        const uint32_t begin = k == 0 ? kinds[0] : cutEnd;
        const uint32_t end = whole ? kinds[2] : k == 0 ? cutEnd : kinds[2];
        for (uint32_t b = begin; b < end; b += cMaxItemBlock) {
          itemBlocks.push_back({b, std::min(end, b + cMaxItemBlock)});
          s.mItemBlockLanes.push_back(uint16_t(lane));
        }
      }
    }
  }
  std::vector<SolverSchedule::Range>& bodyBlocks = s.mBodyBlocks;
  bodyBlocks.clear();
  s.mBodyBlockLanes.clear();
  for (uint32_t k = 0; k < 2 * numLanes; ++k)
    for (uint32_t b = s.mBodyLaneStarts[k]; b < s.mBodyLaneStarts[k + 1]; b += cMaxBodyBlock) {
      bodyBlocks.push_back({b, std::min(s.mBodyLaneStarts[k + 1], b + cMaxBodyBlock)});
      s.mBodyBlockLanes.push_back(uint16_t(k / 2));
    }
}

void PhysicsSystem::LaySplitPasses(uint32_t concurrency) {
  SolverSchedule& s = mSolverSchedule;
  const uint32_t numActive = mIslandBuilder.GetNumBodies();
  const uint32_t numLanes = std::clamp<uint32_t>(concurrency, 1, SolverSchedule::cMaxLanes);
  const std::vector<SolverSchedule::Range>& itemBlocks = s.mItemBlocks;
  const std::vector<SolverSchedule::Range>& bodyBlocks = s.mBodyBlocks;
  const uint32_t numItemBlocks = uint32_t(itemBlocks.size()), numBodyBlocks = uint32_t(bodyBlocks.size());
  if (numItemBlocks == 0 && numBodyBlocks == 0) return;

  // One item pass on its own: per block, the earlier blocks of the pass it
  // waits for and the bodies it touches first in the pass; per body, the
  // pass's last block to touch it.
  std::vector<uint32_t>& lastItem = s.mLastItemBlock;
  lastItem.assign(numActive, cNoBlock);
  std::vector<uint32_t>& stamp = s.mStamp;
  stamp.assign(std::max(numItemBlocks, numBodyBlocks), cNoBlock);
  SolverSchedule::BlockLists& own = s.mItemOwnDeps;
  SolverSchedule::BlockLists& first = s.mItemFirstTouches;
  own.Clear();
  first.Clear();
  for (uint32_t j = 0; j < numItemBlocks; ++j) {
    for (uint32_t i = itemBlocks[j].mBegin; i < itemBlocks[j].mEnd; ++i)
      for (uint32_t e = 0; e < 2; ++e) {
        const uint32_t x = s.mSplitItemBodies[2 * i + e];
        if (x == IslandBuilder::cNoBody) continue;
        const uint32_t last = lastItem[x];
        lastItem[x] = j;
        if (last == j) continue;
        if (last == cNoBlock) {
          first.mEntries.push_back(x);
        } else if (stamp[last] != j) {
          stamp[last] = j;
          own.mEntries.push_back(last);
        }
      }
    own.Close();
    first.Close();
  }
  std::vector<uint32_t>& lastBody = s.mLastBodyBlock;
  lastBody.assign(numActive, cNoBlock);
  for (uint32_t j = 0; j < numBodyBlocks; ++j)
    for (uint32_t i = bodyBlocks[j].mBegin; i < bodyBlocks[j].mEnd; ++i) lastBody[s.mSplitBodies[i]] = j;

  // The blocks of the pass before that each block waits for: an item
  // block for the bodies it touches first in its pass (after an item pass,
  // the block that touched each last; after a body pass, the one holding
  // it); a body block for its bodies (after an item pass, their last item
  // blocks). A body that no item touches waits for its block of the last
  // body pass instead, however far back.
  auto waitsFor = [&](const SolverSchedule::BlockLists& touches, const std::vector<uint32_t>& lastOf,
                      SolverSchedule::BlockLists& out) {
    out.Clear();
    std::fill(stamp.begin(), stamp.end(), cNoBlock);
    for (uint32_t j = 0; j + 1 < touches.mOffsets.size(); ++j) {
      for (uint32_t t = touches.mOffsets[j]; t < touches.mOffsets[j + 1]; ++t) {
        const uint32_t last = lastOf[touches.mEntries[t]];
        if (last == cNoBlock || stamp[last] == j) continue;
        stamp[last] = j;
        out.mEntries.push_back(last);
      }
      out.Close();
    }
  };
  waitsFor(first, lastItem, s.mItemAfterItem);
  waitsFor(first, lastBody, s.mItemAfterBody);
  SolverSchedule::BlockLists& bodyTouches = s.mBodyTouches;
  bodyTouches.Clear();
  for (uint32_t j = 0; j < numBodyBlocks; ++j) {
    for (uint32_t i = bodyBlocks[j].mBegin; i < bodyBlocks[j].mEnd; ++i) bodyTouches.mEntries.push_back(s.mSplitBodies[i]);
    bodyTouches.Close();
  }
  waitsFor(bodyTouches, lastItem, s.mBodyAfterItem);

  // Lanes run their blocks in order, so what a block waits for is, per
  // other lane, how many of its blocks ran: of one pass the same count
  // within the pass every time, so worked out per kind of pass before, as
  // a count within this pass or within the one before.
  std::vector<uint32_t>& itemRanks = s.mItemBlockRanks;
  std::vector<uint32_t>& bodyRanks = s.mBodyBlockRanks;
  std::vector<uint32_t>& itemPerLane = s.mItemBlocksPerLane;
  std::vector<uint32_t>& bodyPerLane = s.mBodyBlocksPerLane;
  itemPerLane.assign(numLanes, 0);
  bodyPerLane.assign(numLanes, 0);
  itemRanks.resize(numItemBlocks);
  bodyRanks.resize(numBodyBlocks);
  for (uint32_t j = 0; j < numItemBlocks; ++j) itemRanks[j] = itemPerLane[s.mItemBlockLanes[j]]++;
  for (uint32_t j = 0; j < numBodyBlocks; ++j) bodyRanks[j] = bodyPerLane[s.mBodyBlockLanes[j]]++;
  uint32_t need[SolverSchedule::cMaxLanes] = {};
  uint16_t listed[SolverSchedule::cMaxLanes];
  // For block j of lane `lane`: the waits on the blocks of its pass in
  // `current` (if given, as item blocks) and on those of the pass before in
  // `before` (item or body blocks): per other lane the most blocks, those
  // of its own pass first (they come after any of the pass before).
  auto laneWaits = [&](uint32_t lane, const SolverSchedule::BlockLists* current, const SolverSchedule::BlockLists* before,
                       bool beforeItems, uint32_t j, SolverSchedule::BlockLists& out) {
    uint32_t numListed = 0;
    auto note = [&](uint32_t otherLane, uint32_t count) {
      if (otherLane == lane) return;
      if (need[otherLane] == 0) listed[numListed++] = uint16_t(otherLane);
      need[otherLane] = std::max(need[otherLane], count);
    };
    if (current != nullptr)
      for (uint32_t t = current->mOffsets[j]; t < current->mOffsets[j + 1]; ++t) {
        const uint32_t d = current->mEntries[t];
        note(s.mItemBlockLanes[d], SolverSchedule::cCurrentPass | (itemRanks[d] + 1));
      }
    if (before != nullptr)
      for (uint32_t t = before->mOffsets[j]; t < before->mOffsets[j + 1]; ++t) {
        const uint32_t d = before->mEntries[t];
        note(beforeItems ? s.mItemBlockLanes[d] : s.mBodyBlockLanes[d], (beforeItems ? itemRanks[d] : bodyRanks[d]) + 1);
      }
    for (uint32_t i = 0; i < numListed; ++i) {
      out.mEntries.push_back((uint32_t(listed[i]) << SolverSchedule::cLaneShift) | need[listed[i]]);
      need[listed[i]] = 0;
    }
    out.Close();
  };
  // The four kinds of waits one after another in one list: an item block
  // j's after no pass, after an item pass and after a body pass, then a
  // body block's after an item pass.
  SolverSchedule::BlockLists& waits = s.mLaneWaits;
  waits.Clear();
  for (uint32_t j = 0; j < numItemBlocks; ++j) laneWaits(s.mItemBlockLanes[j], &own, nullptr, true, j, waits);
  for (uint32_t j = 0; j < numItemBlocks; ++j)
    laneWaits(s.mItemBlockLanes[j], &own, &s.mItemAfterItem, true, j, waits);
  for (uint32_t j = 0; j < numItemBlocks; ++j)
    laneWaits(s.mItemBlockLanes[j], &own, &s.mItemAfterBody, false, j, waits);
  // A body block waits for its own lane's blocks alone after a body pass
  // (the same block of that pass), and for an untouched body's block of
  // the last body pass: its own lane too.
  for (uint32_t j = 0; j < numBodyBlocks; ++j)
    laneWaits(s.mBodyBlockLanes[j], nullptr, &s.mBodyAfterItem, true, j, waits);
  const uint32_t itemFirstWaits = 0, itemAfterItemWaits = numItemBlocks, itemAfterBodyWaits = 2 * numItemBlocks;
  const uint32_t bodyAfterItemWaits = 3 * numItemBlocks;

  // The passes in their order with each lane's count of blocks before
  // each pass and before the pass before: a block's waits are counted from
  // them as they are checked, and its pass's kind of waits tells where they
  // are, so no pass's blocks are copied out.
  std::vector<uint32_t>& bases = s.mPassBases;
  std::vector<uint32_t>& base = s.mLaneBase;
  std::vector<uint32_t>& baseBefore = s.mLaneBaseBefore;
  base.assign(numLanes, 0);
  baseBefore.assign(numLanes, 0);
  auto noteBases = [&] {
    bases.insert(bases.end(), base.begin(), base.end());
    bases.insert(bases.end(), baseBefore.begin(), baseBefore.end());
  };
  enum class Kind : uint8_t { None, Items, Bodies };
  Kind previous = Kind::None;
  auto addPass = [&](SolverSchedule::Op op, bool clampFirst, Kind kind, uint32_t kindWaits) {
    noteBases();
    s.mPasses.push_back({op, uint8_t(clampFirst ? 1 : 0), uint8_t(kind == Kind::Items ? 1 : 0), kindWaits});
    const std::vector<uint32_t>& perLane = kind == Kind::Items ? itemPerLane : bodyPerLane;
    for (uint32_t l = 0; l < numLanes; ++l) {
      baseBefore[l] = base[l];
      base[l] += perLane[l];
    }
    previous = kind;
  };
  auto itemPass = [&](SolverSchedule::Op op) {
    const uint32_t kindWaits = previous == Kind::Items    ? itemAfterItemWaits
                               : previous == Kind::Bodies ? itemAfterBodyWaits
                                                          : itemFirstWaits;
    if (s.mFillPass == SolverSchedule::cNoPass) s.mFillPass = uint32_t(s.mPasses.size());
    addPass(op, false, Kind::Items, kindWaits);
  };
  auto bodyPass = [&](SolverSchedule::Op op, bool clampFirst) {
    addPass(op, clampFirst, Kind::Bodies, previous == Kind::Items ? bodyAfterItemWaits : SolverSchedule::cNoWaits);
  };
  const PhysicsSettings& settings = mSettings;
  const uint32_t substeps = settings.mNumSubSteps == 0 ? 1 : settings.mNumSubSteps;
  const bool clamp = settings.mClampVelocities != 0;
  for (uint32_t sub = 0; sub < substeps; ++sub) {
    // The clamp closing one substep and the next one's integration take
    // each body in turn: one pass.
    bodyPass(SolverSchedule::Op::IntegrateVelocity, clamp && sub > 0);
    itemPass(SolverSchedule::Op::WarmStart);
    for (uint32_t i = 0; i < settings.mNumVelocitySteps; ++i) itemPass(SolverSchedule::Op::SolveBiased);
    bodyPass(SolverSchedule::Op::IntegratePosition, clamp);
    for (uint32_t i = 0; i < settings.mNumRelaxSteps; ++i) itemPass(SolverSchedule::Op::SolveRelax);
  }
  if (clamp) bodyPass(SolverSchedule::Op::Clamp, false);
  for (uint32_t i = 0; i < settings.mNumPositionSteps; ++i) itemPass(SolverSchedule::Op::SolvePosition);
  if (settings.mNumPositionSteps != 0) s.mLastPositionPass = uint32_t(s.mPasses.size()) - 1;
  noteBases();

  // Each lane's blocks of a pass of each kind in their order: a block's
  // place is its lane's start and its rank in the lane.
  auto byLane = [numLanes](const std::vector<uint16_t>& lanes, const std::vector<uint32_t>& ranks,
                           const std::vector<uint32_t>& perLane, std::vector<uint32_t>& starts,
                           std::vector<uint32_t>& blocks) {
    starts.assign(numLanes + 1, 0);
    for (uint32_t l = 0; l < numLanes; ++l) starts[l + 1] = starts[l] + perLane[l];
    blocks.resize(lanes.size());
    for (uint32_t j = 0, n = uint32_t(lanes.size()); j < n; ++j) blocks[starts[lanes[j]] + ranks[j]] = j;
  };
  byLane(s.mItemBlockLanes, itemRanks, itemPerLane, s.mLaneItemStarts, s.mLaneItemBlocks);
  byLane(s.mBodyBlockLanes, bodyRanks, bodyPerLane, s.mLaneBodyStarts, s.mLaneBodyBlocks);
  s.mNumLanes = numLanes;
}

void PhysicsSystem::SolveIslands(float h, uint32_t substeps, JobSystem* jobSystem) {
  ProfileScope profile("SolveIslands");
  const uint32_t concurrency = jobSystem->GetMaxConcurrency();
  {
    ProfileScope scheduling("BuildSolverSchedule");
    BuildSolverSchedule(concurrency, jobSystem);
  }
  SolverSchedule& s = mSolverSchedule;
  const PhysicsSettings& settings = mSettings;
  // The batches' groups need only the blocks of one pass, so they are
  // made while the passes are laid out, once there are blocks to lay out.
  // The batches start their position impulses at 0 as they are filled;
  // the other contacts' are set to 0 as their groups are made.
  if (s.mItemBlocks.empty() && s.mBodyBlocks.empty()) {
    ProfileScope batching("PrepareContactBatches");
    PrepareRunBatches();
    const ContactBatches& batches = mContactBatches;
    if (settings.mNumPositionSteps != 0)
      for (uint32_t i = 0; i < mContactConstraints.size(); ++i)
        if (batches.mBatched[i] == 0)
          for (ContactConstraintPoint& p : mContactConstraints[i].mPoints) p.mPositionImpulse = 0.0f;
  } else {
    const uint32_t callerState = FloatState::sGet();
    // The contacts' classes for the batch groups are read by every thread
    // but the one laying out the passes, in slices, before the groups are
    // made; all threads are then awake (not yet asleep after their last
    // work) when the solver's region opens right after. The large islands'
    // blocks' groups are counted, placed on one thread, and written each by
    // the thread of its lane in the last solve, which wrote those batches
    // last. The placing thread waits only for items others claimed and
    // run, and the others wait for it only once it came, so the region
    // ends whichever participants come and when.
    SizeContactClasses();
    SizeScheduleBatches(concurrency);
    const uint32_t numItemBlocks = uint32_t(s.mItemBlocks.size());
    SliceClaims classes(uint32_t(mContactConstraints.size()), 256);
    SliceClaims counts(numItemBlocks, 8);
    std::atomic<uint32_t> started{0}, placed{0};
    const std::vector<uint32_t>& owners = s.mLaneOwners;
    jobSystem->ParallelRegion(concurrency, [&](uint32_t part) {
      FloatState::Scope scope(callerState);
      // The writes, once placed; should the placing thread not have come
      // yet, it writes them all itself.
      auto write = [&] {
        if (started.load(std::memory_order_acquire) == 0) return;
        AwaitCount(placed, 1);
        mSplitWriteShare.Take(JobSystem::GetThreadSlot(), owners.data(), [this](uint32_t j) { WriteSplitGroup(j); });
      };
      if (part == 0) {
        ProfileScope laying("LaySplitPasses");
        LaySplitPasses(concurrency);
        write();
        return;
      }
      if (part == 1) started.store(1, std::memory_order_release);
      classes.Take([this](uint32_t begin, uint32_t end) { ClassifyContacts(begin, end); });
      classes.Await();
      auto count = [&] {
        counts.Take([this, part](uint32_t begin, uint32_t end) {
          for (uint32_t j = begin; j < end; ++j) CountSplitGroup(j, part);
        });
      };
      if (part != 1) {
        count();
        write();
        return;
      }
      {
        ProfileScope batching("PrepareContactBatches");
        BeginScheduleBatches();
        count();
        counts.Await();
        PlaceSplitGroups();
        mSplitWriteShare.Build(numItemBlocks, uint32_t(owners.size()), 1,
                               [&s](uint32_t j) { return uint32_t(s.mItemBlockLanes[j]); });
      }
      placed.store(1, std::memory_order_release);
      write();
    });
  }
  const ContactBatches& cb = mContactBatches;

  // Each lane's count of blocks after the last pass, in the bases' last row.
  const uint32_t numPasses = uint32_t(s.mPasses.size());
  const uint32_t* laneTotals = numPasses == 0 ? nullptr : s.mPassBases.data() + size_t(2 * s.mNumLanes) * numPasses;
  uint32_t numBlocks = 0;
  for (uint32_t l = 0; numPasses != 0 && l < s.mNumLanes; ++l) numBlocks += laneTotals[l];
  const uint32_t numLanes = numBlocks == 0 ? 0 : s.mNumLanes;
  if (s.mLaneCapacity < numLanes) {
    s.mLanes = std::make_unique<SolverSchedule::LaneProgress[]>(numLanes);
    s.mLaneCapacity = numLanes;
  }
  for (uint32_t l = 0; l < numLanes; ++l) {
    s.mLanes[l].mClaimed.store(0, std::memory_order_relaxed);
    s.mLanes[l].mDone.store(0, std::memory_order_relaxed);
    s.mLanes[l].mTaken.store(0, std::memory_order_relaxed);
  }

  // Each joint's set-up touches that joint alone: the large islands' here,
  // the others' in their runs.
  const float frequency = JointFrequency(h);
  for (uint32_t item : s.mSplitItems)
    if (item & cJointBit) SetupJoint(*mConstraints[item & ~cJointBit], h, frequency);

  const ContactSoftness soft[2] = {ComputeContactSoftness(settings, h, false),
                                   ComputeContactSoftness(settings, h, true)};
  const bool warmStart = settings.mWarmStartContacts != 0;
  const bool clamp = settings.mClampVelocities != 0;
  const float factor = settings.mBaumgarte;
  const std::vector<BodyID>& active = mBodyManager.GetActiveBodies();

  // A lane's bodies lie apart in memory, and those along its cuts were
  // last written by a neighbour's thread: each is asked for a few bodies
  // ahead, its motion (whose place only the body names) once the body is
  // near.
  const std::vector<Body*>& slots = mBodyManager.GetBodies();
  auto forBodies = [&](const uint32_t* begin, const uint32_t* end, auto fn) {
    constexpr ptrdiff_t cBodyAhead = 8, cMotionAhead = 4;
    for (const uint32_t* i = begin; i != end; ++i) {
      if (end - i > cBodyAhead)
        if (const uint32_t slot = active[i[cBodyAhead]].GetIndex(); slot < slots.size())
          PrefetchLines<true>(slots[slot], sizeof(Body));
      if (end - i > cMotionAhead)
        if (const Body* ahead = mBodyManager.TryGetBody(active[i[cMotionAhead]]))
          PrefetchLines<true>(ahead->GetMotionProperties(), sizeof(MotionProperties));
      if (Body* body = mBodyManager.TryGetBody(active[*i])) fn(*body);
    }
  };
  auto integrateVelocity = [this, h](Body& body) { IntegrateVelocity(body, h); };
  auto integratePosition = [this, h](Body& body) { IntegratePosition(body, h); };
  auto clampBody = [](Body& body) { ClampVelocity(body); };

  // A group's batches, then its other items.
  auto runGroup = [&cb](uint32_t group, auto batchFn, auto itemFn) {
    const BatchGroup& g = cb.mGroups[group];
    // The poses and velocities a batch reads first, asked for two batches
    // ahead: along the cuts a neighbour's thread wrote them last. A
    // group's batches are filled before any of them is solved.
    constexpr uint32_t cBatchAhead = 2;
    for (uint32_t b = g.mBatchBegin; b < g.mBatchEnd; ++b) {
      if (b + cBatchAhead < g.mBatchEnd) {
        const ContactBatch& ahead = cb.mBatches[b + cBatchAhead];
        for (uint32_t i = 0; i < cLanes; ++i)
          for (uint32_t side = 0; side < 2; ++side) {
            if (const Body* body = side == 0 ? ahead.mBody1[i] : ahead.mBody2[i]) {
              PrefetchLines<false>(&body->GetPosition(), sizeof(Vec3));
              PrefetchLines<false>(&body->GetRotation(), sizeof(Quat));
            }
            if (const MotionProperties* mp = side == 0 ? ahead.mMotion1[i] : ahead.mMotion2[i]) {
              PrefetchLines<true>(&mp->GetLinearVelocity(), sizeof(Vec3));
              PrefetchLines<true>(&mp->GetAngularVelocity(), sizeof(Vec3));
            }
          }
      }
      batchFn(b);
    }
    for (uint32_t i = g.mItemBegin; i < g.mItemEnd; ++i) itemFn(cb.mItems[i]);
  };
  auto warmStartBatch = [this, warmStart](uint32_t b) { WarmStartBatch(b, warmStart); };
  auto warmStartItem = [this, warmStart](uint32_t item) { WarmStartItem(item, warmStart); };
  auto biasedBatch = [this, &soft, h](uint32_t b) { SolveVelocityBatch(b, soft, h, true); };
  auto biasedItem = [this, &soft, h](uint32_t item) { SolveVelocityItem(item, soft, h, true); };
  auto relaxBatch = [this, &soft, h](uint32_t b) { SolveVelocityBatch(b, soft, h, false); };
  auto relaxItem = [this, &soft, h](uint32_t item) { SolveVelocityItem(item, soft, h, false); };
  auto positionItem = [this, factor](uint32_t item) { SolvePositionItem(item, factor); };
  // The last position iteration writes each batch back as it leaves it.
  auto positionBatch = [this, factor](uint32_t b) { SolvePositionBatch(b, factor, false); };
  auto lastPositionBatch = [this, factor](uint32_t b) { SolvePositionBatch(b, factor, true); };
  // A run of whole islands through the serial step's passes.
  auto runWhole = [&](uint32_t index) {
    const SolverSchedule::Run& run = s.mRuns[index];
    const uint32_t* items = s.mRunItems.data() + run.mItemBegin;
    const uint32_t* itemsEnd = s.mRunItems.data() + run.mItemEnd;
    const uint32_t* bodies = s.mRunBodies.data() + run.mBodyBegin;
    const uint32_t* bodiesEnd = s.mRunBodies.data() + run.mBodyEnd;
    const uint32_t groupBegin = index == 0 ? 0 : cb.mRunGroupEnds[index - 1], groupEnd = cb.mRunGroupEnds[index];
    auto pass = [&](auto batchFn, auto itemFn) {
      for (uint32_t g = groupBegin; g < groupEnd; ++g) runGroup(g, batchFn, itemFn);
    };
    if (groupBegin != groupEnd)
      FillContactBatchRange(cb.mGroups[groupBegin].mBatchBegin, cb.mGroups[groupEnd - 1].mBatchEnd);
    for (const uint32_t* i = items; i != itemsEnd; ++i)
      if (*i & cJointBit) SetupJoint(*mConstraints[*i & ~cJointBit], h, frequency);
    for (uint32_t sub = 0; sub < substeps; ++sub) {
      forBodies(bodies, bodiesEnd, integrateVelocity);
      pass(warmStartBatch, warmStartItem);
      for (uint32_t it = 0; it < settings.mNumVelocitySteps; ++it) pass(biasedBatch, biasedItem);
      if (clamp) forBodies(bodies, bodiesEnd, clampBody);
      forBodies(bodies, bodiesEnd, integratePosition);
      for (uint32_t it = 0; it < settings.mNumRelaxSteps; ++it) pass(relaxBatch, relaxItem);
      if (clamp) forBodies(bodies, bodiesEnd, clampBody);
    }
    for (uint32_t it = 0; it < settings.mNumPositionSteps; ++it) {
      if (it + 1 == settings.mNumPositionSteps)
        pass(lastPositionBatch, positionItem);
      else
        pass(positionBatch, positionItem);
    }
  };

  // Block j of pass p.
  auto runBlock = [&](uint32_t p, uint32_t j) {
    const SolverSchedule::Pass& pass = s.mPasses[p];
    if (pass.mItems) {
      const uint32_t group = cb.mSplitGroupOf[s.mItemBlocks[j].mBegin];
      if (p == s.mFillPass) {
        FillContactBatchRange(cb.mGroups[group].mBatchBegin, cb.mGroups[group].mBatchEnd);
        NoteLaneContacts(s.mItemBlockLanes[j], group);
      }
      switch (pass.mOp) {
        case SolverSchedule::Op::WarmStart:
          runGroup(group, warmStartBatch, warmStartItem);
          break;
        case SolverSchedule::Op::SolveBiased:
          runGroup(group, biasedBatch, biasedItem);
          break;
        case SolverSchedule::Op::SolveRelax:
          runGroup(group, relaxBatch, relaxItem);
          break;
        case SolverSchedule::Op::SolvePosition:
          if (p == s.mLastPositionPass)
            runGroup(group, lastPositionBatch, positionItem);
          else
            runGroup(group, positionBatch, positionItem);
          break;
        default:
          break;
      }
      return;
    }
    const uint32_t* bodies = s.mSplitBodies.data() + s.mBodyBlocks[j].mBegin;
    const uint32_t* bodiesEnd = s.mSplitBodies.data() + s.mBodyBlocks[j].mEnd;
    const bool clampFirst = pass.mClampFirst != 0;
    switch (pass.mOp) {
      case SolverSchedule::Op::IntegrateVelocity:
        forBodies(bodies, bodiesEnd, [&](Body& body) {
          if (clampFirst) ClampVelocity(body);
          IntegrateVelocity(body, h);
        });
        break;
      case SolverSchedule::Op::IntegratePosition:
        forBodies(bodies, bodiesEnd, [&](Body& body) {
          if (clampFirst) ClampVelocity(body);
          IntegratePosition(body, h);
        });
        break;
      case SolverSchedule::Op::Clamp:
        forBodies(bodies, bodiesEnd, clampBody);
        break;
      default:
        break;
    }
  };

  // The next block of a lane, run here if the lanes it waits for got far
  // enough and nobody took it yet. A lane's blocks run one after another:
  // its next block is claimed only once the one before it ran.
  enum class Look : uint8_t { Ran, Waits, Taken, Finished };
  // `seen` is the calling thread's last look at each lane's count: counts
  // only grow, so a wait it already covers needs no new look at a cache
  // line another thread writes.
  // `passOf` is its last look at each lane's pass, which only moves on.
  const size_t rowSize = size_t(2 * numLanes);
  auto tryLane = [&](uint32_t lane, uint32_t* seen, uint32_t* passOf, uint32_t& waitsOn) {
    SolverSchedule::LaneProgress& progress = s.mLanes[lane];
    const uint32_t done = progress.mDone.load(std::memory_order_acquire);
    if (done == laneTotals[lane]) return Look::Finished;
    uint32_t p = passOf[lane];
    while (s.mPassBases[rowSize * (p + 1) + lane] <= done) ++p;
    passOf[lane] = p;
    const SolverSchedule::Pass& pass = s.mPasses[p];
    const uint32_t* bases = s.mPassBases.data() + rowSize * p;
    const uint32_t rank = done - bases[lane];
    const uint32_t j = pass.mItems ? s.mLaneItemBlocks[s.mLaneItemStarts[lane] + rank]
                                   : s.mLaneBodyBlocks[s.mLaneBodyStarts[lane] + rank];
    const uint32_t depBegin = pass.mWaits == SolverSchedule::cNoWaits ? 0 : s.mLaneWaits.mOffsets[pass.mWaits + j];
    const uint32_t depEnd = pass.mWaits == SolverSchedule::cNoWaits ? 0 : s.mLaneWaits.mOffsets[pass.mWaits + j + 1];
    for (uint32_t d = depBegin; d < depEnd; ++d) {
      const uint32_t wait = s.mLaneWaits.mEntries[d];
      const uint32_t other = wait >> SolverSchedule::cLaneShift;
      const uint32_t count = ((wait & SolverSchedule::cCurrentPass) ? bases[other] : bases[numLanes + other]) +
                             (wait & (SolverSchedule::cCurrentPass - 1));
      if (seen[other] >= count) continue;
      seen[other] = s.mLanes[other].mDone.load(std::memory_order_acquire);
      if (seen[other] < count) {
        waitsOn = other;
        return Look::Waits;
      }
    }
    uint32_t expected = done;
    if (progress.mClaimed.load(std::memory_order_relaxed) != done ||
        !progress.mClaimed.compare_exchange_strong(expected, done + 1, std::memory_order_acq_rel))
      return Look::Taken;
    runBlock(p, j);
    progress.mDone.store(done + 1, std::memory_order_release);
    return Look::Ran;
  };
  // A thread keeps to its lane; with it finished it sees the others to
  // their end. Held up for long, it follows what holds it up (each step
  // to an earlier block) and runs the first block it finds free: the
  // earliest unfinished block always has what it waits for, so the region
  // cannot stall, whichever threads came.
  auto runLanes = [&](uint32_t home) {
    uint32_t target = home;
    uint32_t seen[SolverSchedule::cMaxLanes] = {};
    uint32_t passOf[SolverSchedule::cMaxLanes] = {};
    for (uint32_t spins = 0;;) {
      uint32_t waitsOn = 0;
      const Look look = tryLane(target, seen, passOf, waitsOn);
      if (look == Look::Ran) {
        spins = 0;
        continue;
      }
      if (look == Look::Finished) {
        uint32_t l = 1;
        while (l < numLanes && tryLane((target + l) % numLanes, seen, passOf, waitsOn) == Look::Finished) ++l;
        if (l == numLanes) return;
        target = (target + l) % numLanes;
        continue;
      }
      if (look == Look::Waits && spins >= cSpinsBeforeHelping) {
        bool ran = false;
        for (uint32_t hop = 0; hop < numLanes && !ran; ++hop) {
          const Look helped = tryLane(waitsOn, seen, passOf, waitsOn);
          ran = helped == Look::Ran;
          if (helped != Look::Waits) break;
        }
        if (ran) {
          spins = 0;
          continue;
        }
      }
      SpinOnce(spins);
    }
  };

  const uint32_t numRuns = uint32_t(s.mRuns.size());
  const uint32_t tasks = numRuns + numBlocks;
  s.mLaneOwners.assign(numLanes, LaneShare::cNoSlot);
  s.mLanesTick = mTick;
  // Filled by each lane's first item pass.
  if (s.mLaneContacts.size() < numLanes) s.mLaneContacts.resize(numLanes);
  for (uint32_t l = 0; l < numLanes; ++l) s.mLaneContacts[l].clear();
  if (tasks == 0) {
    FinishContactBatches();
    return;
  }
  // The runs are claimed from one counter, then each thread takes a lane.
  std::atomic<uint32_t> next{0};
  const uint32_t callerState = FloatState::sGet();
  jobSystem->ParallelRegion(std::min(concurrency, tasks), [&](uint32_t) {
    FloatState::Scope scope(callerState);
    for (;;) {
      const uint32_t task = next.fetch_add(1, std::memory_order_relaxed);
      if (task >= numRuns) break;
      runWhole(task);
    }
    if (numLanes == 0) return;
    // Each thread takes the lane of its place in the pool if it is free,
    // else the next free one: a lane then mostly runs on the same thread
    // step after step, and its batches and bodies are still in that
    // thread's cache. Only the time it takes depends on who runs it.
    const uint32_t hint = JobSystem::GetThreadSlot() % numLanes;
    uint32_t home = hint;
    for (uint32_t k = 0; k < numLanes; ++k) {
      uint32_t free = 0;
      home = (hint + k) % numLanes;
      if (s.mLanes[home].mTaken.compare_exchange_strong(free, 1, std::memory_order_relaxed)) break;
    }
    s.mLaneOwners[home] = JobSystem::GetThreadSlot();
    runLanes(home);
  });
  // Without position iterations nothing wrote the batches back yet.
  mContactBatches.mWrittenBack = settings.mNumPositionSteps != 0;
  {
    ProfileScope batching("FinishContactBatches");
    FinishContactBatches();
  }
}

void PhysicsSystem::NoteLaneContacts(uint16_t lane, uint32_t group) {
  SolverSchedule& s = mSolverSchedule;
  const ContactBatches& cb = mContactBatches;
  const uint32_t numContacts = uint32_t(mContactConstraints.size());
  std::vector<uint32_t>& list = s.mLaneContacts[lane];
  const BatchGroup& g = cb.mGroups[group];
  for (uint32_t b = g.mBatchBegin; b < g.mBatchEnd; ++b)
    for (uint32_t contact : cb.mBatches[b].mContact)
      if (contact < numContacts) list.push_back(contact);
  for (uint32_t i = g.mItemBegin; i < g.mItemEnd; ++i)
    if (const uint32_t item = cb.mItems[i]; (item & cJointBit) == 0 && item < numContacts) list.push_back(item);
}

}  // namespace Qorvik
