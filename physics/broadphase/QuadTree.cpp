// Building the four-way tree by ordered median splits, its traversal and the
// per-query box, sphere, point, oriented-box, cast and ray tests, the debug
// boxes, and the tree's own check.
#include "physics/broadphase/QuadTree.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "physics/broadphase/BoxLanes.h"
#include "physics/core/CoreSort.h"

namespace Qorvik {

namespace {

// A float as an unsigned key in the order of the values: -0 and +0 are one
// key, and every NaN sorts after +inf.
uint32_t OrderKey(float f) {
  if (std::isnan(f)) return 0xFFFFFFFFu;
  if (f == 0.0f) f = 0.0f;
  return FloatOrderKey(f);
}

float Lane(const Vec3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// The exact component-wise union of boxes, first one included: no sentinel
// box to start from, so coordinates beyond its 1e30 stay what they are.
struct Union {
  AABox box;
  bool any = false;

  void Add(const AABox& b) {
    if (any) {
      box.Encapsulate(b);
    } else {
      box = b;
      any = true;
    }
  }
};

bool BoxesTouch(const AABox& a, const AABox& b) {
#ifdef QORVIK_BOX_LANES
  // All six comparisons at once, none short-cut: a NaN still fails its own.
  const __m128 touch = _mm_and_ps(_mm_cmple_ps(_mm_load_ps(&b.min.x), _mm_load_ps(&a.max.x)),
                                  _mm_cmple_ps(_mm_load_ps(&a.min.x), _mm_load_ps(&b.max.x)));
  return (_mm_movemask_ps(touch) & 7) == 7;
#else
  return a.max.x >= b.min.x && b.max.x >= a.min.x && a.max.y >= b.min.y && b.max.y >= a.min.y && a.max.z >= b.min.z &&
         b.max.z >= a.min.z;
#endif
}

// Box test of the four children against one box, without short cuts so
// that the four lanes are compared side by side.
void NodeBoxTest(const QuadTree::Node& n, const AABox& q, bool pass[4]) {
#ifdef QORVIK_BOX_LANES
  const __m128 in = _mm_and_ps(
      _mm_and_ps(_mm_and_ps(_mm_cmple_ps(_mm_load_ps(n.mMinX), _mm_set1_ps(q.max.x)),
                            _mm_cmple_ps(_mm_set1_ps(q.min.x), _mm_load_ps(n.mMaxX))),
                 _mm_and_ps(_mm_cmple_ps(_mm_load_ps(n.mMinY), _mm_set1_ps(q.max.y)),
                            _mm_cmple_ps(_mm_set1_ps(q.min.y), _mm_load_ps(n.mMaxY)))),
      _mm_and_ps(_mm_cmple_ps(_mm_load_ps(n.mMinZ), _mm_set1_ps(q.max.z)),
                 _mm_cmple_ps(_mm_set1_ps(q.min.z), _mm_load_ps(n.mMaxZ))));
  const int mask = _mm_movemask_ps(in);
  for (int j = 0; j < 4; ++j) pass[j] = (mask >> j) & 1;
#else
  for (int j = 0; j < 4; ++j)
    pass[j] = (q.max.x >= n.mMinX[j]) & (n.mMaxX[j] >= q.min.x) & (q.max.y >= n.mMinY[j]) & (n.mMaxY[j] >= q.min.y) &
              (q.max.z >= n.mMinZ[j]) & (n.mMaxZ[j] >= q.min.z);
#endif
}

// The segment origin + t direction, t in [0, 1], against one box. Entry and
// exit swap by the direction's sign, so an inverted (empty) box is missed.
struct Ray {
  float origin[3], direction[3];

  bool Hits(const float mn[3], const float mx[3]) const {
    float enter = 0.0f, exit = 1.0f;
    for (int a = 0; a < 3; ++a) {
      if (std::fabs(direction[a]) < 1e-20f) {
        if (origin[a] < mn[a] || origin[a] > mx[a]) return false;
        continue;
      }
      float t1 = (mn[a] - origin[a]) / direction[a];
      float t2 = (mx[a] - origin[a]) / direction[a];
      if (direction[a] < 0.0f) std::swap(t1, t2);
      if (t1 > enter) enter = t1;
      if (t2 < exit) exit = t2;
      if (enter > exit) return false;
    }
    return enter <= 1.0f;
  }
};

}  // namespace

void QuadTree::Node::SetChildBox(int i, const AABox& box) {
  mMinX[i] = box.min.x;
  mMinY[i] = box.min.y;
  mMinZ[i] = box.min.z;
  mMaxX[i] = box.max.x;
  mMaxY[i] = box.max.y;
  mMaxZ[i] = box.max.z;
}

void QuadTree::Build(const std::vector<BodyID>& ids, const std::vector<AABox>& boxes) {
  mNodes.clear();
  const size_t n = std::min(ids.size(), boxes.size());
  mLeafIDs.assign(ids.begin(), ids.begin() + n);
  mLeafBoxes.assign(boxes.begin(), boxes.begin() + n);
  mLeafOrder.clear();
  mRoot = cEmptyLink;
  mBounds = AABox::sEmpty();
  if (n == 0) return;

  mLeafOrder.resize(n);
  mCenters.resize(n);
  for (size_t i = 0; i < n; ++i) mCenters[i] = (mLeafBoxes[i].min + mLeafBoxes[i].max) / 2.0f;
  if (n == 1) {
    mLeafOrder[0] = 0;
    mRoot = LeafLink(0);
  } else {
    // Every split takes its range's leaves in order on its axis from these
    // lists and keeps them in order on the others, so nothing is sorted
    // twice.
    mNodes.reserve(n / 2 + 4);
    mInLower.resize(n);
    mSplitScratch.resize(n);
    mAxisKeys.resize(n);
    mSortPairs.resize(n);
    mSortScratch.resize(n);
    for (int axis = 0; axis < 3; ++axis) {
      for (uint32_t i = 0; i < n; ++i) mAxisKeys[i] = OrderKey(Lane(mCenters[i], axis));
      mAxisLeaves[axis].resize(n);
      SortIndicesByKey(mAxisKeys.data(), uint32_t(n), mAxisLeaves[axis].data(), mSortPairs.data(), mSortScratch.data());
    }
    AABox unused;
    mRoot = BuildRange(0, uint32_t(n), unused);
  }
  Union all;
  for (const AABox& box : mLeafBoxes) all.Add(box);
  mBounds = all.box;
}

uint32_t QuadTree::Split(uint32_t lo, uint32_t hi) {
  const uint32_t mid = lo + (hi - lo) / 2;
  if (hi - lo < 2) return mid;
  // The widest extent of the centres; ties go to the later axis, an empty
  // range takes Z. A union's values do not depend on the order the centres
  // come in (but for the sign of a zero, which no comparison sees).
  AABox centers;
  const uint32_t* const anyOrder = mAxisLeaves[0].data();
#ifdef QORVIK_BOX_LANES
  // Encapsulate's lanes without its branches, which the centres of a
  // regular pile mispredict half the time.
  __m128 min = BoxLanes::Load(centers.min), max = BoxLanes::Load(centers.max);
  for (uint32_t i = lo; i < hi; ++i) {
    const __m128 center = BoxLanes::Load(mCenters[anyOrder[i]]);
    min = BoxLanes::Min(min, center);
    max = BoxLanes::Max(max, center);
  }
  centers = BoxLanes::Box(ClearW(min), ClearW(max));
#else
  for (uint32_t i = lo; i < hi; ++i) centers.Encapsulate(mCenters[anyOrder[i]]);
#endif
  const int axis = (centers.max - centers.min).GetLargestLane();

  // Coordinate, then leaf index: a total order, so which leaves form the
  // lower half is fully determined. The other axes' lists keep their
  // order within each half.
  const uint32_t* const sorted = mAxisLeaves[axis].data();
  for (uint32_t i = lo; i < hi; ++i) mLeafOrder[i] = sorted[i];
  // Halves of one leaf are never split again: the lists need no order.
  if (mid - lo < 2 && hi - mid < 2) return mid;
  uint32_t* const lists[3] = {mAxisLeaves[0].data(), mAxisLeaves[1].data(), mAxisLeaves[2].data()};
  SplitOtherLists(lists, axis, lo, mid, hi, mInLower.data(), mSplitScratch.data());
  return mid;
}

// The union is carried up from the leaves, so every leaf box is read once
// per build, not once per level; each node merges its children's unions in
// child order, which is also how validate() recomputes them.
int32_t QuadTree::BuildRange(uint32_t start, uint32_t end, AABox& rangeUnion) {
  if (end <= start) {
    rangeUnion = AABox::sEmpty();
    return cEmptyLink;
  }
  if (end - start == 1) {
    rangeUnion = mLeafBoxes[mLeafOrder[start]];
    return LeafLink(mLeafOrder[start]);
  }
  const uint32_t m = Split(start, end);
  const uint32_t q1 = Split(start, m);
  const uint32_t q3 = Split(m, end);
  const uint32_t bounds[5] = {start, q1, m, q3, end};

  const int32_t index = int32_t(mNodes.size());
  mNodes.emplace_back();
  Union total;
  for (int j = 0; j < 4; ++j) {
    // Built depth-first before the next child; the node is addressed by
    // index since the children's appends may move the storage.
    AABox childUnion;
    const int32_t link = BuildRange(bounds[j], bounds[j + 1], childUnion);
    Node& node = mNodes[size_t(index)];
    node.mChildren[j] = link;
    node.SetChildBox(j, link != cEmptyLink && childUnion.IsValid() ? childUnion : AABox::sEmpty());
    if (link != cEmptyLink) total.Add(childUnion);
  }
  rangeUnion = total.box;
  return index;
}

void QuadTree::Refit(const std::vector<AABox>& boxes) {
  RefitBegin();
  for (uint32_t part = 0; part < cRefitParts; ++part) RefitPart(boxes, part);
  RefitFinish();
}

void QuadTree::RefitBegin() { mNodeUnions.resize(mNodes.size()); }

void QuadTree::RefitNode(size_t index, const std::vector<AABox>& boxes) {
  // A leaf's box is read from the new boxes, which another part may be
  // copying into the leaves meanwhile; a leaf beyond them keeps its box.
  Node& node = mNodes[index];
#ifdef QORVIK_BOX_LANES
  // The child boxes are gathered whole and turned into the node's rows in
  // registers: set a float at a time, as SetChildBox does, they came out
  // of a stack copy of the empty box that its wide loads had to wait on.
  const AABox empty;
  const __m128 emptyMin = _mm_load_ps(&empty.min.x), emptyMax = _mm_load_ps(&empty.max.x);
  __m128 mins[4], maxs[4];
  __m128 totalMin = emptyMin, totalMax = emptyMax;
  bool any = false;
  for (int j = 0; j < 4; ++j) {
    const int32_t link = node.mChildren[j];
    if (link == cEmptyLink) {
      mins[j] = emptyMin;
      maxs[j] = emptyMax;
      continue;
    }
    const uint32_t leaf = IsLeafLink(link) ? LeafIndex(link) : 0;
    const AABox& childUnion = !IsLeafLink(link)     ? mNodeUnions[size_t(link)]
                              : leaf < boxes.size() ? boxes[leaf]
                                                    : mLeafBoxes[leaf];
    const __m128 childMin = _mm_load_ps(&childUnion.min.x), childMax = _mm_load_ps(&childUnion.max.x);
    const bool valid = (_mm_movemask_ps(_mm_cmple_ps(childMin, childMax)) & 7) == 7;
    mins[j] = valid ? childMin : emptyMin;
    maxs[j] = valid ? childMax : emptyMax;
    if (any) {
      totalMin = BoxLanes::Min(totalMin, childMin);
      totalMax = BoxLanes::Max(totalMax, childMax);
    } else {
      totalMin = childMin;
      totalMax = childMax;
      any = true;
    }
  }
  _MM_TRANSPOSE4_PS(mins[0], mins[1], mins[2], mins[3]);
  _MM_TRANSPOSE4_PS(maxs[0], maxs[1], maxs[2], maxs[3]);
  _mm_store_ps(node.mMinX, mins[0]);
  _mm_store_ps(node.mMinY, mins[1]);
  _mm_store_ps(node.mMinZ, mins[2]);
  _mm_store_ps(node.mMaxX, maxs[0]);
  _mm_store_ps(node.mMaxY, maxs[1]);
  _mm_store_ps(node.mMaxZ, maxs[2]);
  AABox& total = mNodeUnions[index];
  _mm_store_ps(&total.min.x, totalMin);
  _mm_store_ps(&total.max.x, totalMax);
#else
  Union total;
  for (int j = 0; j < 4; ++j) {
    const int32_t link = node.mChildren[j];
    if (link == cEmptyLink) {
      node.SetChildBox(j, AABox::sEmpty());
      continue;
    }
    const uint32_t leaf = IsLeafLink(link) ? LeafIndex(link) : 0;
    const AABox& childUnion = !IsLeafLink(link)     ? mNodeUnions[size_t(link)]
                              : leaf < boxes.size() ? boxes[leaf]
                                                    : mLeafBoxes[leaf];
    node.SetChildBox(j, childUnion.IsValid() ? childUnion : AABox::sEmpty());
    total.Add(childUnion);
  }
  mNodeUnions[index] = total.box;
#endif
}

void QuadTree::RefitPart(const std::vector<AABox>& boxes, uint32_t part) {
  const size_t n = mLeafBoxes.size();
  const size_t leafBegin = n * part / cRefitParts, leafEnd = n * (part + 1) / cRefitParts;
  const size_t copyEnd = std::min(leafEnd, boxes.size());
#ifdef QORVIK_BOX_LANES
  // The union a Union gives: the first box as it is, and once another is
  // merged a box whose w is cleared, as Encapsulate's Vec3s clear it.
  mPartHasLeaves[part] = leafBegin < leafEnd ? 1 : 0;
  if (leafBegin < leafEnd) {
    __m128 min = _mm_setzero_ps(), max = _mm_setzero_ps();
    for (size_t i = leafBegin; i < leafEnd; ++i) {
      if (i < copyEnd) mLeafBoxes[i] = boxes[i];
      const __m128 leafMin = BoxLanes::Load(mLeafBoxes[i].min), leafMax = BoxLanes::Load(mLeafBoxes[i].max);
      min = i == leafBegin ? leafMin : BoxLanes::Min(min, leafMin);
      max = i == leafBegin ? leafMax : BoxLanes::Max(max, leafMax);
    }
    if (leafEnd - leafBegin > 1) {
      min = ClearW(min);
      max = ClearW(max);
    }
    mPartUnions[part] = BoxLanes::Box(min, max);
  } else {
    mPartUnions[part] = AABox::sEmpty();
  }
#else
  Union leaves;
  for (size_t i = leafBegin; i < leafEnd; ++i) {
    if (i < copyEnd) mLeafBoxes[i] = boxes[i];
    leaves.Add(mLeafBoxes[i]);
  }
  mPartUnions[part] = leaves.box;
  mPartHasLeaves[part] = leaves.any ? 1 : 0;
#endif
  // The nodes are in depth-first order, so the subtree of the root's child
  // is the run of nodes from that child to the next child node; in reverse
  // order every child's union is known before its parent's, and each union
  // is merged in child order, as the build merges it.
  if (mNodes.empty() || IsLeafLink(mRoot) || mRoot == cEmptyLink) return;
  const Node& root = mNodes[size_t(mRoot)];
  const int32_t link = root.mChildren[part];
  if (link == cEmptyLink || IsLeafLink(link)) return;
  size_t end = mNodes.size();
  for (uint32_t later = part + 1; later < 4; ++later)
    if (root.mChildren[later] != cEmptyLink && !IsLeafLink(root.mChildren[later])) {
      end = size_t(root.mChildren[later]);
      break;
    }
  for (size_t index = end; index-- > size_t(link);) RefitNode(index, boxes);
}

void QuadTree::RefitFinish() {
  if (!mNodes.empty() && !IsLeafLink(mRoot) && mRoot != cEmptyLink) RefitNode(size_t(mRoot), mLeafBoxes);
  Union all;
  for (uint32_t part = 0; part < cRefitParts; ++part)
    if (mPartHasLeaves[part]) all.Add(mPartUnions[part]);
  mBounds = mLeafBoxes.empty() ? AABox::sEmpty() : all.box;
}

template <class NodeTest, class LeafTest>
void QuadTree::Walk(const NodeTest& nodeTest, const LeafTest& leafTest, std::vector<BodyID>& out) const {
  if (mRoot != cEmptyLink) {
    int32_t stack[cStackSize];
    uint32_t top = 0;
    stack[top++] = mRoot;
    while (top > 0) {
      const int32_t link = stack[--top];
      if (IsLeafLink(link)) {
        const uint32_t leaf = LeafIndex(link);
        if (leafTest(mLeafBoxes[leaf])) out.push_back(mLeafIDs[leaf]);
        continue;
      }
      const Node& node = mNodes[size_t(link)];
      bool pass[4];
      nodeTest(node, pass);
      // Pushed 0 to 3, so child 3 is visited first; a child that does not
      // fit the stack is skipped.
      for (int j = 0; j < 4; ++j)
        if (pass[j] && node.mChildren[j] != cEmptyLink && top < cStackSize) stack[top++] = node.mChildren[j];
    }
  }
  std::sort(out.begin(), out.end());
}

void QuadTree::CollideAABox(const AABox& box, std::vector<BodyID>& out) const {
  Walk([&box](const Node& n, bool pass[4]) { NodeBoxTest(n, box, pass); },
       [&box](const AABox& leaf) { return BoxesTouch(box, leaf); }, out);
}

void QuadTree::CollideSphere(const Vec3& center, float radius, std::vector<BodyID>& out) const {
  // A negative radius would turn the bounding box inside out and still hit
  // at distance |radius|.
  if (!(radius >= 0.0f)) {
    std::sort(out.begin(), out.end());
    return;
  }
  const AABox bounds(center - Vec3::sReplicate(radius), center + Vec3::sReplicate(radius));
  const float radiusSq = radius * radius;
  Walk([&bounds](const Node& n, bool pass[4]) { NodeBoxTest(n, bounds, pass); },
       [&center, radiusSq](const AABox& leaf) {
         const Vec3 closest(FMin(FMax(center.x, leaf.min.x), leaf.max.x),
                            FMin(FMax(center.y, leaf.min.y), leaf.max.y),
                            FMin(FMax(center.z, leaf.min.z), leaf.max.z));
         return (center - closest).LengthSq() <= radiusSq;
       },
       out);
}

void QuadTree::CollidePoint(const Vec3& point, std::vector<BodyID>& out) const { CollideAABox(AABox(point, point), out); }

void QuadTree::CollideOrientedBox(const Mat44& transform, const Vec3& halfExtent, std::vector<BodyID>& out) const {
  CollideAABox(AABox(-halfExtent, halfExtent).Transformed(transform), out);
}

void QuadTree::CastAABox(const AABox& box, const Vec3& displacement, std::vector<BodyID>& out) const {
  AABox swept = box;
  swept.Encapsulate(box.Translated(displacement));
  CollideAABox(swept, out);
}

void QuadTree::CastRay(const Vec3& origin, const Vec3& direction, std::vector<BodyID>& out) const {
  const Ray ray{{origin.x, origin.y, origin.z}, {direction.x, direction.y, direction.z}};
  Walk(
      [&ray](const Node& n, bool pass[4]) {
        for (int j = 0; j < 4; ++j) {
          const float mn[3] = {n.mMinX[j], n.mMinY[j], n.mMinZ[j]};
          const float mx[3] = {n.mMaxX[j], n.mMaxY[j], n.mMaxZ[j]};
          const bool valid = mn[0] <= mx[0] && mn[1] <= mx[1] && mn[2] <= mx[2];
          pass[j] = valid && ray.Hits(mn, mx);
        }
      },
      [&ray](const AABox& leaf) {
        const float mn[3] = {leaf.min.x, leaf.min.y, leaf.min.z};
        const float mx[3] = {leaf.max.x, leaf.max.y, leaf.max.z};
        return ray.Hits(mn, mx);
      },
      out);
}

void QuadTree::GetNodeBoxes(std::vector<AABox>& boxes, std::vector<uint32_t>& depths) const {
  if (mRoot != cEmptyLink) CollectNodeBoxes(mRoot, 0, boxes, depths);
}

void QuadTree::CollectNodeBoxes(int32_t link, uint32_t depth, std::vector<AABox>& boxes,
                                std::vector<uint32_t>& depths) const {
  if (link == cEmptyLink) return;
  if (IsLeafLink(link)) {
    boxes.push_back(mLeafBoxes[LeafIndex(link)]);
    depths.push_back(depth);
    return;
  }
  const Node& node = mNodes[size_t(link)];
  for (int j = 0; j < 4; ++j) {
    if (node.mChildren[j] == cEmptyLink) continue;
    const AABox box = node.GetChildBox(j);
    if (box.IsValid()) {
      boxes.push_back(box);
      depths.push_back(depth);
    }
    CollectNodeBoxes(node.mChildren[j], depth + 1, boxes, depths);
  }
}

namespace {

// Bit for bit but for the sign of a zero: a union taken in another order
// (the build's tree order, not leaf index order) keeps whichever of -0 and
// +0 it met first, and both are the same bound.
bool SameBits(const AABox& a, const AABox& b) {
  const float x[6] = {a.min.x, a.min.y, a.min.z, a.max.x, a.max.y, a.max.z};
  const float y[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
  for (int i = 0; i < 6; ++i)
    if (std::bit_cast<uint32_t>(x[i]) != std::bit_cast<uint32_t>(y[i]) && !(x[i] == 0.0f && y[i] == 0.0f)) return false;
  return true;
}

}  // namespace

bool QuadTree::validate(std::string* why) const {
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  const size_t n = mLeafIDs.size();
  if (mLeafBoxes.size() != n || mLeafOrder.size() != n) return fail("leaf lists differ in length");
  std::vector<uint8_t> seen(n, 0);
  for (uint32_t leaf : mLeafOrder) {
    if (leaf >= n || seen[leaf]) return fail("leaf order is not a permutation");
    seen[leaf] = 1;
  }
  Union all;
  for (const AABox& box : mLeafBoxes) all.Add(box);
  if (!SameBits(all.box, mBounds)) return fail("bounds are not the union of the leaf boxes");
  if (n == 0) return mRoot == cEmptyLink && mNodes.empty() ? true : fail("an empty tree with a root or nodes");
  if (n == 1 && (mRoot != LeafLink(0) || !mNodes.empty())) return fail("a tree of one body must be its leaf link");
  if (n >= 2 && mRoot != 0) return fail("the root of a larger tree must be node 0");

  // Every link once, parents before children; each child box checked
  // against the union of the leaves it reaches (returned by visit).
  std::vector<uint8_t> nodeSeen(mNodes.size(), 0);
  std::fill(seen.begin(), seen.end(), 0);
  std::string fault;
  auto visit = [&](auto&& self, int32_t link, int32_t parent) -> Union {
    if (IsLeafLink(link)) {
      const uint32_t leaf = LeafIndex(link);
      if (leaf >= n) {
        fault = "leaf link " + std::to_string(leaf) + " outside the leaves";
      } else if (seen[leaf]) {
        fault = "leaf " + std::to_string(leaf) + " reached twice";
      } else {
        seen[leaf] = 1;
        Union u;
        u.Add(mLeafBoxes[leaf]);
        return u;
      }
      return Union();
    }
    if (link < 0 || size_t(link) >= mNodes.size()) fault = "node link " + std::to_string(link) + " outside the nodes";
    else if (link <= parent) fault = "node " + std::to_string(link) + " does not follow its parent " + std::to_string(parent);
    else if (nodeSeen[size_t(link)]) fault = "node " + std::to_string(link) + " reached twice";
    if (!fault.empty()) return Union();
    nodeSeen[size_t(link)] = 1;
    const Node& node = mNodes[size_t(link)];
    Union total;
    for (int j = 0; j < 4 && fault.empty(); ++j) {
      const Union under = node.mChildren[j] == cEmptyLink ? Union() : self(self, node.mChildren[j], link);
      const AABox expected = under.any && under.box.IsValid() ? under.box : AABox::sEmpty();
      if (fault.empty() && !SameBits(node.GetChildBox(j), expected))
        fault = "node " + std::to_string(link) + " child " + std::to_string(j) + ": box is not the union of its leaves";
      if (under.any) total.Add(under.box);
    }
    return total;
  };
  visit(visit, mRoot, -1);
  if (!fault.empty()) return fail(fault);
  for (size_t i = 0; i < mNodes.size(); ++i)
    if (!nodeSeen[i]) return fail("node " + std::to_string(i) + " not reached");
  for (size_t i = 0; i < n; ++i)
    if (!seen[i]) return fail("leaf " + std::to_string(i) + " not reached");

  // A query that passes every box holds the most entries at once: it must
  // never have to skip a child.
  std::vector<int32_t> stack{mRoot};
  size_t deepest = 1;
  while (!stack.empty()) {
    const int32_t link = stack.back();
    stack.pop_back();
    if (IsLeafLink(link)) continue;
    for (int32_t child : mNodes[size_t(link)].mChildren)
      if (child != cEmptyLink) stack.push_back(child);
    deepest = std::max(deepest, stack.size());
  }
  if (deepest > cStackSize) return fail("a full query needs " + std::to_string(deepest) + " stack entries");
  return true;
}

}  // namespace Qorvik
