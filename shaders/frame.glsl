// Shared interface of the mesh, shadow, sky and particle shaders: the frame
// set and the push block. Offsets are pinned by the C++ records in
// render/rhi_vulkan_internal.h (UniformBlock, GpuLight, MaterialParams).

layout(set = 0, binding = 0, std140) uniform Frame {
  mat4 view_proj;       // 0
  mat4 inv_view_proj;   // 64
  mat4 cascade[3];      // 128, 192, 256
  vec4 splits;          // 320: far distance of cascades 0..2, light count
  vec4 sun_dir;         // 336: direction towards the sun, intensity
  vec4 sun_color;       // 352: colour, 1 / shadow map size
  vec4 ambient_sky;     // 368: colour, intensity
  vec4 ambient_ground;  // 384: colour, fog density
  vec4 fog;             // 400: colour, exposure
  vec4 eye;             // 416: position, shadow mode (0 off, 1 on, 2 debug)
  vec4 cam_right;       // 432
  vec4 cam_up;          // 448
} u;                    // 464 bytes

// The 80-byte push block; its meaning per pass is in the pipeline file.
layout(push_constant, std430) uniform Params {
  vec4 base_cutoff;     // 0: base colour, alpha cutoff
  vec4 emissive_param;  // 16: emissive colour, shader parameter
  vec4 mr;              // 32: metallic, roughness, normal scale, unused
  vec4 occ_flags;       // 48: occlusion, any texture, normal texture, cascade
  vec4 uv;              // 64: uv scale, uv offset
} pc;
