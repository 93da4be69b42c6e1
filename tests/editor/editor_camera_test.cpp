// The editor object and its camera: initial values, angles from eye and
// target, the navigation modes with the wheel, focusing and the pivot.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/editor/editor_fixture.h"

namespace {

using mvl_test::EditorRig;

constexpr float kPi = 3.14159265358979f;

float dist(mvl_vec3 a, mvl_vec3 b) { return mvl::v_length(mvl::v_sub(a, b)); }

// The arguments are copied once, so an expression with a call is not repeated per axis. A braced
// vector has to be wrapped in parentheses at the call, or the preprocessor splits it at its
// commas. A tolerance of 0 asks for exact equality.
#define EXPECT_VEC3_NEAR(a, b, tol)   \
  do {                                \
    const mvl_vec3 va_ = (a);         \
    const mvl_vec3 vb_ = (b);         \
    EXPECT_NEAR(va_.x, vb_.x, (tol)); \
    EXPECT_NEAR(va_.y, vb_.y, (tol)); \
    EXPECT_NEAR(va_.z, vb_.z, (tol)); \
  } while (0)

// The empty braces zero every button, key and wheel field, so a test sets only what it means to
// press. The step of 1/60 s applies unless a test overrides it.
mvl_editor_input still(float x = 0.0f, float y = 0.0f) {
  mvl_editor_input in = {};
  in.mouse_x = x;
  in.mouse_y = y;
  in.dt = 1.0f / 60.0f;
  return in;
}

// Goes through the public call, so angles and distance are derived again from the two points. The
// 55 degree field of view and the height of 810 return in the expected values of the pan and focus
// tests.
void set_camera(mvl_editor* ed, mvl_vec3 eye, mvl_vec3 target) {
  const mvl_vec3 up{0.0f, 1.0f, 0.0f};
  mvl_editor_camera(ed, &eye, &target, &up, 55.0f, 0.1f, 300.0f, 1440.0f, 810.0f);
}

// The target always sits at the orbit distance in front of the eye.
void expect_target_in_front(const mvl_editor& r) {
  const mvl_vec3 f = mvl::angle_forward(r.cam.yaw, r.cam.pitch);
  EXPECT_VEC3_NEAR(r.cam.target, mvl::v_add(r.cam.eye, mvl::v_scale(f, r.cam.distance)), 1e-4f);
}

TEST(EditorObject, StartsWithItsInitialValues) {
  EditorRig rig;
  const mvl_editor& r = rig.record();
  EXPECT_EQ(r.doc, rig.doc);
  EXPECT_EQ(r.sync, rig.sync);
  EXPECT_VEC3_NEAR(r.cam.eye, (mvl_vec3{0, 5, 10}), 0.0f);
  EXPECT_VEC3_NEAR(r.cam.target, (mvl_vec3{0, 0, 0}), 0.0f);
  EXPECT_VEC3_NEAR(r.cam.up, (mvl_vec3{0, 1, 0}), 0.0f);
  EXPECT_EQ(r.cam.fov, 55.0f);
  EXPECT_EQ(r.cam.znear, 0.1f);
  EXPECT_EQ(r.cam.zfar, 500.0f);
  EXPECT_EQ(r.cam.viewport_w, 1280.0f);
  EXPECT_EQ(r.cam.viewport_h, 720.0f);
  EXPECT_EQ(r.cam.viewport_x, 0.0f);
  EXPECT_EQ(r.cam.viewport_y, 0.0f);
  // These are placeholders while angles_valid is 0. The real line from (0, 5, 10) to the origin
  // slopes downward and is about 11.18 long, not 10.
  EXPECT_EQ(r.cam.yaw, 0.0f);
  EXPECT_EQ(r.cam.pitch, 0.0f);
  EXPECT_EQ(r.cam.distance, 10.0f);
  EXPECT_EQ(r.cam.angles_valid, 0);
  EXPECT_EQ(r.cam.mode, 0);
  EXPECT_EQ(r.cam.focus_down, 0);
  EXPECT_EQ(mvl_editor_cam_speed_get(rig.ed), 6.0f);
  EXPECT_EQ(mvl_editor_selection_count(rig.ed), 0u);
  EXPECT_EQ(mvl_editor_gizmo_mode_get(rig.ed), 0);
  EXPECT_EQ(mvl_editor_gizmo_size_get(rig.ed), 90.0f);
  EXPECT_EQ(mvl_editor_gizmo_hovered(rig.ed), 0);
  EXPECT_EQ(r.play_state, 0);
  EXPECT_EQ(r.play_start_tick, 0u);
  EXPECT_EQ(r.captured, nullptr);
  EXPECT_EQ(r.drag.dragging, 0);
  EXPECT_EQ(r.drag.rotation_sign, 1.0f);
  EXPECT_EQ(r.drag.start_gizmo_scale, 1.0f);
  EXPECT_TRUE(r.drag.items.empty());
  // Starting from -1 proves that the zeros read below were written by the call.
  float t = -1, rot = -1, s = -1;
  mvl_editor_snap_get(rig.ed, &t, &rot, &s);
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(rot, 0.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(mvl_editor_doc(rig.ed), rig.doc);

  // A document is required, but an editor can be created without a sync object.
  EXPECT_EQ(mvl_editor_create(nullptr, rig.sync), nullptr);
  mvl_editor* without_sync = mvl_editor_create(rig.doc, nullptr);
  ASSERT_NE(without_sync, nullptr);
  mvl_editor_destroy(without_sync);
}

TEST(EditorObject, SettersKeepValuesOutsideTheirRanges) {
  EditorRig rig;
  mvl_editor_cam_speed(rig.ed, 0.0f);
  mvl_editor_cam_speed(rig.ed, -3.0f);
  EXPECT_EQ(mvl_editor_cam_speed_get(rig.ed), 6.0f);
  mvl_editor_cam_speed(rig.ed, 0.25f);
  EXPECT_EQ(mvl_editor_cam_speed_get(rig.ed), 0.25f);

  // A size of 1 is refused and leaves the old 90, whereas 80 is taken. Refused values are dropped,
  // not moved to the nearest limit.
  mvl_editor_gizmo_size(rig.ed, 1.0f);
  EXPECT_EQ(mvl_editor_gizmo_size_get(rig.ed), 90.0f);
  mvl_editor_gizmo_size(rig.ed, 80.0f);
  EXPECT_EQ(mvl_editor_gizmo_size_get(rig.ed), 80.0f);

  for (int32_t mode : {1, 2, 0}) {
    mvl_editor_gizmo_mode(rig.ed, mode);
    EXPECT_EQ(mvl_editor_gizmo_mode_get(rig.ed), mode);
  }
  // Mode 2 is set first, so that a refused 3 or -1 can be told apart from a fall back to the
  // initial 0.
  mvl_editor_gizmo_mode(rig.ed, 2);
  mvl_editor_gizmo_mode(rig.ed, 3);
  mvl_editor_gizmo_mode(rig.ed, -1);
  EXPECT_EQ(mvl_editor_gizmo_mode_get(rig.ed), 2);

  mvl_editor_snap(rig.ed, 0.5f, 15.0f, 0.1f);
  float t = 0, r = 0, s = 0;
  mvl_editor_snap_get(rig.ed, &t, &r, &s);
  EXPECT_EQ(t, 0.5f);
  EXPECT_EQ(r, 15.0f);
  EXPECT_EQ(s, 0.1f);
  mvl_editor_snap_get(rig.ed, nullptr, nullptr, nullptr);

  // Width and height are judged separately: the zero width keeps 1280 while the height of 600 is
  // taken.
  mvl_editor_camera_viewport(rig.ed, 0.0f, 600.0f);
  EXPECT_EQ(rig.record().cam.viewport_w, 1280.0f);
  EXPECT_EQ(rig.record().cam.viewport_h, 600.0f);
  // The negative height keeps the 600 set just above, and the other three values still take
  // effect.
  mvl_editor_camera_viewport_rect(rig.ed, 30.0f, 40.0f, 800.0f, -1.0f);
  EXPECT_EQ(rig.record().cam.viewport_x, 30.0f);
  EXPECT_EQ(rig.record().cam.viewport_y, 40.0f);
  EXPECT_EQ(rig.record().cam.viewport_w, 800.0f);
  EXPECT_EQ(rig.record().cam.viewport_h, 600.0f);
}

// With no editor, calls answer with zero, null or an empty string, with two exceptions: deleting
// returns -6 and a label becomes "?". Outputs differ too: the snap getter writes 0, while the ray
// call leaves its vectors untouched.
TEST(EditorObject, NullEditorIsTolerated) {
  mvl_editor_input in = still();
  const mvl_vec3 v{1, 2, 3};
  mvl_quat q;
  // The value 7 is a marker that shows whether the ray call below wrote to its outputs.
  mvl_vec3 out{7, 7, 7};
  char label[8] = "x";
  mvl_editor_destroy(nullptr);
  EXPECT_EQ(mvl_editor_doc(nullptr), nullptr);
  mvl_editor_camera(nullptr, &v, &v, &v, 55, 0.1f, 300, 10, 10);
  mvl_editor_camera_viewport(nullptr, 10, 10);
  mvl_editor_camera_viewport_rect(nullptr, 0, 0, 10, 10);
  EXPECT_EQ(mvl_editor_cam_update(nullptr, &in), 0);
  mvl_editor_cam_focus(nullptr);
  EXPECT_VEC3_NEAR(mvl_editor_cam_pivot(nullptr), (mvl_vec3{0, 0, 0}), 0.0f);
  EXPECT_EQ(mvl_editor_cam_active(nullptr), 0);
  mvl_editor_cam_speed(nullptr, 3);
  EXPECT_EQ(mvl_editor_cam_speed_get(nullptr), 0.0f);
  mvl_editor_gizmo_mode(nullptr, 1);
  EXPECT_EQ(mvl_editor_gizmo_mode_get(nullptr), 0);
  mvl_editor_snap(nullptr, 1, 1, 1);
  float t = 5;
  mvl_editor_snap_get(nullptr, &t, nullptr, nullptr);
  EXPECT_EQ(t, 0.0f);
  mvl_editor_gizmo_size(nullptr, 50);
  EXPECT_EQ(mvl_editor_gizmo_size_get(nullptr), 0.0f);
  EXPECT_EQ(mvl_editor_gizmo_hovered(nullptr), 0);
  mvl_editor_ray(nullptr, 1, 1, &out, &out);
  EXPECT_VEC3_NEAR(out, (mvl_vec3{7, 7, 7}), 0.0f);
  EXPECT_EQ(mvl_editor_project(nullptr, v, nullptr, nullptr), 0);
  EXPECT_EQ(mvl_editor_pick(nullptr, 1, 1), 0u);
  mvl_editor_select(nullptr, 1, 0);
  mvl_editor_deselect_all(nullptr);
  EXPECT_EQ(mvl_editor_selection_count(nullptr), 0u);
  EXPECT_EQ(mvl_editor_selected(nullptr, 0), 0u);
  EXPECT_EQ(mvl_editor_is_selected(nullptr, 1), 0);
  EXPECT_VEC3_NEAR(mvl_editor_selection_center(nullptr), (mvl_vec3{0, 0, 0}), 0.0f);
  EXPECT_EQ(mvl_editor_live_transform(nullptr, 1, &out, &q, &out), 0);
  EXPECT_EQ(mvl_editor_live_position(nullptr, 1, &out), 0);
  EXPECT_EQ(mvl_editor_delete_selection(nullptr), -6);
  EXPECT_EQ(mvl_editor_duplicate_selection(nullptr), 0u);
  EXPECT_EQ(mvl_editor_undo(nullptr), 0);
  EXPECT_EQ(mvl_editor_redo(nullptr), 0);
  EXPECT_EQ(mvl_editor_undo_depth(nullptr), 0u);
  EXPECT_EQ(mvl_editor_redo_depth(nullptr), 0u);
  EXPECT_STREQ(mvl_editor_undo_name(nullptr), "");
  mvl_editor_node_label(nullptr, 1, label, sizeof label);
  EXPECT_STREQ(label, "?");
  EXPECT_EQ(mvl_editor_node_color(nullptr, 1, &out), 0);
  EXPECT_EQ(mvl_editor_resync(nullptr), 0u);
}

TEST(EditorCamera, AnglesComeFromEyeAndTarget) {
  EditorRig rig;
  rig.host_camera();
  // This is a reference to the live record, so later checks through r see each update without
  // fetching it again.
  const mvl_editor& r = rig.record();
  EXPECT_NEAR(r.cam.distance, 11.76860f, 1e-4f);
  EXPECT_NEAR(r.cam.yaw, -0.563316f, 1e-4f);
  // Negative pitch looks down: sin(-0.30197) times 11.7686 is a drop of 3.5 from the eye to the
  // target.
  EXPECT_NEAR(r.cam.pitch, -0.301970f, 1e-4f);
  EXPECT_EQ(r.cam.angles_valid, 1);
  EXPECT_EQ(r.cam.viewport_w, 1440.0f);
  EXPECT_EQ(r.cam.viewport_h, 810.0f);
  EXPECT_EQ(r.cam.zfar, 300.0f);
  EXPECT_VEC3_NEAR(mvl_editor_cam_pivot(rig.ed), (mvl_vec3{0, 1, 0}), 1e-4f);

  // Eye on the target: the pose is stored, the angles stay as they were.
  set_camera(rig.ed, {2, 2, 2}, {2, 2, 2});
  EXPECT_NEAR(r.cam.yaw, -0.563316f, 1e-4f);
  EXPECT_NEAR(r.cam.distance, 11.76860f, 1e-4f);
  EXPECT_VEC3_NEAR(r.cam.eye, (mvl_vec3{2, 2, 2}), 0.0f);

  // A yaw of 0 looks along -Z; +X is at yaw pi/2.
  set_camera(rig.ed, {0, 0, 0}, {0, 0, -3});
  EXPECT_NEAR(r.cam.yaw, 0.0f, 1e-6f);
  set_camera(rig.ed, {0, 0, 0}, {3, 0, 0});
  EXPECT_NEAR(r.cam.yaw, kPi / 2, 1e-6f);
}

// Here no camera call has supplied the angles, so the first update must derive them from the
// stored eye and target before it can navigate.
TEST(EditorCamera, AnglesAreDerivedOnDemandEvenWhenEyeMeetsTarget) {
  EditorRig rig;
  mvl_editor_input in = still();
  mvl_editor_cam_update(rig.ed, &in);
  const mvl_editor& r = rig.record();
  EXPECT_EQ(r.cam.angles_valid, 1);
  EXPECT_NEAR(r.cam.distance, std::sqrt(125.0f), 1e-4f);  // (0, 5, 10) to the origin
  EXPECT_VEC3_NEAR(r.cam.target, (mvl_vec3{0, 0, 0}), 1e-5f);

  EditorRig same;
  // Writing the record directly leaves angles_valid at 0. The update then meets a zero-length view
  // line, which has no direction, and must still end with valid angles and the old distance of 10
  // instead of 0.
  same.record().cam.eye = same.record().cam.target;
  mvl_editor_cam_update(same.ed, &in);
  EXPECT_EQ(same.record().cam.angles_valid, 1);
  EXPECT_EQ(same.record().cam.distance, 10.0f);
}

// The table fixes which button wins. Without Alt, right (1, fly) beats middle (2, pan) and left
// does nothing. With Alt, left (3, orbit) wins over the others, and right gives 4, the dolly.
TEST(EditorCamera, ModeFollowsButtonsAndAlt) {
  struct Case {
    int32_t left, right, middle, alt;
    int32_t mode;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 1}, {0, 0, 1, 0, 2}, {0, 1, 1, 0, 1},
      {0, 0, 0, 1, 0}, {1, 0, 0, 1, 3}, {0, 1, 0, 1, 4}, {0, 0, 1, 1, 2}, {1, 1, 1, 1, 3},
  };
  for (const Case& c : cases) {
    // The mode is kept in the editor between updates, so each case needs a fresh one.
    EditorRig rig;
    rig.host_camera();
    mvl_editor_input in = still(100, 100);
    in.left = c.left;
    in.right = c.right;
    in.middle = c.middle;
    in.alt = c.alt;
    EXPECT_EQ(mvl_editor_cam_update(rig.ed, &in), c.mode != 0 ? 1 : 0) << c.left << c.right << c.middle << c.alt;
    EXPECT_EQ(rig.record().cam.mode, c.mode);
    EXPECT_EQ(mvl_editor_cam_active(rig.ed), c.mode != 0 ? 1 : 0);
  }
}

// The return value tells whether a navigation mode is on, not whether the camera moved. It stays 1
// while the button is held with a still mouse and drops to 0 on release.
TEST(EditorCamera, HeldStillRightButtonFliesEveryFrame) {
  EditorRig rig;
  rig.host_camera();
  const mvl_vec3 eye = rig.record().cam.eye;
  mvl_editor_input in = still(400, 300);
  in.right = 1;
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(mvl_editor_cam_update(rig.ed, &in), 1);
  EXPECT_VEC3_NEAR(rig.record().cam.eye, eye, 1e-5f);
  in.right = 0;
  EXPECT_EQ(mvl_editor_cam_update(rig.ed, &in), 0);
  EXPECT_EQ(mvl_editor_cam_active(rig.ed), 0);
}

// A mode's first step only stores the mouse position. If the old one were used, the first jump
// from x 0 to 300 would turn the view by 300 * 0.005 = 1.5 radians.
TEST(EditorCamera, NewModeTakesTheMouseAsReference) {
  EditorRig rig;
  rig.host_camera();
  const mvl_editor& r = rig.record();
  mvl_editor_input in = still(0, 0);
  mvl_editor_cam_update(rig.ed, &in);
  const float yaw = r.cam.yaw, pitch = r.cam.pitch;
  const mvl_vec3 eye = r.cam.eye;

  // Each button change in a new place moves nothing in its first step.
  struct Step {
    float x, y;
    int32_t left, right, middle, alt;
  };
  // The steps enter modes 1, 3, 2 and 4 directly from one another, without a frame where all
  // buttons are up, so a change between modes must renew the reference too.
  const Step steps[] = {{300, 200, 0, 1, 0, 0}, {-50, 80, 1, 0, 0, 1}, {640, 10, 0, 0, 1, 0}, {5, 700, 0, 1, 0, 1}};
  for (const Step& s : steps) {
    in = still(s.x, s.y);
    in.left = s.left;
    in.right = s.right;
    in.middle = s.middle;
    in.alt = s.alt;
    mvl_editor_cam_update(rig.ed, &in);
    EXPECT_NEAR(r.cam.yaw, yaw, 1e-6f);
    EXPECT_NEAR(r.cam.pitch, pitch, 1e-6f);
    EXPECT_VEC3_NEAR(r.cam.eye, eye, 1e-5f);
  }
  // The next step with motion does move.
  in.mouse_x += 10;
  // The mode is still Alt+right, so 10 pixels move the eye by 10 * 0.01 * distance, about 1.18
  // units.
  mvl_editor_cam_update(rig.ed, &in);
  EXPECT_GT(dist(r.cam.eye, eye), 1e-3f);
}

TEST(EditorCamera, FlyTurnsWithTheMouse) {
  EditorRig rig;
  rig.host_camera();
  const mvl_editor& r = rig.record();
  const float yaw = r.cam.yaw, pitch = r.cam.pitch;
  const mvl_vec3 eye = r.cam.eye;
  mvl_editor_input in = still(100, 100);
  in.right = 1;
  // This update only sets the reference at (100, 100), and the next one is measured against it.
  mvl_editor_cam_update(rig.ed, &in);
  in.mouse_x = 140;
  in.mouse_y = 90;
  mvl_editor_cam_update(rig.ed, &in);
  EXPECT_NEAR(r.cam.yaw, yaw + 40 * 0.005f, 1e-5f);
  // Mouse y grows downward, so going from 100 to 90 raises the pitch by 10 * 0.005 = 0.05.
  EXPECT_NEAR(r.cam.pitch, pitch + 10 * 0.005f, 1e-5f);
  EXPECT_VEC3_NEAR(r.cam.eye, eye, 1e-5f);  // turning in place
  expect_target_in_front(r);
}

// At the initial speed of 6, a step counts for at most 0.1 s: 0.5 s still travels 6 * 0.1 = 0.6. A
// zero or negative step counts as 1/60 s, giving 0.1. Shift triples the distance to 1.8.
TEST(EditorCamera, FlyStepsAreClampedInTime) {
  struct Case {
    float dt;
    int32_t shift;
    float travelled;
  };
  const Case cases[] = {
      {0.5f, 0, 0.6f}, {0.1f, 0, 0.6f}, {0.05f, 0, 0.3f}, {0.0f, 0, 0.1f}, {-1.0f, 0, 0.1f}, {0.1f, 1, 1.8f},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    rig.host_camera();
    const mvl_editor& r = rig.record();
    const mvl_vec3 forward = mvl::angle_forward(r.cam.yaw, r.cam.pitch);
    const mvl_vec3 eye = r.cam.eye;
    mvl_editor_input in = still(10, 10);
    in.right = 1;
    in.key_w = 1;
    in.shift = c.shift;
    in.dt = c.dt;
    // One update is enough: the first step of a mode ignores mouse motion but already obeys the
    // keys.
    EXPECT_EQ(mvl_editor_cam_update(rig.ed, &in), 1);
    SCOPED_TRACE(c.dt);
    EXPECT_VEC3_NEAR(r.cam.eye, mvl::v_add(eye, mvl::v_scale(forward, c.travelled)), 1e-4f);
    expect_target_in_front(r);
  }
}

// The directions of the held keys are added and brought to length 1, so a diagonal is no faster
// than a straight line: D and E together give 0.6 / sqrt(2), about 0.424, on each axis. The camera
// is level here, so its own up and the world's up agree.
TEST(EditorCamera, FlyKeysSumAndNormalise) {
  EditorRig rig;
  set_camera(rig.ed, {0, 0, 0}, {0, 0, -5});  // forward -Z, right +X
  const mvl_editor& r = rig.record();
  mvl_editor_input in = still();
  in.right = 1;
  in.dt = 0.1f;
  in.key_d = 1;
  in.key_e = 1;
  mvl_editor_cam_update(rig.ed, &in);
  const float k = 0.6f / std::sqrt(2.0f);
  EXPECT_VEC3_NEAR(r.cam.eye, (mvl_vec3{k, k, 0}), 1e-5f);
  // Opposite keys cancel: no move at all.
  in.key_d = 0;
  in.key_e = 0;
  // All four keys add up to a zero vector, which has no direction to normalise. The eye must stay
  // exactly where it was and not become invalid.
  in.key_w = in.key_s = in.key_a = 1;
  in.key_d = 1;
  mvl_editor_cam_update(rig.ed, &in);
  EXPECT_VEC3_NEAR(r.cam.eye, (mvl_vec3{k, k, 0}), 1e-5f);
  in = still();
  in.right = 1;
  in.dt = 0.1f;
  in.key_q = 1;
  mvl_editor_cam_update(rig.ed, &in);
  EXPECT_VEC3_NEAR(r.cam.eye, (mvl_vec3{k, k - 0.6f, 0}), 1e-5f);
}

// Each notch multiplies the speed by 1.2, and the result is held between 0.05 and 500. Five
// notches give 6 * 1.2^5 = 14.93, one back gives 6 / 1.2 = 5, and 400 * 1.44 = 576 is cut to 500.
TEST(EditorCamera, WheelInFlyModeScalesTheSpeedWithinItsRange) {
  struct Case {
    float start, wheel, speed;
  };
  const Case cases[] = {
      {6.0f, 5.0f, 14.9299f}, {6.0f, -1.0f, 5.0f}, {6.0f, 100.0f, 500.0f}, {6.0f, -100.0f, 0.05f}, {400, 2, 500},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    rig.host_camera();
    mvl_editor_cam_speed(rig.ed, c.start);
    mvl_editor_input in = still();
    in.right = 1;
    in.shift = 1;  // the Shift factor never reaches the stored speed
    in.wheel = c.wheel;
    const float distance = rig.record().cam.distance;
    mvl_editor_cam_update(rig.ed, &in);
    // The tolerance is relative to the expected speed, because the results span from 0.05 to 500.
    EXPECT_NEAR(mvl_editor_cam_speed_get(rig.ed), c.speed, c.speed * 1e-5f) << c.wheel;
    EXPECT_EQ(rig.record().cam.distance, distance);  // no dolly while flying
  }
}

// A notch moves the eye by 0.12 of the current distance, here 0.6 * 0.12 = 0.072. The distance
// never falls below 0.5; past that point the target is pushed ahead, so the wheel keeps moving the
// camera instead of stalling at the target.
TEST(EditorCamera, WheelDollyKeepsTheTargetUntilTheFloor) {
  EditorRig rig;
  set_camera(rig.ed, {0, 0, 0.6f}, {0, 0, 0});
  const mvl_editor& r = rig.record();
  mvl_editor_input in = still();
  in.wheel = 1;
  // The wheel moves the camera without entering a mode, so the result is 0.
  EXPECT_EQ(mvl_editor_cam_update(rig.ed, &in), 0);
  EXPECT_NEAR(0.6f - r.cam.eye.z, 0.072f, 1e-5f);
  EXPECT_NEAR(r.cam.distance, 0.528f, 1e-5f);
  EXPECT_VEC3_NEAR(r.cam.target, (mvl_vec3{0, 0, 0}), 1e-5f);

  mvl_editor_cam_update(rig.ed, &in);  // 0.06336 of the remaining 0.028 above the floor
  EXPECT_NEAR(r.cam.distance, 0.5f, 1e-6f);
  for (int notch = 0; notch < 3; ++notch) {
    const mvl_vec3 eye = r.cam.eye, target = r.cam.target;
    mvl_editor_cam_update(rig.ed, &in);
    // At the floor each notch is 0.12 * 0.5 = 0.06, and eye and target advance together by that
    // amount.
    EXPECT_NEAR(eye.z - r.cam.eye.z, 0.06f, 1e-5f);
    EXPECT_NEAR(target.z - r.cam.target.z, 0.06f, 1e-5f);
    EXPECT_EQ(r.cam.distance, 0.5f);
  }
  // Back out: the distance grows with the eye, the target stays.
  const mvl_vec3 target = r.cam.target;
  in.wheel = -2;
  mvl_editor_cam_update(rig.ed, &in);
  // Two notches in one update add up and do not compound: 0.5 + 2 * 0.12 * 0.5 = 0.62.
  EXPECT_NEAR(r.cam.distance, 0.62f, 1e-5f);
  EXPECT_VEC3_NEAR(r.cam.target, target, 1e-5f);
}

TEST(EditorCamera, OrbitHoldsPitchAndDistance) {
  // Both signs are run so that the upper and the lower pitch limit are each reached.
  for (float direction : {1.0f, -1.0f}) {
    EditorRig rig;
    rig.host_camera();
    const mvl_editor& r = rig.record();
    const mvl_vec3 pivot = mvl_editor_cam_pivot(rig.ed);
    const float distance = r.cam.distance;
    mvl_editor_input in = still(500, 400);
    in.alt = 1;
    in.left = 1;
    mvl_editor_cam_update(rig.ed, &in);
    for (int step = 0; step < 100; ++step) {
      in.mouse_y += 100.0f * direction;  // 10,000 px in all
      in.mouse_x += 7.0f;
      mvl_editor_cam_update(rig.ed, &in);
      // Measured against the current pivot at every step, so a distance error in mid-drag cannot
      // hide behind a correct end pose.
      EXPECT_NEAR(dist(r.cam.eye, mvl_editor_cam_pivot(rig.ed)), distance, 1e-4f);
    }
    // The limit lies just short of pi/2 (1.5708), where the view would line up with the vertical
    // axis. Dragging down lowers the pitch, hence the minus sign.
    EXPECT_EQ(r.cam.pitch, -1.5533f * direction);
    // Exact equality: the orbit must keep the stored distance, since recomputing it from eye and
    // pivot would gather rounding over the 100 steps.
    EXPECT_EQ(r.cam.distance, distance);
    // Rounding moves the pivot by far less than a pixel over the whole drag.
    EXPECT_VEC3_NEAR(mvl_editor_cam_pivot(rig.ed), pivot, 1e-3f);
    EXPECT_NEAR(dist(r.cam.eye, pivot), distance, 1e-3f);
    expect_target_in_front(r);
  }
}

TEST(EditorCamera, PanAndAltDollyCarryTheTarget) {
  EditorRig rig;
  rig.host_camera();
  const mvl_editor& r = rig.record();
  const mvl::Basis b = mvl::angle_basis(r.cam);
  const mvl_vec3 eye = r.cam.eye, target = r.cam.target;
  // World units per pixel at the target's depth: the visible height there, 2 * distance * tan(half
  // the field of view), divided by the 810 pixel rows. Here it is about 0.0151, so the point under
  // the cursor follows the mouse.
  const float k = 2.0f * r.cam.distance * std::tan(kPi * 55.0f / 360.0f) / 810.0f;

  mvl_editor_input in = still(100, 100);
  in.middle = 1;
  EXPECT_EQ(mvl_editor_cam_update(rig.ed, &in), 1);
  in.mouse_x = 130;
  in.mouse_y = 80;
  mvl_editor_cam_update(rig.ed, &in);
  // The mouse went 30 right and 20 up, so the camera goes 30 left and 20 down by its own axes. The
  // basis taken before the pan still holds, because panning does not turn the view.
  const mvl_vec3 moved = mvl::v_add(mvl::v_scale(b.right, -30 * k), mvl::v_scale(b.up, -20 * k));
  EXPECT_VEC3_NEAR(r.cam.eye, mvl::v_add(eye, moved), 1e-4f);
  EXPECT_VEC3_NEAR(r.cam.target, mvl::v_add(target, moved), 1e-4f);

  // Alt+right: the eye moves along forward by (dx - dy) * 0.01 * distance.
  const mvl_vec3 eye2 = r.cam.eye;
  const float distance = r.cam.distance;
  in = still(0, 0);
  in.alt = 1;
  in.right = 1;
  mvl_editor_cam_update(rig.ed, &in);
  in.mouse_x = 10;
  in.mouse_y = -5;
  mvl_editor_cam_update(rig.ed, &in);
  // With dx = 10 and dy = -5 the factor is 15, which gives 15 * 0.01 * 11.77, about 1.77 units.
  // The distance is unchanged, so the target has moved along with the eye.
  EXPECT_NEAR(dist(r.cam.eye, eye2), 15 * 0.01f * distance, 1e-4f);
  EXPECT_EQ(r.cam.distance, distance);
  expect_target_in_front(r);
}

TEST(EditorCamera, FocusOnAnEmptyDocument) {
  EditorRig rig;
  rig.host_camera();
  const mvl_vec3 forward = mvl::angle_forward(rig.record().cam.yaw, rig.record().cam.pitch);
  mvl_editor_cam_focus(rig.ed);
  const mvl_editor& r = rig.record();
  EXPECT_NEAR(r.cam.distance, 4.98107f, 1e-4f);
  EXPECT_VEC3_NEAR(r.cam.eye, mvl::v_scale(forward, -4.98107f), 1e-4f);
  EXPECT_VEC3_NEAR(r.cam.target, (mvl_vec3{0, 0, 0}), 1e-4f);
}

TEST(EditorCamera, FocusOnTheDefaultSceneAndOnASelection) {
  EditorRig rig(mvl_test::kDefaultScene);
  rig.host_camera();
  const mvl_editor& r = rig.record();
  mvl_editor_cam_focus(rig.ed);
  // Without a selection only node positions count. They span x -2 to 2.2 and y -0.5 to 4.5, so the
  // middle is (0.1, 2.0), and the top crate lies sqrt(2.1^2 + 2.5^2) = 3.26497 from it. The
  // ground's wide extent adds nothing.
  const float radius = 3.26497f;
  EXPECT_NEAR(r.cam.distance, radius / std::sin(kPi * 55.0f / 360.0f) * 1.15f, 1e-4f);
  EXPECT_NEAR(r.cam.distance, 8.13150f, 1e-4f);
  EXPECT_VEC3_NEAR(r.cam.target, (mvl_vec3{0.1f, 2.0f, 0}), 1e-4f);
  EXPECT_VEC3_NEAR(mvl_editor_cam_pivot(rig.ed), (mvl_vec3{0.1f, 2.0f, 0}), 1e-4f);

  // One crate (half size 0.6) at (0.8, 3.2, 0).
  const uint32_t crate = mvl_doc_find(rig.doc, "crate2");
  // The last argument 0 replaces the selection; the 1 used further down adds to it. A selection,
  // unlike the whole scene, does count half sizes in its radius.
  mvl_editor_select(rig.ed, crate, 0);
  mvl_editor_cam_focus(rig.ed);
  EXPECT_VEC3_NEAR(r.cam.target, (mvl_vec3{0.8f, 3.2f, 0}), 1e-4f);
  EXPECT_NEAR(r.cam.distance, 0.6f / std::sin(kPi * 55.0f / 360.0f) * 1.15f, 1e-4f);

  // Two crates: the radius reaches the far side of either from their centre.
  mvl_editor_select(rig.ed, mvl_doc_find(rig.doc, "crate3"), 1);
  mvl_editor_cam_focus(rig.ed);
  const mvl_vec3 centre{1.5f, 3.85f, 0};
  EXPECT_VEC3_NEAR(r.cam.target, centre, 1e-4f);
  // The crates' centres are each about 0.955 from the midpoint; adding the half size of 0.6 gives
  // 1.555 and a distance of about 3.87.
  const float spread = 0.6f + dist({2.2f, 4.5f, 0}, centre);
  EXPECT_NEAR(r.cam.distance, spread / std::sin(kPi * 55.0f / 360.0f) * 1.15f, 1e-4f);

  // A tiny node still gets the radius floor of 0.5.
  mvl_node_desc tiny = mvl_test::node("tiny", 0, {5, 0, 0});
  // A half size of 0.01 alone would bring the eye to about 0.025 from the node; with the floor it
  // stays about 1.25 away.
  tiny.extent = {0.01f, 0.01f, 0.01f};
  mvl_editor_select(rig.ed, rig.add(tiny), 0);
  mvl_editor_cam_focus(rig.ed);
  EXPECT_NEAR(r.cam.distance, 0.5f / std::sin(kPi * 55.0f / 360.0f) * 1.15f, 1e-4f);
}

TEST(EditorCamera, FocusSkipsBodilessNodesAndUsesWorldScale) {
  EditorRig rig;
  rig.host_camera();
  mvl_node_desc far = mvl_test::node("marker", 0, {100, 0, 0});
  // If this node at x 100 were counted, the target would be far from x 1, the middle of the two
  // nodes at -1 and 3.
  far.nobody = 1;
  rig.add(far);
  rig.add(mvl_test::node("a", 0, {-1, 0, 0}));
  rig.add(mvl_test::node("b", 0, {3, 0, 0}));
  mvl_editor_cam_focus(rig.ed);
  EXPECT_VEC3_NEAR(rig.record().cam.target, (mvl_vec3{1, 0, 0}), 1e-4f);
  EXPECT_NEAR(rig.record().cam.distance, 2.0f / std::sin(kPi * 55.0f / 360.0f) * 1.15f, 1e-4f);

  // A child of a parent scaled 4 on Y: its half size is 0.5 x 4.
  mvl_node_desc parent = mvl_test::node("p", 0, {0, 0, 0});
  parent.scale = {1, 4, 1};
  const uint32_t p = rig.add(parent);
  const uint32_t child = rig.add(mvl_test::node("c", p, {0, 0, 0}));
  mvl_editor_select(rig.ed, child, 0);
  mvl_editor_cam_focus(rig.ed);
  // The largest half size after scaling decides: 0.5 * 4 = 2 on Y, although X and Z remain 0.5.
  EXPECT_NEAR(rig.record().cam.distance, 2.0f / std::sin(kPi * 55.0f / 360.0f) * 1.15f, 1e-4f);
}

TEST(EditorCamera, FocusKeyActsOnItsPressOnly) {
  EditorRig rig(mvl_test::kDefaultScene);
  rig.host_camera();
  const mvl_editor& r = rig.record();
  mvl_editor_input in = still();
  in.focus = 1;
  mvl_editor_cam_update(rig.ed, &in);
  EXPECT_VEC3_NEAR(r.cam.target, (mvl_vec3{0.1f, 2.0f, 0}), 1e-4f);
  // The key's last state is remembered here, and focus acts only when it goes from up to down.
  EXPECT_EQ(r.cam.focus_down, 1);

  // Held: the wheel moves the camera away and no focus pulls it back.
  in.wheel = -3;
  mvl_editor_cam_update(rig.ed, &in);
  const float distance = r.cam.distance;
  // Three notches out lead to 8.1315 * 1.36, about 11.06. If the held key focused on every update,
  // the distance would be back near 8.13.
  EXPECT_GT(distance, 8.2f);
  in.wheel = 0;
  mvl_editor_cam_update(rig.ed, &in);
  EXPECT_EQ(r.cam.distance, distance);

  // Released and pressed again: focus once more.
  in.focus = 0;
  // This update with the key up is needed to clear the remembered state; without it the next press
  // would look like the same hold.
  mvl_editor_cam_update(rig.ed, &in);
  in.focus = 1;
  mvl_editor_cam_update(rig.ed, &in);
  EXPECT_NEAR(r.cam.distance, 8.13150f, 1e-4f);
}

// Angles and distance are computed anew from two rounded points in each of the 60 frames. The
// checks after the loop limit the accumulated drift of the pivot and the distance to 0.001.
TEST(EditorCamera, HostRederivingEveryFrameKeepsNavigationExact) {
  // As the frame loop does: navigate, then hand eye and pivot back in.
  EditorRig rig;
  rig.host_camera();
  const mvl_editor& r = rig.record();
  mvl_editor_input in = still(200, 200);
  in.alt = 1;
  in.left = 1;
  const mvl_vec3 pivot = mvl_editor_cam_pivot(rig.ed);
  for (int frame = 0; frame < 60; ++frame) {
    in.mouse_x += 13;
    in.mouse_y += 3;
    mvl_editor_cam_update(rig.ed, &in);
    const mvl_vec3 eye = r.cam.eye;
    const mvl_vec3 p = mvl_editor_cam_pivot(rig.ed);
    set_camera(rig.ed, eye, p);
  }
  EXPECT_VEC3_NEAR(mvl_editor_cam_pivot(rig.ed), pivot, 1e-3f);
  EXPECT_NEAR(r.cam.distance, 11.76860f, 1e-3f);
}

}  // namespace
