// The environment, and the UTC time text.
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
