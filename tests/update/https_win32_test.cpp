// The whole self-update of a running program over WinHTTP, under Wine: the
// stand-in checks, stages and restarts itself, and Wine's cmd.exe runs the
// restart's batch script, which swaps the new build in once the file is
// free, records its digest and starts it.
#include "tests/update/https_fixture.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/mvl_fs.h"
#include "tests/update/fake_fetch.h"

namespace update_test {

namespace {

// Runs `command_line` with its standard output and error in `log` and
// returns its exit code (-1 when it could not start or did not end).
int run_logged(const std::string& command_line, const std::string& log) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process = {};
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  const bool started =
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) != 0;
  CloseHandle(out);
  if (!started) return -1;
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.hProcess, &code)) {
    code = DWORD(-1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

std::string backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

TEST_F(HttpsSelfUpdate, EndToEndCmdSwapsTheRunningProgramAfterItExits) {
  // The installed program: a stand-in for the editor that checks, stages and
  // restarts itself. The new build is another program, which announces that
  // it started.
  const std::string folder = dir.file("Morvelan Editor");
  ASSERT_TRUE(mvl_test::make_folder(folder));
  const std::string app = folder + "/morvelan.exe";
  const std::vector<uint8_t> standin = mvl_test::read_bytes(MVL_STANDIN_PATH);
  ASSERT_FALSE(standin.empty());
  ASSERT_TRUE(mvl_test::write_bytes(app, standin.data(), standin.size()));
  const std::vector<uint8_t> marker_program = mvl_test::read_bytes(MVL_MARKER_PATH);
  ASSERT_FALSE(marker_program.empty());
  const std::string build(marker_program.begin(), marker_program.end());
  const std::string digest = digest_of(build);
  offer(manifest(digest, std::to_string(build.size()), "/builds/morvelan-2.0"), build);
  const std::string marker = dir.file("new build started");
  mvl_test::ScopedEnv env;
  env.set("MVL_UPDATE_MARKER", marker.c_str());

  const std::string log = dir.file("standin.log");
  EXPECT_EQ(run_logged("\"" + app + "\" " + s().https("/api/version.json") + " \"" + s().trusted_ca + "\"", log), 3)
      << mvl_test::read_text(log);
  // Its standard output is in text mode: lines end in CR LF on Windows.
  EXPECT_EQ(mvl_test::read_text(log), "update: 2.0 available, downloading\r\nupdate: 2.0 verified, restarting\r\n");

  // Once the stand-in has ended the script swaps, records and starts.
  ASSERT_TRUE(wait_until([&] { return mvl_test::read_text(marker).find('\n') != std::string::npos; }))
      << "the new build never started";
  EXPECT_EQ(mvl_test::read_text(marker), backslashed(app) + "\n");
  EXPECT_EQ(mvl_test::read_text(app), build);
  EXPECT_FALSE(mvl::platform::path_exists((app + ".new").c_str()));
  // cmd's echo ends its line with CR LF; the sidecar's reader takes the 64
  // digits and ignores the rest.
  EXPECT_EQ(mvl_test::read_text(folder + "/morvelan.version"), digest + "\r\n");
  EXPECT_TRUE(wait_until([&] { return !mvl::platform::path_exists((app + ".update.bat").c_str()); }))
      << "the script did not delete itself";

  // The next check trusts the sidecar: current without hashing the program,
  // whose bytes no longer match.
  ASSERT_TRUE(mvl_test::write_text(app, build + "# changed after the swap\n"));
  mvl_self_update_info info;
  char error[256] = "";
  ASSERT_EQ(mvl_self_update_check(s().https("/api/version.json").c_str(), app.c_str(), &info, error, sizeof error),
            0)
      << error;
  EXPECT_EQ(info.sidecar_valid, 1);
  EXPECT_EQ(info.update_available, 0);
}

}  // namespace

}  // namespace update_test
