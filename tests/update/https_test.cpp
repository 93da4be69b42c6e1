// The real HTTPS client and the whole self-update against servers on the
// loopback address only.
#include "update/mvl_update.h"
#include "update/update_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/mvl_http.h"
#include "tests/support/test_support.h"
#include "tests/update/fake_fetch.h"
#include "tests/update/local_server.h"

extern char** environ;

namespace {

using update_test::digest_of;
using update_test::LocalServers;

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// One set of servers for the whole suite: HTTPS with a trusted certificate,
// plain HTTP, and HTTPS with a certificate nobody trusts.
struct Servers {
  mvl_test::TempDir dir;
  std::string www, trusted_ca;
  LocalServers servers;
  bool up = false;
  enum { kHttps, kHttp, kUntrusted };

  std::string https(const std::string& path) const { return servers.url(kHttps, path); }
  std::string http(const std::string& path) const { return servers.url(kHttp, path); }
  std::string untrusted(const std::string& path) const { return servers.url(kUntrusted, path); }

  Servers() {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      ::unsetenv(v);
    }
    www = dir.file("www");
    for (const char* sub : {"", "/api", "/builds"}) ::mkdir((www + sub).c_str(), 0755);
    ::mkdir(dir.file("work").c_str(), 0755);
    trusted_ca = dir.file("good.pem");
    std::vector<LocalServers::Listener> listeners(3);
    listeners[kHttps] = {trusted_ca, dir.file("good.key")};
    listeners[kUntrusted] = {dir.file("other.pem"), dir.file("other.key")};
    up = update_test::make_certificate(dir.path(), "good") && update_test::make_certificate(dir.path(), "other") &&
         servers.start(dir.file("work"), www, listeners);
    mvl::platform::http_set_extra_ca_file(trusted_ca.c_str());
  }
  void serve(const std::string& path, const std::string& body) { ASSERT_TRUE(mvl_test::write_text(www + path, body)); }
};

Servers* g_servers = nullptr;

// Python starts slowly here: the servers come up once for every suite.
class ServersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_servers = new Servers(); }
  void TearDown() override {
    mvl::platform::http_set_extra_ca_file(nullptr);
    delete g_servers;
    g_servers = nullptr;
  }
};
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

class Https : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_servers->up) << "local servers did not start";
    mvl_update_set_fetch(nullptr, nullptr);
  }
  Servers& s() { return *g_servers; }
};

struct Fetched {
  int result = 0;
  void* data = nullptr;
  size_t length = 0;
  std::string error;
  ~Fetched() { std::free(data); }
  std::string body() const { return std::string(static_cast<const char*>(data), length); }
};

std::unique_ptr<Fetched> fetch(const std::string& url, uint32_t timeout_ms = 5000) {
  auto f = std::make_unique<Fetched>();
  char error[2048] = "";
  f->result = mvl::update::fetch(url.c_str(), &f->data, &f->length, error, sizeof error, timeout_ms);
  f->error = error;
  return f;
}

TEST_F(Https, FetchGetsWholeBodiesOfStatus200Only) {
  s().serve("/hello.txt", "hello over TLS\n");
  s().serve("/empty.txt", "");
  s().serve("/gone.txt", "a body that comes with a 404");
  s().serve("/gone.txt.status", "404");
  s().serve("/broken.txt", "server error page");
  s().serve("/broken.txt.status", "500");
  s().serve("/to-https.txt", "");
  s().serve("/to-https.txt.location", s().https("/hello.txt"));
  s().serve("/to-http.txt", "");
  s().serve("/to-http.txt.location", s().http("/hello.txt"));

  struct Case {
    std::string url;
    const char* body;  // null: the fetch fails with "cannot fetch <url>"
  };
  const Case cases[] = {
      {s().https("/hello.txt"), "hello over TLS\n"},
      {s().http("/hello.txt"), "hello over TLS\n"},
      {s().https("/empty.txt"), ""},
      {s().https("/gone.txt"), nullptr},
      {s().https("/broken.txt"), nullptr},
      {s().https("/never-served.txt"), nullptr},
      {s().https("/to-https.txt"), "hello over TLS\n"},
      {s().http("/to-https.txt"), "hello over TLS\n"},  // plain to TLS is an upgrade
      {s().https("/to-http.txt"), nullptr},             // TLS never drops to plain
      {s().untrusted("/hello.txt"), nullptr},           // bad certificate
      {"https://127.0.0.1:" + std::to_string(s().servers.port(Servers::kHttp)) + "/hello.txt", nullptr},  // no TLS there
      {"https://127.0.0.1:" + std::to_string(update_test::closed_port()) + "/hello.txt", nullptr},
      {"ftp://127.0.0.1:" + std::to_string(s().servers.port(Servers::kHttps)) + "/hello.txt", nullptr},
      {s().https("/" + std::string(1100, 'a')), nullptr},  // longer than the client takes
  };
  for (const Case& c : cases) {
    auto f = fetch(c.url);
    if (c.body) {
      EXPECT_NE(f->result, 0) << c.url;
      ASSERT_NE(f->data, nullptr) << c.url;  // an empty body still has its byte
      EXPECT_EQ(f->body(), c.body) << c.url;
    } else {
      EXPECT_EQ(f->result, 0) << c.url;
      EXPECT_EQ(f->data, nullptr) << c.url;
      EXPECT_EQ(f->length, 0u) << c.url;
      EXPECT_EQ(f->error, "cannot fetch " + c.url);
    }
  }
}

TEST_F(Https, CertificateTrustComesOnlyFromTheSetting) {
  s().serve("/trust.txt", "t");
  mvl::platform::http_set_extra_ca_file(nullptr);
  EXPECT_EQ(fetch(s().https("/trust.txt"))->result, 0);
  mvl::platform::http_set_extra_ca_file(s().trusted_ca.c_str());
  EXPECT_NE(fetch(s().https("/trust.txt"))->result, 0);
}

TEST_F(Https, BodyLargerThanTheBoundFails) {
  s().serve("/big.bin", std::string(100000, 'b'));
  mvl::platform::HttpOptions options;
  void* data = nullptr;
  size_t size = 0;
  options.max_body = 99999;
  EXPECT_FALSE(mvl::platform::http_get(s().https("/big.bin").c_str(), options, &data, &size));
  EXPECT_EQ(data, nullptr);
  options.max_body = 100000;
  ASSERT_TRUE(mvl::platform::http_get(s().https("/big.bin").c_str(), options, &data, &size));
  EXPECT_EQ(size, 100000u);
  std::free(data);
}

TEST_F(Https, SilentServerRunsIntoTheTimeout) {
  // Listens but never answers: the TLS handshake waits for nothing.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  auto f = fetch(url, 300);
  ::close(fd);
  EXPECT_EQ(f->result, 0);
  EXPECT_EQ(f->error, "cannot fetch " + url);
}

// What the editor's update thread and shutdown do, over the real client.
class HttpsSelfUpdate : public Https {
 protected:
  void SetUp() override {
    Https::SetUp();
    exe = dir.file("morvelan");
    ASSERT_TRUE(mvl_test::write_text(exe, "installed build"));
  }
  void offer(const std::string& manifest, const std::string& build) {
    s().serve("/api/version.json", manifest);
    s().serve("/builds/morvelan-2.0", build);
  }
  static std::string manifest(const std::string& digest, const std::string& size, const std::string& url) {
    return "{\"version\":\"2.0\",\"sha256\":\"" + digest + "\",\"size\":" + size + ",\"url\":\"" + url + "\"}";
  }

  mvl_test::TempDir dir;
  std::string exe;
};

TEST_F(HttpsSelfUpdate, RefusalsCarryTheirMessageAndLeaveNoStagedFile) {
  const std::string build = "the new build";
  const std::string d = digest_of(build);
  std::string upper = d;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string n = std::to_string(build.size());
  const std::string manifest_url = s().https("/api/version.json");
  const std::string unreachable =
      "https://127.0.0.1:" + std::to_string(update_test::closed_port()) + "/api/version.json";
  struct Case {
    std::string name;
    std::string manifest_url;
    std::string manifest;
    int check;  // when 0, the stage must refuse:
    int stage;
    std::string error;
  };
  const Case cases[] = {
      {"hash", manifest_url, manifest(std::string(64, 'f'), n, "/builds/morvelan-2.0"), 0, -1,
       "hash mismatch, refusing the download"},
      {"size", manifest_url, manifest(d, "12345", "/builds/morvelan-2.0"), 0, -1,
       "size mismatch, refusing the download"},
      {"uppercase", manifest_url, manifest(upper, n, "/builds/morvelan-2.0"), 0, -1,
       "hash mismatch, refusing the download"},
      {"404", manifest_url, manifest(d, n, "/builds/missing"), 0, -6,
       "cannot fetch " + s().https("/builds/missing")},
      {"certificate", s().untrusted("/api/version.json"), manifest(d, n, "/builds/morvelan-2.0"), -6, 0,
       "cannot fetch " + s().untrusted("/api/version.json")},
      {"unreachable", unreachable, manifest(d, n, "/builds/morvelan-2.0"), -6, 0, "cannot fetch " + unreachable},
  };
  for (const Case& c : cases) {
    offer(c.manifest, build);
    mvl_self_update_info info;
    char error[512] = "";
    const int checked = mvl_self_update_check(c.manifest_url.c_str(), exe.c_str(), &info, error, sizeof error);
    EXPECT_EQ(checked, c.check) << c.name << ": " << error;
    if (checked == 0) {
      EXPECT_EQ(info.update_available, 1) << c.name;
      EXPECT_EQ(mvl_self_update_stage(&info, exe.c_str(), error, sizeof error), c.stage) << c.name;
    }
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_FALSE(exists(exe + ".new")) << c.name;
    EXPECT_FALSE(mvl_test::has_temporary(exe + ".new")) << c.name;
  }
}

template <typename Pred>
bool wait_until(Pred done) {
  for (int i = 0; i < 750; ++i) {  // 15 s at most
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

TEST_F(HttpsSelfUpdate, EndToEndTheRunningProgramIsSwappedAfterItExits) {
  // The installed program: a stand-in for the editor that checks, stages and
  // restarts itself. The new build announces that it started.
  const std::string folder = dir.file("Morvelan Editor");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string app = folder + "/morvelan";
  const std::vector<uint8_t> standin = mvl_test::read_bytes(MVL_STANDIN_PATH);
  ASSERT_FALSE(standin.empty());
  ASSERT_TRUE(mvl_test::write_bytes(app, standin.data(), standin.size()));
  ASSERT_EQ(::chmod(app.c_str(), 0755), 0);
  const std::string marker = dir.file("new build started");
  const std::string build = "#!/bin/sh\necho \"$0\" > '" + marker + "'\n";
  const std::string digest = digest_of(build);
  offer(manifest(digest, std::to_string(build.size()), "/builds/morvelan-2.0"), build);

  const std::string log = dir.file("standin.log");
  const pid_t pid = update_test::spawn_logged({app, s().https("/api/version.json"), s().trusted_ca}, log);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << mvl_test::read_text(log);
  EXPECT_EQ(mvl_test::read_text(log),
            "update: 2.0 available, downloading\nupdate: 2.0 verified, restarting\n");

  // Once the stand-in has ended the script swaps, records and starts.
  ASSERT_TRUE(wait_until([&] { return mvl_test::read_text(marker).find('\n') != std::string::npos; }))
      << "the new build never started";
  EXPECT_EQ(mvl_test::read_text(marker), app + "\n");
  EXPECT_EQ(mvl_test::read_text(app), build);
  EXPECT_FALSE(exists(app + ".new"));
  EXPECT_EQ(mvl_test::read_text(folder + "/morvelan.version"), digest + "\n");
  EXPECT_TRUE(wait_until([&] { return !exists(app + ".update.sh"); })) << "the script did not delete itself";

  // The next check trusts the sidecar: current without hashing the program,
  // whose bytes no longer match.
  ASSERT_TRUE(mvl_test::write_text(app, build + "# changed after the swap\n"));
  mvl_self_update_info info;
  char error[256] = "";
  ASSERT_EQ(mvl_self_update_check(s().https("/api/version.json").c_str(), app.c_str(), &info, error,
                                  sizeof error),
            0)
      << error;
  EXPECT_EQ(info.sidecar_valid, 1);
  EXPECT_EQ(info.update_available, 0);
}

}  // namespace
