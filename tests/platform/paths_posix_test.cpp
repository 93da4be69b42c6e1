// Fixed folders on POSIX: the home folder, the projects root under it and
// the settings folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mvl_paths.h"
#include "platform/mvl_process.h"
#include "tests/support/test_support.h"

namespace {

TEST(Paths, HomeAndProjectsRoot) {
  mvl_test::ScopedEnv env;
  env.set("HOME", "/tmp/h");
  EXPECT_EQ(mvl::platform::home_folder(), "/tmp/h");
  EXPECT_EQ(mvl::platform::projects_root(), "/tmp/h/morvelan/projects");
  env.set("HOME", "/");
  EXPECT_EQ(mvl::platform::projects_root(), "/morvelan/projects");
  // Without HOME the password database names the home folder.
  env.set("HOME", nullptr);
  const std::string home = mvl::platform::home_folder();
  EXPECT_FALSE(home.empty());
  EXPECT_EQ(mvl::platform::projects_root(), home + (home.back() == '/' ? "" : "/") + "morvelan/projects");
}

TEST(Paths, UserConfigFolder) {
  struct Case {
    const char* appdata;
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"C:\\Users\\u\\AppData\\Roaming", "/x", "/h", "C:\\Users\\u\\AppData\\Roaming"},
      {nullptr, "/x/config", "/h", "/x/config"},
      {nullptr, "relative", "/h", "/h/.config"},  // a relative XDG_CONFIG_HOME is ignored
      {"", "", "/h/", "/h/.config"},
      {nullptr, nullptr, nullptr, ""},
      {nullptr, "relative", nullptr, ""},
  };
  for (const Case& c : cases) {
    mvl_test::ScopedEnv env;
    env.set("APPDATA", c.appdata);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(mvl::platform::user_config_folder(), c.expected) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
}

// The executable's own folder first, then the one above it, where a build
// tree keeps what the programs of its sub-folders share.
TEST(Paths, FoldersBesideTheExecutable) {
  char exe[4096];
  ASSERT_TRUE(mvl::platform::executable_path(exe, sizeof exe));
  const std::string path(exe);
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string parent = folder.substr(0, folder.rfind('/'));
  EXPECT_EQ(mvl::platform::folders_beside_executable("shaders"),
            (std::vector<std::string>{folder + "/shaders", parent + "/shaders"}));
  EXPECT_TRUE(mvl::platform::folders_beside_executable(nullptr).empty());
}

}  // namespace
