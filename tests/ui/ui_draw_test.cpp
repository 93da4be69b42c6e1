// Drawing primitives: rectangles, outlines, lines with their one clip, and
// text placement with newlines and the '?' fallback.
#include "tests/ui/ui_driver.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mvl_test;

namespace {

constexpr uint32_t kRed = 0xFF0000FFu;

float min_x(const UiQuad& q) {
  float m = q.v[0].x;
  for (const auto& v : q.v) m = std::min(m, v.x);
  return m;
}
float max_x(const UiQuad& q) {
  float m = q.v[0].x;
  for (const auto& v : q.v) m = std::max(m, v.x);
  return m;
}
float span_y(const UiQuad& q) {
  float lo = q.v[0].y, hi = q.v[0].y;
  for (const auto& v : q.v) {
    lo = std::min(lo, v.y);
    hi = std::max(hi, v.y);
  }
  return hi - lo;
}

}  // namespace

TEST(UiDraw, RectanglesAndOutlines) {
  UiDriver d;
  d.frame([](mvl_ui* ui) {
    mvl_ui_rect(ui, 0, 0, 0, 10, kRed);
    mvl_ui_rect(ui, 0, 0, 10, -1, kRed);
    mvl_ui_rect(ui, 0, 0, NAN, 10, kRed);
    mvl_ui_rect_outline(ui, 0, 0, 10, 10, 0, kRed);
  });
  EXPECT_TRUE(d.quads().empty());
  d.frame([](mvl_ui* ui) { mvl_ui_rect_outline(ui, 10, 20, 30, 40, 2, kRed); });
  auto q = d.quads(kRed);
  ASSERT_EQ(q.size(), 4u);
  struct Edge {
    float x0, y0, x1, y1;
  } edges[] = {{10, 20, 40, 22}, {10, 58, 40, 60}, {10, 20, 12, 60}, {38, 20, 40, 60}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q[i].x0(), edges[i].x0) << i;
    EXPECT_EQ(q[i].y0(), edges[i].y0) << i;
    EXPECT_EQ(q[i].x1(), edges[i].x1) << i;
    EXPECT_EQ(q[i].y1(), edges[i].y1) << i;
  }
}

TEST(UiDraw, Lines) {
  UiDriver d;
  d.frame([](mvl_ui* ui) {
    mvl_ui_line(ui, 0, 0, 0, 0.00001f, 3, kRed);  // too short
    mvl_ui_line(ui, NAN, 0, 5, 5, 3, kRed);
  });
  EXPECT_TRUE(d.quads().empty());

  d.frame([](mvl_ui* ui) { mvl_ui_line(ui, 10, 10, 50, 10, 0.2f, kRed); });
  auto thin = d.quads(kRed);
  ASSERT_EQ(thin.size(), 1u);
  EXPECT_FLOAT_EQ(span_y(thin[0]), 0.5f);  // widths below 0.5 are raised

  struct Case {
    float x0, y0, x1, y1;
    bool drawn;
    float cut_x0, cut_x1;
  } cases[] = {
      {0, 50, 200, 50, true, 20, 100},     // crosses the clip rectangle from outside
      {150, 10, 150, 90, false, 0, 0},     // parallel to an edge, outside it
      {0, 200, 200, 300, false, 0, 0},     // entirely outside
      {30, 30, 60, 60, true, 30, 60},      // entirely inside
      {120, 0, 0, 120, true, 20, 100},     // diagonal, cut at two edges
  };
  for (const Case& c : cases) {
    d.frame([&](mvl_ui* ui) {
      mvl_ui_clip_begin(ui, 20, 20, 80, 80);
      mvl_ui_line(ui, c.x0, c.y0, c.x1, c.y1, 4, kRed);
    });
    auto q = d.quads(kRed);
    ASSERT_EQ(q.size(), c.drawn ? 1u : 0u) << c.x0 << "," << c.y0;
    if (!c.drawn) continue;
    if (c.y0 == c.y1) {
      EXPECT_FLOAT_EQ(min_x(q[0]), c.cut_x0);
      EXPECT_FLOAT_EQ(max_x(q[0]), c.cut_x1);
      EXPECT_FLOAT_EQ(span_y(q[0]), 4.0f);
    } else if (c.x0 == c.y0) {
      EXPECT_GT(max_x(q[0]), c.cut_x1);  // clipped once: its corners may stick out
    } else {
      // The diagonal: the centre line runs from (100, 20) to (20, 100), and the
      // corners reach half the width beyond it.
      EXPECT_NEAR(min_x(q[0]), 20 - 2 / std::sqrt(2.0f), 1e-3);
      EXPECT_NEAR(max_x(q[0]), 100 + 2 / std::sqrt(2.0f), 1e-3);
    }
  }
}

TEST(UiDraw, TextPlacement) {
  UiDriver d;
  d.frame([](mvl_ui* ui) { mvl_ui_text(ui, 100, 50, "a\nb c", kRed); });
  auto q = d.quads(kRed);
  ASSERT_EQ(q.size(), 3u);  // the space draws nothing
  // The baseline is at y + ascent (8); the box glyph spans ascent pixels up.
  EXPECT_EQ(q[0].x0(), 100.0f);
  EXPECT_EQ(q[0].y0(), 50.0f);
  EXPECT_EQ(q[0].y1(), 58.0f);
  EXPECT_EQ(q[1].x0(), 100.0f);  // b: back at x, one line height lower
  EXPECT_EQ(q[1].y0(), 60.0f);
  EXPECT_EQ(q[2].x0(), 100.0f + 6 + 3);  // after b and the space
  // Glyph quads sample the glyph's atlas rectangle.
  const mvl_glyph* g = mvl_font_glyph(d.font(), 'a');
  EXPECT_EQ(q[0].v[0].u, g->u0);
  EXPECT_EQ(q[0].v[2].v, g->v1);

  // A code point outside the ranges draws '?' and advances by its width.
  d.frame([](mvl_ui* ui) { mvl_ui_text(ui, 0, 0, "\xE2\x82\xAC" "A", kRed); });
  q = d.quads(kRed);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].v[0].u, mvl_font_glyph(d.font(), '?')->u0);
  EXPECT_EQ(q[1].x0(), 6.0f);
  EXPECT_EQ(mvl_ui_text_width(d.ui(), "\xE2\x82\xAC" "A\n"), 18.0f);  // '\n' measures as '?'
  EXPECT_EQ(mvl_ui_text_width(d.ui(), nullptr), 0.0f);

  // A text clipped at the left keeps its texture in step.
  d.frame([](mvl_ui* ui) {
    mvl_ui_clip_begin(ui, 3, 0, 100, 100);
    mvl_ui_text(ui, 0, 0, "A", kRed);
  });
  q = d.quads(kRed);
  ASSERT_EQ(q.size(), 1u);
  g = mvl_font_glyph(d.font(), 'A');
  EXPECT_EQ(q[0].x0(), 3.0f);
  EXPECT_FLOAT_EQ(q[0].v[0].u, g->u0 + (g->u1 - g->u0) * 0.5f);

  // Without a font nothing is drawn.
  mvl_ui* bare = mvl_ui_create(nullptr, 0);
  mvl_ui_begin(bare, 100, 100, nullptr);
  mvl_ui_text(bare, 0, 0, "A", kRed);
  EXPECT_EQ(mvl_ui_text_width(bare, "A"), 0.0f);
  mvl_ui_end(bare);
  const mvl_ui_draw* draws = nullptr;
  EXPECT_EQ(mvl_ui_draws(bare, &draws), 0u);
  mvl_ui_destroy(bare);
}
