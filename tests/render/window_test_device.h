// A bare Vulkan device with one colour target, standing in for the renderer
// in the window's presentation tests and benchmark: what the window borrows
// (instance, device, queue, command pool, the R8G8B8A8 target left in the
// transfer-source layout) and nothing else.
#pragma once

#include "render/window_internal.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <functional>
#include <string>

namespace mvl_test {

class WindowTestDevice {
 public:
  // Empty string on success, else what failed.
  // `with_surface`: the instance enables the platform window's surface
  // extension.
  std::string init(uint32_t width, uint32_t height, bool with_surface = true, bool with_swapchain = true);
  ~WindowTestDevice();

  // The window's view of this device; `rendered` is what `frame` reports.
  mvl::WindowDevice window_device();
  // Clears the target to (r, g, b, 1) and leaves it ready to be copied from.
  bool clear(float r, float g, float b);
  // Fills the target's four quarters with 0xRRGGBB colours: top left, top
  // right, bottom left, bottom right (the right and bottom halves start at
  // width / 2 and height / 2).
  bool quarters(const uint32_t (&rgb)[4]);

  uint32_t width = 0;
  uint32_t height = 0;
  bool rendered = false;

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  uint32_t family = 0;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;

 private:
  bool fill(const std::function<void(VkCommandBuffer)>& write);
  bool surface_ = false;
  bool swapchain_ = false;
};

}  // namespace mvl_test
