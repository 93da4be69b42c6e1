// Local HTTP(S) servers for the real client's tests: one Python process
// (http.server) listening on 127.0.0.1 only, on free ports, serving the files
// of a folder; TLS listeners use self-signed certificates made by openssl.
// Started and stopped by the test; the process also stops by itself after a
// minute.
//
// For a served file F, an optional F.status holds the status to send with F's
// bytes, an optional F.location makes the answer a 302 redirect there, and an
// optional F.wait names a path the answer waits for (at most a minute).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace update_test {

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

// A loopback port with nothing listening on it.
int closed_port();

}  // namespace update_test
