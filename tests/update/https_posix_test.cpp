// The whole self-update of a running program over the real client, on POSIX:
// the stand-in checks, stages and restarts itself, and sh runs the restart
// script once it has ended.
#include "tests/update/https_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/mvl_fs.h"
#include "tests/update/fake_fetch.h"

namespace update_test {

namespace {

TEST_F(HttpsSelfUpdate, EndToEndTheRunningProgramIsSwappedAfterItExits) {
  // The installed program: a stand-in for the editor that checks, stages and
  // restarts itself. The new build announces that it started.
  const std::string folder = dir.file("Morvelan Editor");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string app = folder + "/morvelan";
  const std::vector<uint8_t> standin = mvl_test::read_bytes(MVL_STANDIN_PATH);
  ASSERT_FALSE(standin.empty());
  ASSERT_TRUE(mvl_test::write_bytes(app, standin.data(), standin.size()));
  ASSERT_EQ(::chmod(app.c_str(), 0755), 0);
  const std::string marker = dir.file("new build started");
  const std::string build = "#!/bin/sh\necho \"$0\" > '" + marker + "'\n";
  const std::string digest = digest_of(build);
  offer(manifest(digest, std::to_string(build.size()), "/builds/morvelan-2.0"), build);

  const std::string log = dir.file("standin.log");
  const pid_t pid = update_test::spawn_logged({app, s().https("/api/version.json"), s().trusted_ca}, log);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << mvl_test::read_text(log);
  EXPECT_EQ(mvl_test::read_text(log),
            "update: 2.0 available, downloading\nupdate: 2.0 verified, restarting\n");

  // Once the stand-in has ended the script swaps, records and starts.
  ASSERT_TRUE(wait_until([&] { return mvl_test::read_text(marker).find('\n') != std::string::npos; }))
      << "the new build never started";
  EXPECT_EQ(mvl_test::read_text(marker), app + "\n");
  EXPECT_EQ(mvl_test::read_text(app), build);
  EXPECT_FALSE(mvl::platform::path_exists((app + ".new").c_str()));
  EXPECT_EQ(mvl_test::read_text(folder + "/morvelan.version"), digest + "\n");
  EXPECT_TRUE(wait_until([&] { return !mvl::platform::path_exists((app + ".update.sh").c_str()); }))
      << "the script did not delete itself";

  // The next check trusts the sidecar: current without hashing the program,
  // whose bytes no longer match.
  ASSERT_TRUE(mvl_test::write_text(app, build + "# changed after the swap\n"));
  mvl_self_update_info info;
  char error[256] = "";
  ASSERT_EQ(mvl_self_update_check(s().https("/api/version.json").c_str(), app.c_str(), &info, error,
                                  sizeof error),
            0)
      << error;
  EXPECT_EQ(info.sidecar_valid, 1);
  EXPECT_EQ(info.update_available, 0);
}

}  // namespace

}  // namespace update_test
