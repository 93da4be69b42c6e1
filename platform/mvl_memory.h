// Hints about memory the program owns, for buffers of many megabytes that are
// written once from start to end (decoded images and streams), and how much
// memory the machine has. On a system
// where a page touched for the first time is slow, backing such a buffer with
// large pages makes it fault once per large page instead of once per small
// one. A hint only: what the memory holds never changes, and where the
// system has no such pages (or the buffer is small) nothing happens.
//
//   out.reserve(size);
//   mvl::platform::prefer_large_pages(out.data(), out.capacity());
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvl::platform {

void prefer_large_pages(void* data, size_t size);

// The machine's physical memory in bytes; 0 when the system does not say.
uint64_t physical_memory();

}  // namespace mvl::platform
