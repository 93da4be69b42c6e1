// The window record: the platform window, its input state, and the Vulkan
// surface, swapchain and per-present blit of the renderer's colour target.
#include "engine/mvl_types.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_native_window.h"
#include "render/mvl_window.h"
#include "render/rhi_vulkan_internal.h"
#include "render/window_internal.h"

#include <memory>
#include <string>
#include <new>
#include <vector>

// Holds all that one window needs to collect input and show the renderer's finished image. Polling
// moves platform events through a queue into the input state, which the small query functions
// read, and rebuilds the swapchain after a resize. Presenting acquires a swapchain image, blits
// the colour target into it, scaled to fit, and queues it for display, waiting for the blit before
// returning. A window opened without a Vulkan instance handles input only. The window borrows the
// renderer's device, queue and command pool, so it must be closed while they still exist.
struct mvl_window {
  // A copy of the borrowed handles and callbacks; closing the window does not destroy the device
  // or the pool.
  mvl::WindowDevice dev;
  std::unique_ptr<mvl::platform::NativeWindow> native;
  mvl::WindowInput input;
  mvl::InputQueue queue;  // what the platform delivered and no poll took yet
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_B8G8R8A8_UNORM;
  VkExtent2D extent = {0, 0};  // of the current swapchain: what a blit may write
  // These images belong to the swapchain and go with it, so they are replaced together and not
  // destroyed one by one.
  std::vector<VkImage> images;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  // Signalled when the acquired image may be written; the blit submission waits on it.
  VkSemaphore image_ready = VK_NULL_HANDLE;
  // Signalled by the blit submission; the present waits on it.
  VkSemaphore blit_done = VK_NULL_HANDLE;
  // Signalled when the blit has finished. Present waits on it before returning, so one command
  // buffer is enough.
  VkFence fence = VK_NULL_HANDLE;
  std::vector<mvl::platform::WindowEvent> events;  // reused by every poll
  char last_error[256] = "";
};

namespace mvl {

namespace {

// False for an input-only window, which can be polled but not presented to.
bool has_device(const mvl_window* w) { return w->dev.device != VK_NULL_HANDLE; }

// Takes what the windowing system reported since the last call into the
// window's last-error text; true when there was something (the call then
// fails).
bool native_failed(mvl_window* w) {
  const std::string e = w->native->take_error();
  if (e.empty()) return false;
  copy_error(w->last_error, sizeof w->last_error, e.c_str());
  return true;
}

// Makes a swapchain for the surface's current size, handing over the old one.
// A zero size (minimised) or a failure changes nothing.
bool create_swapchain(mvl_window* w) {
  // Builds the new chain completely in local variables and stores it in the window only at the
  // end, so each early return leaves the window's own fields as they were. With an existing
  // swapchain the device must be idle, because the old one is destroyed here; recreate_swapchain
  // sees to that.
  const WindowDevice& d = w->dev;
  VkSurfaceCapabilitiesKHR caps = {};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(d.physical_device, w->surface, &caps) != VK_SUCCESS) return false;
  uint32_t count = 0;
  std::vector<VkSurfaceFormatKHR> formats;
  if (vkGetPhysicalDeviceSurfaceFormatsKHR(d.physical_device, w->surface, &count, nullptr) == VK_SUCCESS) {
    formats.resize(count);
    if (vkGetPhysicalDeviceSurfaceFormatsKHR(d.physical_device, w->surface, &count, formats.data()) != VK_SUCCESS) {
      count = 0;
    }
    // The second query may return fewer formats than the first announced, and the resize drops the
    // unused tail. After a failure count is 0 and the list becomes empty.
    formats.resize(count);
  }
  VkSurfaceFormatKHR chosen = {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  if (!formats.empty()) {
    // The first listed format is the fallback if neither 8-bit UNORM format is offered. UNORM is
    // preferred: a blit into it applies no sRGB encoding.
    chosen = formats[0];
    for (const VkSurfaceFormatKHR& f : formats) {
      if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
        chosen = f;
        break;
      }
    }
  }

  VkExtent2D extent = caps.currentExtent;
  // Vulkan uses this value to say that the surface has no size of its own and takes that of the
  // swapchain, so the window's size is used.
  if (extent.width == 0xFFFFFFFFu) {
    extent.width = w->input.width();
    extent.height = w->input.height();
  }
  if (extent.width == 0 || extent.height == 0) return false;

  // One image more than the minimum lowers the chance of waiting in acquire. A maximum of 0 means
  // no limit; a minimum and maximum of 2 give 3, cut back to 2.
  uint32_t images = caps.minImageCount + 1;
  if (caps.maxImageCount != 0 && images > caps.maxImageCount) images = caps.maxImageCount;

  VkSwapchainCreateInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = w->surface;
  info.minImageCount = images;
  info.imageFormat = chosen.format;
  info.imageColorSpace = chosen.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  // FIFO is the one mode Vulkan requires for presentable surfaces, so no query is needed. It shows
  // images in order at the display's refresh.
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
  info.clipped = VK_TRUE;
  info.oldSwapchain = w->swapchain;
  VkSwapchainKHR fresh = VK_NULL_HANDLE;
  if (vkCreateSwapchainKHR(d.device, &info, nullptr, &fresh) != VK_SUCCESS) return false;

  uint32_t n = 0;
  std::vector<VkImage> list;
  if (vkGetSwapchainImagesKHR(d.device, fresh, &n, nullptr) == VK_SUCCESS) {
    list.resize(n);
    if (vkGetSwapchainImagesKHR(d.device, fresh, &n, list.data()) != VK_SUCCESS) n = 0;
    list.resize(n);
  }
  if (list.empty()) {
    // A swapchain without images cannot be presented to: keep the old one.
    vkDestroySwapchainKHR(d.device, fresh, nullptr);
    return false;
  }
  // The old chain goes only now that the new one exists and has images. On the first call there is
  // none.
  if (w->swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(d.device, w->swapchain, nullptr);
  w->swapchain = fresh;
  w->format = chosen.format;
  w->extent = extent;
  w->images = std::move(list);
  // The surface may have settled on a different size than the window asked for, so the input state
  // follows the real extent.
  w->input.set_size(extent.width, extent.height);
  return true;
}

bool recreate_swapchain(mvl_window* w) {
  // A blit or present may still use the old images, and create_swapchain destroys them.
  vkDeviceWaitIdle(w->dev.device);
  return create_swapchain(w);
}

// Records the copy from render target to swapchain image. The source must already be in the
// transfer-source layout, as no barrier here puts it there. The target starts as undefined because
// its old contents are fully overwritten. The whole source is stretched to the whole extent
// without keeping proportions: 1280x720 fills 1920x1080 evenly, while a window of another shape
// distorts the picture.
void record_blit(mvl_window* w, VkImage source, uint32_t sw, uint32_t sh, VkImage target) {
  VkCommandBuffer cmd = w->cmd;
  vkResetCommandBuffer(cmd, 0);
  VkCommandBufferBeginInfo begin = {};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &begin);
  // The layout change waits for the acquire semaphore, which the submission
  // waits on at the transfer stages: chain on the blit stage, not the top of
  // the pipe, or the image could change layout while still being shown.
  vk_barrier(cmd, target, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
             VK_PIPELINE_STAGE_2_BLIT_BIT, VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_BLIT_BIT,
             VK_ACCESS_2_TRANSFER_WRITE_BIT, 1);
  VkImageBlit region = {};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.srcOffsets[1] = {int32_t(sw), int32_t(sh), 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstOffsets[1] = {int32_t(w->extent.width), int32_t(w->extent.height), 1};
  vkCmdBlitImage(cmd, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                 &region, VK_FILTER_LINEAR);
  // The image must be in the present layout before it is queued. No later access is named because
  // the present waits on blit_done instead.
  vk_barrier(cmd, target, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
             VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_2_BLIT_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
             VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, VK_ACCESS_2_NONE, 1);
  vkEndCommandBuffer(cmd);
}

}  // namespace

// Builds the window step by step and returns null with a message in err if a step fails. Once the
// platform window and the device are in the record, mvl_window_close undoes whatever exists so
// far, since it skips null handles.
mvl_window* window_open_on(const WindowDevice& device, const char* display, const char* title, uint32_t width,
                           uint32_t height, char* err, size_t err_size) {
  try {
    // Without an instance the Vulkan steps are skipped and the result is an input-only window.
    const bool present = device.instance != VK_NULL_HANDLE;
    if (present && !device.window_surface) {
      format_error(err, err_size, "instance was created without %s", platform::kWindowSurfaceExtension);
      return nullptr;
    }
    if (present && !device.swapchain) {
      copy_error(err, err_size, "device does not support VK_KHR_swapchain");
      return nullptr;
    }
    uint32_t tw = 0, th = 0;
    if (device.target_size != nullptr) device.target_size(device.context, &tw, &th);
    // Each zero dimension is filled from the render target on its own: a width of 800 and height
    // of 0 on a 1280x720 target open at 800x720.
    if (width == 0) width = tw;
    if (height == 0) height = th;

    auto* w = new mvl_window();
    w->input.set_size(width, height);
    w->native =
        platform::NativeWindow::open(display, title != nullptr ? title : "Morvelan", width, height, err, err_size);
    if (!w->native) {
      // Neither a platform window nor a Vulkan object exists yet, so deleting the record is
      // enough.
      delete w;
      return nullptr;
    }
    // Set before any Vulkan object is made, because mvl_window_close needs these handles to
    // destroy them.
    w->dev = device;
    if (!present) return w;

    if (w->native->create_surface(device.instance, &w->surface) != VK_SUCCESS) {
      // Makes mvl_window_close skip the surface that was never created.
      w->surface = VK_NULL_HANDLE;
      mvl_window_close(w);
      format_error(err, err_size, "%s failed", platform::kWindowSurfaceCall);
      return nullptr;
    }
    // The queue was chosen without knowing this surface, and a family that can draw is not bound
    // to be able to present to it.
    VkBool32 can_present = VK_FALSE;
    if (vkGetPhysicalDeviceSurfaceSupportKHR(device.physical_device, device.queue_family, w->surface,
                                             &can_present) != VK_SUCCESS ||
        !can_present) {
      mvl_window_close(w);
      copy_error(err, err_size, "graphics queue cannot present to this surface");
      return nullptr;
    }
    if (!create_swapchain(w)) {
      mvl_window_close(w);
      copy_error(err, err_size, "swapchain creation failed");
      return nullptr;
    }
    VkCommandBufferAllocateInfo alloc = {};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = device.command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkSemaphoreCreateInfo sem = {};
    sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // Created unsignalled; present resets it before each submission anyway.
    VkFenceCreateInfo fence = {};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // The chain stops at the first failure, so the handles after it stay null and closing passes
    // over them.
    if (vkAllocateCommandBuffers(device.device, &alloc, &w->cmd) != VK_SUCCESS ||
        vkCreateSemaphore(device.device, &sem, nullptr, &w->image_ready) != VK_SUCCESS ||
        vkCreateSemaphore(device.device, &sem, nullptr, &w->blit_done) != VK_SUCCESS ||
        vkCreateFence(device.device, &fence, nullptr, &w->fence) != VK_SUCCESS) {
      // Presenting with any of them missing would touch a null handle.
      mvl_window_close(w);
      copy_error(err, err_size, "swapchain creation failed");
      return nullptr;
    }
    return w;
  } catch (const std::bad_alloc&) {
    copy_error(err, err_size, "out of memory");
    return nullptr;
  }
}

void* window_native_display(const mvl_window* window) {
  return window != nullptr ? window->native->display() : nullptr;
}
uintptr_t window_native_id(const mvl_window* window) { return window != nullptr ? window->native->window() : 0; }
uint32_t window_image_count(const mvl_window* window) {
  return window != nullptr ? uint32_t(window->images.size()) : 0;
}
VkFormat window_format(const mvl_window* window) {
  return window != nullptr ? window->format : VK_FORMAT_UNDEFINED;
}

}  // namespace mvl

mvl_window* mvl_window_open(mvl_renderer* renderer, const char* title, uint32_t width, uint32_t height, char* err,
                            size_t err_size) {
  mvl::RenderDeviceView view = {};
  if (renderer == nullptr || !mvl::render_device_view(renderer, &view)) {
    mvl::copy_error(err, err_size, "no renderer");
    return nullptr;
  }
  mvl::WindowDevice d;
  d.instance = view.instance;
  d.physical_device = view.physical;
  d.device = view.device;
  d.queue_family = view.queue_family;
  d.queue = view.queue;
  d.command_pool = view.command_pool;
  // Both must hold: the renderer's general surface support and the extension for this particular
  // platform.
  d.window_surface = view.surface_extensions &&
                     mvl::render_surface_extension_enabled(renderer, mvl::platform::kWindowSurfaceExtension);
  d.swapchain = view.swapchain;
  // Only a pointer is kept for the callbacks, so the renderer must outlive the window.
  d.context = renderer;
  // Read again on every call: a resize replaces the target and its size.
  d.target_size = [](void* c, uint32_t* w, uint32_t* h) {
    mvl::RenderDeviceView v = {};
    if (!mvl::render_device_view(static_cast<mvl_renderer*>(c), &v)) return;
    *w = v.width;
    *h = v.height;
  };
  // Refuses until a frame has been rendered into valid targets, so present fails cleanly instead
  // of blitting an image without contents.
  d.frame = [](void* c, VkImage* image, uint32_t* w, uint32_t* h) {
    mvl::RenderDeviceView v = {};
    if (!mvl::render_device_view(static_cast<mvl_renderer*>(c), &v) || !v.frame_rendered || !v.targets_ok) {
      return false;
    }
    *image = v.color_image;
    *w = v.width;
    *h = v.height;
    return true;
  };
  return mvl::window_open_on(d, nullptr, title, width, height, err, err_size);
}

// Returns 1 while the window should stay in use and 0 once it is closed or its server is gone.
// Events go from the platform into the reused list, then into the queue, then into the input
// state, which the query functions read until the next poll.
int mvl_window_poll(mvl_window* window) {
  // Once closed, nothing more is pumped, and repeated calls keep returning 0.
  if (window == nullptr || !window->input.open()) return 0;
  // A server that went away closes the window for the host, which can then
  // save and shut down.
  if (window->native->lost()) {
    mvl::native_failed(window);
    return 0;
  }
  window->events.clear();
  try {
    window->native->pump(window->events);
  } catch (const std::bad_alloc&) {
    // What was translated before memory ran out still counts.
  }
  for (const mvl::platform::WindowEvent& e : window->events) window->queue.push(e);
  window->queue.deliver(window->input);
  // An error of some earlier request arriving now is recorded; it ends nothing.
  mvl::native_failed(window);
  // The connection may have dropped during the pump, so it is checked a second time, after the
  // events that still arrived were delivered.
  if (window->native->lost()) return 0;
  // The flag is taken first, so an input-only window clears it too. Several resizes within one
  // poll lead to a single rebuild.
  if (window->input.take_resized() && mvl::has_device(window)) {
    try {
      mvl::recreate_swapchain(window);  // a failure keeps the old one; present tries again
    } catch (const std::bad_alloc&) {
    }
  }
  return window->input.open() ? 1 : 0;
}

// A result of 1 means it is worth polling now. It is also returned at once for a closed or lost
// window, so a host sleeping here gets to the poll that tells it to stop.
int mvl_window_wait(mvl_window* window, uint32_t timeout_ms) {
  if (window == nullptr) return 0;
  // Events a poll has not taken yet are waiting already.
  if (!window->input.open() || window->native->lost() || !window->queue.empty()) return 1;
  return window->native->wait(timeout_ms) ? 1 : 0;
}

uint32_t mvl_window_events(const mvl_window* window) { return window != nullptr ? window->input.events() : 0; }

int mvl_window_exposed(mvl_window* window) { return window != nullptr && window->input.take_exposed() ? 1 : 0; }

// Shows the last rendered frame and blocks until its blit is done. MVL_OK may also mean that the
// swapchain was out of date and has been rebuilt, or that the rebuild was left to a later call.
int mvl_window_present(mvl_window* window) {
  if (window == nullptr || !window->input.open() || !mvl::has_device(window)) return MVL_ERR_BACKEND;
  if (window->native->lost()) {
    mvl::native_failed(window);
    return MVL_ERR_BACKEND;
  }
  mvl::native_failed(window);  // what came before is not this present's
  const mvl::WindowDevice& d = window->dev;
  VkImage source = VK_NULL_HANDLE;
  uint32_t sw = 0, sh = 0;
  // Asked before acquiring: returning after an acquire would leave an image taken and a semaphore
  // pending.
  if (d.frame == nullptr || !d.frame(d.context, &source, &sw, &sh)) return MVL_ERR_BACKEND;
  try {
    uint32_t index = 0;
    VkResult r = vkAcquireNextImageKHR(d.device, window->swapchain, UINT64_MAX, window->image_ready, VK_NULL_HANDLE,
                                       &index);
    // This result acquired no image and left the semaphore untouched, so the same semaphore can
    // serve one more try on the new chain.
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
      if (!mvl::recreate_swapchain(window)) return MVL_ERR_BACKEND;
      r = vkAcquireNextImageKHR(d.device, window->swapchain, UINT64_MAX, window->image_ready, VK_NULL_HANDLE, &index);
    }
    // A suboptimal image was still acquired and its semaphore will signal:
    // present it, and make the new swapchain afterwards. Acquiring again
    // would reuse a semaphore that already has a signal pending.
    const bool stale = r == VK_SUBOPTIMAL_KHR;
    if ((r != VK_SUCCESS && !stale) || index >= window->images.size()) return MVL_ERR_BACKEND;

    // Reset only once an image is in hand, just before the submission that signals it again; an
    // earlier return leaves the fence as it was.
    vkResetFences(d.device, 1, &window->fence);
    mvl::record_blit(window, source, sw, sh, window->images[index]);
    // Must cover the blit stage that the first barrier in record_blit starts from, so that the
    // layout change comes after the acquire.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &window->image_ready;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &window->cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &window->blit_done;
    if (vkQueueSubmit(d.queue, 1, &submit, window->fence) != VK_SUCCESS) return MVL_ERR_BACKEND;

    VkPresentInfoKHR present = {};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    // Keeps the image from being shown before the blit into it has finished.
    present.pWaitSemaphores = &window->blit_done;
    present.swapchainCount = 1;
    present.pSwapchains = &window->swapchain;
    present.pImageIndices = &index;
    const VkResult p = vkQueuePresentKHR(d.queue, &present);
    // After this the command buffer and the fence are free for the next call, which records into
    // the same buffer again.
    vkWaitForFences(d.device, 1, &window->fence, VK_TRUE, UINT64_MAX);
    // The driver's requests may share the window's connection to the
    // windowing system: a round trip brings their errors to this call.
    window->native->sync();
    // An error from the windowing system fails the call even if Vulkan reported success.
    if (mvl::native_failed(window)) return MVL_ERR_BACKEND;
    if (p == VK_SUCCESS && !stale) return MVL_OK;
    // The chain still exists but no longer fits the surface, either reported now or already at the
    // acquire. That is normal during a resize, so it is not passed on as an error.
    if (p == VK_SUCCESS || p == VK_SUBOPTIMAL_KHR || p == VK_ERROR_OUT_OF_DATE_KHR) {
      mvl::recreate_swapchain(window);  // a failure keeps the old one; the next present tries again
      return MVL_OK;
    }
    return MVL_ERR_BACKEND;
  } catch (const std::bad_alloc&) {
    return MVL_ERR_BACKEND;
  }
}

// Also cleans up after a failed open, so each handle is tested first. Vulkan objects go before the
// platform window, after the device has gone idle.
void mvl_window_close(mvl_window* window) {
  if (window == nullptr) return;
  const mvl::WindowDevice& d = window->dev;
  if (d.device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(d.device);
    if (window->fence != VK_NULL_HANDLE) vkDestroyFence(d.device, window->fence, nullptr);
    if (window->image_ready != VK_NULL_HANDLE) vkDestroySemaphore(d.device, window->image_ready, nullptr);
    if (window->blit_done != VK_NULL_HANDLE) vkDestroySemaphore(d.device, window->blit_done, nullptr);
    // The buffer came from the renderer's pool and goes back there, so that pool must still exist.
    if (window->cmd != VK_NULL_HANDLE) vkFreeCommandBuffers(d.device, d.command_pool, 1, &window->cmd);
    if (window->swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(d.device, window->swapchain, nullptr);
  }
  // The surface goes before the window it was made on.
  if (window->surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(d.instance, window->surface, nullptr);
  window->native.reset();
  delete window;
}

int mvl_window_key_down(mvl_window* window, uint32_t keysym) {
  return window != nullptr ? window->input.key_down(keysym) : 0;
}

uint32_t mvl_window_key_presses(mvl_window* window, uint32_t keysym, uint32_t* repeats) {
  if (window == nullptr) {
    // A null window still gives repeats a defined value, so the caller may read it without
    // checking.
    if (repeats != nullptr) *repeats = 0;
    return 0;
  }
  return window->input.key_presses(keysym, repeats);
}

uint32_t mvl_window_text(mvl_window* window, uint32_t* out, uint32_t capacity) {
  return window != nullptr ? window->input.take_text(out, capacity) : 0;
}

float mvl_window_wheel(mvl_window* window) { return window != nullptr ? window->input.take_wheel() : 0.0f; }

// Reports the pointer scaled to the render target, whose size is read at each call because it may
// differ from the window's. Any of the output pointers may be null.
int mvl_window_mouse(mvl_window* window, int* x, int* y, int* buttons) {
  if (window == nullptr) return 0;
  uint32_t tw = 0, th = 0;
  if (window->dev.target_size != nullptr) window->dev.target_size(window->dev.context, &tw, &th);
  int32_t sx = 0, sy = 0;
  window->input.scaled_mouse(tw, th, &sx, &sy);
  if (x != nullptr) *x = sx;
  if (y != nullptr) *y = sy;
  if (buttons != nullptr) *buttons = int(window->input.buttons());
  return 1;
}

int mvl_window_double_click(mvl_window* window) {
  return window != nullptr ? window->input.take_double_click() : 0;
}

// Gives the size held by the input state, which follows the swapchain extent. With a null window
// the outputs are left untouched.
void mvl_window_size(mvl_window* window, int* width, int* height) {
  if (window == nullptr) return;
  if (width != nullptr) *width = int(window->input.width());
  if (height != nullptr) *height = int(window->input.height());
}

void mvl_window_cursor(mvl_window* window, uint32_t shape) {
  if (window == nullptr) return;
  const int wanted = window->input.cursor_wanted(shape);
  // A negative answer means there is nothing to change, so the platform is not asked.
  if (wanted < 0) return;
  if (window->native->set_cursor(uint32_t(wanted))) {
    // Recorded only after the platform accepted the shape; a refused change goes into the
    // last-error text instead.
    window->input.cursor_shown(wanted);
  } else {
    mvl::native_failed(window);
  }
}

int mvl_window_keep_open(mvl_window* window) {
  if (window == nullptr) return -1;
  // A lost server is a window gone: nothing can keep it open.
  if (window->native->lost()) return -1;
  return window->input.keep_open();
}

// Points into the window itself, so the text changes with the next recorded error and is gone once
// the window is closed.
const char* mvl_window_last_error(const mvl_window* window) {
  return window != nullptr ? window->last_error : "no window";
}
