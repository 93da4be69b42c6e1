#version 450
// UI vertices are in target pixels, origin top left, Y down like the device.
layout(push_constant, std430) uniform Params { vec2 target_size; } pc;

layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;

void main() {
  vec2 size = max(pc.target_size, vec2(1.0));
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = vec4(a_pos / size * 2.0 - 1.0, 0.0, 1.0);
}
