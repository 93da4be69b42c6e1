// UTF-8 and UTF-16 for the Win32 files of the platform layer. The system's
// texts (paths, titles, URLs) are UTF-8; the "A" calls would read them in the
// ANSI code page, which mangles every byte above 127, and through buffers of
// MAX_PATH. So a short ASCII path goes to the "A" call as it is, and any
// other path to the "W" call after MultiByteToWideChar. Internal to the
// platform layer.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace mvl::platform {

inline bool is_ascii(const char* s) {
  for (; s && *s; ++s) {
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  }
  return true;
}

// UTF-8 to UTF-16; false (and `out` empty) for bytes that are not UTF-8.
inline bool widen(const char* utf8, std::wstring& out) {
  out.clear();
  if (!utf8 || !*utf8) return true;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return false;
  out.resize(size_t(n));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out.data(), n) != n) {
    out.clear();
    return false;
  }
  out.resize(size_t(n) - 1);  // without the terminator
  return true;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
inline std::string narrow(const wchar_t* w, int units = -1) {
  std::string out;
  if (!w || units == 0 || (units < 0 && !*w)) return out;
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, units, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(size_t(n));
  WideCharToMultiByte(CP_UTF8, 0, w, units, out.data(), n, nullptr, nullptr);
  if (units < 0) out.resize(size_t(n) - 1);
  return out;
}

// What the "A" calls take as it is: ASCII, and short enough for their
// buffers (a folder's name must leave room for an 8.3 file name in MAX_PATH).
inline bool ansi_path(const char* p) { return is_ascii(p) && std::strlen(p) < MAX_PATH - 12; }

// A path for the "W" calls: UTF-16, and when it is long, made absolute behind
// "\\?\", which lifts the MAX_PATH limit. False for bytes that are not UTF-8.
inline bool wide_path(const char* path, std::wstring& out) {
  if (!widen(path, out)) return false;
  if (out.size() < MAX_PATH - 12 || out.rfind(L"\\\\?\\", 0) == 0) return true;
  const DWORD n = GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  if (n == 0) return true;  // as it is; the call will say
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(out.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return true;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) {
    out = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  } else {
    out = L"\\\\?\\" + full;
  }
  return true;
}

// Calls `ascii(path)` for a path the "A" call takes and `wide(converted)` for
// any other; `failed` when the path is not UTF-8.
template <typename R, typename A, typename W>
R with_path(const char* path, R failed, A ascii, W wide) {
  if (ansi_path(path)) return ascii(path);
  std::wstring w;
  if (!wide_path(path, w)) return failed;
  return wide(w.c_str());
}

}  // namespace mvl::platform
