#version 450
// One triangle that covers the viewport; the fragment shader rebuilds the
// view ray from the clip position.
layout(location = 0) out vec2 v_ndc;

void main() {
  vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
  v_ndc = p * 2.0 - 1.0;
  gl_Position = vec4(v_ndc, 0.0, 1.0);
}
