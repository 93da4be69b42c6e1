#include "platform/mvl_fs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(AtomicWrite, KeepsTheTargetsPermissions) {
  mvl_test::TempDir dir;
  const std::string secret = dir.file("secret.txt");
  ASSERT_TRUE(mvl_test::write_text(secret, "old"));
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  ASSERT_TRUE(write_file_atomic(secret.c_str(), "new", 3));
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const mode_t mask = ::umask(022);
  const std::string fresh = dir.file("fresh.txt");
  ASSERT_TRUE(write_file_atomic(fresh.c_str(), "x", 1));
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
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
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(write_file_new(dangling.c_str(), "x", 1));
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
  EXPECT_FALSE(write_file_new(dir.file("missing/x.js").c_str(), "x", 1));
  EXPECT_FALSE(write_file_new(nullptr, "x", 1));
  EXPECT_EQ(others(dir, {"fresh.js", "folder", "dangling"}), std::vector<std::string>{});
}

// A link planted where a save once put its temporary file must neither be
// written through nor end up as the saved file.
TEST(AtomicWrite, PlantedLinkIsLeftAlone) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("scene.txt");
  const std::string victim = dir.file("victim.txt");
  ASSERT_TRUE(mvl_test::write_text(path, "old"));
  ASSERT_TRUE(mvl_test::write_text(victim, "precious"));
  ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);

  ASSERT_TRUE(write_file_atomic(path.c_str(), "saved", 5));
  EXPECT_EQ(mvl_test::read_text(victim), "precious");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(mvl_test::read_text(path), "saved");
  ASSERT_EQ(::lstat((path + ".tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Two savers of one path and a reader: every read, and the file after every
// save, holds one of the two contents whole.
TEST(AtomicWrite, ConcurrentSavesLeaveOneWholeContent) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("shared.txt");
  const std::string contents[2] = {std::string(40000, 'a'), std::string(50000, 'b')};
  ASSERT_TRUE(write_file_atomic(path.c_str(), contents[0].data(), contents[0].size()));
  std::atomic<int> bad{0};
  std::atomic<bool> done{false};
  auto whole = [&](const std::string& s) { return s == contents[0] || s == contents[1]; };
  auto saver = [&](int which) {
    for (int i = 0; i < 1000; ++i) {
      if (!write_file_atomic(path.c_str(), contents[which].data(), contents[which].size())) ++bad;
      if (!whole(mvl_test::read_text(path))) ++bad;
    }
  };
  std::thread reader([&] {
    while (!done) {
      if (!whole(mvl_test::read_text(path))) ++bad;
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

// A process killed at any moment of a save leaves the target whole: at worst
// a temporary file stays behind.
TEST(AtomicWrite, KilledSaverNeverBreaksTheTarget) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("killed.txt");
  const std::string contents[2] = {std::string(300000, 'x'), std::string(200000, 'y')};
  ASSERT_TRUE(write_file_atomic(path.c_str(), contents[0].data(), contents[0].size()));
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) write_file_atomic(path.c_str(), contents[i & 1].data(), contents[i & 1].size());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + 1500 * round));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string now = mvl_test::read_text(path);
    EXPECT_TRUE(now == contents[0] || now == contents[1]) << "round " << round << ": " << now.size() << " bytes";
  }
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

  // A FIFO without a writer must neither block nor be read.
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_file(fifo.c_str(), 100, out), ReadStatus::not_regular);

  EXPECT_TRUE(mvl::platform::is_regular_file(path.c_str()));
  EXPECT_FALSE(mvl::platform::is_regular_file(fifo.c_str()));
  EXPECT_FALSE(mvl::platform::is_regular_file(dir.path().c_str()));
}

TEST(FileIdentity, SameFileThroughAnyName) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("a.txt");
  ASSERT_TRUE(mvl_test::write_text(path, "a"));
  ASSERT_TRUE(mvl_test::write_text(dir.file("b.txt"), "a"));
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(path.c_str(), dir.file("sub/link").c_str()), 0);
  ASSERT_EQ(::link(path.c_str(), dir.file("hard").c_str()), 0);
  mvl::platform::FileId id, other;
  ASSERT_TRUE(mvl::platform::file_identity(path.c_str(), &id));
  for (const char* name : {"./a.txt", "sub/../a.txt", "sub/link", "hard", ".//sub/./link"}) {
    ASSERT_TRUE(mvl::platform::file_identity(dir.file(name).c_str(), &other)) << name;
    EXPECT_TRUE(other == id) << name;
  }
  ASSERT_TRUE(mvl::platform::file_identity(dir.file("b.txt").c_str(), &other));
  EXPECT_FALSE(other == id);
  EXPECT_FALSE(mvl::platform::file_identity(dir.file("none").c_str(), &other));
  EXPECT_FALSE(mvl::platform::file_identity(nullptr, &other));
}
