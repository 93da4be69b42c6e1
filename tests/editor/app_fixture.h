// The host's process-wide state on a temporary root, for the host callback
// tests: the projects root, the preferences folder (MVL_PREFS_DIR) and a
// preferences record, notices caught into a list (and the one shown),
// printed lines caught from standard output. Everything the callbacks set is
// put back at the end.
//
//   mvl_test::HostRig host;
//   mvl_project* p = host.make_project("Game");  ...  mvl_project_close(p);
//   EXPECT_EQ(mvl::app::project_open(host.project_path("Game").c_str(), nullptr), 1);
//   EXPECT_EQ(host.notices, std::vector<std::string>{...});
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "content/mvl_project.h"
#include "editor/app_internal.h"
#include "tests/support/test_support.h"

namespace mvl_test {

class HostRig {
 public:
  HostRig() {
    using namespace mvl::app;
    root_ = dir.file("projects");
    std::snprintf(g_projects_root, sizeof g_projects_root, "%s", root_.c_str());
    env.set("MVL_PREFS_DIR", dir.file("prefs").c_str());
    mvl_prefs_default(&prefs);
    g_prefs = &prefs;
    g_prefs_kept = false;
    mvl_project_settings_default(&settings);
    g_psettings = &settings;
    caught = this;
    g_notice_sink = [](const char* text) {
      caught->shown = text != nullptr ? text : "";
      if (text != nullptr) caught->notices.push_back(text);
    };
    g_saved.watch(nullptr);
    g_quit_prompt.reset();
    g_open_prompt.reset();
    g_clock = 100.0;
  }
  ~HostRig() {
    using namespace mvl::app;
    mvl_project_close(g_project);
    g_project = nullptr;
    g_projects_root[0] = g_scene_path[0] = g_assets_dir[0] = g_current_scene[0] = '\0';
    g_prefs = nullptr;
    g_prefs_kept = false;
    g_psettings = nullptr;
    g_ui_for_settings = nullptr;
    g_notice_sink = nullptr;
    g_saved.watch(nullptr);
    caught = nullptr;
  }
  HostRig(const HostRig&) = delete;
  HostRig& operator=(const HostRig&) = delete;

  const std::string& root() const { return root_; }
  std::string project_path(const std::string& name) const { return root_ + "/" + name; }
  // A project made directly under the root (not opened by the host).
  void make_project(const std::string& name, const std::string& parent = "") {
    char err[256] = "";
    mvl_project* p = mvl_project_create(parent.empty() ? root_.c_str() : parent.c_str(), name.c_str(), err,
                                        sizeof err);
    ASSERT_NE(p, nullptr) << err;
    mvl_project_close(p);
  }
  // The preferences as the next run would read them.
  mvl_prefs saved_prefs() const {
    mvl_prefs p;
    mvl_prefs_load(&p);
    return p;
  }

  TempDir dir;
  ScopedEnv env;
  mvl_prefs prefs;
  mvl_project_settings settings;
  std::vector<std::string> notices;  // every notice posted
  std::string shown;                 // the one the status bar shows ("" once taken down)

 private:
  static inline HostRig* caught = nullptr;
  std::string root_;
};

// Standard output of a call, as the host printed it.
template <class F>
std::string printed(F&& call) {
  ::testing::internal::CaptureStdout();
  call();
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace mvl_test
