// Process services of our platform layer (kernel32 on the target, POSIX here):
// the running executable's own path and starting a script detached from the
// caller. File moves and removal are file services (platform/mvl_fs.h).
//
//   char exe[512];
//   if (mvl::platform::executable_path(exe, sizeof exe)) ...
//   mvl::platform::launch_detached_script("/opt/app.update.sh");
#pragma once

#include <cstddef>

namespace mvl::platform {

// The full path of the running executable, as the system reports it
// (/proc/self/exe here). False, with `out` empty, when it is unknown or does
// not fit into `size` bytes with its terminator.
bool executable_path(char* out, size_t size);

// Starts `sh <script>` in its own session with no terminal and standard
// streams on the null device, and returns without waiting for it. False when
// the shell could not be started.
bool launch_detached_script(const char* script_path);

// The system's id of the running process.
long current_process_id();

}  // namespace mvl::platform
