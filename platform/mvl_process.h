// Process services of our platform layer (kernel32 on Windows, POSIX
// elsewhere): the running executable's own path and starting a script
// detached from the caller. File moves and removal are file services
// (platform/mvl_fs.h).
//
//   char exe[512];
//   if (mvl::platform::executable_path(exe, sizeof exe)) ...
//   if (mvl::platform::script_kind() == mvl::platform::ScriptKind::batch) ...   // "x.update.bat"
//   mvl::platform::launch_detached_script("C:\\Morvelan\\morvelan.exe.update.bat");
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mvl::platform {

// The full path of the running executable, as the system reports it
// (GetModuleFileName on Windows, /proc/self/exe on Linux), in UTF-8. False,
// with `out` empty, when it is unknown or does not fit into `size` bytes
// with its terminator.
bool executable_path(char* out, size_t size);

// The places a folder of the executable's own files (its shaders) may have
// beside it, in the order to look: "<folder of the executable>/<name>"; on
// POSIX also "<parent of that folder>/<name>", where a build tree keeps what
// its programs in sub-folders share. Empty when the executable's path is
// unknown.
std::vector<std::string> folders_beside_executable(const char* name);

// What launch_detached_script runs: a batch file through cmd.exe on Windows,
// a POSIX shell script elsewhere.
enum class ScriptKind { batch, shell };
ScriptKind script_kind();

// Starts the script and returns without waiting for it. Windows: the command
// line cmd.exe /c "<script>", hidden (no console window) and detached from
// the caller's console. POSIX: sh <script> in its own session with no
// terminal and standard streams on the null device. False when it could not
// be started.
bool launch_detached_script(const char* script_path);

// The system's id of the running process.
long current_process_id();

}  // namespace mvl::platform
