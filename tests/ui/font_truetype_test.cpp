// Reading TrueType files: failure texts, the character map, outlines and
// advances, on fonts the tests build themselves.
#include "tests/support/test_support.h"
#include "tests/ui/font_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace mvl_test;
using mvl::font::Contour;
using mvl::font::Point;

namespace {

std::string load_error(const char* path, float px) {
  char err[256] = "untouched";
  mvl_font* f = mvl_font_load(path, px, nullptr, 0, err, sizeof err);
  mvl_font_free(f);
  return f ? std::string("loaded") : std::string(err);
}

std::string bytes_error(const std::vector<uint8_t>& bytes, float px = 10.0f) {
  std::string err;
  FontPtr f = load_font(bytes, px, nullptr, 0, &err);
  return f ? std::string("loaded") : err;
}

std::vector<Contour> contours_of(const mvl_font* f, uint32_t glyph) {
  std::vector<Contour> out;
  mvl::font::Budget budget;
  mvl::font::load_contours(*f, glyph, out, 0, budget);
  return out;
}

void bounds(const std::vector<Contour>& cs, float* x0, float* y0, float* x1, float* y1) {
  *x0 = *y0 = 1e30f;
  *x1 = *y1 = -1e30f;
  for (const auto& c : cs)
    for (const auto& p : c) {
      *x0 = std::min(*x0, p.x); *y0 = std::min(*y0, p.y);
      *x1 = std::max(*x1, p.x); *y1 = std::max(*y1, p.y);
    }
}

}  // namespace

TEST(FontLoad, FailureTexts) {
  TempDir dir;
  std::vector<uint8_t> good = build_ttf(box_font());
  ASSERT_TRUE(write_bytes(dir.file("good.ttf"), good.data(), good.size()));
  ASSERT_TRUE(write_text(dir.file("tiny.ttf"), "\0\1\0"));
  ASSERT_TRUE(write_text(dir.file("otf.otf"), "OTTO and some more bytes"));

  struct Case {
    std::string path;
    bool null_path;
    float px;
    const char* expected;
  } cases[] = {
      {"", true, 13.0f, "bad arguments"},
      {dir.file("good.ttf"), false, 1.99f, "bad arguments"},
      {dir.file("good.ttf"), false, NAN, "bad arguments"},
      {dir.file("good.ttf"), false, 2.0f, "loaded"},
      {dir.file("missing.ttf"), false, 13.0f, "cannot open font file"},
      {dir.path(), false, 13.0f, "cannot open font file"},
      {dir.file("tiny.ttf"), false, 13.0f, "not a TrueType outline font"},
      {dir.file("otf.otf"), false, 13.0f, "not a TrueType outline font"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load_error(c.null_path ? nullptr : c.path.c_str(), c.px), c.expected) << c.path << " " << c.px;
  }

  // The error buffer is cut to its size and NUL-terminated.
  char small[5] = "xxxx";
  EXPECT_EQ(mvl_font_load(nullptr, 13.0f, nullptr, 0, small, sizeof small), nullptr);
  EXPECT_STREQ(small, "bad ");
  EXPECT_EQ(mvl_font_load(nullptr, 13.0f, nullptr, 0, nullptr, 0), nullptr);
}

TEST(FontLoad, MagicAndRequiredTables) {
  TtfFont f = box_font();
  f.magic = 0x74727565;  // "true", the old Apple tag
  EXPECT_EQ(bytes_error(build_ttf(f)), "loaded");
  for (const char* tag : {"head", "hhea", "maxp", "glyf", "loca", "cmap", "hmtx"}) {
    TtfFont g = box_font();
    g.omit.push_back(tag);
    EXPECT_EQ(bytes_error(build_ttf(g)), "missing a required table") << tag;
  }
  // A table record whose offset points past the end counts as absent.
  std::vector<uint8_t> bytes = build_ttf(box_font());
  uint16_t n = uint16_t(bytes[4] << 8 | bytes[5]);
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t* rec = &bytes[12 + 16 * i];
    if (std::memcmp(rec, "hmtx", 4) == 0) std::memset(rec + 8, 0xFF, 4);
  }
  EXPECT_EQ(bytes_error(bytes), "missing a required table");
}

TEST(FontLoad, EveryTruncationFailsCleanlyOrLoads) {
  std::vector<uint8_t> bytes = build_ttf(box_font());
  for (size_t len = 0; len < bytes.size(); len += 5) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(len));
    std::string err;
    FontPtr f = load_font(cut, 10.0f, nullptr, 0, &err);
    if (f) {
      EXPECT_NE(mvl_font_glyph(f.get(), 'A'), nullptr) << len;
    } else {
      EXPECT_TRUE(err == "not a TrueType outline font" || err == "missing a required table") << len << ": " << err;
    }
  }
}

TEST(FontCmap, RecordChoiceByScore) {
  auto mapping = [](uint16_t platform, uint16_t encoding, uint16_t glyph) {
    TtfCmap m;
    m.platform = platform;
    m.encoding = encoding;
    m.map = {{'A', glyph}};
    return m;
  };
  struct Case {
    std::vector<TtfCmap> records;
    uint32_t expected;
  } cases[] = {
      {{mapping(3, 1, 1), mapping(3, 10, 2)}, 2},  // full Unicode beats the BMP table, even second
      {{mapping(3, 1, 1), mapping(3, 1, 2)}, 1},   // equal scores: the first wins
      {{mapping(1, 0, 1), mapping(0, 3, 2)}, 2},   // any Unicode platform record beats others
      {{mapping(0, 3, 1), mapping(3, 1, 2)}, 2},
      {{}, 0},                                      // no records: everything maps to glyph 0
  };
  for (const Case& c : cases) {
    TtfFont f = box_font();
    f.cmaps = c.records;
    FontPtr font = load_font(f);
    ASSERT_TRUE(font);
    EXPECT_EQ(mvl::font::glyph_index(*font, 'A'), c.expected);
  }
}

TEST(FontCmap, Formats) {
  struct Case {
    uint16_t format;
    bool glyph_array;
    uint32_t cp;
    uint32_t expected;
  } cases[] = {
      {4, false, 'B', 2},     {4, false, 'D', 7},  {4, false, 'C', 0},  {4, false, '@', 0},
      {4, true, 'B', 2},      {4, true, 'D', 7},   {4, true, 'C', 0},
      {4, false, 0x10041, 0},  // format 4 never reaches past the BMP
      {12, false, 'B', 2},    {12, false, 'D', 7}, {12, false, 'C', 0}, {12, false, 0x1F600, 5},
      {6, false, 'A', 0},      // unread formats map to 0
  };
  for (const Case& c : cases) {
    TtfFont f = box_font();
    TtfCmap m;
    m.platform = 3;
    m.encoding = c.format == 12 ? 10 : 1;
    m.format = c.format;
    m.glyph_array = c.glyph_array;
    m.map = {{'A', 1}, {'B', 2}, {'D', 7}};
    if (c.format == 12) m.map.push_back({0x1F600, 5});
    f.cmaps = {m};
    FontPtr font = load_font(f);
    ASSERT_TRUE(font);
    EXPECT_EQ(mvl::font::glyph_index(*font, c.cp), c.expected) << c.format << " " << c.glyph_array << " " << c.cp;
  }
}

TEST(FontCmap, HugeGroupCountIsBoundedByTheTable) {
  TtfFont f = box_font();
  f.cmaps[0].format = 12;
  f.cmaps[0].encoding = 10;
  std::vector<uint8_t> bytes = build_ttf(f);
  // Find the format-12 subtable and claim four billion groups.
  for (size_t i = 0; i + 16 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 12 && bytes[i + 2] == 0 && bytes[i + 3] == 0) {
      std::memset(&bytes[i + 12], 0xFF, 4);
      break;
    }
  }
  FontPtr font = load_font(bytes);
  ASSERT_TRUE(font);
  EXPECT_EQ(mvl::font::glyph_index(*font, 'A'), 1u);
}

TEST(FontOutline, QuadraticsBecomePolylines) {
  // Nearly straight: 2 steps. Strongly bent: capped at 24. In between the
  // count is ceil(sqrt(2 |V - 2Q + E|)) in font units.
  struct Case {
    std::vector<Point> pts;
    size_t expected_points;
  } cases[] = {
      {{{0, 0, 1}, {100, 0, 0}, {200, 0, 1}}, 4},
      {{{0, 0, 1}, {10000, 20000, 0}, {20000, 0, 1}}, 26},
      {{{0, 0, 1}, {10, 6, 0}, {20, 0, 1}}, 7},
  };
  for (const Case& c : cases) {
    Contour out;
    mvl::font::flatten_contour(c.pts.data(), c.pts.size(), out);
    ASSERT_EQ(out.size(), c.expected_points);
    EXPECT_EQ(out.front().x, out.back().x);
    EXPECT_EQ(out.front().y, out.back().y);
  }
  Contour mid;
  std::vector<Point> p = {{0, 0, 1}, {10, 6, 0}, {20, 0, 1}};
  mvl::font::flatten_contour(p.data(), p.size(), mid);
  EXPECT_NEAR(mid[1].x, 4.0f, 1e-4);  // t = 1/5
  EXPECT_NEAR(mid[1].y, 1.92f, 1e-4);

  // Only off-curve points: the walk starts at the midpoint of the first and
  // last; two off-curve points in a row imply an on-curve point between.
  std::vector<Point> offs = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
  Contour ring;
  mvl::font::flatten_contour(offs.data(), offs.size(), ring);
  EXPECT_EQ(ring.front().x, 0.0f);
  EXPECT_EQ(ring.front().y, 50.0f);
  bool implied = false;
  for (const Point& q : ring) implied = implied || (q.x == 50.0f && q.y == 0.0f);
  EXPECT_TRUE(implied);
  for (const Point& q : ring) EXPECT_EQ(q.on, 1);

  // An off-curve start whose last point is on-curve starts there.
  std::vector<Point> tail = {{0, 0, 0}, {100, 0, 1}, {50, 80, 1}};
  Contour t;
  mvl::font::flatten_contour(tail.data(), tail.size(), t);
  EXPECT_EQ(t.front().x, 50.0f);
  EXPECT_EQ(t.front().y, 80.0f);
}

TEST(FontOutline, CompoundGlyphs) {
  TtfFont f = box_font();  // glyph 1: box (0,0)-(500,700)
  auto compound = [](std::vector<TtfComponent> parts) {
    TtfGlyph g;
    g.components = std::move(parts);
    return g;
  };
  TtfComponent scaled{1, 100, -50, true, 1, 0.5f, 0, 0, 0.5f};
  TtfComponent bytes{1, -1, -1, false};
  TtfComponent turned{1, 0, 0, true, 3, 0, 1, -1, 0};
  TtfComponent xy{1, 0, 0, true, 2, 1.5f, 0, 0, 0.5f};  // 2.14 holds [-2, 2)
  f.glyphs.push_back(compound({scaled}));                   // 3
  f.glyphs.push_back(compound({bytes}));                    // 4
  f.glyphs.push_back(compound({turned}));                   // 5
  f.glyphs.push_back(compound({xy, {1, 1000, 0}}));         // 6: two components
  f.glyphs.push_back(compound({{1}}));  // 7: one level above the box
  for (int k = 0; k < 4; ++k) f.glyphs.push_back(compound({{uint16_t(f.glyphs.size() - 1)}}));  // 8..11
  f.long_loca = true;
  FontPtr font = load_font(f);
  ASSERT_TRUE(font);

  struct Case {
    uint32_t glyph;
    size_t contours;
    float x0, y0, x1, y1;
  } cases[] = {
      {3, 1, 100, -50, 350, 300},  // scaled by half, offset not scaled
      {4, 1, -1, -1, 499, 699},    // byte arguments 0xFF are -1
      {5, 1, -700, 0, 0, 500},     // x' = a x + c y, y' = b x + d y
      {6, 2, 0, 0, 1500, 700},
  };
  for (const Case& c : cases) {
    auto cs = contours_of(font.get(), c.glyph);
    ASSERT_EQ(cs.size(), c.contours) << c.glyph;
    float x0, y0, x1, y1;
    bounds(cs, &x0, &y0, &x1, &y1);
    EXPECT_NEAR(x0, c.x0, 0.01) << c.glyph;
    EXPECT_NEAR(y0, c.y0, 0.01) << c.glyph;
    EXPECT_NEAR(x1, c.x1, 0.01) << c.glyph;
    EXPECT_NEAR(y1, c.y1, 0.01) << c.glyph;
  }
  // Glyph 10 nests four compound levels above the box and keeps it; glyph 11
  // nests five, so its innermost level is dropped.
  EXPECT_EQ(contours_of(font.get(), 10).size(), 1u);
  EXPECT_EQ(contours_of(font.get(), 11).size(), 0u);
}

TEST(FontOutline, HostileCompoundStaysBounded) {
  // Every level repeats the one below 400 times: without a budget this would
  // be 400^4 component visits.
  TtfFont f = box_font();
  for (int level = 0; level < 4; ++level) {
    TtfGlyph g;
    for (int k = 0; k < 400; ++k) g.components.push_back({uint16_t(f.glyphs.size() - 1), k, 0});
    f.glyphs.push_back(g);
  }
  f.cmaps[0].map = {{'A', uint16_t(f.glyphs.size() - 1)}};
  f.long_loca = true;
  FontPtr font = load_font(f, 13.0f);
  ASSERT_TRUE(font);
  auto cs = contours_of(font.get(), uint32_t(f.glyphs.size() - 1));
  size_t points = 0;
  for (const auto& c : cs) points += c.size();
  EXPECT_LE(points, mvl::font::kMaxGlyphPoints);
  const mvl_glyph* g = mvl_font_glyph(font.get(), 'A');
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->codepoint, uint32_t('A'));
}

TEST(FontOutline, MissingAndEmptyGlyphs) {
  TtfFont f = box_font();
  FontPtr font = load_font(f);
  ASSERT_TRUE(font);
  EXPECT_EQ(contours_of(font.get(), 2).size(), 0u);  // equal loca entries
  EXPECT_EQ(contours_of(font.get(), 3).size(), 0u);  // at numGlyphs
  EXPECT_EQ(contours_of(font.get(), 0).size(), 1u);  // the missing-glyph box is read like any other

  // A code point the map does not cover gets glyph 0's outline.
  uint32_t ranges[] = {0x400, 0x400};
  FontPtr cyr = load_font(f, 10.0f, ranges, 1);
  const mvl_glyph* g = mvl_font_glyph(cyr.get(), 0x400);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->codepoint, 0x400u);
  EXPECT_EQ(g->x1 - g->x0, 5.0f);  // 400 units at 10 px per 1000, plus the bitmap's extra column
}

TEST(FontOutline, ContourEndsPastThePointCountAreHeld) {
  TtfFont f = box_font();
  f.glyphs[1].contours.push_back({{100, 100}, {100, 200}, {200, 200}});
  std::vector<uint8_t> bytes = build_ttf(f);
  // Glyph 1's first endPtsOfContours entry (3) becomes 0xFFFF.
  bool patched = false;
  for (size_t i = 0; i + 14 < bytes.size() && !patched; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 2 && bytes[i + 10] == 0 && bytes[i + 11] == 3 && bytes[i + 13] == 6) {
      bytes[i + 10] = bytes[i + 11] = 0xFF;
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  FontPtr font = load_font(bytes);
  ASSERT_TRUE(font);
  auto cs = contours_of(font.get(), 1);
  ASSERT_EQ(cs.size(), 1u);  // the first contour takes every point, the second is empty
}

TEST(FontMetrics, AdvancesAndVerticalMetrics) {
  TtfFont f = box_font();
  f.ascender = 800;
  f.descender = -200;
  f.line_gap = 100;
  FontPtr font = load_font(f, 10.0f);
  ASSERT_TRUE(font);
  EXPECT_FLOAT_EQ(mvl_font_line_height(font.get()), 11.0f);
  EXPECT_FLOAT_EQ(mvl_font_ascent(font.get()), 8.0f);
  EXPECT_FLOAT_EQ(mvl_font_glyph(font.get(), 'A')->advance, 6.0f);
  EXPECT_FLOAT_EQ(mvl_font_glyph(font.get(), ' ')->advance, 3.0f);

  f.hmetrics = 1;  // every glyph gets glyph 0's advance
  FontPtr one = load_font(f, 10.0f);
  EXPECT_FLOAT_EQ(mvl_font_glyph(one.get(), 'A')->advance, 5.0f);
  f.hmetrics = 0;
  FontPtr none = load_font(f, 10.0f);
  EXPECT_FLOAT_EQ(mvl_font_glyph(none.get(), 'A')->advance, 0.0f);

  TtfFont z = box_font();
  z.units_per_em = 0;  // read as 1000
  FontPtr zero = load_font(z, 20.0f);
  EXPECT_FLOAT_EQ(mvl_font_glyph(zero.get(), 'A')->advance, 12.0f);
}
