// The steady and wall clocks, and UTC time as text.
#include "platform/mvl_clock.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace mvl::platform {

uint64_t steady_ns() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

double steady_ms() { return static_cast<double>(steady_ns()) / 1.0e6; }

int64_t unix_time_s() {
  using namespace std::chrono;
  return static_cast<int64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

bool utc_time_text(int64_t seconds, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts {};
  if (static_cast<int64_t>(t) != seconds) return false;
  {
    // std::gmtime shares one result between callers on some systems, and
    // gmtime_r is not on every one.
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    const std::tm* broken = std::gmtime(&t);
    if (!broken) return false;
    parts = *broken;
  }
  if (std::strftime(out, size, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    out[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace mvl::platform
