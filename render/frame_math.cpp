// Matrix helpers of the frame: camera view and projections, products and the
// inverse the shaders use to rebuild world positions.
#include <cmath>

#include "engine/mvl_math_internal.h"
#include "render/frame_internal.h"

namespace mvl {

namespace {

// Returns `v` unchanged when its length is not above `min_length`, so a zero vector stays zero
// instead of turning into NaN.
mvl_vec3 normalized_above(mvl_vec3 v, float min_length) {
  const float len = std::sqrt(v_dot(v, v));
  return len > min_length ? v_scale(v, 1.0f / len) : v;
}

}  // namespace

Mat4 mat_identity() {
  Mat4 r{};
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
  return r;
}

// Element (row, c) is row `row` of a times column c of b. With column vectors the product applies
// b first and then a, which is why fit_cascades passes the projection as a and the view as b.
Mat4 mat_mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[4 * k + row] * b.m[4 * c + k];
      r.m[4 * c + row] = s;
    }
  }
  return r;
}

// The rotation's rows are the right (s), up (u) and backward (-f) axes. `up` must not be parallel
// to the view direction: s would collapse towards zero and take u with it.
Mat4 mat_look_at(mvl_vec3 eye, mvl_vec3 target, mvl_vec3 up) {
  const mvl_vec3 f = normalized_above(v_sub(target, eye), 1e-8f);
  const mvl_vec3 s = normalized_above(v_cross(f, up), 1e-8f);
  // Needs no normalizing, since s and f are perpendicular and of unit length.
  const mvl_vec3 u = v_cross(s, f);
  Mat4 r{};
  r.m[0] = s.x;
  r.m[1] = u.x;
  r.m[2] = -f.x;
  r.m[4] = s.y;
  r.m[5] = u.y;
  r.m[6] = -f.y;
  r.m[8] = s.z;
  r.m[9] = u.z;
  r.m[10] = -f.z;
  // The translation is minus the eye measured along the new axes, which sends the eye to the
  // origin. f enters with a plus because its row is already negated.
  r.m[12] = -v_dot(s, eye);
  r.m[13] = -v_dot(u, eye);
  r.m[14] = v_dot(f, eye);
  r.m[15] = 1.0f;
  return r;
}

Mat4 mat_perspective(float fov, float aspect, float near_dist, float far_dist) {
  // Dividing by 360 rather than 180 converts to radians and halves the angle in one step: 90
  // degrees gives t = 1.
  const float t = std::tan(fov * 3.1415927f / 360.0f);
  Mat4 r{};
  r.m[0] = 1.0f / (t * aspect);
  r.m[5] = -1.0f / t;
  // m[11] = -1 makes clip w the distance in front of the camera. For near 1 and far 3, m[10] and
  // m[14] are both -1.5: z = -1 gives 0 / 1 = 0, and z = -3 gives (4.5 - 1.5) / 3 = 1.
  r.m[10] = far_dist / (near_dist - far_dist);
  r.m[11] = -1.0f;
  r.m[14] = near_dist * far_dist / (near_dist - far_dist);
  return r;
}

// w stays 1, so depth is linear between the two distances. The flipped Y puts `top` at -1 and
// `bottom` at +1. The limits of each pair must differ, because their difference is a divisor.
Mat4 mat_ortho(float left, float right, float bottom, float top, float near_dist, float far_dist) {
  Mat4 r{};
  r.m[0] = 2.0f / (right - left);
  r.m[5] = -2.0f / (top - bottom);
  r.m[10] = 1.0f / (near_dist - far_dist);
  r.m[12] = -(right + left) / (right - left);
  r.m[13] = (top + bottom) / (top - bottom);
  r.m[14] = near_dist / (near_dist - far_dist);
  r.m[15] = 1.0f;
  return r;
}

// Cofactor expansion in double precision: view-projection matrices with a far
// plane thousands of units out lose too much in f32.
bool mat_invert(const Mat4& in, Mat4* out) {
  double a[16];
  // Working on a copy also lets `out` point at the input matrix.
  for (int i = 0; i < 16; ++i) a[i] = in.m[i];
  double inv[16];
  // inv collects the cofactors already transposed, so only the division by the determinant
  // remains. For a diagonal of 2, 4, 5, 1, inv[0] is 4 * 5 * 1 = 20, the determinant is 40 and the
  // final element 0.5.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // The first column of a times the first row of inv gives the determinant without computing
  // further cofactors.
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (!(std::fabs(det) >= 1e-20)) return false;  // also refuses NaN
  const double inv_det = 1.0 / det;
  for (int i = 0; i < 16; ++i) out->m[i] = static_cast<float>(inv[i] * inv_det);
  return true;
}

// A point is inside in x while -w <= x <= w in clip space, so row 3 plus or minus row 0 gives two
// planes directly in the space the matrix transforms from.
void frustum_planes(const Mat4& vp, Plane out[6]) {
  auto row = [&](int r) { return Plane{vp.m[r], vp.m[4 + r], vp.m[8 + r], vp.m[12 + r]}; };
  const Plane r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  auto add = [](Plane a, Plane b, float sign) {
    return Plane{a.x + sign * b.x, a.y + sign * b.y, a.z + sign * b.z, a.w + sign * b.w};
  };
  out[0] = add(r3, r0, 1.0f);
  out[1] = add(r3, r0, -1.0f);
  out[2] = add(r3, r1, 1.0f);
  out[3] = add(r3, r1, -1.0f);
  out[4] = add(r3, r2, 1.0f);
  out[5] = add(r3, r2, -1.0f);
  // Unit normals turn the plane value into a true distance, which culled_by compares with a
  // radius. w is divided too, or the plane would shift.
  for (int i = 0; i < 6; ++i) {
    Plane& p = out[i];
    const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (len > 1e-8f) p = {p.x / len, p.y / len, p.z / len, p.w / len};
  }
}

}  // namespace mvl
