// Fixed folders on Windows: the profile, the projects root and the
// settings folder, and values beyond ASCII in the environment.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/mvl_paths.h"
#include "platform/mvl_process.h"
#include "tests/support/test_support.h"

namespace {

TEST(Paths, ProfileAndProjectsRoot) {
  mvl_test::ScopedEnv env;
  env.set("USERPROFILE", "C:\\Users\\u");
  EXPECT_EQ(mvl::platform::home_folder(), "C:\\Users\\u");
  env.set("USERPROFILE", nullptr);
  env.set("HOMEDRIVE", "D:");
  env.set("HOMEPATH", "\\home\\u");
  EXPECT_EQ(mvl::platform::home_folder(), "D:\\home\\u");
  env.set("HOMEPATH", nullptr);
  EXPECT_EQ(mvl::platform::home_folder(), "");
  // The projects root is fixed, whatever the profile says.
  EXPECT_EQ(mvl::platform::projects_root(), "C:\\morvelan\\projects");
}

TEST(Paths, UserConfigFolderIsAppData) {
  mvl_test::ScopedEnv env;
  env.set("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
  env.set("XDG_CONFIG_HOME", "/x/config");
  EXPECT_EQ(mvl::platform::user_config_folder(), "C:\\Users\\u\\AppData\\Roaming");
  env.set("APPDATA", nullptr);
  EXPECT_EQ(mvl::platform::user_config_folder(), "");  // the callers' USERPROFILE rule applies then
}

TEST(Paths, EnvironmentValuesBeyondAsciiAreUtf8) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"MVL_TEST_WIDE", L"C:\\Users\\J\u00fcrgen \u20ac"));
  EXPECT_EQ(mvl::platform::env_value("MVL_TEST_WIDE"), "C:\\Users\\J\xC3\xBCrgen \xE2\x82\xAC");
  SetEnvironmentVariableW(L"MVL_TEST_WIDE", nullptr);
  EXPECT_EQ(mvl::platform::env_value("MVL_TEST_WIDE"), "");
}

// Only the executable's own folder: an installed program keeps its files
// beside it.
TEST(Paths, FoldersBesideTheExecutable) {
  char exe[4096];
  ASSERT_TRUE(mvl::platform::executable_path(exe, sizeof exe));
  const std::string path(exe);
  const size_t cut = path.find_last_of("\\/");
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(mvl::platform::folders_beside_executable("shaders"),
            (std::vector<std::string>{path.substr(0, cut + 1) + "shaders"}));
  EXPECT_TRUE(mvl::platform::folders_beside_executable(nullptr).empty());
}

}  // namespace
