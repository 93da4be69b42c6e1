#include "platform/mvl_http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace mvl::platform {

namespace {

std::mutex g_ca_mutex;
std::string g_extra_ca;  // guarded by g_ca_mutex

std::once_flag g_curl_init;

// The room WinHTTP's conversion gives the URL on the target: 1,024 UTF-16
// units with the terminator.
constexpr size_t kMaxUrlUnits = 1023;

size_t utf16_units(const char* s) {
  size_t n = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if ((*p & 0xC0) != 0x80) ++n;  // each sequence start is one unit...
    if (*p >= 0xF0) ++n;           // ...and a four-byte sequence a pair
  }
  return n;
}

bool starts_with_ci(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix) {
    if (!*s || (*s | 0x20) != *prefix) return false;
  }
  return true;
}

struct Body {
  char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  uint64_t max = 0;
  bool failed = false;
};

size_t on_data(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* b = static_cast<Body*>(user);
  const size_t n = size * nmemb;
  if (n == 0) return 0;
  if (b->size + n > b->max) {
    b->failed = true;
    return 0;  // aborts the transfer
  }
  if (b->size + n > b->capacity) {
    size_t cap = b->capacity ? b->capacity : 16384;
    while (cap < b->size + n) cap *= 2;
    if (cap > b->max) cap = static_cast<size_t>(b->max);
    char* grown = static_cast<char*>(std::realloc(b->data, cap));
    if (!grown) {
      b->failed = true;
      return 0;
    }
    b->data = grown;
    b->capacity = cap;
  }
  std::memcpy(b->data + b->size, ptr, n);
  b->size += n;
  return n;
}

}  // namespace

void http_set_extra_ca_file(const char* path) {
  std::lock_guard<std::mutex> lock(g_ca_mutex);
  g_extra_ca = path ? path : "";
}

bool http_get(const char* url, const HttpOptions& options, void** data, size_t* size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  if (!url || !data || !size) return false;
  const bool https = starts_with_ci(url, "https://");
  if (!https && !starts_with_ci(url, "http://")) return false;
  if (utf16_units(url) > kMaxUrlUnits) return false;

  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return false;

  std::string extra_ca;
  {
    std::lock_guard<std::mutex> lock(g_ca_mutex);
    extra_ca = g_extra_ca;
  }

  Body body;
  body.max = options.max_body;
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "morvelan");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // runs on any thread
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may keep or upgrade the scheme, never drop TLS.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!extra_ca.empty()) {
    // CAINFO replaces the bundle; the system's folder of authorities stays.
    curl_easy_setopt(curl, CURLOPT_CAINFO, extra_ca.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  if (options.timeout_ms) {
    // Like WinHTTP's per-phase timeouts: connecting, and each wait for data,
    // are bounded; a slow but steady large download is not cut off.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout_ms));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>((options.timeout_ms + 999) / 1000));
  }
  if (options.max_body < (uint64_t(1) << 62)) {
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);

  // A transfer that breaks off while the body arrives keeps what came: the
  // callers check digests, sizes and the JSON parse of what they fetched.
  const bool body_cut = rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_OPERATION_TIMEDOUT;
  const bool ok = status == 200 && !body.failed && (rc == CURLE_OK || (body_cut && body.size > 0));
  if (!ok) {
    std::free(body.data);
    return false;
  }
  if (!body.data) {
    body.data = static_cast<char*>(std::malloc(1));
    if (!body.data) return false;
  }
  *data = body.data;
  *size = body.size;
  return true;
}

}  // namespace mvl::platform
