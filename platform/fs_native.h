// Paths as this system's callers write them, turned into the host's form.
// Internal to the platform's file services.
#pragma once

#include <string>

namespace mvl::platform {

// On the target '\' separates path parts as '/' does, and callers mix both
// ("C:\Users\u/AppData\Roaming/morvelan"); POSIX knows only '/'.
inline std::string native_path(const char* path) {
  std::string p = path ? path : "";
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

}  // namespace mvl::platform
