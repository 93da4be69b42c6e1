/*
 * Tests a program's update of itself: how the manifest is read and judged, how the new build is
 * staged, and how the restart script is written. The fixture serves a manifest, checks it against
 * a stand-alone file playing the executable, and keeps the result in `info`, which the staging
 * tests then use. The digest, not the version text, links the steps: the check compares it,
 * staging verifies the download with it, and the sidecar records it for the next check. The script
 * tests need no server; they look at the generated text and at refusals, so no restart is carried
 * out here.
 */
#include "update/mvl_update.h"
#include "update/update_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/mvl_process.h"
#include "tests/support/test_support.h"
#include "tests/update/fake_fetch.h"

namespace {

using update_test::digest_of;
using update_test::FakeServer;

const char* kManifestUrl = "https://updates.example.test/api/version.json";
// Sixteen bytes long, which the size cases below depend on. It differs from the "installed build"
// text that SetUp writes, so the two digests differ.
const std::string kNewBuild = "new build bytes\n";

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The file `exe` has no .exe ending, so its sidecar is morvelan.version and its staged copy
// morvelan.new, both in the temporary folder.
class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    server.install();
    exe = dir.file("morvelan");
    ASSERT_TRUE(mvl_test::write_text(exe, "installed build"));
  }
  void serve_manifest(const std::string& json) { server.bodies[kManifestUrl] = json; }
  std::string manifest_for(const std::string& bytes, const std::string& extra = "") {
    return "{\"version\":\"2.0\",\"sha256\":\"" + digest_of(bytes) + "\",\"size\":" + std::to_string(bytes.size()) +
           ",\"url\":\"/builds/morvelan-2.0\"" + extra + "}";
  }
  // Reads `exe` at the time of the call, so a test can point it at another path between two
  // checks.
  int check() {
    error[0] = '\0';
    return mvl_self_update_check(kManifestUrl, exe.c_str(), &info, error, sizeof error);
  }

  FakeServer server;
  mvl_test::TempDir dir;
  std::string exe;
  mvl_self_update_info info{};
  char error[256] = {};
};

TEST(SelfUpdateRules, ResolveUrl) {
  struct Case {
    const char* manifest;
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://h.test/api/version.json", "/builds/a.exe", "https://h.test/builds/a.exe"},
      {"https://h.test/api/version.json", "a.exe", "https://h.test/api/a.exe"},
      {"https://h.test/api/version.json", "http://other.test/x", "http://other.test/x"},
      {"https://h.test/api/version.json", "", "https://h.test/api/"},
      {"https://h.test", "a.exe", "https://h.test/a.exe"},
      {"https://h.test", "/a.exe", "https://h.test/a.exe"},
      {"manifest.json", "a.exe", "a.exe"},
      {"manifest.json", "", ""},
      {"https://h.test/deep/er/v.json", "sub/a.exe", "https://h.test/deep/er/sub/a.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(mvl::update::resolve_url(c.manifest, c.url), c.expected) << c.url;
  // 15 characters of scheme, host and slash plus 600 make 615; the result is cut to 511.
  const std::string long_url = "https://h.test/" + std::string(600, 'a');
  EXPECT_EQ(mvl::update::resolve_url(kManifestUrl, long_url.c_str()).size(), 511u);
}

// The ending goes only when it comes last and has its dot: "editor.exe.bak" and "exe" keep their
// whole names, while ".exe" alone shrinks to ".version".
TEST(SelfUpdateRules, SidecarPathDropsAFinalExeInAnyCase) {
  struct Case {
    const char* exe;
    const char* sidecar;
  };
  const Case cases[] = {
      {"C:\\morvelan\\Morvelan.exe", "C:\\morvelan\\Morvelan.version"},
      {"/opt/m/editor.ExE", "/opt/m/editor.version"},
      {"/opt/m/editor", "/opt/m/editor.version"},
      {"/opt/m/editor.exe.bak", "/opt/m/editor.exe.bak.version"},
      {".exe", ".version"},
      {"exe", "exe.version"},
      {"", ".version"},
  };
  for (const Case& c : cases) EXPECT_EQ(mvl::update::sidecar_path(c.exe), c.sidecar) << c.exe;
}

TEST_F(SelfUpdate, DecisionRestsOnDigestsAlone) {
  // The installed build's own digest, under a lower version text: current.
  serve_manifest("{\"version\":\"0.1\",\"sha256\":\"" + digest_of("installed build") + "\",\"url\":\"a\"}");
  ASSERT_EQ(check(), 0) << error;
  // No sidecar exists yet, so the executable itself was hashed and found to match.
  EXPECT_EQ(info.update_available, 0);
  EXPECT_EQ(info.sidecar_valid, 0);
  EXPECT_STREQ(info.version, "0.1");
  EXPECT_STREQ(info.url, "https://updates.example.test/api/a");

  // Another digest is taken whatever the version says.
  serve_manifest(manifest_for(kNewBuild));
  ASSERT_EQ(check(), 0) << error;
  EXPECT_EQ(info.update_available, 1);
  EXPECT_EQ(info.size, kNewBuild.size());
  EXPECT_STREQ(info.sha256, digest_of(kNewBuild).c_str());
  EXPECT_STREQ(info.url, "https://updates.example.test/builds/morvelan-2.0");

  // An executable that cannot be hashed needs the update.
  exe = dir.file("missing");
  serve_manifest("{\"version\":\"0.1\",\"sha256\":\"" + digest_of("installed build") + "\",\"url\":\"a\"}");
  ASSERT_EQ(check(), 0);
  // This is the same manifest that counted as current at the start of the test; only the
  // executable path has changed.
  EXPECT_EQ(info.update_available, 1);
}

TEST_F(SelfUpdate, SidecarValidity) {
  const std::string digest = digest_of(kNewBuild);
  std::string upper = digest;
  // toupper is defined for unsigned char values and EOF, so a plain char, which may be negative,
  // is converted first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string content;
    bool valid;
  };
  // The first 64 bytes must be a digest in lowercase; a line end or other text after them is
  // ignored. The same digest in capitals is invalid, and so is one that is a single digit short.
  const Case cases[] = {
      {digest + "\r\n", true},
      {digest + "\n", true},
      {digest, true},
      {digest + std::string(200, 'z'), true},  // only the first 64 bytes count
      {upper + "\n", false},
      {digest.substr(0, 63), false},
      {"", false},
  };
  serve_manifest(manifest_for(kNewBuild));
  for (const Case& c : cases) {
    ASSERT_TRUE(mvl_test::write_text(dir.file("morvelan.version"), c.content));
    ASSERT_EQ(check(), 0) << error;
    EXPECT_EQ(info.sidecar_valid, c.valid ? 1 : 0) << c.content;
    // A valid sidecar names the manifest's build: current without hashing
    // the executable (whose bytes differ). Otherwise the executable decides.
    EXPECT_EQ(info.update_available, c.valid ? 0 : 1) << c.content;
  }
}

TEST_F(SelfUpdate, CheckRefusals) {
  const std::string d = digest_of(kNewBuild);
  struct Case {
    std::string manifest;  // empty: nothing served
    int result;
    std::string error;
  };
  // An empty manifest means a failed fetch, so a single space stands for a blank document.
  // Positions in the JSON messages count the bytes before the error: the text "{\"sha256\":" is 10
  // bytes long and ends too early at byte 10. With a repeated key the first value counts, so the
  // number 7 hides the valid digest behind it.
  const Case cases[] = {
      {"", -6, std::string("cannot fetch ") + kManifestUrl},
      {" ", -1, "manifest is not JSON: JSON: unexpected end at byte 1"},
      {"{\"sha256\":", -1, "manifest is not JSON: JSON: unexpected end at byte 10"},
      {"[1]", -1, "manifest root is not an object"},
      {"{}", -1, "manifest lacks sha256 or url"},
      {"{\"sha256\":\"" + d.substr(1) + "\",\"url\":\"a\"}", -1, "manifest lacks sha256 or url"},
      {"{\"sha256\":7,\"sha256\":\"" + d + "\",\"url\":\"a\"}", -1, "manifest lacks sha256 or url"},
  };
  for (const Case& c : cases) {
    if (c.manifest.empty()) {
      server.bodies.erase(kManifestUrl);
    } else {
      serve_manifest(c.manifest);
    }
    EXPECT_EQ(check(), c.result) << c.manifest;
    EXPECT_EQ(error, c.error) << c.manifest;
  }

  // Null pointers leave the record untouched.
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(mvl_self_update_check(nullptr, exe.c_str(), &info, error, sizeof error), -1);
  EXPECT_EQ(mvl_self_update_check(kManifestUrl, nullptr, &info, error, sizeof error), -1);
  EXPECT_EQ(info.version[0], 0x5A);
  EXPECT_EQ(mvl_self_update_check(kManifestUrl, exe.c_str(), nullptr, error, sizeof error), -1);

  // No error buffer: the refusal is silent.
  server.bodies.erase(kManifestUrl);
  // The result code must not depend on there being a place for the message.
  EXPECT_EQ(mvl_self_update_check(kManifestUrl, exe.c_str(), &info, nullptr, 0), -6);

  // Without a scheme in the manifest URL a missing "url" stays empty.
  server.bodies["local.json"] = "{\"sha256\":\"" + d + "\"}";
  // resolve_url gives the manifest's folder for an empty url under https, but an empty string for
  // a bare name such as local.json, and the empty string is what gets refused here.
  EXPECT_EQ(mvl_self_update_check("local.json", exe.c_str(), &info, error, sizeof error), -1);
  EXPECT_STREQ(error, "manifest lacks sha256 or url");
}

TEST_F(SelfUpdate, ManifestFieldsAreCutAndTyped) {
  const std::string d = digest_of(kNewBuild);
  serve_manifest("{\"version\":\"" + std::string(40, 'v') + "\",\"sha256\":\"" + d + "EXTRA\",\"size\":\"12\",\"url\":\"x\"}");
  ASSERT_EQ(check(), 0) << error;
  // The 40 characters are cut to 31 and the check still succeeds, since the version is text for
  // display and not part of the decision.
  EXPECT_EQ(std::strlen(info.version), 31u);
  EXPECT_STREQ(info.sha256, d.c_str());  // cut to 64, then accepted
  EXPECT_EQ(info.size, 0u);               // not a number: unchecked

  // A version of the wrong type becomes empty instead of failing the check. Of the two sizes the
  // first, -1, is the one that counts.
  serve_manifest("{\"version\":5,\"sha256\":\"" + d + "\",\"size\":-1,\"url\":\"x\",\"size\":9}");
  ASSERT_EQ(check(), 0) << error;
  EXPECT_STREQ(info.version, "");
  EXPECT_EQ(info.size, UINT64_MAX);  // negative: no download can match it

  serve_manifest("{\"sha256\":\"" + d + "\",\"size\":1234.9,\"url\":\"x\"}");
  ASSERT_EQ(check(), 0) << error;
  // The fraction is dropped, not rounded: 1234.9 gives 1234.
  EXPECT_EQ(info.size, 1234u);
}

TEST_F(SelfUpdate, StageWritesOnlyAVerifiedDownload) {
  serve_manifest(manifest_for(kNewBuild));
  ASSERT_EQ(check(), 0);
  const std::string staged = exe + ".new";
  // An older staged file must be replaced as a whole by the new download.
  ASSERT_TRUE(mvl_test::write_text(staged, "an older staged file"));
  const std::string download = "https://updates.example.test/builds/morvelan-2.0";
  server.bodies[download] = kNewBuild;
  ASSERT_EQ(mvl_self_update_stage(&info, exe.c_str(), error, sizeof error), 0) << error;
  EXPECT_EQ(mvl_test::read_text(staged), kNewBuild);
  // No temporary file may remain beside the staged one after a success.
  EXPECT_FALSE(mvl_test::has_temporary(staged));
  EXPECT_EQ(server.requests.back(), download);
}

TEST_F(SelfUpdate, RefusedOrFailedStageLeavesNoStagedFile) {
  const std::string d = digest_of(kNewBuild);
  std::string upper = d;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string n = std::to_string(kNewBuild.size());
  const std::string url = "https://updates.example.test/b";
  struct Case {
    std::string manifest;
    bool served;
    std::string exe;  // empty: the fixture's
    int result;
    std::string error;
  };
  // Each row passes the check and fails in staging. The capital digest gets through the check but
  // does not match the lowercase one computed from the download. The sizes 3 and -16 both differ
  // from the 16 bytes served. The results tell the causes apart: -1 for a refused download, -6 for
  // a failed fetch, -3 for a failed write.
  const Case cases[] = {
      {"{\"sha256\":\"" + upper + "\",\"url\":\"/b\"}", true, "", -1, "hash mismatch, refusing the download"},
      {"{\"sha256\":\"" + std::string(64, '0') + "\",\"url\":\"/b\"}", true, "", -1,
       "hash mismatch, refusing the download"},
      {"{\"sha256\":\"" + d + "\",\"size\":3,\"url\":\"/b\"}", true, "", -1, "size mismatch, refusing the download"},
      {"{\"sha256\":\"" + d + "\",\"size\":-" + n + ",\"url\":\"/b\"}", true, "", -1,
       "size mismatch, refusing the download"},
      {"{\"sha256\":\"" + d + "\",\"size\":" + n + ",\"url\":\"/b\"}", false, "", -6, "cannot fetch " + url},
      {"{\"sha256\":\"" + d + "\",\"url\":\"/b\"}", true, "/nonexistent-folder/m", -3,
       "cannot write /nonexistent-folder/m.new"},
  };
  for (const Case& c : cases) {
    serve_manifest(c.manifest);
    ASSERT_EQ(check(), 0) << error;
    // Bodies stay served from one row to the next, so the row with a failed fetch has to erase the
    // build, and the row after it serves it again.
    if (c.served) {
      server.bodies[url] = kNewBuild;
    } else {
      server.bodies.erase(url);
    }
    // The check above ran on the fixture's executable; only staging gets the other path, so its
    // missing folder shows up as a write error.
    const std::string target = c.exe.empty() ? exe : c.exe;
    EXPECT_EQ(mvl_self_update_stage(&info, target.c_str(), error, sizeof error), c.result) << c.manifest;
    EXPECT_EQ(error, c.error) << c.manifest;
    EXPECT_FALSE(exists(target + ".new")) << c.manifest;
    EXPECT_FALSE(mvl_test::has_temporary(target + ".new")) << c.manifest;
  }
  // A size of 0 skips the size check.
  serve_manifest("{\"sha256\":\"" + d + "\",\"size\":0,\"url\":\"/b\"}");
  ASSERT_EQ(check(), 0);
  server.bodies[url] = kNewBuild;
  EXPECT_EQ(mvl_self_update_stage(&info, exe.c_str(), error, sizeof error), 0) << error;

  // A zeroed record, as if no check had run, has neither digest nor url and is refused before any
  // download.
  mvl_self_update_info empty{};
  EXPECT_EQ(mvl_self_update_stage(&empty, exe.c_str(), error, sizeof error), -1);
  EXPECT_EQ(mvl_self_update_stage(nullptr, exe.c_str(), error, sizeof error), -1);
  EXPECT_EQ(mvl_self_update_stage(&info, nullptr, error, sizeof error), -1);
}

TEST_F(SelfUpdate, MarkCurrentWritesTheSidecarThatTheNextCheckTrusts) {
  const std::string d = digest_of(kNewBuild);
  EXPECT_EQ(mvl_self_update_mark_current(exe.c_str(), d.c_str()), 0);
  EXPECT_EQ(mvl_test::read_text(dir.file("morvelan.version")), d + "\n");
  EXPECT_FALSE(mvl_test::has_temporary(dir.file("morvelan.version")));
  serve_manifest(manifest_for(kNewBuild));
  ASSERT_EQ(check(), 0);
  EXPECT_EQ(info.sidecar_valid, 1);
  // The executable was never replaced and still holds the old bytes, so the sidecar alone makes
  // the build count as current.
  EXPECT_EQ(info.update_available, 0);

  // A digest of 63 digits is refused with -1, like a null argument; -3 below means that the
  // sidecar could not be written.
  EXPECT_EQ(mvl_self_update_mark_current(exe.c_str(), d.substr(1).c_str()), -1);
  EXPECT_EQ(mvl_self_update_mark_current(nullptr, d.c_str()), -1);
  EXPECT_EQ(mvl_self_update_mark_current(exe.c_str(), nullptr), -1);
  EXPECT_EQ(mvl_self_update_mark_current("/nonexistent-folder/m", d.c_str()), -3);
}

TEST(RestartScript, BatchTextIsTheTenLinesByteForByte) {
  const std::string h(64, 'a');
  std::string text;
  ASSERT_TRUE(mvl::update::restart_batch_text("C:\\Program Files\\Morvelan\\morvelan.exe", h.c_str(), text));
  // The swap repeats once a second for as long as the .new file exists, because Windows does not
  // let a running program's file be replaced. With no .new file the loop ends at once. The
  // redirection stands before echo so that a digit at the end of the digest cannot be read as a
  // handle number. The empty quotes after start are the window title, without which the quoted
  // path would be taken for it. The script deletes itself last.
  EXPECT_EQ(text,
            "@echo off\r\n"
            "set \"EXE=C:\\Program Files\\Morvelan\\morvelan.exe\"\r\n"
            "set \"NEW=C:\\Program Files\\Morvelan\\morvelan.exe.new\"\r\n"
            "set \"VER=C:\\Program Files\\Morvelan\\morvelan.version\"\r\n"
            ":swap\r\n"
            "move /Y \"%NEW%\" \"%EXE%\" >nul 2>&1\r\n"
            "if exist \"%NEW%\" (timeout /t 1 /nobreak >nul & goto swap)\r\n"
            ">\"%VER%\" echo " + h + "\r\n"
            "start \"\" \"%EXE%\"\r\n"
            "del \"%~f0\"\r\n");

  // Inside the quotes '&' and ')' are plain characters; '%' is doubled so that
  // it stands for itself.
  ASSERT_TRUE(mvl::update::restart_batch_text("C:\\a&b)\\100%\\m.EXE", h.c_str(), text));
  // The folder 100% appears as 100%%, and the capital .EXE is dropped from the sidecar's name just
  // like a lowercase one.
  EXPECT_NE(text.find("set \"EXE=C:\\a&b)\\100%%\\m.EXE\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("set \"VER=C:\\a&b)\\100%%\\m.version\"\r\n"), std::string::npos);

  // What the quoting cannot carry, or a digest that is not one, is refused.
  for (const char* bad : {"C:\\a\"b\\m.exe", "C:\\a\r\nb\\m.exe", ""}) {
    EXPECT_FALSE(mvl::update::restart_batch_text(bad, h.c_str(), text)) << bad;
    // `text` held a complete script from the call before the loop, so a refusal must empty it and
    // not merely leave it alone.
    EXPECT_TRUE(text.empty());
  }
  // Capitals, one digit too few, one too many, and a right length with a character that would end
  // the echo command.
  for (const std::string& digest : {std::string(64, 'A'), std::string(63, 'a'), std::string(65, 'a'),
                                    std::string(63, 'a') + "&"}) {
    EXPECT_FALSE(mvl::update::restart_batch_text("C:\\m.exe", digest.c_str(), text)) << digest;
  }
}

TEST(RestartScript, RefusalsWriteNothing) {
  mvl_test::TempDir dir;
  const std::string exe = dir.file("app");
  mvl_self_update_info info{};
  char error[256] = "x";
  // The record was zeroed above, so the byte after these 64 still ends the string.
  std::memset(info.sha256, 'A', 64);  // uppercase is no digest
  // The script's ending depends on the platform's script kind, so the same test covers both.
  const char* script =
      mvl::platform::script_kind() == mvl::platform::ScriptKind::batch ? ".update.bat" : ".update.sh";
  EXPECT_EQ(mvl_self_update_restart(&info, exe.c_str(), error, sizeof error), -1);
  EXPECT_FALSE(exists(exe + script));
  EXPECT_EQ(mvl_self_update_restart(nullptr, exe.c_str(), error, sizeof error), -1);
  EXPECT_EQ(mvl_self_update_restart(&info, nullptr, error, sizeof error), -1);

  // Now the digest is valid, so the call gets as far as writing the script, where the missing
  // folder stops it with -3 before anything is started.
  std::memset(info.sha256, 'a', 64);
  EXPECT_EQ(mvl_self_update_restart(&info, "/nonexistent-folder/app", error, sizeof error), -3);
  EXPECT_EQ(std::string(error), std::string("cannot write /nonexistent-folder/app") + script);
}

}  // namespace
