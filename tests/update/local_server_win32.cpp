// The local servers under Wine: the ones tools/update_servers.sh started on
// the host for the suite, their certificate trusted by the prefix, and the
// loopback sockets over Winsock.
#include "tests/update/local_server.h"

#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace update_test {

namespace {

// Adds a PEM certificate to the machine's Root store: the prefix's own
// registry under Wine, which WinHTTP's certificate check reads.
bool trust_in_root_store(const std::string& pem) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return false;
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
    return false;
  }
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) return false;
  const bool added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != 0;
  CertCloseStore(store, 0);
  return added;
}

void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

}  // namespace

bool SuiteServers::start(const std::string&) {
  const char* dir = std::getenv("MVL_TEST_SERVERS");
  if (dir == nullptr || *dir == '\0') return false;
  const std::string folder = dir;
  www_ = folder + "/www";
  trusted_ca_ = folder + "/good.pem";
  const std::string ports = mvl_test::read_text(folder + "/ports");
  const char* p = ports.c_str();
  for (int& port : ports_) {
    char* end = nullptr;
    port = int(std::strtol(p, &end, 10));
    if (end == p) return false;
    p = end;
  }
  return trust_in_root_store(mvl_test::read_text(trusted_ca_));
}

void SuiteServers::stop() {}

const char* SuiteServers::host() { return "localhost"; }

SilentListener::SilentListener() {
  start_winsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return;
  socket_ = intptr_t(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s, 4) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port_ = ntohs(addr.sin_port);
  }
}

SilentListener::~SilentListener() {
  if (socket_ != -1) ::closesocket(SOCKET(socket_));
}

int closed_port() {
  start_winsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  int port = 1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::closesocket(s);  // bound but never listening, now closed: connections are refused
  return port;
}

}  // namespace update_test
