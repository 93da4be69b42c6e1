// The Vulkan loader unloads the driver and the validation layer when the last
// instance goes. Their allocations that live for the process then have no
// module left to name them, and the leak suppressions of tests/lsan.supp
// (which match library names) no longer apply. Pinning both libraries once
// keeps their names; a missing library is simply not pinned.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct KeepVulkanLoaded {
  KeepVulkanLoaded() {
    for (const char* name : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
      dlopen(name, RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL);
    }
  }
};

const KeepVulkanLoaded keep_vulkan_loaded;

}  // namespace
