// Any bytes as a font file: the load must fail with a text or give a font
// whose glyph rectangles stay inside its atlas. Besides the raw input, the
// input is also laid over a generated font with every feature the loader
// reads (both cmap formats, curves, compound glyphs with transforms), so the
// fuzzer reaches the glyph code without first having to find a table
// directory by chance.
#include "tests/ui/font_builder.h"
#include "ui/font_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::vector<uint8_t> base_font() {
  using namespace mvl_test;
  TtfFont f = box_font(32, 126);
  TtfGlyph curve;
  curve.contours.push_back({{0, 0}, {300, 700, false}, {600, 0}, {300, -200, false}});
  curve.contours.push_back({{100, 100, false}, {200, 100, false}, {200, 200, false}});
  f.glyphs.push_back(curve);  // 3
  TtfGlyph compound;
  compound.components = {{3, 10, -10, false, 1, 0.5f}, {1, 300, 0, true, 3, 0.7f, 0.7f, -0.7f, 0.7f}};
  f.glyphs.push_back(compound);  // 4
  TtfGlyph nested;
  nested.components = {{4, 0, 0, true, 2, 1.0f, 0, 0, -1.0f}};
  f.glyphs.push_back(nested);  // 5
  f.cmaps[0].glyph_array = true;
  f.cmaps[0].map = {{'A', 3}, {'B', 4}, {'C', 5}, {'D', 1}, {' ', 2}};
  TtfCmap wide;
  wide.encoding = 10;
  wide.format = 12;
  wide.map = {{'a', 3}, {'b', 4}, {'c', 5}, {0x1F600, 1}};
  f.cmaps.push_back(wide);
  return build_ttf(f);
}

void check(std::vector<uint8_t>&& bytes) {
  char err[64];
  mvl_font* font = mvl::font::load_from_bytes(std::move(bytes), 13.0f, nullptr, 0, err, sizeof err);
  if (!font) return;
  int32_t w = 0, h = 0;
  if (!mvl_font_atlas(font, &w, &h) || w <= 0 || h <= 0) std::abort();
  for (uint32_t cp = 32; cp < 256; ++cp) {
    const mvl_glyph* g = mvl_font_glyph(font, cp);
    if (!g) continue;
    if (!(g->u0 >= 0 && g->u1 <= 1 && g->v0 >= 0 && g->v1 <= 1 && g->u0 <= g->u1 && g->v0 <= g->v1)) std::abort();
  }
  mvl_font_measure(font, "Morvelan \xC3\xA9\xE2\x82", nullptr);
  mvl_font_free(font);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = base_font();
  check(std::vector<uint8_t>(data, data + size));
  if (size >= 2) {
    std::vector<uint8_t> patched = base;
    size_t at = (static_cast<size_t>(data[0]) << 8 | data[1]) % patched.size();
    size_t n = std::min(size - 2, patched.size() - at);
    std::memcpy(patched.data() + at, data + 2, n);
    check(std::move(patched));
  }
  return 0;
}
