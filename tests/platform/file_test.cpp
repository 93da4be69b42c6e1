/*
 * Exercises File against real files in a temporary directory: writing and reading back, large
 * offsets, and which paths it refuses to open. The write tests close the output before a second
 * File opens the same path, so the sizes and bytes they check come from the file and not from the
 * writer's state. Pipe and symbolic link checks run only where the system can make them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mvl_fs.h"
#include "tests/support/test_support.h"

using mvl::platform::File;
using mvl::platform::ReadStatus;

TEST(OpenFile, WritesFlushesAndReadsBack) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("f.bin");
  // 32 characters against the 11 written below, so leftovers would show up in the size.
  ASSERT_TRUE(mvl_test::write_text(path, "old content, longer than the new"));
  File out;
  ASSERT_TRUE(out.create(path.c_str()));  // truncates what was there
  EXPECT_TRUE(out.write("hello ", 6));
  EXPECT_TRUE(out.write("world", 5));
  EXPECT_TRUE(out.write(nullptr, 0));
  EXPECT_TRUE(out.flush());
  EXPECT_TRUE(out.close());
  EXPECT_FALSE(out.is_open());
  EXPECT_FALSE(out.write("x", 1));

  File in;
  ASSERT_TRUE(in.open_read(path.c_str()));
  uint64_t size = 0;
  ASSERT_TRUE(in.size(&size));
  EXPECT_EQ(size, 11u);
  char buf[16] = {};
  EXPECT_EQ(in.read(buf, sizeof buf), 11u);  // short only at the end
  EXPECT_EQ(std::string(buf, 11), "hello world");
  ASSERT_TRUE(in.seek(6));
  EXPECT_EQ(in.read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  ASSERT_TRUE(in.seek(100));  // past the end: reads give nothing
  EXPECT_EQ(in.read(buf, 4), 0u);

  // The moved-from object is queried on purpose: it must report closed, leaving one owner of the
  // handle.
  File moved(std::move(in));
  EXPECT_FALSE(in.is_open());
  EXPECT_TRUE(moved.is_open());
}

TEST(OpenFile, PositionsBeyondFourGigabytes) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("sparse.bin");
  // 5 * 2^30 + 3 is 5368709123. Cut to 32 bits it would become 1073741827, and the size check
  // below would fail.
  const uint64_t far = (uint64_t(5) << 30) + 3;  // a hole before it takes no space
  File out;
  ASSERT_TRUE(out.create(path.c_str()));
  ASSERT_TRUE(out.seek(far));
  ASSERT_TRUE(out.write("tail", 4));
  ASSERT_TRUE(out.close());

  File in;
  ASSERT_TRUE(in.open_read(path.c_str()));
  uint64_t size = 0;
  ASSERT_TRUE(in.size(&size));
  EXPECT_EQ(size, far + 4);
  ASSERT_TRUE(in.seek(far));
  char buf[4] = {};
  EXPECT_EQ(in.read(buf, 4), 4u);
  EXPECT_EQ(std::memcmp(buf, "tail", 4), 0);
}

TEST(OpenFile, OnlyRegularFilesOpen) {
  mvl_test::TempDir dir;
  const std::string fifo = dir.file("pipe");
  const bool fifos = mvl_test::make_fifo(fifo);
  struct Case {
    std::string path;
    ReadStatus why;
  };
  std::vector<Case> cases = {
      {dir.file("missing"), ReadStatus::cannot_open},
      {dir.path(), ReadStatus::not_regular},
  };
  if (fifos) cases.push_back({fifo, ReadStatus::not_regular});  // refused at once, no writer awaited
  for (const Case& c : cases) {
    File f;
    // Starts as ok, so a refusal that leaves the reason unset fails the comparison.
    ReadStatus why = ReadStatus::ok;
    EXPECT_FALSE(f.open_read(c.path.c_str(), &why)) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
    EXPECT_FALSE(f.is_open());
  }
  File f;
  EXPECT_FALSE(f.open_read(nullptr));
  EXPECT_FALSE(f.create(nullptr));
  EXPECT_FALSE(f.create(dir.path().c_str()));
  if (fifos) {
    EXPECT_FALSE(f.create(fifo.c_str()));  // no reader: refused, never blocks
  }
  // Every open above failed, so f has no file and both calls must fail.
  uint64_t size = 0;
  EXPECT_FALSE(f.size(&size));
  EXPECT_FALSE(f.seek(0));
}

TEST(OpenFile, CreateNeverWritesThroughALink) {
  mvl_test::TempDir dir;
  const std::string target = dir.file("target");
  const std::string link = dir.file("link");
  ASSERT_TRUE(mvl_test::write_text(target, "keep me"));
  if (!mvl_test::make_symlink(target, link)) GTEST_SKIP() << "no symbolic links on this system";
  File f;
  EXPECT_FALSE(f.create(link.c_str()));
  // Catches a create that reports failure only after it has truncated the target.
  EXPECT_EQ(mvl_test::read_text(target), "keep me");
}

TEST(OpenFile, BackslashSeparatesLikeSlash) {
  mvl_test::TempDir dir;
  ASSERT_TRUE(mvl_test::write_text(dir.file("a.txt"), "abc"));
  File f;
  // On POSIX systems a backslash is an ordinary name character, so this opens only if File
  // converts it.
  EXPECT_TRUE(f.open_read((dir.path() + "\\a.txt").c_str()));
}
