// The update thread: one check of the update manifest at launch, then the
// download and verification of a newer build, or the record that the
// installed one is current. It shares g_update with the main thread and
// prints through the one printer; it touches nothing else of the editor.
#include "editor/app_internal.h"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/mvl_errbuf.h"
#include "platform/mvl_http.h"
#include "platform/mvl_process.h"

namespace mvl::app {

UpdateRecord g_update;

namespace {

// Writes the outcome's message, then publishes the state: the exchange is
// the last write, so a reader that sees the state sees the message whole.
void finish(int32_t state, const char* format, const char* text) {
  format_error(g_update.message, sizeof g_update.message, format, text);
  g_update.state.exchange(state);
}

}  // namespace

bool choose_manifest_url() {
  // A set but empty MVL_UPDATE_URL switches the check off; unset keeps the
  // fixed address.
  const char* chosen = std::getenv("MVL_UPDATE_URL");
  if (chosen == nullptr) chosen = MVL_UPDATE_MANIFEST_URL;
  copy_error(g_update.manifest_url, sizeof g_update.manifest_url, chosen);
  return chosen[0] != '\0' && std::strlen(chosen) < sizeof g_update.manifest_url;
}

void update_worker() {
  UpdateRecord& u = g_update;
  char error[256] = "";
  // Only an https address is ever asked: the manifest decides what the
  // editor downloads and runs.
  if (std::strncmp(u.manifest_url, "https://", 8) != 0) {
    finish(2, "update: no check (%s)", "the update address is not an https address");
    return;
  }
  if (mvl_self_update_check(u.manifest_url, u.exe_path, &u.info, error, sizeof error) != 0) {
    finish(2, "update: no check (%s)", error);
    return;
  }
  if (u.info.update_available) {
    print("update: %s available, downloading\n", u.info.version);
    if (mvl_self_update_stage(&u.info, u.exe_path, error, sizeof error) != 0) {
      finish(4, "update: not applied (%s)", error);
    } else {
      finish(3, "update: %s verified, restarting", u.info.version);
    }
    return;
  }
  // The sidecar is written after the state is out; the main thread only
  // reads the record, so both may look at it.
  finish(1, "update: current (%s)", u.info.version);
  if (!u.info.sidecar_valid) mvl_self_update_mark_current(u.exe_path, u.info.sha256);
}

bool start_update_thread() {
  if (!mvl::platform::executable_path(g_update.exe_path, sizeof g_update.exe_path)) return false;
  if (!choose_manifest_url()) return false;
  const char* ca = std::getenv("MVL_UPDATE_CA_FILE");
  if (ca != nullptr && ca[0] != '\0') mvl::platform::http_set_extra_ca_file(ca);
  try {
    std::thread(update_worker).detach();
  } catch (const std::system_error&) {
    return false;  // no thread: the state stays 0, as without an executable path
  }
  return true;
}

int32_t update_state() { return g_update.state.load(std::memory_order_acquire); }

}  // namespace mvl::app
