// The update thread's body against a stand-in server: each outcome's state,
// message and printed line, the files it leaves, and the choice of address.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "editor/app_internal.h"
#include "tests/editor/app_fixture.h"
#include "tests/support/test_support.h"
#include "tests/update/fake_fetch.h"

namespace {

using update_test::digest_of;

const char* kManifest = "https://updates.example.test/api/version.json";
const char* kDownload = "https://updates.example.test/builds/morvelan-2.0";
const std::string kInstalled = "installed build\n";
const std::string kNewBuild = "new build bytes\n";

// The size field is the length of kNewBuild, 16 bytes, whatever hash is passed. The hash mismatch
// case therefore differs from the staged one in its hash alone.
std::string manifest(const std::string& sha, const std::string& version = "2.0") {
  return "{\"version\":\"" + version + "\",\"sha256\":\"" + sha + "\",\"size\":" + std::to_string(kNewBuild.size()) +
         ",\"url\":\"/builds/morvelan-2.0\"}";
}

class HostUpdate : public ::testing::Test {
 protected:
  // Tests also call this by hand to start a second run. g_update is global, so its state, info and
  // message must be reset or an earlier outcome would show through. A leftover .new file is
  // removed for the same reason, while the .version sidecar is left in place.
  void SetUp() override {
    server.install();
    exe = dir.file("morvelan");
    ASSERT_TRUE(mvl_test::write_text(exe, kInstalled));
    std::remove((exe + ".new").c_str());
    auto& u = mvl::app::g_update;
    u.state.store(0);
    u.info = {};
    u.message[0] = '\0';
    std::snprintf(u.exe_path, sizeof u.exe_path, "%s", exe.c_str());
    std::snprintf(u.manifest_url, sizeof u.manifest_url, "%s", kManifest);
  }
  // Runs the thread's body here; what it printed.
  std::string run() { return mvl_test::printed([] { mvl::app::update_worker(); }); }
  std::string message() const { return mvl::app::g_update.message; }

  update_test::FakeServer server;
  mvl_test::TempDir dir;
  std::string exe;
};

TEST_F(HostUpdate, EachOutcomeEndsInItsStateWithItsMessage) {
  struct Case {
    const char* name;
    std::string manifest;  // empty: the server does not answer
    bool serve_build;
    int32_t state;
    // Only the start is fixed, because the two failure messages go on with a reason in brackets.
    std::string message_start;
    std::string printed;
  };
  const Case cases[] = {
      {"unreachable", "", false, 2, "update: no check (", ""},
      {"current", manifest(digest_of(kInstalled), "1.0"), false, 1, "update: current (1.0)", ""},
      {"staged", manifest(digest_of(kNewBuild)), true, 3, "update: 2.0 verified, restarting",
       "update: 2.0 available, downloading\n"},
      {"hash mismatch", manifest(digest_of("other bytes")), true, 4, "update: not applied (",
       "update: 2.0 available, downloading\n"},
  };
  for (const Case& c : cases) {
    // One test body runs all four cases, so the fixture's reset has to be repeated for each; the
    // served bodies are cleared separately.
    SetUp();
    server.bodies.clear();
    if (!c.manifest.empty()) server.bodies[kManifest] = c.manifest;
    if (c.serve_build) server.bodies[kDownload] = kNewBuild;
    EXPECT_EQ(run(), c.printed) << c.name;
    EXPECT_EQ(mvl::app::update_state(), c.state) << c.name;
    // rfind with position 0 can match only at the very start, so a result of 0 means the message
    // begins with this text.
    EXPECT_EQ(message().rfind(c.message_start, 0), 0u) << c.name << ": " << message();
    if (c.message_start.back() == '(') {
      EXPECT_EQ(message().back(), ')') << c.name << ": " << message();
    }
    // A .new file with the downloaded bytes may remain only in state 3. After a hash mismatch the
    // bytes were served but must not be left there.
    EXPECT_EQ(mvl_test::read_text(exe + ".new"), c.state == 3 ? kNewBuild : "") << c.name;
  }
}

TEST_F(HostUpdate, ACurrentBuildIsMarkedCurrentOnce) {
  server.bodies[kManifest] = manifest(digest_of(kInstalled), "1.0");
  run();
  ASSERT_EQ(mvl::app::update_state(), 1);
  EXPECT_EQ(mvl_test::read_text(exe + ".version"), digest_of(kInstalled) + "\n");
  // With a valid sidecar the next check leaves it alone.
  ASSERT_TRUE(mvl_test::write_text(exe + ".version", digest_of(kInstalled) + "\n"));
  // Puts the state back to 0, so the 1 expected below must come from the second run. The manifest
  // served above is still needed.
  SetUp();
  run();
  EXPECT_EQ(mvl::app::update_state(), 1);
  EXPECT_EQ(mvl_test::read_text(exe + ".version"), digest_of(kInstalled) + "\n");
}

TEST_F(HostUpdate, OnlyAnHttpsAddressIsAsked) {
  std::snprintf(mvl::app::g_update.manifest_url, sizeof mvl::app::g_update.manifest_url, "%s",
                "http://updates.example.test/api/version.json");
  run();
  EXPECT_EQ(mvl::app::update_state(), 2);
  EXPECT_EQ(message(), "update: no check (the update address is not an https address)");
  // An empty request list shows that the address was refused before anything was fetched, not
  // after a failed attempt.
  EXPECT_TRUE(server.requests.empty());
}

TEST(HostUpdateAddress, TheSettingReplacesTheFixedAddressOrSwitchesTheCheckOff) {
  mvl_test::ScopedEnv env;
  env.set("MVL_UPDATE_URL", nullptr);
  EXPECT_TRUE(mvl::app::choose_manifest_url());
  EXPECT_STREQ(mvl::app::g_update.manifest_url, MVL_UPDATE_MANIFEST_URL);
  env.set("MVL_UPDATE_URL", "https://127.0.0.1:8443/api/version.json");
  EXPECT_TRUE(mvl::app::choose_manifest_url());
  EXPECT_STREQ(mvl::app::g_update.manifest_url, "https://127.0.0.1:8443/api/version.json");
  // Windows knows no empty variable: setting one removes it.
  if (!mvl_test::on_windows()) {
    env.set("MVL_UPDATE_URL", "");
    EXPECT_FALSE(mvl::app::choose_manifest_url());
  }
  // This makes 610 characters. Such an address must be turned down, since a shortened one would
  // name a different place.
  const std::string long_url = "https://a/" + std::string(600, 'x');
  env.set("MVL_UPDATE_URL", long_url.c_str());
  EXPECT_FALSE(mvl::app::choose_manifest_url());
}

}  // namespace
