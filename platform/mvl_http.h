// HTTP client of our platform layer: one synchronous GET of a whole resource
// into memory (WinHTTP on Windows, libcurl elsewhere). Certificates are always
// verified; the system's proxy settings apply. Keeps no state between calls
// besides the trusted-CA setting below.
//
//   mvl::platform::HttpOptions opt;
//   opt.timeout_ms = 3000;
//   void* data; size_t size;
//   if (mvl::platform::http_get("https://host/a.json", opt, &data, &size)) { ...; std::free(data); }
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvl::platform {

struct HttpOptions {
  // Resolve and connect limit, and the longest wait for more body bytes;
  // 0 keeps the client's defaults.
  uint32_t timeout_ms = 0;
  // A body past this many bytes fails rather than exhausting memory.
  uint64_t max_body = uint64_t(512) << 20;
};

// GET `url` (http or https only; at most 1,023 UTF-16 units). Succeeds only for
// status 200, handing out the body in a malloc buffer (one byte when the body
// is empty, `*size` 0) that the caller frees. Redirects are followed, but an
// https request is never redirected to plain http. On failure `*data` is null.
bool http_get(const char* url, const HttpOptions& options, void** data, size_t* size);

// Adds a PEM file of certificate authorities that the client trusts beside the
// system's (tests trust their local server's certificate this way; nothing
// ever turns verification off). Null or "" removes it. Process-wide. On
// Windows the system's certificate stores alone decide and the file is not
// read: an authority is trusted by adding it to the "Root" store.
void http_set_extra_ca_file(const char* path);

}  // namespace mvl::platform
