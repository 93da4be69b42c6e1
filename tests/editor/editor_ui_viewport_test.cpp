// The viewport routing in whole editor frames: presses that pick, presses
// that drag the gizmo, the camera's buttons over the view and over panels,
// the Game view, and collider faces dragged in the collider edit mode.
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/editor/editor_ui_fixture.h"

namespace mvl_test {
namespace {

using Rig = EditorUiRig;

// A rig looking at a box at the origin from +Z, the box selected.
struct BoxView {
  Rig r{kEmpty};
  uint32_t box = 0;
  explicit BoxView(int32_t shape = 0) {
    mvl_node_desc d = node("box");
    d.shape = shape;
    box = r.core.add(d);
    r.core.look({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f});
    r.frame();
    mvl_editor_select(r.ed(), box, 0);
    r.frame();
  }
  Rig::Point px(mvl_vec3 p) const {
    const EditorRig::Pixel q = r.core.pixel(p);
    return {q.x, q.y};
  }
  mvl_node_desc desc() const { return r.core.get(box); }
  // Presses the +X face handle and drags it to x = 1 (extent 0.75), the
  // button still held; returns where the mouse is.
  Rig::Point hold_x_face_at_one() {
    const Rig::Point face = px({0.5f, 0.0f, 0.0f});
    r.driver->mouse(face.x, face.y);
    r.frame();
    r.driver->left(true);
    r.frame();
    const Rig::Point further = px({1.0f, 0.0f, 0.0f});
    r.driver->mouse(further.x, further.y);
    r.frame();
    return further;
  }
  // Press at a point, move to another in steps, release.
  void drag(Rig::Point from, Rig::Point to, int steps = 4) {
    r.driver->mouse(from.x, from.y).left(false);
    r.frame();
    r.driver->left(true);
    r.frame();
    for (int i = 1; i <= steps; ++i) {
      const float t = float(i) / float(steps);
      r.driver->mouse(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      r.frame();
    }
    r.driver->left(false);
    r.frame();
  }
};

// The middle of a gizmo handle's first line on screen.
Rig::Point gizmo_point(const Rig& r, int32_t handle) {
  std::vector<mvl_gizmo_line> lines(mvl_editor_gizmo_lines(r.ed(), nullptr, 0));
  mvl_editor_gizmo_lines(r.ed(), lines.data(), uint32_t(lines.size()));
  for (const mvl_gizmo_line& l : lines) {
    if (l.handle != handle) continue;
    const EditorRig::Pixel p = r.core.pixel(mvl::v_lerp(l.start, l.end, 0.75f));
    return {p.x, p.y};
  }
  ADD_FAILURE() << "no handle " << handle;
  return {};
}

bool same_bytes(const mvl_node_desc& a, const mvl_node_desc& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(EditorUiViewport, PressesPickOrDrag) {
  BoxView v;
  Rig& r = v.r;
  // On a handle: a drag, no pick (the ray would find nothing to select).
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  const Rig::Point tip = gizmo_point(r, 1);
  v.drag(tip, {tip.x + 60.0f, tip.y});
  EXPECT_EQ(mvl_editor_selection_count(r.ed()), 1u);
  EXPECT_GT(v.desc().pos.x, 0.5f);
  EXPECT_EQ(v.desc().pos.y, 0.0f);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Move");
  EXPECT_FALSE(r.record().gizmo_dragging);

  // On empty space: the selection clears.
  const Rig::Rect view = r.viewport();
  r.click({view.x + 20.0f, view.y + 20.0f});
  EXPECT_EQ(mvl_editor_selection_count(r.ed()), 0u);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1);

  // Outside the view (the status bar, a tab strip) a press is nobody's.
  mvl_editor_select(r.ed(), v.box, 0);
  r.click({view.x + 300.0f, r.height() - 10.0f});
  r.click({view.x + 300.0f, view.y - 10.0f});
  EXPECT_EQ(mvl_editor_selection_count(r.ed()), 1u);
}

TEST(EditorUiViewport, AltWithLeftOrbitsOnly) {
  BoxView v;
  Rig& r = v.r;
  const mvl_node_desc before = v.desc();
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  const mvl_vec3 eye0 = r.record().editor->cam.eye;
  r.view.alt = 1;
  const Rig::Point tip = gizmo_point(r, 1);
  v.drag(tip, {tip.x + 80.0f, tip.y + 30.0f});
  r.view.alt = 0;
  r.frame();
  const mvl_vec3 eye1 = r.record().editor->cam.eye;
  EXPECT_GT(std::fabs(eye1.x - eye0.x) + std::fabs(eye1.y - eye0.y), 0.1f);
  EXPECT_TRUE(same_bytes(v.desc(), before));
  EXPECT_EQ(mvl_editor_selection_count(r.ed()), 1u);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth);
  EXPECT_EQ(mvl_editor_dragging(r.ed()), 0);
}

TEST(EditorUiViewport, ReleasingAltBeforeTheButtonIsNoPress) {
  BoxView v;
  Rig& r = v.r;
  const Rig::Rect view = r.viewport();
  r.view.alt = 1;
  r.driver->mouse(view.x + 20.0f, view.y + 20.0f);
  r.frame();
  r.driver->left(true);
  r.frame();
  r.driver->mouse(view.x + 40.0f, view.y + 30.0f);
  r.frame();
  r.view.alt = 0;  // the button is still down: no pick on empty space
  r.frame();
  r.driver->left(false);
  r.frame();
  EXPECT_EQ(mvl_editor_selection_count(r.ed()), 1u);
}

TEST(EditorUiViewport, TheCameraCancelsADrag) {
  BoxView v;
  Rig& r = v.r;
  const mvl_node_desc before = v.desc();
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  const Rig::Point tip = gizmo_point(r, 1);
  r.driver->mouse(tip.x, tip.y);
  r.frame();
  r.driver->left(true);
  r.frame();
  EXPECT_TRUE(r.record().gizmo_dragging);
  r.driver->mouse(tip.x + 50.0f, tip.y);
  r.frame();
  EXPECT_FALSE(same_bytes(v.desc(), before));
  r.driver->right(true);
  r.frame();
  EXPECT_FALSE(r.record().gizmo_dragging);
  EXPECT_EQ(mvl_editor_dragging(r.ed()), 0);
  EXPECT_TRUE(same_bytes(v.desc(), before));
  r.driver->right(false).left(false);
  r.frames(2);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth);
  EXPECT_EQ(mvl_editor_undo(r.ed()), 1);  // no transaction was left open
}

TEST(EditorUiViewport, CameraButtonsOverPanels) {
  BoxView v;
  Rig& r = v.r;
  const Rig::Rect view = r.viewport();
  const mvl_vec3 start = r.record().editor->cam.eye;
  // Over the Hierarchy: the wheel and the right button move nothing.
  r.driver->mouse(60.0f, 300.0f).wheel(3.0f);
  r.frame();
  r.driver->right(true);
  r.frame();
  r.driver->mouse(90.0f, 320.0f);
  r.frame();
  r.driver->right(false);
  r.frame();
  EXPECT_EQ(r.record().editor->cam.eye.x, start.x);
  EXPECT_EQ(r.record().editor->cam.eye.z, start.z);
  EXPECT_EQ(mvl_editor_cam_active(r.ed()), 0);
  // The press opened the create menu instead; a left press beside it
  // dismisses it, and the view takes the right button again.
  EXPECT_EQ(r.record().create_menu.open, 1);
  r.driver->mouse(20.0f, 300.0f);
  r.frame();
  r.driver->left(true);
  r.frame();
  r.driver->left(false);
  r.frame();
  ASSERT_EQ(r.record().create_menu.open, 0);

  // A turn started in the view goes on over the panel.
  r.driver->mouse(view.x + 100.0f, view.y + 100.0f);
  r.frame();
  r.driver->right(true);
  r.frame();
  r.driver->mouse(60.0f, 300.0f);
  r.frame();
  EXPECT_EQ(mvl_editor_cam_active(r.ed()), 1);
  const mvl_vec3 turned = r.record().editor->cam.target;
  r.driver->mouse(20.0f, 300.0f);
  r.frame();
  const mvl_vec3 further = r.record().editor->cam.target;
  EXPECT_NE(further.x, turned.x);
  r.driver->right(false);
  r.frame();
}

TEST(EditorUiViewport, TheGameViewGivesTheEditorNothing) {
  BoxView v;
  Rig& r = v.r;
  mvl_editor_ui_panel_open(r.eu, "Game");
  r.frame();
  ASSERT_EQ(mvl_editor_ui_view(r.eu), 1);
  const Rig::Rect view = r.viewport();
  mvl_editor_input in{};
  in.mouse_x = view.x + 20.0f;
  in.mouse_y = view.y + 20.0f;
  in.left = 1;
  EXPECT_EQ(mvl_editor_ui_viewport(r.eu, &in), 0);
  in.left = 0;
  in.right = 1;
  EXPECT_EQ(mvl_editor_ui_viewport(r.eu, &in), 0);
  EXPECT_EQ(mvl_editor_ui_viewport_input(r.eu, in.mouse_x, in.mouse_y, 1), 0);
  EXPECT_EQ(mvl_editor_selection_count(r.ed()), 1u);
  EXPECT_EQ(mvl_editor_cam_active(r.ed()), 0);
  EXPECT_EQ(mvl_editor_ui_viewport(nullptr, &in), 0);
  EXPECT_EQ(mvl_editor_ui_viewport(r.eu, nullptr), 0);
  EXPECT_EQ(mvl_editor_ui_viewport_input(nullptr, 0.0f, 0.0f, 1), 0);
}

TEST(EditorUiViewport, AReleaseOverTheViewCommitsAnOpenInspectorEdit) {
  BoxView v;
  Rig& r = v.r;
  const Rig::Rect view = r.viewport();
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  mvl_doc_begin(r.core.doc, "Edit");
  mvl_node_desc d = v.desc();
  d.friction = 0.5f;
  mvl_doc_set(r.core.doc, v.box, &d);
  r.record().inspector_edit_open = true;
  // Held: still open.
  mvl_editor_ui_viewport_input(r.eu, view.x + 30.0f, view.y + 30.0f, 1);
  EXPECT_TRUE(r.record().inspector_edit_open);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth);
  mvl_editor_ui_viewport_input(r.eu, view.x + 30.0f, view.y + 30.0f, 0);
  EXPECT_FALSE(r.record().inspector_edit_open);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Edit");
}

TEST(EditorUiViewport, DraggingAFace) {
  BoxView v;
  Rig& r = v.r;
  mvl_editor_ui_collider_edit_set(r.eu, 1);
  r.frame();
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  // The +X face one unit outward: extent 1, centre +0.5, the -X face stays.
  v.drag(v.px({0.5f, 0.0f, 0.0f}), v.px({1.5f, 0.0f, 0.0f}));
  mvl_node_desc d = v.desc();
  EXPECT_NEAR(d.extent.x, 1.0f, 1e-4f);
  EXPECT_NEAR(d.center.x, 0.5f, 1e-4f);
  EXPECT_NEAR(d.center.x - d.extent.x, -0.5f, 1e-4f);
  EXPECT_EQ(d.extent.y, 0.5f);
  EXPECT_EQ(d.center.y, 0.0f);
  // The look stays: the render size keeps the old collider size.
  EXPECT_EQ(d.rextent.x, 0.5f);
  EXPECT_EQ(d.mesh, 0u);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Resize collider");
  EXPECT_EQ(r.record().face_axis, -1);
  EXPECT_FALSE(r.record().resize_edit_open);
  EXPECT_EQ(mvl_editor_selection_count(r.ed()), 1u);

  // Far inward: never below 0.005.
  v.drag(v.px({1.5f, 0.0f, 0.0f}), v.px({-3.0f, 0.0f, 0.0f}));
  EXPECT_EQ(v.desc().extent.x, 0.005f);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 2);

  // A press beside every handle picks: here, empty space.
  const Rig::Rect view = r.viewport();
  r.click({view.x + 15.0f, view.y + 15.0f});
  EXPECT_EQ(mvl_editor_selection_count(r.ed()), 0u);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 2);
}

TEST(EditorUiViewport, CurvedFacesChangeTheRadius) {
  struct Case {
    int32_t shape;
    int axis;
  };
  for (const Case c : {Case{1, 1}, Case{1, 2}, Case{2, 2}, Case{4, 2}}) {
    BoxView v(c.shape);
    Rig& r = v.r;
    mvl_editor_ui_collider_edit_set(r.eu, 1);
    // Look along an axis the dragged face's axis crosses.
    if (c.axis == 2) r.core.look({10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    r.frame();
    mvl::ColliderFrame f;
    ASSERT_TRUE(mvl::collider_of(r.ed(), v.box, &f));
    mvl_vec3 face{0.0f, 0.0f, 0.0f}, out{0.0f, 0.0f, 0.0f};
    const float half = c.axis == 1 ? f.half.y : f.half.z;
    (c.axis == 1 ? face.y : face.z) = half;
    (c.axis == 1 ? out.y : out.z) = half + 0.5f;
    v.drag(v.px(face), v.px(out));
    const mvl_node_desc d = v.desc();
    EXPECT_NEAR(d.extent.x, 0.75f, 1e-4f) << c.shape << "/" << c.axis;
    EXPECT_EQ(c.axis == 1 ? d.extent.y : d.extent.z, 0.5f);
    EXPECT_NEAR(c.axis == 1 ? d.center.y : d.center.z, 0.25f, 1e-4f);
  }
}

TEST(EditorUiViewport, AFaceDragEndsOnlyOnRelease) {
  BoxView v;
  Rig& r = v.r;
  mvl_editor_ui_collider_edit_set(r.eu, 1);
  r.frame();
  const mvl_node_desc before = v.desc();
  const Rig::Point face = v.px({0.5f, 0.0f, 0.0f});
  r.driver->mouse(face.x, face.y);
  r.frame();
  r.driver->left(true);
  r.frame();
  EXPECT_EQ(r.record().face_axis, 0);
  EXPECT_EQ(r.record().face_sign, 1);
  // Turning the mode off does not end the drag.
  mvl_editor_ui_collider_edit_set(r.eu, 0);
  const Rig::Point further = v.px({1.0f, 0.0f, 0.0f});
  r.driver->mouse(further.x, further.y);
  r.frame();
  EXPECT_NEAR(v.desc().extent.x, 0.75f, 1e-4f);
  // The camera taking over puts the collider back and ends it.
  r.driver->right(true);
  r.frame();
  EXPECT_EQ(r.record().face_axis, -1);
  EXPECT_TRUE(same_bytes(v.desc(), before));
  r.driver->right(false).left(false);
  r.frames(2);
  EXPECT_EQ(mvl_editor_undo(r.ed()), 1);  // nothing left open; undoes the Add
}

// Delete and Ctrl+D come from the host between frames, while the left button
// may still hold a face drag. Ended first, the drag is a step of its own:
// the delete keeps its name and the camera taking over later brings nothing
// back.
TEST(EditorUiViewport, ADeleteDuringAFaceDragIsAStepOfItsOwn) {
  BoxView v;
  Rig& r = v.r;
  mvl_editor_ui_collider_edit_set(r.eu, 1);
  r.frame();
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  v.hold_x_face_at_one();
  ASSERT_EQ(r.record().face_axis, 0);
  mvl_editor_ui_end_gestures(r.eu);
  EXPECT_EQ(r.record().face_axis, -1);
  EXPECT_FALSE(r.record().resize_edit_open);
  mvl_editor_delete_selection(r.ed());
  r.frame();
  r.driver->right(true);
  r.frame();
  r.driver->right(false).left(false);
  r.frames(2);
  EXPECT_EQ(mvl_doc_count(r.core.doc), 0u);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 2);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Delete");
  mvl_editor_undo(r.ed());
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Resize collider");
  EXPECT_NEAR(v.desc().extent.x, 0.75f, 1e-4f);
  mvl_editor_ui_end_gestures(nullptr);
}

// Play started mid face drag shows the Game view, where the routing gives
// the editor nothing: the release there ends the drag all the same, and a
// press that brings the Scene view back (its tab, say) resizes nothing.
TEST(EditorUiViewport, AFaceDragReleasedInTheGameViewIsOver) {
  BoxView v;
  Rig& r = v.r;
  mvl_editor_ui_collider_edit_set(r.eu, 1);
  r.frame();
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  const Rig::Point further = v.hold_x_face_at_one();
  mvl_editor_play(r.ed());
  r.frame();
  ASSERT_EQ(mvl_editor_ui_view(r.eu), 1);
  r.driver->left(false);
  r.frame();
  EXPECT_EQ(r.record().face_axis, -1);
  EXPECT_FALSE(r.record().resize_edit_open);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1);
  const float extent = v.desc().extent.x;
  EXPECT_NEAR(extent, 0.75f, 1e-4f);
  mvl_editor_ui_panel_open(r.eu, "Scene");
  r.driver->mouse(further.x + 100.0f, further.y - 100.0f).left(true);
  r.frame();
  ASSERT_EQ(mvl_editor_ui_view(r.eu), 0);
  r.driver->mouse(further.x + 150.0f, further.y - 100.0f);
  r.frame();
  r.driver->left(false);
  r.frame();
  EXPECT_EQ(v.desc().extent.x, extent);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Resize collider");
}

}  // namespace
}  // namespace mvl_test
