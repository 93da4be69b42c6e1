// Open files over POSIX descriptors. Positions and sizes are 64-bit (off_t
// is 64 bits on every Linux target we build for).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs_native.h"
#include "platform/mvl_fs.h"

namespace mvl::platform {

static_assert(sizeof(off_t) == 8, "files need 64-bit positions");

namespace {

int open_regular(const char* path, ReadStatus* why) {
  ReadStatus status = ReadStatus::cannot_open;
  int fd = -1;
  if (path) {
    // O_NONBLOCK keeps open() of a FIFO from waiting for a writer; anything
    // but a regular file is refused below, and regular files ignore the flag.
    fd = ::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
      ::close(fd);
      fd = -1;
    } else if (fd >= 0 && !S_ISREG(st.st_mode)) {
      ::close(fd);
      fd = -1;
      status = ReadStatus::not_regular;
    }
  }
  if (why) *why = fd >= 0 ? ReadStatus::ok : status;
  return fd;
}

}  // namespace

bool File::open_read(const char* path, ReadStatus* why) {
  close();
  const int fd = open_regular(path, why);
  if (fd >= 0) fd_ = fd;
  return fd >= 0;
}

bool File::create(const char* path) {
  close();
  if (!path || !*path) return false;
  // O_NONBLOCK: a FIFO without a reader fails instead of blocking; what is
  // not a regular file is refused after the open.
  const int fd = ::open(native_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                        0644);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool File::close() {
  if (fd_ == kClosed) return true;
  const bool ok = ::close(int(fd_)) == 0;
  fd_ = kClosed;
  return ok;
}

bool File::seek(uint64_t offset) {
  if (fd_ == kClosed || offset > uint64_t(INT64_MAX)) return false;
  return ::lseek(int(fd_), off_t(offset), SEEK_SET) == off_t(offset);
}

bool File::size(uint64_t* out) const {
  struct stat st {};
  if (fd_ == kClosed || !out || ::fstat(int(fd_), &st) != 0 || st.st_size < 0) return false;
  *out = uint64_t(st.st_size);
  return true;
}

size_t File::read(void* dst, size_t n) {
  if (fd_ == kClosed || !dst) return 0;
  auto* p = static_cast<uint8_t*>(dst);
  size_t got = 0;
  while (got < n) {
    // One call moves at most 1 GiB, below what Linux moves in one read.
    const size_t want = n - got < (size_t(1) << 30) ? n - got : size_t(1) << 30;
    const ssize_t r = ::read(int(fd_), p + got, want);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  return got;
}

bool File::write(const void* src, size_t n) {
  if (fd_ == kClosed || (!src && n)) return false;
  const auto* p = static_cast<const uint8_t*>(src);
  while (n > 0) {
    const size_t want = n < (size_t(1) << 30) ? n : size_t(1) << 30;
    const ssize_t w = ::write(int(fd_), p, want);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool File::flush() { return fd_ != kClosed && ::fsync(int(fd_)) == 0; }

}  // namespace mvl::platform
