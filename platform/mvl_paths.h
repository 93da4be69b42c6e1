// Where this machine keeps things the system looks for by fixed path, and the
// environment that can move them. On Windows these are Windows folders
// ("C:\morvelan\projects", %APPDATA%); elsewhere the POSIX ones. Each
// platform file lists its own.
//
//   std::string root = mvl::platform::projects_root();     // "C:\morvelan\projects", "$HOME/morvelan/projects"
//   std::string dir = mvl::platform::env_value("MVL_PREFS_DIR");  // "" when unset
#pragma once

#include <string>

namespace mvl::platform {

// The system fonts the UI tries in order when MVL_FONT is not set: the same
// eleven paths, Windows, Linux and macOS ones, on every platform; `*count`
// receives their number.
const char* const* ui_font_candidates(int* count);

// The value of an environment variable (UTF-8); empty when it is unset or
// empty.
std::string env_value(const char* name);

// The user's home folder. POSIX: HOME, else the password database's entry
// for the running user. Windows: USERPROFILE, else HOMEDRIVE and HOMEPATH.
// Empty when none of these applies.
std::string home_folder();

// The fixed folder projects are created in and listed from: on Windows
// "C:\morvelan\projects"; elsewhere "<home>/morvelan/projects", or
// "morvelan/projects" (relative) without a home.
std::string projects_root();

// The per-user folder of application settings: APPDATA when set; on POSIX
// then XDG_CONFIG_HOME when it is absolute, else "$HOME/.config". Empty when
// none of these applies (no further fallback here, so a caller's own further
// rules can still apply).
std::string user_config_folder();

}  // namespace mvl::platform
