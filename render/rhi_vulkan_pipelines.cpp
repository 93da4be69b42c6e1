// Shader files and the five pipelines: mesh, sky, shadow, particle and UI.
// The shaders are SPIR-V files loaded once at creation; their interface (the
// vertex layouts, the two descriptor sets and the 80-byte push block) is
// fixed here and in render/rhi_vulkan_internal.h.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/mvl_scene.h"
#include "render/mvl_vertex.h"
#include "platform/mvl_fs.h"
#include "platform/mvl_process.h"
#include "render/rhi_vulkan_internal.h"

// Finds the shader folder, loads and checks the SPIR-V files, and builds the graphics pipelines
// that share one pipeline layout. make_pipelines loads the modules in the order of kShaderFiles,
// describes each pipeline as a PipelineState and has make_pipeline turn that into Vulkan
// structures. The modules are dropped at the end, while the layout and pipelines stay in the
// renderer until destroy_pipelines. The descriptor set layouts in the renderer must exist before
// make_pipelines runs.
static_assert(sizeof(mvl_render_instance) == mvl::kInstanceStride, "instance stride");
// The attribute tables below spell out byte offsets by hand, so a change in struct size has to
// stop the build and bring those tables up to date.
static_assert(sizeof(mvl_vertex) == mvl::kVertexStride, "vertex stride");

namespace mvl {

// The order must match the Shader enum, whose values index the modules loaded from this list.
const char* const kShaderFiles[kShaderCount] = {
    "mesh.vert.spv",     "mesh.frag.spv",     "shadow.vert.spv", "sky.vert.spv", "sky.frag.spv",
    "particle.vert.spv", "particle.frag.spv", "ui.vert.spv",     "ui.frag.spv",
};

namespace {

// Compared as a word in host byte order, so a file of the opposite byte order is refused.
constexpr uint32_t kSpirvMagic = 0x07230203u;

// Positions in kShaderFiles, from 0 for the mesh vertex shader to 8 for the UI fragment shader. A
// new shader needs its entry at the same place in both.
enum Shader : uint32_t {
  kMeshVert,
  kMeshFrag,
  kShadowVert,
  kSkyVert,
  kSkyFrag,
  kParticleVert,
  kParticleFrag,
  kUiVert,
  kUiFrag,
};

}  // namespace

// Takes the first folder that holds every shader file; a folder lacking even one is passed over,
// so files are not mixed from several folders. If none is complete the first is returned, and
// loading then reports the failure.
std::string pick_shader_dir(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    bool all = true;
    for (const char* file : kShaderFiles) {
      if (!platform::is_regular_file((folder + "/" + file).c_str())) {
        all = false;
        break;
      }
    }
    if (all) return folder;
  }
  return folders.empty() ? std::string("shaders") : folders.front();
}

std::string shader_dir() {
  // A folder the user names is the one they mean, files or not.
  const char* dir = std::getenv("MVL_SHADER_DIR");
  if (dir != nullptr) return dir;
  // A shortcut, a file manager or a shell in any folder starts the editor:
  // after the current folder's "shaders", the ones beside the executable.
  std::vector<std::string> folders = {"shaders"};
  // Order is preference here: these folders are tried only after the current folder's "shaders".
  for (std::string& f : platform::folders_beside_executable("shaders")) folders.push_back(std::move(f));
  return pick_shader_dir(folders);
}

// Accepts only whole 32-bit words that begin with the SPIR-V magic number: 1204 bytes become 301
// words, while 1206 bytes are refused. A rejected file leaves code empty.
bool load_spirv(const char* path, std::vector<uint32_t>& code) {
  code.clear();
  std::vector<uint8_t> bytes;
  if (platform::read_file(path, kMaxShaderBytes, bytes) != platform::ReadStatus::ok) return false;
  // A truncated or foreign file never reaches the driver.
  if (bytes.empty() || bytes.size() % 4 != 0) return false;
  uint32_t magic;
  // Copied rather than read through a cast pointer, since the byte buffer is not an array of
  // uint32_t.
  std::memcpy(&magic, bytes.data(), 4);
  if (magic != kSpirvMagic) return false;
  code.resize(bytes.size() / 4);
  std::memcpy(code.data(), bytes.data(), bytes.size());
  return true;
}

namespace {

// On failure the module is null, which lets the cleanup in make_pipelines skip it.
bool load_module(mvl_renderer* r, const std::string& dir, const char* file, VkShaderModule* module) {
  *module = VK_NULL_HANDLE;
  std::string path = dir + "/" + file;
  std::vector<uint32_t> code;
  if (!load_spirv(path.c_str(), code)) return false;
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan wants this size in bytes, although pCode points to words.
  info.codeSize = code.size() * 4;
  info.pCode = code.data();
  if (vkCreateShaderModule(r->device, &info, nullptr, module) != VK_SUCCESS) {
    *module = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// What differs between the pipelines. The defaults describe an opaque colour pass with no vertex
// input, culling or depth, at one sample. The binding and attribute pointers are borrowed and must
// last until make_pipeline returns.
struct PipelineState {
  VkShaderModule vert = VK_NULL_HANDLE;
  VkShaderModule frag = VK_NULL_HANDLE;
  const VkVertexInputBindingDescription* bindings = nullptr;
  uint32_t binding_count = 0;
  const VkVertexInputAttributeDescription* attributes = nullptr;
  uint32_t attribute_count = 0;
  VkCullModeFlags cull = VK_CULL_MODE_NONE;
  bool depth_test = false;
  bool depth_write = false;
  bool depth_clamp = false;
  bool blend = false;
  bool color = true;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
};

// Expands a PipelineState into the full set of creation structures and returns a null handle on
// failure. The structures point at one another and at locals, so all of them must stay in scope
// until the create call.
VkPipeline make_pipeline(mvl_renderer* r, const PipelineState& s) {
  VkPipelineShaderStageCreateInfo stages[2] = {};
  uint32_t stage_count = 0;
  stages[stage_count++] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                           VK_SHADER_STAGE_VERTEX_BIT, s.vert, "main", nullptr};
  // Without a fragment shader the pipeline has a vertex stage alone, which is enough to write
  // depth.
  if (s.frag) {
    stages[stage_count++] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                             VK_SHADER_STAGE_FRAGMENT_BIT, s.frag, "main", nullptr};
  }
  VkPipelineVertexInputStateCreateInfo input{};
  input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  input.vertexBindingDescriptionCount = s.binding_count;
  input.pVertexBindingDescriptions = s.bindings;
  input.vertexAttributeDescriptionCount = s.attribute_count;
  input.pVertexAttributeDescriptions = s.attributes;
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  assembly.primitiveRestartEnable = VK_FALSE;
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Only the counts are fixed; the rectangles are dynamic state, so viewport and scissor must be
  // set in the command buffer before drawing.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  // Enabling this needs the depthClamp feature on the device.
  raster.depthClampEnable = s.depth_clamp ? VK_TRUE : VK_FALSE;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = s.cull;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.depthBiasEnable = VK_FALSE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = s.samples;
  multisample.sampleShadingEnable = VK_FALSE;
  VkPipelineDepthStencilStateCreateInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Vulkan writes no depth while the test is off, so depth_write has an effect only together with
  // depth_test.
  depth.depthTestEnable = s.depth_test ? VK_TRUE : VK_FALSE;
  depth.depthWriteEnable = s.depth_write ? VK_TRUE : VK_FALSE;
  // A fragment at equal depth loses, so of two coincident surfaces the first drawn stays.
  depth.depthCompareOp = VK_COMPARE_OP_LESS;
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  if (s.blend) {
    // Premultiplied colours from the fragment shaders.
    attachment.blendEnable = VK_TRUE;
    // The source is added unscaled, because its colour already carries its alpha. Half-covering
    // red (0.5, 0, 0, alpha 0.5) over blue (0, 0, 1) gives (0.5, 0, 0.5).
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  // This count has to agree with colorAttachmentCount below; both are 0 for a depth-only pipeline.
  blend.attachmentCount = s.color ? 1 : 0;
  blend.pAttachments = s.color ? &attachment : nullptr;
  VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;
  VkFormat color_format = kColorFormat;
  // With dynamic rendering these formats stand in for a render pass, which is why renderPass is
  // null below. They must match the attachments in use when the pipeline draws.
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = s.color ? 1 : 0;
  rendering.pColorAttachmentFormats = s.color ? &color_format : nullptr;
  // Set for pipelines that ignore depth as well, since it describes the attachments of the pass
  // and not what the pipeline does with them.
  rendering.depthAttachmentFormat = kDepthFormat;

  VkGraphicsPipelineCreateInfo info{};

  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = stage_count;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = r->pipeline_layout;
  info.renderPass = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (vkCreateGraphicsPipelines(r->device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return pipeline;
}

// Per vertex: the 56-byte mvl_vertex; per instance: the 100-byte render
// instance record as the frame writes it.
const VkVertexInputBindingDescription kMeshBindings[2] = {
    {0, kVertexStride, VK_VERTEX_INPUT_RATE_VERTEX},
    {1, kInstanceStride, VK_VERTEX_INPUT_RATE_INSTANCE},
};
// Each row is location, binding, format and byte offset. Binding 0 ends at 40 + 16 = 56 and
// binding 1 at 84 + 16 = 100, matching the strides. Bytes 52 to 55 and 72 to 75 of the instance
// record are not read by any attribute. The locations must match the shader inputs, and the UINT
// formats arrive there as integers, not as normalised floats.
const VkVertexInputAttributeDescription kMeshAttributes[14] = {
    {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},       // position
    {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},      // normal
    {2, 0, VK_FORMAT_R32_SFLOAT, 24},            // stretch sign
    {3, 0, VK_FORMAT_R32G32_SFLOAT, 28},         // uv
    {10, 0, VK_FORMAT_R8G8B8A8_UINT, 36},        // joint indices
    {11, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 40},  // joint weights
    {4, 1, VK_FORMAT_R32G32B32_SFLOAT, 0},       // instance position
    {5, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 12},   // rotation
    {6, 1, VK_FORMAT_R32G32B32_SFLOAT, 28},      // scale
    {7, 1, VK_FORMAT_R32G32B32_SFLOAT, 40},      // colour
    {8, 1, VK_FORMAT_R32G32B32_SFLOAT, 56},      // stretch, roughness, emissive
    {9, 1, VK_FORMAT_R32_UINT, 68},              // render flags
    {12, 1, VK_FORMAT_R32G32_UINT, 76},          // joint base, joint count
    {13, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 84},  // parameters
};

// One record advances per instance and there is no per-vertex buffer, so the vertex shader has to
// derive the corners from the vertex index.
const VkVertexInputBindingDescription kParticleBinding = {0, kParticleStride, VK_VERTEX_INPUT_RATE_INSTANCE};
// The last attribute ends at byte 44, so the stride must be at least that.
const VkVertexInputAttributeDescription kParticleAttributes[7] = {
    {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},  {1, 0, VK_FORMAT_R32_SFLOAT, 12}, {2, 0, VK_FORMAT_R32G32B32_SFLOAT, 16},
    {3, 0, VK_FORMAT_R32_SFLOAT, 28},       {4, 0, VK_FORMAT_R32_SFLOAT, 32}, {5, 0, VK_FORMAT_R32_UINT, 36},
    {6, 0, VK_FORMAT_R32_UINT, 40},
};

const VkVertexInputBindingDescription kUiBinding = {0, kUiVertexStride, VK_VERTEX_INPUT_RATE_VERTEX};
// Two float pairs and a packed colour, 20 bytes in all; UNORM turns a colour byte of 255 into 1.0.
const VkVertexInputAttributeDescription kUiAttributes[3] = {
    {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
    {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
    {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 16},
};

}  // namespace

// On failure, points failure at a constant string and returns false. Whatever was created by then
// stays in the renderer, for destroy_pipelines to release.
bool make_pipelines(mvl_renderer* r, const char** failure) {
  // Every file is attempted, so one missing file does not hide another.
  VkShaderModule modules[kShaderCount] = {};
  const std::string dir = shader_dir();
  bool loaded = true;
  for (uint32_t i = 0; i < kShaderCount; ++i) {
    if (!load_module(r, dir, kShaderFiles[i], &modules[i])) loaded = false;
  }
  // Modules that failed to load are null and are skipped, so this works after a partial load too.
  auto destroy_modules = [&]() {
    for (VkShaderModule m : modules) {
      if (m) vkDestroyShaderModule(r->device, m, nullptr);
    }
  };
  if (!loaded) {
    destroy_modules();
    *failure = "SPIR-V shaders not found (set MVL_SHADER_DIR)";
    return false;
  }

  // The array position is the set number in the shaders: 0 for the frame set, 1 for the material
  // set.
  VkDescriptorSetLayout layouts[2] = {r->frame_layout, r->material_layout};
  // One range covers both stages, so a push of these bytes must name both stage flags. Its 80
  // bytes fit the 128 that Vulkan guarantees.
  VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(MaterialParams)};
  VkPipelineLayoutCreateInfo layout{};
  layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout.setLayoutCount = 2;
  layout.pSetLayouts = layouts;
  layout.pushConstantRangeCount = 1;
  layout.pPushConstantRanges = &push;
  if (vkCreatePipelineLayout(r->device, &layout, nullptr, &r->pipeline_layout) != VK_SUCCESS) {
    r->pipeline_layout = VK_NULL_HANDLE;
  }

  const VkSampleCountFlagBits samples = VkSampleCountFlagBits(r->samples);
  // Once a step fails, ok keeps the later pipelines from being attempted, and their handles are
  // not assigned.
  bool ok = r->pipeline_layout != VK_NULL_HANDLE;

  PipelineState mesh;
  mesh.vert = modules[kMeshVert];
  mesh.frag = modules[kMeshFrag];
  mesh.bindings = kMeshBindings;
  mesh.binding_count = 2;
  mesh.attributes = kMeshAttributes;
  mesh.attribute_count = 14;
  mesh.cull = VK_CULL_MODE_BACK_BIT;
  mesh.depth_test = mesh.depth_write = true;
  // Has to equal the sample count of the attachments drawn into; the same holds for the sky,
  // particle and UI pipelines.
  mesh.samples = samples;
  if (ok) ok = (r->mesh_pipeline = make_pipeline(r, mesh)) != VK_NULL_HANDLE;

  // No vertex buffers are bound, so the shader must generate its own triangles. With neither depth
  // test nor blending it replaces what lies beneath, so it belongs before the geometry that should
  // cover it.
  PipelineState sky;
  sky.vert = modules[kSkyVert];
  sky.frag = modules[kSkyFrag];
  sky.samples = samples;
  if (ok) ok = (r->sky_pipeline = make_pipeline(r, sky)) != VK_NULL_HANDLE;

  // Only back faces reach the shadow map, so a closed mesh casts from its far
  // side and its lit face does not shadow itself.
  PipelineState shadow = mesh;
  // The copy from mesh brings the same vertex layout, depth test and depth write, so the shadow
  // pass reads the pool and instance records unchanged.
  shadow.vert = modules[kShadowVert];
  shadow.frag = VK_NULL_HANDLE;
  shadow.cull = VK_CULL_MODE_FRONT_BIT;
  // Casters beyond the near or far plane are flattened onto the limit instead of being clipped, so
  // they still cast.
  shadow.depth_clamp = true;
  shadow.color = false;
  shadow.samples = VK_SAMPLE_COUNT_1_BIT;
  if (ok) ok = (r->shadow_pipeline = make_pipeline(r, shadow)) != VK_NULL_HANDLE;

  PipelineState particle;
  particle.vert = modules[kParticleVert];
  particle.frag = modules[kParticleFrag];
  particle.bindings = &kParticleBinding;
  particle.binding_count = 1;
  particle.attributes = kParticleAttributes;
  particle.attribute_count = 7;
  // Tested but not written: solid surfaces already drawn hide particles, while particles do not
  // cut holes in one another. They therefore have to follow the opaque geometry.
  particle.depth_test = true;
  particle.blend = true;
  particle.samples = samples;
  if (ok) ok = (r->particle_pipeline = make_pipeline(r, particle)) != VK_NULL_HANDLE;

  PipelineState ui;
  ui.vert = modules[kUiVert];
  ui.frag = modules[kUiFrag];
  ui.bindings = &kUiBinding;
  ui.binding_count = 1;
  ui.attributes = kUiAttributes;
  ui.attribute_count = 3;
  // With no depth test, draw order alone decides which UI element lies on top.
  ui.blend = true;
  ui.samples = samples;
  if (ok) ok = (r->ui_pipeline = make_pipeline(r, ui)) != VK_NULL_HANDLE;

  // Vulkan needs the modules only during pipeline creation, so they go whether or not it
  // succeeded.
  destroy_modules();
  if (!ok) {
    *failure = "vkCreateGraphicsPipelines failed";
    return false;
  }
  return true;
}

// Skips null handles and clears each one it destroys, so it can follow a partial make_pipelines or
// be called twice. The device must have finished all work that uses the pipelines.
void destroy_pipelines(mvl_renderer* r) {
  VkPipeline* pipelines[5] = {&r->mesh_pipeline, &r->sky_pipeline, &r->shadow_pipeline, &r->particle_pipeline,
                              &r->ui_pipeline};
  for (VkPipeline* p : pipelines) {
    if (*p) vkDestroyPipeline(r->device, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  if (r->pipeline_layout) vkDestroyPipelineLayout(r->device, r->pipeline_layout, nullptr);
  r->pipeline_layout = VK_NULL_HANDLE;
}

}  // namespace mvl
