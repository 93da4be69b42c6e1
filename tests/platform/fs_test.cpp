#include "platform/mvl_fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

using mvl::platform::read_file;
using mvl::platform::ReadStatus;
using mvl::platform::write_file_atomic;

namespace {

// Names in a folder other than `keep`: what a save left behind.
std::vector<std::string> others(const mvl_test::TempDir& dir, const std::vector<std::string>& keep) {
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) left.push_back(name);
  }
  return left;
}

}  // namespace

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporary) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("a.txt");
  ASSERT_TRUE(mvl_test::write_text(path, "old content that is longer"));
  ASSERT_TRUE(write_file_atomic(path.c_str(), "new", 3));
  EXPECT_EQ(mvl_test::read_text(path), "new");
  EXPECT_EQ(others(dir, {"a.txt"}), std::vector<std::string>{});

  ASSERT_TRUE(write_file_atomic(path.c_str(), nullptr, 0));
  EXPECT_EQ(mvl_test::read_text(path), "");
}

TEST(AtomicWrite, FailureKeepsTargetAndRemovesTemporary) {
  mvl_test::TempDir dir;
  // A non-empty folder cannot be replaced by a file: the rename fails.
  const std::string target = dir.file("folder");
  std::filesystem::create_directory(target);
  ASSERT_TRUE(mvl_test::write_text(target + "/inside", "x"));
  EXPECT_FALSE(write_file_atomic(target.c_str(), "data", 4));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(mvl_test::read_text(target + "/inside"), "x");
  EXPECT_EQ(others(dir, {"folder"}), std::vector<std::string>{});

  // A missing parent folder fails before anything is written.
  EXPECT_FALSE(write_file_atomic(dir.file("missing/x.txt").c_str(), "data", 4));
  EXPECT_FALSE(write_file_atomic(nullptr, "data", 4));
  EXPECT_FALSE(write_file_atomic("", "data", 4));
}

// A new file appears whole and only where nothing was: an existing file, a
// folder or a link (dangling or not) at the name is left as it was.
TEST(NewFileWrite, CreatesOnlyWhereNothingIs) {
  using mvl::platform::write_file_new;
  mvl_test::TempDir dir;
  const std::string fresh = dir.file("fresh.js");
  ASSERT_TRUE(write_file_new(fresh.c_str(), "body", 4));
  EXPECT_EQ(mvl_test::read_text(fresh), "body");
  EXPECT_FALSE(write_file_new(fresh.c_str(), "other", 5));
  EXPECT_EQ(mvl_test::read_text(fresh), "body");

  const std::string folder = dir.file("folder");
  std::filesystem::create_directory(folder);
  EXPECT_FALSE(write_file_new(folder.c_str(), "x", 1));
  const std::string dangling = dir.file("dangling");
  if (mvl_test::make_symlink(dir.file("nowhere"), dangling)) {
    EXPECT_FALSE(write_file_new(dangling.c_str(), "x", 1));
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
  }
  EXPECT_FALSE(write_file_new(dir.file("missing/x.js").c_str(), "x", 1));
  EXPECT_FALSE(write_file_new(nullptr, "x", 1));
  EXPECT_EQ(others(dir, {"fresh.js", "folder", "dangling"}), std::vector<std::string>{});
}

// A link planted where a save once put its temporary file ("<path>.tmp")
// must neither be written through nor end up as the saved file: a hard link
// to another file (which truncating the name would empty), and a symbolic
// link where the system makes them.
TEST(AtomicWrite, PlantedLinkIsLeftAlone) {
  namespace fs = std::filesystem;
  for (const bool hard : {true, false}) {
    mvl_test::TempDir dir;
    const std::string path = dir.file("scene.txt");
    const std::string victim = dir.file("victim.txt");
    const std::string planted = path + ".tmp";
    ASSERT_TRUE(mvl_test::write_text(path, "old"));
    ASSERT_TRUE(mvl_test::write_text(victim, "precious"));
    if (hard) {
      std::error_code ec;
      fs::create_hard_link(victim, planted, ec);
      ASSERT_FALSE(ec) << ec.message();
    } else if (!mvl_test::make_symlink(victim, planted)) {
      continue;
    }

    ASSERT_TRUE(write_file_atomic(path.c_str(), "saved", 5)) << hard;
    EXPECT_EQ(mvl_test::read_text(victim), "precious") << hard;
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular) << hard;
    EXPECT_EQ(mvl_test::read_text(path), "saved") << hard;
    EXPECT_EQ(fs::symlink_status(planted).type(), hard ? fs::file_type::regular : fs::file_type::symlink) << hard;
    EXPECT_EQ(mvl_test::read_text(planted), "precious") << hard;
    EXPECT_EQ(others(dir, {"scene.txt", "victim.txt", "scene.txt.tmp"}), std::vector<std::string>{}) << hard;
  }
}

// Two savers of one path and a reader: every read, and the file after every
// save, holds one of the two contents whole. On Windows a file cannot be
// replaced while it is open, so a save waits out the reads (for a second at
// most): the reader there leaves a moment between its reads.
TEST(AtomicWrite, ConcurrentSavesLeaveOneWholeContent) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("shared.txt");
  const std::string contents[2] = {std::string(40000, 'a'), std::string(50000, 'b')};
  ASSERT_TRUE(write_file_atomic(path.c_str(), contents[0].data(), contents[0].size()));
  std::atomic<int> bad{0};
  std::atomic<bool> done{false};
  auto whole = [&] {
    std::vector<uint8_t> bytes;
    if (read_file(path.c_str(), 1u << 20, bytes) != ReadStatus::ok) return false;
    const std::string s(bytes.begin(), bytes.end());
    return s == contents[0] || s == contents[1];
  };
  auto saver = [&](int which) {
    for (int i = 0; i < 1000; ++i) {
      if (!write_file_atomic(path.c_str(), contents[which].data(), contents[which].size())) ++bad;
      if (!whole()) ++bad;
    }
  };
  std::thread reader([&] {
    while (!done) {
      if (!whole()) ++bad;
      if (mvl_test::on_windows()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::thread a(saver, 0), b(saver, 1);
  a.join();
  b.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(others(dir, {"shared.txt"}), std::vector<std::string>{});
}

TEST(ReadFile, StatusesAndBound) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("b.bin");
  ASSERT_TRUE(mvl_test::write_text(path, "12345"));

  std::vector<uint8_t> out{9, 9};
  EXPECT_EQ(read_file(path.c_str(), 5, out), ReadStatus::ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), "12345");

  EXPECT_EQ(read_file(path.c_str(), 4, out), ReadStatus::too_large);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(read_file(dir.file("none").c_str(), 100, out), ReadStatus::cannot_open);
  EXPECT_EQ(read_file(dir.path().c_str(), 100, out), ReadStatus::not_regular);
  EXPECT_EQ(read_file(nullptr, 100, out), ReadStatus::cannot_open);

  EXPECT_TRUE(mvl::platform::is_regular_file(path.c_str()));
  EXPECT_FALSE(mvl::platform::is_regular_file(dir.path().c_str()));
  EXPECT_FALSE(mvl::platform::is_regular_file(dir.file("none").c_str()));

  // A FIFO without a writer must neither block nor be read.
  const std::string fifo = dir.file("pipe");
  if (mvl_test::make_fifo(fifo)) {
    EXPECT_EQ(read_file(fifo.c_str(), 100, out), ReadStatus::not_regular);
    EXPECT_FALSE(mvl::platform::is_regular_file(fifo.c_str()));
  }
}

TEST(FileIdentity, SameFileThroughAnyName) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("a.txt");
  ASSERT_TRUE(mvl_test::write_text(path, "a"));
  ASSERT_TRUE(mvl_test::write_text(dir.file("b.txt"), "a"));
  ASSERT_TRUE(mvl_test::make_folder(dir.file("sub")));
  std::error_code ec;
  std::filesystem::create_hard_link(path, dir.file("hard"), ec);
  ASSERT_FALSE(ec) << ec.message();
  std::vector<const char*> names = {"./a.txt", "sub/../a.txt", "hard", "sub\\..\\a.txt"};
  if (mvl_test::make_symlink(path, dir.file("sub/link"))) {
    names.push_back("sub/link");
    names.push_back(".//sub/./link");
  }
  mvl::platform::FileId id, other;
  ASSERT_TRUE(mvl::platform::file_identity(path.c_str(), &id));
  for (const char* name : names) {
    ASSERT_TRUE(mvl::platform::file_identity(dir.file(name).c_str(), &other)) << name;
    EXPECT_TRUE(other == id) << name;
  }
  ASSERT_TRUE(mvl::platform::file_identity(dir.file("b.txt").c_str(), &other));
  EXPECT_FALSE(other == id);
  EXPECT_FALSE(mvl::platform::file_identity(dir.file("none").c_str(), &other));
  EXPECT_FALSE(mvl::platform::file_identity(nullptr, &other));
}
