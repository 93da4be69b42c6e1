// The gizmo's size, its line list and the hit test, and hovering.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "tests/editor/editor_fixture.h"

namespace {

using mvl_test::EditorRig;
using mvl_test::node;

constexpr float kS = 1.30142f;  // 2 * 10 * tan(27.5 deg) / 720 * 90

// One node at the origin, selected, seen from 10 along +Z: the X axis runs
// right along the pixel row 360, Y up along the column 640, and Z points
// straight at the eye.
struct GizmoRig : EditorRig {
  uint32_t id = 0;
  GizmoRig() {
    id = add(node("box"));
    mvl_editor_select(ed, id, 0);
    look({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f});
  }
  std::vector<mvl_gizmo_line> lines() const {
    std::vector<mvl_gizmo_line> out(mvl_editor_gizmo_lines(ed, nullptr, 0));
    EXPECT_EQ(mvl_editor_gizmo_lines(ed, out.data(), uint32_t(out.size())), out.size());
    return out;
  }
};

void expect_vec(mvl_vec3 v, mvl_vec3 e, const char* what) {
  EXPECT_NEAR(v.x, e.x, 1e-5f) << what;
  EXPECT_NEAR(v.y, e.y, 1e-5f) << what;
  EXPECT_NEAR(v.z, e.z, 1e-5f) << what;
}

TEST(EditorGizmo, ScaleSpansTheGizmoSizeOnScreen) {
  GizmoRig rig;
  EXPECT_NEAR(mvl_editor_gizmo_scale(rig.ed), kS, 1e-5f);
  mvl_editor_gizmo_size(rig.ed, 180.0f);
  EXPECT_NEAR(mvl_editor_gizmo_scale(rig.ed), 2.0f * kS, 1e-5f);
  mvl_editor_gizmo_size(rig.ed, 90.0f);

  // Behind the eye the depth is the near distance.
  rig.look({0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, -20.0f});
  EXPECT_NEAR(mvl_editor_gizmo_scale(rig.ed), kS / 100.0f, 1e-7f);

  // No selection, no editor: no gizmo.
  mvl_editor_deselect_all(rig.ed);
  EXPECT_EQ(mvl_editor_gizmo_scale(rig.ed), 0.0f);
  EXPECT_EQ(mvl_editor_gizmo_lines(rig.ed, nullptr, 0), 0u);
  EXPECT_EQ(mvl_editor_gizmo_hit(rig.ed, 640.0f, 360.0f), 0);
  EXPECT_EQ(mvl_editor_gizmo_scale(nullptr), 0.0f);
  EXPECT_EQ(mvl_editor_gizmo_lines(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(mvl_editor_gizmo_hit(nullptr, 0.0f, 0.0f), 0);
  mvl_editor_gizmo_hover(nullptr, 0.0f, 0.0f);
}

TEST(EditorGizmo, MoveAndScaleLines) {
  GizmoRig rig;
  const mvl_vec3 c{0.0f, 0.0f, 0.0f};
  EXPECT_EQ(mvl_editor_gizmo_lines(rig.ed, nullptr, 0), 27u);

  // A capacity of 10: the X shaft and head, then the Y shaft and head.
  mvl_gizmo_line ten[12] = {};
  ASSERT_EQ(mvl_editor_gizmo_lines(rig.ed, ten, 10), 10u);
  EXPECT_EQ(ten[10].handle, 0);  // nothing past the capacity
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ten[i].handle, i < 5 ? 1 : 2) << i;
    EXPECT_EQ(ten[i].highlighted, 0) << i;
  }
  expect_vec(ten[0].start, c, "X shaft start");
  expect_vec(ten[0].end, {kS, 0, 0}, "X shaft end");
  expect_vec(ten[0].color, {0.9f, 0.25f, 0.25f}, "X colour");
  expect_vec(ten[5].end, {0, kS, 0}, "Y shaft end");
  expect_vec(ten[5].color, {0.35f, 0.85f, 0.3f}, "Y colour");
  // The arrowhead: from the tip back to 0.85 s, 0.05 s off the axis.
  const std::set<std::vector<float>> head = {
      {0.85f * kS, 0.05f * kS, 0}, {0.85f * kS, -0.05f * kS, 0}, {0.85f * kS, 0, 0.05f * kS}, {0.85f * kS, 0, -0.05f * kS}};
  for (int i = 1; i < 5; ++i) {
    expect_vec(ten[i].start, {kS, 0, 0}, "head from the tip");
    bool found = false;
    for (const auto& h : head)
      found |= std::fabs(ten[i].end.x - h[0]) < 1e-5f && std::fabs(ten[i].end.y - h[1]) < 1e-5f &&
               std::fabs(ten[i].end.z - h[2]) < 1e-5f;
    EXPECT_TRUE(found) << i;
  }

  // All 27: five per axis, then four per plane square in the order 4, 5, 6.
  std::vector<mvl_gizmo_line> all = rig.lines();
  ASSERT_EQ(all.size(), 27u);
  const int handles[27] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6};
  for (int i = 0; i < 27; ++i) EXPECT_EQ(all[i].handle, handles[i]) << i;
  expect_vec(all[15].start, {0.25f * kS, 0.25f * kS, 0}, "XY corner 1");
  expect_vec(all[15].end, {0.5f * kS, 0.25f * kS, 0}, "XY corner 2");
  expect_vec(all[17].end, {0.25f * kS, 0.5f * kS, 0}, "XY corner 4");
  expect_vec(all[18].end, {0.25f * kS, 0.25f * kS, 0}, "XY closes");
  expect_vec(all[19].start, {0.25f * kS, 0, 0.25f * kS}, "XZ corner 1");
  expect_vec(all[23].start, {0, 0.25f * kS, 0.25f * kS}, "YZ corner 1");
  expect_vec(all[15].color, {0.85f, 0.85f, 0.3f}, "XY colour");
  expect_vec(all[19].color, {0.85f, 0.4f, 0.85f}, "XZ colour");
  expect_vec(all[23].color, {0.3f, 0.85f, 0.85f}, "YZ colour");

  // Scale ends each axis in a box of 0.06 s around the tip.
  mvl_editor_gizmo_mode(rig.ed, 2);
  all = rig.lines();
  ASSERT_EQ(all.size(), 27u);
  for (int i = 1; i < 5; ++i) {
    EXPECT_NEAR(all[i].start.x, kS, 1e-5f);
    EXPECT_NEAR(std::fabs(all[i].start.y), 0.06f * kS, 1e-5f);
    EXPECT_NEAR(std::fabs(all[i].start.z), 0.06f * kS, 1e-5f);
  }
  expect_vec(all[4].end, all[1].start, "box closes");
}

TEST(EditorGizmo, RotateRingsStartOnTheirFirstAxisAndTurnTowardsTheSecond) {
  GizmoRig rig;
  mvl_editor_gizmo_mode(rig.ed, 1);
  const std::vector<mvl_gizmo_line> all = rig.lines();
  ASSERT_EQ(all.size(), 96u);
  const float a = 2.0f * 3.14159265f / 32.0f;
  struct Ring {
    mvl_vec3 first, towards;
  };
  const Ring rings[3] = {{{0, kS, 0}, {0, 0, kS}}, {{0, 0, kS}, {kS, 0, 0}}, {{kS, 0, 0}, {0, kS, 0}}};
  for (int k = 0; k < 3; ++k) {
    const mvl_gizmo_line* ring = &all[32 * k];
    expect_vec(ring[0].start, rings[k].first, "ring start");
    const mvl_vec3 second{rings[k].first.x * std::cos(a) + rings[k].towards.x * std::sin(a),
                          rings[k].first.y * std::cos(a) + rings[k].towards.y * std::sin(a),
                          rings[k].first.z * std::cos(a) + rings[k].towards.z * std::sin(a)};
    expect_vec(ring[0].end, second, "ring turns towards its second axis");
    expect_vec(ring[31].end, rings[k].first, "ring closes");
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(ring[i].handle, k + 1);
      const float r = std::sqrt(mvl::v_dot(ring[i].start, ring[i].start));
      EXPECT_NEAR(r, kS, 1e-5f);
      const float along = k == 0 ? ring[i].start.x : k == 1 ? ring[i].start.y : ring[i].start.z;
      EXPECT_NEAR(along, 0.0f, 1e-6f);  // in the plane across axis k
      expect_vec(ring[i].end, ring[(i + 1) % 32].start, "segments join");
    }
  }
}

TEST(EditorGizmo, HitPrefersPlaneSquaresThenTheNearestLineUnderNinePixels) {
  GizmoRig rig;
  // The X shaft is the row y = 360 from x = 640 rightwards; nothing else
  // comes near (700, 369).
  EXPECT_EQ(mvl_editor_gizmo_hit(rig.ed, 700.0f, 369.0f), 0);     // exactly 9 pixels
  EXPECT_EQ(mvl_editor_gizmo_hit(rig.ed, 700.0f, 368.9f), 1);     // 8.9
  EXPECT_EQ(mvl_editor_gizmo_hit(rig.ed, 700.0f, 351.1f), 1);
  EXPECT_EQ(mvl_editor_gizmo_hit(rig.ed, 640.0f, 300.0f), 2);     // the Y shaft
  EXPECT_EQ(mvl_editor_gizmo_hit(rig.ed, 671.0f, 329.0f), 4);     // inside the XY square
  EXPECT_EQ(mvl_editor_gizmo_hit(rig.ed, 900.0f, 100.0f), 0);

  // Seen from a point on the line through the Z tip and a point of the XY
  // square, the Z shaft crosses the square on screen: the square wins.
  const mvl_vec3 inside{0.35f * kS, 0.35f * kS, 0.0f};
  const mvl_vec3 tip{0.0f, 0.0f, kS};
  const mvl_vec3 eye = mvl::v_add(inside, mvl::v_scale(mvl::v_sub(tip, inside), 8.0f));
  rig.look(eye, {0.0f, 0.0f, 0.0f});
  const float s = mvl_editor_gizmo_scale(rig.ed);
  const auto px = rig.pixel({0.35f * s, 0.35f * s, 0.0f});
  const auto z0 = rig.pixel({0, 0, 0});
  const auto z1 = rig.pixel({0, 0, s});
  // The pixel's distance to the projected Z shaft is well under 9.
  const float dx = z1.x - z0.x, dy = z1.y - z0.y;
  const float t = ((px.x - z0.x) * dx + (px.y - z0.y) * dy) / (dx * dx + dy * dy);
  ASSERT_GT(t, 0.0f);
  ASSERT_LT(t, 1.0f);
  ASSERT_LT(std::hypot(px.x - (z0.x + t * dx), px.y - (z0.y + t * dy)), 3.0f);
  EXPECT_EQ(mvl_editor_gizmo_hit(rig.ed, px.x, px.y), 4);
  mvl_editor_gizmo_mode(rig.ed, 1);  // no squares in Rotate
  EXPECT_NE(mvl_editor_gizmo_hit(rig.ed, px.x, px.y), 4);
}

TEST(EditorGizmo, RotateNeverHitsAPlane) {
  GizmoRig rig;
  rig.look({4.0f, 3.0f, 6.0f}, {0.0f, 0.0f, 0.0f});
  mvl_editor_gizmo_mode(rig.ed, 1);
  for (const mvl_gizmo_line& l : rig.lines()) EXPECT_LE(l.handle, 3);
  std::set<int32_t> seen;
  const auto c = rig.pixel({0, 0, 0});
  for (float y = c.y - 120.0f; y <= c.y + 120.0f; y += 3.0f)
    for (float x = c.x - 120.0f; x <= c.x + 120.0f; x += 3.0f) seen.insert(mvl_editor_gizmo_hit(rig.ed, x, y));
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2, 3}));
}

TEST(EditorGizmo, HoverHighlightsAndFreezesDuringADrag) {
  GizmoRig rig;
  mvl_editor_gizmo_hover(rig.ed, 640.0f, 300.0f);
  EXPECT_EQ(mvl_editor_gizmo_hovered(rig.ed), 2);
  for (const mvl_gizmo_line& l : rig.lines()) {
    EXPECT_EQ(l.highlighted, l.handle == 2 ? 1 : 0);
    if (l.handle == 2) expect_vec(l.color, {1.0f, 0.85f, 0.2f}, "highlight");
  }

  // A drag on the X arrow: the dragged handle is lit wherever the mouse goes,
  // and hovering stays as it was.
  mvl_editor_drag_begin(rig.ed, 1, 700.0f, 360.0f);
  ASSERT_EQ(mvl_editor_dragging(rig.ed), 1);
  mvl_editor_gizmo_hover(rig.ed, 900.0f, 100.0f);
  EXPECT_EQ(mvl_editor_gizmo_hovered(rig.ed), 2);
  for (const mvl_gizmo_line& l : rig.lines()) EXPECT_EQ(l.highlighted, l.handle == 1 ? 1 : 0);
  mvl_editor_drag_end(rig.ed);
  mvl_editor_gizmo_hover(rig.ed, 900.0f, 100.0f);
  EXPECT_EQ(mvl_editor_gizmo_hovered(rig.ed), 0);
  for (const mvl_gizmo_line& l : rig.lines()) EXPECT_EQ(l.highlighted, 0);
}

}  // namespace
