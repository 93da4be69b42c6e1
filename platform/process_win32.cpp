// Process services over Win32: the executable's path, and a batch script
// run by a hidden, detached cmd.exe.
#include "platform/mvl_process.h"
#include "platform/win32_text.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace mvl::platform {

bool executable_path(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  // GetModuleFileNameW, since GetModuleFileNameA would hand out a path beyond
  // ASCII in the ANSI code page; the system's paths are UTF-8.
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return false;
    if (n < buf.size()) {
      const std::string path = narrow(buf.data(), int(n));
      if (path.empty() || path.size() >= size) return false;
      std::memcpy(out, path.c_str(), path.size() + 1);
      return true;
    }
    if (buf.size() >= 32768) return false;  // the longest path Windows has
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> folders_beside_executable(const char* name) {
  char exe[32768];
  std::vector<std::string> out;
  if (name == nullptr || !executable_path(exe, sizeof exe)) return out;
  const std::string path(exe);
  const size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return out;
  out.push_back(path.substr(0, cut + 1) + name);
  return out;
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

ScriptKind script_kind() { return ScriptKind::batch; }

bool launch_detached_script(const char* script_path) {
  if (!script_path || !*script_path) return false;
  // The quotes carry spaces; a path that holds a quote itself cannot be
  // quoted for cmd.exe and is refused.
  if (std::strchr(script_path, '"')) return false;
  const std::string command = std::string("cmd.exe /c \"") + script_path + "\"";
  // No console window, detached from the caller's console.
  constexpr DWORD kFlags = CREATE_NO_WINDOW | DETACHED_PROCESS;  // 0x08000008
  PROCESS_INFORMATION process = {};
  bool started;
  if (is_ascii(command.c_str())) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, kFlags, nullptr, nullptr, &startup,
                             &process) != 0;
  } else {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring line;
    if (!widen(command.c_str(), line)) return false;
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, kFlags, nullptr, nullptr, &startup,
                             &process) != 0;
  }
  if (!started) return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace mvl::platform
