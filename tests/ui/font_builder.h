// A tiny TrueType writer for the font tests: just the tables the loader reads
// (head, hhea, maxp, cmap formats 4 and 12, short or long loca, simple and
// compound glyphs, hmtx), so every test makes the exact font it needs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mvl_test {

struct TtfPoint {
  int x = 0, y = 0;
  bool on = true;
};

struct TtfComponent {
  uint16_t glyph = 0;
  int dx = 0, dy = 0;
  bool word_args = true;  // false: signed byte arguments
  int transform = 0;      // 0 none, 1 one scale, 2 x and y scales, 3 a 2 x 2 matrix
  float a = 1, b = 0, c = 0, d = 1;
};

struct TtfGlyph {
  std::vector<std::vector<TtfPoint>> contours;  // a simple glyph
  std::vector<TtfComponent> components;         // or a compound one
  uint16_t advance = 500;
};

struct TtfCmap {
  uint16_t platform = 3, encoding = 1;
  uint16_t format = 4;          // 4, 12, or anything else for an unreadable subtable
  bool glyph_array = false;     // format 4: map through idRangeOffset instead of idDelta
  std::vector<std::pair<uint32_t, uint16_t>> map;  // code point -> glyph, ascending
};

struct TtfFont {
  uint16_t units_per_em = 1000;
  int16_t ascender = 800, descender = -200, line_gap = 0;
  bool long_loca = false;
  int hmetrics = -1;  // numberOfHMetrics; -1: one per glyph
  std::vector<TtfGlyph> glyphs;
  std::vector<TtfCmap> cmaps;
  std::vector<std::string> omit;  // tables to leave out
  uint32_t magic = 0x00010000;
};

std::vector<uint8_t> build_ttf(const TtfFont& font);

// An axis-aligned box outline, wound clockwise as TrueType outer contours are.
TtfGlyph box_glyph(int x0, int y0, int x1, int y1, uint16_t advance = 600);

// A font whose glyph 1 is the box (0,0)-(500,700) and glyph 2 empty, mapping
// every code point of [first, last] to the box except the space (glyph 2).
TtfFont box_font(uint32_t first = 32, uint32_t last = 126);

}  // namespace mvl_test
