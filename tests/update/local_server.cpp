// The local servers over POSIX: the Python process started and stopped by
// the test itself, and the loopback sockets.
#include "tests/update/local_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/mvl_http.h"
#include "tests/support/test_support.h"

// Runs the test servers as a child Python process and provides loopback ports that stay silent or
// refuse connections. Both server classes go through start_servers, which spawns the script and
// polls a file for its ports; stopping sends SIGTERM and reaps the child. Ports are matched to
// cert and key pairs by position. SuiteServers also makes its certificates first, and has the
// client trust one of them until it is stopped.
extern char** environ;

namespace update_test {

// Returns the child's pid, which the caller must reap, or -1. `args` must not be empty, as its
// first entry is the program, looked up on PATH when it has no slash. The log is appended to, so
// runs that share one keep each other's output.
pid_t spawn_logged(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Actions run in order: standard error copies descriptor 1 only after that has become the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

namespace {

// Blocks until the child ends. Death by a signal gives -1, so the callers that send SIGTERM ignore
// the result.
int wait_exit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts local_server.py in `work` with one listener per cert and key pair
// ("-" "-": plain HTTP) and waits until its ports are written.
pid_t start_servers(const std::string& work, const std::string& www, const std::vector<std::string>& specs,
                    std::vector<int>& ports) {
  ports.clear();
  const std::string ports_file = work + "/ports";
  // A file left from an earlier start would be read as the new server's ports.
  std::remove(ports_file.c_str());
  std::vector<std::string> args = {"python3", MVL_LOCAL_SERVER_SCRIPT, work, www, "60"};
  args.insert(args.end(), specs.begin(), specs.end());
  const pid_t pid = spawn_logged(args, work + "/server.log");
  if (pid <= 0) return -1;
  for (int i = 0; i < 1500; ++i) {  // Python starts slowly on a loaded machine
    const std::string text = mvl_test::read_text(ports_file);
    if (!text.empty()) {
      const char* p = text.c_str();
      char* end = nullptr;
      // strtol leaves `end` at `p` when no number is left: "40001 40002" gives two ports and the
      // third call ends the loop.
      for (long port = std::strtol(p, &end, 10); end != p; port = std::strtol(p, &end, 10)) {
        ports.push_back(static_cast<int>(port));
        p = end;
      }
      // Two specs make one listener, so six specs need three ports. Any other count ends the wait,
      // so the file has to appear with all its ports at once.
      if (ports.size() == specs.size() / 2) return pid;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGTERM);
  // Reaps the child, which would otherwise stay behind as a zombie.
  wait_exit(pid);
  ports.clear();
  return -1;
}

}  // namespace

// The certificate is self-signed, so its .pem can also serve as the CA file that trusts it. The
// subjectAltName entry matters because clients match an IP address host against it, and -nodes
// leaves the key without a passphrase.
bool make_certificate(const std::string& folder, const std::string& name) {
  const pid_t pid = spawn_logged({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", folder + "/" + name + ".key", "-out", folder + "/" + name + ".pem",
                           "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                          folder + "/openssl.log");
  return pid > 0 && wait_exit(pid) == 0;
}

bool LocalServers::start(const std::string& work, const std::string& www, const std::vector<Listener>& listeners) {
  stop();
  std::vector<std::string> specs;
  for (const Listener& l : listeners) {
    specs.push_back(l.cert.empty() ? "-" : l.cert);
    specs.push_back(l.cert.empty() ? "-" : l.key);
    // Grows in step with the specs, so url can look up a listener's scheme by its index.
    tls_.push_back(!l.cert.empty());
  }
  pid_ = start_servers(work, www, specs, ports_);
  if (pid_ > 0) return true;
  tls_.clear();
  return false;
}

void LocalServers::stop() {
  // The test also guards kill: a pid of -1 would signal every process the user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    wait_exit(pid_);
  }
  pid_ = -1;
  ports_.clear();
  tls_.clear();
}

std::string LocalServers::url(size_t listener, const std::string& path) const {
  const bool tls = listener < tls_.size() && tls_[listener];
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port(listener)) + path;
}

bool SuiteServers::start(const std::string& work) {
  stop();
  www_ = work + "/www";
  trusted_ca_ = work + "/good.pem";
  // mkdir makes one level at a time, so the empty entry creates www itself before its subfolders.
  for (const char* sub : {"", "/api", "/builds"}) ::mkdir((www_ + sub).c_str(), 0755);
  const std::string run = work + "/run";
  ::mkdir(run.c_str(), 0755);
  if (!make_certificate(work, "good") || !make_certificate(work, "other")) return false;
  std::vector<int> ports;
  // The order of the pairs must match the listener constants given to url: trusted TLS, plain
  // HTTP, then a certificate the client is not told to trust.
  pid_ = start_servers(run, www_, {trusted_ca_, work + "/good.key", "-", "-", work + "/other.pem", work + "/other.key"},
                       ports);
  if (pid_ <= 0) return false;
  // A positive pid means exactly one port per pair, so three are there.
  for (int i = 0; i < 3; ++i) ports_[i] = ports[size_t(i)];
  mvl::platform::http_set_extra_ca_file(trusted_ca_.c_str());
  return true;
}

void SuiteServers::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    wait_exit(pid_);
    // start sets the file only once the servers are up, so it is cleared only in that case.
    mvl::platform::http_set_extra_ca_file(nullptr);
  }
  pid_ = -1;
}

const char* SuiteServers::host() { return "127.0.0.1"; }

SilentListener::SilentListener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  socket_ = fd;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The address has port 0, so the kernel picks a free one and getsockname reads it back. If a
  // step fails, port_ is not set.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port_ = ntohs(addr.sin_port);
  }
}

SilentListener::~SilentListener() {
  if (socket_ >= 0) ::close(int(socket_));
}

// Falls back to port 1 when no socket can be had or bound. Nothing reserves the returned port, so
// use it soon.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);  // bound but never listening, now closed: connections are refused
  return port;
}

}  // namespace update_test
