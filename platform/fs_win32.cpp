// Saves and moves over Win32: atomic replacement through MoveFileExA,
// creation only where nothing is, file identities, and the system's random
// generator.
#include "platform/fs_native.h"
#include "platform/mvl_fs.h"
#include "platform/win32_text.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>

namespace mvl::platform {

namespace {

HANDLE create_new(const char* path) {
  return with_path(
      path, INVALID_HANDLE_VALUE,
      [](const char* p) {
        return CreateFileA(p, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      },
      [](const wchar_t* p) {
        return CreateFileW(p, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      });
}

bool delete_file(const char* path) {
  return with_path(
      path, false, [](const char* p) { return DeleteFileA(p) != 0; },
      [](const wchar_t* p) { return DeleteFileW(p) != 0; });
}

// MoveFileExA with MOVEFILE_WRITE_THROUGH, replacing the target when asked.
// A file cannot be replaced while anyone holds it open (a virus scanner, an
// indexer, a reader of the old content): that refusal is retried for about a
// second before the move counts as failed. A folder in the way refuses the
// same way, for good.
bool move_file(const char* from, const char* to, bool replace) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  for (int attempt = 0;; ++attempt) {
    bool ok;
    if (ansi_path(from) && ansi_path(to)) {
      ok = MoveFileExA(from, to, flags) != 0;
    } else {
      std::wstring wf, wt;
      if (!wide_path(from, wf) || !wide_path(to, wt)) return false;
      ok = MoveFileExW(wf.c_str(), wt.c_str(), flags) != 0;
    }
    if (ok) return true;
    const DWORD e = GetLastError();
    if (!replace || attempt >= 100 || (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) ||
        is_directory(to)) {
      return false;
    }
    Sleep(attempt < 10 ? 0 : 10);
  }
}

bool write_all(HANDLE h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const DWORD want = size < (size_t(1) << 30) ? DWORD(size) : DWORD(1) << 30;
    DWORD wrote = 0;
    if (!WriteFile(h, p, want, &wrote, nullptr) || wrote == 0) return false;
    p += wrote;
    size -= wrote;
  }
  return true;
}

// Writes the bytes into a fresh temporary file beside `target`, flushed to
// disk. CREATE_NEW never opens what is already at the name (another save's
// temporary file, or one planted there), so nothing is followed or
// truncated. Its path, or an empty one with nothing left behind.
std::string write_temporary(const std::string& target, const void* data, size_t size) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tmp = temporary_name(target);
    const HANDLE h = create_new(tmp.c_str());
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return std::string();
    }
    bool ok = write_all(h, data, size) && FlushFileBuffers(h);
    ok = CloseHandle(h) && ok;
    if (!ok) {
      delete_file(tmp.c_str());
      return std::string();
    }
    return tmp;
  }
  return std::string();
}

}  // namespace

bool system_random(void* out, size_t n) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

bool write_file_atomic(const char* path, const void* data, size_t size) {
  if (!path || !*path || (!data && size)) return false;
  const std::string tmp = write_temporary(path, data, size);
  if (tmp.empty()) return false;
  if (move_file(tmp.c_str(), path, true)) return true;
  delete_file(tmp.c_str());
  return false;
}

bool write_file_new(const char* path, const void* data, size_t size) {
  if (!path || !*path || (!data && size)) return false;
  if (path_exists(path)) return false;  // spares the write; the move below decides
  const std::string tmp = write_temporary(path, data, size);
  if (tmp.empty()) return false;
  // Without MOVEFILE_REPLACE_EXISTING the move never replaces what is there,
  // even one that appeared since the check; the whole file shows up at once.
  if (move_file(tmp.c_str(), path, false)) return true;
  delete_file(tmp.c_str());
  return false;
}

bool move_file_replace(const char* from, const char* to) {
  if (!from || !*from || !to || !*to) return false;
  return move_file(from, to, true);
}

bool file_identity(const char* path, FileId* out) {
  if (!path || !*path || !out) return false;
  // No access rights asked: only the volume and index are read. Backup
  // semantics opens folders too; links are followed.
  const HANDLE h = with_path(
      path, INVALID_HANDLE_VALUE,
      [](const char* p) {
        return CreateFileA(p, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      },
      [](const wchar_t* p) {
        return CreateFileW(p, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      });
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  out->device = info.dwVolumeSerialNumber;
  out->inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace mvl::platform
