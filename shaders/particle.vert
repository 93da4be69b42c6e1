#version 450
#extension GL_GOOGLE_include_directive : require
#include "frame.glsl"

// One particle per instance, six vertices each. Fields after the position:
// size, colour, alpha, rotation in radians, atlas frame, flags.
layout(location = 0) in vec3 p_pos;
layout(location = 1) in float p_size;
layout(location = 2) in vec3 p_color;
layout(location = 3) in float p_alpha;
layout(location = 4) in float p_rotation;
layout(location = 5) in uint p_frame;
layout(location = 6) in uint p_flags;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec2 v_corner;
layout(location = 2) out vec4 v_color;

const vec2 kCorners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1),
                                 vec2(-1, -1), vec2(1, 1), vec2(-1, 1));

void main() {
  vec2 c = kCorners[gl_VertexIndex % 6];
  float s = sin(p_rotation);
  float co = cos(p_rotation);
  vec2 r = vec2(c.x * co - c.y * s, c.x * s + c.y * co);
  vec3 world = p_pos + (u.cam_right.xyz * r.x + u.cam_up.xyz * r.y) * (p_size * 0.5);
  // Push block: atlas columns, rows, atlas on.
  float cols = max(pc.base_cutoff.x, 1.0);
  float rows = max(pc.base_cutoff.y, 1.0);
  vec2 local = c * vec2(0.5, -0.5) + 0.5;
  if (pc.base_cutoff.z > 0.5) {
    uint count = uint(cols * rows);
    uint f = count > 0u ? p_frame % count : 0u;
    float col = float(f % uint(cols));
    float row = float(f / uint(cols));
    v_uv = (vec2(col, row) + local) / vec2(cols, rows);
  } else {
    v_uv = local;
  }
  v_corner = c;
  v_color = vec4(p_color, p_alpha);
  gl_Position = u.view_proj * vec4(world, 1.0);
}
