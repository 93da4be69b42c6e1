// Memory hints on Windows: none. Large pages there are only given to fresh
// allocations of a process that holds the lock-pages privilege, never to a
// buffer that already exists, so the hint has nothing to act on.
#include "platform/mvl_memory.h"

#include <windows.h>

namespace mvl::platform {

void prefer_large_pages(void*, size_t) {}

uint64_t physical_memory() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalPhys) : 0;
}

}  // namespace mvl::platform
