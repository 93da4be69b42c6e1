// Play, pause, stop and keep; the timeline's ends and scrubbing; and the run
// rule: during a run the world owns the bodies' poses, the document the rest.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/editor/editor_fixture.h"

namespace {

using mvl_test::EditorRig;
using mvl_test::node;

constexpr uint32_t kCrate3 = 5;  // the highest crate, starting at y = 4.5

std::vector<mvl_node_desc> descriptions(const EditorRig& rig) {
  std::vector<mvl_node_desc> all;
  for (uint32_t id = 1; id <= 5; ++id) all.push_back(rig.get(id));
  return all;
}

bool same_bytes(const std::vector<mvl_node_desc>& a, const std::vector<mvl_node_desc>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(mvl_node_desc)) == 0;
}

mvl_vec3 velocity(const EditorRig& rig, uint32_t id) {
  mvl_vec3 v{9, 9, 9};
  mvl_body_get_velocity(rig.world, rig.body_of(id), &v, nullptr);
  return v;
}

TEST(EditorPlay, StopRestoresTheDocumentTheBodiesAndTheHistory) {
  EditorRig rig(mvl_test::kDefaultScene);
  const std::vector<mvl_node_desc> before = descriptions(rig);
  const uint32_t depth = mvl_editor_undo_depth(rig.ed);
  mvl_editor_play(rig.ed);
  EXPECT_EQ(mvl_editor_state_get(rig.ed), 1);
  rig.play_ticks(40);
  EXPECT_LT(rig.pose(kCrate3).position.y, 4.0f);
  mvl_vec3 live;
  ASSERT_EQ(mvl_editor_live_position(rig.ed, kCrate3, &live), 1);
  EXPECT_LT(live.y, 4.0f);
  EXPECT_TRUE(same_bytes(descriptions(rig), before));  // the document is left alone

  // Pause keeps the world still; play resumes without capturing again.
  mvl_editor_pause(rig.ed);
  EXPECT_EQ(mvl_editor_state_get(rig.ed), 2);
  const mvl_doc_state* captured = rig.record().captured;
  EXPECT_EQ(mvl_editor_advance(rig.ed, 0.5, nullptr), 0u);
  mvl_editor_play(rig.ed);
  EXPECT_EQ(rig.record().captured, captured);
  rig.play_ticks(5);
  const uint64_t tick = mvl_current_tick(rig.world);

  mvl_editor_stop(rig.ed);
  EXPECT_EQ(mvl_editor_state_get(rig.ed), 0);
  EXPECT_EQ(rig.record().captured, nullptr);
  EXPECT_TRUE(same_bytes(descriptions(rig), before));
  for (uint32_t id = 1; id <= 5; ++id) {
    EXPECT_EQ(rig.pose(id).position.y, before[id - 1].pos.y) << id;
    const mvl_vec3 v = velocity(rig, id);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
  }
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth);
  EXPECT_EQ(mvl_current_tick(rig.world), tick);  // stop does not rewind the world
  // Edit mode again: nothing is simulated and nothing can be scrubbed.
  EXPECT_EQ(mvl_editor_advance(rig.ed, 1.0, nullptr), 0u);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, tick - 1), 0);
  EXPECT_EQ(mvl_editor_timeline_first(rig.ed), tick);
  EXPECT_EQ(mvl_editor_timeline_last(rig.ed), tick);
}

TEST(EditorPlay, KeepThenStopLeavesTheFallenCratesAsOneUndoableStep) {
  EditorRig rig(mvl_test::kDefaultScene);
  const std::vector<mvl_node_desc> before = descriptions(rig);
  const uint32_t depth = mvl_editor_undo_depth(rig.ed);
  mvl_editor_play(rig.ed);
  rig.play_ticks(180);
  EXPECT_EQ(mvl_editor_apply_sim(rig.ed), 5u);  // the ground and four crates have bodies
  mvl_editor_stop(rig.ed);
  // At rest on the Ground's top (the in-house engine's contact holds a crate
  // a hair into it), and the document holds the body's pose as it is.
  for (uint32_t id = 2; id <= 5; ++id) {
    EXPECT_GE(rig.get(id).pos.y, 0.594f) << id;
    EXPECT_LE(rig.get(id).pos.y, 0.6f) << id;
    EXPECT_EQ(rig.get(id).pos.y, rig.pose(id).position.y) << id;
  }
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth + 1);
  EXPECT_STREQ(mvl_editor_undo_name(rig.ed), "Apply simulation");
  ASSERT_EQ(mvl_editor_undo(rig.ed), 1);
  EXPECT_TRUE(same_bytes(descriptions(rig), before));
  EXPECT_EQ(rig.pose(kCrate3).position.y, 4.5f);

  // Keep in edit mode only pulls.
  EXPECT_EQ(mvl_editor_apply_sim(rig.ed), 5u);
  EXPECT_EQ(rig.record().captured, nullptr);
}

TEST(EditorPlay, PlayStartsTheTimelineOnTheNextTick) {
  EditorRig rig(mvl_test::kDefaultScene);
  for (int i = 0; i < 500; ++i) mvl_step(rig.world);
  mvl_editor_play(rig.ed);
  EXPECT_EQ(rig.record().play_start_tick, 501u);
  // Nothing played yet: the timeline is the one current tick.
  EXPECT_EQ(mvl_editor_timeline_first(rig.ed), 500u);
  EXPECT_EQ(mvl_editor_timeline_last(rig.ed), 500u);
  rig.play_ticks(10);
  EXPECT_EQ(mvl_editor_timeline_first(rig.ed), 501u);
  EXPECT_EQ(mvl_editor_timeline_last(rig.ed), 510u);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, 500), 0);
  EXPECT_EQ(mvl_editor_timeline_tick(rig.ed), 510u);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, 501), 1);
  EXPECT_EQ(mvl_editor_timeline_tick(rig.ed), 501u);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, 501), 1);  // already there
}

TEST(EditorPlay, TheRingBoundsTheFirstTick) {
  EditorRig rig(mvl_test::kDefaultScene);
  mvl_editor_play(rig.ed);
  rig.play_ticks(200);
  EXPECT_EQ(mvl_editor_timeline_tick(rig.ed), 200u);
  EXPECT_EQ(mvl_editor_timeline_first(rig.ed), 200u - 119u);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, 80), 0);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, 81), 1);
}

TEST(EditorPlay, AdvanceRunsAtMostEightTicksAndOnlyWhilePlaying) {
  EditorRig rig(mvl_test::kDefaultScene);
  float alpha = 0.0f;
  // Edit mode applies the document every frame.
  mvl_doc_set_world_position(rig.doc, kCrate3, {0, 7, 0});
  EXPECT_EQ(mvl_editor_advance(rig.ed, 1.0, &alpha), 0u);
  EXPECT_EQ(alpha, 1.0f);
  EXPECT_EQ(rig.pose(kCrate3).position.y, 7.0f);
  mvl_editor_play(rig.ed);
  EXPECT_EQ(mvl_editor_advance(rig.ed, 1.0, &alpha), 8u);
  EXPECT_EQ(alpha, 0.0f);  // the backlog was dropped
  EXPECT_EQ(mvl_editor_advance(rig.ed, 0.0, &alpha), 0u);
  EXPECT_EQ(mvl_current_tick(rig.world), 8u);
  mvl_editor_pause(rig.ed);
  alpha = 0.0f;
  EXPECT_EQ(mvl_editor_advance(rig.ed, 1.0, &alpha), 0u);
  EXPECT_EQ(alpha, 1.0f);
  EXPECT_EQ(mvl_current_tick(rig.world), 8u);

  // A null editor and one without a synchroniser.
  EXPECT_EQ(mvl_editor_advance(nullptr, 1.0, &alpha), 0u);
  mvl_editor* bare = mvl_editor_create(rig.doc, nullptr);
  mvl_editor_play(bare);
  EXPECT_EQ(mvl_editor_state_get(bare), 0);
  EXPECT_EQ(mvl_editor_apply_sim(bare), 0u);
  EXPECT_EQ(mvl_editor_scrub(bare, 0), 0);
  mvl_editor_destroy(bare);
  mvl_editor_play(nullptr);
  mvl_editor_pause(nullptr);
  mvl_editor_stop(nullptr);
  EXPECT_EQ(mvl_editor_state_get(nullptr), 0);
  EXPECT_EQ(mvl_editor_apply_sim(nullptr), 0u);
  EXPECT_EQ(mvl_editor_timeline_first(nullptr), 0u);
  EXPECT_EQ(mvl_editor_timeline_last(nullptr), 0u);
  EXPECT_EQ(mvl_editor_timeline_tick(nullptr), 0u);
  EXPECT_EQ(mvl_editor_scrub(nullptr, 0), 0);
  EXPECT_EQ(mvl_editor_set_live_pose(nullptr, 1, {}, {0, 0, 0, 1}), 0);
}

TEST(EditorPlay, ScrubBackAndForwardReachesTheSameWorld) {
  EditorRig rig(mvl_test::kDefaultScene);
  mvl_editor_play(rig.ed);
  rig.play_ticks(300);
  const uint64_t sum = mvl_checksum(rig.world);
  mvl_editor_pause(rig.ed);
  ASSERT_EQ(mvl_editor_scrub(rig.ed, 250), 1);
  EXPECT_EQ(mvl_editor_timeline_tick(rig.ed), 250u);
  EXPECT_EQ(mvl_editor_timeline_last(rig.ed), 300u);
  EXPECT_EQ(mvl_editor_timeline_first(rig.ed), 181u);
  EXPECT_NE(mvl_checksum(rig.world), sum);
  ASSERT_EQ(mvl_editor_scrub(rig.ed, 300), 1);
  EXPECT_EQ(mvl_checksum(rig.world), sum);

  // Nothing lies past the end, and nothing below the first tick.
  mvl_stats stats{};
  mvl_get_stats(rig.world, &stats);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, 301), 0);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, 180), 0);
  mvl_stats after{};
  mvl_get_stats(rig.world, &after);
  EXPECT_EQ(mvl_current_tick(rig.world), 300u);
  EXPECT_EQ(after.steps + after.resimulated_steps, stats.steps + stats.resimulated_steps);

  // A scrub to the first tick while the world is back there keeps the end.
  ASSERT_EQ(mvl_editor_scrub(rig.ed, 181), 1);
  ASSERT_EQ(mvl_editor_scrub(rig.ed, 250), 1);
  EXPECT_EQ(mvl_editor_timeline_first(rig.ed), 181u);
  EXPECT_EQ(mvl_editor_timeline_last(rig.ed), 300u);

  // Resuming below the end branches there: the end is where the world is,
  // and grows again with play. The ring still holds 181 onwards.
  mvl_editor_play(rig.ed);
  EXPECT_EQ(mvl_editor_timeline_last(rig.ed), 250u);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, 251), 0);
  rig.play_ticks(5);
  EXPECT_EQ(mvl_editor_timeline_last(rig.ed), 255u);
  EXPECT_EQ(mvl_editor_timeline_first(rig.ed), 181u);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, 181), 1);
  EXPECT_EQ(mvl_editor_scrub(rig.ed, 255), 1);
  rig.play_ticks(200);
  EXPECT_EQ(mvl_editor_timeline_first(rig.ed), 455u - 119u);
}

TEST(EditorPlay, LivePosesAreTheBodiesLessTheColliderCentre) {
  EditorRig rig;
  const uint32_t id = rig.add(mvl_test::offset_crate());
  EXPECT_EQ(mvl_editor_set_live_pose(rig.ed, id, {0, 0, 0}, {0, 0, 0, 1}), 0);  // edit mode: the document's
  mvl_editor_play(rig.ed);
  rig.play_ticks(10);
  const mvl_transform body = rig.pose(id);
  mvl_vec3 live;
  ASSERT_EQ(mvl_editor_live_position(rig.ed, id, &live), 1);
  EXPECT_EQ(live.x, body.position.x);
  EXPECT_EQ(live.y, body.position.y - 2.0f);
  EXPECT_EQ(rig.get(id).pos.y, 5.0f);

  // Setting the live pose puts the body 2 above the node's origin.
  const mvl_quat turned = mvl::q_axis({0, 0, 1}, 3.14159265f / 2.0f);
  EXPECT_EQ(mvl_editor_set_live_pose(rig.ed, id, {1, 2, 3}, turned), 1);
  const mvl_transform t = rig.pose(id);
  EXPECT_NEAR(t.position.x, -1.0f, 1e-5f);  // the centre turned with the body
  EXPECT_NEAR(t.position.y, 2.0f, 1e-5f);
  EXPECT_NEAR(t.position.z, 3.0f, 1e-5f);
  EXPECT_EQ(rig.get(id).pos.y, 5.0f);
  EXPECT_EQ(mvl_editor_set_live_pose(rig.ed, 999, {}, {0, 0, 0, 1}), 0);
}

// One edit during a run: what happened to the body, its velocities and the
// timeline.
struct RunEdit {
  const char* what;
  std::function<void(EditorRig&)> edit;
  bool moved, new_handle, velocities_kept;
};

// A Move or Scale drag on crate 3's X handle by one unit, over `updates`
// frames; the handle must stay the same until the release.
void drag_crate(EditorRig& rig, int32_t mode, int updates) {
  mvl_editor_select(rig.ed, kCrate3, 0);
  mvl_editor_gizmo_mode(rig.ed, mode);
  const mvl_vec3 c = mvl_editor_selection_center(rig.ed);
  const float s = mvl_editor_gizmo_scale(rig.ed);
  const auto a = rig.pixel({c.x + 0.5f * s, c.y, c.z});
  const uint32_t body = rig.body_of(kCrate3);
  mvl_editor_drag_begin(rig.ed, 1, a.x, a.y);
  ASSERT_EQ(mvl_editor_dragging(rig.ed), 1);
  for (int i = 1; i <= updates; ++i) {
    const auto b = rig.pixel({c.x + 0.5f * s + float(i) / float(updates), c.y, c.z});
    mvl_editor_drag_update(rig.ed, b.x, b.y);
    EXPECT_EQ(rig.body_of(kCrate3), body) << "update " << i;
  }
  mvl_editor_drag_end(rig.ed);
}

TEST(EditorPlay, TheRunRule) {
  const auto set = [](EditorRig& rig, void (*change)(mvl_node_desc&)) {
    mvl_node_desc d = rig.get(kCrate3);
    change(d);
    mvl_doc_set(rig.doc, kCrate3, &d);
    mvl_editor_resync(rig.ed);
  };
  const RunEdit edits[] = {
      {"colour", [&](EditorRig& r) { set(r, [](mvl_node_desc& d) { d.color = {1, 0, 0}; }); }, false, false, true},
      {"friction", [&](EditorRig& r) { set(r, [](mvl_node_desc& d) { d.friction = 0.1f; }); }, false, true, true},
      {"scale by mvl_doc_set", [&](EditorRig& r) { set(r, [](mvl_node_desc& d) { d.scale = {2, 2, 2}; }); }, false,
       true, true},
      {"Scale drag over 30 updates", [](EditorRig& r) { drag_crate(r, 2, 30); }, false, true, true},
      {"Move drag", [](EditorRig& r) { drag_crate(r, 0, 3); }, true, false, true},
      {"delete", [](EditorRig& r) {
         mvl_editor_select(r.ed, kCrate3, 0);
         mvl_editor_delete_selection(r.ed);
       }, false, true, false},
      {"undo of an earlier Move", [](EditorRig& r) { ASSERT_EQ(mvl_editor_undo(r.ed), 1); }, false, false, true},
  };
  for (const RunEdit& e : edits) {
    SCOPED_TRACE(e.what);
    EditorRig rig(mvl_test::kDefaultScene);
    rig.host_camera();
    mvl_editor_select(rig.ed, kCrate3, 0);
    mvl_editor_move_selection(rig.ed, {0, 0, 1});  // the earlier Move
    const std::vector<mvl_node_desc> captured = descriptions(rig);
    mvl_editor_play(rig.ed);
    rig.play_ticks(30);
    const uint64_t tick = mvl_current_tick(rig.world);
    ASSERT_EQ(mvl_editor_timeline_first(rig.ed), 1u);
    const uint32_t body = rig.body_of(kCrate3);
    const mvl_transform pose = rig.pose(kCrate3);
    const mvl_vec3 v = velocity(rig, kCrate3);
    ASSERT_LT(v.y, -1.0f);
    const mvl_vec3 doc_pos = rig.get(kCrate3).pos;

    e.edit(rig);

    const uint32_t now = rig.body_of(kCrate3);
    EXPECT_EQ(now != body, e.new_handle);
    EXPECT_EQ(mvl_body_valid(rig.world, body), e.new_handle ? 0 : 1);
    if (now) {
      const mvl_transform t = rig.pose(kCrate3);
      const bool moved = t.position.x != pose.position.x || t.position.y != pose.position.y ||
                         t.position.z != pose.position.z;
      EXPECT_EQ(moved, e.moved);
      EXPECT_EQ(t.position.y, pose.position.y);  // any move went along X only
      const mvl_vec3 w = velocity(rig, kCrate3);
      EXPECT_EQ(w.x == v.x && w.y == v.y && w.z == v.z, e.velocities_kept);
      // A pose the document holds is never the simulated one.
      if (mvl_doc_valid(rig.doc, kCrate3)) {
        EXPECT_NE(rig.get(kCrate3).pos.y, pose.position.y);
      }
    }
    if (e.moved) {
      EXPECT_EQ(rig.get(kCrate3).pos.x, doc_pos.x);  // a Move drag leaves the document
    }
    // The world changed outside the log at this tick: the history restarts.
    EXPECT_EQ(mvl_editor_timeline_first(rig.ed), tick);
    EXPECT_EQ(mvl_editor_timeline_last(rig.ed), tick);
    EXPECT_EQ(rig.record().play_start_tick, tick + 1);
    EXPECT_EQ(mvl_editor_scrub(rig.ed, tick - 1), 0);
    rig.play_ticks(3);
    EXPECT_EQ(mvl_editor_timeline_first(rig.ed), tick + 1);
    EXPECT_EQ(mvl_editor_timeline_last(rig.ed), tick + 3);
    EXPECT_EQ(mvl_editor_scrub(rig.ed, tick + 1), 1);

    // Stop still puts everything back as captured.
    mvl_editor_stop(rig.ed);
    EXPECT_TRUE(same_bytes(descriptions(rig), captured));
    EXPECT_EQ(rig.pose(kCrate3).position.y, captured[kCrate3 - 1].pos.y);
  }
}

TEST(EditorPlay, DragsDuringARun) {
  EditorRig rig(mvl_test::kDefaultScene);
  rig.host_camera();
  const std::vector<mvl_node_desc> before = descriptions(rig);
  mvl_editor_play(rig.ed);
  rig.play_ticks(20);
  const mvl_transform start = rig.pose(kCrate3);
  const uint32_t depth = mvl_editor_undo_depth(rig.ed);

  // A Move drag starts from the simulated pose and teleports the body.
  mvl_editor_select(rig.ed, kCrate3, 0);
  const mvl_vec3 c = mvl_editor_selection_center(rig.ed);
  EXPECT_EQ(c.y, start.position.y);
  const float s = mvl_editor_gizmo_scale(rig.ed);
  const auto a = rig.pixel({c.x + 0.5f * s, c.y, c.z});
  const auto b = rig.pixel({c.x + 0.5f * s + 1.0f, c.y, c.z});
  mvl_editor_drag_begin(rig.ed, 1, a.x, a.y);
  mvl_editor_drag_update(rig.ed, b.x, b.y);
  EXPECT_NEAR(rig.pose(kCrate3).position.x, start.position.x + 1.0f, 1e-4f);
  EXPECT_EQ(rig.pose(kCrate3).position.y, start.position.y);
  EXPECT_TRUE(same_bytes(descriptions(rig), before));

  // Cancelling puts the body back too.
  mvl_editor_drag_cancel(rig.ed);
  EXPECT_EQ(rig.pose(kCrate3).position.x, start.position.x);
  EXPECT_EQ(rig.pose(kCrate3).position.y, start.position.y);
  EXPECT_TRUE(same_bytes(descriptions(rig), before));
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth);

  // Moving the selection while playing teleports too.
  mvl_editor_move_selection(rig.ed, {0, 0, 2});
  EXPECT_EQ(rig.pose(kCrate3).position.z, start.position.z + 2.0f);
  EXPECT_TRUE(same_bytes(descriptions(rig), before));
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth);

  // Stop during a drag cancels it first.
  mvl_editor_drag_begin(rig.ed, 1, a.x, a.y);
  ASSERT_EQ(mvl_editor_dragging(rig.ed), 1);
  mvl_editor_stop(rig.ed);
  EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
  EXPECT_TRUE(same_bytes(descriptions(rig), before));
  EXPECT_EQ(mvl_editor_undo(rig.ed), 1);  // no transaction was left open
}

TEST(EditorPlay, PlayDuringADragCancelsIt) {
  EditorRig rig(mvl_test::kDefaultScene);
  rig.host_camera();
  const std::vector<mvl_node_desc> before = descriptions(rig);
  const uint32_t depth = mvl_editor_undo_depth(rig.ed);
  mvl_editor_select(rig.ed, kCrate3, 0);
  const mvl_vec3 c = mvl_editor_selection_center(rig.ed);
  const float s = mvl_editor_gizmo_scale(rig.ed);
  const auto a = rig.pixel({c.x + 0.5f * s, c.y, c.z});
  const auto b = rig.pixel({c.x + 0.5f * s + 1.0f, c.y, c.z});
  mvl_editor_drag_begin(rig.ed, 1, a.x, a.y);
  mvl_editor_drag_update(rig.ed, b.x, b.y);
  ASSERT_FALSE(same_bytes(descriptions(rig), before));
  mvl_editor_play(rig.ed);
  EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
  EXPECT_EQ(mvl_editor_state_get(rig.ed), 1);
  EXPECT_TRUE(same_bytes(descriptions(rig), before));
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth);
  EXPECT_EQ(rig.pose(kCrate3).position.x, before[kCrate3 - 1].pos.x);
  rig.play_ticks(10);
  mvl_editor_stop(rig.ed);
  EXPECT_TRUE(same_bytes(descriptions(rig), before));  // the capture is the undragged scene
}

}  // namespace

namespace {

// The run's nodes, bodies and steps: stop takes them all back, so an undo
// afterwards starts from the document as it was before play, also when a
// step from before play was undone during the run and a new step of the run
// then emptied the redo stack.
TEST(EditorPlay, StopForgetsWhatTheRunMade) {
  EditorRig rig(mvl_test::kDefaultScene);
  const uint32_t depth = mvl_editor_undo_depth(rig.ed);
  const std::string below = mvl_editor_undo_name(rig.ed);
  mvl_editor_play(rig.ed);
  rig.play_ticks(10);
  ASSERT_EQ(mvl_editor_undo(rig.ed), 1);  // crate3 goes for the run
  ASSERT_EQ(mvl_doc_valid(rig.doc, kCrate3), 0);
  mvl_editor_select(rig.ed, kCrate3 - 1, 0);
  ASSERT_EQ(mvl_editor_duplicate_selection(rig.ed), 1u);
  ASSERT_EQ(mvl_editor_duplicate_selection(rig.ed), 1u);
  ASSERT_EQ(mvl_editor_undo(rig.ed), 1);  // the second copy, a step of the run
  mvl_editor_select(rig.ed, kCrate3 - 1, 0);
  ASSERT_EQ(mvl_editor_duplicate_selection(rig.ed), 1u);
  const uint32_t copy = mvl_editor_selected(rig.ed, 0);
  ASSERT_NE(rig.body_of(copy), 0u);
  const uint32_t copy_body = rig.body_of(copy);
  mvl_editor_stop(rig.ed);
  EXPECT_EQ(mvl_doc_count(rig.doc), 5u);
  EXPECT_EQ(mvl_doc_valid(rig.doc, kCrate3), 1);
  EXPECT_EQ(mvl_editor_selection_count(rig.ed), 0u);  // the copy's id was pruned
  EXPECT_EQ(mvl_body_valid(rig.world, copy_body), 0);
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth);
  EXPECT_EQ(mvl_editor_redo_depth(rig.ed), 0u);
  EXPECT_EQ(mvl_editor_undo_name(rig.ed), below);
  // The first undo takes the last step from before play: crate3 goes.
  ASSERT_EQ(mvl_editor_undo(rig.ed), 1);
  EXPECT_EQ(mvl_doc_count(rig.doc), 4u);
  EXPECT_EQ(mvl_doc_valid(rig.doc, kCrate3), 0);
}

}  // namespace

namespace {

// A Scale drag on the XY square of the offset crate (collider centre (0, 1, 0)
// at scale 2) during a run, growing it 1.5 times about its own origin. Nothing
// is simulated meanwhile, so the node's origin must not move.
struct OffsetScale {
  EditorRig rig;
  uint32_t id = 0;
  mvl_vec3 origin{};
  mvl_vec3 fall{};
  OffsetScale() {
    rig.look({0, 5, 12}, {0, 5, 0});
    id = rig.add(mvl_test::offset_crate());
    mvl_editor_play(rig.ed);
    rig.play_ticks(10);
    mvl_editor_pause(rig.ed);
    EXPECT_EQ(mvl_editor_live_position(rig.ed, id, &origin), 1);
    fall = velocity(rig, id);
    EXPECT_LT(fall.y, 0.0f);
    mvl_editor_select(rig.ed, id, 0);
    mvl_editor_gizmo_mode(rig.ed, 2);
    const float s = mvl_editor_gizmo_scale(rig.ed);
    const auto a = rig.pixel({origin.x + 0.3f * s, origin.y + 0.4f * s, origin.z});
    const auto b = rig.pixel({origin.x + 0.6f * s, origin.y + 0.8f * s, origin.z});
    mvl_editor_drag_begin(rig.ed, 4, a.x, a.y);
    EXPECT_EQ(mvl_editor_dragging(rig.ed), 1);
    mvl_editor_drag_update(rig.ed, b.x, b.y);
    EXPECT_NEAR(rig.get(id).scale.y, 3.0f, 1e-3f);
  }
  void expect_origin_kept() {
    mvl_vec3 now{};
    ASSERT_EQ(mvl_editor_live_position(rig.ed, id, &now), 1);
    EXPECT_NEAR(now.x, origin.x, 1e-4f);
    EXPECT_NEAR(now.y, origin.y, 1e-4f);
    EXPECT_NEAR(now.z, origin.z, 1e-4f);
    const mvl_vec3 v = velocity(rig, id);  // the body, new or old, still falls as it did
    EXPECT_EQ(v.x, fall.x);
    EXPECT_EQ(v.y, fall.y);
    EXPECT_EQ(v.z, fall.z);
  }
};

TEST(EditorPlay, ScaleDragDuringARunKeepsTheOriginOfAnOffsetCollider) {
  OffsetScale kept;
  mvl_editor_drag_end(kept.rig.ed);
  EXPECT_NEAR(kept.rig.get(kept.id).scale.y, 3.0f, 1e-3f);
  kept.expect_origin_kept();

  OffsetScale cancelled;
  mvl_editor_drag_cancel(cancelled.rig.ed);
  EXPECT_EQ(cancelled.rig.get(cancelled.id).scale.y, 2.0f);
  cancelled.expect_origin_kept();
}

}  // namespace
