// Process services over POSIX: the executable's path, and a shell script
// started in a session of its own.
#include "platform/mvl_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mvl::platform {

bool executable_path(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  const ssize_t n = ::readlink("/proc/self/exe", out, size);
  if (n <= 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return false;
  }
  out[n] = '\0';
  return true;
}

std::vector<std::string> folders_beside_executable(const char* name) {
  char exe[4096];
  std::vector<std::string> out;
  if (name == nullptr || !executable_path(exe, sizeof exe)) return out;
  std::string folder(exe);
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return out;
  folder.resize(slash);
  out.push_back(folder + "/" + name);
  const size_t up = folder.rfind('/');
  if (up != std::string::npos) out.push_back(folder.substr(0, up) + "/" + name);
  return out;
}

long current_process_id() { return static_cast<long>(::getpid()); }

ScriptKind script_kind() { return ScriptKind::shell; }

bool launch_detached_script(const char* script_path) {
  if (!script_path || !*script_path) return false;
  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec) with nothing written.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;

  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on: the parent may have threads.
    ::close(report[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    // Nothing of the caller's stays open in the script (a test runner's pipe
    // would otherwise wait for it), except the report pipe until exec.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != report[1]) ::close(fd);
    }
    char sh[] = "sh";
    char* argv[] = {sh, const_cast<char*>(script_path), nullptr};
    ::execv("/bin/sh", argv);
    const int err = errno;
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace mvl::platform
