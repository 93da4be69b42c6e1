// The test helpers that differ between systems, over Win32.
#include "tests/support/test_support.h"

#include <windows.h>
#include <malloc.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace mvl_test {

TempDir::TempDir() {
  // A random name, created exclusively: create_directory says whether it
  // made the folder or found one there.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  LARGE_INTEGER seed;
  QueryPerformanceCounter(&seed);
  uint64_t x = uint64_t(seed.QuadPart) ^ (uint64_t(GetCurrentProcessId()) << 32) ^ uint64_t(uintptr_t(this));
  for (int attempt = 0; attempt < 100; ++attempt) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    char name[32];
    std::snprintf(name, sizeof name, "mvl-test-%08x", unsigned(x >> 32));
    std::error_code ec;
    const std::filesystem::path p = base / name;
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p.generic_string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

// _putenv_s changes the C runtime's copy and the process's own environment,
// which GetEnvironmentVariable reads; an empty value removes the variable.
ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    _putenv_s(it->name.c_str(), it->was_set ? it->value.c_str() : "");
  }
}

void ScopedEnv::set(const char* name, const char* value) {
  const char* old = std::getenv(name);
  saved_.push_back({name, old != nullptr, old ? old : ""});
  _putenv_s(name, value ? value : "");
}

// Windows has no limit on a file's size that a process can set on itself.
bool FileSizeLimit::available() { return false; }
FileSizeLimit::FileSizeLimit(uint64_t) {}
FileSizeLimit::~FileSizeLimit() {}

bool on_windows() { return true; }

size_t heap_in_use() {
  size_t used = 0;
  _HEAPINFO entry = {};
  int status;
  while ((status = _heapwalk(&entry)) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) used += entry._size;
  }
  return status == _HEAPEND ? used : 0;
}

bool make_symlink(const std::string&, const std::string&) { return false; }

bool make_fifo(const std::string&) { return false; }

bool make_folder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool set_mtime(const std::string& path, int64_t seconds) {
  const HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const uint64_t ticks = uint64_t(seconds * 10000000 + 116444736000000000LL);  // 100 ns since 1601
  FILETIME t;
  t.dwLowDateTime = DWORD(ticks);
  t.dwHighDateTime = DWORD(ticks >> 32);
  const bool ok = SetFileTime(h, nullptr, &t, &t) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace mvl_test
