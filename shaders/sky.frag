#version 450
#extension GL_GOOGLE_include_directive : require
#include "frame.glsl"

layout(location = 0) in vec2 v_ndc;
layout(location = 0) out vec4 out_color;

void main() {
  vec4 far_point = u.inv_view_proj * vec4(v_ndc, 0.5, 1.0);
  vec3 dir = far_point.xyz / (abs(far_point.w) > 1e-12 ? far_point.w : 1e-12) - u.eye.xyz;
  float len = length(dir);
  dir = len > 1e-8 ? dir / len : vec3(0.0, 1.0, 0.0);

  vec3 horizon = mix(u.fog.rgb, u.ambient_sky.rgb, 0.35);
  vec3 color;
  if (dir.y >= 0.0) {
    color = mix(horizon, u.ambient_sky.rgb, pow(dir.y, 0.6));
  } else {
    color = mix(horizon, u.ambient_ground.rgb, pow(-dir.y, 0.4));
  }
  vec3 sun = u.sun_dir.xyz;
  float sun_len = length(sun);
  if (sun_len > 1e-8) {
    float c = max(dot(dir, sun / sun_len), 0.0);
    color += u.sun_color.rgb * (pow(c, 900.0) * 4.0 + pow(c, 12.0) * 0.15) * u.sun_dir.w;
  }
  color *= u.fog.w * 1.8;
  color = color / (1.0 + color);
  out_color = vec4(pow(max(color, vec3(0.0)), vec3(1.0 / 2.2)), 1.0);
}
