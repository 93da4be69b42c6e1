// The real HTTPS client and the whole self-update against servers on the
// loopback address only. The end-to-end swap of a running program is in
// https_posix_test.cpp and https_win32_test.cpp.
#include "tests/update/https_fixture.h"

#include <cctype>
#include <cstring>

#include "platform/mvl_fs.h"
#include "platform/mvl_http.h"
#include "tests/update/fake_fetch.h"

namespace update_test {

// Runs the real client and the self-update calls against loopback servers and checks results,
// error texts and leftover files. A global environment starts one set of servers before the first
// test and stops it after the last, and the fixtures reach it through this pointer. Each test
// writes the bodies it needs under the web root, then asks for them over the client. The extra CA
// file is a setting shared by the tests, so one that changes it has to put it back.
Servers* g_servers = nullptr;

namespace {

class ServersEnvironment : public ::testing::Environment {
 public:
  // A failed start still leaves an object here with `up` false, which the fixture's SetUp asserts
  // on before a test runs.
  void SetUp() override { g_servers = new Servers(); }
  void TearDown() override {
    // The destructor's body stops the server process before the member holding its temporary
    // directory is destroyed.
    delete g_servers;
    g_servers = nullptr;
  }
};
// Registered during static initialisation, so it is in place before the tests run; GoogleTest owns
// the environment and deletes it.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

// Owns the buffer the client allocated, which is why it travels in a unique_ptr: a copy would free
// the same buffer twice.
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
  // Has room for "cannot fetch " and the URL of over 1100 characters, which a test compares in
  // full.
  char error[2048] = "";
  f->result = mvl::update::fetch(url.c_str(), &f->data, &f->length, error, sizeof error, timeout_ms);
  f->error = error;
  return f;
}

TEST_F(Https, FetchGetsWholeBodiesOfStatus200Only) {
  s().serve("/hello.txt", "hello over TLS\n");
  s().serve("/empty.txt", "");
  s().serve("/gone.txt", "a body that comes with a 404");
  // A .status file sets the status of the path it is named after, and a .location file makes that
  // path a redirect.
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
      {Servers::at("https", s().servers.port(SuiteServers::kHttp), "/hello.txt"), nullptr},  // no TLS there
      {Servers::at("https", closed_port(), "/hello.txt"), nullptr},
      {Servers::at("ftp", s().servers.port(SuiteServers::kHttps), "/hello.txt"), nullptr},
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
      // A failure hands back no buffer, so the caller has nothing to free.
      EXPECT_EQ(f->data, nullptr) << c.url;
      EXPECT_EQ(f->length, 0u) << c.url;
      EXPECT_EQ(f->error, "cannot fetch " + c.url);
    }
  }
}

TEST_F(Https, CertificateTrustComesOnlyFromTheSetting) {
  if (mvl_test::on_windows()) GTEST_SKIP() << "WinHTTP trusts the system's certificate stores alone";
  s().serve("/trust.txt", "t");
  mvl::platform::http_set_extra_ca_file(nullptr);
  // An EXPECT, not an ASSERT: the test must go on to set the trusted file again, or later fetches
  // over TLS would fail.
  EXPECT_EQ(fetch(s().https("/trust.txt"))->result, 0);
  mvl::platform::http_set_extra_ca_file(s().trusted_ca.c_str());
  EXPECT_NE(fetch(s().https("/trust.txt"))->result, 0);
}

TEST_F(Https, BodyLargerThanTheBoundFails) {
  s().serve("/big.bin", std::string(100000, 'b'));
  mvl::platform::HttpOptions options;
  void* data = nullptr;
  size_t size = 0;
  // The bound is inclusive: 100000 bytes fail against 99999 and pass against 100000.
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
  SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  const std::string url = Servers::at("https", silent.port(), "/x");
  // The kernel completes the TCP connection from the listen backlog, so the client gets as far as
  // waiting for an answer. 300 ms replaces the helper's default of 5 s.
  auto f = fetch(url, 300);
  EXPECT_EQ(f->result, 0);
  EXPECT_EQ(f->error, "cannot fetch " + url);
}

TEST_F(HttpsSelfUpdate, RefusalsCarryTheirMessageAndLeaveNoStagedFile) {
  const std::string build = "the new build";
  const std::string d = digest_of(build);
  // The same digest value in capital letters, which must be refused: the comparison is
  // case-sensitive.
  std::string upper = d;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string n = std::to_string(build.size());
  const std::string manifest_url = s().https("/api/version.json");
  const std::string unreachable = Servers::at("https", closed_port(), "/api/version.json");
  struct Case {
    std::string name;
    std::string manifest_url;
    std::string manifest;
    int check;  // when 0, the stage must refuse:
    int stage;
    std::string error;
  };
  // Each case spoils one thing and keeps the rest right, so the message points at that cause. The
  // build has 13 bytes, for instance, so a size of 12345 fails although the digest matches. In the
  // last two the check itself fails and the stage value is not used.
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
    // Overwrites the manifest and build of the round before.
    offer(c.manifest, build);
    mvl_self_update_info info;
    char error[512] = "";
    const int checked = mvl_self_update_check(c.manifest_url.c_str(), exe.c_str(), &info, error, sizeof error);
    EXPECT_EQ(checked, c.check) << c.name << ": " << error;
    // The stage works from the info the check filled in, so it runs only after a check that
    // succeeded.
    if (checked == 0) {
      EXPECT_EQ(info.update_available, 1) << c.name;
      EXPECT_EQ(mvl_self_update_stage(&info, exe.c_str(), error, sizeof error), c.stage) << c.name;
    }
    EXPECT_EQ(error, c.error) << c.name;
    // All rounds share one exe path, so a file left by any refusal would show up here.
    EXPECT_FALSE(mvl::platform::path_exists((exe + ".new").c_str())) << c.name;
    EXPECT_FALSE(mvl_test::has_temporary(exe + ".new")) << c.name;
  }
}

}  // namespace

}  // namespace update_test
