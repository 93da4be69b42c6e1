// Local HTTP(S) servers for the real client's tests: one Python process
// (tests/update/local_server.py, http.server) listening on 127.0.0.1 only, on
// free ports, serving the files of a folder; TLS listeners use self-signed
// certificates made by openssl.
//
// For a served file F, an optional F.status holds the status to send with F's
// bytes, an optional F.location makes the answer a 302 redirect there, and an
// optional F.wait names a path the answer waits for (at most a minute).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace update_test {

// The update suite's own servers: HTTPS with a certificate the client
// trusts, plain HTTP, and HTTPS with a certificate nobody trusts, all serving
// the files of www().
class SuiteServers {
 public:
  enum Listener { kHttps, kHttp, kUntrusted };
  // POSIX: makes the certificates and starts the servers in `work`, a fresh
  // folder, and trusts the certificate through http_set_extra_ca_file.
  // Windows: the servers tools/update_servers.sh started on the host before
  // the suite (in $MVL_TEST_SERVERS; a Windows program cannot start the
  // host's Python), their certificate added to the Root store of the Wine
  // prefix. False when they are not up.
  bool start(const std::string& work);
  void stop();
  const std::string& www() const { return www_; }
  const std::string& trusted_ca() const { return trusted_ca_; }
  // "https://<host>:<port>" + path ("http://" for kHttp).
  std::string url(Listener listener, const std::string& path) const {
    return std::string(listener == kHttp ? "http" : "https") + "://" + host() + ":" + std::to_string(port(listener)) +
           path;
  }
  // The name the certificates carry and the URLs use: 127.0.0.1, or
  // localhost under Wine, whose certificate check matches no address.
  static const char* host();
  int port(Listener listener) const { return listener < 3 ? ports_[listener] : 0; }

 private:
  std::string www_, trusted_ca_;
  int ports_[3] = {};
  pid_t pid_ = -1;
};

// A loopback port that takes connections and never answers them.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }  // 0 when it could not listen

 private:
  intptr_t socket_ = -1;
  int port_ = 0;
};

// A loopback port with nothing listening on it.
int closed_port();

// The rest is POSIX's alone.

// Makes a self-signed certificate for 127.0.0.1 in `folder`: <name>.pem and
// <name>.key.
bool make_certificate(const std::string& folder, const std::string& name);

class LocalServers {
 public:
  struct Listener {
    std::string cert;  // empty: plain HTTP
    std::string key;
  };

  LocalServers() = default;
  ~LocalServers() { stop(); }
  LocalServers(const LocalServers&) = delete;
  LocalServers& operator=(const LocalServers&) = delete;

  // Serves `www` on every listener, using the empty folder `work` for its own
  // files. False when they did not come up within thirty seconds.
  bool start(const std::string& work, const std::string& www, const std::vector<Listener>& listeners);
  void stop();

  int port(size_t listener) const { return listener < ports_.size() ? ports_[listener] : 0; }
  // "https://127.0.0.1:<port>" + path (http:// for a plain listener).
  std::string url(size_t listener, const std::string& path) const;

 private:
  pid_t pid_ = -1;
  std::vector<int> ports_;
  std::vector<bool> tls_;
};

// Starts `args` (searched on PATH) with standard output and error appended to
// `log` and standard input on the null device; -1 when it cannot start.
pid_t spawn_logged(const std::vector<std::string>& args, const std::string& log);


}  // namespace update_test
