// What the platform's file services share on every system, and paths as
// this system's callers write them, turned into the host's form. Internal to
// the platform's file services.
#pragma once

#include <cstddef>
#include <string>

namespace mvl::platform {

// '\' separates path parts as '/' does, and callers mix both
// ("C:\Users\u/AppData\Roaming/morvelan"); POSIX knows only '/'. Windows
// takes either as it is.
inline std::string native_path(const char* path) {
  std::string p = path ? path : "";
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

// Fills `out` with `n` bytes of the system's random generator; false when it
// does not answer. One per system.
bool system_random(void* out, size_t n);

// The name of a save's temporary file beside `path`: "<path>.tmp." and six
// random characters (from the system's generator, else from what differs
// between two callers; the exclusive creation makes either safe).
std::string temporary_name(const std::string& path);

}  // namespace mvl::platform
