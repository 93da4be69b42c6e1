// Places a mesh vertex in the world: skinning in model space, then the
// instance's scale, its stretch along Y, its rotation and its position.

layout(set = 0, binding = 2, std430) readonly buffer Joints { mat4 joints[]; };

const uint kMaxJoints = 1024u;

vec3 quat_rotate(vec4 q, vec3 v) {
  vec3 t = 2.0 * cross(q.xyz, v);
  return v + q.w * t + cross(q.xyz, t);
}

mat4 joint_at(uint base, uint index) {
  // Out-of-range ranges read the last matrix instead of past the buffer.
  return joints[min(base + index, kMaxJoints - 1u)];
}

void place_vertex(vec3 pos, vec3 normal, float stretch_sign, uvec4 jidx, vec4 jw,
                  vec3 ipos, vec4 irot, vec3 iscale, float istretch, uvec2 ijoint,
                  out vec3 world_pos, out vec3 world_normal) {
  vec3 p = pos;
  vec3 n = normal;
  if (ijoint.y != 0u) {
    mat4 m = jw.x * joint_at(ijoint.x, jidx.x) + jw.y * joint_at(ijoint.x, jidx.y) +
             jw.z * joint_at(ijoint.x, jidx.z) + jw.w * joint_at(ijoint.x, jidx.w);
    p = (m * vec4(p, 1.0)).xyz;
    n = mat3(m) * n;
  }
  p *= iscale;
  p.y += stretch_sign * istretch;
  // Normals take the inverse scale so that squashed shapes light correctly.
  vec3 safe_scale = vec3(abs(iscale.x) > 1e-8 ? iscale.x : 1e-8,
                         abs(iscale.y) > 1e-8 ? iscale.y : 1e-8,
                         abs(iscale.z) > 1e-8 ? iscale.z : 1e-8);
  n /= safe_scale;
  world_pos = quat_rotate(irot, p) + ipos;
  float len = length(n);
  world_normal = len > 1e-8 ? quat_rotate(irot, n / len) : vec3(0.0, 1.0, 0.0);
}
