#include "update/mvl_update.h"
#include "update/update_internal.h"

#include <atomic>
#include <cstdlib>

#include "platform/mvl_errbuf.h"
#include "platform/mvl_http.h"

namespace mvl::update {

namespace {

// Process-wide and set before any updater call starts; atomics only keep a
// careless late change from being a data race.
std::atomic<mvl_update_fetch_fn> g_callback{nullptr};
std::atomic<void*> g_user{nullptr};

bool http_get_to(const char* url, void** data, size_t* length, uint32_t timeout_ms) {
  mvl::platform::HttpOptions options;
  options.timeout_ms = timeout_ms;
  return mvl::platform::http_get(url, options, data, length);
}

}  // namespace

int fetch(const char* url, void** data, size_t* length, char* error, size_t error_size, uint32_t timeout_ms) {
  *data = nullptr;
  *length = 0;
  int result = 0;
  if (url) {
    mvl_update_fetch_fn callback = g_callback.load(std::memory_order_acquire);
    if (callback) {
      result = callback(url, data, length, g_user.load(std::memory_order_acquire));
      // A callback that claims success without a buffer would hand the callers
      // a null pointer to hash and parse: an empty body gets its one byte, and
      // bytes promised without a buffer are a failure.
      if (result && !*data) {
        if (*length == 0) {
          *data = std::malloc(1);
          if (!*data) result = 0;
        } else {
          result = 0;
        }
      }
      if (!result) {
        std::free(*data);
        *data = nullptr;
        *length = 0;
      }
    } else {
      result = http_get_to(url, data, length, timeout_ms) ? 1 : 0;
    }
  }
  if (result == 0) mvl::format_error(error, error_size, "cannot fetch %s", url ? url : "");
  return result;
}

}  // namespace mvl::update

void mvl_update_set_fetch(mvl_update_fetch_fn callback, void* user) {
  mvl::update::g_user.store(user, std::memory_order_release);
  mvl::update::g_callback.store(callback, std::memory_order_release);
}
