// Vector and quaternion helpers of the scene runtime (world, render scene,
// synchroniser). Plain f32 arithmetic in a fixed order: the world's results
// must be the same bits on every run, so nothing here is fused or reordered
// behind the caller's back.
#pragma once

#include <cmath>

#include "engine/mvl_types.h"

namespace mvl {

inline mvl_vec3 v_add(mvl_vec3 a, mvl_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline mvl_vec3 v_sub(mvl_vec3 a, mvl_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline mvl_vec3 v_scale(mvl_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// Per-axis product: scales applied axis by axis.
inline mvl_vec3 v_mul(mvl_vec3 a, mvl_vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline bool v_is_zero(mvl_vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
inline float v_dot(mvl_vec3 a, mvl_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline mvl_vec3 v_cross(mvl_vec3 a, mvl_vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Rotates v by q: v + 2w (u x v) + 2 u x (u x v), u the vector part of q.
inline mvl_vec3 q_rotate(mvl_quat q, mvl_vec3 v) {
  const mvl_vec3 u = {q.x, q.y, q.z};
  const mvl_vec3 uv = v_cross(u, v);
  const mvl_vec3 uuv = v_cross(u, uv);
  return v_add(v_add(v, v_scale(uv, 2.0f * q.w)), v_scale(uuv, 2.0f));
}

// Hamilton product a * b: rotating by the result applies b first, then a.
inline mvl_quat q_mul(mvl_quat a, mvl_quat b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

inline mvl_quat q_conj(mvl_quat q) { return {-q.x, -q.y, -q.z, q.w}; }

inline float q_dot(mvl_quat a, mvl_quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Divides by the length when it is above 1e-8; a degenerate quaternion is
// returned as it is.
inline mvl_quat q_normalize(mvl_quat q) {
  const float len = std::sqrt(q_dot(q, q));
  if (len > 1e-8f) return {q.x / len, q.y / len, q.z / len, q.w / len};
  return q;
}

// Blend along the shorter arc, then normalise: what interpolated poses use.
inline mvl_quat q_nlerp(mvl_quat a, mvl_quat b, float t) {
  if (q_dot(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
  return q_normalize({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)});
}

// Spherical blend along the shorter arc (b is flipped when the dot product
// is negative), a plain weighted sum when the two are nearly parallel, then
// normalised: what animation keys and blended clips use.
inline mvl_quat q_slerp(mvl_quat a, mvl_quat b, float t) {
  const float d = q_dot(a, b);
  const float sign = d < 0.0f ? -1.0f : 1.0f;
  const float abs_d = std::fabs(d);
  float wa, wb;
  if (abs_d > 0.9995f) {
    wa = 1.0f - t;
    wb = t;
  } else {
    const float theta = std::acos(abs_d);
    const float s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  wb *= sign;
  return q_normalize({wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w});
}

inline mvl_vec3 v_lerp(mvl_vec3 a, mvl_vec3 b, float t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

}  // namespace mvl
