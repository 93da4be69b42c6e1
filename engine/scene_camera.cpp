// The orbit camera record and its helpers.
#include <algorithm>
#include <cmath>

#include "engine/mvl_scene.h"

// Places an orbit camera by target, distance, yaw and pitch, from which the eye is computed on
// demand.
mvl_camera* mvl_camera_default(mvl_camera* c) {
  if (!c) return c;
  c->target = {0.0f, 1.0f, 0.0f};
  c->distance = 14.0f;
  c->yaw = 0.6f;
  c->pitch = 0.35f;
  c->fov = 55.0f;
  c->znear = 0.1f;
  c->zfar = 600.0f;
  return c;
}

mvl_vec3 mvl_camera_eye(const mvl_camera* c) {
  if (!c) return {0.0f, 0.0f, 0.0f};
  const float cp = std::cos(c->pitch);
  return {c->target.x + c->distance * cp * std::sin(c->yaw), c->target.y + c->distance * std::sin(c->pitch),
          c->target.z + c->distance * cp * std::cos(c->yaw)};
}

void mvl_camera_follow(mvl_vec3* pos, const mvl_vec3* goal, float time_constant, float dt) {
  if (!pos || !goal) return;
  // Exponential easing: a step as long as the time constant covers about 63% of the gap, and a
  // non-positive constant jumps.
  const float k = time_constant > 0.0f ? 1.0f - std::exp(-dt / time_constant) : 1.0f;
  pos->x += (goal->x - pos->x) * k;
  pos->y += (goal->y - pos->y) * k;
  pos->z += (goal->z - pos->z) * k;
}

void mvl_camera_frame(mvl_camera* c, const mvl_vec3* center, float radius) {
  // A NaN radius fails the test as well as a negative one.
  if (!c || !center || !(radius > 0.0f)) return;
  constexpr float kPi = 3.14159265358979f;
  c->target = *center;
  // Half the view angle in radians; at 55 degrees, radius 1 gives about 2.27. The floor of 0.05
  // limits the distance to 21 radii.
  c->distance = radius / std::max(std::sin(kPi * c->fov / 360.0f), 0.05f) * 1.05f;
}
