#version 450
#extension GL_GOOGLE_include_directive : require
#include "frame.glsl"
#include "skin.glsl"

layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in float a_stretch;
layout(location = 10) in uvec4 a_joints;
layout(location = 11) in vec4 a_weights;

layout(location = 4) in vec3 i_pos;
layout(location = 5) in vec4 i_rot;
layout(location = 6) in vec3 i_scale;
layout(location = 8) in vec3 i_misc;
layout(location = 12) in uvec2 i_joint;

void main() {
  vec3 wp;
  vec3 wn;
  place_vertex(a_pos, a_normal, a_stretch, a_joints, a_weights, i_pos, i_rot, i_scale,
               i_misc.x, i_joint, wp, wn);
  int cascade = clamp(int(pc.occ_flags.w + 0.5), 0, 2);
  gl_Position = u.cascade[cascade] * vec4(wp, 1.0);
}
