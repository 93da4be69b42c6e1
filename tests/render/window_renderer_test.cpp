// The real renderer's frames on the screen: a frame of four coloured
// quarters reaches the window the right way up, is scaled when the window
// alone is resized, and a renderer resized with it hands the window its new
// target.
#include <gtest/gtest.h>

#include "render/mvl_render.h"
#include "tests/render/ui_quad.h"
#include "tests/render/window_test_support.h"
#include "tests/support/test_support.h"

#include <string>
#include <vector>

namespace {

using mvl_test::poll_until;

// UI quads over the target's four quarters in the kQuarters colours.
void draw_quarters(mvl_renderer* r, float width, float height) {
  std::vector<mvl_ui_vertex> v;
  const float hx = float(int(width) / 2), hy = float(int(height) / 2);
  const float x[3] = {0, hx, width}, y[3] = {0, hy, height};
  for (int q = 0; q < 4; ++q) {
    const uint32_t rgb = mvl_test::kQuarters[q];
    const uint32_t abgr = 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
    mvl_test::quad(v, x[q % 2], y[q / 2], x[q % 2 + 1], y[q / 2 + 1], abgr);
  }
  const uint32_t counts[] = {uint32_t(v.size())};
  const uint32_t textures[] = {0};
  mvl_render_ui(r, v.data(), uint32_t(v.size()), counts, textures, 1);
}

TEST(WindowRenderer, RenderedFramesReachTheWindowThroughResizes) {
  if (!mvl_test::have_display()) GTEST_SKIP() << "no display";
  mvl_render_desc desc{};
  desc.width = 640;
  desc.height = 360;
  desc.msaa = 1;
  desc.shadow_size = -1;  // nothing casts; keeps the frames cheap
  char err[256] = "";
  mvl_renderer* r = mvl_render_create(&desc, err, sizeof err);
  ASSERT_NE(r, nullptr) << err;
  mvl_window* w = mvl_window_open(r, "Morvelan renderer test", 640, 360, err, sizeof err);
  ASSERT_NE(w, nullptr) << err;
  EXPECT_EQ(mvl_window_poll(w), 1);

  mvl_render_sky(r, 0);
  mvl_render_clear_color(r, 0.2f, 0.4f, 0.6f);
  draw_quarters(r, 640, 360);
  ASSERT_EQ(mvl_render_frame(r, nullptr, 0), MVL_OK) << mvl_render_last_error(r);
  mvl_test::WindowDriver driver(w);
  EXPECT_EQ(mvl_window_present(w), 0);
  int width = 0, height = 0;
  std::vector<uint32_t> px = mvl_test::grab_showing(w, driver, &width, &height, mvl_test::shows_quarters);
  ASSERT_EQ(px.size(), size_t(640 * 360));
  EXPECT_TRUE(mvl_test::shows_quarters(px, width, height));

  // The user resizes the window; the old 640 x 360 frame is stretched over it.
  driver.resize(800, 600);
  int ww = 0, wh = 0;
  ASSERT_TRUE(poll_until(w, [&] {
    mvl_window_size(w, &ww, &wh);
    return ww == 800 && wh == 600;
  })) << ww << "x" << wh;
  EXPECT_EQ(mvl_window_present(w), 0);
  px = mvl_test::grab_showing(w, driver, &width, &height, mvl_test::corners_show_quarters);
  ASSERT_EQ(px.size(), size_t(800 * 600));
  EXPECT_TRUE(mvl_test::corners_show_quarters(px, width, height));
  EXPECT_EQ(px[size_t(150 * 800 + 200)], mvl_test::kQuarters[0]);
  EXPECT_EQ(px[size_t(450 * 800 + 600)], mvl_test::kQuarters[3]);

  // The host follows with the renderer: the window must blit the new target,
  // not the one the resize replaced, and the new target, never drawn, is not
  // shown before its first frame.
  ASSERT_EQ(mvl_render_resize(r, 800, 600), MVL_OK);
  EXPECT_EQ(mvl_window_present(w), -4);
  draw_quarters(r, 800, 600);
  ASSERT_EQ(mvl_render_frame(r, nullptr, 0), MVL_OK) << mvl_render_last_error(r);
  EXPECT_EQ(mvl_window_poll(w), 1);
  EXPECT_EQ(mvl_window_present(w), 0);
  px = mvl_test::grab_showing(w, driver, &width, &height, mvl_test::shows_quarters);
  ASSERT_EQ(px.size(), size_t(800 * 600));
  EXPECT_TRUE(mvl_test::shows_quarters(px, width, height));
  mvl_test::write_png(mvl_test::output_dir() + "/window_renderer.png", px, width, height);

  mvl_window_close(w);
  mvl_render_destroy(r);
}

}  // namespace
