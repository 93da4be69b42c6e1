// How a collision step's solver work is spread over threads: the islands of
// the step (which share no bodies) small enough for one worker are handed
// out whole, in runs, and a worker takes a run through every substep and
// position iteration on its own; the items of the islands too large for one
// worker are cut into blocks, colour by colour and pass by pass, and a block
// waits only for the earlier blocks that touched one of its bodies.
//
// The blocks go to lanes, one a thread: the large islands' bodies are cut
// into one piece of space a lane, a body pass gives each lane its bodies
// and a colour each lane the items of its bodies, so that a lane meets the
// same bodies in every colour and pass (they stay in its thread's cache)
// and waits mostly on its own earlier blocks, which it ran itself, and on
// its neighbours only for the items along the cuts.
// A lane runs its blocks in their order, so a block waits only for the
// other lanes' progress: per other lane the count of its blocks that must
// have run.
//
// Every body thus sees the items and body passes that act on it in exactly
// the order of the serial passes (each item's colour order, the overflow
// last, the integrations and clamps between), so the result has the serial
// passes' bits on any number of threads. PhysicsSystem fills and runs it
// (SolverSchedule.cpp); this is only its data.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Qorvik {

struct SolverSchedule {
  // What a block does: one of the item passes over items, or a body pass
  // over active-list indices.
  enum class Op : uint8_t {
    WarmStart,
    SolveBiased,
    SolveRelax,
    SolvePosition,
    IntegrateVelocity,  // each body clamped first when mClampFirst
    IntegratePosition,  // each body clamped first when mClampFirst
    Clamp,
  };

  // Whole islands of one run: their items island by island, each island's
  // in colour order with its overflow last, and their bodies.
  struct Run {
    uint32_t mItemBegin, mItemEnd;
    uint32_t mBodyBegin, mBodyEnd;
  };

  // A pass over the large islands' blocks: every pass of a kind cuts
  // them alike, so a pass is what it does and where the waits of its
  // blocks start in mLaneWaits' offsets (its j-th block's at mWaits + j);
  // a body pass after a body pass waits only for its own lane.
  struct Pass {
    Op mOp;
    uint8_t mClampFirst;
    uint8_t mItems;  // over the item blocks, else the body blocks
    uint32_t mWaits;
  };
  static constexpr uint32_t cNoWaits = 0xFFFFFFFFu;
  static constexpr uint32_t cNoPass = 0xFFFFFFFFu;

  // A lane's share of the running: the count of its blocks claimed and of
  // those that ran, in a cache line of their own (its thread writes them,
  // its neighbours' read them).
  struct alignas(64) LaneProgress {
    std::atomic<uint32_t> mClaimed{0};
    std::atomic<uint32_t> mDone{0};
    std::atomic<uint32_t> mTaken{0};  // a thread made it its own this step
  };
  // A lane dependency: the lane in the high byte, below it how many of the
  // lane's blocks of the block's own pass (with cCurrentPass) or of the
  // pass before must have run.
  static constexpr uint32_t cLaneShift = 24;
  static constexpr uint32_t cCurrentPass = 1u << 23;
  static constexpr uint32_t cMaxLanes = 64;

  std::vector<uint32_t> mRunItems;
  // Per run item its colour, the colours' count for the overflow.
  std::vector<uint8_t> mRunItemColors;
  std::vector<uint32_t> mRunBodies;
  std::vector<Run> mRuns;
  // The contacts among the run items, in their order.
  std::vector<uint32_t> mRunContacts;

  // The large islands' items colour after colour (the overflow last), the
  // active indices each item touches (two per item, IslandBuilder::cNoBody
  // for none), the end of each colour's items, and the islands' bodies.
  std::vector<uint32_t> mSplitItems;
  std::vector<uint32_t> mSplitItemBodies;
  std::vector<uint32_t> mSplitSegmentEnds;
  std::vector<uint32_t> mSplitBodies;

  std::vector<Pass> mPasses;
  // The first item pass: each block fills its group's batches before it
  // solves them, on the thread that then keeps them. The last position
  // pass writes the batches back.
  uint32_t mFillPass = cNoPass, mLastPositionPass = cNoPass;
  // Per pass, and once more after the last, each lane's count of blocks
  // before it and before the pass before (2 lanes each): a lane runs the
  // passes' blocks one after another, so its count of blocks run tells
  // which pass it is in and where its waits count from. Per lane its item
  // blocks and its body blocks of a pass in their order (mLane...Starts per
  // lane, one more at the end), and the lanes' progress, reset before each
  // run of the schedule.
  std::vector<uint32_t> mPassBases;
  std::vector<uint32_t> mLaneItemBlocks, mLaneItemStarts;
  std::vector<uint32_t> mLaneBodyBlocks, mLaneBodyStarts;
  uint32_t mNumLanes = 0;
  std::unique_ptr<LaneProgress[]> mLanes;
  // Per lane the thread slot (JobSystem::GetThreadSlot) that took it in
  // the last solve; empty when no lane ran.
  std::vector<uint32_t> mLaneOwners;
  uint32_t mLanesTick = ~0u;  // the step whose solve they ran
  // Per lane the contacts of its blocks, noted as its first item pass
  // fills their batches.
  std::vector<std::vector<uint32_t>> mLaneContacts;
  uint32_t mLaneCapacity = 0;

  // Scratch of the building: per item its island, per island its item
  // count, place and whether it goes whole. Every item in the serial order
  // with the two indices it touches, and the next free place of each
  // island's items. Kept so that a step allocates nothing once warm.
  std::vector<uint32_t> mIslandOf;
  std::vector<uint32_t> mIslandCounts;
  std::vector<uint32_t> mIslandStarts;
  std::vector<uint8_t> mIslandWhole;
  std::vector<uint32_t> mOrder;
  std::vector<uint32_t> mItemBodies;
  std::vector<uint32_t> mIslandFill;

  // The large islands' blocks of one pass (the same in every pass of a
  // kind), and lists of u32 per block, laid end to end.
  struct Range {
    uint32_t mBegin, mEnd;
  };
  struct BlockLists {
    std::vector<uint32_t> mOffsets;  // per block its first entry; one more at the end
    std::vector<uint32_t> mEntries;
    void Clear() {
      mOffsets.assign(1, 0);
      mEntries.clear();
    }
    void Close() { mOffsets.push_back(uint32_t(mEntries.size())); }
  };
  std::vector<Range> mItemBlocks;
  std::vector<Range> mBodyBlocks;
  // Per item block: the earlier blocks of its pass it waits for, the
  // bodies it touches first in its pass, and the blocks of the pass before
  // it waits for after an item pass and after a body pass. Per body block:
  // its bodies and the blocks of an item pass before it that it waits for
  // (its own block of the body pass before runs in its lane before it).
  BlockLists mItemOwnDeps;
  BlockLists mItemFirstTouches;
  BlockLists mItemAfterItem;
  BlockLists mItemAfterBody;
  BlockLists mBodyTouches;
  BlockLists mBodyAfterItem;
  // Per active index, the last block of an item pass and the block of a
  // body pass that touch it; per block, the block last seen listing it.
  std::vector<uint32_t> mLastItemBlock;
  std::vector<uint32_t> mLastBodyBlock;
  std::vector<uint32_t> mStamp;
  // Per item block of a pass and per body block, its lane and its place
  // among its lane's blocks of the pass; per lane, its blocks of a pass of
  // each kind. Per item block, per other lane how many of its blocks to
  // wait for, when the pass before is none, an item pass or a body pass;
  // per body block after an item pass. While laying out, per lane its
  // blocks before the pass and before the pass before.
  std::vector<uint16_t> mItemBlockLanes;
  std::vector<uint16_t> mBodyBlockLanes;
  std::vector<uint32_t> mItemBlockRanks;
  std::vector<uint32_t> mBodyBlockRanks;
  std::vector<uint32_t> mItemBlocksPerLane;
  std::vector<uint32_t> mBodyBlocksPerLane;
  BlockLists mLaneWaits;
  std::vector<uint32_t> mLaneBase;
  std::vector<uint32_t> mLaneBaseBefore;

  // The lanes' shares of the large islands: while the active bodies are
  // cut into pieces of space, per body its position's keys; per active
  // index its lane, the lanes and the step it was cut for, and whether an
  // item joins it to another lane's body. Per lane two kinds, those on the
  // cuts and the others: where each lane's kinds of bodies start in
  // mSplitBodies (2 lanes + 1), and per colour where each lane's kinds of
  // items start in mSplitItems (2 lanes + 1 each); per item its kind; the
  // bodies, the items and the items' bodies regrouped.
  static constexpr uint16_t cNoLane = 0xFFFF;
  struct PlacedBody {
    uint32_t mKey[3];
    uint32_t mBody;
  };
  std::vector<PlacedBody> mPlaced;
  std::vector<uint16_t> mBodyLane;
  // Per body slot (BodyID index), its lane in the last cut that had it.
  std::vector<uint16_t> mSlotLane;
  uint32_t mPartitionLanes = 0;
  uint32_t mPartitionTick = ~0u;
  std::vector<uint8_t> mOnCut;
  std::vector<uint32_t> mBodyLaneStarts;
  std::vector<uint32_t> mSegmentLaneStarts;
  std::vector<uint32_t> mItemBucket;
  std::vector<uint32_t> mLanedBodies;
  std::vector<uint32_t> mLanedItems;
  std::vector<uint32_t> mLanedItemBodies;
};

}  // namespace Qorvik
