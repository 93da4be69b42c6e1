#include "platform/mvl_memory.h"

#include <cstdint>

#include <unistd.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mvl::platform {

void prefer_large_pages(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Below two large pages there is no whole aligned one inside the buffer.
  constexpr size_t kWorthIt = size_t(4) << 20;
  if (!data || size < kWorthIt) return;
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (uintptr_t(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (uintptr_t(data) + size) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // a refusal changes nothing
#else
  (void)data;
  (void)size;
#endif
}

uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return uint64_t(pages) * uint64_t(page);
}

}  // namespace mvl::platform
