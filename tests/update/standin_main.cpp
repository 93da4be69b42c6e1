// A stand-in for the editor in the end-to-end update test: it runs the update
// thread's steps and the shutdown's restart on itself, as the host does.
//   update_standin <manifest url> <trusted CA file>
// Exit code: 1 current, 2 no check, 3 staged and restart started, 4 not
// applied, 5 restart failed.
#include <cstdio>

#include "platform/mvl_http.h"
#include "platform/mvl_process.h"
#include "update/mvl_update.h"

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  char exe[512];
  if (!mvl::platform::executable_path(exe, sizeof exe)) return 65;
  mvl::platform::http_set_extra_ca_file(argv[2]);

  mvl_self_update_info info;
  char error[256] = "";
  if (mvl_self_update_check(argv[1], exe, &info, error, sizeof error) != 0) {
    std::printf("update: no check (%s)\n", error);
    return 2;
  }
  if (!info.update_available) {
    std::printf("update: current (%s)\n", info.version);
    if (!info.sidecar_valid) mvl_self_update_mark_current(exe, info.sha256);
    return 1;
  }
  std::printf("update: %s available, downloading\n", info.version);
  if (mvl_self_update_stage(&info, exe, error, sizeof error) != 0) {
    std::printf("update: not applied (%s)\n", error);
    return 4;
  }
  std::printf("update: %s verified, restarting\n", info.version);
  if (mvl_self_update_restart(&info, exe, error, sizeof error) != 0) {
    std::printf("update: restart failed (%s)\n", error);
    return 5;
  }
  return 3;
}
