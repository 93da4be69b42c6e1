// The qor_quat_ helpers: identity, axis-angle, product and rotation, with
// the engine's own sine and cosine so that every machine gets the same bits.
#include <cmath>

#include "physics/api/QorInternal.h"
#include "physics/core/Trig.h"

using namespace Qorvik;
using namespace qor;

extern "C" {

qor_quat qor_quat_identity(void) { return qor_quat{0.0f, 0.0f, 0.0f, 1.0f}; }

qor_quat qor_quat_from_axis_angle(qor_vec3 axis, float angle) {
  const Vec3 a = ToVec3(axis).Normalized();
  float s = 0.0f;
  float c = 1.0f;
  SinCos(angle * 0.5f, s, c);
  return qor_quat{a.x * s, a.y * s, a.z * s, c};
}

qor_quat qor_quat_multiply(qor_quat a, qor_quat b) {
  return qor_quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                  a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

qor_vec3 qor_quat_rotate(qor_quat q, qor_vec3 v) {
  const Quat n = ToUnitQuat(q);
  const Vec3 u(n.x, n.y, n.z);
  const Vec3 p = ToVec3(v);
  const Vec3 uv = u.Cross(p);
  return FromVec3(p + uv * (2.0f * n.w) + u.Cross(uv) * 2.0f);
}

}  // extern "C"
