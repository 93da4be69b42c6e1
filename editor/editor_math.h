// Vector and quaternion helpers of the editor, shared by the editor core and
// the editor UI. They extend the engine's helpers (sums, products, rotation of
// a vector, the Hamilton product, the conjugate) with what editing needs: the
// length, the normalisation that turns anything shorter than 1e-8 into zero,
// and the rotation about an axis. Quaternions are (x, y, z, w).
//
//   mvl_quat q = mvl::q_axis({0, 1, 0}, 1.5707964f);   // 90 degrees about +Y
//   mvl_vec3 v = mvl::q_rotate(q, {1, 0, 0});          // about (0, 0, -1)
//   mvl_quat r = mvl::q_mul(q, start);                 // start first, then q
//   mvl_vec3 n = mvl::v_normalize(v_sub(eye, pivot));  // zero when eye is on pivot
#pragma once

#include <cmath>

#include "engine/mvl_math_internal.h"

namespace mvl {

inline float v_length(mvl_vec3 v) { return std::sqrt(v_dot(v, v)); }

// v / |v|, or zero when |v| is below 1e-8: a direction that cannot be told
// stays a null direction rather than an arbitrary one.
inline mvl_vec3 v_normalize(mvl_vec3 v) {
  const float len = v_length(v);
  return len < 1e-8f ? mvl_vec3{0.0f, 0.0f, 0.0f} : v_scale(v, 1.0f / len);
}

// The rotation by angle radians about the unit axis u: (u sin(a/2), cos(a/2)).
inline mvl_quat q_axis(mvl_vec3 u, float angle) {
  const float s = std::sin(angle * 0.5f);
  return {u.x * s, u.y * s, u.z * s, std::cos(angle * 0.5f)};
}

}  // namespace mvl
