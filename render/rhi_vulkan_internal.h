// What the renderer's own files share: the renderer record, the GPU-side
// records whose byte layouts the shaders read, and the small Vulkan helpers.
// The window reaches the device objects it presents with through
// mvl::render_device_view and mvl::render_surface_extension_enabled.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "render/frame_internal.h"
#include "render/mvl_render.h"

namespace mvl {

inline constexpr uint32_t kMaxLights = 256;
inline constexpr uint32_t kMaxJoints = 1024;
inline constexpr uint32_t kInstanceStride = 100;
inline constexpr uint32_t kVertexStride = 56;
inline constexpr uint32_t kParticleStride = 44;
inline constexpr uint32_t kUiVertexStride = 20;
inline constexpr uint32_t kBuiltinMeshes = 6;
inline constexpr uint32_t kMaterialPoolSets = 768;
// Materials may hold this many sets; the rest of the pool stays for the
// per-texture UI sets, so that text and icons always find one.
inline constexpr uint32_t kMaxMaterialSets = 512;
inline constexpr uint32_t kShaderCount = 9;
inline constexpr uint64_t kMaxShaderBytes = 16u << 20;

inline constexpr VkFormat kColorFormat = VK_FORMAT_R8G8B8A8_UNORM;
inline constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;
// Depth layouts that need no separate-depth-stencil feature.
inline constexpr VkImageLayout kDepthAttachmentLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
inline constexpr VkImageLayout kDepthReadLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;

// The shader files in their load order.
extern const char* const kShaderFiles[kShaderCount];

struct GpuBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  VkDeviceSize size = 0;
};

// An image with its memory and one view.
struct GpuImage {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};

// The per-frame uniform block (set 0, binding 0), std140.
struct UniformBlock {
  float view_proj[16];
  float inv_view_proj[16];
  float cascade[3][16];
  float splits[3];
  float light_count;
  float sun_dir[3];
  float sun_intensity;
  float sun_color[3];
  float shadow_texel;
  float ambient_sky[3];
  float ambient_intensity;
  float ambient_ground[3];
  float fog_density;
  float fog_color[3];
  float exposure;
  float eye[3];
  float shadow_mode;
  float cam_right[3];
  float pad0;
  float cam_up[3];
  float pad1;
};
static_assert(sizeof(UniformBlock) == 464, "uniform block layout");
static_assert(offsetof(UniformBlock, splits) == 320 && offsetof(UniformBlock, eye) == 416 &&
                  offsetof(UniformBlock, cam_up) == 448,
              "uniform block offsets");

// One light as the fragment shader reads it (set 0, binding 3), std430.
struct GpuLight {
  float position[3];
  float range;
  float color[3];
  float intensity;
  float direction[3];
  float cos_inner;
  float cos_outer;
  float type;
  float pad[2];
};
static_assert(sizeof(GpuLight) == 64, "GPU light record");

// The 80-byte material parameter block, pushed per batch.
struct MaterialParams {
  float base_color[3];
  float alpha_cutoff;
  float emissive[3];
  float shader_param;
  float metallic;
  float roughness;
  float normal_scale;
  float reserved;  // 1 in the default material
  float occlusion;
  float has_texture;
  float has_normal_texture;
  float cascade;  // the shadow pass's cascade index
  float uv_scale[2];
  float uv_offset[2];
};
static_assert(sizeof(MaterialParams) == 80, "material parameter block");

struct MeshEntry {
  uint32_t first_index = 0;
  uint32_t index_count = 0;
  uint32_t first_vertex = 0;
  uint32_t index_capacity = 0;
  uint32_t vertex_capacity = 0;
  uint8_t live = 0;
};

struct TextureEntry {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mip_levels = 1;
  VkDescriptorSet ui_set = VK_NULL_HANDLE;
};

struct MaterialEntry {
  MaterialParams params{};
  uint32_t textures[4] = {0, 0, 0, 0};  // base colour, metal-roughness, normal, emissive
  VkDescriptorSet set = VK_NULL_HANDLE;
  char name[48] = {};
  uint8_t live = 0;
};

// The shape of a freshly made image; make_image covers the render targets.
struct ImageSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t mip_levels = 1;
  uint32_t layers = 1;
  VkFormat format = kColorFormat;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
  VkImageUsageFlags usage = 0;
};

}  // namespace mvl

struct mvl_renderer {
  // Configuration.
  uint32_t width = 1280;
  uint32_t height = 720;
  int32_t samples = 4;
  uint32_t shadow_size = 2048;
  uint8_t shadows_enabled = 1;
  uint32_t cascades = 3;
  bool validation = false;

  // Device objects.
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_props{};

  // Render targets; targets_ok is false after a resize whose rebuild failed.
  mvl::GpuImage color;
  mvl::GpuImage msaa_color;
  mvl::GpuImage depth;
  bool targets_ok = false;
  VkImage shadow_image = VK_NULL_HANDLE;
  VkDeviceMemory shadow_memory = VK_NULL_HANDLE;
  VkImageView shadow_array_view = VK_NULL_HANDLE;
  std::vector<VkImageView> shadow_layer_views;
  VkSampler shadow_sampler = VK_NULL_HANDLE;

  // Shadow cache and the frame's scratch (kept by the frame).
  mvl::ShadowCache shadow_cache;
  mvl::FramePlan frame_plan;
  std::vector<uint8_t> material_live;
  // Revisions of what shadow casters are made of: the joint matrices and the
  // mesh table. Any change re-renders the cascades.
  uint64_t joint_revision = 0;
  uint64_t mesh_revision = 0;

  // Buffers.
  mvl::GpuBuffer vertex_pool;
  mvl::GpuBuffer index_pool;
  uint32_t vertices_used = 0;
  uint32_t indices_used = 0;
  mvl::GpuBuffer instances;
  uint32_t instance_capacity = 0;
  mvl::GpuBuffer uniform;
  mvl::GpuBuffer readback;
  mvl::GpuBuffer particles;
  uint32_t particle_capacity = 0;
  uint32_t particle_count = 0;
  mvl::GpuBuffer ui_vertices;
  uint32_t ui_vertex_capacity = 0;
  uint32_t ui_vertex_count = 0;
  std::vector<uint32_t> ui_draw_counts;
  std::vector<uint32_t> ui_draw_textures;
  mvl::GpuBuffer lights;
  uint32_t light_count = 0;
  mvl::GpuBuffer joints;
  uint32_t joint_count = 0;

  // Tables.
  std::vector<mvl::MeshEntry> meshes;
  std::vector<mvl::MeshBounds> mesh_bounds;  // parallel to meshes, for culling
  std::vector<uint32_t> mesh_free;
  std::vector<mvl::TextureEntry> textures;
  std::vector<uint32_t> texture_free;
  std::vector<mvl::MaterialEntry> materials;
  std::vector<uint32_t> material_free;
  // UI sets of destroyed textures, handed to the next texture that needs one.
  std::vector<VkDescriptorSet> spare_ui_sets;
  uint32_t material_sets = 0;  // sets held by material slots
  uint32_t ui_sets = 0;        // sets made for UI textures

  // Descriptors, samplers, pipelines.
  VkDescriptorSetLayout frame_layout = VK_NULL_HANDLE;
  VkDescriptorPool frame_pool = VK_NULL_HANDLE;
  VkDescriptorSet frame_set = VK_NULL_HANDLE;
  VkDescriptorSetLayout material_layout = VK_NULL_HANDLE;
  VkDescriptorPool material_pool = VK_NULL_HANDLE;
  VkSampler texture_sampler = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  VkPipeline mesh_pipeline = VK_NULL_HANDLE;
  VkPipeline sky_pipeline = VK_NULL_HANDLE;
  VkPipeline shadow_pipeline = VK_NULL_HANDLE;
  VkPipeline particle_pipeline = VK_NULL_HANDLE;
  VkPipeline ui_pipeline = VK_NULL_HANDLE;

  // Particle atlas.
  uint32_t particle_material = 0;
  float atlas_columns = 1.0f;
  float atlas_rows = 1.0f;
  float atlas_on = 0.0f;

  // Scene settings.
  mvl_vec3 eye{8.0f, 6.0f, 12.0f};
  mvl_vec3 target{0.0f, 1.0f, 0.0f};
  mvl_vec3 up{0.0f, 1.0f, 0.0f};
  float fov = 55.0f;
  float near_dist = 0.1f;
  float far_dist = 500.0f;
  mvl_vec3 sun_dir{0.35f, 0.8f, 0.45f};
  mvl_vec3 sun_color{1.0f, 0.96f, 0.9f};
  float sun_intensity = 1.3f;
  mvl_vec3 ambient_sky{0.2f, 0.36f, 0.72f};
  mvl_vec3 ambient_ground{0.28f, 0.26f, 0.24f};
  float ambient_intensity = 0.3f;
  mvl_vec3 fog_color{0.55f, 0.63f, 0.74f};
  float fog_density = 0.0022f;
  float exposure = 0.55f;
  float clear_color[3] = {0.07f, 0.08f, 0.1f};
  int sky = 1;
  float shadow_extent = 30.0f;
  uint32_t culling = 1;
  float clip_x = 0.0f;
  float clip_y = 0.0f;
  float clip_w = 0.0f;
  float clip_h = 0.0f;

  // Statistics.
  uint32_t last_culled = 0;
  uint32_t last_visible = 0;
  double last_ms = 0.0;
  uint32_t last_draws = 0;
  uint8_t frame_rendered = 0;

  // Extensions the window needs: the surface extensions the instance enabled
  // (by name) and whether the device has the swapchain extension.
  std::set<std::string> surface_extensions;
  // The instance may present on the platform's windows: it holds the
  // windowing system while it lives (platform/mvl_native_window.h).
  bool holds_windows = false;
  uint8_t swapchain_enabled = 0;

  char device_name[256] = {};
  char last_error[256] = {};
};

namespace mvl {

// Device objects the window presents with.
struct RenderDeviceView {
  VkInstance instance;
  VkPhysicalDevice physical;
  VkDevice device;
  uint32_t queue_family;
  VkQueue queue;
  VkCommandPool command_pool;
  VkImage color_image;  // R8G8B8A8_UNORM, transfer-source layout after every frame
  uint32_t width;
  uint32_t height;
  bool frame_rendered;
  bool targets_ok;
  bool surface_extensions;  // any surface extension enabled
  bool swapchain;
};
bool render_device_view(const mvl_renderer* r, RenderDeviceView* out);
// True when the instance enabled the named extension ("VK_KHR_win32_surface").
bool render_surface_extension_enabled(const mvl_renderer* r, const char* name);

// Device choice: index of the device to use among `count` (at least one).
struct DeviceChoice {
  bool discrete;
  bool capable;  // Vulkan 1.3, a graphics queue, dynamic rendering, sync2, depth clamp
};
size_t pick_device_index(const DeviceChoice* devices, size_t count);

// Makes room for one more element ahead of a change that must not fail
// half-way, keeping the vector's geometric growth.
template <class T>
void reserve_one(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.empty() ? 8 : v.size() * 2);
}

// Helpers shared by the renderer's files.
void set_error(mvl_renderer* r, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
int32_t vk_find_mem(VkPhysicalDevice physical, uint32_t allowed_types, VkMemoryPropertyFlags flags);
int32_t vk_find_mem(const mvl_renderer* r, uint32_t allowed_types, VkMemoryPropertyFlags flags);
bool create_image(mvl_renderer* r, const ImageSpec& spec, VkImage* image, VkDeviceMemory* memory);
bool make_image(mvl_renderer* r, uint32_t width, uint32_t height, VkFormat format, VkSampleCountFlagBits samples,
                VkImageUsageFlags usage, VkImageAspectFlags aspect, VkImage* image, VkDeviceMemory* memory,
                VkImageView* view);
void destroy_image(mvl_renderer* r, GpuImage* img);
bool vk_make_buffer(mvl_renderer* r, VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags flags,
                    GpuBuffer* buffer, bool map);
void vk_free_buffer(mvl_renderer* r, GpuBuffer* buffer);
// One synchronization2 image barrier over mip level 0 and layers 0..count-1.
void vk_barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout old_layout,
                VkImageLayout new_layout, VkPipelineStageFlags2 src_stages, VkAccessFlags2 src_access,
                VkPipelineStageFlags2 dst_stages, VkAccessFlags2 dst_access, uint32_t layer_count);
// The same over a range of mip levels of a colour image.
void vk_barrier_mips(VkCommandBuffer cmd, VkImage image, uint32_t first_mip, uint32_t mip_count,
                     VkImageLayout old_layout, VkImageLayout new_layout, VkPipelineStageFlags2 src_stages,
                     VkAccessFlags2 src_access, VkPipelineStageFlags2 dst_stages, VkAccessFlags2 dst_access);
void set_vp(VkCommandBuffer cmd, uint32_t width, uint32_t height);

// Size-dependent targets (colour, multisample, depth, readback).
bool make_targets(mvl_renderer* r, const char** failure);
void free_targets(mvl_renderer* r);

// Shaders and pipelines (rhi_vulkan_pipelines.cpp).
// Reads a SPIR-V file: false when it cannot be read, its size is not a
// non-zero multiple of 4, or it lacks the SPIR-V magic number.
bool load_spirv(const char* path, std::vector<uint32_t>& code);
// The folder shaders are loaded from: $MVL_SHADER_DIR when it is set; else
// the first of "shaders" under the current folder and the "shaders" folders
// beside the executable that holds all the shader files (pick_shader_dir),
// and "shaders" when none does.
std::string shader_dir();
// The first folder holding every file of kShaderFiles; the first folder
// when none does ("shaders" for an empty list).
std::string pick_shader_dir(const std::vector<std::string>& folders);
bool make_pipelines(mvl_renderer* r, const char** failure);
void destroy_pipelines(mvl_renderer* r);

// Geometry pool (rhi_vulkan_mesh.cpp).
bool make_builtin_meshes(mvl_renderer* r);

// The frame (rhi_vulkan_frame.cpp): the uniform block as the last frame
// wrote it, 464 bytes.
const uint8_t* render_uniform_bytes(const mvl_renderer* r);

// Textures and materials (rhi_vulkan_texture.cpp).
uint32_t mip_levels_for(uint32_t width, uint32_t height);
bool vk_init_default_material(mvl_renderer* r);
bool build_material_set(mvl_renderer* r, MaterialEntry* entry);
VkDescriptorSet vk_texture_set(mvl_renderer* r, uint32_t id);
MaterialParams material_params_from(const mvl_material_desc& desc);
void destroy_textures(mvl_renderer* r);

}  // namespace mvl
