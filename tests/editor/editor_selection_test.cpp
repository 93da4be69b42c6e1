// The selection list, the ancestor rule, live transforms and the selection
// centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/editor/editor_fixture.h"

namespace {

using mvl_test::EditorRig;
using mvl_test::node;

std::vector<uint32_t> selection_of(const mvl_editor* ed) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < mvl_editor_selection_count(ed); ++i) ids.push_back(mvl_editor_selected(ed, i));
  return ids;
}

TEST(EditorSelection, OperationSequences) {
  // Each step: select(id, additive), or id ~0u for deselect all.
  struct Op {
    uint32_t id;
    int32_t additive;
  };
  constexpr uint32_t kClear = ~0u;
  struct Case {
    const char* what;
    std::vector<Op> ops;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"one", {{3, 0}}, {3}},
      {"replace", {{3, 0}, {5, 0}}, {5}},
      {"append in order", {{3, 0}, {5, 1}, {1, 1}}, {3, 5, 1}},
      {"toggle off keeps the order", {{3, 1}, {5, 1}, {1, 1}, {5, 1}}, {3, 1}},
      {"toggle back on appends", {{3, 1}, {5, 1}, {3, 1}, {3, 1}}, {5, 3}},
      {"additive 0 does nothing", {{3, 1}, {0, 1}}, {3}},
      {"plain 0 clears", {{3, 1}, {5, 1}, {0, 0}}, {}},
      {"plain reselect of a selected id", {{3, 1}, {5, 1}, {5, 0}}, {5}},
      {"clear", {{3, 1}, {5, 1}, {kClear, 0}}, {}},
      {"after clear", {{3, 1}, {kClear, 0}, {7, 1}}, {7}},
      {"ids the document does not know", {{900, 1}, {901, 1}}, {900, 901}},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    for (const Op& op : c.ops) {
      if (op.id == kClear) {
        mvl_editor_deselect_all(rig.ed);
      } else {
        mvl_editor_select(rig.ed, op.id, op.additive);
      }
    }
    EXPECT_EQ(selection_of(rig.ed), c.expected) << c.what;
    for (uint32_t id : {0u, 1u, 3u, 5u, 7u, 900u}) {
      const bool in = std::find(c.expected.begin(), c.expected.end(), id) != c.expected.end();
      EXPECT_EQ(mvl_editor_is_selected(rig.ed, id), in ? 1 : 0) << c.what << " id " << id;
    }
    EXPECT_EQ(mvl_editor_selected(rig.ed, uint32_t(c.expected.size())), 0u);
  }
}

TEST(EditorSelection, RootsAreTheNodesWithoutASelectedAncestor) {
  EditorRig rig;
  const uint32_t a = rig.add(node("a"));
  const uint32_t b = rig.add(node("b", a));
  const uint32_t c = rig.add(node("c", b));
  const uint32_t d = rig.add(node("d", c));
  const uint32_t other = rig.add(node("other"));

  // A parent and its child: only the parent acts.
  mvl_editor_select(rig.ed, b, 1);
  mvl_editor_select(rig.ed, a, 1);
  EXPECT_EQ(mvl::selection_roots(rig.ed), (std::vector<uint32_t>{a}));

  // An ancestor two levels up counts too; selection order is kept.
  mvl_editor_select(rig.ed, 0, 0);
  for (uint32_t id : {d, other, b}) mvl_editor_select(rig.ed, id, 1);
  EXPECT_EQ(mvl::selection_roots(rig.ed), (std::vector<uint32_t>{other, b}));

  // A dead id has no ancestor and stays a root; it never stands for one.
  mvl_editor_select(rig.ed, 0, 0);
  for (uint32_t id : {c, 999u}) mvl_editor_select(rig.ed, id, 1);
  EXPECT_EQ(mvl::selection_roots(rig.ed), (std::vector<uint32_t>{c, 999u}));

  // The walk stops after as many steps as it is allowed.
  mvl_editor_select(rig.ed, 0, 0);
  for (uint32_t id : {a, d}) mvl_editor_select(rig.ed, id, 1);
  EXPECT_TRUE(mvl::has_selected_ancestor(rig.ed, d, 5));
  EXPECT_TRUE(mvl::has_selected_ancestor(rig.ed, d, 3));
  EXPECT_FALSE(mvl::has_selected_ancestor(rig.ed, d, 2));
  EXPECT_FALSE(mvl::has_selected_ancestor(rig.ed, a, 5));
}

TEST(EditorSelection, LiveTransformWhileEditingIsTheDocumentsWorldPose) {
  EditorRig rig;
  mvl_node_desc parent = node("p", 0, {1, 2, 3});
  parent.rot = mvl::q_axis({0, 1, 0}, 1.5707964f);
  parent.scale = {2, 2, 2};
  const uint32_t p = rig.add(parent);
  mvl_node_desc child_desc = node("c", p, {1, 0, 0});
  child_desc.scale = {1, 3, 1};
  const uint32_t c = rig.add(child_desc);

  mvl_vec3 pos, scale;
  mvl_quat rot;
  ASSERT_EQ(mvl_editor_live_transform(rig.ed, c, &pos, &rot, &scale), 1);
  mvl_vec3 dpos, dscale;
  mvl_quat drot;
  ASSERT_EQ(mvl_doc_world_transform(rig.doc, c, &dpos, &drot, &dscale), MVL_OK);
  EXPECT_EQ(pos.x, dpos.x);
  EXPECT_EQ(pos.y, dpos.y);
  EXPECT_EQ(pos.z, dpos.z);
  EXPECT_EQ(rot.w, drot.w);
  EXPECT_EQ(rot.y, drot.y);
  EXPECT_EQ(scale.y, 6.0f);
  EXPECT_NEAR(pos.x, 1.0f, 1e-5f);  // (1, 0, 0) x 2 turned about +Y lands at -Z
  EXPECT_NEAR(pos.z, 1.0f, 1e-5f);

  mvl_vec3 only = {9, 9, 9};
  EXPECT_EQ(mvl_editor_live_position(rig.ed, c, &only), 1);
  EXPECT_EQ(only.x, pos.x);
  EXPECT_EQ(mvl_editor_live_position(rig.ed, c, nullptr), 0);
  EXPECT_EQ(mvl_editor_live_transform(rig.ed, c, nullptr, nullptr, nullptr), 1);

  only = {9, 9, 9};
  EXPECT_EQ(mvl_editor_live_transform(rig.ed, 77, &only, nullptr, nullptr), 0);
  EXPECT_EQ(only.x, 9.0f);
}

TEST(EditorSelection, LiveTransformWhilePlayingFollowsTheBody) {
  EditorRig rig;
  const uint32_t id = rig.add(mvl_test::offset_crate());
  mvl_node_desc ghost = node("ghost", 0, {4, 0, 0});
  ghost.nobody = 1;
  const uint32_t g = rig.add(ghost);

  const uint32_t body = mvl_scene_body(rig.scene, mvl_doc_sync_entity(rig.sync, id));
  ASSERT_NE(body, 0u);
  rig.record().play_state = mvl::kPlaying;
  mvl_transform t;
  ASSERT_EQ(mvl_body_get(rig.world, body, &t), MVL_OK);
  EXPECT_NEAR(t.position.y, 7.0f, 1e-5f);  // the body sits at the collider centre

  // The live position is 2 below the body, and follows it as it falls.
  mvl_vec3 pos;
  ASSERT_EQ(mvl_editor_live_position(rig.ed, id, &pos), 1);
  EXPECT_NEAR(pos.y, 5.0f, 1e-5f);
  for (int tick = 0; tick < 30; ++tick) mvl_step(rig.world);
  ASSERT_EQ(mvl_body_get(rig.world, body, &t), MVL_OK);
  ASSERT_EQ(mvl_editor_live_position(rig.ed, id, &pos), 1);
  EXPECT_LT(t.position.y, 7.0f);
  EXPECT_NEAR(pos.y, t.position.y - 2.0f, 1e-5f);
  EXPECT_EQ(rig.get(id).pos.y, 5.0f);  // the document keeps its pose

  // A turned body: the offset turns with it.
  const mvl_quat quarter = mvl::q_axis({0, 0, 1}, 1.5707964f);
  ASSERT_EQ(mvl_body_set_transform(rig.world, body, {0, 10, 0}, quarter), MVL_OK);
  mvl_quat rot;
  ASSERT_EQ(mvl_editor_live_transform(rig.ed, id, &pos, &rot, nullptr), 1);
  EXPECT_NEAR(pos.x, 2.0f, 1e-5f);  // (0, 2, 0) turned about +Z is (-2, 0, 0)
  EXPECT_NEAR(pos.y, 10.0f, 1e-5f);
  EXPECT_NEAR(rot.z, quarter.z, 1e-6f);

  // Paused reads the bodies too; a node without a body has no live pose.
  rig.record().play_state = mvl::kPaused;
  EXPECT_EQ(mvl_editor_live_position(rig.ed, id, &pos), 1);
  EXPECT_EQ(mvl_editor_live_position(rig.ed, g, &pos), 0);
  mvl_editor* alone = mvl_editor_create(rig.doc, nullptr);
  alone->play_state = mvl::kPlaying;
  EXPECT_EQ(mvl_editor_live_position(alone, id, &pos), 0);
  mvl_editor_destroy(alone);
}

TEST(EditorSelection, CentreIsTheMeanOfTheLivePositions) {
  EditorRig rig;
  EXPECT_EQ(mvl_editor_selection_center(rig.ed).x, 0.0f);
  const uint32_t a = rig.add(node("a", 0, {1, 0, 0}));
  const uint32_t b = rig.add(node("b", 0, {3, 6, 0}));
  mvl_node_desc ghost = node("ghost", 0, {40, 0, 0});
  ghost.nobody = 1;
  const uint32_t g = rig.add(ghost);

  mvl_editor_select(rig.ed, a, 1);
  mvl_editor_select(rig.ed, 12345, 1);  // unknown: left out
  mvl_editor_select(rig.ed, b, 1);
  mvl_vec3 c = mvl_editor_selection_center(rig.ed);
  EXPECT_FLOAT_EQ(c.x, 2.0f);
  EXPECT_FLOAT_EQ(c.y, 3.0f);

  // While playing, a node without a body drops out of the mean.
  mvl_editor_select(rig.ed, g, 1);
  c = mvl_editor_selection_center(rig.ed);
  EXPECT_FLOAT_EQ(c.x, 44.0f / 3.0f);
  rig.record().play_state = mvl::kPlaying;
  c = mvl_editor_selection_center(rig.ed);
  EXPECT_FLOAT_EQ(c.x, 2.0f);

  mvl_editor_select(rig.ed, 12345, 0);
  c = mvl_editor_selection_center(rig.ed);
  EXPECT_EQ(c.x, 0.0f);
  EXPECT_EQ(c.y, 0.0f);
  EXPECT_EQ(c.z, 0.0f);
}

}  // namespace
