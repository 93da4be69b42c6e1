// Floats as sortable keys, index lists in the order of a key, and their
// split into halves: what the broad phase's and the mesh's tree builds and
// the solver's partition share. Each build sorts its items once per axis,
// then every split takes its range's halves from the axis it splits on and
// keeps the other axes' lists in order within each half, so nothing is
// sorted twice.
//
//   keys[i] = FloatOrderKey(center[i].x);
//   SortIndicesByKey(keys, n, sorted[axis], pairs, scratch);   // per axis
//   SplitOtherLists(lists, axis, begin, begin + (end - begin) / 2, end, lower, upper);
#pragma once

#include <bit>
#include <cstdint>

namespace Qorvik {

// A float's bits as an unsigned key that orders as the float does: the
// negatives below the positives, -0 just below +0, a NaN past the infinity
// of its sign. Callers that hold the zeros equal or want every NaN at one
// end make the value so first.
inline uint32_t FloatOrderKey(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The float a FloatOrderKey was made from.
inline float FloatFromOrderKey(uint32_t key) {
  return std::bit_cast<float>((key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key);
}

// out[0, count) = the indices 0 .. count - 1 ordered by keys[i], ties by
// index: a total order, so any sort gives the same list. Stable
// least-significant-digit passes of 8 bits over (key, index) pairs, a digit
// every key shares skipped. pairs and scratch are room for count entries.
void SortIndicesByKey(const uint32_t* keys, uint32_t count, uint32_t* out, uint64_t* pairs, uint64_t* scratch);

// After a split of the range [begin, end) at mid on `axis`, whose list holds
// the range's items in their order on it: each other axis's list with the
// lower half's items first in its range, each half in the order the list
// had. lower (a mark per item, indexed by item) and upper (end - begin
// entries) are room.
void SplitOtherLists(uint32_t* const lists[3], int axis, uint32_t begin, uint32_t mid, uint32_t end, uint8_t* lower,
                     uint32_t* upper);

}  // namespace Qorvik
