// Saves over POSIX: atomic replacement, creation only where nothing is, file identities.
#include "platform/mvl_fs.h"
#include "platform/fs_native.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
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

// Creates "<path>.tmp.<6 random characters>" beside the target, exclusively:
// O_EXCL never opens a file that is already there (another save's, or one
// planted by someone else) and O_NOFOLLOW never writes through a link at that
// name. The descriptor, or -1 with nothing created.
int create_temporary(const char* path, std::string* tmp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *tmp = temporary_name(path);
    const int fd = ::open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

// Writes the bytes into a fresh temporary file beside `target`, flushed to
// disk, with the given permissions (-1: the usual 0644 less the umask). Its
// path, or an empty one with nothing left behind.
std::string write_temporary(const std::string& target, const void* data, size_t size, int mode) {
  std::string tmp;
  const int fd = create_temporary(target.c_str(), &tmp);
  if (fd < 0) return std::string();
  bool ok = (mode < 0 || ::fchmod(fd, mode_t(mode)) == 0) && write_all(fd, data, size) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return std::string();
  }
  return tmp;
}

}  // namespace

bool system_random(void* out, size_t n) { return ::getrandom(out, n, GRND_NONBLOCK) == ssize_t(n); }

bool write_file_atomic(const char* path, const void* data, size_t size) {
  if (!path || !*path || (!data && size)) return false;
  const std::string target = native_path(path);
  // The replacement keeps the permissions of the file it replaces; a new file
  // gets the usual 0644 (less the umask).
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const std::string tmp = write_temporary(target, data, size, replacing ? int(old.st_mode & 07777) : -1);
  if (tmp.empty()) return false;
  if (::rename(tmp.c_str(), target.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

bool write_file_new(const char* path, const void* data, size_t size) {
  if (!path || !*path || (!data && size)) return false;
  const std::string target = native_path(path);
  if (path_exists(target.c_str())) return false;  // spares the write; the link below decides
  const std::string tmp = write_temporary(target, data, size, -1);
  if (tmp.empty()) return false;
  // A hard link never replaces what is there, even one that appeared since
  // the check; the whole file shows up at once or not at all.
  const bool ok = ::link(tmp.c_str(), target.c_str()) == 0;
  ::unlink(tmp.c_str());
  return ok;
}

bool file_identity(const char* path, FileId* out) {
  struct stat st {};
  if (!path || !out || ::stat(native_path(path).c_str(), &st) != 0) return false;
  out->device = uint64_t(st.st_dev);
  out->inode = uint64_t(st.st_ino);
  return true;
}

}  // namespace mvl::platform
