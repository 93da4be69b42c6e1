// The font reload on the software renderer: the new font takes over at once,
// the one it replaces and its texture wait for release_retired_fonts, and a
// failed reload keeps the current font.
#include <gtest/gtest.h>

#include "editor/app_internal.h"
#include "render/mvl_render.h"
#include "tests/editor/app_fixture.h"
#include "tests/support/test_support.h"
#include "ui/mvl_font.h"
#include "ui/mvl_ui.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class HostFont : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("MVL_FONT", kDejaVu);
    mvl_render_desc desc = {320, 180, 1, -1, 0, 0};
    char err[256] = "";
    renderer = mvl_render_create(&desc, err, sizeof err);
    ASSERT_NE(renderer, nullptr) << err;
    font = mvl_font_load_ui(13.0f, err, sizeof err);
    ASSERT_NE(font, nullptr) << err;
    int32_t w = 0, h = 0;
    const uint8_t* rgba = mvl_font_atlas_rgba(font, &w, &h);
    texture = mvl_render_texture_create(renderer, rgba, uint32_t(w), uint32_t(h), 0);
    ASSERT_NE(texture, 0u);
    ui = mvl_ui_create(font, texture);
    mvl::app::g_renderer = renderer;
    mvl::app::g_ui = ui;
    mvl::app::g_font = font;
    mvl::app::set_font_texture(texture);
  }
  void TearDown() override {
    mvl::app::release_retired_fonts();
    mvl_ui_destroy(ui);
    mvl_font_free(mvl::app::g_font);
    mvl_render_destroy(renderer);
    mvl::app::g_renderer = nullptr;
    mvl::app::g_ui = nullptr;
    mvl::app::g_font = nullptr;
    mvl::app::set_font_texture(0);
  }

  mvl_test::ScopedEnv env;
  mvl_renderer* renderer = nullptr;
  mvl_font* font = nullptr;
  uint32_t texture = 0;
  mvl_ui* ui = nullptr;
};

TEST_F(HostFont, ANewFontTakesOverAndTheOldOneWaitsForTheFrame) {
  const uint32_t textures = mvl_render_texture_count(renderer);
  mvl::app::apply_font(16.0f, nullptr);
  ASSERT_NE(mvl::app::g_font, font);
  EXPECT_EQ(mvl_font_line_height(mvl::app::g_font) > mvl_font_line_height(font), true);
  EXPECT_EQ(mvl_render_texture_count(renderer), textures + 1);  // both live until the frame is out
  // The old font is still whole: text measured with it now is what the frame drew.
  EXPECT_GT(mvl_font_measure(font, "Settings", nullptr), 0.0f);
  mvl::app::release_retired_fonts();
  // The retired texture's slot is free again: the next reload takes it
  // instead of growing the table.
  mvl_font* sixteen = mvl::app::g_font;
  mvl::app::apply_font(12.0f, nullptr);
  EXPECT_NE(mvl::app::g_font, sixteen);
  EXPECT_EQ(mvl_render_texture_count(renderer), textures + 1);
  mvl::app::release_retired_fonts();
  mvl::app::apply_font(13.0f, nullptr);
  EXPECT_EQ(mvl_render_texture_count(renderer), textures + 1);
}

TEST_F(HostFont, AFailedReloadKeepsTheCurrentFont) {
  env.set("MVL_FONT", "/nonexistent/font.ttf");
  const std::string out = mvl_test::printed([] { mvl::app::apply_font(16.0f, nullptr); });
  EXPECT_EQ(out.rfind("font reload failed: MVL_FONT=/nonexistent/font.ttf could not be loaded", 0), 0u) << out;
  EXPECT_EQ(mvl::app::g_font, font);
  // Without a renderer or a UI context nothing happens at all.
  mvl::app::g_renderer = nullptr;
  EXPECT_EQ(mvl_test::printed([] { mvl::app::apply_font(16.0f, nullptr); }), "");
  mvl::app::g_renderer = renderer;
}

}  // namespace
