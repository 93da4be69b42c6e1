// The virtual file system: search order, display texts, reads and their
// failures, unmounting.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>
#include <string>

#include "content/vyn_registry_internal.h"
#include "tests/content/vyn_test_support.h"

namespace {

using vyn_test::put;

class Vfs : public ::testing::Test {
 protected:
  void SetUp() override { r_ = vyn_test::make_registry(); }
  void TearDown() override { vyn_destroy(r_); }

  std::string resolve(const char* path) {
    char buf[256];
    std::memset(buf, 'x', sizeof buf);
    return vyn_resolve(r_, path, buf, sizeof buf);
  }
  std::string read(const char* path) {
    std::string out(256, '\0');
    const uint64_t n = vyn_read_file(r_, path, out.data(), out.size());
    out.resize(std::min<uint64_t>(n, out.size()));
    return out;
  }
  // A pack of `files` (name, content) written at dir/name.
  std::string make_pack(const std::string& name, std::initializer_list<std::pair<const char*, const char*>> files) {
    vyn_test::RawPack p;
    for (const auto& [n, c] : files) p.add(n, c);
    std::sort(p.entries.begin(), p.entries.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    p.place();
    const std::string path = dir_.file(name);
    vyn_test::write_pack(path, p);
    return path;
  }

  mvl_test::TempDir dir_;
  vyn_registry* r_ = nullptr;
};

}  // namespace

TEST_F(Vfs, PriorityThenLaterMountAnswers) {
  put(dir_.path(), "low/a.txt", "low");
  put(dir_.path(), "high/a.txt", "high");
  put(dir_.path(), "late/a.txt", "late");
  ASSERT_EQ(vyn_mount_dir(r_, dir_.file("high").c_str(), 5), 0);
  ASSERT_EQ(vyn_mount_dir(r_, dir_.file("low").c_str(), 0), 0);
  EXPECT_EQ(read("a.txt"), "high");  // 5 beats 0 though mounted first
  ASSERT_EQ(vyn_mount_dir(r_, dir_.file("late").c_str(), 5), 0);
  EXPECT_EQ(read("a.txt"), "late");  // equal priority: the later mount

  // A pack against folders: priority first whatever the kind, then the later.
  const std::string p = make_pack("p.pack", {{"a.txt", "pack"}});
  ASSERT_EQ(vyn_mount_pack(r_, p.c_str(), 4), 0);
  EXPECT_EQ(read("a.txt"), "late");
  ASSERT_EQ(vyn_mount_pack(r_, p.c_str(), 5), 0);
  EXPECT_EQ(read("a.txt"), "pack");
  EXPECT_EQ(resolve("a.txt"), p + ":a.txt");
  ASSERT_EQ(vyn_mount_dir(r_, dir_.file("low").c_str(), 5), 0);
  EXPECT_EQ(read("a.txt"), "low");
  ASSERT_EQ(vyn_mount_pack(r_, p.c_str(), -1), 0);
  EXPECT_EQ(read("a.txt"), "low");  // negative priorities sort below
}

TEST_F(Vfs, DisplayTextsAndNormalisedLookups) {
  put(dir_.path(), "assets/models/a.glb", "model");
  ASSERT_EQ(vyn_mount_dir(r_, (dir_.file("assets") + "//").c_str(), 0), 0);
  const std::string folder = dir_.file("assets");
  EXPECT_EQ(resolve("models/a.glb"), folder + "/models/a.glb");  // one separator
  EXPECT_EQ(resolve("\\models\\x\\..\\a.glb"), folder + "/models/a.glb");
  EXPECT_EQ(resolve("missing.glb"), "");
  EXPECT_EQ(resolve("models"), "");  // a folder is not a file
  EXPECT_EQ(resolve(""), "");
  EXPECT_EQ(vyn_exists(r_, "./models/a.glb"), 1);
  EXPECT_EQ(vyn_exists(r_, "models"), 0);
  // The folder's file system decides: case counts on POSIX, not on Windows.
  EXPECT_EQ(vyn_exists(r_, "Models/A.glb"), mvl_test::on_windows() ? 1 : 0);

  char small[8];
  EXPECT_EQ(std::string(vyn_resolve(r_, "models/a.glb", small, sizeof small)), folder.substr(0, 7));
  EXPECT_STREQ(vyn_resolve(r_, "models/a.glb", small, 0), "");
  EXPECT_STREQ(vyn_resolve(nullptr, "a", small, sizeof small), "");
  EXPECT_STREQ(vyn_resolve(r_, nullptr, small, sizeof small), "");
  EXPECT_STREQ(vyn_resolve(r_, "a", nullptr, 8), "");
  EXPECT_EQ(vyn_exists(nullptr, "a"), 0);
  EXPECT_EQ(vyn_exists(r_, nullptr), 0);
}

TEST_F(Vfs, ReadCopiesUpToCapAndReturnsTheSize) {
  put(dir_.path(), "d/hundred.bin", std::string(100, 'h'));
  put(dir_.path(), "d/empty.bin", "");
  ASSERT_EQ(vyn_mount_dir(r_, dir_.file("d").c_str(), 0), 0);
  const std::string p = make_pack("p.pack", {{"packed.bin", "0123456789abcdef"}});
  ASSERT_EQ(vyn_mount_pack(r_, p.c_str(), 0), 0);

  char buf[16];
  std::memset(buf, '-', sizeof buf);
  EXPECT_EQ(vyn_read_file(r_, "hundred.bin", buf, 10), 100u);
  EXPECT_EQ(std::string(buf, 11), std::string(10, 'h') + "-");
  EXPECT_EQ(vyn_read_file(r_, "hundred.bin", nullptr, 50), 100u);
  EXPECT_EQ(vyn_read_file(r_, "hundred.bin", buf, 0), 100u);
  EXPECT_EQ(vyn_read_file(r_, "packed.bin", buf, 4), 16u);
  EXPECT_EQ(std::string(buf, 4), "0123");

  vyn_mount_dir(r_, dir_.file("missing").c_str(), 0);  // leaves a last error
  const std::string before = vyn_last_error(r_);
  EXPECT_EQ(vyn_read_file(r_, "empty.bin", buf, sizeof buf), 0u);
  EXPECT_EQ(vyn_last_error(r_), before);  // an empty file is no failure
  EXPECT_EQ(vyn_read_file(r_, "nowhere.bin", buf, sizeof buf), 0u);
  EXPECT_STREQ(vyn_last_error(r_), "not found in any mounted source");
  EXPECT_EQ(vyn_read_file(nullptr, "a", buf, 1), 0u);
  EXPECT_EQ(vyn_read_file(r_, nullptr, buf, 1), 0u);
}

// A symbolic link inside a mounted folder that leads out of it (up -> ..,
// then up/secret.txt) reads nothing, as "../secret.txt" reads nothing: what
// lies outside is not in the mount, and a later mount that holds the name
// answers instead. A link that stays inside is followed.
TEST_F(Vfs, LinksLeadingOutOfAFolderAreNotInIt) {
  put(dir_.path(), "project/assets/sub/in.txt", "in");
  put(dir_.path(), "project/secret.txt", "secret");
  put(dir_.path(), "other/up/secret.txt", "other");
  const std::string assets = dir_.file("project/assets");
  if (!mvl_test::make_symlink("..", assets + "/up")) GTEST_SKIP() << "no symbolic links on this system";
  ASSERT_TRUE(mvl_test::make_symlink("../secret.txt", assets + "/leak.txt"));
  ASSERT_TRUE(mvl_test::make_symlink("sub", assets + "/same"));
  ASSERT_EQ(vyn_mount_dir(r_, assets.c_str(), 0), 0);
  for (const char* path : {"up/secret.txt", "leak.txt", "../secret.txt", "same/../up/secret.txt"}) {
    EXPECT_EQ(vyn_read_file(r_, path, nullptr, 0), 0u) << path;
    EXPECT_STREQ(vyn_last_error(r_), "not found in any mounted source") << path;
    EXPECT_EQ(vyn_exists(r_, path), 0) << path;
    EXPECT_EQ(resolve(path), "") << path;
  }
  EXPECT_EQ(read("same/in.txt"), "in");
  ASSERT_EQ(vyn_mount_dir(r_, dir_.file("other").c_str(), -1), 0);
  EXPECT_EQ(read("up/secret.txt"), "other");
}

TEST_F(Vfs, PackLookupComparesTheOneEntryItFinds) {
  // An entry under the id of "x.glb" but named "y.glb": neither name is found.
  vyn_test::RawPack p;
  p.add("y.glb", "yyy");
  p.entries[0].id = vyn_id_from_path("x.glb");
  p.place();
  vyn_test::write_pack(dir_.file("odd.pack"), p);
  ASSERT_EQ(vyn_mount_pack(r_, dir_.file("odd.pack").c_str(), 9), 0);
  EXPECT_EQ(vyn_exists(r_, "x.glb"), 0);
  EXPECT_EQ(vyn_exists(r_, "y.glb"), 0);
  // The next mount answers instead.
  put(dir_.path(), "d/x.glb", "folder");
  ASSERT_EQ(vyn_mount_dir(r_, dir_.file("d").c_str(), 0), 0);
  EXPECT_EQ(read("x.glb"), "folder");
}

TEST_F(Vfs, MountFailures) {
  put(dir_.path(), "file.txt", "x");
  struct Case {
    std::string path;
    bool pack;
    int32_t code;
    std::string error;
  };
  mvl_test::write_text(dir_.file("bad.pack"), std::string(40, 'B'));
  std::vector<Case> cases = {
      {dir_.file("x"), false, -3, "not a directory: " + dir_.file("x")},
      {dir_.file("file.txt"), false, -3, "not a directory: " + dir_.file("file.txt")},
      {dir_.file("x"), true, -5, "cannot mount " + dir_.file("x") + ": cannot open"},
      {dir_.path(), true, -5, "cannot mount " + dir_.path() + ": cannot open"},
      {dir_.file("bad.pack"), true, -5, "cannot mount " + dir_.file("bad.pack") + ": not a pack file"},
  };
  const std::string fifo = dir_.file("fifo.pack");
  if (mvl_test::make_fifo(fifo)) {
    cases.push_back({fifo, true, -5, "cannot mount " + fifo + ": cannot open"});  // never waits for a writer
  }
  for (const Case& c : cases) {
    EXPECT_EQ(c.pack ? vyn_mount_pack(r_, c.path.c_str(), 0) : vyn_mount_dir(r_, c.path.c_str(), 0), c.code) << c.path;
    EXPECT_EQ(vyn_last_error(r_), c.error);
  }
  EXPECT_TRUE(r_->mounts.empty());  // a failed mount changes nothing
  EXPECT_EQ(r_->mount_counter, 0u);
  EXPECT_EQ(vyn_mount_dir(nullptr, "x", 0), -1);
  EXPECT_EQ(vyn_mount_dir(r_, nullptr, 0), -1);
  EXPECT_EQ(vyn_mount_pack(nullptr, "x", 0), -1);
  EXPECT_EQ(vyn_mount_pack(r_, nullptr, 0), -1);
  vyn_unmount_all(nullptr);
}

TEST_F(Vfs, ReadFailuresInsideAPackAndOnDisk) {
  // An entry that claims more bytes than the file holds fails before any
  // buffer is sized from it.
  vyn_test::RawPack p;
  p.add("ok.bin", "fine");
  p.add("huge.bin", "");
  std::sort(p.entries.begin(), p.entries.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  p.place();
  for (auto& e : p.entries) {
    if (e.size == 0) e.size = uint64_t(1) << 40;
  }
  vyn_test::write_pack(dir_.file("p.pack"), p);
  ASSERT_EQ(vyn_mount_pack(r_, dir_.file("p.pack").c_str(), 0), 0);
  EXPECT_EQ(read("ok.bin"), "fine");
  EXPECT_EQ(vyn_read_file(r_, "huge.bin", nullptr, 0), 0u);
  EXPECT_STREQ(vyn_last_error(r_), "short read inside pack");

  // A folder file of 2 GiB (a sparse one) is past what a read takes whole.
  const std::string big = dir_.file("d/big.bin");
  std::filesystem::create_directories(dir_.file("d"));
  {
    mvl::platform::File f;
    ASSERT_TRUE(f.create(big.c_str()));
    ASSERT_TRUE(f.seek((uint64_t(1) << 31) - 1));
    ASSERT_TRUE(f.write("z", 1));
  }
  ASSERT_EQ(vyn_mount_dir(r_, dir_.file("d").c_str(), 0), 0);
  EXPECT_EQ(vyn_read_file(r_, "big.bin", nullptr, 0), 0u);
  EXPECT_EQ(vyn_last_error(r_), "cannot size " + dir_.file("d") + "/big.bin");
}

TEST_F(Vfs, UnmountingKeepsAReadsPackAliveAndClosesItsFile) {
  const std::string p = make_pack("p.pack", {{"a.bin", "aaa"}});
  ASSERT_EQ(vyn_mount_pack(r_, p.c_str(), 0), 0);
  vyn::Lookup found;
  {
    std::lock_guard<std::mutex> lock(r_->mutex);
    ASSERT_TRUE(vyn::resolve_locked(r_, "a.bin", &found));
  }
  vyn_unmount_all(r_);
  // The read that resolved before the unmount still holds the record.
  ASSERT_NE(found.pack, nullptr);
  EXPECT_EQ(found.pack->path, p);
  EXPECT_FALSE(found.pack->file.is_open());
  EXPECT_EQ(vyn_exists(r_, "a.bin"), 0);
  EXPECT_EQ(vyn_read_file(r_, "a.bin", nullptr, 0), 0u);
  EXPECT_STREQ(vyn_last_error(r_), "not found in any mounted source");
  // The counter goes on: a new mount is still the latest.
  ASSERT_EQ(vyn_mount_pack(r_, p.c_str(), 0), 0);
  EXPECT_EQ(r_->mounts[0].order, 1u);
  EXPECT_EQ(read("a.bin"), "aaa");
}
