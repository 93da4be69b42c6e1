// The restart's shell script, run by sh: the swap, the sidecar and the start.
#include "update/update_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/test_support.h"
#include "tests/update/fake_fetch.h"

namespace {

using update_test::digest_of;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Runs the shell script of a restart for a program in a folder whose name no
// quoting mistake survives, with the old program already ended.
class ShellRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir.file("we'ird $(touch PWNED) `touch PWNED` \"dir\"\n; x");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    exe = folder + "/app";
    marker = dir.file("started");
    ASSERT_TRUE(mvl_test::write_text(exe, "#!/bin/sh\necho old > '" + marker + "'\n"));
    ::chmod(exe.c_str(), 0755);
    new_build = "#!/bin/sh\necho new > '" + marker + "'\n";
  }

  // A process id that has certainly ended.
  static long ended_pid() {
    const pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    int status = 0;
    ::waitpid(p, &status, 0);
    return p;
  }

  void run_script() {
    const std::string script = exe + ".update.sh";
    std::string text;
    ASSERT_TRUE(mvl::update::restart_shell_text(exe.c_str(), digest_of(new_build).c_str(), ended_pid(),
                                                 script.c_str(), text));
    ASSERT_TRUE(mvl_test::write_text(script, text));
    const pid_t p = ::fork();
    if (p == 0) {
      execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(p, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(exists(script));
  }

  std::string wait_for_marker() {
    for (int i = 0; i < 500 && mvl_test::read_text(marker).find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return mvl_test::read_text(marker);
  }

  mvl_test::TempDir dir;
  std::string folder, exe, marker, new_build;
};

TEST_F(ShellRestart, SwapsTheStagedBuildInRecordsItAndStartsIt) {
  ASSERT_TRUE(mvl_test::write_text(exe + ".new", new_build));
  ::chmod((exe + ".new").c_str(), 0644);  // the script gives it its run permission
  run_script();
  EXPECT_EQ(wait_for_marker(), "new\n");
  EXPECT_EQ(mvl_test::read_text(exe), new_build);
  EXPECT_FALSE(exists(exe + ".new"));
  EXPECT_EQ(mvl_test::read_text(folder + "/app.version"), digest_of(new_build) + "\n");
  EXPECT_FALSE(exists(dir.file("PWNED")));
  EXPECT_FALSE(exists(folder + "/PWNED"));
}

TEST_F(ShellRestart, WithoutAStagedFileTheOldProgramStartsAgain) {
  run_script();
  EXPECT_EQ(wait_for_marker(), "old\n");
  EXPECT_EQ(mvl_test::read_text(folder + "/app.version"), digest_of(new_build) + "\n");
  EXPECT_FALSE(exists(dir.file("PWNED")));
}

}  // namespace
