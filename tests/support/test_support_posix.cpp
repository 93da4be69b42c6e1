// The test helpers that differ between systems, over POSIX.
#include "tests/support/test_support.h"

#if defined(MVL_SANITIZER_ADDRESS)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace mvl_test {

// mkdtemp replaces the X characters in place and creates the folder in the same step, so it needs
// a writable, terminated copy of the template.
TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/mvl-test-XXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

// Undone last to first, so a variable set twice passes through its first test value and ends at
// the original.
ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->was_set) {
      setenv(it->name.c_str(), it->value.c_str(), 1);
    } else {
      unsetenv(it->name.c_str());
    }
  }
}

void ScopedEnv::set(const char* name, const char* value) {
  const char* old = std::getenv(name);
  // The old value is copied before setenv runs, since that may invalidate the pointer from getenv.
  saved_.push_back({name, old != nullptr, old ? old : ""});
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

bool FileSizeLimit::available() { return true; }

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  saved_cur_ = limit.rlim_cur;
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; the hard one stays, so the destructor may raise it again
  // without privileges.
  limit.rlim_cur = rlim_t(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = rlim_t(saved_cur_);
  // The limit is lifted before the signal handler returns, so no write meets the low limit with
  // the signal active.
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler_);
}

bool on_windows() { return false; }

size_t heap_in_use() {
#if defined(MVL_SANITIZER_ADDRESS)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// The target need not exist, so dangling links can be made too.
bool make_symlink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

bool set_mtime(const std::string& path, int64_t seconds) {
  // The first entry is the access time, the second the modification time; both get the same whole
  // second.
  const timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
  return ::utimes(path.c_str(), times) == 0;
}

}  // namespace mvl_test
