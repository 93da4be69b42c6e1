// The Vulkan loader on Windows: vulkan-1.dll, opened when the first Vulkan
// call is made instead of linked at start, so a machine without Vulkan still
// runs the program, which then reports that it found no loader. Every
// function the DLL exports is defined here and forwarded to it; without the
// DLL (or the function) a call fails as the loader would without a driver.
#include <windows.h>

#define VK_USE_PLATFORM_WIN32_KHR
#include <vulkan/vulkan.h>

#include <type_traits>

namespace {

FARPROC loader_symbol(const char* name) {
  static const HMODULE loader = LoadLibraryA("vulkan-1.dll");
  return loader ? GetProcAddress(loader, name) : nullptr;
}

template <typename R>
R missing() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_same_v<R, VkResult>) {
    return VK_ERROR_INITIALIZATION_FAILED;
  } else {
    return R{};  // null handles and function pointers, zero counts and addresses
  }
}

}  // namespace

#define MVL_VK_EXPORT(R, name, params, args)                                              \
  extern "C" VKAPI_ATTR R VKAPI_CALL name params {                                        \
    static const auto fn = reinterpret_cast<PFN_##name>(reinterpret_cast<void*>(loader_symbol(#name))); \
    if (!fn) return missing<R>();                                                         \
    return fn args;                                                                       \
  }

#include "platform/vulkan_exports_win32.inc"
