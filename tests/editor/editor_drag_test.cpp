// Gizmo drags in edit mode: the plane, the three motions, snapping, the scale
// floor, the ancestor rule, undo steps and cancelling; moving the selection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/editor/editor_fixture.h"

namespace {

using mvl_test::EditorRig;
using mvl_test::node;

constexpr float kDeg = 3.14159265f / 180.0f;

// Where the mouse is: a world point relative to the pivot in gizmo sizes, a
// world offset from the press point, or a screen angle (degrees, y down)
// 100 pixels around the pivot's pixel.
struct Pointer {
  enum Kind { gizmo, from_press, screen } kind;
  mvl_vec3 v;
};

struct Step {
  Pointer at;
  std::vector<mvl_vec3> world;  // every node's world position afterwards
  mvl_vec3 scale;               // the first node's local scale
  float degrees;                // the first node's turn about the handle's axis
};

struct NodeAt {
  mvl_vec3 pos;
  int parent;  // index of an earlier node, -1 for a root
};

struct Case {
  const char* what;
  int32_t mode, handle;
  float snap_t, snap_r, snap_s;
  std::vector<NodeAt> nodes;  // all selected, in reverse order (children first)
  Pointer press;
  std::vector<Step> steps;
  uint32_t undo_steps;  // after the release
  const char* undo_name;
};

mvl_vec3 axis_of(int32_t handle) {
  return handle == 1 ? mvl_vec3{1, 0, 0} : handle == 2 ? mvl_vec3{0, 1, 0} : mvl_vec3{0, 0, 1};
}

const Case kCases[] = {
    {"X arrow, snap 0.5, y and z unchanged",
     0, 1, 0.5f, 0, 0,
     {{{0, 1, 0}, -1}},
     {Pointer::gizmo, {0.5f, 0, 0}},
     {{{Pointer::from_press, {0.74f, 0.3f, 0}}, {{0.5f, 1, 0}}, {1, 1, 1}, 0},
      {{Pointer::from_press, {0.76f, -0.2f, 0}}, {{1.0f, 1, 0}}, {1, 1, 1}, 0}},
     1, "Move"},
    {"no motion, no step",
     0, 1, 0, 0, 0,
     {{{0, 1, 0}, -1}},
     {Pointer::gizmo, {0.5f, 0, 0}},
     {{{Pointer::from_press, {0, 0, 0}}, {{0, 1, 0}}, {1, 1, 1}, 0}},
     0, "Add"},
    {"XY plane, no snap",
     0, 4, 0, 0, 0,
     {{{0, 1, 0}, -1}},
     {Pointer::gizmo, {0.3f, 0.3f, 0}},
     {{{Pointer::from_press, {0.25f, -0.5f, 0}}, {{0.25f, 0.5f, 0}}, {1, 1, 1}, 0}},
     1, "Move"},
    {"XY plane scale: (|b| - |a|) / s0 + 1, nodes at x -1 and 1",
     2, 4, 0, 0, 0,
     {{{-1, 0, 0}, -1}, {{1, 0, 0}, -1}},
     {Pointer::gizmo, {0.3f, 0.4f, 0}},  // |a| = 0.5 s0
     {{{Pointer::gizmo, {0.6f, 0.8f, 0}}, {{-1.5f, 0, 0}, {1.5f, 0, 0}}, {1.5f, 1.5f, 1.5f}, 0},
      {{Pointer::gizmo, {0.9f, 1.2f, 0}}, {{-2, 0, 0}, {2, 0, 0}}, {2, 2, 2}, 0},
      {{Pointer::gizmo, {0.15f, 0.2f, 0}}, {{-0.75f, 0, 0}, {0.75f, 0, 0}}, {0.75f, 0.75f, 0.75f}, 0}},
     1, "Scale"},
    {"X scale, snap 0.25, the 0.01 floor",
     2, 1, 0, 0, 0.25f,
     {{{0, 0, 0}, -1}},
     {Pointer::gizmo, {0.5f, 0, 0}},
     {{{Pointer::gizmo, {0.9f, 0.2f, 0}}, {{0, 0, 0}}, {1.5f, 1, 1}, 0},  // 1.4 snaps to 1.5
      {{Pointer::gizmo, {-2.0f, 0, 0}}, {{0, 0, 0}}, {0.01f, 1, 1}, 0}},
     1, "Scale"},
    {"edge-on Y ring, snap 15: 20 and 23 degrees",
     1, 2, 0, 15, 0,
     {{{-1, 0, 0}, -1}, {{1, 0, 0}, -1}},
     {Pointer::screen, {0, 0, 0}},
     {{{Pointer::screen, {-20, 0, 0}},
       {{-std::cos(15 * kDeg), 0, std::sin(15 * kDeg)}, {std::cos(15 * kDeg), 0, -std::sin(15 * kDeg)}}, {1, 1, 1}, 15},
      {{Pointer::screen, {-23, 0, 0}},
       {{-std::cos(30 * kDeg), 0, std::sin(30 * kDeg)}, {std::cos(30 * kDeg), 0, -std::sin(30 * kDeg)}}, {1, 1, 1}, 30}},
     1, "Rotate"},
    {"Z ring through its plane: a quarter turn",
     1, 3, 0, 0, 0,
     {{{-1, 0, 0}, -1}, {{1, 0, 0}, -1}},
     {Pointer::gizmo, {1, 0, 0}},
     {{{Pointer::gizmo, {0, 1, 0}}, {{0, -1, 0}, {0, 1, 0}}, {1, 1, 1}, 90}},
     1, "Rotate"},
    {"parent and child selected: only the parent moves",
     0, 1, 0, 0, 0,
     {{{0, 0, 0}, -1}, {{1, 0, 0}, 0}},
     {Pointer::gizmo, {0.5f, 0, 0}},
     {{{Pointer::from_press, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}, {1, 1, 1}, 0}},
     1, "Move"},
};

TEST(EditorDrag, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EditorRig rig;
    std::vector<uint32_t> ids;
    for (const NodeAt& n : c.nodes) ids.push_back(rig.add(node("n", n.parent < 0 ? 0 : ids[n.parent], n.pos)));
    for (size_t i = ids.size(); i-- > 0;) mvl_editor_select(rig.ed, ids[i], 1);
    const mvl_vec3 pivot = mvl_editor_selection_center(rig.ed);
    rig.look(mvl::v_add(pivot, {0, 0, 10}), pivot);
    mvl_editor_gizmo_mode(rig.ed, c.mode);
    mvl_editor_snap(rig.ed, c.snap_t, c.snap_r, c.snap_s);
    const float s0 = mvl_editor_gizmo_scale(rig.ed);
    const uint32_t depth = mvl_editor_undo_depth(rig.ed);

    const auto pivot_px = rig.pixel(pivot);
    mvl_vec3 press{};
    const auto pixel_of = [&](const Pointer& p) {
      if (p.kind == Pointer::screen) {
        const float a = p.v.x * kDeg;
        return EditorRig::Pixel{pivot_px.x + 100.0f * std::cos(a), pivot_px.y + 100.0f * std::sin(a)};
      }
      const mvl_vec3 w = p.kind == Pointer::gizmo ? mvl::v_add(pivot, mvl::v_scale(p.v, s0)) : mvl::v_add(press, p.v);
      return rig.pixel(w);
    };
    if (c.press.kind == Pointer::gizmo) press = mvl::v_add(pivot, mvl::v_scale(c.press.v, s0));
    const auto at = pixel_of(c.press);
    mvl_editor_drag_begin(rig.ed, c.handle, at.x, at.y);
    ASSERT_EQ(mvl_editor_dragging(rig.ed), 1);

    for (const Step& step : c.steps) {
      const auto px = pixel_of(step.at);
      mvl_editor_drag_update(rig.ed, px.x, px.y);
      for (size_t i = 0; i < ids.size(); ++i) {
        mvl_vec3 w;
        ASSERT_EQ(mvl_doc_world_transform(rig.doc, ids[i], &w, nullptr, nullptr), MVL_OK);
        EXPECT_NEAR(w.x, step.world[i].x, 1e-4f) << "node " << i;
        EXPECT_NEAR(w.y, step.world[i].y, 1e-4f) << "node " << i;
        EXPECT_NEAR(w.z, step.world[i].z, 1e-4f) << "node " << i;
        // The body follows in the same frame.
        const mvl_transform t = rig.pose(ids[i]);
        EXPECT_NEAR(t.position.x, w.x, 1e-5f);
        EXPECT_NEAR(t.position.y, w.y, 1e-5f);
      }
      const mvl_node_desc d = rig.get(ids[0]);
      EXPECT_NEAR(d.scale.x, step.scale.x, 1e-5f);
      EXPECT_NEAR(d.scale.y, step.scale.y, 1e-5f);
      EXPECT_NEAR(d.scale.z, step.scale.z, 1e-5f);
      const mvl_quat q = mvl::q_axis(axis_of(c.handle), step.degrees * kDeg);
      EXPECT_NEAR(std::fabs(mvl::q_dot(d.rot, q)), 1.0f, 1e-5f) << "turned by " << step.degrees;
    }
    mvl_editor_drag_end(rig.ed);
    EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
    EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth + c.undo_steps);
    EXPECT_STREQ(mvl_editor_undo_name(rig.ed), c.undo_name);
  }
}

TEST(EditorDrag, AChildOfATurnedParentMovesAlongTheWorldAxis) {
  EditorRig rig;
  mvl_node_desc p = node("parent", 0, {0, 0, 0});
  p.rot = mvl::q_axis({0, 1, 0}, 90 * kDeg);
  p.scale = {2, 2, 2};
  const uint32_t parent = rig.add(p);
  const uint32_t child = rig.add(node("child", parent, {1, 0, 0}));  // world (0, 0, -2)
  mvl_editor_select(rig.ed, child, 0);
  rig.look({0, 0, 8}, {0, 0, -2});
  const float s0 = mvl_editor_gizmo_scale(rig.ed);
  const mvl_vec3 grab{0.5f * s0, 0, -2};
  const auto a = rig.pixel(grab);
  const auto b = rig.pixel({grab.x + 1.0f, 0, -2});
  mvl_editor_drag_begin(rig.ed, 1, a.x, a.y);
  mvl_editor_drag_update(rig.ed, b.x, b.y);
  mvl_editor_drag_end(rig.ed);
  mvl_vec3 w;
  mvl_doc_world_transform(rig.doc, child, &w, nullptr, nullptr);
  EXPECT_NEAR(w.x, 1.0f, 1e-4f);
  EXPECT_NEAR(w.y, 0.0f, 1e-4f);
  EXPECT_NEAR(w.z, -2.0f, 1e-4f);
}

// A capsule turned -60 degrees about Z in Scale mode: its handles are drawn
// along its own axes, the ones a scale stretches, and dragging the Y handle
// 80 pixels out along its drawn line stretches the capsule along that line
// alone. Move keeps the world axes.
TEST(EditorDrag, TheScaleHandlesLieAlongTheAxesTheyScale) {
  EditorRig rig;
  mvl_node_desc d = node("capsule");
  d.shape = 2;
  d.rot = mvl::q_axis({0, 0, 1}, -60 * kDeg);
  const uint32_t id = rig.add(d);
  mvl_editor_select(rig.ed, id, 0);
  rig.look({0, 0, 10}, {0, 0, 0});
  const mvl_vec3 up = mvl::q_rotate(d.rot, {0, 1, 0});  // (sin 60, cos 60, 0)
  const auto shaft_of = [&](int32_t handle) {
    std::vector<mvl_gizmo_line> lines(mvl_editor_gizmo_lines(rig.ed, nullptr, 0));
    mvl_editor_gizmo_lines(rig.ed, lines.data(), uint32_t(lines.size()));
    for (const mvl_gizmo_line& l : lines) {
      if (l.handle == handle) return mvl::v_normalize(mvl::v_sub(l.end, l.start));
    }
    return mvl_vec3{0, 0, 0};
  };
  const auto expect_along = [](mvl_vec3 got, mvl_vec3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
  };
  expect_along(shaft_of(2), {0, 1, 0}, "Move: world up");
  mvl_editor_gizmo_mode(rig.ed, 2);
  expect_along(shaft_of(1), mvl::q_rotate(d.rot, {1, 0, 0}), "Scale: the capsule's X");
  expect_along(shaft_of(2), up, "Scale: the capsule's Y");
  expect_along(shaft_of(3), {0, 0, 1}, "Scale: the capsule's Z");

  // What is drawn is what is grabbed: the middle of the tilted Y shaft.
  const float s0 = mvl_editor_gizmo_scale(rig.ed);
  const auto grab = rig.pixel(mvl::v_scale(up, 0.5f * s0));
  EXPECT_EQ(mvl_editor_gizmo_hit(rig.ed, grab.x, grab.y), 2);
  const auto tip = rig.pixel(mvl::v_scale(up, s0));
  const float dx = tip.x - grab.x, dy = tip.y - grab.y, len = std::sqrt(dx * dx + dy * dy);
  mvl_editor_drag_begin(rig.ed, 2, grab.x, grab.y);
  ASSERT_EQ(mvl_editor_dragging(rig.ed), 1);
  mvl_editor_drag_update(rig.ed, grab.x + 80.0f * dx / len, grab.y + 80.0f * dy / len);
  mvl_editor_drag_end(rig.ed);
  const mvl_node_desc after = rig.get(id);
  // 80 pixels of a 90-pixel gizmo along its own line: a factor of 1 + 8/9.
  EXPECT_NEAR(after.scale.y, 1.0f + 80.0f / 90.0f, 1e-3f);
  EXPECT_NEAR(after.scale.x, 1.0f, 1e-6f);
  EXPECT_NEAR(after.scale.z, 1.0f, 1e-6f);
  mvl_vec3 w;
  ASSERT_EQ(mvl_doc_world_transform(rig.doc, id, &w, nullptr, nullptr), MVL_OK);
  EXPECT_NEAR(mvl::v_length(w), 0.0f, 1e-5f) << "a single node scales about itself";
}

// Two turned nodes scaled apart along the first one's axis: their offsets
// from the centre grow along that axis only.
TEST(EditorDrag, ATurnedScaleMovesTheNodesAlongItsAxis) {
  EditorRig rig;
  const mvl_quat turn = mvl::q_axis({0, 0, 1}, 90 * kDeg);  // X becomes world Y
  mvl_node_desc a = node("a", 0, {0, -1, 0}), b = node("b", 0, {0, 1, 0});
  a.rot = b.rot = turn;
  const uint32_t ia = rig.add(a), ib = rig.add(b);
  mvl_editor_select(rig.ed, ia, 0);
  mvl_editor_select(rig.ed, ib, 1);
  rig.look({0, 0, 10}, {0, 0, 0});
  mvl_editor_gizmo_mode(rig.ed, 2);
  const float s0 = mvl_editor_gizmo_scale(rig.ed);
  const auto from = rig.pixel({0, 0.5f * s0, 0});
  const auto to = rig.pixel({0, 1.5f * s0, 0});  // one gizmo size further: factor 2
  mvl_editor_drag_begin(rig.ed, 1, from.x, from.y);
  ASSERT_EQ(mvl_editor_dragging(rig.ed), 1);
  mvl_editor_drag_update(rig.ed, to.x, to.y);
  mvl_editor_drag_end(rig.ed);
  EXPECT_NEAR(rig.get(ia).scale.x, 2.0f, 1e-3f);
  EXPECT_NEAR(rig.get(ia).scale.y, 1.0f, 1e-6f);
  mvl_vec3 wa, wb;
  ASSERT_EQ(mvl_doc_world_transform(rig.doc, ia, &wa, nullptr, nullptr), MVL_OK);
  ASSERT_EQ(mvl_doc_world_transform(rig.doc, ib, &wb, nullptr, nullptr), MVL_OK);
  EXPECT_NEAR(wa.y, -2.0f, 1e-3f);
  EXPECT_NEAR(wb.y, 2.0f, 1e-3f);
  EXPECT_NEAR(wa.x, 0.0f, 1e-4f);
  EXPECT_NEAR(wb.x, 0.0f, 1e-4f);
}

TEST(EditorDrag, CancelPutsEveryDescriptionBackWithNoStep) {
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    EditorRig rig(mvl_test::kDefaultScene);
    rig.host_camera();
    for (uint32_t id = 2; id <= 5; ++id) mvl_editor_select(rig.ed, id, 1);
    std::vector<mvl_node_desc> before;
    for (uint32_t id = 1; id <= 5; ++id) before.push_back(rig.get(id));
    const uint32_t depth = mvl_editor_undo_depth(rig.ed);
    mvl_editor_gizmo_mode(rig.ed, mode);
    const auto c = rig.pixel(mvl_editor_selection_center(rig.ed));
    mvl_editor_drag_begin(rig.ed, 4, c.x + 20, c.y - 20);
    ASSERT_EQ(mvl_editor_dragging(rig.ed), 1);
    for (int i = 1; i <= 5; ++i) mvl_editor_drag_update(rig.ed, c.x + 20 + 13 * i, c.y - 20 - 7 * i);
    const mvl_node_desc dragged = rig.get(2);
    ASSERT_NE(std::memcmp(&before[1], &dragged, sizeof dragged), 0);  // something moved
    mvl_editor_drag_cancel(rig.ed);
    EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
    for (uint32_t id = 1; id <= 5; ++id) {
      const mvl_node_desc now = rig.get(id);
      EXPECT_EQ(std::memcmp(&before[id - 1], &now, sizeof now), 0) << id;
      const mvl_transform t = rig.pose(id);
      EXPECT_NEAR(t.position.y, before[id - 1].pos.y, 1e-6f) << id;  // the bodies too
    }
    EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth);
    EXPECT_EQ(mvl_editor_redo_depth(rig.ed), 0u);
    // The transaction is closed: undo works again.
    EXPECT_EQ(mvl_editor_undo(rig.ed), 1);
  }
}

TEST(EditorDrag, BeginRefusals) {
  EditorRig rig;
  const uint32_t id = rig.add(node("n"));
  rig.look({0, 0, 10}, {0, 0, 0});
  // No selection, handle 0, a dead selection, a null editor.
  mvl_editor_drag_begin(rig.ed, 1, 700, 360);
  EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
  mvl_editor_select(rig.ed, id, 0);
  mvl_editor_drag_begin(rig.ed, 0, 700, 360);
  EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
  mvl_editor_select(rig.ed, 999, 0);
  mvl_editor_drag_begin(rig.ed, 1, 700, 360);
  EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
  mvl_editor_drag_begin(nullptr, 1, 0, 0);
  mvl_editor_drag_update(nullptr, 0, 0);
  mvl_editor_drag_end(nullptr);
  mvl_editor_drag_cancel(nullptr);
  EXPECT_EQ(mvl_editor_dragging(nullptr), 0);
  mvl_editor_move_selection(nullptr, {1, 0, 0});

  // The XY plane seen edge-on from the side, and a ray pointing away from
  // the plane: no drag, no transaction.
  mvl_editor_select(rig.ed, id, 0);
  rig.look({10, 0, 0}, {0, 0, 0});
  mvl_editor_drag_begin(rig.ed, 4, 640, 360);
  EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
  rig.look({0, 5, 5}, {0, 10, 0});  // looking up and away from the XZ plane below
  mvl_editor_drag_begin(rig.ed, 5, 640, 360);
  EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
  // An edge-on ring whose pivot is behind the camera.
  mvl_editor_gizmo_mode(rig.ed, 1);
  rig.look({0, 0, -5}, {0, 0, -10});
  mvl_editor_drag_begin(rig.ed, 2, 640, 360);
  EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
  EXPECT_EQ(mvl_editor_undo(rig.ed), 1);  // the "Add": no transaction was left open
  // A second begin while dragging changes nothing.
  EXPECT_EQ(mvl_editor_redo(rig.ed), 1);
  mvl_editor_select(rig.ed, id, 0);
  mvl_editor_gizmo_mode(rig.ed, 0);
  rig.look({0, 0, 10}, {0, 0, 0});
  mvl_editor_drag_begin(rig.ed, 1, 700, 360);
  ASSERT_EQ(mvl_editor_dragging(rig.ed), 1);
  mvl_editor_drag_begin(rig.ed, 2, 640, 300);
  EXPECT_EQ(rig.record().drag.handle, 1);
  mvl_editor_drag_end(rig.ed);
}

// The W, E and R keys still reach the editor while the left button drags: a
// drag goes on in the mode it began in, with its plane, its motion and the
// name of its step.
TEST(EditorDrag, TheModeStaysWhileADragRuns) {
  EditorRig rig;
  const uint32_t id = rig.add(node("n"));
  mvl_editor_select(rig.ed, id, 0);
  rig.look({0, 0, 10}, {0, 0, 0});
  const float s0 = mvl_editor_gizmo_scale(rig.ed);
  const auto a = rig.pixel({0.5f * s0, 0, 0});
  const auto b = rig.pixel({0.5f * s0 + 1.0f, 0, 0});
  mvl_editor_drag_begin(rig.ed, 1, a.x, a.y);
  ASSERT_EQ(mvl_editor_dragging(rig.ed), 1);
  for (int32_t mode : {2, 1}) {
    mvl_editor_gizmo_mode(rig.ed, mode);
    EXPECT_EQ(mvl_editor_gizmo_mode_get(rig.ed), 0);
  }
  mvl_editor_drag_update(rig.ed, b.x, b.y);
  mvl_editor_drag_end(rig.ed);
  const mvl_node_desc d = rig.get(id);
  EXPECT_NEAR(d.pos.x, 1.0f, 1e-4f);
  EXPECT_EQ(d.scale.x, 1.0f);
  EXPECT_STREQ(mvl_editor_undo_name(rig.ed), "Move");
  mvl_editor_gizmo_mode(rig.ed, 2);  // idle again: the mode changes
  EXPECT_EQ(mvl_editor_gizmo_mode_get(rig.ed), 2);
}

// Delete and Ctrl+D reach the editor while the left button drags. Each is a
// step of its own after the drag's, not folded into the drag's transaction,
// where a cancel would quietly undo the delete or drop the copies that had
// become the selection.
TEST(EditorDrag, DeleteAndDuplicateEndTheDragFirst) {
  for (bool duplicate : {false, true}) {
    SCOPED_TRACE(duplicate ? "duplicate" : "delete");
    EditorRig rig;
    const uint32_t id = rig.add(node("n"));
    mvl_editor_select(rig.ed, id, 0);
    rig.look({0, 0, 10}, {0, 0, 0});
    const float s0 = mvl_editor_gizmo_scale(rig.ed);
    const auto a = rig.pixel({0.5f * s0, 0, 0});
    const auto b = rig.pixel({0.5f * s0 + 1.0f, 0, 0});
    const uint32_t depth = mvl_editor_undo_depth(rig.ed);
    mvl_editor_drag_begin(rig.ed, 1, a.x, a.y);
    mvl_editor_drag_update(rig.ed, b.x, b.y);
    if (duplicate) {
      ASSERT_EQ(mvl_editor_duplicate_selection(rig.ed), 1u);
    } else {
      ASSERT_EQ(mvl_editor_delete_selection(rig.ed), MVL_OK);
    }
    EXPECT_EQ(mvl_editor_dragging(rig.ed), 0);
    mvl_editor_drag_cancel(rig.ed);  // the camera taking the mouse: nothing left to cancel
    EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth + 2);
    EXPECT_STREQ(mvl_editor_undo_name(rig.ed), duplicate ? "Duplicate" : "Delete");
    if (duplicate) {
      const uint32_t copy = mvl_editor_selected(rig.ed, 0);
      ASSERT_EQ(mvl_doc_valid(rig.doc, copy), 1);
      EXPECT_NE(mvl_doc_sync_entity(rig.sync, copy), 0u);
      EXPECT_NEAR(rig.get(copy).pos.x, 1.0f, 1e-4f);  // a copy of the moved node
    } else {
      EXPECT_EQ(mvl_doc_valid(rig.doc, id), 0);
    }
    ASSERT_EQ(mvl_editor_undo(rig.ed), 1);
    EXPECT_STREQ(mvl_editor_undo_name(rig.ed), "Move");
    EXPECT_NEAR(rig.get(id).pos.x, 1.0f, 1e-4f);
  }
}

TEST(EditorDrag, MoveSelectionIsOneStepOnTheTopmostNodes) {
  EditorRig rig;
  const uint32_t a = rig.add(node("a", 0, {1, 0, 0}));
  const uint32_t b = rig.add(node("b", a, {0, 1, 0}));
  const uint32_t c = rig.add(node("c", 0, {0, 0, 3}));
  for (uint32_t id : {b, a, c}) mvl_editor_select(rig.ed, id, 1);
  const uint32_t depth = mvl_editor_undo_depth(rig.ed);
  mvl_editor_move_selection(rig.ed, {0.5f, 0, -1});
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth + 1);
  EXPECT_STREQ(mvl_editor_undo_name(rig.ed), "Move");
  EXPECT_FLOAT_EQ(rig.get(a).pos.x, 1.5f);
  EXPECT_FLOAT_EQ(rig.get(a).pos.z, -1.0f);
  EXPECT_FLOAT_EQ(rig.get(b).pos.y, 1.0f);  // follows its parent, unmoved itself
  EXPECT_FLOAT_EQ(rig.get(b).pos.x, 0.0f);
  EXPECT_FLOAT_EQ(rig.get(c).pos.z, 2.0f);
  EXPECT_NEAR(rig.pose(b).position.x, 1.5f, 1e-6f);  // applied to the world
  mvl_editor_deselect_all(rig.ed);
  mvl_editor_move_selection(rig.ed, {1, 0, 0});
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth + 1);
}

}  // namespace
