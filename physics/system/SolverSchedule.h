// How a collision step's solver work is spread over threads: the islands of
// the step (which share no bodies) small enough for one worker are handed
// out whole, in runs, and a worker takes a run through every substep and
// position iteration on its own; the items of the islands too large for one
// worker are cut into blocks, colour by colour and pass by pass, and a block
// waits only for the earlier blocks that touched one of its bodies.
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

  struct Block {
    Op mOp;
    uint8_t mClampFirst;
    uint32_t mBegin, mEnd;        // in mSplitItems or mSplitBodies
    uint32_t mDepBegin, mDepEnd;  // in mDeps: earlier blocks to wait for
  };

  std::vector<uint32_t> mRunItems;
  std::vector<uint32_t> mRunBodies;
  std::vector<Run> mRuns;

  // The large islands' items colour after colour (the overflow last), the
  // active indices each item touches (two per item, IslandBuilder::cNoBody
  // for none), the end of each colour's items, and the islands' bodies.
  std::vector<uint32_t> mSplitItems;
  std::vector<uint32_t> mSplitItemBodies;
  std::vector<uint32_t> mSplitSegmentEnds;
  std::vector<uint32_t> mSplitBodies;

  std::vector<Block> mBlocks;
  std::vector<uint32_t> mDeps;
  // Per block, set once it ran; reset before each run of the schedule.
  std::unique_ptr<std::atomic<uint32_t>[]> mDone;
  uint32_t mDoneCapacity = 0;

  // Scratch of the building: per item its island, per island its item
  // count, place and whether it goes whole, per
  // active index the last block that touched it, per block the last block
  // that listed it as a dependency.
  std::vector<uint32_t> mIslandOf;
  std::vector<uint32_t> mIslandCounts;
  std::vector<uint32_t> mIslandStarts;
  std::vector<uint8_t> mIslandWhole;
  std::vector<uint32_t> mLastBlock;
  std::vector<uint32_t> mDepStamp;
  // Every item in the serial order with the two indices it touches, the
  // next free place of each island's items, and the split items as they
  // are gathered: kept so that a step allocates nothing once warm.
  std::vector<uint32_t> mOrder;
  std::vector<uint32_t> mItemBodies;
  std::vector<uint32_t> mIslandFill;
};

}  // namespace Qorvik
