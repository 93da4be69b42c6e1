/*
 * Checks that error text is cut to the buffer and stays terminated, here at seven characters plus
 * the zero in eight bytes.
 */
#include "platform/mvl_errbuf.h"

#include <gtest/gtest.h>

TEST(ErrorBuffer, FormatsCutsAndTerminates) {
  char buf[8];
  mvl::format_error(buf, sizeof buf, "cannot open %s", "x");
  EXPECT_STREQ(buf, "cannot ");
  mvl::format_error(buf, sizeof buf, "%d", 42);
  EXPECT_STREQ(buf, "42");
  // "% s" would parse as a conversion, so the text must be copied literally.
  mvl::copy_error(buf, sizeof buf, "100% sure");
  EXPECT_STREQ(buf, "100% su");

  char one[1] = {'x'};
  mvl::format_error(one, 1, "abc");
  EXPECT_EQ(one[0], '\0');
  mvl::format_error(nullptr, 10, "abc");  // no buffer: nothing happens
  char untouched[4] = {'a', 'b', 'c', '\0'};
  mvl::copy_error(untouched, 0, "zz");
  EXPECT_STREQ(untouched, "abc");
}
