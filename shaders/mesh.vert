#version 450
#extension GL_GOOGLE_include_directive : require
#include "frame.glsl"
#include "skin.glsl"

layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in float a_stretch;
layout(location = 3) in vec2 a_uv;
layout(location = 10) in uvec4 a_joints;
layout(location = 11) in vec4 a_weights;

layout(location = 4) in vec3 i_pos;
layout(location = 5) in vec4 i_rot;
layout(location = 6) in vec3 i_scale;
layout(location = 7) in vec3 i_color;
layout(location = 8) in vec3 i_misc;  // stretch, roughness, emissive
layout(location = 9) in uint i_flags;
layout(location = 12) in uvec2 i_joint;
layout(location = 13) in vec4 i_params;

layout(location = 0) out vec3 v_world;
layout(location = 1) out vec3 v_normal;
layout(location = 2) out vec2 v_uv;
layout(location = 3) out vec3 v_color;
layout(location = 4) out vec2 v_rough_emit;
layout(location = 5) flat out uint v_flags;
layout(location = 6) out vec4 v_params;

void main() {
  vec3 wp;
  vec3 wn;
  place_vertex(a_pos, a_normal, a_stretch, a_joints, a_weights, i_pos, i_rot, i_scale,
               i_misc.x, i_joint, wp, wn);
  v_world = wp;
  v_normal = wn;
  v_uv = a_uv * pc.uv.xy + pc.uv.zw;
  v_color = i_color;
  v_rough_emit = i_misc.yz;
  v_flags = i_flags;
  v_params = i_params;
  gl_Position = u.view_proj * vec4(wp, 1.0);
}
