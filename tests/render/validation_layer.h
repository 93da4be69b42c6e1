// Whether the Khronos validation layer is installed, so that the suites that
// run under it can skip cleanly on a machine without it.
#pragma once

#include <vulkan/vulkan.h>

#include <cstring>
#include <vector>

namespace mvl_test {

inline bool validation_layer_installed() {
  uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  for (const VkLayerProperties& l : layers) {
    if (std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0) return true;
  }
  return false;
}

}  // namespace mvl_test
