/*
 * Tests the update of a set of files against a fake server whose answers are set in `bodies`:
 * reading a manifest, staging the downloads and moving them into place. The fixture serves file
 * bodies and a manifest, checks into the shared `info` record, and the tests pass that record on
 * to the download and then the commit. The order matters: the commit needs the .new copies that
 * the download leaves in the temporary folder, and the sweep clears the .old file that a commit
 * moved aside. Results are read from return codes, `error` and the files on disk.
 */
#include "update/mvl_update.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "tests/support/test_support.h"
#include "tests/update/fake_fetch.h"

namespace {

using update_test::digest_of;
using update_test::FakeServer;

const char* kManifestUrl = "https://updates.example.test/files.json";
const char* kBase = "https://updates.example.test/files";

// True for folders as well as files, which the folder.old expectation relies on. A path that stat
// fails on counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Google Test builds a new fixture for every test, so bodies, requests and files do not carry over
// between tests. Within one test they do: a body stays served until it is replaced or erased, and
// `info` keeps the result of the last check.
class MultiUpdate : public ::testing::Test {
 protected:
  void SetUp() override { server.install(); }

  // Serves `content` for `name` and returns the manifest entry naming it.
  std::string offer(const std::string& name, const std::string& content, bool with_size = false) {
    // The body and the digest come from the same string, so the download verifies unless the test
    // replaces the body afterwards.
    server.bodies[mvl_test::concat({kBase, "/", name})] = content;
    if (!with_size) return "\"" + name + "\":\"" + digest_of(content) + "\"";
    // A manifest entry has two accepted forms: a bare digest string, or an object holding the
    // digest and a size.
    return "\"" + name + "\":{\"sha256\":\"" + digest_of(content) + "\",\"size\":" + std::to_string(content.size()) +
           "}";
  }
  int check(const std::string& files, const char* installed = "1.0", const std::string& base = "") {
    // An empty `base` stands for kBase, so an empty base_url cannot be produced through this
    // helper.
    server.bodies[kManifestUrl] = "{\"version\":\"1.1\",\"base_url\":\"" + (base.empty() ? kBase : base) +
                                  "\",\"files\":{" + files + "}}";
    // Cleared so that a message printed by a failing assertion belongs to this call and not to an
    // earlier one.
    error[0] = '\0';
    return mvl_update_check(kManifestUrl, installed, dir.path().c_str(), &info, error, sizeof error);
  }

  FakeServer server;
  mvl_test::TempDir dir;
  mvl_update_info info{};
  char error[256] = {};
};

TEST_F(MultiUpdate, CheckAcceptsOnlyPlainNamesWithDigestsAndAtMostSixteen) {
  ASSERT_TRUE(mvl_test::write_text(dir.file("same.dat"), "unchanged"));
  ASSERT_TRUE(mvl_test::write_text(dir.file("old.dat"), "old content"));
  std::string files = offer("same.dat", "unchanged") + "," + offer("old.dat", "new content", true) + "," +
                      offer("missing.dat", "fresh");
  // Refused names and values, none of which count towards the sixteen.
  for (const char* bad : {"a..b", "sub/x", "c:x", "back\\\\slash", ""}) files += "," + offer(bad, "z");
  // A digest of the wrong length, a number, and a list, which is refused even though it holds a
  // proper digest.
  files += ",\"short.dat\":\"abc\",\"number.dat\":5,\"list.dat\":[\"" + digest_of("q") + "\"]";
  // With the three .dat files this makes 3 + 14 = 17 acceptable entries, one too many. extra0
  // lands in slot 3, so slot 15 holds extra12 and extra13 is dropped.
  for (int i = 0; i < 14; ++i) files += "," + offer("extra" + std::to_string(i), "e");
  ASSERT_EQ(check(files), 0) << error;

  ASSERT_EQ(info.count, 16);
  EXPECT_STREQ(info.version, "1.1");
  EXPECT_STREQ(info.base_url, kBase);
  EXPECT_EQ(info.newer, 1);
  EXPECT_STREQ(info.files[0].name, "same.dat");
  EXPECT_EQ(info.files[0].needs_update, 0);
  EXPECT_STREQ(info.files[1].name, "old.dat");
  EXPECT_EQ(info.files[1].needs_update, 1);
  EXPECT_EQ(info.files[1].size, std::strlen("new content"));
  EXPECT_STREQ(info.files[2].name, "missing.dat");
  EXPECT_EQ(info.files[2].needs_update, 1);
  EXPECT_STREQ(info.files[15].name, "extra12");  // the 17th acceptable file is left out
  // old.dat and missing.dat make the 2; the 13 kept extras, extra0 to extra12, are absent from the
  // folder and need an update too.
  EXPECT_EQ(info.changed, 2 + 13);

  ASSERT_EQ(check(offer("a", "x"), "1.1"), 0);
  EXPECT_EQ(info.newer, 0);
  // With no installed version to compare against, the manifest's version counts as newer.
  ASSERT_EQ(check(offer("a", "x"), nullptr), 0);
  EXPECT_EQ(info.newer, 1);
}

TEST_F(MultiUpdate, CheckRefusals) {
  struct Case {
    std::string manifest;
    int result;
    std::string error;
  };
  // -6 stands for a failed fetch, -1 for a manifest that arrived but was refused. A version given
  // as a number counts as no version.
  const Case cases[] = {
      {"", -6, std::string("cannot fetch ") + kManifestUrl},
      {"{", -1, "manifest is not JSON: JSON: unterminated object at byte 1"},
      {"\"text\"", -1, "manifest root is not an object"},
      {"{\"files\":{\"a\":\"" + digest_of("a") + "\"}}", -1, "manifest has no version"},
      {"{\"version\":1}", -1, "manifest has no version"},
  };
  for (const Case& c : cases) {
    if (c.manifest.empty()) {
      server.bodies.erase(kManifestUrl);
    } else {
      server.bodies[kManifestUrl] = c.manifest;
    }
    EXPECT_EQ(mvl_update_check(kManifestUrl, "1", dir.path().c_str(), &info, error, sizeof error), c.result);
    EXPECT_EQ(error, c.error);
  }
  // Four bytes of 0x33 read as the int 0x33333333, so an unchanged count shows that the null URL
  // was refused before the record was cleared or filled.
  std::memset(&info, 0x33, sizeof info);
  EXPECT_EQ(mvl_update_check(nullptr, "1", nullptr, &info, error, sizeof error), -1);
  EXPECT_EQ(info.count, 0x33333333);
  EXPECT_EQ(mvl_update_check(kManifestUrl, "1", nullptr, nullptr, error, sizeof error), -1);

  // Without "files" the manifest is fine and lists nothing.
  server.bodies[kManifestUrl] = "{\"version\":\"2\"}";
  EXPECT_EQ(mvl_update_check(kManifestUrl, "1", dir.path().c_str(), &info, error, sizeof error), 0);
  EXPECT_EQ(info.count, 0);
}

TEST_F(MultiUpdate, DownloadStagesVerifiedFilesAndStopsAtTheFirstFailure) {
  ASSERT_EQ(check(offer("a.dat", "A2") + "," + offer("b.dat", "B2", true)), 0);
  EXPECT_EQ(mvl_update_download(&info, dir.path().c_str(), error, sizeof error), 2) << error;
  EXPECT_EQ(mvl_test::read_text(dir.file("a.dat.new")), "A2");
  EXPECT_EQ(mvl_test::read_text(dir.file("b.dat.new")), "B2");
  // Files are fetched in manifest order, so the last request is for the second entry.
  EXPECT_EQ(server.requests.back(), std::string(kBase) + "/b.dat");

  // A base_url ending in '/' gets no second slash.
  ASSERT_EQ(check(offer("c.dat", "C"), "1.0", std::string(kBase) + "/"), 0);
  // c.dat is served under the URL with a single slash; a doubled slash would ask for a path that
  // has no body.
  EXPECT_EQ(mvl_update_download(&info, dir.path().c_str(), error, sizeof error), 1) << error;

  struct Case {
    const char* body;  // what the server sends for b.dat (null: nothing)
    std::string error;
  };
  const Case cases[] = {
      {"tampered", "b.dat: hash mismatch, refusing it"},
      {nullptr, std::string("cannot fetch ") + kBase + "/b.dat"},
  };
  for (const Case& c : cases) {
    // Both staged files are removed in each round, or copies left by the download above would
    // decide the exists() checks.
    std::remove(dir.file("a.dat.new").c_str());
    ASSERT_EQ(check(offer("a.dat", "A2") + "," + offer("b.dat", "B2")), 0);
    if (c.body) {
      // This must follow check(), because offer() has just served the right bytes for b.dat again.
      server.bodies[std::string(kBase) + "/b.dat"] = c.body;
    } else {
      server.bodies.erase(std::string(kBase) + "/b.dat");
    }
    std::remove(dir.file("b.dat.new").c_str());
    // A failure makes the result 0, not the 1 file already staged.
    EXPECT_EQ(mvl_update_download(&info, dir.path().c_str(), error, sizeof error), 0);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(exists(dir.file("a.dat.new")));  // staged before the failure: stays
    EXPECT_FALSE(exists(dir.file("b.dat.new")));
  }

  // A size that differs from the download.
  ASSERT_EQ(check("\"s.dat\":{\"sha256\":\"" + digest_of("S") + "\",\"size\":2}"), 0);
  // The digest matches this one byte, so the promised size of 2 is the sole ground for refusal.
  server.bodies[std::string(kBase) + "/s.dat"] = "S";
  EXPECT_EQ(mvl_update_download(&info, dir.path().c_str(), error, sizeof error), 0);
  EXPECT_STREQ(error, "s.dat: size mismatch");

  ASSERT_EQ(check(offer("a.dat", "A2"), "1.0", " "), 0);
  // Emptied by hand, since check() would turn an empty base into kBase.
  info.base_url[0] = '\0';
  EXPECT_EQ(mvl_update_download(&info, dir.path().c_str(), error, sizeof error), 0);
  EXPECT_STREQ(error, "no base_url to download from");
  EXPECT_EQ(mvl_update_download(nullptr, dir.path().c_str(), error, sizeof error), 0);
}

TEST_F(MultiUpdate, CommitInstallsMovesTheRunningFileAsideAndSweepRemovesIt) {
  ASSERT_TRUE(mvl_test::write_text(dir.file("app"), "running app v1"));
  ASSERT_TRUE(mvl_test::write_text(dir.file("lib.dat"), "lib v1"));
  ASSERT_TRUE(mvl_test::write_text(dir.file("keep.dat"), "same"));
  ASSERT_EQ(check(offer("app", "app v2") + "," + offer("lib.dat", "lib v2") + "," + offer("keep.dat", "same")), 0);
  ASSERT_EQ(info.changed, 2);

  // Without staged copies nothing moves.
  EXPECT_EQ(mvl_update_commit(&info, dir.path().c_str(), "app", error, sizeof error), -6);
  EXPECT_STREQ(error, "app was never staged");
  EXPECT_EQ(mvl_test::read_text(dir.file("app")), "running app v1");

  ASSERT_EQ(mvl_update_download(&info, dir.path().c_str(), error, sizeof error), 2);
  // A leftover .old file must not block the commit: the running file's move aside replaces it.
  ASSERT_TRUE(mvl_test::write_text(dir.file("app.old"), "from an earlier run"));
  ASSERT_EQ(mvl_update_commit(&info, dir.path().c_str(), "app", error, sizeof error), 0) << error;
  EXPECT_EQ(mvl_test::read_text(dir.file("app")), "app v2");
  EXPECT_EQ(mvl_test::read_text(dir.file("app.old")), "running app v1");
  EXPECT_EQ(mvl_test::read_text(dir.file("lib.dat")), "lib v2");
  // lib.dat is not the running file, so it is replaced directly and leaves no .old copy.
  EXPECT_FALSE(exists(dir.file("lib.dat.old")));
  EXPECT_FALSE(exists(dir.file("app.new")));
  EXPECT_EQ(mvl_test::read_text(dir.file("keep.dat")), "same");

  // The sweep deletes moved-aside files only, never folders.
  ASSERT_TRUE(mvl_test::make_folder(dir.file("folder.old")));
  mvl_update_sweep(dir.path().c_str());
  EXPECT_FALSE(exists(dir.file("app.old")));
  EXPECT_TRUE(exists(dir.file("folder.old")));
  EXPECT_TRUE(exists(dir.file("app")));
  EXPECT_TRUE(exists(dir.file("lib.dat")));

  EXPECT_EQ(mvl_update_commit(nullptr, dir.path().c_str(), nullptr, error, sizeof error), -1);
  // A record that lists no files is a successful commit with nothing to do, unlike a null record.
  mvl_update_info none{};
  EXPECT_EQ(mvl_update_commit(&none, dir.path().c_str(), nullptr, error, sizeof error), 0);
}

TEST_F(MultiUpdate, CommitReportsAMoveThatFails) {
  // The running file is not there to move aside.
  ASSERT_EQ(check(offer("app", "app v2")), 0);
  ASSERT_EQ(mvl_update_download(&info, dir.path().c_str(), error, sizeof error), 1);
  EXPECT_EQ(mvl_update_commit(&info, dir.path().c_str(), "app", error, sizeof error), -3);
  EXPECT_STREQ(error, "cannot move the running app aside");

  // A folder where the file goes cannot be replaced.
  ASSERT_TRUE(mvl_test::make_folder(dir.file("app")));
  ASSERT_TRUE(mvl_test::write_text(dir.file("app/inside"), "x"));
  // The null name skips the move aside, leaving the folder in the way. The install message, rather
  // than the "never staged" one, shows that app.new survived the failed commit above.
  EXPECT_EQ(mvl_update_commit(&info, dir.path().c_str(), nullptr, error, sizeof error), -3);
  EXPECT_STREQ(error, "cannot install app");
}

}  // namespace
