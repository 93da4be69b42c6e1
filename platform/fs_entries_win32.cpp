// File status, folders, listings and removal over Win32: GetFileAttributesA,
// CreateDirectoryA, RemoveDirectoryA, DeleteFileA and FindFirstFileA's
// family (their "W" forms for paths beyond ASCII).
#include "platform/mvl_fs.h"
#include "platform/win32_text.h"

#include <windows.h>

namespace mvl::platform {

namespace {

// FILETIME counts 100 ns since 1601-01-01; whole seconds since 1970, rounded
// down also before 1970.
int64_t unix_seconds(FILETIME t) {
  const int64_t ticks = int64_t((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) - 116444736000000000LL;
  const int64_t s = ticks / 10000000;
  return (ticks % 10000000 < 0) ? s - 1 : s;
}

void fill(FileStatus* out, DWORD attributes, DWORD size_high, DWORD size_low, FILETIME written, bool link) {
  if (!out) return;
  if (link) {
    out->kind = FileKind::link;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    out->kind = FileKind::directory;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    out->kind = FileKind::other;
  } else {
    out->kind = FileKind::regular;
  }
  out->size = out->kind == FileKind::regular ? (uint64_t(size_high) << 32) | size_low : 0;
  out->mtime = unix_seconds(written);
}

// What a link names: the open follows it (a dangling link fails).
bool status_through_link(const char* path, FileStatus* out) {
  const auto open = [](auto create, auto p) {
    return create(p, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  const HANDLE h = with_path(
      path, INVALID_HANDLE_VALUE, [&](const char* p) { return open(CreateFileA, p); },
      [&](const wchar_t* p) { return open(CreateFileW, p); });
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (ok) fill(out, info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime, false);
  return ok;
}

}  // namespace

bool file_status(const char* path, FileStatus* out, bool follow_links) {
  if (!path || !*path) return false;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  const bool found = with_path(
      path, false, [&](const char* p) { return GetFileAttributesExA(p, GetFileExInfoStandard, &data) != 0; },
      [&](const wchar_t* p) { return GetFileAttributesExW(p, GetFileExInfoStandard, &data) != 0; });
  if (!found) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (follow_links) return status_through_link(path, out);
    fill(out, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, true);
    return true;
  }
  fill(out, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, false);
  return true;
}

bool make_folder(const char* path) {
  if (!path || !*path) return false;
  return with_path(
      path, false, [](const char* p) { return CreateDirectoryA(p, nullptr) != 0; },
      [](const wchar_t* p) { return CreateDirectoryW(p, nullptr) != 0; });
}

bool remove_folder(const char* path) {
  if (!path || !*path) return false;
  return with_path(
      path, false, [](const char* p) { return RemoveDirectoryA(p) != 0; },
      [](const wchar_t* p) { return RemoveDirectoryW(p) != 0; });
}

bool remove_file(const char* path) {
  if (!path || !*path) return false;
  return with_path(
      path, false, [](const char* p) { return DeleteFileA(p) != 0; },
      [](const wchar_t* p) { return DeleteFileW(p) != 0; });
}

// The names come back as UTF-8 whatever the folder's path: FindFirstFileA
// would hand out names beyond ASCII in the ANSI code page, so the listing
// always takes the "W" form.
bool list_folder(const char* path, std::vector<std::string>& names) {
  names.clear();
  if (!path || !*path) return false;
  std::wstring pattern;
  if (!wide_path(path, pattern)) return false;
  const wchar_t last = pattern.back();
  pattern += (last == L'/' || last == L'\\' || last == L':') ? L"*" : L"\\*";
  WIN32_FIND_DATAW entry = {};
  const HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    // A folder lists "." and ".." even when empty, except a drive's root.
    return GetLastError() == ERROR_FILE_NOT_FOUND && is_directory(path);
  }
  do {
    const wchar_t* n = entry.cFileName;
    if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) continue;
    names.push_back(narrow(n));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return true;
}

namespace {

// The path as the system finds it: the open follows every link and junction
// on the way, and the handle's final name is the one the volume keeps, so
// two spellings of one file give one name. Empty when it cannot be opened.
std::wstring final_name(const char* path) {
  std::wstring w;
  if (!path || !*path || !wide_path(path, w)) return {};
  const HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED);
  if (n >= name.size()) {
    name.assign(n + 1, L'\0');
    n = GetFinalPathNameByHandleW(h, name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= name.size()) return {};
  name.resize(n);
  return name;
}

}  // namespace

bool lies_within(const char* folder, const char* path) {
  const std::wstring root = final_name(folder), real = final_name(path);
  if (root.empty() || real.empty()) return false;
  // Both names come from the volume, so a folder is spelt the same in both;
  // C:\a\bc is not inside C:\a\b.
  if (real.compare(0, root.size(), root) != 0) return false;
  return real.size() == root.size() || root.back() == L'\\' || real[root.size()] == L'\\';
}

}  // namespace mvl::platform
