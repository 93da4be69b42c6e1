// The four-way tree: its layout for worked inputs (five boxes in a row, one
// box, ties and NaN centres in the split), the debug boxes, every query's
// edge cases (touching, zero ray components, empty leaf boxes, negative
// radii, sorted output), random trees against brute force and the refit
// in parts.
#include "physics/broadphase/QuadTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/physics/broad_phase_oracle.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<BodyID> Ids(size_t n, uint32_t first = 0) {
  std::vector<BodyID> ids;
  for (size_t i = 0; i < n; ++i) ids.push_back(BodyID(first + uint32_t(i)));
  return ids;
}

AABox UnitBoxAt(const Vec3& corner) { return AABox(corner, corner + Vec3(1, 1, 1)); }

QuadTree Built(const std::vector<BodyID>& ids, const std::vector<AABox>& boxes) {
  QuadTree tree;
  tree.Build(ids, boxes);
  std::string why;
  EXPECT_TRUE(tree.validate(&why)) << why;
  return tree;
}

std::vector<uint32_t> Raw(const std::vector<BodyID>& ids) {
  std::vector<uint32_t> raw;
  for (BodyID id : ids) raw.push_back(id.GetIndexAndSequenceNumber());
  return raw;
}

}  // namespace

TEST(QuadTree, FiveBoxesInARow) {
  std::vector<AABox> boxes;
  for (int i = 0; i < 5; ++i) boxes.push_back(UnitBoxAt(Vec3(float(2 * i), 0, 0)));
  const QuadTree tree = Built(Ids(5), boxes);
  ASSERT_EQ(tree.GetNodes().size(), 2u);
  EXPECT_EQ(tree.GetRoot(), 0);
  const QuadTree::Node& root = tree.GetNodes()[0];
  const int32_t rootLinks[4] = {int32_t(0x80000000u), int32_t(0x80000001u), int32_t(0x80000002u), 1};
  const int32_t nodeLinks[4] = {-1, int32_t(0x80000003u), -1, int32_t(0x80000004u)};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(root.mChildren[j], rootLinks[j]) << j;
    EXPECT_EQ(tree.GetNodes()[1].mChildren[j], nodeLinks[j]) << j;
  }
  // Child 3 of the root spans the last two boxes; empty children carry the
  // empty box.
  EXPECT_EQ(root.GetChildBox(3).min, Vec3(6, 0, 0));
  EXPECT_EQ(root.GetChildBox(3).max, Vec3(9, 1, 1));
  EXPECT_EQ(tree.GetNodes()[1].GetChildBox(0).min, Vec3::sReplicate(1e30f));
  EXPECT_EQ(tree.GetNodes()[1].GetChildBox(0).max, Vec3::sReplicate(-1e30f));
  EXPECT_EQ(tree.GetBounds().min, Vec3(0, 0, 0));
  EXPECT_EQ(tree.GetBounds().max, Vec3(9, 1, 1));

  // Every leaf twice (as a child box and as a leaf, one level down), node 1
  // once.
  std::vector<AABox> nodeBoxes;
  std::vector<uint32_t> depths;
  tree.GetNodeBoxes(nodeBoxes, depths);
  ASSERT_EQ(nodeBoxes.size(), 11u);
  EXPECT_EQ(depths, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 2, 1, 2}));
  EXPECT_EQ(nodeBoxes[6].max, Vec3(9, 1, 1));
  EXPECT_EQ(nodeBoxes[10].min, Vec3(8, 0, 0));
}

TEST(QuadTree, EmptyAndSingleTrees) {
  const QuadTree empty = Built({}, {});
  EXPECT_TRUE(empty.IsEmpty());
  std::vector<BodyID> out = {BodyID(9), BodyID(2)};
  empty.CollideAABox(AABox(Vec3(-1e30f, -1e30f, -1e30f), Vec3(1e30f, 1e30f, 1e30f)), out);
  EXPECT_EQ(Raw(out), (std::vector<uint32_t>{2, 9}));
  std::vector<AABox> boxes;
  std::vector<uint32_t> depths;
  empty.GetNodeBoxes(boxes, depths);
  EXPECT_TRUE(boxes.empty());

  const QuadTree one = Built({BodyID(0x05000007)}, {UnitBoxAt(Vec3(0, 0, 0))});
  EXPECT_EQ(one.GetRoot(), int32_t(0x80000000u));
  EXPECT_TRUE(one.GetNodes().empty());
  out.clear();
  one.CollidePoint(Vec3(1, 1, 1), out);
  EXPECT_EQ(Raw(out), std::vector<uint32_t>{0x05000007u});
  one.GetNodeBoxes(boxes, depths);
  EXPECT_EQ(depths, std::vector<uint32_t>{0});
}

TEST(QuadTree, SplitAxisTiesAndOrder) {
  // Two boxes whose centres are given: the split's axis decides the leaf
  // order. Ties go to the later axis; equal keys by leaf index.
  struct Case {
    Vec3 center0, center1;
    std::vector<uint32_t> order;
  };
  const Case cases[] = {
      {Vec3(2, 0, 0), Vec3(0, 1, 0), {1, 0}},  // X widest
      {Vec3(1, 0, 0), Vec3(0, 1, 0), {0, 1}},  // X ties Y: Y
      {Vec3(1, 0, 0), Vec3(0, 0, 1), {0, 1}},  // X ties Z: Z
      {Vec3(0, 1, 0), Vec3(1, 0, 1), {0, 1}},  // all three tie: Z
      {Vec3(0, 0, 5), Vec3(0, 0, 5), {0, 1}},  // all equal: Z, then index
      {Vec3(0, 0, 5), Vec3(0, 0, -5), {1, 0}},
      {Vec3(0, 0, -0.0f), Vec3(0, 0, 0.0f), {0, 1}},  // -0 equals +0
      {Vec3(0, 0, 0.0f), Vec3(0, 0, -0.0f), {0, 1}},
  };
  for (const Case& c : cases) {
    const std::vector<AABox> boxes = {AABox(c.center0, c.center0), AABox(c.center1, c.center1)};
    const QuadTree tree = Built(Ids(2), boxes);
    EXPECT_EQ(tree.GetLeafOrder(), c.order) << c.center0.x << " " << c.center1.x;
    EXPECT_EQ(tree.GetNodes()[0].mChildren[1], QuadTree::LeafLink(c.order[0]));
    EXPECT_EQ(tree.GetNodes()[0].mChildren[3], QuadTree::LeafLink(c.order[1]));
  }

  // Boxes whose centres coincide on every axis keep their index order.
  const std::vector<AABox> same(9, AABox(Vec3(-1, -1, -1), Vec3(1, 1, 1)));
  const QuadTree tree = Built(Ids(9), same);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(tree.GetLeafOrder()[i], i);
}

TEST(QuadTree, NaNCentresSortAfterInfinityThenByIndex) {
  // The first split halves [-1, +inf | NaN, NaN]: were NaN not last, a NaN
  // would share the first half with -1.
  const float big = 3e38f;  // its centre overflows to +inf
  const std::vector<AABox> boxes = {
      AABox(Vec3(kNaN, 0, 0), Vec3(kNaN, 0, 0)),
      AABox(Vec3(big, 0, 0), Vec3(big, 0, 0)),
      AABox(Vec3(kNaN, 0, 0), Vec3(1, 0, 0)),
      AABox(Vec3(-1, 0, 0), Vec3(-1, 0, 0)),
  };
  const QuadTree tree = Built(Ids(4), boxes);
  EXPECT_EQ(tree.GetLeafOrder(), (std::vector<uint32_t>{3, 1, 0, 2}));
  // Queries skip what they cannot compare and still find the rest.
  std::vector<BodyID> out;
  tree.CollideAABox(AABox(Vec3(-2, -1, -1), Vec3(6, 1, 1)), out);
  EXPECT_EQ(Raw(out), (std::vector<uint32_t>{3}));
}

namespace {

// The ordered median split as stated, one sort per split: on the widest
// axis of the range's box centres (ties to the later axis), by coordinate
// with -0 equal to +0 and NaN after everything, then by leaf index; the
// lower half is the first (hi - lo) / 2. Gives the leaf order and every
// node's child links in depth-first order.
struct ReferenceShape {
  std::vector<Vec3> centers;
  std::vector<uint32_t> order;
  std::vector<std::array<int32_t, 4>> nodes;

  explicit ReferenceShape(const std::vector<AABox>& boxes) {
    for (const AABox& b : boxes) centers.push_back((b.min + b.max) / 2.0f);
    for (uint32_t i = 0; i < boxes.size(); ++i) order.push_back(i);
    if (boxes.size() >= 2) Link(0, uint32_t(boxes.size()));
  }
  uint32_t Split(uint32_t lo, uint32_t hi) {
    AABox box;
    for (uint32_t i = lo; i < hi; ++i) box.Encapsulate(centers[order[i]]);
    const int axis = (box.max - box.min).GetLargestLane();
    std::sort(order.begin() + lo, order.begin() + hi, [&](uint32_t a, uint32_t b) {
      const float x = centers[a][axis], y = centers[b][axis];
      if (std::isnan(x) != std::isnan(y)) return std::isnan(y);
      if (!std::isnan(x) && x != y) return x < y;
      return a < b;
    });
    return lo + (hi - lo) / 2;
  }
  int32_t Link(uint32_t lo, uint32_t hi) {
    if (hi <= lo) return QuadTree::cEmptyLink;
    if (hi - lo == 1) return QuadTree::LeafLink(order[lo]);
    const uint32_t m = Split(lo, hi), q1 = Split(lo, m), q3 = Split(m, hi);
    const uint32_t bounds[5] = {lo, q1, m, q3, hi};
    const size_t index = nodes.size();
    nodes.emplace_back();
    for (int j = 0; j < 4; ++j) nodes[index][size_t(j)] = Link(bounds[j], bounds[j + 1]);
    return int32_t(index);
  }
};

}  // namespace

// Larger trees against the split as stated: many levels of splits, where
// the axis changes from range to range, over centres that tie, that are
// -0 and +0, NaN or infinite, and all the same.
TEST(QuadTree, BuildGivesTheOrderedMedianSplitsShape) {
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<Vec3(physics_test::TestRandom&, size_t)> center;
  };
  const Case cases[] = {
      {"scattered", [](physics_test::TestRandom& rng, size_t) { return rng.InBox(40.0f); }},
      {"grid", [](physics_test::TestRandom&, size_t i) { return Vec3(float(i % 7), float(i / 7 % 5), float(i / 35 % 3)); }},
      {"zeros", [](physics_test::TestRandom& rng, size_t i) {
         const float z = (i % 2 == 0) ? 0.0f : -0.0f;
         return Vec3(i % 3 == 0 ? z : rng.Uniform(-1, 1), z, i % 5 == 0 ? z : float(i % 4));
       }},
      {"special", [kInf](physics_test::TestRandom& rng, size_t i) {
         const float special[4] = {kNaN, kInf, -kInf, 0.0f};
         Vec3 c = rng.InBox(10.0f);
         if (i % 3 == 0) c.x = special[i % 4];
         if (i % 7 == 0) c.y = special[(i / 7) % 4];
         return c;
       }},
      {"same", [](physics_test::TestRandom&, size_t) { return Vec3(1, 2, 3); }},
  };
  physics_test::TestRandom rng(5);
  for (const Case& c : cases)
    for (size_t n : {2u, 5u, 17u, 64u, 257u, 1000u}) {
      std::vector<AABox> boxes;
      for (size_t i = 0; i < n; ++i) {
        const Vec3 center = c.center(rng, i);
        boxes.push_back(AABox(center, center));
      }
      const QuadTree tree = Built(Ids(n), boxes);
      const ReferenceShape expected(boxes);
      EXPECT_EQ(tree.GetLeafOrder(), expected.order) << c.name << ", " << n << " boxes";
      ASSERT_EQ(tree.GetNodes().size(), expected.nodes.size()) << c.name << ", " << n << " boxes";
      for (size_t k = 0; k < expected.nodes.size(); ++k)
        for (int j = 0; j < 4; ++j)
          ASSERT_EQ(tree.GetNodes()[k].mChildren[j], expected.nodes[k][size_t(j)])
              << c.name << ", " << n << " boxes, node " << k << " child " << j;
    }
}

namespace {

// One unit box at the origin, among others far off so that nodes are tested
// too; body 0 is the box.
QuadTree UnitBoxTree() {
  std::vector<AABox> boxes = {UnitBoxAt(Vec3(0, 0, 0))};
  for (int i = 1; i < 12; ++i) boxes.push_back(UnitBoxAt(Vec3(float(10 * i), float(5 * (i % 3)), -20)));
  return Built(Ids(boxes.size()), boxes);
}

bool Hit(const std::vector<BodyID>& out) { return std::find(out.begin(), out.end(), BodyID(0)) != out.end(); }

}  // namespace

TEST(QuadTree, RaysAgainstTheUnitBox) {
  const QuadTree tree = UnitBoxTree();
  struct Case {
    Vec3 origin, direction;
    bool hit;
  };
  const Case cases[] = {
      {Vec3(-5, 0.5f, 0.5f), Vec3(10, 0, 0), true},
      {Vec3(-5, 0.5f, 0.5f), Vec3(4, 0, 0), false},  // ends before the box
      {Vec3(-5, 0.5f, 0.5f), Vec3(5, 0, 0), true},   // ends on its face
      {Vec3(5, 0.5f, 0.5f), Vec3(-10, 0, 0), true},  // from the other side
      {Vec3(5, 0.5f, 0.5f), Vec3(10, 0, 0), false},  // pointing away
      {Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 0, 0), true},   // a point inside
      {Vec3(-5, 1.0f, 0.5f), Vec3(10, 0, 0), true},    // zero y: on the top face
      {Vec3(-5, 1.0001f, 0.5f), Vec3(10, 0, 0), false},
      {Vec3(-5, 0.5f, 0.5f), Vec3(10, 1e-21f, 0), true},  // below 1e-20 counts as zero
      {Vec3(-1, -1, 0.5f), Vec3(2, 2, 0), true},           // through the edge at (0, 0)
      {Vec3(-1, 1, 0.5f), Vec3(2, -2, 0), true},           // touching the edge at (0, 0)
      {Vec3(-1.001f, 1, 0.5f), Vec3(2, -2, 0), false},
  };
  for (const Case& c : cases) {
    std::vector<BodyID> out;
    tree.CastRay(c.origin, c.direction, out);
    EXPECT_EQ(Hit(out), c.hit) << c.origin.x << "," << c.origin.y << " + " << c.direction.x << "," << c.direction.y;
  }
}

TEST(QuadTree, EmptyLeafBoxesNeverHit) {
  // A body whose bounds are the empty box: alone (the root is its leaf, so
  // the leaf test decides) and beside a real one (the node skips it).
  const QuadTree alone = Built(Ids(1), {AABox::sEmpty()});
  const QuadTree beside = Built(Ids(2), {AABox::sEmpty(), UnitBoxAt(Vec3(5, -20, 5))});
  for (const QuadTree* tree : {&alone, &beside}) {
    std::vector<BodyID> out;
    for (const Vec3& o : {Vec3(-2e30f, 0, 0), Vec3(2e30f, 0, 0), Vec3(0, 0, 0)})
      for (float d : {4e30f, -4e30f}) {
        tree->CastRay(o, Vec3(d, 0, 0), out);
        tree->CastRay(o, Vec3(d, d, d), out);
      }
    tree->CollideAABox(AABox(Vec3(-1e29f, -1e29f, -1e29f), Vec3(1e29f, 1e29f, 1e29f)), out);
    tree->CollideSphere(Vec3(0, 0, 0), 1e18f, out);
    tree->CollidePoint(Vec3(0, 0, 0), out);
    EXPECT_FALSE(Hit(out));
    if (tree == &beside) {
      EXPECT_EQ(Raw(out), (std::vector<uint32_t>{1, 1}));
    }
  }
}

TEST(QuadTree, ShapesTouchingTheUnitBox) {
  const QuadTree tree = UnitBoxTree();
  const Mat44 turned45 = Mat44::sRotationTranslation(Quat(0, 0, std::sin(0.3926991f), std::cos(0.3926991f)), Vec3(2, 0.5f, 0.5f));
  const auto box = [](const QuadTree& t, AABox b) {
    std::vector<BodyID> out;
    t.CollideAABox(b, out);
    return out;
  };
  EXPECT_TRUE(Hit(box(tree, AABox(Vec3(1, 0.2f, 0.2f), Vec3(2, 0.8f, 0.8f)))));  // face to face
  EXPECT_FALSE(Hit(box(tree, AABox(Vec3(1.0001f, 0.2f, 0.2f), Vec3(2, 0.8f, 0.8f)))));
  EXPECT_TRUE(Hit(box(tree, AABox(Vec3(1, 1, 1), Vec3(2, 2, 2)))));  // corner to corner

  std::vector<BodyID> out;
  tree.CollidePoint(Vec3(1, 1, 1), out);
  EXPECT_TRUE(Hit(out));
  out.clear();
  tree.CollidePoint(Vec3(1, 1, 1.0001f), out);
  EXPECT_FALSE(Hit(out));

  // Spheres: the leaf test is the true distance, not the bounding box.
  struct Sphere {
    Vec3 c;
    float r;
    bool hit;
  };
  const Sphere spheres[] = {
      {Vec3(2, 0.5f, 0.5f), 1.0f, true},          // touches the face
      {Vec3(2, 0.5f, 0.5f), 0.999f, false},
      {Vec3(2, 2, 0.5f), 1.42f, true},            // distance sqrt 2 to the edge
      {Vec3(2, 2, 0.5f), 1.41f, false},           // its box overlaps, the sphere does not
      {Vec3(0.5f, 0.5f, 0.5f), 0.0f, true},       // a point inside
      {Vec3(2, 0.5f, 0.5f), -1.5f, false},        // negative radius: nothing
      {Vec3(0.5f, 0.5f, 0.5f), -0.1f, false},
      {Vec3(0.5f, 0.5f, 0.5f), kNaN, false},
  };
  for (const Sphere& sp : spheres) {
    out.clear();
    tree.CollideSphere(sp.c, sp.r, out);
    EXPECT_EQ(Hit(out), sp.hit) << sp.c.x << "," << sp.c.y << " r " << sp.r;
  }

  // An oriented box turned 45° about z reaches further along x than its
  // axis-aligned self.
  out.clear();
  tree.CollideOrientedBox(turned45, Vec3(0.8f, 0.8f, 0.2f), out);
  EXPECT_TRUE(Hit(out));
  out.clear();
  tree.CollideOrientedBox(Mat44::sTranslation(Vec3(2, 0.5f, 0.5f)), Vec3(0.8f, 0.8f, 0.2f), out);
  EXPECT_FALSE(Hit(out));

  // A box swept along x reaches the unit box only when moved far enough.
  const AABox start(Vec3(3, 0.2f, 0.2f), Vec3(4, 0.8f, 0.8f));
  out.clear();
  tree.CastAABox(start, Vec3(-2, 0, 0), out);
  EXPECT_TRUE(Hit(out));
  out.clear();
  tree.CastAABox(start, Vec3(-1.9f, 0, 0), out);
  EXPECT_FALSE(Hit(out));
}

TEST(QuadTree, QueriesSortTheWholeOutputAndKeepDuplicates) {
  const QuadTree tree = Built({BodyID(0x00000004), BodyID(0x01000002), BodyID(0x00000009)},
                              {UnitBoxAt(Vec3(0, 0, 0)), UnitBoxAt(Vec3(0.5f, 0, 0)), UnitBoxAt(Vec3(50, 0, 0))});
  std::vector<BodyID> out = {BodyID(0x02000000), BodyID(0x00000004), BodyID(1)};
  tree.CollidePoint(Vec3(0.75f, 0.5f, 0.5f), out);
  EXPECT_EQ(Raw(out), (std::vector<uint32_t>{1, 4, 4, 0x01000002u, 0x02000000u}));
}

namespace {

// The same tests as the tree's, over every leaf.
struct Oracle {
  const std::vector<BodyID>& ids;
  const std::vector<AABox>& boxes;

  template <class Test>
  std::vector<BodyID> All(const Test& test) const {
    std::vector<BodyID> out;
    for (size_t i = 0; i < ids.size(); ++i)
      if (test(boxes[i])) out.push_back(ids[i]);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Per axis in double precision; the tree's float answers must agree except
// at exact touching, which the random draws do not produce.
bool RayHits(const Vec3& o, const Vec3& d, const AABox& b) {
  double enter = 0, exit = 1;
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(d[a]) < 1e-20f) {
      if (o[a] < b.min[a] || o[a] > b.max[a]) return false;
      continue;
    }
    double t1 = (double(b.min[a]) - o[a]) / d[a], t2 = (double(b.max[a]) - o[a]) / d[a];
    if (d[a] < 0) std::swap(t1, t2);
    enter = std::max(enter, t1);
    exit = std::min(exit, t2);
    if (enter > exit) return false;
  }
  return true;
}

}  // namespace

TEST(QuadTree, RandomTreesAgreeWithBruteForce) {
  physics_test::TestRandom rng(39);
  for (size_t n : {2u, 3u, 7u, 64u, 500u}) {
    std::vector<AABox> boxes;
    for (size_t i = 0; i < n; ++i) {
      const Vec3 c = rng.InBox(20.0f);
      const Vec3 h = rng.InRange(0.05f, 2.0f);
      boxes.push_back(AABox(c - h, c + h));
    }
    // Clustered ids with gaps and high sequence numbers.
    std::vector<BodyID> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back(BodyID(uint32_t((n - i) * 3) | (uint32_t(i % 5) << 24)));
    const QuadTree tree = Built(ids, boxes);
    const Oracle oracle{ids, boxes};
    for (int q = 0; q < 40; ++q) {
      const Vec3 c = rng.InBox(22.0f);
      const Vec3 h = rng.InRange(0.0f, 6.0f);
      const AABox box(c - h, c + h);
      std::vector<BodyID> out;
      tree.CollideAABox(box, out);
      EXPECT_EQ(out, oracle.All([&](const AABox& b) { return physics_test::Touch(box, b); }));

      const float r = rng.Uniform(0.0f, 6.0f);
      out.clear();
      tree.CollideSphere(c, r, out);
      EXPECT_EQ(out, oracle.All([&](const AABox& b) {
        double d2 = 0;
        for (int a = 0; a < 3; ++a) {
          const double v = std::max(std::max(double(b.min[a]) - c[a], 0.0), double(c[a]) - b.max[a]);
          d2 += v * v;
        }
        return d2 <= double(r) * r;
      }));

      const Vec3 d = rng.InBox(30.0f);
      out.clear();
      tree.CastRay(c, d, out);
      EXPECT_EQ(out, oracle.All([&](const AABox& b) { return RayHits(c, d, b); }));
      out.clear();
      tree.CastRay(c, Vec3(d.x, 0, d.z), out);  // a zero component
      EXPECT_EQ(out, oracle.All([&](const AABox& b) { return RayHits(c, Vec3(d.x, 0, d.z), b); }));

      out.clear();
      tree.CastAABox(box, d, out);
      AABox swept = box;
      swept.Encapsulate(box.Translated(d));
      EXPECT_EQ(out, oracle.All([&](const AABox& b) { return physics_test::Touch(swept, b); }));
    }
  }
}

TEST(QuadTree, ValidateFindsBrokenLinksAndBoxes) {
  std::vector<AABox> boxes;
  for (int i = 0; i < 9; ++i) boxes.push_back(UnitBoxAt(Vec3(float(2 * i), 0, 0)));
  const QuadTree good = Built(Ids(9), boxes);
  ASSERT_GE(good.GetNodes().size(), 2u);
  // Each fault made in a copy through the node storage the tree exposes.
  struct Fault {
    const char* expect;
    void (*make)(std::vector<QuadTree::Node>&);
  };
  const Fault faults[] = {
      {"not the union", [](std::vector<QuadTree::Node>& n) { n[0].mMaxX[0] += 1.0f; }},
      {"reached twice", [](std::vector<QuadTree::Node>& n) { n[0].mChildren[1] = n[0].mChildren[0]; }},
      {"does not follow its parent", [](std::vector<QuadTree::Node>& n) { n[1].mChildren[1] = 0; }},
      {"outside the nodes", [](std::vector<QuadTree::Node>& n) { n[0].mChildren[3] = 99; }},
      {"outside the leaves", [](std::vector<QuadTree::Node>& n) { n[0].mChildren[0] = QuadTree::LeafLink(99); }},
  };
  for (const Fault& f : faults) {
    QuadTree broken = good;
    f.make(const_cast<std::vector<QuadTree::Node>&>(broken.GetNodes()));
    std::string why;
    EXPECT_FALSE(broken.validate(&why)) << f.expect;
    EXPECT_NE(why.find(f.expect), std::string::npos) << why;
  }
}

// The refit's parts, run side by side on threads in any order, give the
// serial refit's nodes and bounds bit for bit; -0 and +0 ties in the boxes
// would show an order of merging that differs.
TEST(QuadTree, RefitPartsOnThreadsGiveTheRefitsBits) {
  physics_test::TestRandom rng(71);
  for (size_t n : {0u, 1u, 2u, 3u, 5u, 17u, 64u, 500u}) {
    std::vector<AABox> boxes, moved;
    for (size_t i = 0; i < n; ++i) {
      // Clear of the origin, so that the zeros below are the least x.
      const Vec3 c = rng.InBox(20.0f) + Vec3(30, 30, 30);
      const Vec3 h = rng.InRange(0.05f, 2.0f);
      boxes.push_back(AABox(c - h, c + h));
      const Vec3 d = rng.InBox(1.0f);
      AABox m(c - h + d, c + h + d);
      if (i % 3 == 0) m.min.x = (i % 2 == 0) ? -0.0f : 0.0f;
      moved.push_back(m);
    }
    QuadTree serial = Built(Ids(n), boxes), parts = Built(Ids(n), boxes);
    serial.Refit(moved);
    std::string why;
    EXPECT_TRUE(serial.validate(&why)) << n << ": " << why;

    parts.RefitBegin();
    std::vector<std::thread> threads;
    for (uint32_t k = QuadTree::cRefitParts; k-- > 0;) threads.emplace_back([&, k] { parts.RefitPart(moved, k); });
    for (std::thread& t : threads) t.join();
    parts.RefitFinish();
    EXPECT_TRUE(parts.validate(&why)) << n << ": " << why;
    ASSERT_EQ(parts.GetNodes().size(), serial.GetNodes().size());
    if (!serial.GetNodes().empty()) {
      EXPECT_EQ(0, std::memcmp(parts.GetNodes().data(), serial.GetNodes().data(),
                               serial.GetNodes().size() * sizeof(QuadTree::Node)))
          << n << " boxes: the nodes differ";
    }
    // The bounds merge the leaves in leaf order (validate lets -0 pass for +0).
    AABox all = n == 0 ? AABox::sEmpty() : moved[0];
    for (size_t i = 1; i < n; ++i) all.Encapsulate(moved[i]);
    EXPECT_EQ(0, std::memcmp(&serial.GetBounds(), &all, sizeof(AABox))) << n << " boxes: the bounds differ";
    EXPECT_EQ(0, std::memcmp(&parts.GetBounds(), &all, sizeof(AABox))) << n << " boxes: the bounds differ";
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(0, std::memcmp(&parts.GetLeafBoxes()[i], &moved[i], sizeof(AABox))) << n << " boxes, leaf " << i;
  }
}

// Refit over the very boxes a tree was built from must give the build's
// nodes and bounds bit for bit, whatever the boxes hold: the build merges
// unions one float at a time, the refit a node at a time, and -0 against
// +0, NaN coordinates and inverted boxes are where two ways of taking a
// min or max part.
TEST(QuadTree, RefitOverTheBuildsBoxesKeepsItsBits) {
  physics_test::TestRandom rng(113);
  const float kInf = std::numeric_limits<float>::infinity();
  for (size_t n : {2u, 3u, 7u, 40u, 300u}) {
    std::vector<AABox> boxes;
    for (size_t i = 0; i < n; ++i) {
      const Vec3 c = rng.InBox(10.0f);
      const Vec3 h = rng.InRange(0.0f, 2.0f);
      AABox b(c - h, c + h);
      switch (i % 7) {
        case 1: b.min.y = (i % 2 == 0) ? -0.0f : 0.0f; break;
        case 2: b.max.z = (i % 2 == 0) ? 0.0f : -0.0f; break;
        case 3: b.max.x = kNaN; break;
        case 4: b.min.z = kNaN; break;
        case 5: std::swap(b.min.y, b.max.y); break;
        case 6: b.min.x = -kInf; break;
        default: break;
      }
      boxes.push_back(b);
    }
    QuadTree tree;
    tree.Build(Ids(n), boxes);
    const std::vector<QuadTree::Node> built = tree.GetNodes();
    const AABox bounds = tree.GetBounds();
    tree.Refit(boxes);
    ASSERT_EQ(tree.GetNodes().size(), built.size());
    EXPECT_EQ(0, std::memcmp(tree.GetNodes().data(), built.data(), built.size() * sizeof(QuadTree::Node)))
        << n << " boxes: the nodes differ";
    EXPECT_EQ(0, std::memcmp(&tree.GetBounds(), &bounds, sizeof(AABox))) << n << " boxes: the bounds differ";
  }
}
