#include "platform/mvl_fs.h"
#include "platform/fs_native.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mvl::platform {

namespace {

bool write_all(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool write_file_atomic(const char* path, const void* data, size_t size) {
  if (!path || !*path || (!data && size)) return false;
  const std::string target = native_path(path);
  const std::string tmp = target + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, data, size) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

ReadStatus read_file(const char* path, uint64_t max_size, std::vector<uint8_t>& out) {
  out.clear();
  if (!path) return ReadStatus::cannot_open;
  // O_NONBLOCK keeps open() of a FIFO from waiting for a writer; we refuse it below.
  int fd = ::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ReadStatus::cannot_open;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return ReadStatus::cannot_open;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadStatus::not_regular;
  }
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > max_size) {
    ::close(fd);
    return ReadStatus::too_large;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  try {
    out.resize(size);
  } catch (...) {
    ::close(fd);
    out.clear();
    return ReadStatus::too_large;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, out.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != size) {
    out.clear();
    return ReadStatus::read_error;
  }
  return ReadStatus::ok;
}

bool is_regular_file(const char* path) {
  struct stat st {};
  return path && ::stat(native_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace mvl::platform
