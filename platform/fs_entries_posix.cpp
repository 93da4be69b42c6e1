// File status, folders, listings and removal over POSIX.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs_native.h"
#include "platform/mvl_fs.h"

namespace mvl::platform {

namespace {

// The path as the system finds it: absolute, with no link, "." or "..".
bool resolve(const char* path, std::string* out) {
  if (!path || !*path) return false;
  // Given a null buffer, realpath allocates the result, which is freed below. It fails when any
  // part of the path does not exist.
  char* real = ::realpath(native_path(path).c_str(), nullptr);
  if (!real) return false;
  out->assign(real);
  std::free(real);
  return true;
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISLNK(mode)) return FileKind::link;
  return FileKind::other;
}

}  // namespace

bool file_status(const char* path, FileStatus* out, bool follow_links) {
  if (!path || !*path) return false;
  const std::string p = native_path(path);
  struct stat st {};
  // Only lstat can report a link; stat describes what the link names and fails if that is gone.
  if ((follow_links ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) return false;
  if (out) {
    out->kind = kind_of(st.st_mode);
    out->size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    out->mtime = static_cast<int64_t>(st.st_mtime);
  }
  return true;
}

bool make_folder(const char* path) {
  if (!path || !*path) return false;
  return ::mkdir(native_path(path).c_str(), 0777) == 0;
}

// rmdir takes only an empty folder, so the contents must be removed first.
bool remove_folder(const char* path) {
  if (!path || !*path) return false;
  return ::rmdir(native_path(path).c_str()) == 0;
}

// A link is removed itself; the file it names stays.
bool remove_file(const char* path) {
  if (!path || !*path) return false;
  return ::unlink(native_path(path).c_str()) == 0;
}

// An existing file at `to` is replaced in one step. Both paths must be on the same file system, as
// rename does not copy between two.
bool move_file_replace(const char* from, const char* to) {
  if (!from || !*from || !to || !*to) return false;
  return ::rename(native_path(from).c_str(), native_path(to).c_str()) == 0;
}

// Gives bare names without the folder, in whatever order readdir returns them; a caller that needs
// a fixed order must sort.
bool list_folder(const char* path, std::vector<std::string>& names) {
  names.clear();
  if (!path || !*path) return false;
  DIR* dir = ::opendir(native_path(path).c_str());
  if (!dir) return false;
  while (const dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    // Skips exactly "." and "..": hidden names such as ".a" and even "..." are kept.
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    names.emplace_back(n);
  }
  ::closedir(dir);
  return true;
}

// Both paths must exist, or the answer is false. A folder lies within itself, and a link inside it
// that leads elsewhere does not.
bool lies_within(const char* folder, const char* path) {
  std::string root, real;
  if (!resolve(folder, &root) || !resolve(path, &real)) return false;
  if (real.compare(0, root.size(), root) != 0) return false;
  // "/a/bc" is not inside "/a/b"; everything is inside "/".
  return real.size() == root.size() || root.back() == '/' || real[root.size()] == '/';
}

}  // namespace mvl::platform
