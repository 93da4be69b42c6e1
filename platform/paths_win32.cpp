// Where things are on Windows: the environment, the user's profile, the
// projects root and the settings folder.
#include "platform/mvl_paths.h"
#include "platform/win32_text.h"

#include <windows.h>

#include <vector>

namespace mvl::platform {

std::string env_value(const char* name) {
  std::wstring wname;
  if (!name || !*name || !widen(name, wname)) return std::string();
  std::vector<wchar_t> buf(256);
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), DWORD(buf.size()));
    if (n == 0) return std::string();  // unset (or empty)
    if (n < buf.size()) return narrow(buf.data(), int(n));
    buf.resize(n);  // the size it needs, terminator included
  }
}

std::string home_folder() {
  std::string home = env_value("USERPROFILE");
  if (!home.empty()) return home;
  const std::string drive = env_value("HOMEDRIVE");
  const std::string path = env_value("HOMEPATH");
  return drive.empty() || path.empty() ? std::string() : drive + path;
}

std::string projects_root() { return "C:\\morvelan\\projects"; }

std::string user_config_folder() { return env_value("APPDATA"); }

}  // namespace mvl::platform
