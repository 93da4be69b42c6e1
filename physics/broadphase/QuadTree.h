// The broad phase's four-way bounding-volume tree: built from scratch over
// body ids and boxes by a fully ordered median split (three splits a node,
// each on its range's own widest axis), queried by box, sphere, point,
// oriented box, box cast and ray; every query sorts its whole output.
//
// A built tree does not change; any number of threads may query it while no
// build runs. Results never depend on addresses or timing.
//
//   QuadTree tree;
//   tree.Build(ids, boxes);                  // parallel lists
//   std::vector<BodyID> hits;
//   tree.CollideAABox(AABox(lo, hi), hits);  // appended, then all sorted
//   tree.CastRay(origin, direction, hits);   // direction is the full segment
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/body/Body.h"
#include "physics/core/CoreMath.h"

namespace Qorvik {

class QuadTree {
 public:
  // Child links: -1 an empty child, bit 31 set a leaf (low 31 bits its leaf
  // index), anything else a node index.
  static constexpr int32_t cEmptyLink = -1;
  static constexpr uint32_t cLeafBit = 0x80000000u;
  // Entries of a query's traversal stack; a tree built here never needs
  // that many.
  static constexpr uint32_t cStackSize = 127;

  // Four child boxes stored by coordinate, so one node's four children are
  // tested together. An empty child, or one whose leaf boxes do not form a
  // valid box, carries the empty box.
  struct alignas(64) Node {
    float mMinX[4], mMinY[4], mMinZ[4];
    float mMaxX[4], mMaxY[4], mMaxZ[4];
    int32_t mChildren[4];

    AABox GetChildBox(int i) const {
      return AABox(Vec3(mMinX[i], mMinY[i], mMinZ[i]), Vec3(mMaxX[i], mMaxY[i], mMaxZ[i]));
    }
    void SetChildBox(int i, const AABox& box);
  };

  static bool IsLeafLink(int32_t link) { return link != cEmptyLink && (uint32_t(link) & cLeafBit) != 0; }
  static uint32_t LeafIndex(int32_t link) { return uint32_t(link) & ~cLeafBit; }
  static int32_t LeafLink(uint32_t leafIndex) { return int32_t(leafIndex | cLeafBit); }

  // Builds the tree over parallel lists (ids[i] has boxes[i]); replaces
  // whatever the tree held.
  void Build(const std::vector<BodyID>& ids, const std::vector<AABox>& boxes);
  // Gives the leaves new boxes (boxes[i] for leaf i, as many as Build was
  // given) and recomputes every node's child boxes and the bounds, keeping
  // the tree's shape: the nodes and bounds a Build of this shape over these
  // boxes would have. A query finds what it finds in a fresh build as long
  // as every leaf box is valid; with an invalid one, what is reached depends
  // on the shape, so rebuild instead.
  void Refit(const std::vector<AABox>& boxes);
  // Refit in parts, for several threads: RefitBegin, then RefitPart for
  // every part below cRefitParts (any thread, each once, side by side),
  // then RefitFinish. A part takes one of the root's four subtrees and a
  // quarter of the leaves; the nodes and bounds are Refit's, bit for bit.
  static constexpr uint32_t cRefitParts = 4;
  void RefitBegin();
  void RefitPart(const std::vector<AABox>& boxes, uint32_t part);
  void RefitFinish();

  // Queries: the ids of the leaves that pass, appended to out; then all of
  // out sorted ascending, entries it held before included. Touching counts.
  void CollideAABox(const AABox& box, std::vector<BodyID>& out) const;
  // A negative radius finds nothing.
  void CollideSphere(const Vec3& center, float radius, std::vector<BodyID>& out) const;
  void CollidePoint(const Vec3& point, std::vector<BodyID>& out) const;
  void CollideOrientedBox(const Mat44& transform, const Vec3& halfExtent, std::vector<BodyID>& out) const;
  void CastAABox(const AABox& box, const Vec3& displacement, std::vector<BodyID>& out) const;
  // The segment from origin to origin + direction.
  void CastRay(const Vec3& origin, const Vec3& direction, std::vector<BodyID>& out) const;

  // The tree's boxes for debug drawing, each with its depth: for every child
  // of every node its box when valid (at the node's depth), and for every
  // leaf its own box one level down.
  void GetNodeBoxes(std::vector<AABox>& boxes, std::vector<uint32_t>& depths) const;
  void CollectNodeBoxes(int32_t link, uint32_t depth, std::vector<AABox>& boxes, std::vector<uint32_t>& depths) const;

  const std::vector<Node>& GetNodes() const { return mNodes; }
  const std::vector<BodyID>& GetLeafIDs() const { return mLeafIDs; }
  const std::vector<AABox>& GetLeafBoxes() const { return mLeafBoxes; }
  const std::vector<uint32_t>& GetLeafOrder() const { return mLeafOrder; }
  int32_t GetRoot() const { return mRoot; }
  const AABox& GetBounds() const { return mBounds; }
  bool IsEmpty() const { return mRoot == cEmptyLink; }

  // Walks the tree from the root: every node reached once and after its
  // parent, every leaf once, child boxes the unions of their leaves, bounds
  // the union of all, depth within the query stack. False with the first
  // fault in *why (when given).
  bool validate(std::string* why = nullptr) const;

 private:
  // Orders the leaf-order range [lo, hi) on the widest axis of its box
  // centres and returns its midpoint: the lower half holds the leaves that
  // come first by coordinate, then leaf index.
  uint32_t Split(uint32_t lo, uint32_t hi);
  // One node's child boxes and union from its children's unions.
  void RefitNode(size_t index, const std::vector<AABox>& boxes);
  // The link for the leaf-order range [start, end): -1 when empty, the leaf
  // link of its one entry, else a new node built depth-first; and the
  // union of the range's leaf boxes.
  int32_t BuildRange(uint32_t start, uint32_t end, AABox& rangeUnion);

  template <class NodeTest, class LeafTest>
  void Walk(const NodeTest& nodeTest, const LeafTest& leafTest, std::vector<BodyID>& out) const;

  std::vector<Node> mNodes;
  std::vector<BodyID> mLeafIDs;
  std::vector<AABox> mLeafBoxes;
  std::vector<uint32_t> mLeafOrder;
  int32_t mRoot = cEmptyLink;
  AABox mBounds;
  // Scratch of the build alone: leaf box centres; per axis the leaves in
  // the order of their centres' coordinates (then leaf index), each range
  // of the leaf order holding its own leaves in that order; which leaves
  // a split puts in the lower half; the splits' spare room; the keys of
  // one axis and the sort's room.
  std::vector<Vec3> mCenters;
  std::vector<uint32_t> mAxisLeaves[3];
  std::vector<uint8_t> mInLower;
  std::vector<uint32_t> mSplitScratch;
  std::vector<uint32_t> mAxisKeys;
  std::vector<uint64_t> mSortPairs, mSortScratch;
  // Scratch of the refit alone: the union of each node's leaves, and of
  // each part's leaves (when it has any).
  std::vector<AABox> mNodeUnions;
  AABox mPartUnions[cRefitParts];
  uint8_t mPartHasLeaves[cRefitParts] = {};
};

}  // namespace Qorvik
