// A stage's items handed out along the solver's lanes. The solver gives
// each lane's bodies and contacts to one thread, step after step; a stage
// before or after it that hands the same items to the same thread finds
// their memory in that thread's cache, where any other thread would first
// have to fetch every line of it from the one that wrote it last.
//
// Which thread runs an item changes only the time it takes: each item is
// run exactly once, by whoever claims it, so no result depends on the
// lanes, their owners or who came.
//
//   share.Build(numRuns, numLanes, 1, [&](uint32_t run) { return laneOfRun[run]; });
//   jobs.ParallelRegion(n, [&](uint32_t) { share.Take(JobSystem::GetThreadSlot(), owners, work); });
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/core/CoreJobs.h"

namespace Qorvik {

// The items [0, count) lane by lane, each lane's in ascending order:
// order[starts[l], starts[l + 1]) are those laneOf puts in lane l, which is
// below numLanes for every item.
template <class LaneOf>
void OrderByLane(uint32_t count, uint32_t numLanes, const LaneOf& laneOf, std::vector<uint32_t>& starts,
                 std::vector<uint32_t>& order) {
  starts.assign(size_t(numLanes) + 1, 0);
  for (uint32_t i = 0; i < count; ++i) ++starts[laneOf(i) + 1];
  for (uint32_t l = 0; l < numLanes; ++l) starts[l + 1] += starts[l];
  order.resize(count);
  // Each lane's start is moved past its items as they are placed, so that
  // it ends at the next lane's start, and is moved back after.
  for (uint32_t i = 0; i < count; ++i) order[starts[laneOf(i)]++] = i;
  for (uint32_t l = numLanes; l > 0; --l) starts[l] = starts[l - 1];
  starts[0] = 0;
}

class LaneShare {
 public:
  static constexpr uint32_t cNoSlot = 0xFFFFFFFFu;

  // Shares for numLanes lanes and one that any thread takes, all empty,
  // claimed `chunk` items at a time once opened.
  void Reset(uint32_t numLanes, uint32_t chunk) {
    mNumLanes = numLanes;
    mChunk = std::max(1u, chunk);
    mShares.assign(size_t(numLanes) + 1, Share{});
  }
  // The items of a lane (numLanes for the common share): they must stay
  // where they are until every item ran.
  void SetShare(uint32_t share, const uint32_t* items, uint32_t count) { mShares[share] = {items, count}; }
  // Ready for the threads: every share from its first item.
  void Open() {
    const uint32_t numShares = uint32_t(mShares.size());
    if (mCapacity < numShares) {
      mCursors = std::make_unique<Cursor[]>(numShares);
      mCapacity = numShares;
    }
    mNumChunks = 0;
    for (uint32_t k = 0; k < numShares; ++k) {
      mCursors[k].next.store(0, std::memory_order_relaxed);
      mNumChunks += (mShares[k].count + mChunk - 1) / mChunk;
    }
    mDone.store(0, std::memory_order_relaxed);
  }

  // The items [0, count) lane by lane, each lane's in ascending order; an
  // item whose lane is numLanes or more goes to the common share. Opened.
  template <class LaneOf>
  void Build(uint32_t count, uint32_t numLanes, uint32_t chunk, const LaneOf& laneOf) {
    Reset(numLanes, chunk);
    const uint32_t numShares = numLanes + 1;
    OrderByLane(count, numShares, [&](uint32_t i) { return std::min<uint32_t>(laneOf(i), numLanes); }, mStarts,
                mItems);
    for (uint32_t k = 0; k < numShares; ++k) SetShare(k, mItems.data() + mStarts[k], mStarts[k + 1] - mStarts[k]);
    Open();
  }

  // On the thread of `slot`, inside a region: fn(item) for the chunks of
  // the lanes that `owners` (one slot a lane) gives that thread, then for
  // the common share's, then for those of every other lane left.
  template <class Fn>
  void Take(uint32_t slot, const uint32_t* owners, const Fn& fn) {
    for (uint32_t lane = 0; lane < mNumLanes; ++lane)
      if (owners[lane] == slot) Drain(lane, fn);
    Drain(mNumLanes, fn);
    // Other threads' lanes from a place of this thread's own, so that the
    // late ones' lanes are shared out rather than all taken from the first.
    for (uint32_t k = 0; k < mNumLanes; ++k) Drain((slot + k) % mNumLanes, fn);
  }

  // Returns once every item ran.
  void Await() const {
    for (uint32_t spins = 0; mDone.load(std::memory_order_acquire) < mNumChunks;) SpinOnce(spins);
  }

 private:
  template <class Fn>
  void Drain(uint32_t share, const Fn& fn) {
    const Share& items = mShares[share];
    std::atomic<uint32_t>& next = mCursors[share].next;
    if (next.load(std::memory_order_relaxed) >= items.count) return;
    for (uint32_t begin; (begin = next.fetch_add(mChunk, std::memory_order_relaxed)) < items.count;) {
      for (uint32_t i = begin, end = std::min(items.count, begin + mChunk); i < end; ++i) fn(items.items[i]);
      mDone.fetch_add(1, std::memory_order_release);
    }
  }

  struct Share {
    const uint32_t* items = nullptr;
    uint32_t count = 0;
  };
  // Each cursor in a line of its own: its lane's thread claims from it
  // while the others only look at it once that lane is theirs to help.
  struct alignas(64) Cursor {
    std::atomic<uint32_t> next{0};
  };
  uint32_t mNumLanes = 0, mChunk = 1, mNumChunks = 0, mCapacity = 0;
  std::vector<Share> mShares;
  std::vector<uint32_t> mStarts, mItems;  // Build's
  std::unique_ptr<Cursor[]> mCursors;
  alignas(64) std::atomic<uint32_t> mDone{0};
};

}  // namespace Qorvik
