// Where things are on POSIX: the environment, the home folder, the projects
// root and the settings folder.
#include "platform/mvl_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace mvl::platform {

namespace {

// `rest` inside folder `base`; a relative `rest` alone when there is no base.
std::string under(const std::string& base, const char* rest) {
  if (base.empty()) return rest;
  const char last = base.back();
  return base + (last == '/' || last == '\\' ? "" : "/") + rest;
}

}  // namespace

std::string env_value(const char* name) {
  const char* v = name ? std::getenv(name) : nullptr;
  return v ? std::string(v) : std::string();
}

std::string home_folder() {
  std::string home = env_value("HOME");
  if (!home.empty()) return home;
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? size_t(size) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
    home = found->pw_dir;
  }
  return home;
}

std::string projects_root() { return under(home_folder(), "morvelan/projects"); }

std::string user_config_folder() {
  std::string dir = env_value("APPDATA");
  if (!dir.empty()) return dir;
  dir = env_value("XDG_CONFIG_HOME");
  if (!dir.empty() && dir[0] == '/') return dir;
  dir = env_value("HOME");
  return dir.empty() ? dir : under(dir, ".config");
}

}  // namespace mvl::platform
