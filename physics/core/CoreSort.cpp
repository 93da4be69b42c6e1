#include "physics/core/CoreSort.h"

#include <utility>

namespace Qorvik {

void SortIndicesByKey(const uint32_t* keys, uint32_t count, uint32_t* out, uint64_t* pairs, uint64_t* scratch) {
  if (count == 0) return;
  uint32_t at[4][256] = {};
  for (uint32_t i = 0; i < count; ++i) {
    pairs[i] = (uint64_t(keys[i]) << 32) | i;
    for (int d = 0; d < 4; ++d) ++at[d][(keys[i] >> (8 * d)) & 255];
  }
  for (int d = 0; d < 4; ++d) {
    const int shift = 32 + 8 * d;
    // A digit every key shares moves nothing.
    if (at[d][(pairs[0] >> shift) & 255] == count) continue;
    uint32_t sum = 0;
    for (uint32_t& c : at[d]) {
      const uint32_t n = c;
      c = sum;
      sum += n;
    }
    for (uint32_t i = 0; i < count; ++i) scratch[at[d][(pairs[i] >> shift) & 255]++] = pairs[i];
    std::swap(pairs, scratch);
  }
  for (uint32_t i = 0; i < count; ++i) out[i] = uint32_t(pairs[i]);
}

void SplitOtherLists(uint32_t* const lists[3], int axis, uint32_t begin, uint32_t mid, uint32_t end, uint8_t* lower,
                     uint32_t* upper) {
  const uint32_t* split = lists[axis];
  for (uint32_t i = begin; i < end; ++i) lower[split[i]] = i < mid ? 1 : 0;
  for (int other = 0; other < 3; ++other) {
    if (other == axis) continue;
    uint32_t* const list = lists[other];
    uint32_t low = begin, high = 0;
    // Written to both sides and kept by one, as whether an item is in the
    // lower half follows no pattern a branch could learn; a place in the
    // list is only written once it was read.
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t item = list[i];
      const uint32_t in = lower[item];
      list[low] = item;
      upper[high] = item;
      low += in;
      high += 1 - in;
    }
    for (uint32_t i = 0; i < high; ++i) list[low + i] = upper[i];
  }
}

}  // namespace Qorvik
