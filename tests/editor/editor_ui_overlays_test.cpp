// The Scene view's overlays: collider frames and their wireframes in world
// space, the lines and squares a frame draws of them, scene cameras with
// their frustum signs and the game camera, and the gizmo's colours.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mvl_doc_text.h"
#include "tests/editor/editor_ui_fixture.h"
#include "tests/support/test_support.h"

namespace mvl_test {
namespace {

using Rig = EditorUiRig;

constexpr uint32_t kCollider = 0xff8ff08fu;
constexpr uint32_t kCamera = 0xffb0b0b0u;

float distance(mvl_vec3 a, mvl_vec3 b) { return mvl::v_length(mvl::v_sub(a, b)); }

mvl::ColliderFrame frame_of(const Rig& r, uint32_t id) {
  mvl::ColliderFrame f;
  EXPECT_TRUE(mvl::collider_of(r.ed(), id, &f));
  return f;
}

std::vector<mvl::WireSegment> wire_of(const mvl::ColliderFrame& f) {
  std::vector<mvl::WireSegment> out;
  mvl::collider_wire(f, out);
  return out;
}

uint32_t add_shape(Rig& r, int32_t shape, mvl_vec3 extent, mvl_vec3 scale, mvl_vec3 pos = {0.0f, 1.0f, 0.0f}) {
  mvl_node_desc d = node("shape", 0, pos);
  d.shape = shape;
  d.extent = extent;
  d.scale = scale;
  return r.core.add(d);
}

// A capsule whose mesh is 2 tall: rings at the ends of the straight middle,
// four side lines between them, and a half sphere over each ring, so that
// the wire reaches from tip to tip as the collider does.
TEST(EditorUiOverlays, CapsuleFrameAndWire) {
  Rig r(kEmpty);
  const uint32_t id = add_shape(r, 2, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f});
  const mvl::ColliderFrame f = frame_of(r, id);
  EXPECT_EQ(f.half.x, 0.5f);
  EXPECT_EQ(f.half.y, 1.0f);
  EXPECT_EQ(f.half.z, 0.5f);
  const std::vector<mvl::WireSegment> wire = wire_of(f);
  ASSERT_EQ(wire.size(), 100u);
  for (size_t i = 0; i < 48; ++i) {
    const float ring_y = i < 24 ? 1.5f : 0.5f;  // +-0.5 about the centre at y 1
    for (mvl_vec3 p : {wire[i].a, wire[i].b}) {
      EXPECT_NEAR(p.y, ring_y, 1e-6f);
      EXPECT_NEAR(std::hypot(p.x, p.z), 0.5f, 1e-6f);
    }
  }
  for (size_t i = 48; i < 52; ++i) EXPECT_NEAR(distance(wire[i].a, wire[i].b), 1.0f, 1e-6f);
  // The ends: 12 segments over the top ring in each of the XY and ZY planes,
  // then the same under the bottom one, every point 0.5 from its ring's
  // centre and on the far side of it.
  float top = -1e9f, bottom = 1e9f;
  for (size_t i = 52; i < 100; ++i) {
    const bool upper = i < 76;
    const mvl_vec3 centre{0.0f, upper ? 1.5f : 0.5f, 0.0f};
    for (mvl_vec3 p : {wire[i].a, wire[i].b}) {
      EXPECT_NEAR(distance(p, centre), 0.5f, 1e-6f) << i;
      EXPECT_GE(upper ? p.y - centre.y : centre.y - p.y, -1e-6f) << i;
      EXPECT_NEAR((i - 52) % 24 < 12 ? p.z : p.x, 0.0f, 1e-6f) << i;
      top = std::max(top, p.y);
      bottom = std::min(bottom, p.y);
    }
  }
  EXPECT_NEAR(top - bottom, 2.0f, 1e-6f) << "the wire is as tall as the capsule";
  EXPECT_NEAR(top, 2.0f, 1e-6f);
}

TEST(EditorUiOverlays, SphereUsesTheXExtentAndScale) {
  Rig r(kEmpty);
  const uint32_t id = add_shape(r, 1, {0.5f, 0.3f, 0.2f}, {2.0f, 1.0f, 1.0f});
  const mvl::ColliderFrame f = frame_of(r, id);
  const std::vector<mvl::WireSegment> wire = wire_of(f);
  ASSERT_EQ(wire.size(), 72u);
  for (const mvl::WireSegment& s : wire) {
    EXPECT_NEAR(distance(s.a, f.centre), 1.0f, 1e-6f);
    EXPECT_NEAR(distance(s.b, f.centre), 1.0f, 1e-6f);
  }
}

TEST(EditorUiOverlays, FramesOfTheShapes) {
  Rig r(kEmpty);
  // A turned, scaled box with its collider centre off the origin: the
  // centre scales and turns with the node.
  mvl_node_desc d = node("box", 0, {1.0f, 2.0f, 3.0f});
  d.extent = {0.5f, 0.25f, 1.0f};
  d.scale = {2.0f, -4.0f, 1.0f};
  d.center = {0.0f, 0.0f, 1.0f};
  d.rot = mvl::q_axis({0.0f, 1.0f, 0.0f}, 1.5707964f);
  const uint32_t box = r.core.add(d);
  mvl::ColliderFrame f = frame_of(r, box);
  EXPECT_NEAR(f.centre.x, 2.0f, 1e-5f);
  EXPECT_NEAR(f.centre.y, 2.0f, 1e-5f);
  EXPECT_NEAR(f.centre.z, 3.0f, 1e-5f);
  EXPECT_EQ(f.half.x, 1.0f);
  EXPECT_EQ(f.half.y, 1.0f);  // |scale|
  EXPECT_EQ(f.half.z, 1.0f);
  const std::vector<mvl::WireSegment> edges = wire_of(f);
  ASSERT_EQ(edges.size(), 12u);
  for (const mvl::WireSegment& s : edges) EXPECT_NEAR(distance(s.a, s.b), 2.0f, 1e-5f);

  const uint32_t cylinder = add_shape(r, 4, {0.5f, 1.0f, 9.0f}, {1.0f, 2.0f, 3.0f});
  f = frame_of(r, cylinder);
  EXPECT_EQ(f.half.x, 0.5f);
  EXPECT_EQ(f.half.y, 2.0f);
  EXPECT_EQ(f.half.z, 0.5f);
  EXPECT_EQ(wire_of(f).size(), 52u);

  mvl_vec3 handles[6];
  mvl::face_handles(f, handles);
  EXPECT_NEAR(handles[0].x, -0.5f, 1e-6f);  // X-
  EXPECT_NEAR(handles[3].y, 1.0f + 2.0f, 1e-6f);  // Y+
  EXPECT_NEAR(handles[4].z, -0.5f, 1e-6f);  // Z-

  // nocollider with a body still has a frame; nobody has none.
  d = node("trigger only");
  d.nocollider = 1;
  EXPECT_TRUE(mvl::collider_of(r.ed(), r.core.add(d), nullptr));
  d.nobody = 1;
  EXPECT_FALSE(mvl::collider_of(r.ed(), r.core.add(d), nullptr));
  EXPECT_FALSE(mvl::collider_of(r.ed(), 99, nullptr));
}

TEST(EditorUiOverlays, LiveFrameWhileSimulating) {
  Rig r(kEmpty);
  const uint32_t id = r.core.add(offset_crate());
  mvl_editor_play(r.ed());
  r.core.play_ticks(20);
  const mvl::ColliderFrame f = frame_of(r, id);
  // The body sits at the collider's centre.
  EXPECT_NEAR(f.centre.y, r.core.pose(id).position.y, 1e-5f);
  EXPECT_LT(f.centre.y, 7.0f);
  EXPECT_EQ(f.half.x, 1.0f);
}

TEST(EditorUiOverlays, PackedColours) {
  struct Case {
    float v;
    uint32_t byte;
  };
  for (const Case c : {Case{0.9f, 0xE6}, Case{0.3f, 0x4D}, Case{0.35f, 0x59}, Case{0.85f, 0xD9}, Case{0.2f, 0x33},
                       Case{1.0f, 0xFF}, Case{0.0f, 0x00}, Case{-0.5f, 0x00}, Case{1.5f, 0xFF}}) {
    EXPECT_EQ(mvl::pack_colour({c.v, 0.0f, 0.0f}), 0xFF000000u + c.byte) << c.v;
    EXPECT_EQ(mvl::pack_colour({0.0f, 0.0f, c.v}), 0xFF000000u + c.byte * 65536u) << c.v;
  }
}

TEST(EditorUiOverlays, SelectedCollidersAndFaceHandlesAreDrawn) {
  Rig r;
  r.core.host_camera();
  r.frame();
  EXPECT_TRUE(r.driver->quads(kCollider).empty());
  mvl_editor_select(r.ed(), 2, 0);
  r.frame();
  EXPECT_EQ(r.driver->quads(kCollider).size(), 12u);
  mvl_editor_select(r.ed(), 3, 1);
  r.frame();
  EXPECT_EQ(r.driver->quads(kCollider).size(), 24u);

  // Editing the collider: six handles on the first node, and no gizmo.
  mvl_editor_ui_collider_edit_set(r.eu, 1);
  r.frame();
  EXPECT_EQ(r.driver->quads(kCollider).size(), 30u);
  EXPECT_TRUE(r.driver->quads(0xFF4DD959u).empty());
  size_t squares = 0;
  for (const Rig::Rect& sq : r.rects(kCollider)) squares += sq.w == 6.0f && sq.h == 6.0f;
  EXPECT_EQ(squares, 6u);
  // The face being dragged is white and larger (drawn alone: a whole frame
  // ends a face drag when the button is up).
  r.record().face_axis = 1;
  r.record().face_sign = 1;
  r.driver->frame([&](mvl_ui*) { mvl_editor_ui_colliders(r.eu); });
  size_t large = 0;
  for (const Rig::Rect& sq : r.rects(0xffffffffu)) large += sq.w == 8.0f && sq.h == 8.0f;
  EXPECT_EQ(large, 1u);
  r.record().face_axis = -1;
  mvl_editor_ui_collider_edit_set(r.eu, 0);
  EXPECT_EQ(mvl_editor_ui_collider_edit(r.eu), 0);

  // Not in the Game view.
  mvl_editor_ui_view_set(r.eu, 1);
  r.driver->frame([&](mvl_ui*) { mvl_editor_ui_colliders(r.eu); });
  EXPECT_TRUE(r.driver->quads(kCollider).empty());
}

TEST(EditorUiOverlays, GizmoColours) {
  Rig r;
  r.core.host_camera();
  mvl_editor_select(r.ed(), 2, 0);
  r.frame();
  const std::vector<UiQuad> y_axis = r.driver->quads(0xFF4DD959u);
  EXPECT_EQ(y_axis.size(), 5u);  // shaft and arrowhead
  EXPECT_TRUE(r.driver->quads(0xFF33D9FFu).empty());

  // Hovering the Y tip lights the handle, drawn wider.
  std::vector<mvl_gizmo_line> lines(mvl_editor_gizmo_lines(r.ed(), nullptr, 0));
  mvl_editor_gizmo_lines(r.ed(), lines.data(), uint32_t(lines.size()));
  mvl_vec3 tip{};
  for (const mvl_gizmo_line& l : lines)
    if (l.handle == 2) tip = mvl::v_lerp(l.start, l.end, 0.5f);
  float x, y;
  ASSERT_EQ(mvl_editor_project(r.ed(), tip, &x, &y), 1);
  r.driver->mouse(x, y);
  r.frames(2);
  EXPECT_EQ(mvl_editor_gizmo_hovered(r.ed()), 2);
  const std::vector<UiQuad> hot = r.driver->quads(0xFF33D9FFu);
  ASSERT_EQ(hot.size(), 5u);
  const UiQuad& q = hot[0];
  // A line's quad is as wide as the line: the distance of its two long sides.
  const float wx = q.v[5].x - q.v[0].x, wy = q.v[5].y - q.v[0].y;
  EXPECT_NEAR(std::hypot(wx, wy), 4.0f, 1e-3f);
  EXPECT_TRUE(r.driver->quads(0xFF4DD959u).empty());
}

uint32_t add_camera(Rig& r, const char* name, mvl_vec3 pos, mvl_quat rot = mvl_quat_identity()) {
  mvl_node_desc d = node(name, 0, pos);
  std::strcpy(d.tag, mvl::kCameraTag);
  d.rot = rot;
  d.nobody = 1;
  return r.core.add(d);
}

TEST(EditorUiOverlays, SceneCameras) {
  Rig r;
  r.core.host_camera();
  const mvl_quat turned = mvl::q_axis({0.0f, 1.0f, 0.0f}, 1.5707964f);
  const uint32_t first = add_camera(r, "First", {0.0f, 2.0f, 0.0f}, turned);
  add_camera(r, "Second", {2.0f, 2.0f, 0.0f});
  r.frame();
  EXPECT_EQ(r.driver->quads(kCamera).size(), 28u);
  mvl_editor_select(r.ed(), first, 0);
  r.frame();
  EXPECT_EQ(r.driver->quads(kCamera).size(), 14u);

  // The first in hierarchy order is the game camera; its target is one unit
  // along its -Z.
  mvl_vec3 eye{}, target{};
  float fov = 0.0f;
  ASSERT_EQ(mvl_editor_ui_game_camera(r.eu, &eye, &target, &fov), 1);
  EXPECT_EQ(eye.x, 0.0f);
  EXPECT_EQ(eye.y, 2.0f);
  EXPECT_NEAR(target.x, -1.0f, 1e-6f);
  EXPECT_NEAR(target.z, 0.0f, 1e-6f);
  EXPECT_EQ(fov, 60.0f);
  EXPECT_EQ(mvl_editor_ui_game_camera(r.eu, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(mvl_editor_ui_game_camera(nullptr, &eye, &target, &fov), 0);

  // The frustum sign: 14 lines, the far rectangle 1.76 wide.
  std::vector<mvl::WireSegment> wire;
  mvl::camera_wire({0.0f, 0.0f, 0.0f}, mvl_quat_identity(), wire);
  ASSERT_EQ(wire.size(), 14u);
  EXPECT_NEAR(distance(wire[1].a, wire[1].b), 1.76f, 1e-6f);
  EXPECT_NEAR(wire[1].a.z, -1.6f, 1e-6f);
  EXPECT_NEAR(wire[0].a.z, -0.35f, 1e-6f);
}

TEST(EditorUiOverlays, NoCameraUntilOneIsTagged) {
  Rig r;
  EXPECT_EQ(mvl_editor_ui_game_camera(r.eu, nullptr, nullptr, nullptr), 0);
  mvl_node_desc d = node("Almost");
  std::strcpy(d.tag, "MainCameraX");
  r.core.add(d);
  EXPECT_EQ(mvl_editor_ui_game_camera(r.eu, nullptr, nullptr, nullptr), 0);
}

TEST(EditorUiOverlays, TheCameraIsFoundAgainAfterSaveAndLoad) {
  TempDir dir;
  const std::string path = dir.file("main.morvelan");
  Rig r;
  add_camera(r, "Main Camera", {0.0f, 3.0f, 8.0f});
  ASSERT_EQ(mvl_doc_save(r.core.doc, path.c_str()), MVL_OK);
  mvl_doc_clear(r.core.doc);
  EXPECT_EQ(mvl_editor_ui_game_camera(r.eu, nullptr, nullptr, nullptr), 0);
  char err[256];
  ASSERT_EQ(mvl_doc_load(r.core.doc, path.c_str(), err, sizeof err), MVL_OK) << err;
  mvl_vec3 eye{};
  ASSERT_EQ(mvl_editor_ui_game_camera(r.eu, &eye, nullptr, nullptr), 1);
  EXPECT_EQ(eye.z, 8.0f);
}

}  // namespace
}  // namespace mvl_test
