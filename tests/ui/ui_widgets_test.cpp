// The widgets as data: frames driven with input, then the quads they drew,
// their results and the layout cursor. Box font at 10 px: line height L 10,
// widget height H 14, glyphs advance 6.
#include "tests/ui/widget_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace mvl_test;

TEST(UiWidgets, ButtonSizeInAndOutOfARow) {
  UiDriver d;
  d.mouse(500, 500);
  float after_row_button = 0;
  d.frame([&](mvl_ui* ui) {
    mvl_ui_row(ui, 0);
    mvl_ui_button(ui, "OK");
    after_row_button = ui->cursor_x;
    mvl_ui_row_end(ui);
    mvl_ui_button(ui, "OK");
    EXPECT_EQ(ui->cursor_y, 17.0f + 14 + 3);
  });
  EXPECT_EQ(after_row_button, 25.0f);  // 12 of text + 2 margins, then the spacing
  auto rects = d.quads(kStyle.button);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].x1() - rects[0].x0(), 22.0f);
  EXPECT_EQ(rects[0].y1() - rects[0].y0(), 14.0f);
  EXPECT_EQ(rects[1].x0(), 0.0f);
  EXPECT_EQ(rects[1].y0(), 17.0f);
  EXPECT_EQ(rects[1].x1(), 800.0f);  // the available width outside a row
  // The label is centred: (22 - 12) / 2 in, widget_extra / 2 down.
  EXPECT_EQ(text_x(d, kStyle.text), 5.0f);
  EXPECT_EQ(text_y(d, kStyle.text), 2.0f);
}

TEST(UiWidgets, ButtonClicksOnlyWhenReleasedOnIt) {
  struct Case {
    const char* name;
    float release_y;
    bool clicks;
  } cases[] = {{"released away", 300, false}, {"back on it", 5, true}};
  for (const Case& c : cases) {
    UiDriver d;
    auto button = [&](uint32_t* fill) {
      int32_t r = 0;
      d.frame([&](mvl_ui* ui) { r = mvl_ui_button(ui, "OK"); });
      if (fill) *fill = d.quads()[0].colour();
      return r;
    };
    uint32_t fill = 0;
    d.mouse(10, 5);
    EXPECT_EQ(button(&fill), 0);
    EXPECT_EQ(fill, kStyle.button_hover) << c.name;
    d.left(true);
    EXPECT_EQ(button(&fill), 0);
    EXPECT_EQ(fill, kStyle.button_active);
    d.mouse(500, 300);
    EXPECT_EQ(button(&fill), 0);
    EXPECT_EQ(fill, kStyle.button_active) << "the pressed look stays while held away";
    d.mouse(10, c.release_y).left(false);
    EXPECT_EQ(button(nullptr), c.clicks ? 1 : 0) << c.name;
    EXPECT_EQ(d.ui()->active_id, 0u) << c.name;
  }
}

TEST(UiWidgets, ToggleButtonShowsItsFlagNotThePress) {
  UiDriver d;
  d.mouse(10, 5).left(true);
  int32_t clicked = 0;
  d.frame([&](mvl_ui* ui) { mvl_ui_toggle_button(ui, "Edit", 0); });
  EXPECT_EQ(d.quads()[0].colour(), kStyle.button_hover);
  d.left(false);
  d.frame([&](mvl_ui* ui) { clicked = mvl_ui_toggle_button(ui, "Edit", 1); });
  EXPECT_EQ(clicked, 1);
  auto q = d.quads();
  EXPECT_EQ(q[0].colour(), kStyle.button_active);
  EXPECT_EQ(q[0].y0(), 1.0f);
  EXPECT_EQ(q[0].y1(), 13.0f);
  EXPECT_EQ(q[0].x1(), 800.0f);
  EXPECT_EQ(d.quads(kStyle.border).size(), 4u);
  d.frame([&](mvl_ui* ui) { EXPECT_EQ(mvl_ui_toggle_button(ui, nullptr, 1), 0); });
  EXPECT_TRUE(d.quads().empty());
}

TEST(UiWidgets, CheckboxFlipsOncePerPress) {
  UiDriver d;
  int32_t value = 5;
  auto frame = [&] {
    int32_t r = 0;
    d.frame([&](mvl_ui* ui) { r = mvl_ui_checkbox(ui, "Snap", &value); });
    return r;
  };
  d.mouse(30, 7);  // on the label: the hover area spans box and label
  EXPECT_EQ(frame(), 0);
  d.left(true);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(value, 0);  // anything but 0 becomes 0
  EXPECT_EQ(frame(), 0);
  EXPECT_EQ(frame(), 0);
  EXPECT_EQ(value, 0);
  d.left(false);
  frame();
  d.left(true);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(value, 1);
  // Box of side H - 8 at (x, y + 4), the tick in the text colour, the label
  // at x + b + 8.
  auto box = d.quads(kStyle.button_hover);
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0].y0(), 4.0f);
  EXPECT_EQ(box[0].x1(), 6.0f);
  EXPECT_EQ(text_x(d, kStyle.text), 14.0f);
  EXPECT_EQ(shapes(d, kStyle.text).size(), 2u);  // the tick's two lines
  // Outside the hover area: nothing.
  d.mouse(60, 7).left(false);
  frame();
  d.left(true);
  EXPECT_EQ(frame(), 0);
  EXPECT_EQ(value, 1);
  d.frame([&](mvl_ui* ui) { EXPECT_EQ(mvl_ui_checkbox(ui, "x", nullptr), 0); });
}

TEST(UiWidgets, SliderDragsWhereverTheMouseGoes) {
  UiDriver d(200, 100);
  float value = 2;
  auto frame = [&](float min = 0, float max = 10) {
    int32_t r = 0;
    d.frame([&](mvl_ui* ui) { r = mvl_ui_slider(ui, "Speed", &value, min, max); });
    return r;
  };
  // min = max: nothing happens and nothing is drawn or laid out.
  d.mouse(50, 7).left(true);
  d.frame([&](mvl_ui* ui) {
    EXPECT_EQ(mvl_ui_slider(ui, "Speed", &value, 3, 3), 0);
    EXPECT_EQ(ui->cursor_y, 0.0f);
    EXPECT_EQ(mvl_ui_slider(ui, "Speed", nullptr, 0, 1), 0);
  });
  EXPECT_TRUE(d.quads().empty());
  EXPECT_EQ(value, 2.0f);
  d.left(false);
  frame();
  d.left(true);
  EXPECT_EQ(frame(), 1);  // the press takes the value under the mouse
  EXPECT_FLOAT_EQ(value, 2.5f);
  d.mouse(900, 300);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(value, 10.0f);  // past the end: max
  EXPECT_EQ(frame(), 0);    // unchanged: no change reported
  d.mouse(100, 300);
  EXPECT_EQ(frame(), 1);
  EXPECT_FLOAT_EQ(value, 5.0f);  // back inside, still held: follows
  // Track, fill up to the value, knob centred on the fill's end while active.
  auto track = shapes(d, kStyle.field_bg);
  ASSERT_EQ(track.size(), 1u);
  EXPECT_FLOAT_EQ(track[0].y0(), 0.35f * 14);
  auto fill = shapes(d, kStyle.accent);
  ASSERT_EQ(fill.size(), 2u);
  EXPECT_FLOAT_EQ(fill[0].x1(), 100.0f);
  EXPECT_FLOAT_EQ(fill[1].x0(), 96.0f);  // the knob, button_active (same colour) while dragged
  EXPECT_EQ(fill[1].y0(), 2.0f);
  EXPECT_EQ(glyphs(d, kStyle.text_dim).size(), std::string("Speed: 5.00").size() - 1);  // the space draws nothing
  d.left(false);
  d.mouse(150, 300);
  EXPECT_EQ(frame(), 0);
  EXPECT_EQ(d.ui()->active_id, 0u);
}

TEST(UiWidgets, LabelsProgressAndSeparator) {
  UiDriver d(300, 200);
  d.frame([](mvl_ui* ui) {
    mvl_ui_label(ui, "abc");
    EXPECT_EQ(ui->cursor_y, 13.0f);  // L + spacing
    mvl_ui_label_fmt(ui, "%d-%s", 42, "x");
    mvl_ui_progress(ui, 1.5f, "done");
    EXPECT_EQ(ui->cursor_y, 26.0f + 17);
    mvl_ui_separator(ui);
    EXPECT_EQ(ui->cursor_y, 43.0f + 4);
    std::string long_text(600, 'a');
    mvl_ui_label_fmt(ui, "%s", long_text.c_str());
  });
  // "abc", "42-x", "done" and the 511 bytes kept of the long text.
  EXPECT_EQ(glyphs(d, kStyle.text).size(), 3u + 4 + 4 + 511);
  auto fill = shapes(d, kStyle.accent);
  ASSERT_EQ(fill.size(), 1u);
  EXPECT_EQ(fill[0].x1(), 300.0f);  // the fraction clamps to 1
  auto sep = shapes(d, kStyle.border);
  ASSERT_EQ(sep.size(), 1u);
  EXPECT_EQ(sep[0].y0(), 43.0f);
  EXPECT_EQ(sep[0].y1(), 44.0f);
}

TEST(UiWidgets, HeaderBoxAtTheRightEndAndChevronFallback) {
  struct Case {
    float mouse_x;
    int32_t result, open, enabled;
  } cases[] = {
      {785, 2, 1, 0},  // within L + 6 = 16 of the right end: the enable box
      {784, 1, 0, 1},  // just outside it
      {20, 1, 0, 1},
  };
  for (const Case& c : cases) {
    UiDriver d;
    int32_t open = 1, enabled = 1, result = -1;
    d.mouse(c.mouse_x, 8);
    d.frame([&](mvl_ui* ui) { mvl_ui_header(ui, "Transform", &open, &enabled); });
    d.left(true);
    d.frame([&](mvl_ui* ui) {
      result = mvl_ui_header(ui, "Transform", &open, &enabled);
      EXPECT_EQ(ui->cursor_y, 16.0f + 3);
    });
    EXPECT_EQ(result, c.result) << c.mouse_x;
    EXPECT_EQ(open, c.open) << c.mouse_x;
    EXPECT_EQ(enabled, c.enabled) << c.mouse_x;
    auto bg = shapes(d, 0xFF484848u);
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(bg[0].y1(), 16.0f);
    // No atlas: the chevron is two lines, the label moves on by 14.
    EXPECT_EQ(shapes(d, kStyle.text_dim).size(), 2u);
    EXPECT_EQ(text_x(d, kStyle.text), 22.0f);
    EXPECT_EQ(text_y(d, kStyle.text), 2.0f);
  }
  // Without `open` a press elsewhere returns 0; a null label does nothing.
  UiDriver d;
  d.mouse(20, 8);
  d.frame([](mvl_ui*) {});
  d.left(true);
  d.frame([](mvl_ui* ui) {
    EXPECT_EQ(mvl_ui_header(ui, "Script", nullptr, nullptr), 0);
    EXPECT_EQ(mvl_ui_header(ui, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ui->cursor_y, 19.0f);
  });
}

TEST(UiWidgets, TreeRowsArrowRowAndRightPress) {
  struct Case {
    const char* name;
    int32_t depth;
    float mouse_x;
    bool right;
    bool ex;
    int32_t result;
    int32_t open_after;
  } cases[] = {
      {"arrow at depth -3 (laid out as 0)", -3, 13, false, true, 0, 0},
      {"just past the arrow", -3, 14, false, true, 1, 1},
      {"arrow at depth 2", 2, 24 + 2, false, true, 0, 0},
      {"left of the arrow at depth 2", 2, 10, false, true, 1, 1},
      {"right press on the arrow", 0, 5, true, true, 2, 1},
      {"plain row ignores the right button", 0, 40, true, false, 0, 1},
      {"plain row left press", 0, 40, false, false, 1, 1},
  };
  for (const Case& c : cases) {
    UiDriver d;
    int32_t open = 1, result = -1;
    auto row = [&](mvl_ui* ui) {
      return c.ex ? mvl_ui_tree_item_ex(ui, "Node", c.depth, 1, &open, 0)
                  : mvl_ui_tree_item(ui, "Node", c.depth, 1, &open, 0);
    };
    d.mouse(c.mouse_x, 6);
    d.frame([&](mvl_ui* ui) { row(ui); });
    if (c.right) d.right(true);
    else d.left(true);
    d.frame([&](mvl_ui* ui) {
      result = row(ui);
      EXPECT_EQ(ui->cursor_y, 12.0f + 3);
    });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(open, c.open_after) << c.name;
    const float ix = 12.0f * static_cast<float>(std::max(c.depth, 0));
    EXPECT_EQ(text_x(d, kStyle.text), ix + 16) << c.name;
    EXPECT_EQ(text_y(d, kStyle.text), 1.0f) << c.name;
  }
}

TEST(UiWidgets, TreeRowFallbackArrowsAndHighlight) {
  UiDriver d;
  int32_t open = 1;
  d.mouse(100, 20);
  d.frame([&](mvl_ui* ui) {
    mvl_ui_tree_item_ex(ui, "A", 0, 1, &open, 1);  // selected
    mvl_ui_tree_item(ui, "B", 0, 1, &open, 0);     // hovered
    mvl_ui_tree_item(ui, "C", 0, 0, &open, 0);     // no children: no arrow
    mvl_ui_tree_item(ui, "D", 0, 1, nullptr, 0);   // no open flag: no arrow
  });
  auto selected = shapes(d, kStyle.accent);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].y1(), 12.0f);
  auto hovered = shapes(d, kStyle.button_hover);
  ASSERT_EQ(hovered.size(), 1u);
  EXPECT_EQ(hovered[0].y0(), 15.0f);
  // The _ex row draws its arrow with two lines; the plain row with the text
  // triangle (a '?' glyph in this font) at (ix + 2, y + 1).
  EXPECT_EQ(shapes(d, kStyle.text_dim).size(), 2u);
  auto triangle = glyphs(d, kStyle.text_dim);
  ASSERT_EQ(triangle.size(), 1u);
  EXPECT_EQ(triangle[0].x0() - mvl_font_glyph(d.font(), '?')->x0, 2.0f);
}

TEST(UiWidgets, IconButtonWithoutAtlas) {
  UiDriver d;
  d.mouse(5, 15);
  d.frame([](mvl_ui* ui) {
    mvl_ui_spacing(ui, 10);
    mvl_ui_row(ui, 0);
    EXPECT_EQ(mvl_ui_icon_button(ui, "play", "Hi", 0), 0);
    EXPECT_EQ(ui->cursor_x, 17.0f);  // a square of side H, then the spacing
    mvl_ui_icon_button(ui, "stop", nullptr, 0);
    mvl_ui_row_end(ui);
  });
  // Neither icon nor tooltip: only the square.
  auto squares = shapes(d, kStyle.button);
  ASSERT_EQ(squares.size(), 1u);
  EXPECT_EQ(squares[0].x0(), 17.0f);
  EXPECT_EQ(squares[0].x1(), 31.0f);
  // No icon: the tooltip text centred in the square, and the tooltip itself
  // (text + 12 by L + 6) anchored 6 below the square in the tooltip layer.
  EXPECT_EQ(text_x(d, kStyle.text), 1.0f);
  auto tip = d.quads_in_layer(MVL_UI_LAYER_TOOLTIP);
  ASSERT_FALSE(tip.empty());
  EXPECT_EQ(tip[0].colour(), mvl::ui::kTooltipBox);
  EXPECT_EQ(tip[0].x0(), 0.0f);
  EXPECT_EQ(tip[0].y0(), 10.0f + 20);
  EXPECT_EQ(tip[0].x1() - tip[0].x0(), 24.0f);
  EXPECT_EQ(tip[0].y1() - tip[0].y0(), 16.0f);

  // With the button held there is no tooltip; toggled it fills in the accent,
  // pressed in button_active, and draws its text in the dark tint.
  d.left(true);
  d.frame([](mvl_ui* ui) { mvl_ui_icon_button(ui, "play", "Hi", 1); });
  EXPECT_TRUE(d.quads_in_layer(MVL_UI_LAYER_TOOLTIP).empty());
  EXPECT_EQ(d.quads()[0].colour(), kStyle.button_active);
  EXPECT_EQ(glyphs(d, 0xFF101010u).size(), 2u);
  d.mouse(300, 300);
  d.left(false);
  d.frame([](mvl_ui* ui) { mvl_ui_icon_button(ui, "play", "Hi", 1); });
  EXPECT_EQ(d.quads()[0].colour(), kStyle.accent);

  // A tooltip of 100 bytes is cut to 63.
  std::string tip_text(100, 't');
  d.mouse(5, 5);  // the button is at the top now
  d.frame([&](mvl_ui* ui) { mvl_ui_icon_button(ui, nullptr, tip_text.c_str(), 0); });
  EXPECT_EQ(std::string(d.ui()->tooltip.text), std::string(63, 't'));
}

TEST(UiWidgets, IconCallsWithoutAtlas) {
  UiDriver d;
  d.frame([](mvl_ui* ui) {
    EXPECT_EQ(mvl_ui_has_icon(ui, "play"), 0);
    mvl_ui_icon_at(ui, "play", 3, 3, 16, 0);
    mvl_ui_row(ui, 0);
    mvl_ui_icon(ui, "play", 0, 0);
    EXPECT_EQ(ui->cursor_x, 16.0f + 3);  // the default size without an atlas
    mvl_ui_icon(ui, "play", 9, 0);
    EXPECT_EQ(ui->cursor_x, 19.0f + 12);
  });
  EXPECT_TRUE(d.quads().empty());
}

TEST(UiWidgets, ImagesAndImageButtons) {
  UiDriver d;
  d.mouse(20, 15);
  auto frame = [&] {
    int32_t r = 0;
    d.frame([&](mvl_ui* ui) {
      mvl_ui_image(ui, 42, 0, 8, 0, 0, 1, 1, 0);
      r = mvl_ui_image_button(ui, 43, 32, 20, 0.5f, 0, 1, 0.5f);
    });
    return r;
  };
  frame();
  d.left(true);
  EXPECT_EQ(frame(), 0);
  d.left(false);
  EXPECT_EQ(frame(), 1);
  auto q = d.quads();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].texture, 42u);
  EXPECT_EQ(q[0].x1(), 800.0f);  // width 0: the available width
  EXPECT_EQ(q[0].colour(), 0xFFFFFFFFu);
  EXPECT_EQ(q[1].colour(), kStyle.button_hover);  // the frame around the image
  EXPECT_EQ(q[1].x0(), -2.0f);
  EXPECT_EQ(q[1].y0(), 9.0f);
  EXPECT_EQ(q[1].x1(), 34.0f);
  EXPECT_EQ(q[2].texture, 43u);
  EXPECT_EQ(q[2].v[0].u, 0.5f);
  EXPECT_EQ(q[2].v[2].v, 0.5f);
  // The id comes from "img%u_%.1f_%.1f": another texture at the same place
  // is another button.
  EXPECT_NE(mvl::ui::widget_id("img43_0.5_0.0", nullptr, 0, 11), mvl::ui::widget_id("img44_0.5_0.0", nullptr, 0, 11));
}

TEST(UiWidgets, NullContextDoesNothing) {
  int32_t v = 0;
  float f = 0, xyz[3] = {};
  char buf[8] = "";
  const char* items[] = {"a"};
  mvl_ui_popup popup{0, 0, 1};
  mvl_ui_menu_item menu[] = {{nullptr, "a", nullptr}};
  mvl_ui_label(nullptr, "x");
  mvl_ui_label_fmt(nullptr, "%d", 1);
  mvl_ui_progress(nullptr, 1, "x");
  mvl_ui_separator(nullptr);
  mvl_ui_icon(nullptr, "play", 0, 0);
  mvl_ui_icon_at(nullptr, "play", 0, 0, 0, 0);
  mvl_ui_image(nullptr, 1, 1, 1, 0, 0, 1, 1, 0);
  EXPECT_EQ(mvl_ui_button(nullptr, "x"), 0);
  EXPECT_EQ(mvl_ui_toggle_button(nullptr, "x", 1), 0);
  EXPECT_EQ(mvl_ui_checkbox(nullptr, "x", &v), 0);
  EXPECT_EQ(mvl_ui_slider(nullptr, "x", &f, 0, 1), 0);
  EXPECT_EQ(mvl_ui_header_icon(nullptr, "box", "x", &v, &v), 0);
  EXPECT_EQ(mvl_ui_has_icon(nullptr, "play"), 0);
  EXPECT_EQ(mvl_ui_icon_button(nullptr, "play", "x", 0), 0);
  EXPECT_EQ(mvl_ui_tree_item_ex(nullptr, "x", 0, 1, &v, 0), 0);
  EXPECT_EQ(mvl_ui_option(nullptr, "x", &v, items, 1), 0);
  EXPECT_EQ(mvl_ui_image_button(nullptr, 1, 1, 1, 0, 0, 1, 1), 0);
  EXPECT_EQ(mvl_ui_popup_menu(nullptr, &popup, menu, 1), -2);
  EXPECT_EQ(mvl_ui_input_text(nullptr, "x", buf, sizeof buf), 0);
  EXPECT_EQ(mvl_ui_tree_rename(nullptr, buf, sizeof buf, 0), -1);
  EXPECT_EQ(mvl_ui_num_field(nullptr, "x", &f, 1, 0, 1, nullptr), 0);
  EXPECT_EQ(mvl_ui_num_vec3(nullptr, "x", xyz, 1), 0);
  EXPECT_EQ(mvl_ui_drag_float(nullptr, "x", &f, 1), 0);
  EXPECT_EQ(mvl_ui_drag_vec3(nullptr, "x", xyz, 1), 0);
  int32_t done = 7;
  EXPECT_EQ(mvl_ui_text_field(nullptr, "x", 0, 0, 10, 10, buf, sizeof buf, &done), 0);
  EXPECT_EQ(done, 0);
  mvl_ui_popup_open(nullptr, 0, 0);
  mvl_ui_popup_close(nullptr);
}
