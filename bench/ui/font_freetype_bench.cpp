// The default atlas side by side with FreeType in one process (this
// benchmark also holds font_bench.cpp, whose BM_FontLoadDefaultAtlas is our
// load): FreeType's unhinted render of the same 191 code points of DejaVu
// Sans at the same pixel size, packed into shelves by our packer. With a
// second argument of 1 each round reads the file into a fresh buffer and
// opens the face from it, as our load reads the file; with 0 one face is
// kept open and only rendering and packing are timed. Built only where
// Debian's libfreetype-dev is installed.
#include "ui/font_internal.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <memory>
#include <vector>

#include "platform/mvl_fs.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void BM_AtlasFreeType(benchmark::State& state) {
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) {
    state.SkipWithError("FreeType did not start");
    return;
  }
  const int px = static_cast<int>(state.range(0));
  std::vector<mvl::font::GlyphBitmap> bitmaps;
  FT_Face kept;
  if (FT_New_Face(library, kDejaVu, 0, &kept) != 0) {
    state.SkipWithError("DejaVu Sans is missing (tools/setup.sh installs fonts-dejavu-core)");
    FT_Done_FreeType(library);
    return;
  }
  const bool reopen = state.range(1) != 0;
  for (auto _ : state) {
    FT_Face face = kept;
    std::vector<uint8_t> bytes;  // a fresh buffer, as our load reads into one
    if (reopen && (mvl::platform::read_file(kDejaVu, 1u << 24, bytes) != mvl::platform::ReadStatus::ok ||
                   FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0)) {
      state.SkipWithError("DejaVu Sans is missing (tools/setup.sh installs fonts-dejavu-core)");
      break;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
    bitmaps.clear();
    for (uint32_t cp = 32; cp <= 255; ++cp) {
      if (cp > 126 && cp < 160) continue;
      mvl::font::GlyphBitmap& b = bitmaps.emplace_back();
      b.codepoint = cp;
      if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      b.advance = static_cast<float>(g->advance.x) / 64.0f;
      b.w = static_cast<int32_t>(g->bitmap.width);
      b.h = static_cast<int32_t>(g->bitmap.rows);
      if (b.w == 0 || b.h == 0) {
        b.w = b.h = 0;
        continue;
      }
      b.bx = g->bitmap_left;
      b.by = g->bitmap_top - b.h;
      b.pixels.resize(static_cast<size_t>(b.w) * static_cast<size_t>(b.h));
      for (int32_t row = 0; row < b.h; ++row)
        std::memcpy(&b.pixels[static_cast<size_t>(row) * static_cast<size_t>(b.w)],
                    g->bitmap.buffer + static_cast<ptrdiff_t>(row) * g->bitmap.pitch, static_cast<size_t>(b.w));
    }
    auto atlas = std::make_unique<mvl_font>();
    atlas->pixel_size = static_cast<float>(px);
    mvl::font::pack_atlas(*atlas, bitmaps);
    benchmark::DoNotOptimize(atlas->atlas.data());
    if (reopen) FT_Done_Face(face);
  }
  FT_Done_Face(kept);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_AtlasFreeType)->ArgsProduct({{13, 64}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace
