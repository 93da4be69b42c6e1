// The HTTP client over WinHTTP: one synchronous GET with the system's
// automatic proxy and its default certificate validation.
#include "platform/mvl_http.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace mvl::platform {

namespace {

// Room for the URL, the host and the path, in UTF-16 units with the terminator.
constexpr int kUrlUnits = 1024;
constexpr DWORD kHostUnits = 256;
constexpr DWORD kPathUnits = 1024;

// The automatic proxy (Windows 8.1 and later): the system's settings, found
// by WPAD or its configuration script when the system uses one.
constexpr DWORD kAutomaticProxy = 4;  // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY

// Closes the handles opened so far, in reverse order, on every way out.
struct Handles {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  ~Handles() {
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
  }
};

// The body as it arrives; false once it passes the caller's bound or memory
// runs out.
bool read_body(HINTERNET request, uint64_t max, std::vector<char>& body) {
  for (;;) {
    DWORD ready = 0;
    if (!WinHttpQueryDataAvailable(request, &ready) || ready == 0) return true;
    const size_t at = body.size();
    if (uint64_t(at) + ready > max) return false;
    try {
      body.resize(at + ready);
    } catch (...) {
      return false;
    }
    DWORD got = 0;
    const bool read = WinHttpReadData(request, body.data() + at, ready, &got) != 0;
    body.resize(at + (read ? got : 0));
    // A transfer that breaks off keeps what came: the callers check digests,
    // sizes and the JSON parse of what they fetched.
    if (!read || got == 0) return true;
  }
}

}  // namespace

// WinHTTP takes its trust from the system's certificate stores alone; a file
// of extra authorities has no place there.
void http_set_extra_ca_file(const char*) {}

bool http_get(const char* url, const HttpOptions& options, void** data, size_t* size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  if (!url || !data || !size) return false;

  wchar_t wide_url[kUrlUnits];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url, -1, wide_url, kUrlUnits) == 0) return false;

  wchar_t host[kHostUnits];
  wchar_t path[kPathUnits];
  wchar_t extra[kPathUnits];
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = kHostUnits;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kPathUnits;
  parts.lpszExtraInfo = extra;  // the query, asked apart so that it is not lost
  parts.dwExtraInfoLength = kPathUnits;
  if (!WinHttpCrackUrl(wide_url, 0, 0, &parts)) return false;
  const bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (!https && parts.nScheme != INTERNET_SCHEME_HTTP) return false;
  std::wstring target = path[0] ? path : L"/";
  target += extra;

  Handles h;
  h.session = WinHttpOpen(L"morvelan", kAutomaticProxy, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!h.session) return false;
  if (options.timeout_ms) {
    const int t = int(options.timeout_ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : options.timeout_ms);
    if (!WinHttpSetTimeouts(h.session, t, t, t, t)) return false;
    // The wait for the answer (and, under Wine, for the TLS handshake) has a
    // limit of its own, which WinHttpSetTimeouts leaves as it is.
    DWORD response = DWORD(t);
    WinHttpSetOption(h.session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
  }
  // WinHTTP's own default, said outright: a redirect may keep or upgrade the
  // scheme, never drop TLS.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(h.session, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  h.connection = WinHttpConnect(h.session, host, parts.nPort, 0);
  if (!h.connection) return false;
  h.request = WinHttpOpenRequest(h.connection, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, https ? WINHTTP_FLAG_SECURE : 0);
  if (!h.request) return false;
  if (!WinHttpSendRequest(h.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(h.request, nullptr)) {
    return false;
  }

  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX) ||
      status != 200) {
    return false;
  }

  std::vector<char> body;
  if (!read_body(h.request, options.max_body, body)) return false;
  void* out = std::malloc(body.empty() ? 1 : body.size());
  if (!out) return false;
  if (!body.empty()) std::memcpy(out, body.data(), body.size());
  *data = out;
  *size = body.size();
  return true;
}

}  // namespace mvl::platform
