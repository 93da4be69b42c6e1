// The editor's update check end to end: a copy of the editor checks a
// manifest on a loopback HTTPS server of its own (trusted through
// MVL_UPDATE_CA_FILE) and finds itself current, stages a new build (which it
// restarts into only once nothing is unsaved), or refuses a build whose digest
// does not match.
#include "tests/editor/editor_e2e.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/update/fake_fetch.h"
#include "tests/update/local_server.h"
#include "update/mvl_update.h"

namespace mvl_test {
namespace {

namespace fs = std::filesystem;

using update_test::digest_of;

std::string manifest(const std::string& version, const std::string& sha, size_t size) {
  return "{\"version\":\"" + version + "\",\"sha256\":\"" + sha + "\",\"size\":" + std::to_string(size) +
         ",\"url\":\"/builds/morvelan-2.0\"}";
}

// An installed editor (a copy of the built one) with no project to open and
// the default scene, and the update server it asks.
class EditorUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.file("home/morvelan"));
    write_text(dir.file("home/morvelan/projects"), "a file, not a folder");
    scene = dir.file("home/empty.morvelan");
    write_text(scene, "morvelan-scene 1\n");
    fs::create_directories(dir.file("app"));
    exe = dir.file("app/morvelan");
    fs::copy_file(MVL_EDITOR_PATH, exe);
    ::chmod(exe.c_str(), 0755);
    fs::create_directories(dir.file("www/api"));
    fs::create_directories(dir.file("www/builds"));
    fs::create_directories(dir.file("server"));
    ASSERT_TRUE(update_test::make_certificate(dir.path(), "loopback"));
  }
  void serve(const std::string& path, const std::string& body) { ASSERT_TRUE(write_text(dir.file("www") + path, body)); }
  void start_server() {
    ASSERT_TRUE(server.start(dir.file("server"), dir.file("www"), {{dir.file("loopback.pem"), dir.file("loopback.key")}}));
  }
  EditorProcess::Options options() {
    EditorProcess::Options o = EditorProcess::with_home(dir.file("home"));
    o.exe = exe;
    o.args = {scene};
    o.env = {{"MVL_UPDATE_URL", server.url(0, "/api/version.json")}, {"MVL_UPDATE_CA_FILE", dir.file("loopback.pem")}};
    return o;
  }
  static bool exists(const std::string& path) { return fs::exists(path); }

  TempDir dir;
  update_test::LocalServers server;
  std::string exe, scene;
};

TEST_F(EditorUpdate, ACurrentBuildIsRecordedAndRunsOn) {
  char sha[65];
  ASSERT_EQ(mvl_sha256_file(exe.c_str(), sha), 0);
  serve("/api/version.json", manifest("1.0", sha, 0));
  start_server();
  EditorProcess ed(options());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  ASSERT_TRUE(ed.wait_output("update: current (1.0)\n")) << ed.out();
  ed.frames(3);
  EXPECT_TRUE(ed.running());
  ed.tap(XK_Escape);
  EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
  EXPECT_EQ(read_text(exe + ".version"), std::string(sha) + "\n");
  EXPECT_FALSE(exists(exe + ".new"));
  // Printed once.
  const std::string out = ed.out();
  EXPECT_EQ(out.find("update: current"), out.rfind("update: current"));
}

TEST_F(EditorUpdate, ABuildWithTheWrongDigestIsNotApplied) {
  const std::string build = "#!/bin/sh\nexit 0\n";
  serve("/api/version.json", manifest("2.0", digest_of("something else"), build.size()));
  serve("/builds/morvelan-2.0", build);
  start_server();
  EditorProcess ed(options());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  ASSERT_TRUE(ed.wait_output("update: not applied (")) << ed.out();
  // The thread's own line comes first; the main thread's lines may fall in between.
  const std::string out = ed.out();
  EXPECT_LT(out.find("update: 2.0 available, downloading\n"), out.find("update: not applied (")) << out;
  ed.frames(3);
  EXPECT_TRUE(ed.running());
  ed.tap(XK_Escape);
  EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
  EXPECT_FALSE(exists(exe + ".new"));
  EXPECT_FALSE(exists(exe + ".update.sh"));
}

TEST_F(EditorUpdate, AStagedBuildWaitsForUnsavedWorkThenTakesOver) {
  const std::string marker = dir.file("new build started");
  const std::string build = "#!/bin/sh\necho \"$0\" > '" + marker + "'\n";
  serve("/api/version.json", manifest("2.0", digest_of(build), build.size()));
  // The build is handed over only once the test has made unsaved work. The
  // download, not the manifest, waits: the manifest has a 3 s budget, which a
  // loaded machine spends before the test has pressed anything.
  const std::string go = dir.file("answer now");
  serve("/builds/morvelan-2.0.wait", go);
  serve("/builds/morvelan-2.0", build);
  start_server();

  EditorProcess ed(options());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  int x = 0, y = 0;
  ASSERT_TRUE(start_view_pixel({2.2f, 4.5f, 0.0f}, &x, &y));
  const uint32_t crate = ed.grab().at(x, y);
  ed.chord(XK_z, {XK_Control_L});
  ASSERT_TRUE(ed.wait_picture([&](const Picture& p) { return !near_colour(p.at(x, y), crate, 8); }));
  ASSERT_TRUE(write_text(go, "go"));

  ASSERT_TRUE(ed.wait_output("update: 2.0 verified, restarting\n")) << ed.out();
  EXPECT_LT(ed.out().find("update: 2.0 available, downloading\n"), ed.out().find("update: 2.0 verified"))
      << ed.out();
  EXPECT_EQ(read_text(exe + ".new"), build);
  // Unsaved work holds the editor: it runs on, saying what to do.
  EXPECT_TRUE(ed.frames(10));
  EXPECT_TRUE(ed.running());
  Picture pic = ed.grab();
  int notice = 0;
  for (int px = 400; px < 1250; ++px) notice += pic.at(px, 797) != 0x141414u;
  EXPECT_GT(notice, 0) << "no notice on the status band";
  pic.save("e2e_update_waiting.png");

  ed.chord(XK_s, {XK_Control_L});
  EXPECT_EQ(ed.wait_exit(), 0) << ed.out() << ed.err();
  EXPECT_NE(ed.out().find("saved " + scene + "\n"), std::string::npos);
  EXPECT_EQ(read_text(scene), "morvelan-scene 1\nnext-id 6\n\nnode 1\n  name Ground\n  pos 0 -0.5 0\n"
                              "  extent 12 0.5 12\n  color 0.2 0.22 0.19\nend\n"
                              "\nnode 2\n  name crate0\n  pos -2 0.6 0\n  motion 2\n  extent 0.6 0.6 0.6\nend\n"
                              "\nnode 3\n  name crate1\n  pos -0.6 1.9 0\n  motion 2\n  extent 0.6 0.6 0.6\nend\n"
                              "\nnode 4\n  name crate2\n  pos 0.8 3.2 0\n  motion 2\n  extent 0.6 0.6 0.6\nend\n");
  // Once the editor has ended, the restart script swaps the build in and
  // starts it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (read_text(marker).empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(read_text(marker), exe + "\n");
  EXPECT_EQ(read_text(exe), build);
}

}  // namespace
}  // namespace mvl_test
