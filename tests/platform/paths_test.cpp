// Fixed folders from the environment, and the UTC time text.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/mvl_clock.h"
#include "platform/mvl_paths.h"
#include "tests/support/test_support.h"

namespace {

TEST(Paths, EnvironmentValue) {
  mvl_test::ScopedEnv env;
  env.set("MVL_TEST_VALUE", "x y");
  EXPECT_EQ(mvl::platform::env_value("MVL_TEST_VALUE"), "x y");
  env.set("MVL_TEST_VALUE", nullptr);
  EXPECT_EQ(mvl::platform::env_value("MVL_TEST_VALUE"), "");
  EXPECT_EQ(mvl::platform::env_value(nullptr), "");
}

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

TEST(Clock, UtcTimeText) {
  char buf[32];
  ASSERT_TRUE(mvl::platform::utc_time_text(0, buf, sizeof buf));
  EXPECT_STREQ(buf, "1970-01-01T00:00:00Z");
  ASSERT_TRUE(mvl::platform::utc_time_text(1700000000, buf, sizeof buf));
  EXPECT_STREQ(buf, "2023-11-14T22:13:20Z");
  // A time no calendar year can hold, and a buffer too small, give nothing.
  EXPECT_FALSE(mvl::platform::utc_time_text(INT64_MAX, buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(mvl::platform::utc_time_text(0, buf, 20));
  EXPECT_STREQ(buf, "");
  EXPECT_GT(mvl::platform::unix_time_s(), 1700000000);
}

}  // namespace
