// Rasterising, packing and querying generated fonts; the UTF-8 decoder; the
// UI font search; and the one test on the system's DejaVu Sans.
#include "tests/support/test_support.h"
#include "tests/ui/font_helpers.h"
#include "platform/mvl_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mvl_test;

namespace {

struct AtlasView {
  const uint8_t* p;
  int32_t w, h;
  uint8_t at(int x, int y) const { return p[y * w + x]; }
};

AtlasView atlas_of(const mvl_font* f) {
  AtlasView v{};
  v.p = mvl_font_atlas(f, &v.w, &v.h);
  return v;
}

// The texel position of a glyph's atlas rectangle.
void glyph_texel(const mvl_font* f, uint32_t cp, int* x, int* y) {
  AtlasView a = atlas_of(f);
  const mvl_glyph* g = mvl_font_glyph(f, cp);
  *x = static_cast<int>(g->u0 * static_cast<float>(a.w) + 0.5f);
  *y = static_cast<int>(g->v0 * static_cast<float>(a.h) + 0.5f);
}

void write_pgm(const std::string& name, const mvl_font* f) {
  AtlasView a = atlas_of(f);
  mvl_test::write_pgm(name, a.p, a.w, a.h);
}

}  // namespace

TEST(FontRaster, BoxGlyphBitmap) {
  // (0,0)-(500,700) at 10 px per 1000 units: integer bounds 5 x 7, so the
  // bitmap is 6 x 8 with an empty top row and right column.
  FontPtr f = load_font(box_font(), 10.0f);
  ASSERT_TRUE(f);
  const mvl_glyph* g = mvl_font_glyph(f.get(), 'A');
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->x0, 0.0f);
  EXPECT_EQ(g->y0, -8.0f);
  EXPECT_EQ(g->x1, 6.0f);
  EXPECT_EQ(g->y1, 0.0f);
  int gx, gy;
  glyph_texel(f.get(), 'A', &gx, &gy);
  AtlasView a = atlas_of(f.get());
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 6; ++x) {
      uint8_t expected = (y == 0 || x == 5) ? 0 : 252;
      EXPECT_EQ(a.at(gx + x, gy + y), expected) << x << "," << y;
    }
  }
  // Half a pixel covered horizontally holds trunc(0.5 x 63.75) per sub-scanline.
  TtfFont half = box_font();
  half.glyphs[1] = box_glyph(0, 0, 450, 700);
  FontPtr h = load_font(half, 10.0f);
  glyph_texel(h.get(), 'A', &gx, &gy);
  AtlasView b = atlas_of(h.get());
  EXPECT_EQ(b.at(gx + 3, gy + 3), 252);
  EXPECT_EQ(b.at(gx + 4, gy + 3), 4 * 31);
}

TEST(FontRaster, WindingRules) {
  // Outer box with a counter-wound hole (like 'o'), and two overlapping boxes
  // wound the same way (a self-overlapping outline).
  TtfFont f = box_font();
  TtfGlyph ring = box_glyph(0, 0, 1000, 1000);
  ring.contours.push_back({{300, 300}, {700, 300}, {700, 700}, {300, 700}});
  TtfGlyph overlap = box_glyph(0, 0, 600, 1000);
  overlap.contours.push_back(box_glyph(400, 0, 1000, 1000).contours[0]);
  f.glyphs.push_back(ring);     // 3
  f.glyphs.push_back(overlap);  // 4
  f.cmaps[0].map = {{'o', 3}, {'x', 4}};
  uint32_t ranges[] = {'o', 'o', 'x', 'x'};
  FontPtr font = load_font(f, 10.0f, ranges, 2);
  ASSERT_TRUE(font);
  AtlasView a = atlas_of(font.get());
  int ox, oy, xx, xy;
  glyph_texel(font.get(), 'o', &ox, &oy);
  glyph_texel(font.get(), 'x', &xx, &xy);
  // Bitmap rows are top first: row 1 is y 9..10 in the glyph.
  EXPECT_EQ(a.at(ox + 1, oy + 1), 252);
  EXPECT_EQ(a.at(ox + 5, oy + 5), 0);   // inside the hole
  EXPECT_EQ(a.at(xx + 5, xy + 5), 252);  // the overlap, filled once
}

TEST(FontAtlas, PackingAndWhiteBlock) {
  FontPtr f = load_font(box_font(), 10.0f);
  ASSERT_TRUE(f);
  AtlasView a = atlas_of(f.get());
  EXPECT_EQ(a.w, 512);
  float u, v;
  mvl_font_white_uv(f.get(), &u, &v);
  EXPECT_FLOAT_EQ(u, 1.0f / 512.0f);
  EXPECT_FLOAT_EQ(v, 1.0f / static_cast<float>(a.h));
  EXPECT_EQ(a.at(0, 0), 255);
  EXPECT_EQ(a.at(1, 0), 255);
  EXPECT_EQ(a.at(0, 1), 255);
  EXPECT_EQ(a.at(1, 1), 255);
  EXPECT_EQ(a.at(2, 0), 0);
  EXPECT_EQ(a.at(2, 1), 0);

  // The space (no bitmap) stands at (3, 1) and moves the cursor by 1; then
  // 6-pixel boxes follow one column apart until the shelf is full.
  struct Case {
    uint32_t cp;
    int x, y;
  } cases[] = {{' ', 3, 1}, {'!', 4, 1}, {'"', 11, 1}, {'#', 18, 1}};
  for (const Case& c : cases) {
    int x, y;
    glyph_texel(f.get(), c.cp, &x, &y);
    EXPECT_EQ(x, c.x) << c.cp;
    EXPECT_EQ(y, c.y) << c.cp;
  }
  // Glyph k (from '!') sits at 4 + 7k while 4 + 7k + 6 + 1 < 512, so '!' + 71
  // is the last on the first shelf and the next opens a shelf at (1, 10).
  int x, y;
  glyph_texel(f.get(), '!' + 71, &x, &y);
  EXPECT_EQ(x, 4 + 7 * 71);
  EXPECT_EQ(y, 1);
  glyph_texel(f.get(), '!' + 72, &x, &y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 10);
  EXPECT_EQ(a.h, 32);  // 10 + 8 + 1 = 19 rows, rounded up to a power of two

  const mvl_glyph* space = mvl_font_glyph(f.get(), ' ');
  EXPECT_EQ(space->x1, space->x0);
  EXPECT_GT(space->advance, 0.0f);
  EXPECT_EQ(space->u0, space->u1);
  write_pgm("font_box_atlas.pgm", f.get());
}

TEST(FontAtlas, WidthFollowsPixelSize) {
  struct Case {
    float px;
    int32_t width;
  } cases[] = {{13.0f, 512}, {128.0f, 512}, {129.0f, 1024}, {200.0f, 1024}, {5000.0f, 1024}};
  uint32_t ranges[] = {'A', 'A'};
  for (const Case& c : cases) {
    FontPtr f = load_font(box_font(), c.px, ranges, 1);
    ASSERT_TRUE(f) << c.px;
    EXPECT_EQ(atlas_of(f.get()).w, c.width) << c.px;
  }
  // Sizes past 256 are held at 256: the box is 128 + 1 pixels wide there.
  FontPtr big = load_font(box_font(), 5000.0f, ranges, 1);
  const mvl_glyph* g = mvl_font_glyph(big.get(), 'A');
  EXPECT_EQ(g->x1 - g->x0, 129.0f);
}

TEST(FontAtlas, OversizedGlyphIsClippedInsideTheAtlas) {
  // 16 units per em at 256 px: the box would be 16000 pixels wide.
  TtfFont f = box_font();
  f.units_per_em = 16;
  f.glyphs[1] = box_glyph(-1000, -1000, 1000, 1000);
  uint32_t ranges[] = {'A', 'B'};
  FontPtr font = load_font(f, 256.0f, ranges, 1);
  ASSERT_TRUE(font);
  AtlasView a = atlas_of(font.get());
  for (uint32_t cp : {'A', 'B'}) {
    const mvl_glyph* g = mvl_font_glyph(font.get(), cp);
    ASSERT_NE(g, nullptr);
    EXPECT_LE(g->x1 - g->x0, static_cast<float>(a.w - 2));
    EXPECT_LE(g->u1, 1.0f);
    EXPECT_LE(g->v1, 1.0f);
  }
}

TEST(FontAtlas, GlyphMapAndFallback) {
  FontPtr f = load_font(box_font(32, 255), 10.0f);
  ASSERT_TRUE(f);
  int own = 0;
  for (uint32_t cp = 0; cp < 0x200; ++cp) {
    const mvl_glyph* g = mvl_font_glyph(f.get(), cp);
    if (g && g->codepoint == cp) ++own;
  }
  EXPECT_EQ(own, 191);
  EXPECT_EQ(mvl_font_glyph(f.get(), 0x4E00)->codepoint, uint32_t('?'));
  EXPECT_EQ(mvl_font_glyph(f.get(), 127)->codepoint, uint32_t('?'));

  uint32_t no_question[] = {'A', 'C'};
  FontPtr g = load_font(box_font(), 10.0f, no_question, 1);
  EXPECT_EQ(mvl_font_glyph(g.get(), 'Z'), nullptr);
  EXPECT_FLOAT_EQ(mvl_font_measure(g.get(), "AZB", nullptr), 12.0f);  // Z adds nothing

  // A code point listed twice is packed twice; the later record stays.
  uint32_t twice[] = {'A', 'A', 'A', 'A'};
  FontPtr t = load_font(box_font(), 10.0f, twice, 2);
  int x, y;
  glyph_texel(t.get(), 'A', &x, &y);
  EXPECT_EQ(x, 3 + 7);
  // A range whose last is below its first is empty.
  uint32_t backwards[] = {'C', 'A'};
  FontPtr e = load_font(box_font(), 10.0f, backwards, 1);
  EXPECT_EQ(mvl_font_glyph(e.get(), 'B'), nullptr);
}

TEST(FontAtlas, MeasureAndRgba) {
  FontPtr f = load_font(box_font(), 10.0f);
  uint32_t count = 99;
  EXPECT_FLOAT_EQ(mvl_font_measure(f.get(), "a\nb", &count), 18.0f);  // the newline measures as '?'
  EXPECT_EQ(count, 3u);
  count = 99;
  EXPECT_EQ(mvl_font_measure(f.get(), nullptr, &count), 0.0f);
  EXPECT_EQ(mvl_font_measure(nullptr, "a", &count), 0.0f);
  EXPECT_EQ(count, 99u);

  int32_t w = 0, h = 0;
  const uint8_t* rgba = mvl_font_atlas_rgba(f.get(), &w, &h);
  ASSERT_NE(rgba, nullptr);
  AtlasView a = atlas_of(f.get());
  EXPECT_EQ(w, a.w);
  EXPECT_EQ(h, a.h);
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(rgba[4 * i + 0], 255);
    ASSERT_EQ(rgba[4 * i + 2], 255);
    ASSERT_EQ(rgba[4 * i + 3], a.p[i]);
  }
  EXPECT_EQ(mvl_font_atlas_rgba(f.get(), nullptr, nullptr), rgba);  // kept, not rebuilt

  // Null fonts.
  float u = 5, v = 5;
  mvl_font_white_uv(nullptr, &u, &v);
  EXPECT_EQ(u, 0.0f);
  EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(mvl_font_atlas(nullptr, &w, &h), nullptr);
  EXPECT_EQ(mvl_font_atlas_rgba(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(mvl_font_glyph(nullptr, 'A'), nullptr);
  EXPECT_EQ(mvl_font_line_height(nullptr), 0.0f);
  mvl_font_free(nullptr);
}

TEST(FontAtlas, LongAndShortLocaAgree) {
  TtfFont f = box_font();
  FontPtr a = load_font(f, 13.0f);
  f.long_loca = true;
  FontPtr b = load_font(f, 13.0f);
  ASSERT_TRUE(a && b);
  AtlasView x = atlas_of(a.get()), y = atlas_of(b.get());
  ASSERT_EQ(x.w * x.h, y.w * y.h);
  EXPECT_EQ(std::memcmp(x.p, y.p, static_cast<size_t>(x.w * x.h)), 0);
}

TEST(Utf8, Decoding) {
  struct Case {
    const char* text;
    uint32_t cp;
    uint32_t pos_after;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC3" "A", 0xFFFD, 1},   // missing continuation: one byte only
      {"\xE2\x82", 0xFFFD, 1},   // truncated by the end of the text
      {"\x80", 0xFFFD, 1},       // stray continuation byte
      {"\xF8\x80\x80\x80\x80", 0xFFFD, 1},
      {"\xC0\x80", 0, 2},        // overlong forms decode as they stand
      {"\xED\xA0\x80", 0xD800, 3},
      {"\xF4\x90\x80\x80", 0x110000, 4},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t pos = 0;
    EXPECT_EQ(mvl_utf8_next(c.text, &pos), c.cp) << c.text;
    EXPECT_EQ(pos, c.pos_after) << c.text;
  }
  uint32_t pos = 0;
  const char* mixed = "\xC3" "A";
  EXPECT_EQ(mvl_utf8_next(mixed, &pos), 0xFFFDu);
  EXPECT_EQ(mvl_utf8_next(mixed, &pos), uint32_t('A'));
  EXPECT_EQ(mvl_utf8_next(mixed, &pos), 0u);
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(mvl_utf8_next(nullptr, &pos), 0u);
  EXPECT_EQ(mvl_utf8_next("A", nullptr), 0u);
}

TEST(FontSearch, EnvironmentAndCandidates) {
  TempDir dir;
  std::vector<uint8_t> bytes = build_ttf(box_font());
  std::string good = dir.file("good.ttf");
  ASSERT_TRUE(write_bytes(good, bytes.data(), bytes.size()));
  std::string missing = dir.file("missing.ttf");
  char err[256];

  // MVL_FONT set: only that file, and its reason wrapped.
  const char* cands[] = {good.c_str()};
  std::strcpy(err, "");
  EXPECT_EQ(mvl::font::load_ui(missing.c_str(), cands, 1, 13.0f, err, sizeof err), nullptr);
  EXPECT_EQ(std::string(err), "MVL_FONT=" + missing + " could not be loaded: cannot open font file");

  FontPtr f(mvl::font::load_ui(good.c_str(), nullptr, 0, 13.0f, err, sizeof err));
  EXPECT_TRUE(f);

  // Unset or empty: the first candidate that loads.
  const char* list[] = {missing.c_str(), dir.path().c_str(), good.c_str()};
  FontPtr g(mvl::font::load_ui("", list, 3, 13.0f, err, sizeof err));
  EXPECT_TRUE(g);
  EXPECT_EQ(mvl::font::load_ui(nullptr, list, 2, 13.0f, err, sizeof err), nullptr);
  EXPECT_STREQ(err,
               "no system UI font found - tried Segoe UI, Tahoma, Arial, DejaVu Sans, Liberation Sans and "
               "FreeSans; set MVL_FONT to a .ttf to override");

  // The public search reads MVL_FONT itself.
  {
    mvl_test::ScopedEnv env;
    env.set("MVL_FONT", missing.c_str());
    EXPECT_EQ(mvl_font_load_ui(13.0f, err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "MVL_FONT=" + missing + " could not be loaded: cannot open font file");
  }

  // One fixed list on every platform: the Windows fonts lead, DejaVu Sans
  // is the first that a Debian machine has.
  int count = 0;
  const char* const* fixed = mvl::platform::ui_font_candidates(&count);
  ASSERT_EQ(count, 11);
  EXPECT_STREQ(fixed[0], "C:/Windows/Fonts/segoeui.ttf");
  EXPECT_STREQ(fixed[3], "C:/Windows/Fonts/verdana.ttf");
  EXPECT_STREQ(fixed[4], "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  EXPECT_STREQ(fixed[8], "/usr/share/fonts/truetype/freefont/FreeSans.ttf");
  EXPECT_STREQ(fixed[9], "/System/Library/Fonts/Helvetica.ttc");
  EXPECT_STREQ(fixed[10], "/Library/Fonts/Arial.ttf");
}

TEST(FontSystem, DejaVuSansRasterisesEveryDefaultCodePoint) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  char err[256] = "";
  FontPtr f(mvl_font_load(path, 13.0f, nullptr, 0, err, sizeof err));
  ASSERT_TRUE(f) << err << " (tools/setup.sh installs fonts-dejavu-core)";
  int records = 0, with_pixels = 0;
  for (uint32_t cp = 0; cp < 0x200; ++cp) {
    const mvl_glyph* g = mvl_font_glyph(f.get(), cp);
    if (!g || g->codepoint != cp) continue;
    ++records;
    EXPECT_GT(g->advance, 0.0f) << cp;
    if (g->x1 > g->x0) ++with_pixels;
    else EXPECT_TRUE(cp == 32 || cp == 160) << cp;  // only the two spaces are blank
  }
  EXPECT_EQ(records, 191);
  EXPECT_EQ(with_pixels, 189);
  EXPECT_GT(mvl_font_line_height(f.get()), 13.0f);
  write_pgm("font_dejavu_13.pgm", f.get());
}
