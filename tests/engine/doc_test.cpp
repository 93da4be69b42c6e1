/*
 * Exercises a node document through its mvl_doc_* functions: adding, reading, changing,
 * reparenting, removing, listing and restoring nodes, plus their world transforms. Tests that need
 * a document start with a fresh Doc, so ids start again at 1 and the expected numbers follow from
 * the order of the adds. Id 0 stands for "no node": it is the top level when used as a parent and
 * the failure result of an add or a find. Refused calls are checked twice, by their error code and
 * by an unchanged revision, count or next id. Some tests reach into the internal structures to set
 * up states that plain calls would not readily produce.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "engine/doc_internal.h"
#include "engine/mvl_doc.h"
#include "tests/engine/doc_test_support.h"

namespace {

using doctest::Doc;
using doctest::get;
using doctest::node;

// Lists the ids in hierarchy order with two calls: a null buffer with capacity 0 yields the node
// count, then the second call fills the vector. The last resize trims it to the number the second
// call reports.
std::vector<uint32_t> order(const mvl_doc* doc) {
  std::vector<uint32_t> ids(mvl_doc_nodes(doc, nullptr, 0));
  ids.resize(mvl_doc_nodes(doc, ids.data(), uint32_t(ids.size())));
  return ids;
}

TEST(DocNodes, DefaultsAndLayout) {
  mvl_node_desc d;
  // Filling the struct with a nonzero pattern first means that a field the default function
  // forgets to write shows up as garbage instead of passing as zero.
  std::memset(&d, 0x5A, sizeof d);
  EXPECT_EQ(mvl_node_desc_default(&d), &d);
  EXPECT_EQ(d.name[0], '\0');
  EXPECT_EQ(d.tag[31], '\0');
  EXPECT_EQ(d.rot.w, 1.0f);
  EXPECT_EQ(d.scale.y, 1.0f);
  EXPECT_EQ(d.extent.z, 0.5f);
  EXPECT_EQ(d.mesh, 0xFFFFFFFFu);
  EXPECT_EQ(d.roughness, 1.0f);
  EXPECT_EQ(d.user, 0u);
  // The fields stand in their documented order without gaps.
  EXPECT_EQ(offsetof(mvl_node_desc, parent), 96u);
  // Inserting, resizing or reordering a field ahead of one of these moves its offset and fails
  // here, so the binary layout cannot change unnoticed.
  EXPECT_EQ(offsetof(mvl_node_desc, script), 204u);
  EXPECT_EQ(offsetof(mvl_node_desc, prefab), 400u);
  EXPECT_EQ(offsetof(mvl_node_desc, user), 536u);
  EXPECT_EQ(mvl_node_desc_default(nullptr), nullptr);
}

TEST(DocNodes, AddGetAndRefusedAdds) {
  Doc doc;
  EXPECT_EQ(mvl_doc_count(doc), 0u);
  const uint32_t a = doctest::add(doc, node("a"));
  EXPECT_EQ(a, 1u);
  // A dead parent is refused without consuming an id.
  mvl_node_desc orphan = node("orphan", 77);
  EXPECT_EQ(mvl_doc_add(doc, &orphan), 0u);
  mvl_node_desc bad = node("nan");
  bad.pos.y = std::nanf("");
  EXPECT_EQ(mvl_doc_add(doc, &bad), 0u);
  EXPECT_EQ(mvl_doc_add(doc, nullptr), 0u);
  const uint32_t b = doctest::add(doc, node("b", a));
  // Three adds were refused since a got id 1 (dead parent, NaN position, null description), yet b
  // still gets 2.
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(mvl_doc_count(doc), 2u);
  EXPECT_STREQ(get(doc, b).name, "b");
  mvl_node_desc out;
  EXPECT_EQ(mvl_doc_get(doc, 0, &out), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_get(doc, 9, &out), MVL_ERR_HANDLE);
  // A null output pointer gives the handle error even though the id is live.
  EXPECT_EQ(mvl_doc_get(doc, a, nullptr), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_valid(doc, b), 1);
  EXPECT_EQ(mvl_doc_valid(doc, 0), 0);

  // A name filling all 64 bytes is cut to 63 characters.
  mvl_node_desc full = node("");
  // No terminator is left in either array, so the add has to place one itself: the last byte is
  // given up and 95 characters of asset survive.
  std::memset(full.name, 'x', sizeof full.name);
  std::memset(full.asset, 'y', sizeof full.asset);
  const uint32_t c = mvl_doc_add(doc, &full);
  EXPECT_EQ(std::string(get(doc, c).name), std::string(63, 'x'));
  EXPECT_EQ(std::string(get(doc, c).asset), std::string(95, 'y'));
}

TEST(DocNodes, IdsNeverWrap) {
  Doc doc;
  // Moving the counter by hand reaches the end of the id range without billions of adds.
  // 0xFFFFFFFE is still handed out; the next add returns 0 rather than wrapping round to ids that
  // may be in use.
  doc.doc->next_id = 0xFFFFFFFEu;
  EXPECT_EQ(doctest::add(doc, node("last")), 0xFFFFFFFEu);
  EXPECT_EQ(doctest::add(doc, node("none left")), 0u);
  EXPECT_EQ(mvl_doc_count(doc), 1u);
}

TEST(DocNodes, SetRulesAndNoOp) {
  Doc doc;
  const uint32_t a = doctest::add(doc, node("a"));
  const uint32_t b = doctest::add(doc, node("b", a));
  const uint32_t c = doctest::add(doc, node("c", b));
  // These three values are the baseline for the checks that follow: a no-op or a refused set must
  // leave the revision where it was.
  const uint64_t rev = mvl_doc_revision(doc);
  const uint32_t depth = mvl_doc_undo_depth(doc);
  const uint64_t stamp = mvldoc::node_stamp(doc, a);

  // Byte-equal description: nothing opens, nothing moves.
  mvl_node_desc same = get(doc, a);
  EXPECT_EQ(mvl_doc_set(doc, a, &same), MVL_OK);
  EXPECT_EQ(mvl_doc_revision(doc), rev);
  EXPECT_EQ(mvl_doc_undo_depth(doc), depth);
  EXPECT_EQ(mvldoc::node_stamp(doc, a), stamp);

  // Self, descendant and dead parents are refused and change nothing.
  struct Case {
    uint32_t id, parent;
  } refused[] = {{a, a}, {a, c}, {b, c}, {a, 99}};
  // With the chain a > b > c, the cases are a under itself, a under its grandchild, b under its
  // direct child, and a under an id that was never issued. The first three would close a cycle in
  // the parent links.
  for (const Case& r : refused) {
    mvl_node_desc d = get(doc, r.id);
    const mvl_node_desc before = d;
    d.parent = r.parent;
    EXPECT_EQ(mvl_doc_set(doc, r.id, &d), MVL_ERR_ARGUMENT) << r.id << " under " << r.parent;
    EXPECT_TRUE(doctest::same(get(doc, r.id), before));
  }
  EXPECT_EQ(mvl_doc_set_parent(doc, a, c), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_doc_revision(doc), rev);

  // Non-finite values never enter the document.
  const float inf = std::numeric_limits<float>::infinity();
  float mvl_node_desc::*scalars[] = {&mvl_node_desc::density, &mvl_node_desc::friction,
                                     &mvl_node_desc::restitution, &mvl_node_desc::roughness,
                                     &mvl_node_desc::emissive};
  // Each pass starts from a fresh valid copy and spoils one field, so a refusal can only come from
  // that field.
  for (auto field : scalars) {
    mvl_node_desc d = get(doc, a);
    d.*field = inf;
    EXPECT_EQ(mvl_doc_set(doc, a, &d), MVL_ERR_ARGUMENT);
  }
  mvl_vec3 mvl_node_desc::*vectors[] = {&mvl_node_desc::pos, &mvl_node_desc::scale, &mvl_node_desc::extent,
                                        &mvl_node_desc::center, &mvl_node_desc::rextent, &mvl_node_desc::color};
  // Spoiling just z catches a check that stops at the first components of a vector.
  for (auto field : vectors) {
    mvl_node_desc d = get(doc, a);
    (d.*field).z = std::nanf("");
    EXPECT_EQ(mvl_doc_set(doc, a, &d), MVL_ERR_ARGUMENT);
  }
  mvl_node_desc d = get(doc, a);
  d.rot.w = -inf;
  EXPECT_EQ(mvl_doc_set(doc, a, &d), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_doc_revision(doc), rev);

  // d still carries the infinite rotation, yet the result is the handle error: a bad id is
  // reported ahead of bad values.
  EXPECT_EQ(mvl_doc_set(doc, 0, &d), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_set(doc, a, nullptr), MVL_ERR_HANDLE);

  // A legal reparent keeps the local pose.
  mvl_node_desc moved = get(doc, c);
  moved.pos = {1, 2, 3};
  ASSERT_EQ(mvl_doc_set(doc, c, &moved), MVL_OK);
  ASSERT_EQ(mvl_doc_set_parent(doc, c, 0), MVL_OK);
  EXPECT_EQ(get(doc, c).parent, 0u);
  EXPECT_EQ(get(doc, c).pos.y, 2.0f);
  // The undo name belongs to the newest step, so the reparent was recorded under its own label
  // after the plain set.
  EXPECT_STREQ(mvl_doc_undo_name(doc), "Reparent");
}

TEST(DocNodes, HierarchyOrderChildrenAndFind) {
  Doc doc;
  const uint32_t a = doctest::add(doc, node("a"));        // 1
  const uint32_t b = doctest::add(doc, node("b"));        // 2
  const uint32_t a1 = doctest::add(doc, node("twin", b)); // 3, under b
  const uint32_t a2 = doctest::add(doc, node("x", a));    // 4, under a
  const uint32_t g = doctest::add(doc, node("g", a1));    // 5
  const uint32_t t = doctest::add(doc, node("twin"));     // 6, top level
  // The order goes level by level, and within a level it follows the parents' order, not the ids:
  // x (4) precedes twin (3) because its parent a is listed before b.
  EXPECT_EQ(order(doc), (std::vector<uint32_t>{a, b, t, a2, a1, g}));
  // A top-level node wins over a child with a smaller id.
  EXPECT_EQ(mvl_doc_find(doc, "twin"), t);
  EXPECT_EQ(mvl_doc_find(doc, "nobody"), 0u);
  EXPECT_EQ(mvl_doc_find(doc, nullptr), 0u);

  uint32_t two[2];
  // With a buffer given, the result is the number of ids written, capped by the capacity: 2 here
  // although six nodes exist.
  EXPECT_EQ(mvl_doc_nodes(doc, two, 2), 2u);
  EXPECT_EQ(two[1], b);
  EXPECT_EQ(mvl_doc_children(doc, 0, nullptr, 0), 3u);
  uint32_t kids[8];
  EXPECT_EQ(mvl_doc_children(doc, b, kids, 8), 1u);
  EXPECT_EQ(kids[0], a1);

  // Removing takes the whole subtree.
  ASSERT_EQ(mvl_doc_remove(doc, b), MVL_OK);
  // Nodes b, a1 and g go together, which leaves a, a2 and t.
  EXPECT_EQ(mvl_doc_count(doc), 3u);
  EXPECT_EQ(mvl_doc_valid(doc, g), 0);
  EXPECT_EQ(mvl_doc_remove(doc, b), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_remove(doc, 0), MVL_ERR_HANDLE);
  EXPECT_STREQ(mvl_doc_undo_name(doc), "Delete");
}

TEST(DocNodes, NodeUnderADeadParentIsListedAtTheTop) {
  Doc doc;
  const uint32_t p = doctest::add(doc, node("p"));
  mvl_doc_state* s = mvl_doc_state_capture(doc);
  const uint32_t c = doctest::add(doc, node("c", p));
  mvl_doc_state* with_child = mvl_doc_state_capture(doc);
  // Kill the parent outside a transaction: restore a state without it but
  // with the child.
  with_child->nodes.erase(with_child->nodes.begin());
  EXPECT_EQ(mvl_doc_state_restore(doc, with_child), 1u);
  EXPECT_EQ(order(doc), (std::vector<uint32_t>{c}));
  // The child still names its dead parent, so it is not counted among the children of 0 even
  // though the full listing shows it. Code that walks down from 0 through the children would miss
  // such a node.
  EXPECT_EQ(mvl_doc_children(doc, 0, nullptr, 0), 0u);
  // Restoring does not take over the state; the caller still frees each capture.
  mvl_doc_state_free(s);
  mvl_doc_state_free(with_child);
}

void expect_near(mvl_vec3 v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(DocNodes, WorldTransformsAndWorldSetters) {
  Doc doc;
  // sqrt(0.5) is both the sine and the cosine of 45 degrees, the half angle that a quaternion for
  // a 90 degree turn needs.
  const float h = std::sqrt(0.5f);
  mvl_node_desc parent = node("parent", 0, {10, 0, 0});
  parent.rot = {0, h, 0, h};  // 90 degrees about +Y: +X goes to -Z
  parent.scale = {2, 3, 4};
  const uint32_t p = mvl_doc_add(doc, &parent);
  mvl_node_desc child = node("child", p, {1, 1, 1});
  child.scale = {0.5f, 0.5f, 0.5f};
  const uint32_t c = mvl_doc_add(doc, &child);

  mvl_vec3 pos, scale;
  mvl_quat rot;
  ASSERT_EQ(mvl_doc_world_transform(doc, c, &pos, &rot, &scale), MVL_OK);
  // Scale per axis first (2, 3, 4), then the rotation: (2,3,4) -> (4, 3, -2).
  expect_near(pos, 14, 3, -2);
  // Scales multiply per axis: (2, 3, 4) times 0.5 gives (1, 1.5, 2).
  expect_near(scale, 1, 1.5f, 2);
  EXPECT_NEAR(rot.y, h, 1e-6f);
  EXPECT_EQ(mvl_doc_world_transform(doc, c, nullptr, nullptr, nullptr), MVL_OK);
  EXPECT_EQ(mvl_doc_world_transform(doc, 42, &pos, nullptr, nullptr), MVL_ERR_HANDLE);

  // The setters invert it.
  ASSERT_EQ(mvl_doc_set_world_position(doc, c, {11, 6, -8}), MVL_OK);
  mvl_doc_world_transform(doc, c, &pos, nullptr, nullptr);
  // Working backwards, subtracting the parent position gives (1, 6, -8), undoing the turn gives
  // (8, 6, 1), and dividing by the scale stores a local position of (4, 2, 0.25).
  expect_near(pos, 11, 6, -8);
  ASSERT_EQ(mvl_doc_set_world_rotation(doc, c, {0, 0, 0, 1}), MVL_OK);
  mvl_doc_world_transform(doc, c, nullptr, &rot, nullptr);
  EXPECT_NEAR(rot.y, 0.0f, 1e-6f);
  EXPECT_NEAR(rot.w, 1.0f, 1e-6f);

  // An axis the parent squashes to zero keeps its undivided value.
  mvl_node_desc flat = node("flat");
  flat.scale = {2, 0, 4};
  const uint32_t f = mvl_doc_add(doc, &flat);
  const uint32_t k = doctest::add(doc, node("k", f));
  ASSERT_EQ(mvl_doc_set_world_position(doc, k, {6, 5, 8}), MVL_OK);
  // 6 / 2 = 3 and 8 / 4 = 2, while y keeps 5 because dividing by the zero scale would give a
  // non-finite value, which the document refuses.
  expect_near(get(doc, k).pos, 3, 5, 2);
  // Without a live parent the world position is the local one.
  ASSERT_EQ(mvl_doc_set_world_position(doc, f, {1, 2, 3}), MVL_OK);
  // The node's own zero y scale plays no part here; just a parent's scale affects a position.
  expect_near(get(doc, f).pos, 1, 2, 3);
  EXPECT_EQ(mvl_doc_set_world_position(doc, 0, {1, 2, 3}), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_set_world_rotation(doc, 55, {0, 0, 0, 1}), MVL_ERR_HANDLE);
}

TEST(DocNodes, NullDocumentIsTolerated) {
  mvl_node_desc d = node("x");
  mvl_vec3 v;
  EXPECT_EQ(mvl_doc_get(nullptr, 1, &d), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_valid(nullptr, 1), 0);
  EXPECT_EQ(mvl_doc_count(nullptr), 0u);
  EXPECT_EQ(mvl_doc_nodes(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(mvl_doc_children(nullptr, 0, nullptr, 0), 0u);
  EXPECT_EQ(mvl_doc_find(nullptr, "x"), 0u);
  EXPECT_EQ(mvl_doc_world_transform(nullptr, 1, &v, nullptr, nullptr), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_set(nullptr, 1, &d), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_set_world_position(nullptr, 1, v), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_set_world_rotation(nullptr, 1, {0, 0, 0, 1}), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_set_parent(nullptr, 1, 0), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_add(nullptr, &d), 0u);
  EXPECT_EQ(mvl_doc_remove(nullptr, 1), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_doc_revision(nullptr), 0u);
  EXPECT_EQ(mvl_doc_undo(nullptr), 0);
  EXPECT_EQ(mvl_doc_redo(nullptr), 0);
  EXPECT_STREQ(mvl_doc_undo_name(nullptr), "");
  EXPECT_EQ(mvl_doc_state_capture(nullptr), nullptr);
  EXPECT_EQ(mvl_doc_state_restore(nullptr, nullptr), 0u);
  // These calls return nothing to compare, so the check is that each one comes back without
  // crashing.
  mvl_doc_begin(nullptr, "x");
  mvl_doc_commit(nullptr);
  mvl_doc_abort(nullptr);
  mvl_doc_clear(nullptr);
  mvl_doc_state_free(nullptr);
  mvl_doc_destroy(nullptr);
}

}  // namespace
