// What the file services promise on POSIX alone: permissions kept over a
// replace, and a saver killed mid-save.
#include "platform/mvl_fs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

using mvl::platform::write_file_atomic;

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

