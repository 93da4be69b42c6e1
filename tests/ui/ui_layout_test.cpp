// Layout: rows, spacing, panels with titles and clips, scroll regions with
// their clamped offsets and thumb, clip rectangles and the label column.
#include "tests/ui/ui_driver.h"

#include <gtest/gtest.h>

using namespace mvl_test;
using mvl::ui::next_rect;

namespace {

constexpr uint32_t kRed = 0xFF0000FFu;

// Content of the given height inside a scroll region of 100 pixels at the
// cursor; returns the scroll bar's track and thumb quads (empty when none).
struct Bar {
  std::vector<UiQuad> track, thumb;
};

Bar scroll_frame(UiDriver& d, float content) {
  d.frame([&](mvl_ui* ui) {
    mvl_ui_scroll_begin(ui, "list", 100);
    float x, y;
    next_rect(ui, 0, content - ui->style.spacing, &x, &y);
    mvl_ui_scroll_end(ui);
  });
  const mvl_ui_style* s = mvl_ui_style_of(d.ui());
  return Bar{d.quads(s->field_bg), d.quads(s->button_hover)};
}

float offset_of(const UiDriver& d) {
  return d.ui()->scroll_offsets.empty() ? -1.0f : d.ui()->scroll_offsets.front().offset;
}

}  // namespace

TEST(UiLayout, RowsSpacingAndGaps) {
  UiDriver d;
  d.frame([](mvl_ui* ui) {
    mvl_ui_spacing(ui, 7);
    mvl_ui_toolbar_gap(ui, 5);  // outside a row: down
    EXPECT_EQ(ui->cursor_y, 12.0f);
    mvl_ui_row(ui, 0);  // standard height: line height 10 + 4
    EXPECT_EQ(ui->row_h, 14.0f);
    float x, y;
    next_rect(ui, 40, 99, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 12.0f);
    mvl_ui_toolbar_gap(ui, 5);  // inside a row: right
    next_rect(ui, 0, 99, &x, &y);  // width 0 takes the available width
    EXPECT_EQ(x, 48.0f);
    EXPECT_EQ(ui->cursor_x, 48.0f + 800 + 3);
    mvl_ui_row(ui, 20);  // the second row starts one row height + spacing below
    EXPECT_EQ(ui->cursor_x, 0.0f);
    EXPECT_EQ(ui->cursor_y, 12.0f + 14 + 3);
    mvl_ui_row_end(ui);
    EXPECT_EQ(ui->cursor_y, 29.0f + 20 + 3);
    mvl_ui_row_end(ui);  // no row open: nothing
    EXPECT_EQ(ui->cursor_y, 52.0f);
    next_rect(ui, 40, 10, &x, &y);  // outside a row: down by h + spacing
    EXPECT_EQ(ui->cursor_y, 65.0f);
    EXPECT_EQ(mvl::ui::widget_height(ui), 14.0f);
  });
}

TEST(UiLayout, Panels) {
  UiDriver d;
  const mvl_ui_style* s = mvl_ui_style_of(d.ui());
  d.frame([&](mvl_ui* ui) {
    mvl_ui_panel_begin(ui, 100, 50, 200, 120, "");
    EXPECT_EQ(ui->cursor_x, 105.0f);
    EXPECT_EQ(ui->cursor_y, 55.0f);
    EXPECT_EQ(mvl_ui_panel_width(ui), 200.0f);
    EXPECT_EQ(mvl::ui::available_width(ui), 190.0f);
    mvl_ui_rect(ui, 0, 0, 1000, 1000, kRed);  // clipped to the panel
    mvl_ui_row(ui, 0);
    mvl_ui_panel_end(ui);
    EXPECT_TRUE(ui->clips.empty());
    EXPECT_EQ(ui->cursor_y, 55.0f + 14 + 3);  // the open row is closed
    EXPECT_EQ(mvl_ui_panel_width(ui), 800.0f);
  });
  EXPECT_EQ(d.quads(s->text).size(), 0u);  // no title, no rule
  EXPECT_EQ(d.quads(s->panel_bg).size(), 1u);
  EXPECT_EQ(d.quads(s->border).size(), 4u);
  auto clipped = d.quads(kRed);
  ASSERT_EQ(clipped.size(), 1u);
  EXPECT_EQ(clipped[0].x0(), 100.0f);
  EXPECT_EQ(clipped[0].y1(), 170.0f);

  d.frame([&](mvl_ui* ui) {
    mvl_ui_panel_begin(ui, 100, 50, 200, 120, "Title");
    EXPECT_EQ(ui->cursor_y, 55.0f + 10 + 3);
    mvl_ui_panel_end(ui);
    mvl_ui_panel_end(ui);  // without a panel: leaves the clip stack alone
    mvl_ui_clip_begin(ui, 0, 0, 5, 5);
    mvl_ui_panel_end(ui);
    EXPECT_EQ(ui->clips.size(), 1u);
  });
  EXPECT_EQ(d.quads(s->text).size(), 5u);
  auto rule = d.quads(s->border);
  ASSERT_EQ(rule.size(), 5u);
  EXPECT_EQ(rule[4].x0(), 105.0f);
  EXPECT_EQ(rule[4].x1(), 295.0f);
  EXPECT_EQ(rule[4].y0(), 68.0f - 1.5f);

  // No outline when the border width is 0; the hovered panel claims the mouse.
  mvl_ui_style_of(d.ui())->border_width = 0;
  d.mouse(150, 100);
  d.frame([&](mvl_ui* ui) {
    mvl_ui_panel_begin(ui, 100, 50, 200, 120, nullptr);
    mvl_ui_panel_end(ui);
    EXPECT_EQ(mvl_ui_wants_mouse(ui), 1);
  });
  EXPECT_EQ(d.quads(s->border).size(), 0u);
}

TEST(UiLayout, ClipRectanglesAreNotIntersected) {
  UiDriver d;
  d.frame([](mvl_ui* ui) {
    mvl_ui_clip_begin(ui, 0, 0, 10, 10);
    mvl_ui_clip_begin(ui, 50, 50, 50, 50);
    mvl_ui_rect(ui, 60, 60, 5, 5, kRed);  // outside the smaller one, drawn
    mvl_ui_clip_end(ui);
    mvl_ui_rect(ui, 60, 60, 5, 5, kRed);  // now clipped away
    mvl_ui_clip_end(ui);
    mvl_ui_clip_end(ui);  // empty stack: left alone
    EXPECT_TRUE(ui->clips.empty());
  });
  EXPECT_EQ(d.quads(kRed).size(), 1u);
}

TEST(UiLayout, ScrollRegions) {
  // Shorter content: offset 0 and no bar, whatever the wheel does.
  {
    UiDriver d;
    d.mouse(10, 10).wheel(-3);
    Bar b = scroll_frame(d, 60);
    EXPECT_TRUE(b.track.empty() && b.thumb.empty());
    EXPECT_EQ(offset_of(d), 0.0f);
  }
  // 400 pixels in 100: thumb 25; at offset 300 it touches the bottom.
  {
    UiDriver d;
    Bar b = scroll_frame(d, 400);
    ASSERT_EQ(b.track.size(), 1u);
    ASSERT_EQ(b.thumb.size(), 1u);
    EXPECT_EQ(b.track[0].x0(), 800.0f - 4);
    EXPECT_EQ(b.track[0].y1() - b.track[0].y0(), 100.0f);
    EXPECT_EQ(b.thumb[0].y1() - b.thumb[0].y0(), 25.0f);
    EXPECT_EQ(b.thumb[0].y0(), 0.0f);
    d.mouse(10, 10).wheel(-20);  // far past the end: undone in the same frame
    b = scroll_frame(d, 400);
    EXPECT_EQ(offset_of(d), 300.0f);
    EXPECT_EQ(b.thumb[0].y1(), 100.0f);
    d.wheel(1);  // one notch away from the user scrolls up by 32
    scroll_frame(d, 400);
    EXPECT_EQ(offset_of(d), 268.0f);
    scroll_frame(d, 150);  // content shrank: the offset follows at once
    EXPECT_EQ(offset_of(d), 50.0f);
    d.mouse(10, 500).wheel(-1);  // not over the region: no change
    scroll_frame(d, 400);
    EXPECT_EQ(offset_of(d), 50.0f);
  }
  // 10000 pixels in 100: the 1-pixel thumb is raised to 16.
  {
    UiDriver d;
    Bar b = scroll_frame(d, 10000);
    ASSERT_EQ(b.thumb.size(), 1u);
    EXPECT_EQ(b.thumb[0].y1() - b.thumb[0].y0(), 16.0f);
  }
  // One notch towards the user moves to 32, or to the end when nearer.
  {
    UiDriver d;
    d.mouse(10, 10).wheel(1);
    scroll_frame(d, 400);
    EXPECT_EQ(offset_of(d), 0.0f);
    d.wheel(-1);
    scroll_frame(d, 400);
    EXPECT_EQ(offset_of(d), 32.0f);
    UiDriver e;
    e.mouse(10, 10).wheel(-1);
    scroll_frame(e, 120);
    EXPECT_EQ(offset_of(e), 20.0f);
  }
}

TEST(UiLayout, ScrollContentIsShiftedClippedAndFollowed) {
  UiDriver d;
  d.mouse(150, 100).wheel(-1);
  d.frame([](mvl_ui* ui) {
    mvl_ui_panel_begin(ui, 100, 50, 200, 300, nullptr);
    mvl_ui_scroll_begin(ui, nullptr, 100);
    float x, y;
    next_rect(ui, 0, 500, &x, &y);
    mvl_ui_rect(ui, x, y, 50, 500, kRed);
    EXPECT_EQ(y, 55.0f - 32);  // the wheel applies in the frame it turns
    mvl_ui_scroll_end(ui);
    EXPECT_EQ(ui->cursor_x, 105.0f);
    EXPECT_EQ(ui->cursor_y, 55.0f + 100 + 3);
    EXPECT_EQ(ui->clips.size(), 1u);
    mvl_ui_panel_end(ui);
  });
  d.frame([](mvl_ui* ui) {
    mvl_ui_panel_begin(ui, 100, 50, 200, 300, nullptr);
    mvl_ui_scroll_begin(ui, nullptr, 100);
    float x, y;
    next_rect(ui, 0, 500, &x, &y);
    EXPECT_EQ(y, 55.0f - 32);
    mvl_ui_rect(ui, x, y, 50, 500, kRed);
    mvl_ui_scroll_end(ui);
    mvl_ui_panel_end(ui);
  });
  auto q = d.quads(kRed);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].y0(), 55.0f);
  EXPECT_EQ(q[0].y1(), 155.0f);
  EXPECT_EQ(mvl_ui_wants_mouse(d.ui()), 1);
}

TEST(UiLayout, ScrollOffsetsAreForgottenWhenUnused) {
  UiDriver d;
  // A region that moves every frame gets a new id every frame.
  for (int i = 0; i < 1000; ++i) {
    d.frame([&](mvl_ui* ui) {
      mvl_ui_spacing(ui, static_cast<float>(i));
      mvl_ui_scroll_begin(ui, "moving", 50);
      mvl_ui_scroll_end(ui);
    });
  }
  EXPECT_LE(d.ui()->scroll_offsets.size(), mvl::ui::kScrollKeep + mvl::ui::kScrollForgetFrames + 1);
  // A region seen every frame keeps its offset.
  d.mouse(10, 10);
  for (int i = 0; i < 800; ++i) {
    d.wheel(i == 0 ? -1.0f : 0.0f);
    d.frame([&](mvl_ui* ui) {
      mvl_ui_scroll_begin(ui, "steady", 50);
      float x, y;
      next_rect(ui, 0, 500, &x, &y);
      mvl_ui_scroll_end(ui);
      mvl_ui_spacing(ui, static_cast<float>(i));
      mvl_ui_scroll_begin(ui, "moving", 50);
      mvl_ui_scroll_end(ui);
    });
  }
  bool kept = false;
  for (const auto& s : d.ui()->scroll_offsets) kept = kept || s.offset == 32.0f;
  EXPECT_TRUE(kept);
}

TEST(UiLayout, LabelColumn) {
  UiDriver d;
  const mvl_ui_style* s = mvl_ui_style_of(d.ui());
  struct Case {
    float label_width;
    const char* label;
    float field_x, field_w;
  } cases[] = {{62, "Name", 105 + 62, 190 - 62}, {0, "Name", 105 + 62, 190 - 62}, {80, "Name", 105 + 80, 190 - 80},
               {62, "", 105, 190},               {62, nullptr, 105, 190}};
  for (const Case& c : cases) {
    mvl_ui_style_of(d.ui())->label_width = c.label_width;
    d.frame([&](mvl_ui* ui) {
      mvl_ui_panel_begin(ui, 100, 50, 200, 300, nullptr);
      float x, y, w;
      mvl::ui::field_rect(ui, c.label, &x, &y, &w, 14);
      EXPECT_EQ(x, c.field_x);
      EXPECT_EQ(y, 55.0f);
      EXPECT_EQ(w, c.field_w);
      EXPECT_EQ(ui->cursor_y, 55.0f + 14 + 3);
      mvl_ui_panel_end(ui);
    });
    auto label = d.quads(s->text_dim);
    ASSERT_EQ(label.size(), c.label && *c.label ? 4u : 0u);
    if (!label.empty()) {
      EXPECT_EQ(label[0].y0(), 57.0f);
    }
  }
}

TEST(UiLayout, PictureOfAPanelWithScrollingRows) {
  // Not a check of pixels: a frame of everything this layer draws, left in
  // the test output folder for a person to look at (ui_panel.ppm).
  UiDriver d(320, 240);
  d.mouse(100, 120).wheel(-2);
  for (int pass = 0; pass < 2; ++pass) {
    d.frame([](mvl_ui* ui) {
      const mvl_ui_style* s = mvl_ui_style_of(ui);
      mvl_ui_panel_begin(ui, 10, 10, 300, 220, "PANEL");
      float x, y, w;
      mvl::ui::field_rect(ui, "NAME", &x, &y, &w, mvl::ui::widget_height(ui));
      mvl_ui_rect(ui, x, y + 1, w, mvl::ui::widget_height(ui) - 2, s->field_bg);
      mvl_ui_scroll_begin(ui, "rows", 120);
      for (int i = 0; i < 12; ++i) {
        mvl_ui_row(ui, 0);
        mvl::ui::next_rect(ui, 40, 0, &x, &y);
        mvl_ui_rect(ui, x, y, 40, mvl::ui::widget_height(ui), i % 2 ? s->button : s->button_hover);
        mvl_ui_text(ui, x + 4, y + 2, "ROW", s->text);
        mvl_ui_row_end(ui);
      }
      mvl_ui_scroll_end(ui);
      mvl_ui_line(ui, 20, 200, 290, 185, 2, s->accent);
      mvl::ui::tooltip_set(ui, "TIP", 200, 60);
      mvl_ui_panel_end(ui);
    });
  }
  EXPECT_FALSE(d.quads().empty());
  d.write_picture("ui_panel.ppm");
}
