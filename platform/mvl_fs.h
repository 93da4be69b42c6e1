// File services of our platform layer: the few calls the modules need from the
// system's file API (kernel32/msvcrt on the target, POSIX here). Everything is
// synchronous and thread-safe in the sense of the underlying calls; no state is
// kept between calls.
//
//   std::vector<uint8_t> bytes;
//   if (mvl::platform::read_file("scene.txt", 256u << 20, bytes) == mvl::platform::ReadStatus::ok) ...
//   if (!mvl::platform::write_file_atomic("scene.txt", text.data(), text.size())) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvl::platform {

// Replaces `path` with `size` bytes: they go to `path` + ".tmp", are flushed to
// disk, and the temporary file is renamed over the target. On any failure the
// temporary file is removed and the previous content of `path` is untouched.
bool write_file_atomic(const char* path, const void* data, size_t size);

enum class ReadStatus {
  ok,
  cannot_open,  // missing, or no permission
  not_regular,  // a folder, pipe or device: never read, so nothing can block
  too_large,    // larger than the caller's bound
  read_error,   // the read stopped short
};

// Reads a whole regular file of at most `max_size` bytes into `out` (replaced).
// `out` is cleared on any failure.
ReadStatus read_file(const char* path, uint64_t max_size, std::vector<uint8_t>& out);

// True when `path` names an existing regular file.
bool is_regular_file(const char* path);

}  // namespace mvl::platform
