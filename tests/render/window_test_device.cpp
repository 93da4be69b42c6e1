/*
 * Builds a small headless Vulkan setup with one colour image and lends it to a window as the
 * source of the frames it presents. Setup runs once and stops at the first failure, and the
 * destructor clears up whatever was reached. Both ways of drawing go through one shared helper,
 * which submits, waits for the queue and records whether the image now holds a frame. The window
 * reads that state through two callbacks, so a later draw is seen without handing out a new
 * description. Setup has to succeed before anything is drawn or lent.
 */
#include "tests/render/window_test_device.h"

#include "platform/mvl_native_window.h"

#include <cstring>
#include <functional>
#include <vector>

namespace mvl_test {

namespace {

// Exact, case-sensitive match on the whole name, so a name that is only a prefix of a listed one
// does not count. An empty list gives false.
bool listed(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const VkExtensionProperties& e : list) {
    if (std::strcmp(e.extensionName, name) == 0) return true;
  }
  return false;
}

}  // namespace

// Each failure returns the name of the step and leaves the handles made so far in the members,
// where the destructor finds them. Call it once per object: a second call would overwrite live
// handles.
std::string WindowTestDevice::init(uint32_t w, uint32_t h, bool with_surface, bool with_swapchain) {
  width = w;
  height = h;
  uint32_t n = 0;
  // Vulkan's two-call pattern, used for each list here: the first call with a null array only
  // gives the count, the second fills a vector of that size.
  vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> inst_ext(n);
  vkEnumerateInstanceExtensionProperties(nullptr, &n, inst_ext.data());
  std::vector<const char*> enable;
  const char* surface = mvl::platform::kWindowSurfaceExtension;
  // Both extensions or neither. If the caller declines or one is not listed, the instance is still
  // created, and surface_ stays false so that the window can refuse with its own message.
  if (with_surface && listed(inst_ext, "VK_KHR_surface") && listed(inst_ext, surface)) {
    enable = {"VK_KHR_surface", surface};
    surface_ = true;
  }
  VkApplicationInfo app = {};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "morvelan-test";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ici = {};
  ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  ici.pApplicationInfo = &app;
  ici.enabledExtensionCount = uint32_t(enable.size());
  ici.ppEnabledExtensionNames = enable.data();
  if (vkCreateInstance(&ici, nullptr, &instance) != VK_SUCCESS) return "vkCreateInstance";
  // As the renderer does: an instance that may present holds the windowing
  // system while it lives.
  if (surface_) mvl::platform::window_system_hold();

  n = 0;
  vkEnumeratePhysicalDevices(instance, &n, nullptr);
  if (n == 0) return "no device";
  std::vector<VkPhysicalDevice> devices(n);
  vkEnumeratePhysicalDevices(instance, &n, devices.data());
  // The first device listed is taken without ranking.
  physical = devices[0];

  n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &n, nullptr);
  std::vector<VkQueueFamilyProperties> families(n);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &n, families.data());
  // Zero is a valid family index, so UINT32_MAX marks "none found".
  family = UINT32_MAX;
  for (uint32_t i = 0; i < n; ++i) {
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      family = i;
      break;
    }
  }
  if (family == UINT32_MAX) return "no graphics queue";

  n = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> dev_ext(n);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &n, dev_ext.data());
  const char* swapchain_name = "VK_KHR_swapchain";
  swapchain_ = with_swapchain && listed(dev_ext, swapchain_name);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo qci = {};
  qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  qci.queueFamilyIndex = family;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  VkPhysicalDeviceVulkan13Features f13 = {};
  f13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  f13.synchronization2 = VK_TRUE;
  VkDeviceCreateInfo dci = {};
  dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  dci.pNext = &f13;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  // With a count of 0 Vulkan ignores the name array, so the pointer below can be set either way.
  dci.enabledExtensionCount = swapchain_ ? 1 : 0;
  dci.ppEnabledExtensionNames = &swapchain_name;
  if (vkCreateDevice(physical, &dci, nullptr, &device) != VK_SUCCESS) return "vkCreateDevice";
  vkGetDeviceQueue(device, family, 0, &queue);

  VkCommandPoolCreateInfo pci = {};
  pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = family;
  if (vkCreateCommandPool(device, &pci, nullptr, &pool) != VK_SUCCESS) return "vkCreateCommandPool";

  VkImageCreateInfo img = {};
  img.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  img.imageType = VK_IMAGE_TYPE_2D;
  img.format = VK_FORMAT_R8G8B8A8_UNORM;
  img.extent = {w, h, 1};
  img.mipLevels = 1;
  img.arrayLayers = 1;
  img.samples = VK_SAMPLE_COUNT_1_BIT;
  img.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Destination for the clear and the buffer copy in this class, source for the window that copies
  // the frame out.
  img.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  img.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(device, &img, nullptr, &image) != VK_SUCCESS) return "vkCreateImage";
  VkMemoryRequirements req = {};
  vkGetImageMemoryRequirements(device, image, &req);
  VkPhysicalDeviceMemoryProperties props = {};
  vkGetPhysicalDeviceMemoryProperties(physical, &props);
  uint32_t type = UINT32_MAX;
  for (uint32_t i = 0; i < props.memoryTypeCount; ++i) {
    // Bit i of memoryTypeBits says whether the image may live in memory type i. With bits 0110 and
    // only types 0 and 2 device local, type 0 is ruled out by the mask, type 1 by its flags, and
    // type 2 is chosen.
    if ((req.memoryTypeBits & (1u << i)) &&
        (props.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
      type = i;
      break;
    }
  }
  if (type == UINT32_MAX) return "no memory type";
  VkMemoryAllocateInfo mai = {};
  mai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  mai.allocationSize = req.size;
  mai.memoryTypeIndex = type;
  if (vkAllocateMemory(device, &mai, nullptr, &memory) != VK_SUCCESS) return "vkAllocateMemory";
  vkBindImageMemory(device, image, memory, 0);
  return "";
}

// Children go before the device and the device before the instance, after the queue has gone idle.
// The null checks let it run after an init that stopped halfway. Windows opened on this device
// must be closed first, since they borrow its handles.
WindowTestDevice::~WindowTestDevice() {
  if (device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device);
    if (image != VK_NULL_HANDLE) vkDestroyImage(device, image, nullptr);
    if (memory != VK_NULL_HANDLE) vkFreeMemory(device, memory, nullptr);
    if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool, nullptr);
    vkDestroyDevice(device, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
  // Pairs with the hold in init, which is taken only once the instance exists; surface_ alone is
  // set earlier, so the instance is tested too. The release comes after the instance is destroyed,
  // keeping the windowing system held for its whole life.
  if (instance != VK_NULL_HANDLE && surface_) mvl::platform::window_system_release();
}

// The handles are copied as they are now, so call this after init. The callbacks get this object
// back through the context pointer, so it must stay at the same address while a window uses the
// result.
mvl::WindowDevice WindowTestDevice::window_device() {
  mvl::WindowDevice d;
  d.instance = instance;
  d.physical_device = physical;
  d.device = device;
  d.queue_family = family;
  d.queue = queue;
  d.command_pool = pool;
  d.window_surface = surface_;
  d.swapchain = swapchain_;
  d.context = this;
  d.target_size = [](void* c, uint32_t* w, uint32_t* h) {
    auto* self = static_cast<WindowTestDevice*>(c);
    *w = self->width;
    *h = self->height;
  };
  d.frame = [](void* c, VkImage* image, uint32_t* w, uint32_t* h) {
    auto* self = static_cast<WindowTestDevice*>(c);
    // Until a fill has succeeded the outputs stay untouched and false is returned; the tests then
    // see present give -4.
    if (!self->rendered) return false;
    *image = self->image;
    *w = self->width;
    *h = self->height;
    return true;
  };
  return d;
}

// Records `write` between the barriers that take the target to the
// transfer-destination layout and back to transfer-source, and waits for it.
bool WindowTestDevice::fill(const std::function<void(VkCommandBuffer)>& write) {
  VkCommandBufferAllocateInfo alloc = {};
  alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  alloc.commandPool = pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  if (vkAllocateCommandBuffers(device, &alloc, &cmd) != VK_SUCCESS) return false;
  VkCommandBufferBeginInfo begin = {};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &begin);
  VkImageMemoryBarrier b = {};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  b.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  // UNDEFINED lets the old pixels be discarded and is valid whatever layout the image was in,
  // including before its first use. This suits only writes that cover the whole image, as both
  // callers' do.
  b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                       1, &b);
  write(cmd);
  b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                       1, &b);
  vkEndCommandBuffer(cmd);
  VkSubmitInfo submit = {};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  // Waiting here means the command buffer, and any staging buffer the caller used, can be freed
  // straight afterwards.
  const bool ok = vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS && vkQueueWaitIdle(queue) == VK_SUCCESS;
  vkFreeCommandBuffers(device, pool, 1, &cmd);
  // A failed submit or wait also withdraws an earlier frame, since the image's contents are then
  // unknown.
  rendered = ok;
  return ok;
}

bool WindowTestDevice::clear(float r, float g, float bl) {
  return fill([&](VkCommandBuffer cmd) {
    const VkClearColorValue colour = {{r, g, bl, 1.0f}};
    const VkImageSubresourceRange all = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &all);
  });
}

bool WindowTestDevice::quarters(const uint32_t (&rgb)[4]) {
  VkBufferCreateInfo bci = {};
  bci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  // Four bytes per pixel, widened before multiplying so that the product is 64-bit: 1280 x 720
  // needs 3,686,400 bytes.
  bci.size = VkDeviceSize(width) * height * 4;
  bci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  if (vkCreateBuffer(device, &bci, nullptr, &buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements req = {};
  vkGetBufferMemoryRequirements(device, buffer, &req);
  VkPhysicalDeviceMemoryProperties props = {};
  vkGetPhysicalDeviceMemoryProperties(physical, &props);
  const VkMemoryPropertyFlags want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  VkMemoryAllocateInfo mai = {};
  mai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  mai.allocationSize = req.size;
  mai.memoryTypeIndex = UINT32_MAX;
  for (uint32_t i = 0; i < props.memoryTypeCount && mai.memoryTypeIndex == UINT32_MAX; ++i) {
    // Both flags are required: visible to be mapped, coherent so that the writes need no explicit
    // flush.
    if ((req.memoryTypeBits & (1u << i)) && (props.memoryTypes[i].propertyFlags & want) == want) mai.memoryTypeIndex = i;
  }
  VkDeviceMemory memory_host = VK_NULL_HANDLE;
  void* mapped = nullptr;
  // Each step runs only if the one before succeeded, and a failure falls through to the shared
  // cleanup at the end.
  bool ok = mai.memoryTypeIndex != UINT32_MAX && vkAllocateMemory(device, &mai, nullptr, &memory_host) == VK_SUCCESS &&
            vkBindBufferMemory(device, buffer, memory_host, 0) == VK_SUCCESS &&
            vkMapMemory(device, memory_host, 0, bci.size, 0, &mapped) == VK_SUCCESS;
  if (ok) {
    auto* px = static_cast<uint8_t*>(mapped);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x, px += 4) {
        // Row half adds 2, column half adds 1. At 1280 x 720, pixel (640, 359) gives index 1, top
        // right, and (639, 360) gives 2, bottom left. With an odd size the right or bottom part is
        // one pixel larger.
        const uint32_t c = rgb[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
        // Bytes go out in the image's R, G, B, A order, whatever the host's byte order: 0xFFFF00
        // becomes 255, 255, 0, 255.
        px[0] = uint8_t(c >> 16);
        px[1] = uint8_t(c >> 8);
        px[2] = uint8_t(c);
        px[3] = 255;
      }
    }
    vkUnmapMemory(device, memory_host);
    ok = fill([&](VkCommandBuffer cmd) {
      // Row length and image height stay 0, which means tightly packed rows, just as the loop
      // above wrote them.
      VkBufferImageCopy region = {};
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent = {width, height, 1};
      vkCmdCopyBufferToImage(cmd, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    });
  }
  vkDestroyBuffer(device, buffer, nullptr);
  if (memory_host != VK_NULL_HANDLE) vkFreeMemory(device, memory_host, nullptr);
  return ok;
}

}  // namespace mvl_test
