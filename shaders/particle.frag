#version 450
#extension GL_GOOGLE_include_directive : require
#include "frame.glsl"

layout(set = 1, binding = 0) uniform sampler2D tex_base;

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec2 v_corner;
layout(location = 2) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void main() {
  float a = clamp(v_color.a, 0.0, 1.0);
  vec3 rgb = v_color.rgb;
  if (pc.base_cutoff.z > 0.5) {
    vec4 t = texture(tex_base, v_uv);
    rgb *= t.rgb;
    a *= t.a;
  } else {
    // Without an atlas a particle is a soft round dot.
    float d = dot(v_corner, v_corner);
    a *= clamp(1.0 - d, 0.0, 1.0);
  }
  // Premultiplied for the one / one-minus-source-alpha blend.
  out_color = vec4(rgb * a, a);
}
