// Open files over Win32 handles, with 64-bit positions. Files are opened
// sharing reading, writing and deletion, so a save may replace a file while
// it is being read, as on POSIX.
#include "platform/mvl_fs.h"
#include "platform/win32_text.h"

#include <windows.h>

namespace mvl::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The null security attributes keep child processes from inheriting the handle.
HANDLE open_handle(const char* path, DWORD access, DWORD disposition, DWORD flags) {
  return with_path(
      path, INVALID_HANDLE_VALUE,
      [&](const char* p) { return CreateFileA(p, access, kShareAll, nullptr, disposition, flags, nullptr); },
      [&](const wchar_t* p) { return CreateFileW(p, access, kShareAll, nullptr, disposition, flags, nullptr); });
}

DWORD attributes_of(const char* path) {
  return with_path(
      path, INVALID_FILE_ATTRIBUTES, [](const char* p) { return GetFileAttributesA(p); },
      [](const wchar_t* p) { return GetFileAttributesW(p); });
}

// A file on a disk: not a folder, pipe, console or other device.
bool is_disk_file(HANDLE h) {
  // A folder's handle counts as FILE_TYPE_DISK too, so its attributes must be asked as well.
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  return GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE as_handle(intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }

}  // namespace

bool File::open_read(const char* path, ReadStatus* why) {
  close();
  ReadStatus status = ReadStatus::cannot_open;
  if (path && *path) {
    // The attributes come first because CreateFile refuses a folder unless
    // FILE_FLAG_BACKUP_SEMANTICS is given: without this step a folder would be reported as
    // cannot_open, not not_regular.
    const DWORD attr = attributes_of(path);
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) {
      status = ReadStatus::not_regular;
    } else {
      const HANDLE h = open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
      if (h != INVALID_HANDLE_VALUE && is_disk_file(h)) {
        fd_ = reinterpret_cast<intptr_t>(h);
        status = ReadStatus::ok;
      } else if (h != INVALID_HANDLE_VALUE) {
        // The handle has not reached fd_, so close() would not find it; it has to be closed here.
        CloseHandle(h);
        status = ReadStatus::not_regular;
      }
    }
  }
  if (why) *why = status;
  return status == ReadStatus::ok;
}

bool File::create(const char* path) {
  close();
  if (!path || !*path) return false;
  // A link at the path is never written through: it is refused, and the
  // open itself takes the link, not what it names, should one appear since.
  const DWORD attr = attributes_of(path);
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    return false;
  }
  // CREATE_ALWAYS empties an existing file as it opens it, so the old bytes are gone before the
  // first write.
  const HANDLE h = open_handle(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  // The handle is asked, not the path, since the path may have come to name something else after
  // the attributes were read.
  if (!is_disk_file(h) || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    return false;
  }
  fd_ = reinterpret_cast<intptr_t>(h);
  return true;
}

// Closing a closed File succeeds. fd_ is reset even when CloseHandle fails, so no handle is closed
// twice.
bool File::close() {
  if (fd_ == kClosed) return true;
  const bool ok = CloseHandle(as_handle(fd_)) != 0;
  fd_ = kClosed;
  return ok;
}

bool File::seek(uint64_t offset) {
  // QuadPart is signed, so a larger offset would turn negative. A position past the end is
  // accepted; the file grows only when something is written there.
  if (fd_ == kClosed || offset > uint64_t(INT64_MAX)) return false;
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(offset);
  return SetFilePointerEx(as_handle(fd_), to, nullptr, FILE_BEGIN) != 0;
}

bool File::size(uint64_t* out) const {
  LARGE_INTEGER n;
  if (fd_ == kClosed || !out || !GetFileSizeEx(as_handle(fd_), &n) || n.QuadPart < 0) return false;
  *out = uint64_t(n.QuadPart);
  return true;
}

// Returns fewer than `n` bytes both at the end of the file and on an error, so a caller that needs
// them all must compare the counts.
size_t File::read(void* dst, size_t n) {
  if (fd_ == kClosed || !dst) return 0;
  auto* p = static_cast<uint8_t*>(dst);
  size_t got = 0;
  while (got < n) {
    // ReadFile takes a 32-bit count, and a plain cast would turn 4 GiB into 0. With the cap, 2.5
    // GiB goes as 1, 1 and 0.5 GiB.
    const DWORD want = n - got < (size_t(1) << 30) ? DWORD(n - got) : DWORD(1) << 30;
    DWORD r = 0;
    if (!ReadFile(as_handle(fd_), p + got, want, &r, nullptr) || r == 0) break;
    got += r;
  }
  return got;
}

// True only once all `n` bytes are taken. On false, earlier rounds may already have written a part
// and moved the position. A null `src` is fine when `n` is 0.
bool File::write(const void* src, size_t n) {
  if (fd_ == kClosed || (!src && n)) return false;
  const auto* p = static_cast<const uint8_t*>(src);
  while (n > 0) {
    const DWORD want = n < (size_t(1) << 30) ? DWORD(n) : DWORD(1) << 30;
    DWORD w = 0;
    if (!WriteFile(as_handle(fd_), p, want, &w, nullptr) || w == 0) return false;
    p += w;
    n -= w;
  }
  return true;
}

// FlushFileBuffers needs write access, so this returns false on a File opened with open_read.
bool File::flush() { return fd_ != kClosed && FlushFileBuffers(as_handle(fd_)) != 0; }

}  // namespace mvl::platform
