// The file services that are the same on every system: moving an open File,
// whole-file reads over File, the kinds of entry asked through file_status,
// and the names of a save's temporary files.
#include "platform/fs_native.h"
#include "platform/mvl_fs.h"

#include "platform/mvl_hash.h"
#include "platform/mvl_process.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace mvl::platform {

// The handle has one owner: the old one is closed first and `other` is left closed. Without the
// self check, a File assigned to itself would lose its handle.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = kClosed;
  }
  return *this;
}

std::string temporary_name(const std::string& path) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr size_t kRandom = 6;
  uint8_t bytes[kRandom] = {};
  if (!system_random(bytes, kRandom)) {
    // The counter keeps names apart when one thread asks twice within the same clock tick.
    static std::atomic<uint64_t> counter{0};
    const uint64_t mix[4] = {uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()),
                             uint64_t(current_process_id()),
                             uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id())),
                             counter.fetch_add(1)};
    uint64_t h = fnv1a64(mix, sizeof mix, kFnvProgramBasis);
    // Each round takes the top byte of the hash, then stirs it again for the next one.
    for (size_t i = 0; i < kRandom; ++i, h = h * kFnvPrime + i) bytes[i] = uint8_t(h >> 56);
  }
  std::string name = path + ".tmp.";
  // The - 1 leaves out the string's terminator, giving 62 characters: byte 200 picks index 14,
  // 'O'.
  for (const uint8_t b : bytes) name += kChars[b % (sizeof kChars - 1)];
  return name;
}

ReadStatus read_file(const char* path, uint64_t max_size, std::vector<uint8_t>& out) {
  out.clear();
  ReadStatus status = ReadStatus::cannot_open;
  File file;
  if (!file.open_read(path, &status)) return status;
  uint64_t size = 0;
  if (!file.size(&size)) return ReadStatus::cannot_open;
  // Checked before the allocation, so an oversized file costs no memory; the SIZE_MAX test matters
  // where size_t has 32 bits.
  if (size > max_size || size > SIZE_MAX) return ReadStatus::too_large;
  try {
    out.resize(static_cast<size_t>(size));
  } catch (...) {
    out.clear();
    return ReadStatus::out_of_memory;
  }
  // A file that shrank since size() ends here as read_error; of one that grew, only the first
  // `size` bytes are returned.
  if (file.read(out.data(), out.size()) != out.size()) {
    out.clear();
    return ReadStatus::read_error;
  }
  return ReadStatus::ok;
}

bool is_directory(const char* path) {
  FileStatus st;
  return file_status(path, &st, true) && st.kind == FileKind::directory;
}

bool is_regular_file(const char* path) {
  FileStatus st;
  return file_status(path, &st, true) && st.kind == FileKind::regular;
}

// Links are not followed, so a dangling link still counts as existing, while is_directory and
// is_regular_file judge what a link names.
bool path_exists(const char* path) { return file_status(path, nullptr, false); }

}  // namespace mvl::platform
