// Drawing parsed documents: fitting the viewBox, refusals, exact coverage of
// fills, the fill rules, compositing by maximum, stroke bodies, caps and
// joins, and hostile geometry.
#include "tests/support/test_support.h"
#include "tests/ui/svg_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mvl_test;

namespace {

struct Bitmap {
  std::vector<uint8_t> px;
  int w = 16, h = 16;
  int at(int x, int y) const { return px.at(static_cast<size_t>(y) * w + x); }
};

Bitmap draw(const std::string& text, int w = 16, int h = 16, float margin = 0, int* result = nullptr) {
  Bitmap b;
  b.w = w;
  b.h = h;
  b.px = draw_svg(text, w, h, margin, result);
  EXPECT_FALSE(b.px.empty()) << text;
  if (b.px.empty()) b.px.assign(static_cast<size_t>(w) * h, 0);
  return b;
}

// The document fills its whole 16-unit viewBox with `body`.
std::string doc16(const std::string& body) { return svg_doc(body, "viewBox=\"0 0 16 16\""); }

std::string stroke16(const std::string& element, const std::string& style) {
  return doc16("<g fill=\"none\" stroke=\"#000\" stroke-width=\"2\" " + style + ">" + element + "</g>");
}

}  // namespace

TEST(SvgRaster, FittingTheViewBox) {
  // A 24-unit viewBox with margin 1 is scaled by 14/24 and user (0, 0)
  // lands at (1, 1): the border stays empty and the inside is full.
  Bitmap full = draw(svg_doc("<rect width=\"24\" height=\"24\"/>"), 16, 16, 1);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool border = x == 0 || y == 0 || x == 15 || y == 15;
      ASSERT_EQ(full.at(x, y), border ? 0 : 255) << x << "," << y;
    }
  }
  Bitmap corner = draw(svg_doc("<rect width=\"12\" height=\"12\"/>"), 16, 16, 1);
  EXPECT_EQ(corner.at(0, 0), 0);
  EXPECT_EQ(corner.at(1, 1), 255);
  EXPECT_EQ(corner.at(7, 7), 255);
  EXPECT_EQ(corner.at(8, 8), 0);

  // A 48 x 24 viewBox is scaled by 1/3 and centred vertically: rows 4 to 11.
  Bitmap wide = draw(svg_doc("<rect width=\"48\" height=\"24\"/>", "viewBox=\"0 0 48 24\""));
  for (int y = 0; y < 16; ++y) EXPECT_EQ(wide.at(7, y), y >= 4 && y <= 11 ? 255 : 0) << y;
  // A viewBox origin moves the drawing.
  Bitmap moved = draw(svg_doc("<rect x=\"10\" y=\"10\" width=\"4\" height=\"4\"/>", "viewBox=\"10 10 16 16\""));
  EXPECT_EQ(moved.at(0, 0), 255);
  EXPECT_EQ(moved.at(4, 4), 0);
}

TEST(SvgRaster, Refusals) {
  SvgPtr svg = parse_svg(doc16("<rect width=\"16\" height=\"16\"/>"));
  ASSERT_TRUE(svg);
  std::vector<uint8_t> px(256, 0xAB);
  // Invalid arguments leave the output alone.
  EXPECT_EQ(mvl_svg_rasterize(nullptr, px.data(), 16, 16, 0), 0);
  EXPECT_EQ(mvl_svg_rasterize(svg.get(), nullptr, 16, 16, 0), 0);
  EXPECT_EQ(mvl_svg_rasterize(svg.get(), px.data(), 0, 16, 0), 0);
  EXPECT_EQ(mvl_svg_rasterize(svg.get(), px.data(), 16, -1, 0), 0);
  EXPECT_EQ(px, std::vector<uint8_t>(256, 0xAB));
  // A margin that leaves no room clears the output.
  for (float margin : {8.0f, 9.0f, NAN}) {
    px.assign(256, 0xAB);
    EXPECT_EQ(mvl_svg_rasterize(svg.get(), px.data(), 16, 16, margin), 0);
    EXPECT_EQ(px, std::vector<uint8_t>(256, 0));
  }
  px.assign(256, 0xAB);
  EXPECT_EQ(mvl_svg_rasterize(svg.get(), px.data(), 16, 16, 7.5f), 1);
  EXPECT_EQ(px[7 * 16 + 7], 64);  // one pixel's square centred on four
  EXPECT_EQ(px[0], 0);
  // Negative margins draw past the bitmap's edges.
  EXPECT_EQ(mvl_svg_rasterize(svg.get(), px.data(), 16, 16, -8), 1);
  EXPECT_EQ(px[0], 255);
}

TEST(SvgRaster, ExactFillCoverage) {
  // x from 2 to 6.5: pixels 5, 6, 7 are full, half and empty.
  Bitmap half = draw(doc16("<rect x=\"2\" y=\"2\" width=\"4.5\" height=\"4\"/>"));
  EXPECT_EQ(half.at(1, 3), 0);
  EXPECT_EQ(half.at(2, 3), 255);
  EXPECT_EQ(half.at(5, 3), 255);
  EXPECT_EQ(half.at(6, 3), 128);
  EXPECT_EQ(half.at(7, 3), 0);
  EXPECT_EQ(half.at(3, 1), 0);
  EXPECT_EQ(half.at(3, 6), 0);
  // A second shape over pixel 6 keeps the larger coverage, never the sum.
  Bitmap twice = draw(doc16("<rect x=\"2\" y=\"2\" width=\"4.5\" height=\"4\"/><rect x=\"6\" y=\"2\" width=\"0.5\" height=\"4\"/>"));
  EXPECT_EQ(twice.at(6, 3), 128);
  // A pixel covered in only one of its four sub-scanlines; a narrow sliver
  // inside one pixel.
  Bitmap quarter = draw(doc16("<rect x=\"1\" y=\"1\" width=\"4\" height=\"1.25\"/><rect x=\"8.25\" y=\"8\" width=\"0.25\" height=\"1\"/>"));
  EXPECT_EQ(quarter.at(2, 2), 64);
  EXPECT_EQ(quarter.at(8, 8), 64);
}

TEST(SvgRaster, FillRules) {
  // Two overlapping squares in one path, both wound the same way.
  const std::string squares = "M2 2 H10 V10 H2 Z M6 6 H14 V14 H6 Z";
  Bitmap even = draw(doc16("<path fill-rule=\"evenodd\" d=\"" + squares + "\"/>"));
  Bitmap nonzero = draw(doc16("<path d=\"" + squares + "\"/>"));
  EXPECT_EQ(even.at(8, 8), 0);
  EXPECT_EQ(nonzero.at(8, 8), 255);
  EXPECT_EQ(even.at(3, 3), 255);
  EXPECT_EQ(even.at(12, 12), 255);
  // A hole wound the other way is empty under both rules.
  Bitmap hole = draw(doc16("<path d=\"M2 2 H14 V14 H2 Z M5 5 V11 H11 V5 Z\"/>"));
  EXPECT_EQ(hole.at(8, 8), 0);
  EXPECT_EQ(hole.at(3, 8), 255);
  // Open subpaths are closed for filling; two-point ones fill nothing.
  Bitmap open = draw(doc16("<path d=\"M0 0 H8 V8 M10 10 L14 14\"/>"));
  EXPECT_EQ(open.at(6, 1), 255);
  EXPECT_EQ(open.at(1, 6), 0);
  EXPECT_EQ(open.at(12, 12), 0);
}

TEST(SvgRaster, CurvesAreSmooth) {
  // A circle's coverage follows its area: the disc of radius 6 covers about
  // 113 pixels' worth.
  Bitmap disc = draw(doc16("<circle cx=\"8\" cy=\"8\" r=\"6\"/>"));
  double sum = 0;
  for (uint8_t v : disc.px) sum += v;
  EXPECT_NEAR(sum / 255.0, 3.14159265 * 36, 2.5);
  EXPECT_EQ(disc.at(8, 8), 255);
  EXPECT_EQ(disc.at(0, 0), 0);
  EXPECT_EQ(disc.at(8, 8), disc.at(7, 7));
}

TEST(SvgRaster, LineCaps) {
  const std::string line = "<path d=\"M2 8 L14 8\"/>";
  Bitmap butt = draw(stroke16(line, ""));
  Bitmap square = draw(stroke16(line, "stroke-linecap=\"square\""));
  Bitmap round = draw(stroke16(line, "stroke-linecap=\"round\""));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool row = y == 7 || y == 8;
      ASSERT_EQ(butt.at(x, y), row && x >= 2 && x <= 13 ? 255 : 0) << x << "," << y;
      ASSERT_EQ(square.at(x, y), row && x >= 1 && x <= 14 ? 255 : 0) << x << "," << y;
    }
  }
  for (int y : {7, 8}) {
    EXPECT_EQ(round.at(1, y), 181);
    EXPECT_EQ(round.at(14, y), 181);
    EXPECT_EQ(round.at(2, y), 255);
    EXPECT_EQ(round.at(0, y), 0);
  }
  // Dots: a lone point draws a disc with round caps, a square with square
  // caps (a zero-length line too), and nothing with butt caps.
  Bitmap dot = draw(stroke16("<path d=\"M8 8\"/>", "stroke-linecap=\"round\" stroke-width=\"4\""));
  EXPECT_EQ(dot.at(7, 7), 255);
  EXPECT_EQ(dot.at(8, 8), 255);
  EXPECT_EQ(dot.at(5, 5), 0);
  EXPECT_GT(dot.at(6, 7), 200);
  Bitmap sq = draw(stroke16("<path d=\"M8 8 L8 8\"/>", "stroke-linecap=\"square\""));
  EXPECT_EQ(sq.at(7, 7), 255);
  EXPECT_EQ(sq.at(8, 8), 255);
  EXPECT_EQ(sq.at(6, 7), 0);
  Bitmap nothing = draw(stroke16("<path d=\"M8 8 L8 8 M2 2 L4 2\"/>", ""));
  EXPECT_EQ(nothing.at(8, 8), 0);
  EXPECT_EQ(nothing.at(3, 1), 255);
}

TEST(SvgRaster, LineJoins) {
  // The corner (4, 12) - (4, 4) - (12, 4) at width 2: the pixel outside the
  // corner is the miter's square, the bevel's half and the round join's
  // octant.
  const std::string corner = "<polyline points=\"4,12 4,4 12,4\"/>";
  struct Case {
    const char* join;
    int outer;
  };
  for (const Case& c : {Case{"miter", 255}, Case{"bevel", 128}, Case{"round", 181}}) {
    Bitmap b = draw(stroke16(corner, std::string("stroke-linejoin=\"") + c.join + "\""));
    EXPECT_EQ(b.at(3, 3), c.outer) << c.join;
    EXPECT_EQ(b.at(4, 4), 255) << c.join;
    EXPECT_EQ(b.at(3, 8), 255) << c.join;
    EXPECT_EQ(b.at(2, 3), 0) << c.join;
  }
  // Closed subpaths join at every point, the first too.
  Bitmap closed = draw(stroke16("<path d=\"M4 4 H12 V12 H4 Z\"/>", ""));
  for (auto [x, y] : {std::pair{3, 3}, {12, 3}, {12, 12}, {3, 12}}) EXPECT_EQ(closed.at(x, y), 255) << x << "," << y;
  Bitmap open = draw(stroke16("<path d=\"M4 4 H12 V12 H4 V4\"/>", ""));
  EXPECT_EQ(open.at(3, 3), 0);  // an open end meeting its start has butt ends there
  EXPECT_EQ(open.at(12, 3), 255);

  // A 20-degree corner (miter ratio 5.76): bevelled at limit 4, its tip at
  // the meeting of the outer edges at limit 10.
  const float kPi = 3.14159265f;
  const float a = 20 * kPi / 180;
  const float len = 60;
  char pts[128];
  std::snprintf(pts, sizeof pts, "<polyline points=\"%g,%g 10,50 %g,%g\"/>", 10 + len, 50.0, 10 + len * std::cos(a),
                50 - len * std::sin(a));
  auto big = [&](const char* limit) {
    std::string text = svg_doc("<g fill=\"none\" stroke=\"#000\" stroke-width=\"2\" stroke-miterlimit=\"" + std::string(limit) + "\">" +
                                   pts + "</g>",
                               "viewBox=\"0 0 64 64\"");
    return draw(text, 64, 64);
  };
  const float ratio = 1 / std::sin(a / 2);
  EXPECT_NEAR(ratio, 5.76f, 0.01f);
  // The tip lies ratio x half width from the corner, along the bisector
  // pointing away from both segments (at 190 degrees).
  const float tip_x = 10 - ratio * std::cos(a / 2), tip_y = 50 + ratio * std::sin(a / 2);
  Bitmap bevel = big("4");
  Bitmap miter = big("10");
  // A pixel just behind the tip, and one just past it.
  const int bx = static_cast<int>(tip_x + 1.0f), by = static_cast<int>(tip_y - 0.17f);
  EXPECT_EQ(bevel.at(bx, by), 0);
  EXPECT_GT(miter.at(bx, by), 0);
  EXPECT_EQ(miter.at(static_cast<int>(tip_x) - 1, by), 0);
  for (const Bitmap* b : {&bevel, &miter}) {
    EXPECT_EQ(b->at(30, 50), 255);
    EXPECT_EQ(b->at(30, 49), 255);
  }
}

TEST(SvgRaster, StrokePiecesMerge) {
  // Overlapping bodies and joins of one stroke never cancel: a path that
  // crosses itself is solid at the crossing under nonzero.
  Bitmap cross = draw(stroke16("<path d=\"M2 8 H14 M8 2 V14 M2 2 L14 14\"/>", "stroke-linejoin=\"round\""));
  EXPECT_EQ(cross.at(8, 8), 255);
  EXPECT_EQ(cross.at(7, 8), 255);
  // A stroke turning straight back keeps its round join at the turn.
  Bitmap back = draw(stroke16("<path d=\"M4 8 H12 H6\"/>", "stroke-linejoin=\"round\""));
  EXPECT_EQ(back.at(12, 8), 181);
  // The stroke is composited over the fill by maximum.
  Bitmap both = draw(doc16("<rect x=\"4\" y=\"4\" width=\"8\" height=\"8\" stroke=\"#000\" stroke-width=\"2\"/>"));
  EXPECT_EQ(both.at(8, 8), 255);
  EXPECT_EQ(both.at(3, 8), 255);
  EXPECT_EQ(both.at(2, 8), 0);
  // A width that maps to 0 pixels draws nothing.
  Bitmap thin = draw(stroke16("<path d=\"M2 8 H14\"/>", "stroke-width=\"0\""));
  EXPECT_EQ(thin.px, std::vector<uint8_t>(256, 0));
  Bitmap flat = draw(stroke16("<path transform=\"scale(1 0)\" d=\"M2 8 H14\"/>", ""));
  EXPECT_EQ(flat.px, std::vector<uint8_t>(256, 0));
}

TEST(SvgRaster, HostileGeometryStaysInBounds) {
  // Far outside the bitmap, near the float range, huge radii and widths:
  // whatever is drawn, nothing is read or written out of bounds and the
  // drawing never fails.
  const char* bodies[] = {
      "<path d=\"M-3e38 -3e38 L3e38 -3e38 L3e38 3e38z\"/>",
      "<path d=\"M1e30 1e30 C-1e30 0 0 1e30 -1e30 -1e30z\"/>",
      "<path stroke=\"#000\" stroke-width=\"1e30\" d=\"M0 0 L5 5 L0 9\"/>",
      "<path stroke=\"#000\" stroke-width=\"2e38\" stroke-linejoin=\"round\" stroke-linecap=\"square\" d=\"M3e38 0 L-3e38 1 L0 3e38\"/>",
      "<circle cx=\"8\" cy=\"8\" r=\"3e38\"/>",
      "<path stroke=\"#000\" stroke-miterlimit=\"1e30\" d=\"M0 0 L16 0.0001 L0 0.0002\"/>",
      "<path d=\"M0 0 A1e-30 1e30 45 1 1 16 16 z\"/>",
      "<path d=\"M8 8 L8.000001 8 L8 8.000001z\"/>",
  };
  for (const char* body : bodies) {
    SvgPtr svg = parse_svg(doc16(body));
    if (!svg) continue;
    std::vector<uint8_t> px(16 * 16);
    EXPECT_EQ(mvl_svg_rasterize(svg.get(), px.data(), 16, 16, 0), 1) << body;
  }
  // A viewBox too small for a float scale refuses.
  SvgPtr tiny = parse_svg(svg_doc("<rect width=\"1\" height=\"1\"/>", "viewBox=\"0 0 1e-44 1e-44\""));
  ASSERT_TRUE(tiny);
  std::vector<uint8_t> px(16 * 16, 7);
  EXPECT_EQ(mvl_svg_rasterize(tiny.get(), px.data(), 16, 16, 0), 0);
  EXPECT_EQ(px, std::vector<uint8_t>(256, 0));
}

TEST(SvgRaster, OddSizes) {
  // Non-square bitmaps, a single pixel, and a width of one.
  Bitmap tall = draw(svg_doc("<rect width=\"24\" height=\"24\"/>"), 3, 9);
  EXPECT_EQ(tall.at(1, 0), 0);
  EXPECT_EQ(tall.at(1, 3), 255);
  EXPECT_EQ(tall.at(1, 5), 255);
  EXPECT_EQ(tall.at(1, 6), 0);
  Bitmap one = draw(svg_doc("<rect width=\"24\" height=\"12\"/>"), 1, 1);
  EXPECT_EQ(one.at(0, 0), 128);
}

// Hostile drawings. One whose work would pass the limits is refused whole
// with the output all 0, before that work is done (100,000 stroked segments
// with round joins once took minutes and gigabytes at icon sizes); a shape
// wholly outside the bitmap costs nothing, however heavy, and leaves the
// rest drawn exactly as alone.
TEST(SvgRaster, WorkIsBoundedAndADrawingPastItIsRefusedWhole) {
  std::string d = "M2 2";
  for (int i = 0; i < 100000; ++i) d += i % 2 ? " L22 4" : " L4 22";
  const std::string heavy =
      "<path fill=\"none\" stroke=\"#000\" stroke-width=\"2\" stroke-linejoin=\"round\" d=\"" + d + "\"/>";
  int refused = -1;
  EXPECT_EQ(draw_svg(svg_doc(heavy), 16, 16, 1, &refused), std::vector<uint8_t>(256, 0));
  EXPECT_EQ(refused, 0);
  const std::string square = "<rect x=\"4\" y=\"4\" width=\"8\" height=\"8\"/>";
  const std::vector<uint8_t> alone = draw_svg(svg_doc(square), 16, 16, 1);
  for (const char* away : {"100 0", "-100 0", "0 100", "0 -100"}) {
    int result = -1;
    const std::string text = svg_doc("<g transform=\"translate(" + std::string(away) + ")\">" + heavy + "</g>" + square);
    EXPECT_EQ(draw_svg(text, 16, 16, 1, &result), alone) << away;
    EXPECT_EQ(result, 1) << away;
  }

  // Within limits of its own, each part counts: too few stored points and
  // edges, or too few crossings and pixels, refuse what the defaults draw.
  const char* drawings[] = {
      "<path d=\"M2 2 C20 0 24 20 4 22 Q12 12 2 2z\"/>",
      ("<polyline fill=\"none\" stroke=\"#000\" stroke-width=\"3\" stroke-linejoin=\"round\" "
       "stroke-linecap=\"square\" points=\"2,2 20,6 4,12 22,20\"/>"),
      "<rect width=\"24\" height=\"24\"/>",
  };
  for (const char* body : drawings) {
    SvgPtr svg = parse_svg(svg_doc(body));
    ASSERT_TRUE(svg) << body;
    std::vector<uint8_t> px(64 * 64, 0xAB);
    EXPECT_EQ(mvl::svg::rasterize_within(svg.get(), px.data(), 64, 64, 0, mvl::svg::SvgLimits{}), 1) << body;
    EXPECT_EQ(px, draw_svg(svg_doc(body), 64, 64, 0)) << body;
    for (const mvl::svg::SvgLimits tight : {mvl::svg::SvgLimits{8, 1u << 30}, mvl::svg::SvgLimits{1u << 30, 64}}) {
      px.assign(px.size(), 0xAB);
      EXPECT_EQ(mvl::svg::rasterize_within(svg.get(), px.data(), 64, 64, 0, tight), 0) << body;
      EXPECT_EQ(px, std::vector<uint8_t>(64 * 64, 0)) << body;
    }
  }
}
