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
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace update_test {

namespace {

const char* kServerScript = R"PY(
import http.server, os, socketserver, ssl, sys, threading, time
work, www = sys.argv[1:3]
specs = sys.argv[3:]  # cert key pairs; "-" "-" for plain HTTP

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = os.path.join(www, self.path.lstrip('/').split('?')[0])
        if '..' in self.path or not os.path.isfile(path):
            self.answer(404, b'no such file\n')
            return
        if os.path.isfile(path + '.wait'):
            with open(path + '.wait') as f:
                trigger = f.read().strip()
            for _ in range(600):
                if os.path.exists(trigger):
                    break
                time.sleep(0.1)
        if os.path.isfile(path + '.location'):
            with open(path + '.location') as f:
                self.answer(302, b'', f.read().strip())
            return
        status = 200
        if os.path.isfile(path + '.status'):
            with open(path + '.status') as f:
                status = int(f.read())
        with open(path, 'rb') as f:
            self.answer(status, f.read())

    def answer(self, status, body, location=None):
        self.send_response(status)
        if location:
            self.send_header('Location', location)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

servers = []
for cert, key in zip(specs[0::2], specs[1::2]):
    server = Server(('127.0.0.1', 0), Handler)
    if cert != '-':
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    servers.append(server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
with open(os.path.join(work, 'ports.tmp'), 'w') as f:
    f.write(' '.join(str(s.server_address[1]) for s in servers) + '\n')
os.rename(os.path.join(work, 'ports.tmp'), os.path.join(work, 'ports'))
threading.Event().wait(60.0)
)PY";

}  // namespace

pid_t spawn_logged(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

namespace {

int wait_exit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool make_certificate(const std::string& folder, const std::string& name) {
  const pid_t pid = spawn_logged({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", folder + "/" + name + ".key", "-out", folder + "/" + name + ".pem",
                           "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                          folder + "/openssl.log");
  return pid > 0 && wait_exit(pid) == 0;
}

bool LocalServers::start(const std::string& work, const std::string& www, const std::vector<Listener>& listeners) {
  stop();
  const std::string script = work + "/server.py";
  const std::string ports_file = work + "/ports";
  std::remove(ports_file.c_str());
  if (!mvl_test::write_text(script, kServerScript)) return false;
  std::vector<std::string> args = {"python3", script, work, www};
  for (const Listener& l : listeners) {
    args.push_back(l.cert.empty() ? "-" : l.cert);
    args.push_back(l.cert.empty() ? "-" : l.key);
    tls_.push_back(!l.cert.empty());
  }
  pid_ = spawn_logged(args, work + "/server.log");
  if (pid_ <= 0) return false;
  for (int i = 0; i < 1500; ++i) {  // Python starts slowly on a loaded machine
    const std::string text = mvl_test::read_text(ports_file);
    if (!text.empty()) {
      const char* p = text.c_str();
      char* end = nullptr;
      for (long port = std::strtol(p, &end, 10); end != p; port = std::strtol(p, &end, 10)) {
        ports_.push_back(static_cast<int>(port));
        p = end;
      }
      return ports_.size() == listeners.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  return false;
}

void LocalServers::stop() {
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
