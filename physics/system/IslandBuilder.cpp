// The island builder's union-find, its numbering of the islands and the
// per-island lists, and its check.
#include "physics/system/IslandBuilder.h"

#include <algorithm>
#include <atomic>

namespace Qorvik {

namespace {

// A link walk gives up after this many parents and lets the caller retry
// from where it got to, so no single attempt holds on to a stale view of a
// long chain while other threads relink it.
constexpr uint32_t cMaxWalk = 64;

// Parents are written by compare-and-swap while other unions walk them;
// every access goes through an atomic view of the entry.
uint32_t LoadParent(const std::vector<uint32_t>& parents, uint32_t i) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(parents[i])).load(std::memory_order_acquire);
}

}  // namespace

void IslandBuilder::Prepare(uint32_t numBodies) {
  mNumBodies = numBodies;
  mParents.resize(numBodies);
  for (uint32_t i = 0; i < numBodies; ++i) mParents[i] = i;
  mBodyIslands.assign(numBodies, cNoIsland);
  mContactLinks.clear();
  mConstraintLinks.clear();
  // The last step's lists would name bodies by indices that no longer hold.
  mBodiesByIsland.clear();
  mBodyOffsets.clear();
  mContactsByIsland.clear();
  mContactOffsets.clear();
  mConstraintsByIsland.clear();
  mConstraintOffsets.clear();
}

uint32_t IslandBuilder::Walk(uint32_t body, uint32_t maxSteps) const {
  for (uint32_t step = 0; step < maxSteps; ++step) {
    const uint32_t parent = LoadParent(mParents, body);
    if (parent == body) break;
    body = parent;
  }
  return body;
}

uint32_t IslandBuilder::GetRoot(uint32_t body) const {
  if (body >= mNumBodies) return body;
  // Parents only ever point to smaller indices, so this ends.
  return Walk(body, 0xFFFFFFFFu);
}

void IslandBuilder::LinkBodies(uint32_t a, uint32_t b) {
  if (a == cNoBody || b == cNoBody || a >= mNumBodies || b >= mNumBodies) return;
  for (;;) {
    const uint32_t ra = Walk(a, cMaxWalk);
    const uint32_t rb = Walk(b, cMaxWalk);
    if (ra == rb) return;
    const uint32_t hi = ra > rb ? ra : rb;
    const uint32_t lo = ra > rb ? rb : ra;
    // Pointing the larger at the smaller keeps every root its set's
    // smallest index. When hi stopped being a root meanwhile (or a walk
    // ended early) the swap fails and the next attempt starts higher up.
    uint32_t expected = hi;
    if (std::atomic_ref<uint32_t>(mParents[hi]).compare_exchange_strong(expected, lo, std::memory_order_acq_rel))
      return;
    a = ra;
    b = rb;
  }
}

uint32_t IslandBuilder::RootAlone(uint32_t body) {
  // Each node on the way is pointed at its grandparent, which is smaller
  // still: a pile's long chains are walked once, not on every link.
  for (;;) {
    const uint32_t parent = mParents[body];
    if (parent == body) return body;
    const uint32_t grandparent = mParents[parent];
    mParents[body] = grandparent;
    body = grandparent;
  }
}

void IslandBuilder::UniteAlone(uint32_t a, uint32_t b) {
  if (a == cNoBody || b == cNoBody || a >= mNumBodies || b >= mNumBodies) return;
  const uint32_t ra = RootAlone(a), rb = RootAlone(b);
  if (ra != rb) mParents[std::max(ra, rb)] = std::min(ra, rb);
}

void IslandBuilder::LinkContact(uint32_t contactIndex, uint32_t a, uint32_t b) {
  mContactLinks.push_back({contactIndex, a, b});
  UniteAlone(a, b);
}

void IslandBuilder::LinkConstraint(uint32_t constraintIndex, uint32_t a, uint32_t b) {
  mConstraintLinks.push_back({constraintIndex, a, b});
  UniteAlone(a, b);
}

uint32_t IslandBuilder::LinkIsland(const Link& link) const {
  const uint32_t body = link.mBody1 != cNoBody ? link.mBody1 : link.mBody2;
  if (body >= mNumBodies) return cNoIsland;  // cNoBody included
  return mBodyIslands[body];
}

void IslandBuilder::ListLinks(const std::vector<Link>& links, std::vector<uint32_t>& items,
                              std::vector<uint32_t>& offsets) const {
  const uint32_t numIslands = GetNumIslands();
  offsets.assign(numIslands + 1, 0u);
  for (const Link& link : links) {
    const uint32_t island = LinkIsland(link);
    if (island != cNoIsland) ++offsets[island + 1];
  }
  for (uint32_t k = 0; k < numIslands; ++k) offsets[k + 1] += offsets[k];
  items.resize(offsets[numIslands]);
  std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
  for (const Link& link : links) {
    const uint32_t island = LinkIsland(link);
    if (island != cNoIsland) items[cursor[island]++] = link.mItem;
  }
}

void IslandBuilder::Finalize() {
  // Every parent is at or below its child, so in index order a body's root
  // has its number before the body is reached: one pass numbers the islands
  // by their smallest index, without walking a chain twice.
  uint32_t numIslands = 0;
  for (uint32_t i = 0; i < mNumBodies; ++i) {
    const uint32_t parent = mParents[i];
    mBodyIslands[i] = parent == i ? numIslands++ : mBodyIslands[parent];
  }

  mBodyOffsets.assign(numIslands + 1, 0u);
  for (uint32_t i = 0; i < mNumBodies; ++i) ++mBodyOffsets[mBodyIslands[i] + 1];
  for (uint32_t k = 0; k < numIslands; ++k) mBodyOffsets[k + 1] += mBodyOffsets[k];
  mBodiesByIsland.resize(mNumBodies);
  std::vector<uint32_t> cursor(mBodyOffsets.begin(), mBodyOffsets.end() - 1);
  for (uint32_t i = 0; i < mNumBodies; ++i) mBodiesByIsland[cursor[mBodyIslands[i]]++] = i;

  ListLinks(mContactLinks, mContactsByIsland, mContactOffsets);
  ListLinks(mConstraintLinks, mConstraintsByIsland, mConstraintOffsets);
}

namespace {

void IslandRange(const std::vector<uint32_t>& items, const std::vector<uint32_t>& offsets, uint32_t island,
                 const uint32_t*& begin, const uint32_t*& end) {
  if (size_t(island) + 1 >= offsets.size()) {
    begin = end = nullptr;
    return;
  }
  begin = items.data() + offsets[island];
  end = items.data() + offsets[island + 1];
}

}  // namespace

void IslandBuilder::GetBodiesInIsland(uint32_t island, const uint32_t*& begin, const uint32_t*& end) const {
  IslandRange(mBodiesByIsland, mBodyOffsets, island, begin, end);
}

void IslandBuilder::GetContactsInIsland(uint32_t island, const uint32_t*& begin, const uint32_t*& end) const {
  IslandRange(mContactsByIsland, mContactOffsets, island, begin, end);
}

void IslandBuilder::GetConstraintsInIsland(uint32_t island, const uint32_t*& begin, const uint32_t*& end) const {
  IslandRange(mConstraintsByIsland, mConstraintOffsets, island, begin, end);
}

bool IslandBuilder::ValidateLinks(const char* what, const std::vector<Link>& links, const std::vector<uint32_t>& items,
                                  const std::vector<uint32_t>& offsets, std::string& why) const {
  const uint32_t numIslands = GetNumIslands();
  if (offsets.size() != size_t(numIslands) + 1) {
    why = std::string(what) + ": " + std::to_string(offsets.size()) + " offsets for " + std::to_string(numIslands) +
          " islands";
    return false;
  }
  if (offsets[0] != 0 || offsets[numIslands] != items.size()) {
    why = std::string(what) + ": the offsets do not span the list";
    return false;
  }
  for (uint32_t k = 0; k < numIslands; ++k)
    if (offsets[k] > offsets[k + 1]) {
      why = std::string(what) + ": offsets fall at island " + std::to_string(k);
      return false;
    }
  // Each listed link, in link order, must be the next entry of its island.
  std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
  for (size_t l = 0; l < links.size(); ++l) {
    const uint32_t island = LinkIsland(links[l]);
    if (island == cNoIsland) continue;
    if (island >= numIslands || cursor[island] >= offsets[island + 1] || items[cursor[island]] != links[l].mItem) {
      why = std::string(what) + ": link " + std::to_string(l) + " is not listed in island " + std::to_string(island) +
            " in link order";
      return false;
    }
    ++cursor[island];
  }
  for (uint32_t k = 0; k < numIslands; ++k)
    if (cursor[k] != offsets[k + 1]) {
      why = std::string(what) + ": island " + std::to_string(k) + " lists more than its links";
      return false;
    }
  return true;
}

bool IslandBuilder::validate(std::string* why) const {
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  if (mParents.size() < mNumBodies || mBodyIslands.size() != mNumBodies)
    return fail("the per-body lists are shorter than the body count");
  for (uint32_t i = 0; i < mNumBodies; ++i)
    if (mParents[i] > i)
      return fail("body " + std::to_string(i) + " has the larger parent " + std::to_string(mParents[i]));

  // Prepared but not finalized: no islands yet.
  if (mBodyOffsets.empty()) {
    for (uint32_t i = 0; i < mNumBodies; ++i)
      if (mBodyIslands[i] != cNoIsland) return fail("body " + std::to_string(i) + " has an island before Finalize");
    if (!mBodiesByIsland.empty() || !mContactOffsets.empty() || !mConstraintOffsets.empty())
      return fail("island lists without island offsets");
    return true;
  }

  const uint32_t numIslands = GetNumIslands();
  if (mBodyOffsets[0] != 0 || mBodyOffsets[numIslands] != mNumBodies || mBodiesByIsland.size() != mNumBodies)
    return fail("the body offsets do not span the bodies");
  // Parents never point upwards (checked above), so roots follow in one
  // pass in index order, without walking chains again.
  std::vector<uint32_t> roots(mNumBodies);
  for (uint32_t i = 0; i < mNumBodies; ++i) roots[i] = mParents[i] == i ? i : roots[mParents[i]];
  std::vector<uint8_t> listed(mNumBodies, 0);
  for (uint32_t k = 0; k < numIslands; ++k) {
    const uint32_t begin = mBodyOffsets[k], end = mBodyOffsets[k + 1];
    if (begin >= end) return fail("island " + std::to_string(k) + " is empty or its offsets fall");
    // The first body is the island's root and its smallest index; the
    // islands' first bodies rise with the island number.
    const uint32_t first = mBodiesByIsland[begin];
    if (first >= mNumBodies || mParents[first] != first)
      return fail("island " + std::to_string(k) + " does not start with a root");
    if (k > 0 && first <= mBodiesByIsland[mBodyOffsets[k - 1]])
      return fail("island " + std::to_string(k) + " is not numbered by its smallest body");
    for (uint32_t e = begin; e < end; ++e) {
      const uint32_t body = mBodiesByIsland[e];
      if (body >= mNumBodies) return fail("island " + std::to_string(k) + " lists body " + std::to_string(body));
      if (e > begin && body <= mBodiesByIsland[e - 1])
        return fail("island " + std::to_string(k) + " is not in index order");
      if (listed[body]++ != 0) return fail("body " + std::to_string(body) + " is listed twice");
      if (mBodyIslands[body] != k)
        return fail("body " + std::to_string(body) + " is listed in island " + std::to_string(k) + " but numbered " +
                    std::to_string(mBodyIslands[body]));
      if (roots[body] != first)
        return fail("body " + std::to_string(body) + " has another root than its island " + std::to_string(k));
    }
  }

  std::string inner;
  if (!ValidateLinks("contacts", mContactLinks, mContactsByIsland, mContactOffsets, inner)) return fail(inner);
  if (!ValidateLinks("constraints", mConstraintLinks, mConstraintsByIsland, mConstraintOffsets, inner))
    return fail(inner);
  return true;
}

}  // namespace Qorvik
