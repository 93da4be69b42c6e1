#version 450
layout(set = 1, binding = 0) uniform sampler2D tex_ui;

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void main() {
  vec4 c = v_color * texture(tex_ui, v_uv);
  out_color = vec4(c.rgb * c.a, c.a);
}
