// Any bytes as a font file: the load must fail with a text or give a font
// whose queries stay inside its atlas.
#include "ui/font_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  char err[64];
  mvl_font* font = mvl::font::load_from_bytes(std::move(bytes), 13.0f, nullptr, 0, err, sizeof err);
  if (!font) return 0;
  int32_t w = 0, h = 0;
  if (!mvl_font_atlas(font, &w, &h) || w <= 0 || h <= 0) std::abort();
  for (uint32_t cp = 32; cp < 256; ++cp) {
    const mvl_glyph* g = mvl_font_glyph(font, cp);
    if (!g) continue;
    if (!(g->u0 >= 0 && g->u1 <= 1 && g->v0 >= 0 && g->v1 <= 1 && g->u0 <= g->u1 && g->v0 <= g->v1)) std::abort();
  }
  mvl_font_measure(font, "Morvelan \xC3\xA9\xE2\x82", nullptr);
  mvl_font_free(font);
  return 0;
}
