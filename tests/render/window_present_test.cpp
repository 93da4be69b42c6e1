// Presentation on the test display: the target reaches the window through
// the swapchain, follows resizes, and the refusals name what is missing.
#include <gtest/gtest.h>

#include "platform/mvl_native_window.h"
#include "render/mvl_image.h"
#include "render/mvl_render.h"
#include "tests/render/window_test_device.h"
#include "tests/render/window_test_support.h"
#include "tests/support/test_support.h"

#include <string>
#include <vector>

namespace {

using mvl_test::count_not;
using mvl_test::poll_until;
using mvl_test::write_png;

class WindowPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mvl_test::have_display()) GTEST_SKIP() << "no display";
    const std::string failed = device_.init(1280, 720);
    ASSERT_EQ(failed, "");
  }
  mvl_window* open(uint32_t width, uint32_t height) {
    char err[256] = "";
    mvl_window* w = mvl::window_open_on(device_.window_device(), nullptr, "Morvelan present test", width, height, err,
                                        sizeof err);
    EXPECT_NE(w, nullptr) << err;
    return w;
  }
  mvl_test::WindowTestDevice device_;
};

TEST_F(WindowPresent, FrameReachesTheWindowAndFollowsResizes) {
  mvl_window* w = open(1280, 720);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(mvl::window_format(w) == VK_FORMAT_B8G8R8A8_UNORM || mvl::window_format(w) == VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_GE(mvl::window_image_count(w), 2u);
  EXPECT_EQ(mvl_window_poll(w), 1);
  EXPECT_EQ(mvl_window_present(w), -4);  // nothing rendered yet

  // At the target's size: every pixel where the frame has it.
  mvl_test::WindowDriver driver(w);
  ASSERT_TRUE(device_.quarters(mvl_test::kQuarters));
  EXPECT_EQ(mvl_window_present(w), 0);
  int width = 0, height = 0;
  std::vector<uint32_t> px = mvl_test::grab_showing(w, driver, &width, &height, mvl_test::shows_quarters);
  ASSERT_EQ(width, 1280);
  EXPECT_TRUE(mvl_test::shows_quarters(px, width, height));
  write_png(mvl_test::output_dir() + "/window_present.png", px, width, height);

  // Resized by the user: the swapchain follows, the frame is scaled to it.
  driver.resize(800, 600);
  int ww = 0, wh = 0;
  EXPECT_TRUE(poll_until(w, [&] {
    mvl_window_size(w, &ww, &wh);
    return ww == 800 && wh == 600;
  })) << ww << "x" << wh;
  EXPECT_EQ(mvl_window_present(w), 0);
  px = mvl_test::grab_showing(w, driver, &width, &height, mvl_test::corners_show_quarters);
  ASSERT_EQ(px.size(), size_t(800 * 600));
  EXPECT_TRUE(mvl_test::corners_show_quarters(px, width, height));
  EXPECT_EQ(px[size_t(150 * 800 + 200)], mvl_test::kQuarters[0]);
  EXPECT_EQ(px[size_t(450 * 800 + 600)], mvl_test::kQuarters[3]);
  ASSERT_TRUE(device_.clear(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(mvl_window_present(w), 0);
  px = mvl_test::grab_showing(w, driver, &width, &height,
                              [](const std::vector<uint32_t>& p, int, int) { return count_not(p, 0xFF0000u) == 0; });
  EXPECT_EQ(count_not(px, 0xFF0000u), 0);  // every pixel, corners included
  // The mouse now scales by 1280 / 800 and 720 / 600.
  driver.motion(400, 300);
  int mx = 0, my = 0;
  EXPECT_TRUE(poll_until(w, [&] {
    mvl_window_mouse(w, &mx, &my, nullptr);
    return mx == 640 && my == 360;
  })) << mx << "," << my;

  // Asked to close: present reports and leaves the window alone.
  driver.close_button();
  EXPECT_TRUE(poll_until(w, [&] { return mvl_window_poll(w) == 0; }));
  EXPECT_EQ(mvl_window_present(w), -4);
  mvl_window_close(w);
}

TEST_F(WindowPresent, SizeZeroTakesTheTargetSize) {
  mvl_window* w = open(0, 0);
  ASSERT_NE(w, nullptr);
  int width = 0, height = 0;
  mvl_window_size(w, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  mvl_window_close(w);
}

// Windows come and go under one living device: they share one display
// connection, so the driver never meets a new connection at an address it
// remembers from a closed one (which ended the process in optimised builds).
TEST_F(WindowPresent, RepeatedOpenAndClose) {
  ASSERT_TRUE(device_.clear(0.1f, 0.1f, 0.1f));
  void* first = nullptr;
  for (int i = 0; i < 20; ++i) {
    mvl_window* w = open(320, 180);
    ASSERT_NE(w, nullptr) << "cycle " << i;
    if (first == nullptr) first = mvl::window_native_display(w);
    EXPECT_EQ(mvl::window_native_display(w), first) << "cycle " << i;
    EXPECT_EQ(mvl_window_poll(w), 1);
    EXPECT_EQ(mvl_window_present(w), 0) << "cycle " << i;
    EXPECT_STREQ(mvl_window_last_error(w), "") << "cycle " << i;
    mvl_window_close(w);
  }
}

TEST(WindowPresentRefusals, MissingExtensionsAreNamed) {
  if (!mvl_test::have_display()) GTEST_SKIP() << "no display";
  struct Case {
    bool surface;
    bool swapchain;
    std::string error;
  };
  const Case cases[] = {
      {false, true, std::string("instance was created without ") + mvl::platform::kWindowSurfaceExtension},
      {true, false, "device does not support VK_KHR_swapchain"},
  };
  for (const Case& c : cases) {
    mvl_test::WindowTestDevice device;
    ASSERT_EQ(device.init(64, 64, c.surface, c.swapchain), "");
    char err[256] = "";
    mvl_window* w = mvl::window_open_on(device.window_device(), nullptr, "refused", 64, 64, err, sizeof err);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(std::string(err), c.error);
    mvl_window_close(w);
  }
}

TEST(WindowOnRenderer, OpensOnTheRendererAndWaitsForItsFirstFrame) {
  char err[256] = "";
  EXPECT_EQ(mvl_window_open(nullptr, "none", 64, 64, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "no renderer");
  if (!mvl_test::have_display()) GTEST_SKIP() << "no display";

  mvl_renderer* r = mvl_render_create(nullptr, err, sizeof err);
  ASSERT_NE(r, nullptr) << err;
  mvl_window* w = mvl_window_open(r, nullptr, 640, 360, err, sizeof err);
  ASSERT_NE(w, nullptr) << err;
  EXPECT_EQ(mvl_window_poll(w), 1);
  EXPECT_EQ(mvl_window_present(w), -4);  // the renderer has drawn nothing yet
  // Positions are scaled to the renderer's 1280 x 720 target.
  mvl_test::WindowDriver driver(w);
  driver.motion(100, 51);
  int x = 0, y = 0;
  EXPECT_TRUE(poll_until(w, [&] {
    mvl_window_mouse(w, &x, &y, nullptr);
    return x == 200 && y == 102;
  })) << x << "," << y;
  mvl_window_close(w);

  w = mvl_window_open(r, "full size", 0, 0, err, sizeof err);
  ASSERT_NE(w, nullptr) << err;
  int width = 0, height = 0;
  mvl_window_size(w, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  mvl_window_close(w);
  mvl_render_destroy(r);
}

}  // namespace
