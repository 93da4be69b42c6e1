// The editor's entry point: start-up, the frame loop, shutdown.
#include <cstdio>
#include <cstdlib>

#include "editor/app_host.h"

#if defined(MVL_SANITIZER_ADDRESS)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The update thread may still be inside the HTTP client: the process ends
// without running static destructors under it (std::_Exit: not every C
// library has quick_exit, and nothing registers a quick-exit handler).
[[noreturn]] void finish(int code) {
#if defined(MVL_SANITIZER_ADDRESS)
  __lsan_do_leak_check();
#endif
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  auto* host = new mvl::app::Host;
  int code = mvl::app::startup(*host, argc, argv);
  if (code < 0) {
    while (mvl::app::frame(*host)) {
    }
    code = mvl::app::shutdown(*host);
  }
  delete host;
  finish(code);
}
