// The icon-drawing widgets with an icon atlas attached: icon quads in the
// atlas texture at whole pixels with the icon's rectangle, the sizes each
// widget gives them, and the fallbacks for icons the atlas lacks.
#include "tests/ui/widget_helpers.h"

#include "ui/mvl_icons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace mvl_test;

namespace {

constexpr uint32_t kIconTexture = 9;

struct IconsFree {
  void operator()(mvl_icons* i) const { mvl_icons_free(i); }
};

// A driver with the built-in icons at 16 pixels attached.
struct AtlasRig {
  UiDriver d;
  std::unique_ptr<mvl_icons, IconsFree> icons{mvl_icons_create(16)};
  AtlasRig() { mvl_ui_set_icons(d.ui(), icons.get(), kIconTexture); }

  std::vector<UiQuad> icon_quads() const {
    std::vector<UiQuad> out;
    for (const UiQuad& q : d.quads())
      if (q.texture == kIconTexture) out.push_back(q);
    return out;
  }
  // Checks that the quad shows `name` at whole pixels, `size` wide.
  void expect_icon(const UiQuad& q, const char* name, float x, float y, float size, uint32_t tint) const {
    float u0, v0, u1, v1;
    ASSERT_EQ(mvl_icons_uv(icons.get(), name, &u0, &v0, &u1, &v1), 1) << name;
    EXPECT_EQ(q.x0(), x) << name;
    EXPECT_EQ(q.y0(), y) << name;
    EXPECT_EQ(q.x1() - q.x0(), size) << name;
    EXPECT_EQ(q.y1() - q.y0(), size) << name;
    EXPECT_EQ(q.v[0].u, u0) << name;
    EXPECT_EQ(q.v[0].v, v0) << name;
    EXPECT_EQ(q.v[2].u, u1) << name;
    EXPECT_EQ(q.v[2].v, v1) << name;
    EXPECT_EQ(q.colour(), tint) << name;
  }
};

}  // namespace

TEST(UiWidgetIcons, IconCallsSnapToWholePixels) {
  AtlasRig r;
  r.d.frame([](mvl_ui* ui) {
    EXPECT_EQ(mvl_ui_has_icon(ui, "play"), 1);
    EXPECT_EQ(mvl_ui_has_icon(ui, "no-such-icon"), 0);
    EXPECT_EQ(mvl_ui_has_icon(ui, nullptr), 0);
    mvl_ui_icon_at(ui, "play", 10.4f, 20.6f, 0, 0);  // the atlas size, the text colour
    mvl_ui_icon_at(ui, "stop", 3.5f, -0.5f, 12, 0xFF00FF00u);
    mvl_ui_icon_at(ui, "no-such-icon", 0, 0, 12, 0);
    ui->cursor_y = 100;
    mvl_ui_row(ui, 0);
    mvl_ui_toolbar_gap(ui, 0.3f);
    mvl_ui_icon(ui, "save", 0, 0);
    EXPECT_FLOAT_EQ(ui->cursor_x, 0.3f + 16 + 3);
  });
  auto q = r.icon_quads();
  ASSERT_EQ(q.size(), 3u);
  r.expect_icon(q[0], "play", 10, 21, 16, kStyle.text);
  r.expect_icon(q[1], "stop", 4, 0, 12, 0xFF00FF00u);
  r.expect_icon(q[2], "save", 0, 100, 16, kStyle.text);
}

TEST(UiWidgetIcons, IconButtonDrawsItsIconOrFallsBackToText) {
  AtlasRig r;
  r.d.mouse(400, 400);
  r.d.frame([](mvl_ui* ui) {
    mvl_ui_row(ui, 0);
    mvl_ui_toolbar_gap(ui, 0.3f);
    mvl_ui_icon_button(ui, "play", "Play", 0);
    mvl_ui_icon_button(ui, "move", "Move", 1);
    mvl_ui_icon_button(ui, "no-such-icon", "Hi", 0);
  });
  auto q = r.icon_quads();
  ASSERT_EQ(q.size(), 2u);
  // The atlas size 16 does not fit H - 4 = 10: the icon is H - 6 = 8, centred.
  r.expect_icon(q[0], "play", 3, 3, 8, kStyle.text);
  r.expect_icon(q[1], "move", std::floor(0.3f + 17 + 3 + 0.5f), 3, 8, 0xFF101010u);
  // The missing icon shows its tooltip text instead.
  EXPECT_EQ(glyphs(r.d, kStyle.text).size(), 2u);
}

TEST(UiWidgetIcons, HeaderChevronAndSectionIcon) {
  AtlasRig r;
  int32_t open = 1, closed = 0;
  r.d.mouse(400, 400);
  r.d.frame([&](mvl_ui* ui) {
    mvl_ui_header(ui, "Plain", &open, nullptr);
    mvl_ui_header_icon(ui, "box", "Collider", &closed, nullptr);
    mvl_ui_header_icon(ui, "no-such-icon", "Script", &closed, nullptr);
  });
  auto q = r.icon_quads();
  ASSERT_EQ(q.size(), 4u);
  // a = L + 6 = 16; the atlas size is above a - 2, so icons are a - 4 = 12.
  r.expect_icon(q[0], "chevron-down", 8, 2, 12, kStyle.text_dim);
  r.expect_icon(q[1], "chevron-right", 8, 19 + 2, 12, kStyle.text_dim);
  r.expect_icon(q[2], "box", 8 + 15, 19 + 2, 12, kStyle.accent);
  r.expect_icon(q[3], "chevron-right", 8, 38 + 2, 12, kStyle.text_dim);
  // Labels: after the chevron (o + 3), and after the section icon (o + 5).
  auto text = glyphs(r.d, kStyle.text);
  const float gx = mvl_font_glyph(r.d.font(), 'A')->x0;
  ASSERT_EQ(text.size(), 5u + 8 + 6);
  EXPECT_EQ(text[0].x0() - gx, 23.0f);
  EXPECT_EQ(text[5].x0() - gx, 40.0f);
  EXPECT_EQ(text[13].x0() - gx, 23.0f);  // a missing section icon takes no room
  EXPECT_TRUE(shapes(r.d, kStyle.text_dim).empty());  // no drawn chevrons
}

TEST(UiWidgetIcons, TreeRowArrowAndMenuIcons) {
  AtlasRig r;
  int32_t open = 1;
  mvl_ui_popup popup{};
  mvl_ui_popup_open(&popup, 100, 200);
  const mvl_ui_menu_item items[] = {{"copy", "Dup", nullptr}, {"no-such-icon", "Del", nullptr}};
  r.d.mouse(400, 400);
  r.d.frame([&](mvl_ui* ui) {
    mvl_ui_tree_item_ex(ui, "Node", 1, 1, &open, 0);
    mvl_ui_tree_item(ui, "Leaf", 1, 1, &open, 0);
    mvl_ui_popup_menu(ui, &popup, items, 2);
  });
  auto q = r.icon_quads();
  ASSERT_EQ(q.size(), 3u);
  // h = L + 2 = 12; the atlas size is above h, so the arrow is h - 2 = 10.
  r.expect_icon(q[0], "chevron-down", 12 + 1, 1, 10, kStyle.text_dim);
  r.expect_icon(q[1], "chevron-down", 12 + 1, 15 + 1, 10, kStyle.text_dim);
  // Menu rows r = L + 8 = 18: the icon r - 8 at (x + 8, row y + 4), the
  // label r - 2 further right; a missing icon leaves the label at x + 8.
  r.expect_icon(q[2], "copy", 108, 208, 10, kStyle.text_dim);
  const float gx = mvl_font_glyph(r.d.font(), 'A')->x0;
  std::vector<float> menu_text;
  for (const UiQuad& g : glyphs(r.d, kStyle.text))
    if (g.layer == MVL_UI_LAYER_POPUP) menu_text.push_back(g.x0() - gx);
  ASSERT_EQ(menu_text.size(), 6u);
  EXPECT_EQ(menu_text[0], 108.0f + 16);
  EXPECT_EQ(menu_text[3], 108.0f);
  EXPECT_TRUE(shapes(r.d, kStyle.text_dim).empty());
  EXPECT_TRUE(glyphs(r.d, kStyle.text_dim).empty());  // no text triangle either
  r.d.write_picture("ui_widgets_with_icons.ppm");
}

TEST(UiWidgetIcons, DetachedAtlasFallsBack) {
  AtlasRig r;
  mvl_ui_set_icons(r.d.ui(), nullptr, kIconTexture);
  r.d.frame([](mvl_ui* ui) {
    EXPECT_EQ(mvl_ui_has_icon(ui, "play"), 0);
    mvl_ui_row(ui, 0);
    mvl_ui_icon(ui, "play", 0, 0);
    EXPECT_EQ(ui->cursor_x, 16.0f + 3);
  });
  EXPECT_TRUE(r.icon_quads().empty());
}
