#include "platform/mvl_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

using mvl::platform::read_file;
using mvl::platform::ReadStatus;
using mvl::platform::write_file_atomic;

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporary) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("a.txt");
  ASSERT_TRUE(mvl_test::write_text(path, "old content that is longer"));
  ASSERT_TRUE(write_file_atomic(path.c_str(), "new", 3));
  EXPECT_EQ(mvl_test::read_text(path), "new");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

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
  EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));

  // A missing parent folder fails before anything is written.
  EXPECT_FALSE(write_file_atomic(dir.file("missing/x.txt").c_str(), "data", 4));
  EXPECT_FALSE(write_file_atomic(nullptr, "data", 4));
  EXPECT_FALSE(write_file_atomic("", "data", 4));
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
