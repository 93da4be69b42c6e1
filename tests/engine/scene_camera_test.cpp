/*
 * Checks the orbit camera helpers: the default camera and its eye point, framing a sphere, and
 * smoothed following. The camera holds a target, angles and a distance, and the eye is computed
 * from them on request, so framing changes target and distance and leaves the angles alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/mvl_scene.h"

TEST(SceneCamera, DefaultEyeSitsUpAndToTheSideOfTheTarget) {
  mvl_camera c;
  ASSERT_EQ(mvl_camera_default(&c), &c);
  EXPECT_FLOAT_EQ(c.distance, 14.0f);
  EXPECT_FLOAT_EQ(c.fov, 55.0f);
  EXPECT_FLOAT_EQ(c.znear, 0.1f);
  EXPECT_FLOAT_EQ(c.zfar, 600.0f);
  const mvl_vec3 eye = mvl_camera_eye(&c);
  // These match an orbit of radius 14 around (0, 1, 0) at yaw 0.6 and pitch 0.35: y = 1 + 14 *
  // sin(0.35) = 5.8006.
  EXPECT_NEAR(eye.x, 7.4257f, 1e-3f);
  EXPECT_NEAR(eye.y, 5.8006f, 1e-3f);
  EXPECT_NEAR(eye.z, 10.8542f, 1e-3f);

  const mvl_vec3 none = mvl_camera_eye(nullptr);
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_EQ(none.y, 0.0f);
  EXPECT_EQ(none.z, 0.0f);
}

TEST(SceneCamera, FrameFitsTheSphereAndKeepsTheAngles) {
  mvl_camera c;
  mvl_camera_default(&c);
  c.yaw = -1.0f;
  c.pitch = 0.2f;
  const mvl_vec3 centre{3.0f, -2.0f, 5.0f};
  mvl_camera_frame(&c, &centre, 1.0f);
  // The distance is radius * 1.05 / sin(fov / 2), here 1.05 / sin(27.5 degrees) = 2.27396.
  EXPECT_NEAR(c.distance, 2.27396f, 1e-4f);
  EXPECT_EQ(c.target.x, 3.0f);
  EXPECT_EQ(c.target.y, -2.0f);
  EXPECT_EQ(c.target.z, 5.0f);
  EXPECT_EQ(c.yaw, -1.0f);
  EXPECT_EQ(c.pitch, 0.2f);
  // The eye is then exactly that far from the centre.
  const mvl_vec3 eye = mvl_camera_eye(&c);
  const float dx = eye.x - centre.x, dy = eye.y - centre.y, dz = eye.z - centre.z;
  EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.27396f, 1e-4f);

  // A field of view near 0 would put the camera at infinity: the sine is held at 0.05.
  c.fov = 0.0f;
  mvl_camera_frame(&c, &centre, 2.0f);
  EXPECT_NEAR(c.distance, 2.0f / 0.05f * 1.05f, 1e-3f);

  // Nothing changes for radii that frame nothing.
  const mvl_camera before = c;
  const mvl_vec3 elsewhere{9.0f, 9.0f, 9.0f};
  // NAN is in the list because a test for r <= 0 is false for it.
  for (float r : {0.0f, -1.0f, NAN}) {
    mvl_camera_frame(&c, &elsewhere, r);
    EXPECT_EQ(c.distance, before.distance) << r;
    EXPECT_EQ(c.target.x, before.target.x) << r;
  }
  mvl_camera_frame(nullptr, &centre, 1.0f);
}

// The fraction covered is 1 - exp(-dt / time_constant), about 0.632 when both are equal. A time
// constant of 0 or less jumps to the goal.
TEST(SceneCamera, FollowApproachesExponentiallyOrJumps) {
  const mvl_vec3 goal{10.0f, -4.0f, 2.0f};
  struct Case {
    float time_constant;
    float dt;
    float fraction;  // of the way covered
  };
  const Case cases[] = {
      {0.0f, 0.016f, 1.0f},
      {-1.0f, 0.5f, 1.0f},
      {0.5f, 0.5f, 1.0f - std::exp(-1.0f)},
      {2.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    mvl_vec3 pos{0.0f, 0.0f, 0.0f};
    mvl_camera_follow(&pos, &goal, c.time_constant, c.dt);
    EXPECT_NEAR(pos.x, goal.x * c.fraction, 1e-5f) << c.time_constant << " " << c.dt;
    EXPECT_NEAR(pos.y, goal.y * c.fraction, 1e-5f) << c.time_constant << " " << c.dt;
    EXPECT_NEAR(pos.z, goal.z * c.fraction, 1e-5f) << c.time_constant << " " << c.dt;
  }
  mvl_camera_follow(nullptr, &goal, 1.0f, 1.0f);
}
