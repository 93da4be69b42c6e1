// Renderer creation, resizing and destruction: the Vulkan instance and device,
// the off-screen targets, the shadow array, the fixed buffers, descriptor
// layouts and pools, and the helpers that make images and buffers.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/mvl_errbuf.h"
#include "platform/mvl_native_window.h"
#include "render/rhi_vulkan_internal.h"

namespace mvl {

// Formats into the fixed `last_error` array. vsnprintf cuts a message that is too long and still
// terminates it, so the text is valid at whatever length. `r` is dereferenced unchecked and must
// not be null; each call replaces the previous message.
void set_error(mvl_renderer* r, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(r->last_error, sizeof r->last_error, fmt, args);
  va_end(args);
}

// Returns the lowest-numbered memory type that is both allowed and has all of `flags`, or -1 if
// there is none. Extra property bits on the type are accepted. With `allowed_types` 0b0110, type 0
// is skipped even if its properties match, and types 1 and 2 are tried in that order.
int32_t vk_find_mem(VkPhysicalDevice physical, uint32_t allowed_types, VkMemoryPropertyFlags flags) {
  VkPhysicalDeviceMemoryProperties props;
  vkGetPhysicalDeviceMemoryProperties(physical, &props);
  for (uint32_t i = 0; i < props.memoryTypeCount; ++i) {
    if ((allowed_types & (1u << i)) && (props.memoryTypes[i].propertyFlags & flags) == flags) return int32_t(i);
  }
  return -1;
}

// The same search over the properties read once at creation.
int32_t vk_find_mem(const mvl_renderer* r, uint32_t allowed_types, VkMemoryPropertyFlags flags) {
  for (uint32_t i = 0; i < r->memory_props.memoryTypeCount; ++i) {
    if ((allowed_types & (1u << i)) && (r->memory_props.memoryTypes[i].propertyFlags & flags) == flags) {
      return int32_t(i);
    }
  }
  return -1;
}

// Sizes and sample counts the device cannot hold are refused here, not left
// to the driver.
static bool image_fits(const mvl_renderer* r, const ImageSpec& spec) {
  VkImageFormatProperties limits;
  // The query fails when the format cannot be used with this usage and tiling at all, which
  // callers see the same way as a size that is too large. Its type, tiling, usage and zero flags
  // have to stay in step with what new_image passes to vkCreateImage, or the limits describe a
  // different image.
  if (vkGetPhysicalDeviceImageFormatProperties(r->physical, spec.format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                                               spec.usage, 0, &limits) != VK_SUCCESS) {
    return false;
  }
  // Zero extents are refused explicitly because the limits only give upper bounds. `sampleCounts`
  // is a bit mask in which each count is its own bit value, so a 4-sample request tests bit 4.
  return spec.width != 0 && spec.height != 0 && spec.width <= limits.maxExtent.width &&
         spec.height <= limits.maxExtent.height && spec.mip_levels <= limits.maxMipLevels &&
         spec.layers <= limits.maxArrayLayers && (limits.sampleCounts & spec.samples) != 0;
}

// An image without memory; the sizes are checked against the device first.
static bool new_image(mvl_renderer* r, const ImageSpec& spec, VkImage* image) {
  *image = VK_NULL_HANDLE;
  if (!image_fits(r, spec)) return false;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = spec.format;
  info.extent = {spec.width, spec.height, 1};
  info.mipLevels = spec.mip_levels;
  info.arrayLayers = spec.layers;
  info.samples = spec.samples;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = spec.usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The contents start undefined, so the first use needs a barrier out of this layout before the
  // image can be rendered to or copied.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(r->device, &info, nullptr, image) != VK_SUCCESS) {
    *image = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// Device-local memory for `image`, bound to it; `*memory` stays null on failure.
static bool bind_image_memory(mvl_renderer* r, VkImage image, VkDeviceMemory* memory) {
  *memory = VK_NULL_HANDLE;
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(r->device, image, &req);
  // A result of -1 becomes a huge index in the cast below, but the `type < 0` test runs first and
  // short-circuits, so that index is never handed to Vulkan.
  int32_t type = vk_find_mem(r, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = uint32_t(type);
  if (type < 0 || vkAllocateMemory(r->device, &alloc, nullptr, memory) != VK_SUCCESS) {
    *memory = VK_NULL_HANDLE;
    return false;
  }
  // Binding happens once, at offset 0: each image owns a whole allocation, which is why the image
  // and its memory can be released as a pair.
  if (vkBindImageMemory(r->device, image, *memory, 0) != VK_SUCCESS) {
    vkFreeMemory(r->device, *memory, nullptr);
    *memory = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// Joins new_image and bind_image_memory so the caller gets either both handles or two nulls.
// `*memory` is cleared up front because new_image can fail before bind_image_memory has touched
// it.
bool create_image(mvl_renderer* r, const ImageSpec& spec, VkImage* image, VkDeviceMemory* memory) {
  *memory = VK_NULL_HANDLE;
  if (!new_image(r, spec, image)) return false;
  if (!bind_image_memory(r, *image, memory)) {
    vkDestroyImage(r->device, *image, nullptr);
    *image = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// `first_layer` and `layers` choose a slice of an array image, and mips are counted from level 0.
// The shadow array uses this twice over: once for a view across all cascades, then once per
// cascade with `layers` 1.
static bool make_view(mvl_renderer* r, VkImage image, VkImageViewType type, VkFormat format,
                      VkImageAspectFlags aspect, uint32_t first_layer, uint32_t layers, uint32_t mips,
                      VkImageView* view) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = type;
  info.format = format;
  info.subresourceRange = {aspect, 0, mips, first_layer, layers};
  if (vkCreateImageView(r->device, &info, nullptr, view) != VK_SUCCESS) {
    *view = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// Makes an image, its memory and a view of the first layer and mip level. Layer and mip counts
// keep the ImageSpec defaults. On failure all three outputs are null, so a caller can pass them to
// destroy_image without tracking how far this got. Whatever the outputs held before is
// overwritten, not released.
bool make_image(mvl_renderer* r, uint32_t width, uint32_t height, VkFormat format, VkSampleCountFlagBits samples,
                VkImageUsageFlags usage, VkImageAspectFlags aspect, VkImage* image, VkDeviceMemory* memory,
                VkImageView* view) {
  *view = VK_NULL_HANDLE;
  ImageSpec spec;
  spec.width = width;
  spec.height = height;
  spec.format = format;
  spec.samples = samples;
  spec.usage = usage;
  if (!create_image(r, spec, image, memory)) return false;
  if (!make_view(r, *image, VK_IMAGE_VIEW_TYPE_2D, format, aspect, 0, 1, 1, view)) {
    vkDestroyImage(r->device, *image, nullptr);
    vkFreeMemory(r->device, *memory, nullptr);
    *image = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// Skips null handles, so it also accepts an image that was never made, such as the multisample
// target at one sample. The view goes before its image and the memory last. The GPU must have
// finished with the image; nothing here waits for it.
void destroy_image(mvl_renderer* r, GpuImage* img) {
  if (img->view) vkDestroyImageView(r->device, img->view, nullptr);
  if (img->image) vkDestroyImage(r->device, img->image, nullptr);
  if (img->memory) vkFreeMemory(r->device, img->memory, nullptr);
  *img = GpuImage{};
}

// Creates a buffer with its own memory and, if `map` is set, leaves it mapped until
// vk_free_buffer. The struct is cleared first without releasing old handles, so free an existing
// buffer before remaking it. On failure the struct is empty again.
bool vk_make_buffer(mvl_renderer* r, VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags flags,
                    GpuBuffer* buffer, bool map) {
  *buffer = GpuBuffer{};
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Vulkan does not allow buffers of size 0, so they are refused before the call.
  if (size == 0 || vkCreateBuffer(r->device, &info, nullptr, &buffer->buffer) != VK_SUCCESS) {
    buffer->buffer = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(r->device, buffer->buffer, &req);
  int32_t type = vk_find_mem(r, req.memoryTypeBits, flags);
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = uint32_t(type);
  if (type < 0 || vkAllocateMemory(r->device, &alloc, nullptr, &buffer->memory) != VK_SUCCESS) {
    // A failed call may leave the handle undefined, so it is nulled before vk_free_buffer decides
    // from it what to release.
    buffer->memory = VK_NULL_HANDLE;
    vk_free_buffer(r, buffer);
    return false;
  }
  if (vkBindBufferMemory(r->device, buffer->buffer, buffer->memory, 0) != VK_SUCCESS) {
    vk_free_buffer(r, buffer);
    return false;
  }
  // Records the size that was asked for; the allocation itself may be larger, since `req.size`
  // includes the driver's padding.
  buffer->size = size;
  if (map && vkMapMemory(r->device, buffer->memory, 0, VK_WHOLE_SIZE, 0, &buffer->mapped) != VK_SUCCESS) {
    // A null pointer here tells vk_free_buffer not to unmap memory that was never mapped.
    buffer->mapped = nullptr;
    vk_free_buffer(r, buffer);
    return false;
  }
  return true;
}

// Empties the struct after releasing it, and returns early on an empty one, so freeing twice or
// freeing a buffer that was never made does nothing. As with images, the GPU must be done with the
// buffer first.
void vk_free_buffer(mvl_renderer* r, GpuBuffer* buffer) {
  if (!buffer->buffer && !buffer->memory) return;
  if (buffer->mapped) vkUnmapMemory(r->device, buffer->memory);
  if (buffer->buffer) vkDestroyBuffer(r->device, buffer->buffer, nullptr);
  if (buffer->memory) vkFreeMemory(r->device, buffer->memory, nullptr);
  *buffer = GpuBuffer{};
}

// Records one image barrier through synchronization2, which create_device enables. An `old_layout`
// of UNDEFINED permits the driver to drop the image's contents, so pass the real layout when they
// are still needed.
static void record_image_barrier(VkCommandBuffer cmd, VkImage image, VkImageSubresourceRange range,
                                 VkImageLayout old_layout, VkImageLayout new_layout,
                                 VkPipelineStageFlags2 src_stages, VkAccessFlags2 src_access,
                                 VkPipelineStageFlags2 dst_stages, VkAccessFlags2 dst_access) {
  VkImageMemoryBarrier2 barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  barrier.srcStageMask = src_stages;
  barrier.srcAccessMask = src_access;
  barrier.dstStageMask = dst_stages;
  barrier.dstAccessMask = dst_access;
  barrier.oldLayout = old_layout;
  barrier.newLayout = new_layout;
  // Both families are ignored because no queue ownership changes hands: the device is created with
  // a single queue.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = range;
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.imageMemoryBarrierCount = 1;
  dep.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dep);
}

// Covers mip level 0 only, over layers 0 to `layer_count` - 1, which suits the targets and the
// shadow array. Images with a mip chain need vk_barrier_mips for the other levels.
void vk_barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout old_layout,
                VkImageLayout new_layout, VkPipelineStageFlags2 src_stages, VkAccessFlags2 src_access,
                VkPipelineStageFlags2 dst_stages, VkAccessFlags2 dst_access, uint32_t layer_count) {
  record_image_barrier(cmd, image, {aspect, 0, 1, 0, layer_count}, old_layout, new_layout, src_stages, src_access,
                       dst_stages, dst_access);
}

// Covers a range of mip levels of a colour image, in its first layer only. With `first_mip` 2 and
// `mip_count` 3 it moves levels 2, 3 and 4 and leaves the rest in their current layouts.
void vk_barrier_mips(VkCommandBuffer cmd, VkImage image, uint32_t first_mip, uint32_t mip_count,
                     VkImageLayout old_layout, VkImageLayout new_layout, VkPipelineStageFlags2 src_stages,
                     VkAccessFlags2 src_access, VkPipelineStageFlags2 dst_stages, VkAccessFlags2 dst_access) {
  record_image_barrier(cmd, image, {VK_IMAGE_ASPECT_COLOR_BIT, first_mip, mip_count, 0, 1}, old_layout, new_layout,
                       src_stages, src_access, dst_stages, dst_access);
}

// Sets viewport and scissor together to the full area from the origin, with depth 0 to 1. Both are
// dynamic state, so they take effect only for pipelines that declare them dynamic.
void set_vp(VkCommandBuffer cmd, uint32_t width, uint32_t height) {
  VkViewport vp{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
  VkRect2D scissor{{0, 0}, {width, height}};
  vkCmdSetViewport(cmd, 0, 1, &vp);
  vkCmdSetScissor(cmd, 0, 1, &scissor);
}

// Builds the targets at the current `width`, `height` and `samples`. A failure part way leaves the
// earlier targets in place for the caller to release: the resize does so with free_targets,
// creation with mvl_render_destroy. It does not set `targets_ok`; that is left to the caller.
bool make_targets(mvl_renderer* r, const char** failure) {
  // The plain count can be cast because each Vulkan sample flag has the value of its count: 4
  // samples is bit 4. This holds only while `samples` is a power of two, which apply_desc and
  // fit_samples maintain.
  VkSampleCountFlagBits samples = VkSampleCountFlagBits(r->samples);
  if (!make_image(r, r->width, r->height, kColorFormat, VK_SAMPLE_COUNT_1_BIT,
                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                  &r->color.image, &r->color.memory, &r->color.view)) {
    *failure = "colour target could not be created";
    return false;
  }
  // With one sample there is nothing to resolve, so this target stays empty. The single-sample
  // colour image above exists either way and is the one that can be copied from.
  if (r->samples != 1 &&
      !make_image(r, r->width, r->height, kColorFormat, samples, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                  VK_IMAGE_ASPECT_COLOR_BIT, &r->msaa_color.image, &r->msaa_color.memory, &r->msaa_color.view)) {
    *failure = "multisample target could not be created";
    return false;
  }
  // Depth uses the same sample count as the image drawn into: the multisample target when there is
  // one, else the single-sample colour image.
  if (!make_image(r, r->width, r->height, kDepthFormat, samples, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                  VK_IMAGE_ASPECT_DEPTH_BIT, &r->depth.image, &r->depth.memory, &r->depth.view)) {
    *failure = "depth target could not be created";
    return false;
  }
  return true;
}

// Clears `targets_ok` along with the images, so a resize to the same size rebuilds them instead of
// returning early.
void free_targets(mvl_renderer* r) {
  destroy_image(r, &r->color);
  destroy_image(r, &r->msaa_color);
  destroy_image(r, &r->depth);
  r->targets_ok = false;
}

// A discrete GPU among the capable devices, else the first capable one; only
// when no device is capable the first listed, so that device creation reports.
size_t pick_device_index(const DeviceChoice* devices, size_t count) {
  // `count` stands for "none found yet", since it is not a valid index. For an integrated capable
  // device, a discrete incapable one and a discrete capable one, the loop notes 0, skips 1 and
  // returns 2; without the last device the answer is 0. An empty list also gives 0, so the caller
  // must rule that out first.
  size_t first_capable = count;
  for (size_t i = 0; i < count; ++i) {
    if (!devices[i].capable) continue;
    if (devices[i].discrete) return i;
    if (first_capable == count) first_capable = i;
  }
  return first_capable < count ? first_capable : 0;
}

// Copies handles out without passing on ownership: they stop being valid when the renderer is
// destroyed, and `color_image` already at the next resize that rebuilds the targets. When it
// returns false, `out` is left untouched.
bool render_device_view(const mvl_renderer* r, RenderDeviceView* out) {
  if (!r || !out || !r->device) return false;
  out->instance = r->instance;
  out->physical = r->physical;
  out->device = r->device;
  out->queue_family = r->queue_family;
  out->queue = r->queue;
  out->command_pool = r->command_pool;
  out->color_image = r->color.image;
  out->width = r->width;
  out->height = r->height;
  out->frame_rendered = r->frame_rendered != 0;
  out->targets_ok = r->targets_ok;
  out->surface_extensions = !r->surface_extensions.empty();
  out->swapchain = r->swapchain_enabled != 0;
  return true;
}

// Answers from the names recorded before the instance was made, which create_instance clears again
// if no instance results.
bool render_surface_extension_enabled(const mvl_renderer* r, const char* name) {
  return r && name && r->surface_extensions.count(name) != 0;
}

}  // namespace mvl

using namespace mvl;

namespace {

bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const VkExtensionProperties& e : list) {
    if (std::strcmp(e.extensionName, name) == 0) return true;
  }
  return false;
}

// Copies the caller's wishes over the defaults; a null `desc` keeps them all. Zero width, height
// or shadow size means "keep the default", while a negative shadow size turns shadows off.
void apply_desc(mvl_renderer* r, const mvl_render_desc* desc) {
  if (!desc) return;
  if (desc->width) r->width = desc->width;
  if (desc->height) r->height = desc->height;
  // Only 1, 2 and 8 are taken as given; 0, 3 or 16 all become 4. fit_samples may lower the result
  // later, once a device is known.
  r->samples = (desc->msaa == 1 || desc->msaa == 2 || desc->msaa == 8) ? desc->msaa : 4;
  if (desc->shadow_size > 0) {
    r->shadow_size = uint32_t(desc->shadow_size);
  } else if (desc->shadow_size < 0) {
    r->shadows_enabled = 0;
  }
  r->validation = desc->validation != 0;
}

// Surface extensions in the order the window's platforms are tried; none at
// all unless the base surface extension is there too.
std::vector<const char*> pick_instance_extensions(mvl_renderer* r) {
  std::vector<const char*> enabled;
  uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return enabled;
  std::vector<VkExtensionProperties> list(count);
  // Only negative results are errors. VK_INCOMPLETE is positive and means the list grew between
  // the two calls, in which case the entries received are still usable.
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, list.data()) < 0) return enabled;
  list.resize(count);
  if (!has_extension(list, "VK_KHR_surface")) return enabled;
  static const char* const kPlatform[] = {"VK_KHR_xlib_surface", "VK_KHR_wayland_surface", "VK_KHR_win32_surface"};
  for (const char* name : kPlatform) {
    if (has_extension(list, name)) enabled.push_back(name);
  }
  // The base extension is of no use without a platform one, so neither is enabled and the renderer
  // runs off-screen only.
  if (enabled.empty()) return enabled;
  enabled.insert(enabled.begin(), "VK_KHR_surface");
  for (const char* name : enabled) r->surface_extensions.insert(name);
  return enabled;
}

// Creates the instance, trying a second time without the validation layer, so a machine that lacks
// the layer still gets a renderer. The surface extensions are the same in both attempts.
bool create_instance(mvl_renderer* r) {
  std::vector<const char*> extensions = pick_instance_extensions(r);
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "morvelan";
  app.applicationVersion = 0;
  app.pEngineName = nullptr;
  app.engineVersion = 0;
  // Asks for 1.3 because the barriers use the core vkCmdPipelineBarrier2 entry point and
  // create_device enables 1.3 features.
  app.apiVersion = VK_API_VERSION_1_3;
  const char* layer = "VK_LAYER_KHRONOS_validation";
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = uint32_t(extensions.size());
  info.ppEnabledExtensionNames = extensions.empty() ? nullptr : extensions.data();
  if (r->validation) {
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &layer;
  }
  if (vkCreateInstance(&info, nullptr, &r->instance) != VK_SUCCESS) {
    r->instance = VK_NULL_HANDLE;
    info.enabledLayerCount = 0;
    info.ppEnabledLayerNames = nullptr;
    if (vkCreateInstance(&info, nullptr, &r->instance) != VK_SUCCESS) r->instance = VK_NULL_HANDLE;
  }
  if (r->instance != VK_NULL_HANDLE) {
    // The window system is held only once an instance exists, and `holds_windows` remembers it, so
    // mvl_render_destroy releases exactly what was taken here even when a later creation step
    // fails.
    r->holds_windows = r->surface_extensions.count(mvl::platform::kWindowSurfaceExtension) != 0;
    if (r->holds_windows) mvl::platform::window_system_hold();
    return true;
  }
  r->instance = VK_NULL_HANDLE;
  // Without an instance nothing is enabled, so the names recorded by pick_instance_extensions are
  // dropped.
  r->surface_extensions.clear();
  return false;
}

// Finds the first queue family with graphics support. `family` may be null when only the yes or no
// matters, as in device_capable; it is not written when the answer is no.
bool has_graphics_queue(VkPhysicalDevice dev, uint32_t* family) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(dev, &count, nullptr);
  std::vector<VkQueueFamilyProperties> props(count);
  vkGetPhysicalDeviceQueueFamilyProperties(dev, &count, props.data());
  for (uint32_t i = 0; i < count; ++i) {
    if (props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      if (family) *family = i;
      return true;
    }
  }
  return false;
}

// A device the renderer can run on: Vulkan 1.3, a graphics queue, dynamic
// rendering, synchronization2 and depth clamp.
bool device_capable(VkPhysicalDevice dev) {
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(dev, &props);
  // The version is checked before the feature query because the 1.3 feature struct chained below
  // is only defined for devices of that version.
  if (VK_API_VERSION_MAJOR(props.apiVersion) < 1 ||
      (VK_API_VERSION_MAJOR(props.apiVersion) == 1 && VK_API_VERSION_MINOR(props.apiVersion) < 3)) {
    return false;
  }
  VkPhysicalDeviceVulkan13Features f13{};
  f13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  VkPhysicalDeviceFeatures2 f2{};
  f2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  f2.pNext = &f13;
  vkGetPhysicalDeviceFeatures2(dev, &f2);
  return f13.dynamicRendering && f13.synchronization2 && f2.features.depthClamp && has_graphics_queue(dev, nullptr);
}

// Returns null when no device is listed. Otherwise it always returns one, even if it is not
// capable; create_device then fails on the missing features and its message reaches the caller.
VkPhysicalDevice pick_device(VkInstance instance) {
  uint32_t count = 0;
  // The zero test matters beyond the error: pick_device_index answers 0 for an empty list, which
  // would index past the end of the vector.
  if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS || count == 0) return VK_NULL_HANDLE;
  std::vector<VkPhysicalDevice> devices(count);
  if (vkEnumeratePhysicalDevices(instance, &count, devices.data()) < 0 || count == 0) return VK_NULL_HANDLE;
  // The second call may report fewer devices than the first, so the list is cut to the entries
  // that were filled in.
  devices.resize(count);
  std::vector<DeviceChoice> choices(count);
  for (uint32_t i = 0; i < count; ++i) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(devices[i], &props);
    choices[i].discrete = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    choices[i].capable = device_capable(devices[i]);
  }
  return devices[pick_device_index(choices.data(), count)];
}

// Creates the device with one graphics queue. The swapchain extension is optional: where it is
// absent the device is still made and `swapchain_enabled` stays 0. `queue_family` must be set
// before this call.
bool create_device(mvl_renderer* r) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(r->physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> list(count);
  if (count) vkEnumerateDeviceExtensionProperties(r->physical, nullptr, &count, list.data());
  list.resize(count);
  std::vector<const char*> extensions;
  if (has_extension(list, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);

  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = r->queue_family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkPhysicalDeviceVulkan13Features f13{};
  f13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  // These two features and depth clamp below are the ones device_capable tests. Enabling another
  // one here without testing it there would make device creation fail on devices that were judged
  // capable.
  f13.synchronization2 = VK_TRUE;
  f13.dynamicRendering = VK_TRUE;
  VkPhysicalDeviceFeatures core{};
  core.depthClamp = VK_TRUE;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = &f13;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = uint32_t(extensions.size());
  info.ppEnabledExtensionNames = extensions.empty() ? nullptr : extensions.data();
  info.pEnabledFeatures = &core;
  if (vkCreateDevice(r->physical, &info, nullptr, &r->device) != VK_SUCCESS) {
    r->device = VK_NULL_HANDLE;
    return false;
  }
  r->swapchain_enabled = extensions.empty() ? 0 : 1;
  return true;
}

// Halves the sample count until colour and depth attachments both support it. With 8 wanted and a
// mask allowing 1 and 4, 8 fails and 4 is kept. The loop ends at 1 without consulting the mask. It
// must run before make_targets, which uses the result.
void fit_samples(mvl_renderer* r) {
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(r->physical, &props);
  VkSampleCountFlags allowed = props.limits.framebufferColorSampleCounts & props.limits.framebufferDepthSampleCounts;
  while (r->samples != 1 && !(allowed & VkSampleCountFlags(r->samples))) r->samples /= 2;
}

// Uses linear filtering and one address mode on all axes. `compareOp` matters only when `compare`
// is set, and a `max_lod` of 0 confines sampling to the base level.
bool make_sampler(mvl_renderer* r, VkSamplerMipmapMode mip_mode, VkSamplerAddressMode address, bool compare,
                  float max_lod, VkSampler* out) {
  VkSamplerCreateInfo sampler{};
  sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  sampler.magFilter = VK_FILTER_LINEAR;
  sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = mip_mode;
  sampler.addressModeU = address;
  sampler.addressModeV = address;
  sampler.addressModeW = address;
  sampler.anisotropyEnable = VK_FALSE;
  sampler.compareEnable = compare ? VK_TRUE : VK_FALSE;
  sampler.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
  sampler.minLod = 0.0f;
  sampler.maxLod = max_lod;
  sampler.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
  if (vkCreateSampler(r->device, &sampler, nullptr, out) != VK_SUCCESS) {
    *out = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// Runs even with shadows off, because binding 1 of the frame set needs a valid view. In that case
// it makes a single 1x1 layer. Handles made before a failure stay in the renderer and are released
// by mvl_render_destroy.
bool make_shadow_array(mvl_renderer* r, const char** failure) {
  if (!r->shadows_enabled) r->cascades = 1;
  uint32_t side = r->shadows_enabled ? r->shadow_size : 1;
  ImageSpec spec;
  spec.width = spec.height = side;
  spec.layers = r->cascades;
  spec.format = kDepthFormat;
  spec.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  // Image and memory are made in two steps rather than through create_image so that each has its
  // own failure message.
  if (!new_image(r, spec, &r->shadow_image)) {
    *failure = "shadow array image failed";
    return false;
  }
  if (!bind_image_memory(r, r->shadow_image, &r->shadow_memory)) {
    *failure = "shadow memory failed";
    return false;
  }
  if (!make_view(r, r->shadow_image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, kDepthFormat, VK_IMAGE_ASPECT_DEPTH_BIT, 0,
                 r->cascades, 1, &r->shadow_array_view)) {
    *failure = "shadow array view failed";
    return false;
  }
  // One single-layer view per cascade, in layer order, so index i in `shadow_layer_views` is layer
  // i of the array.
  for (uint32_t layer = 0; layer < r->cascades; ++layer) {
    VkImageView view;
    if (!make_view(r, r->shadow_image, VK_IMAGE_VIEW_TYPE_2D, kDepthFormat, VK_IMAGE_ASPECT_DEPTH_BIT, layer, 1, 1,
                   &view)) {
      *failure = "shadow layer view failed";
      return false;
    }
    r->shadow_layer_views.push_back(view);
  }
  // Depth comparison for the shadow lookup; the border is never sampled.
  if (!make_sampler(r, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, true, 0.0f,
                    &r->shadow_sampler)) {
    *failure = "shadow sampler failed";
    return false;
  }
  return true;
}

// Host-coherent memory needs no explicit flush or invalidate, so writes through a mapped pointer
// reach the GPU at the next submit.
constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Makes the layout, a pool sized for exactly one set, and that set. The set is still empty here;
// make_joint_and_light_buffers fills it in.
bool make_frame_descriptors(mvl_renderer* r, const char** failure) {
  VkDescriptorSetLayoutBinding bindings[4] = {
      {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
      {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
  };
  VkDescriptorSetLayoutCreateInfo layout{};
  layout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  layout.bindingCount = 4;
  layout.pBindings = bindings;
  if (vkCreateDescriptorSetLayout(r->device, &layout, nullptr, &r->frame_layout) != VK_SUCCESS) {
    r->frame_layout = VK_NULL_HANDLE;
    *failure = "descriptor layout failed";
    return false;
  }
  // The counts must add up to the bindings above: one uniform buffer, one sampled image and two
  // storage buffers, for bindings 2 and 3. A new binding needs its descriptor counted here as
  // well.
  VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
                                   {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1},
                                   {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
  VkDescriptorPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pool.maxSets = 1;
  pool.poolSizeCount = 3;
  pool.pPoolSizes = sizes;
  if (vkCreateDescriptorPool(r->device, &pool, nullptr, &r->frame_pool) != VK_SUCCESS) {
    r->frame_pool = VK_NULL_HANDLE;
    *failure = "descriptor pool failed";
    return false;
  }
  VkDescriptorSetAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  alloc.descriptorPool = r->frame_pool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &r->frame_layout;
  if (vkAllocateDescriptorSets(r->device, &alloc, &r->frame_set) != VK_SUCCESS) {
    r->frame_set = VK_NULL_HANDLE;
    *failure = "descriptor set failed";
    return false;
  }
  return true;
}

// Makes the last two buffers of the frame set, then writes all four of its bindings. The uniform
// buffer, the shadow view and sampler, and the set itself must exist by now, which fixes this
// function's place in build.
bool make_joint_and_light_buffers(mvl_renderer* r, const char** failure) {
  if (!vk_make_buffer(r, VkDeviceSize(kMaxJoints) * 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, kHostMemory, &r->joints,
                      true)) {
    *failure = "joint buffer failed";
    return false;
  }
  float* m = static_cast<float*>(r->joints.mapped);
  std::memset(m, 0, size_t(kMaxJoints) * 64);
  // Each joint is a 4x4 float matrix, 16 floats or 64 bytes. Elements 0, 5, 10 and 15 are its
  // diagonal, so every joint starts as the identity; for joint 2 those are floats 32, 37, 42 and
  // 47.
  for (uint32_t i = 0; i < kMaxJoints; ++i) {
    m[i * 16 + 0] = m[i * 16 + 5] = m[i * 16 + 10] = m[i * 16 + 15] = 1.0f;
  }
  if (!vk_make_buffer(r, VkDeviceSize(kMaxLights) * sizeof(GpuLight), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                      kHostMemory, &r->lights, true)) {
    *failure = "light buffer failed";
    return false;
  }
  std::memset(r->lights.mapped, 0, size_t(kMaxLights) * sizeof(GpuLight));

  VkDescriptorBufferInfo ubo{r->uniform.buffer, 0, sizeof(UniformBlock)};
  // The layout named here is a promise about draw time: the shadow image starts undefined, so it
  // has to be moved into this layout before a draw samples it.
  VkDescriptorImageInfo shadow{r->shadow_sampler, r->shadow_array_view, kDepthReadLayout};
  VkDescriptorBufferInfo joints{r->joints.buffer, 0, VK_WHOLE_SIZE};
  VkDescriptorBufferInfo lights{r->lights.buffer, 0, VK_WHOLE_SIZE};
  VkWriteDescriptorSet writes[4] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[i].dstSet = r->frame_set;
    // The array index doubles as the binding number, so the order of the entries below must match
    // the layout in make_frame_descriptors.
    writes[i].dstBinding = i;
    writes[i].descriptorCount = 1;
  }
  writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  writes[0].pBufferInfo = &ubo;
  writes[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  writes[1].pImageInfo = &shadow;
  writes[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  writes[2].pBufferInfo = &joints;
  writes[3].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  writes[3].pBufferInfo = &lights;
  // The set keeps these buffer handles, so replacing one of the buffers later would require
  // writing its binding again.
  vkUpdateDescriptorSets(r->device, 4, writes, 0, nullptr);
  return true;
}

// Makes only the layout and the pool for material sets; no set is allocated here. Each set has
// four fragment-stage textures.
bool make_material_descriptors(mvl_renderer* r, const char** failure) {
  VkDescriptorSetLayoutBinding bindings[4];
  for (uint32_t i = 0; i < 4; ++i) {
    bindings[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  }
  VkDescriptorSetLayoutCreateInfo layout{};
  layout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  layout.bindingCount = 4;
  layout.pBindings = bindings;
  if (vkCreateDescriptorSetLayout(r->device, &layout, nullptr, &r->material_layout) != VK_SUCCESS) {
    r->material_layout = VK_NULL_HANDLE;
    *failure = "material descriptor layout failed";
    return false;
  }
  // Pool sizes count descriptors rather than sets, hence four per set. If the number of bindings
  // changes, this factor must change with it.
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kMaterialPoolSets * 4};
  VkDescriptorPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pool.maxSets = kMaterialPoolSets;
  pool.poolSizeCount = 1;
  pool.pPoolSizes = &size;
  if (vkCreateDescriptorPool(r->device, &pool, nullptr, &r->material_pool) != VK_SUCCESS) {
    r->material_pool = VK_NULL_HANDLE;
    *failure = "material descriptor pool failed";
    return false;
  }
  return true;
}


// Runs the creation steps in dependency order and returns null on success or a message for the
// first failure. It releases nothing itself: handles are left set or null in the renderer, and
// mvl_render_destroy works out from them what there is to undo.
const char* build(mvl_renderer* r) {
  const char* failure = nullptr;
  if (!create_instance(r)) return "vkCreateInstance failed (no Vulkan 1.3 loader/driver?)";
  r->physical = pick_device(r->instance);
  if (!r->physical) return "no Vulkan device found";
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(r->physical, &props);
  // Unpacks the version from its bit fields: major from bit 22, minor from bit 12, patch in the
  // low 12 bits. 4206842 is 1.3.250: shifted by 22 it gives 1, shifted by 12 it gives 1027, whose
  // low 10 bits are 3, and the low 12 bits are 250.
  format_error(r->device_name, sizeof r->device_name, "%s (Vulkan %u.%u.%u)", props.deviceName,
               (props.apiVersion >> 22) & 0x7Fu, (props.apiVersion >> 12) & 0x3FFu, props.apiVersion & 0xFFFu);
  // Must come before the first image or buffer is made, since the renderer's vk_find_mem searches
  // this copy.
  vkGetPhysicalDeviceMemoryProperties(r->physical, &r->memory_props);
  fit_samples(r);
  if (!has_graphics_queue(r->physical, &r->queue_family)) return "no graphics queue family";
  if (!create_device(r)) return "vkCreateDevice failed (dynamicRendering/sync2 missing?)";
  vkGetDeviceQueue(r->device, r->queue_family, 0, &r->queue);

  VkCommandPoolCreateInfo pool{};

  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets the one command buffer be reset and recorded again on its own, without resetting the
  // whole pool.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = r->queue_family;
  if (vkCreateCommandPool(r->device, &pool, nullptr, &r->command_pool) != VK_SUCCESS) {
    r->command_pool = VK_NULL_HANDLE;
    return "vkCreateCommandPool failed";
  }
  VkCommandBufferAllocateInfo cmd{};
  cmd.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  cmd.commandPool = r->command_pool;
  cmd.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cmd.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(r->device, &cmd, &r->cmd) != VK_SUCCESS) {
    r->cmd = VK_NULL_HANDLE;
    return "vkAllocateCommandBuffers failed";
  }
  // Created unsignalled, so waiting on it before any work has been submitted with it would block.
  VkFenceCreateInfo fence{};
  fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (vkCreateFence(r->device, &fence, nullptr, &r->fence) != VK_SUCCESS) {
    r->fence = VK_NULL_HANDLE;
    return "vkCreateFence failed";
  }

  if (!make_targets(r, &failure)) return failure;
  r->targets_ok = true;
  if (!make_shadow_array(r, &failure)) return failure;

  if (!vk_make_buffer(r, sizeof(UniformBlock), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHostMemory, &r->uniform, true)) {
    return "uniform buffer failed";
  }
  std::memset(r->uniform.mapped, 0, sizeof(UniformBlock));
  // Four bytes per pixel: 1920x1080 needs 8294400 bytes. The cast comes first so that the product
  // is computed in 64 bits. The buffer is left unmapped, and its size follows the targets, so
  // mvl_render_resize remakes it with them.
  if (!vk_make_buffer(r, VkDeviceSize(r->width) * r->height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kHostMemory,
                      &r->readback, false)) {
    return "readback buffer failed";
  }
  if (!vk_make_buffer(r, VkDeviceSize(1024) * kInstanceStride, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostMemory,
                      &r->instances, true)) {
    return "instance buffer failed";
  }
  // Counted in instances, not bytes, and must match the 1024 used for the allocation above.
  r->instance_capacity = 1024;

  if (!make_frame_descriptors(r, &failure)) return failure;
  if (!make_joint_and_light_buffers(r, &failure)) return failure;
  if (!make_material_descriptors(r, &failure)) return failure;
  // The high `max_lod` lies above the length of any real mip chain, so textures can use every
  // level they have.
  if (!make_sampler(r, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT, false, 1000.0f,
                    &r->texture_sampler)) {
    return "texture sampler failed";
  }
  if (!make_pipelines(r, &failure)) return failure;
  if (!make_builtin_meshes(r)) return "built-in meshes failed";
  if (!vk_init_default_material(r)) return "default material failed";
  return nullptr;
}

}  // namespace

// Returns a complete renderer or null with a message in `err`; a partly built one is never handed
// out.
mvl_renderer* mvl_render_create(const mvl_render_desc* desc, char* err, size_t err_size) {
  mvl_renderer* r = nullptr;
  try {
    r = new mvl_renderer();
    apply_desc(r, desc);
    const char* failure = build(r);
    if (failure) {
      // The message is copied before the renderer is torn down, so the text need not outlive it.
      copy_error(err, err_size, failure);
      mvl_render_destroy(r);
      return nullptr;
    }
    return r;
  } catch (const std::bad_alloc&) {
    // Container growth during creation can throw. If `new` itself failed, `r` is still null and
    // mvl_render_destroy returns at once.
    copy_error(err, err_size, "out of memory");
    mvl_render_destroy(r);
    return nullptr;
  }
}

// Replaces the targets and the readback buffer. On failure it rebuilds at the old size, so
// MVL_ERR_CREATE means the renderer still works at its previous size, while MVL_ERR_BACKEND means
// it has no targets.
int mvl_render_resize(mvl_renderer* r, uint32_t width, uint32_t height) {
  if (!r || width == 0 || height == 0) return MVL_ERR_ARGUMENT;
  // An unchanged size keeps the targets and the last rendered frame, but only if they exist: after
  // a failed resize the same size has to go through the rebuild.
  if (width == r->width && height == r->height && r->targets_ok) return MVL_OK;
  // Submitted work may still use the old targets or the readback buffer, so the device must be
  // idle before they are released.
  vkDeviceWaitIdle(r->device);
  free_targets(r);
  vk_free_buffer(r, &r->readback);

  const uint32_t old_w = r->width;
  const uint32_t old_h = r->height;
  // Reads the size from the renderer at call time, so the same lambda serves the new size and then
  // the old one. A failed attempt releases its partial results, leaving clean ground for the next
  // try.
  auto rebuild = [r]() {
    const char* failure = nullptr;
    if (make_targets(r, &failure) &&
        vk_make_buffer(r, VkDeviceSize(r->width) * r->height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kHostMemory,
                       &r->readback, false)) {
      r->targets_ok = true;
      return true;
    }
    free_targets(r);
    vk_free_buffer(r, &r->readback);
    return false;
  };
  r->width = width;
  r->height = height;
  // The new images hold no picture, so the earlier frame no longer counts as rendered. This stays
  // so even when the old size is restored, since that image is new too.
  r->frame_rendered = 0;
  if (rebuild()) return MVL_OK;
  r->width = old_w;
  r->height = old_h;
  if (rebuild()) return MVL_ERR_CREATE;
  // Nothing to draw into: frames, readback and presentation refuse with -4
  // until a later resize succeeds.
  r->targets_ok = false;
  return MVL_ERR_BACKEND;
}

// Also undoes a renderer whose creation stopped part way, by testing handles for null. Device
// objects exist only if the device does, so they are all handled inside that one branch.
void mvl_render_destroy(mvl_renderer* r) {
  if (!r) return;
  if (r->device) {
    vkDeviceWaitIdle(r->device);
    destroy_pipelines(r);
    vk_free_buffer(r, &r->ui_vertices);
    vk_free_buffer(r, &r->particles);
    // Destroying the pool frees the frame set allocated from it, so the set needs no call of its
    // own.
    if (r->frame_pool) vkDestroyDescriptorPool(r->device, r->frame_pool, nullptr);
    if (r->frame_layout) vkDestroyDescriptorSetLayout(r->device, r->frame_layout, nullptr);
    vk_free_buffer(r, &r->vertex_pool);
    vk_free_buffer(r, &r->index_pool);
    vk_free_buffer(r, &r->instances);
    vk_free_buffer(r, &r->uniform);
    vk_free_buffer(r, &r->readback);
    vk_free_buffer(r, &r->joints);
    vk_free_buffer(r, &r->lights);
    if (r->shadow_sampler) vkDestroySampler(r->device, r->shadow_sampler, nullptr);
    if (r->texture_sampler) vkDestroySampler(r->device, r->texture_sampler, nullptr);
    if (r->material_pool) vkDestroyDescriptorPool(r->device, r->material_pool, nullptr);
    if (r->material_layout) vkDestroyDescriptorSetLayout(r->device, r->material_layout, nullptr);
    destroy_textures(r);
    free_targets(r);
    // The array view and the layer views refer to the shadow image, so they go before it, and its
    // memory goes last.
    if (r->shadow_array_view) vkDestroyImageView(r->device, r->shadow_array_view, nullptr);
    for (VkImageView view : r->shadow_layer_views) vkDestroyImageView(r->device, view, nullptr);
    if (r->shadow_image) vkDestroyImage(r->device, r->shadow_image, nullptr);
    if (r->shadow_memory) vkFreeMemory(r->device, r->shadow_memory, nullptr);
    if (r->fence) vkDestroyFence(r->device, r->fence, nullptr);
    // Also frees the command buffer allocated from this pool.
    if (r->command_pool) vkDestroyCommandPool(r->device, r->command_pool, nullptr);
    vkDestroyDevice(r->device, nullptr);
  }
  if (r->instance) vkDestroyInstance(r->instance, nullptr);
  // Comes after the instance is destroyed, so the window system stays held for as long as the
  // instance with its surface extension exists.
  if (r->holds_windows) mvl::platform::window_system_release();
  delete r;
}
