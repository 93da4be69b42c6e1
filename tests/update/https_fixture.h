// The suite's servers and fixtures for the real client's tests, shared by
// the files of the update_https suite.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/test_support.h"
#include "tests/update/local_server.h"
#include "update/mvl_update.h"
#include "update/update_internal.h"

namespace update_test {

// One set of servers for the whole suite (Python starts slowly here), made
// by the suite's global environment.
struct Servers {
  mvl_test::TempDir dir;
  mvl_test::ScopedEnv no_proxy;
  SuiteServers servers;
  std::string www, trusted_ca;
  bool up = false;

  std::string https(const std::string& path) const { return servers.url(SuiteServers::kHttps, path); }
  std::string http(const std::string& path) const { return servers.url(SuiteServers::kHttp, path); }
  std::string untrusted(const std::string& path) const { return servers.url(SuiteServers::kUntrusted, path); }
  // A URL on the suite's host at another port.
  static std::string at(const char* scheme, int port, const std::string& path) {
    return std::string(scheme) + "://" + SuiteServers::host() + ":" + std::to_string(port) + path;
  }

  Servers() {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      no_proxy.set(v, nullptr);
    }
    up = servers.start(dir.path());
    www = servers.www();
    trusted_ca = servers.trusted_ca();
  }
  ~Servers() { servers.stop(); }
  void serve(const std::string& path, const std::string& body) { ASSERT_TRUE(mvl_test::write_text(www + path, body)); }
};

extern Servers* g_servers;

class Https : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_servers->up) << "local servers did not start";
    mvl_update_set_fetch(nullptr, nullptr);
  }
  Servers& s() { return *g_servers; }
};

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

template <typename Pred>
bool wait_until(Pred done) {
  for (int i = 0; i < 1500; ++i) {  // 30 s at most
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace update_test
