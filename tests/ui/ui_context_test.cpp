// The UI context as data: frames driven with input, then the draw records
// and the frame rules (ids, roots, popups, the active widget, layers,
// batching, clipping, tooltips).
#include "tests/ui/ui_driver.h"

#include "platform/mvl_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace mvl_test;
using mvl::ui::click_rule;
using mvl::ui::widget_id;

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

// A click widget at (x, 10), 50 x 20, the way the buttons apply the rule.
mvl::ui::ClickState button_at(mvl_ui* ui, const char* label, float x) {
  return click_rule(ui, widget_id(label, nullptr, x, 10), x, 10, 50, 20);
}

}  // namespace

TEST(UiContext, CreateDefaultsAndNullContext) {
  UiDriver d;
  const mvl_ui_style* s = mvl_ui_style_of(d.ui());
  ASSERT_NE(s, nullptr);
  struct Case {
    uint32_t got, expected;
  } colours[] = {{s->panel_bg, 0xFF333333u}, {s->border, 0xFF141414u},     {s->text, 0xFFD2D2D2u},
                 {s->text_dim, 0xFF9E9E9Eu}, {s->button, 0xFF505050u},     {s->button_hover, 0xFF5D5D5Du},
                 {s->button_active, 0xFF875D2Cu}, {s->accent, 0xFF875D2Cu}, {s->field_bg, 0xFF2A2A2Au},
                 {s->tab, 0xFF212121u},      {s->tab_hover, 0xFF2D2D2Du},  {s->tab_bar, 0xFF141414u},
                 {s->shadow, 0x5A000000u}};
  for (const Case& c : colours) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(s->margin, 5.0f);
  EXPECT_EQ(s->spacing, 3.0f);
  EXPECT_EQ(s->border_width, 1.0f);
  EXPECT_EQ(s->label_width, 62.0f);
  EXPECT_EQ(s->widget_extra, 4.0f);
  mvl_ui_style fresh{};
  EXPECT_EQ(mvl_ui_style_default(&fresh), &fresh);
  EXPECT_EQ(std::memcmp(&fresh, s, sizeof fresh), 0);
  EXPECT_EQ(d.ui()->white_u, 1.0f / 512.0f);

  // Nothing drawn: no records and a null pointer.
  d.frame([](mvl_ui*) {});
  const mvl_ui_draw* draws = reinterpret_cast<const mvl_ui_draw*>(&d);
  EXPECT_EQ(mvl_ui_draws(d.ui(), &draws), 0u);
  EXPECT_EQ(draws, nullptr);

  // A null context is a no-op everywhere.
  mvl_ui_begin(nullptr, 1, 1, nullptr);
  mvl_ui_rect(nullptr, 0, 0, 1, 1, 0);
  mvl_ui_text(nullptr, 0, 0, "x", 0);
  mvl_ui_panel_begin(nullptr, 0, 0, 1, 1, "t");
  mvl_ui_end(nullptr);
  EXPECT_EQ(mvl_ui_draws(nullptr, &draws), 0u);
  EXPECT_EQ(mvl_ui_style_of(nullptr), nullptr);
  EXPECT_EQ(mvl_ui_wants_mouse(nullptr), 0);
  EXPECT_EQ(mvl_ui_panel_width(nullptr), 0.0f);
  EXPECT_EQ(mvl_ui_font_set(nullptr, nullptr, 0), nullptr);
  mvl_ui_destroy(nullptr);
}

TEST(UiContext, LayersSortIntoDrawRecords) {
  UiDriver d;
  d.frame([](mvl_ui* ui) {
    mvl_ui_rect(ui, 0, 0, 10, 10, kRed);
    mvl_ui_rect(ui, 0, 0, 10, 10, kRed);  // same texture and layer: same batch
    mvl_ui_layer_push(ui, 4096);
    mvl_ui_rect(ui, 0, 0, 10, 10, kGreen);
    mvl_ui_layer_pop(ui);
    mvl_ui_rect(ui, 0, 0, 10, 10, kRed);  // back to layer 0: a new batch
    mvl_ui_layer_set(ui, 1);
    mvl_ui_rect(ui, 0, 0, 10, 10, kBlue);
    ui->quad(99, 0, 0, 5, 5, 0, 0, 1, 1, kBlue);  // another texture breaks the batch
    mvl_ui_rect(ui, 0, 0, 10, 10, kBlue);
    mvl_ui_layer_pop(ui);  // empty stack: nothing
    EXPECT_EQ(ui->layer, 1);
  });
  const mvl_ui_draw* draws = nullptr;
  ASSERT_EQ(mvl_ui_draws(d.ui(), &draws), 6u);
  struct Expect {
    uint32_t count, texture, colour;
  } expect[] = {{12, 7, kRed}, {6, 7, kRed}, {6, 7, kBlue}, {6, 99, kBlue}, {6, 7, kBlue}, {6, 7, kGreen}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(draws[i].count, expect[i].count) << i;
    EXPECT_EQ(draws[i].texture, expect[i].texture) << i;
    EXPECT_EQ(draws[i].vertices[0].colour, expect[i].colour) << i;
    EXPECT_EQ(draws[i].clip_x0, 0.0f);
    EXPECT_EQ(draws[i].clip_y1, 1e9f);
  }
  // Rectangles sample the white texel.
  EXPECT_EQ(draws[0].vertices[0].u, 1.0f / 512.0f);
  EXPECT_EQ(d.quads_in_layer(4096).size(), 1u);

  // The next begin starts empty.
  d.frame([](mvl_ui* ui) { mvl_ui_rect(ui, 0, 0, 1, 1, kRed); });
  EXPECT_EQ(mvl_ui_draws(d.ui(), &draws), 1u);
}

TEST(UiContext, QuadClippingMovesTextureCoordinates) {
  UiDriver d;
  d.frame([](mvl_ui* ui) {
    mvl_ui_clip_begin(ui, 10, 10, 20, 20);
    ui->quad(3, 0, 0, 40, 40, 0, 0, 1, 1, kRed);       // overlaps every edge
    ui->quad(3, 40, 0, 60, 40, 0, 0, 1, 1, kGreen);    // wholly outside
    ui->quad(3, 30, 10, 40, 20, 0, 0, 1, 1, kGreen);   // touches the exclusive right edge only
    ui->quad(3, 15, 15, 15, 35, 0.5f, 0, 0.5f, 1, kBlue);  // zero width: v still moves
    ui->quad(3, NAN, 0, 20, 20, 0, 0, 1, 1, kGreen);   // a NaN corner is dropped
    ui->quad(4, -INFINITY, 12, 20, 14, 0, 0, 1, 1, kRed);  // reaching to infinity: UVs saturate
  });
  auto endless = d.quads();
  ASSERT_EQ(endless.size(), 3u);
  EXPECT_EQ(endless[2].texture, 4u);
  EXPECT_EQ(endless[2].x0(), 10.0f);
  EXPECT_EQ(endless[2].v[0].u, 1.0f);
  d.frame([](mvl_ui* ui) {
    mvl_ui_clip_begin(ui, 10, 10, 20, 20);
    ui->quad(3, 0, 0, 40, 40, 0, 0, 1, 1, kRed);
    ui->quad(3, 40, 0, 60, 40, 0, 0, 1, 1, kGreen);
    ui->quad(3, 30, 10, 40, 20, 0, 0, 1, 1, kGreen);
    ui->quad(3, 15, 15, 15, 35, 0.5f, 0, 0.5f, 1, kBlue);
  });
  auto red = d.quads(kRed);
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0].x0(), 10.0f);
  EXPECT_EQ(red[0].y0(), 10.0f);
  EXPECT_EQ(red[0].x1(), 30.0f);
  EXPECT_EQ(red[0].y1(), 30.0f);
  EXPECT_FLOAT_EQ(red[0].v[0].u, 0.25f);
  EXPECT_FLOAT_EQ(red[0].v[0].v, 0.25f);
  EXPECT_FLOAT_EQ(red[0].v[2].u, 0.75f);
  EXPECT_FLOAT_EQ(red[0].v[2].v, 0.75f);
  EXPECT_TRUE(d.quads(kGreen).empty());
  auto blue = d.quads(kBlue);
  ASSERT_EQ(blue.size(), 1u);
  EXPECT_EQ(blue[0].y1(), 30.0f);
  EXPECT_FLOAT_EQ(blue[0].v[2].v, 0.75f);
  EXPECT_FLOAT_EQ(blue[0].v[2].u, 0.5f);
}

TEST(UiContext, WidgetIdsUseQuarterPixels) {
  const uint64_t basis = mvl::kFnvProgramBasis;
  EXPECT_EQ(widget_id("", nullptr, 0, 0), basis);
  EXPECT_EQ(widget_id(nullptr, nullptr, 0, 0), basis);
  EXPECT_EQ(widget_id(nullptr, "scroll", 0, 0), widget_id("scroll", nullptr, 0, 0));
  EXPECT_EQ(widget_id("OK", nullptr, 10.1f, 5), widget_id("OK", nullptr, 10.2f, 5));
  EXPECT_NE(widget_id("OK", nullptr, 10.2f, 5), widget_id("OK", nullptr, 10.25f, 5));
  EXPECT_NE(widget_id("OK", nullptr, 10, 5), widget_id("Cancel", nullptr, 10, 5));
  EXPECT_EQ(widget_id("OK", nullptr, -0.2f, 0), widget_id("OK", nullptr, 0, 0));  // toward zero
  // The mixing itself: a = h ^ sx * 0x9E3779B1, b = sy * 0x9E37.
  uint64_t h = mvl::fnv1a64("OK", 2, basis);
  EXPECT_EQ(widget_id("OK", nullptr, 10.1f, -3), (h ^ 40ull * 0x9E3779B1ull) ^ (uint64_t(int64_t(-12)) * 0x9E37ull));
  // NaN and huge positions saturate instead of overflowing the conversion.
  EXPECT_EQ(widget_id("OK", nullptr, NAN, 0), widget_id("OK", nullptr, 0, 0));
  EXPECT_EQ(widget_id("OK", nullptr, 1e30f, 0), widget_id("OK", nullptr, 1e20f, 0));
  EXPECT_NE(widget_id("OK", nullptr, -1e30f, INFINITY), 0u);
  EXPECT_EQ(mvl::ui::root_id(nullptr), mvl::ui::root_id("root"));
}

TEST(UiContext, ClickNeedsTheSameQuarterPixel) {
  struct Case {
    float release_x;
    bool clicks;
  } cases[] = {{10.1f, true}, {10.2f, true}, {10.25f, false}};
  for (const Case& c : cases) {
    UiDriver d;
    d.mouse(20, 15).left(true);
    d.frame([](mvl_ui* ui) { EXPECT_FALSE(button_at(ui, "OK", 10.1f).clicked); });
    d.left(false);
    bool clicked = false;
    d.frame([&](mvl_ui* ui) { clicked = button_at(ui, "OK", c.release_x).clicked; });
    EXPECT_EQ(clicked, c.clicks) << c.release_x;
  }
}

TEST(UiContext, ActiveWidgetRules) {
  UiDriver d;
  // Press on the button, move away: it keeps its pressed look while held;
  // back on it and release: a click.
  d.mouse(20, 15).left(true);
  d.frame([](mvl_ui* ui) {
    auto s = button_at(ui, "OK", 10);
    EXPECT_TRUE(s.hovered);
    EXPECT_TRUE(s.pressed_look);
    EXPECT_EQ(mvl_ui_wants_mouse(ui), 1);
  });
  d.mouse(300, 300);
  d.frame([](mvl_ui* ui) {
    auto s = button_at(ui, "OK", 10);
    EXPECT_FALSE(s.hovered);
    EXPECT_TRUE(s.pressed_look);
    EXPECT_EQ(mvl_ui_wants_mouse(ui), 0);
  });
  d.mouse(20, 15).left(false);
  d.frame([](mvl_ui* ui) { EXPECT_TRUE(button_at(ui, "OK", 10).clicked); });
  EXPECT_EQ(d.ui()->active_id, 0u);

  // Press, release away: no click, and no active id after the frame.
  d.left(true);
  d.frame([](mvl_ui* ui) { button_at(ui, "OK", 10); });
  d.mouse(300, 300).left(false);
  d.frame([](mvl_ui* ui) { EXPECT_FALSE(button_at(ui, "OK", 10).clicked); });
  EXPECT_EQ(d.ui()->active_id, 0u);
  d.mouse(20, 15);
  d.frame([](mvl_ui* ui) { EXPECT_FALSE(button_at(ui, "OK", 10).clicked); });

  // A press that started elsewhere does not make a click on release.
  d.mouse(300, 300).left(true);
  d.frame([](mvl_ui* ui) { button_at(ui, "OK", 10); });
  d.mouse(20, 15);
  d.frame([](mvl_ui* ui) { EXPECT_FALSE(button_at(ui, "OK", 10).pressed_look); });
  d.left(false);
  d.frame([](mvl_ui* ui) { EXPECT_FALSE(button_at(ui, "OK", 10).clicked); });

  // A widget that never runs again loses the active id once the button is up.
  d.left(true);
  d.frame([](mvl_ui* ui) { button_at(ui, "OK", 10); });
  EXPECT_NE(d.ui()->active_id, 0u);
  d.left(false);
  d.frame([](mvl_ui*) {});
  EXPECT_EQ(d.ui()->active_id, 0u);

  // A drag keeps its active id wherever the mouse goes while held.
  uint64_t id = widget_id("drag", nullptr, 10, 10);
  d.mouse(20, 15).left(true);
  d.frame([&](mvl_ui* ui) { EXPECT_TRUE(mvl::ui::drag_rule(ui, id, 10, 10, 50, 20, nullptr)); });
  d.mouse(500, 500);
  d.frame([&](mvl_ui* ui) { EXPECT_TRUE(mvl::ui::drag_rule(ui, id, 10, 10, 50, 20, nullptr)); });
  d.left(false);
  d.frame([&](mvl_ui* ui) { EXPECT_FALSE(mvl::ui::drag_rule(ui, id, 10, 10, 50, 20, nullptr)); });
}

TEST(UiContext, InputQueriesAndNullSnapshot) {
  UiDriver d;
  d.mouse(12, 34).left(true).right(true).wheel(-2);
  d.frame([](mvl_ui* ui) {
    float x = 0, y = 0;
    int32_t down = 0, pressed = 0;
    mvl_ui_mouse(ui, &x, &y, &down, &pressed);
    EXPECT_EQ(x, 12.0f);
    EXPECT_EQ(y, 34.0f);
    EXPECT_EQ(down, 1);
    EXPECT_EQ(pressed, 1);
    mvl_ui_mouse(ui, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(mvl_ui_wheel(ui), -2.0f);
    EXPECT_EQ(mvl_ui_right_down(ui), 1);
    EXPECT_EQ(mvl_ui_right_pressed(ui), 1);
    mvl_ui_cursor_set(ui, 3);
    EXPECT_EQ(mvl_ui_cursor(ui), 3);
    mvl_ui_claim_mouse(ui);
  });
  EXPECT_EQ(mvl_ui_wants_mouse(d.ui()), 1);
  d.frame([](mvl_ui* ui) {
    int32_t down = 0, pressed = 1;
    mvl_ui_mouse(ui, nullptr, nullptr, &down, &pressed);
    EXPECT_EQ(down, 1);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(mvl_ui_right_pressed(ui), 0);
    EXPECT_EQ(mvl_ui_wheel(ui), 0.0f);
    EXPECT_EQ(mvl_ui_cursor(ui), 0);  // reset by every begin
    EXPECT_EQ(mvl_ui_wants_mouse(ui), 0);
  });
  // A null snapshot after a held button: the release is seen.
  mvl_ui_begin(d.ui(), 800, 600, nullptr);
  int32_t down = 1;
  mvl_ui_mouse(d.ui(), nullptr, nullptr, &down, nullptr);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(d.ui()->prev.mouse_left, 1);
  mvl_ui_end(d.ui());
}

TEST(UiContext, HoveredRootLagsOneFrame) {
  UiDriver d;
  d.mouse(50, 50);
  auto widget_in_root = [](mvl_ui* ui, const char* root, int32_t layer) {
    mvl_ui_layer_push(ui, layer);
    mvl_ui_root_begin(ui, root, 0, 0, 100, 100);
    bool hovered = mvl::ui::hover(ui, 0, 0, 100, 100);
    mvl_ui_root_end(ui);
    mvl_ui_layer_pop(ui);
    return hovered;
  };
  // Frame 1: the root opens under the mouse but is not hovered yet.
  d.frame([&](mvl_ui* ui) {
    EXPECT_FALSE(widget_in_root(ui, "A", 1));
    EXPECT_EQ(mvl_ui_root_hovered(ui, "A"), 0);
  });
  // Frame 2: it is; a higher root opens in the same place.
  d.frame([&](mvl_ui* ui) {
    EXPECT_TRUE(widget_in_root(ui, "A", 1));
    EXPECT_FALSE(widget_in_root(ui, "B", 5));
    EXPECT_EQ(mvl_ui_root_hovered(ui, "A"), 1);
  });
  // Frame 3: the higher layer took over.
  d.frame([&](mvl_ui* ui) {
    EXPECT_FALSE(widget_in_root(ui, "A", 1));
    EXPECT_TRUE(widget_in_root(ui, "B", 5));
  });
  // Among equal layers the later root wins; a root below drawn later loses.
  d.frame([&](mvl_ui* ui) {
    widget_in_root(ui, "C", 2);
    widget_in_root(ui, "D", 2);
    widget_in_root(ui, "E", 1);
  });
  EXPECT_EQ(mvl_ui_root_hovered(d.ui(), "D"), 1);
  EXPECT_EQ(mvl_ui_root_hovered(d.ui(), "C"), 0);
  // Outside every root: none hovered, and widgets outside roots still react.
  d.mouse(500, 500);
  d.frame([](mvl_ui*) {});
  d.frame([](mvl_ui* ui) {
    EXPECT_EQ(mvl_ui_root_hovered(ui, "D"), 0);
    EXPECT_TRUE(mvl::ui::hover(ui, 450, 450, 100, 100));
  });
  // Null names the root "root"; an empty name compares with the basis.
  d.mouse(50, 50);
  d.frame([](mvl_ui* ui) {
    mvl_ui_root_begin(ui, nullptr, 0, 0, 100, 100);
    mvl_ui_root_end(ui);
  });
  EXPECT_EQ(mvl_ui_root_hovered(d.ui(), "root"), 1);
  EXPECT_EQ(mvl_ui_root_hovered(d.ui(), nullptr), 1);
  EXPECT_EQ(mvl_ui_root_hovered(d.ui(), ""), 0);
}

TEST(UiContext, PopupBlocksTheSameAndTheNextFrame) {
  UiDriver d;
  d.mouse(20, 15).left(true);
  d.frame([](mvl_ui* ui) {
    EXPECT_TRUE(button_at(ui, "before", 10).hovered);
    EXPECT_EQ(mvl_ui_popup_active(ui), 0);
    mvl::ui::popup_shown(ui, true);  // a popup menu drawn here
    EXPECT_EQ(mvl_ui_popup_active(ui), 1);
    auto after = button_at(ui, "after", 10);
    EXPECT_FALSE(after.hovered);
    EXPECT_FALSE(after.pressed_look);
  });
  d.left(false);
  d.frame([](mvl_ui* ui) {
    auto s = button_at(ui, "before", 10);
    EXPECT_FALSE(s.hovered);
    EXPECT_FALSE(s.clicked);
    EXPECT_EQ(mvl_ui_popup_active(ui), 0);
  });
  d.frame([](mvl_ui* ui) { EXPECT_TRUE(button_at(ui, "before", 10).hovered); });

  // An open dropdown list blocks only the next frame.
  d.frame([](mvl_ui* ui) {
    mvl::ui::popup_shown(ui, false);
    EXPECT_TRUE(button_at(ui, "after", 10).hovered);
  });
  d.frame([](mvl_ui* ui) { EXPECT_FALSE(button_at(ui, "after", 10).hovered); });
}

TEST(UiContext, Tooltip) {
  UiDriver d(400, 300);
  struct Case {
    float ax, ay;
    float x, y;  // expected box corner
  } cases[] = {
      {100, 100, 100, 100},
      {395, 100, 400 - (6 * 3 + 12), 100},   // right edge touches the display edge
      {100, 295, 100, 295 - 16 - 8},         // above the anchor
      {-50, -50, 0, 0},
  };
  for (const Case& c : cases) {
    d.frame([&](mvl_ui* ui) {
      mvl_ui_clip_begin(ui, 0, 0, 1, 1);  // the tooltip ignores the clip stack
      mvl::ui::tooltip_set(ui, "Tip", c.ax, c.ay);
    });
    auto box = d.quads(mvl::ui::kTooltipBox);
    ASSERT_EQ(box.size(), 1u) << c.ax;
    EXPECT_EQ(box[0].layer, MVL_UI_LAYER_TOOLTIP);
    EXPECT_FLOAT_EQ(box[0].x0(), c.x) << c.ax;
    EXPECT_FLOAT_EQ(box[0].y0(), c.y) << c.ay;
    EXPECT_FLOAT_EQ(box[0].x1() - box[0].x0(), 6 * 3 + 12.0f);
    EXPECT_FLOAT_EQ(box[0].y1() - box[0].y0(), 10 + 6.0f);
    auto text = d.quads(mvl_ui_style_of(d.ui())->text);
    ASSERT_EQ(text.size(), 3u);
    EXPECT_FLOAT_EQ(text[0].x0(), c.x + 6);
    EXPECT_FLOAT_EQ(text[0].y0(), c.y + 3);  // the box glyph fills the ascent
    EXPECT_EQ(d.quads(mvl_ui_style_of(d.ui())->border).size(), 4u);
  }
  // Not pending in the next frame; long texts are cut to 63 bytes.
  d.frame([](mvl_ui*) {});
  EXPECT_TRUE(d.quads().empty());
  std::string long_text(100, 'x');
  d.frame([&](mvl_ui* ui) { mvl::ui::tooltip_set(ui, long_text.c_str(), 0, 0); });
  EXPECT_EQ(d.quads(mvl_ui_style_of(d.ui())->text).size(), 63u);
}

TEST(UiContext, FontSwapAndDestroyKeepsTheFont) {
  UiDriver d;
  FontPtr other = load_font(box_font(), 40.0f);
  EXPECT_EQ(mvl_ui_font_set(d.ui(), other.get(), 9), d.ui());
  float u = 0;
  mvl_font_white_uv(other.get(), &u, nullptr);
  EXPECT_EQ(d.ui()->white_u, u);
  d.frame([](mvl_ui* ui) { mvl_ui_text(ui, 0, 0, "A", kRed); });
  ASSERT_EQ(d.quads(kRed).size(), 1u);
  EXPECT_EQ(d.quads(kRed)[0].texture, 9u);
  mvl_ui_font_set(d.ui(), nullptr, 0);  // keeps the last white texel
  EXPECT_EQ(d.ui()->white_u, u);
  d.frame([](mvl_ui* ui) {
    mvl_ui_text(ui, 0, 0, "A", kRed);
    EXPECT_EQ(mvl_ui_text_width(ui, "A"), 0.0f);
  });
  EXPECT_TRUE(d.quads(kRed).empty());
  mvl_ui_font_set(d.ui(), d.font(), UiDriver::kFontTexture);
}
