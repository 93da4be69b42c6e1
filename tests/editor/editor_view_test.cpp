// The ray through a pixel and the projection back, and picking.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/editor/editor_fixture.h"

namespace {

using mvl_test::EditorRig;

void set_camera(mvl_editor* ed, mvl_vec3 eye, mvl_vec3 target, float w = 1440.0f, float h = 810.0f) {
  const mvl_vec3 up{0.0f, 1.0f, 0.0f};
  mvl_editor_camera(ed, &eye, &target, &up, 55.0f, 0.1f, 300.0f, w, h);
}

// project(eye + ray(p) * 5) gives p back over a grid covering the view.
void expect_ray_and_projection_inverse(mvl_editor* ed, float x0, float y0, float w, float h) {
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 6; ++j) {
      const float x = x0 + w * float(i) / 8.0f;
      const float y = y0 + h * float(j) / 6.0f;
      mvl_vec3 o, d;
      mvl_editor_ray(ed, x, y, &o, &d);
      EXPECT_NEAR(mvl::v_length(d), 1.0f, 1e-5f);
      float px = -1, py = -1;
      ASSERT_EQ(mvl_editor_project(ed, mvl::v_add(o, mvl::v_scale(d, 5.0f)), &px, &py), 1) << x << "," << y;
      EXPECT_NEAR(px, x, 1e-3f);
      EXPECT_NEAR(py, y, 1e-3f);
    }
  }
}

TEST(EditorView, RayAndProjectionAreInverses) {
  EditorRig rig;
  rig.host_camera();
  expect_ray_and_projection_inverse(rig.ed, 0, 0, 1440, 810);

  // A Scene view that is only part of the window.
  mvl_editor_camera_viewport_rect(rig.ed, 260, 40, 900, 560);
  expect_ray_and_projection_inverse(rig.ed, 260, 40, 900, 560);

  // Looking straight down or up: the basis takes (0, 0, -1) as its up, so
  // the camera still has a ray and a projection, with +X to the right when
  // looking down as at yaw 0.
  for (float above : {10.0f, -10.0f}) {
    set_camera(rig.ed, {0, above, 0}, {0, 0, 0}, 800, 600);
    mvl_editor_camera_viewport_rect(rig.ed, 0, 0, 800, 600);
    expect_ray_and_projection_inverse(rig.ed, 0, 0, 800, 600);
  }
  set_camera(rig.ed, {0, 10, 0}, {0, 0, 0}, 800, 600);
  float x = 0, y = 0;
  ASSERT_EQ(mvl_editor_project(rig.ed, {1, 0, 0}, &x, &y), 1);
  EXPECT_GT(x, 400.0f);
  EXPECT_NEAR(y, 300.0f, 1e-3f);
  ASSERT_EQ(mvl_editor_project(rig.ed, {0, 0, -1}, &x, &y), 1);
  EXPECT_LT(y, 300.0f);  // -Z is up on the screen
}

TEST(EditorView, CentreRayIsTheForwardDirection) {
  EditorRig rig;
  rig.host_camera();
  mvl_editor_camera_viewport_rect(rig.ed, 100, 50, 1000, 700);
  mvl_vec3 o, d;
  mvl_editor_ray(rig.ed, 100 + 500, 50 + 350, &o, &d);
  const mvl_vec3 forward = mvl::v_normalize(mvl::v_sub({0, 1, 0}, {6, 4.5f, 9.5f}));
  EXPECT_NEAR(d.x, forward.x, 1e-6f);
  EXPECT_NEAR(d.y, forward.y, 1e-6f);
  EXPECT_NEAR(d.z, forward.z, 1e-6f);
  EXPECT_EQ(o.x, 6.0f);
  EXPECT_EQ(o.y, 4.5f);
  EXPECT_EQ(o.z, 9.5f);
  // The target projects to the centre; either output may be null.
  float x = 0, y = 0;
  EXPECT_EQ(mvl_editor_project(rig.ed, {0, 1, 0}, &x, &y), 1);
  EXPECT_NEAR(x, 600.0f, 1e-3f);
  EXPECT_NEAR(y, 400.0f, 1e-3f);
  EXPECT_EQ(mvl_editor_project(rig.ed, {0, 1, 0}, nullptr, nullptr), 1);
  mvl_editor_ray(rig.ed, 0, 0, nullptr, &d);
  mvl_editor_ray(rig.ed, 0, 0, &o, nullptr);
  // The top-left corner looks up and to the left.
  const mvl::Basis b = mvl::look_basis(rig.record().cam);
  mvl_editor_ray(rig.ed, 100, 50, &o, &d);
  EXPECT_LT(mvl::v_dot(d, b.right), 0.0f);
  EXPECT_GT(mvl::v_dot(d, b.up), 0.0f);
}

TEST(EditorView, PointsAtOrBeforeTheNearDistanceDoNotProject) {
  EditorRig rig;
  set_camera(rig.ed, {0, 0, 0}, {0, 0, -1});  // forward exactly -Z
  struct Case {
    mvl_vec3 p;
    int32_t projects;
  };
  const Case cases[] = {
      {{0, 0, -0.1f}, 0},   // exactly at near
      {{0.5f, 0.2f, -0.1f}, 0},
      {{0, 0, 0}, 0},       // the eye
      {{0, 0, 3}, 0},       // behind
      {{0, 0, -0.1001f}, 1},
      {{0, 0, -300}, 1},
      {{NAN, 0, -5}, 0},
  };
  for (const Case& c : cases) {
    float x = -7, y = -7;
    EXPECT_EQ(mvl_editor_project(rig.ed, c.p, &x, &y), c.projects) << c.p.x << " " << c.p.y << " " << c.p.z;
    if (!c.projects) {
      EXPECT_EQ(x, -7.0f);
      EXPECT_EQ(y, -7.0f);
    }
  }
}

TEST(EditorView, PickOnTheNullBackendFindsNoNode) {
  // The null backend's ray cast only knows the ground, which belongs to no
  // node: a click on a crate or on the floor picks nothing.
  EditorRig rig(mvl_test::kDefaultScene);
  rig.host_camera();
  float x = 0, y = 0;
  ASSERT_EQ(mvl_editor_project(rig.ed, {0.8f, 3.2f, 0}, &x, &y), 1);
  EXPECT_EQ(mvl_editor_pick(rig.ed, x, y), 0u);
  EXPECT_EQ(mvl_editor_pick(rig.ed, 720, 800), 0u);
  mvl::RayHit hit{};
  mvl_vec3 o, d;
  mvl_editor_ray(rig.ed, 720, 800, &o, &d);
  EXPECT_EQ(mvl_raycast(rig.world, o, d, 300.0f, &hit), 1);  // the ground is hit
  EXPECT_EQ(hit.body, 0u);

  mvl_editor* alone = mvl_editor_create(rig.doc, nullptr);
  EXPECT_EQ(mvl_editor_pick(alone, x, y), 0u);
  mvl_editor_destroy(alone);
}

}  // namespace
