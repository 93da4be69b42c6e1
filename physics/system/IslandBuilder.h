// The island builder: a union-find over the bodies of one step (their
// positions in the active list) joined by contacts and joints, then numbered
// into islands with the bodies, contacts and joints of each island listed.
//
// The root of a set is always its smallest body index, and islands are
// numbered by that index, so the numbering does not depend on the order in
// which links arrive. Unions (LinkBodies) are compare-and-swaps on the
// parent entry and may run on several threads at once; appending links,
// Prepare and Finalize are for one thread.
//
//   IslandBuilder b;
//   b.Prepare(numActive);
//   b.LinkContact(contactIndex, activeIndex1, activeIndex2);   // -1: no body
//   b.Finalize();
//   const uint32_t *begin, *end;
//   for (uint32_t k = 0; k < b.GetNumIslands(); ++k) b.GetBodiesInIsland(k, begin, end);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qorvik {

class IslandBuilder {
 public:
  static constexpr uint32_t cNoBody = 0xFFFFFFFFu;
  static constexpr uint32_t cNoIsland = 0xFFFFFFFFu;

  // A contact (by its constraint index) or a joint (by its index in the
  // world's list) between two body indices.
  struct Link {
    uint32_t mItem;
    uint32_t mBody1;
    uint32_t mBody2;
  };

  // numBodies bodies, each its own set; no links, no islands.
  void Prepare(uint32_t numBodies);
  // Unites the sets of a and b; nothing when either is cNoBody or beyond
  // the body count.
  void LinkBodies(uint32_t a, uint32_t b);
  // Records the link, then unites a and b as LinkBodies does, but as the
  // only thread at work on the builder: no union may run beside it. A link
  // whose indices unite nothing is still listed with the island of its
  // first valid body in Finalize.
  void LinkContact(uint32_t contactIndex, uint32_t a, uint32_t b);
  void LinkConstraint(uint32_t constraintIndex, uint32_t a, uint32_t b);
  // The smallest body index of body's set; an index beyond the bodies is
  // its own root.
  uint32_t GetRoot(uint32_t body) const;
  // Numbers the islands by their smallest body index and fills the lists.
  void Finalize();

  // The island's range in the bodies, contacts or constraints by island;
  // an empty range for an island that does not exist.
  void GetBodiesInIsland(uint32_t island, const uint32_t*& begin, const uint32_t*& end) const;
  void GetContactsInIsland(uint32_t island, const uint32_t*& begin, const uint32_t*& end) const;
  void GetConstraintsInIsland(uint32_t island, const uint32_t*& begin, const uint32_t*& end) const;

  uint32_t GetNumBodies() const { return mNumBodies; }
  // 0 until Finalize.
  uint32_t GetNumIslands() const {
    return mBodyOffsets.empty() ? 0u : uint32_t(mBodyOffsets.size() - 1);
  }
  // cNoIsland before Finalize or beyond the bodies.
  uint32_t GetIsland(uint32_t body) const {
    return body < mBodyIslands.size() ? mBodyIslands[body] : cNoIsland;
  }
  const std::vector<uint32_t>& GetBodyOffsets() const { return mBodyOffsets; }
  const std::vector<Link>& GetContactLinks() const { return mContactLinks; }
  const std::vector<Link>& GetConstraintLinks() const { return mConstraintLinks; }

  // Checks the forest (every parent at or below its child), that every body
  // is listed in exactly the island of its root, the offsets, the numbering
  // by smallest index, and the contact and joint lists against their links.
  // False with the first fault in *why (when given).
  bool validate(std::string* why = nullptr) const;

 private:
  // The node reached from body after at most maxSteps parent links.
  uint32_t Walk(uint32_t body, uint32_t maxSteps) const;
  // The root and the union of LinkBodies for a thread alone on the
  // builder: plain reads and writes, halving the paths walked.
  uint32_t RootAlone(uint32_t body);
  void UniteAlone(uint32_t a, uint32_t b);
  // The island a link is listed in, cNoIsland when it is left out.
  uint32_t LinkIsland(const Link& link) const;
  // Counting sort of the links by island into items and offsets.
  void ListLinks(const std::vector<Link>& links, std::vector<uint32_t>& items, std::vector<uint32_t>& offsets) const;
  bool ValidateLinks(const char* what, const std::vector<Link>& links, const std::vector<uint32_t>& items,
                     const std::vector<uint32_t>& offsets, std::string& why) const;

  std::vector<uint32_t> mParents;
  std::vector<uint32_t> mBodyIslands;
  std::vector<uint32_t> mBodiesByIsland;
  std::vector<uint32_t> mBodyOffsets;
  std::vector<Link> mContactLinks;
  std::vector<Link> mConstraintLinks;
  std::vector<uint32_t> mContactsByIsland;
  std::vector<uint32_t> mContactOffsets;
  std::vector<uint32_t> mConstraintsByIsland;
  std::vector<uint32_t> mConstraintOffsets;
  uint32_t mNumBodies = 0;
};

}  // namespace Qorvik
