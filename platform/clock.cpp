#include "platform/mvl_clock.h"

#include <chrono>

namespace mvl::platform {

uint64_t steady_ns() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

double steady_ms() { return static_cast<double>(steady_ns()) / 1.0e6; }

}  // namespace mvl::platform
