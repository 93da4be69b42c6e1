// Loading DejaVu Sans with its default atlas, whole and taken apart: reading
// the outlines, rasterising them and packing the bitmaps, each timed on its
// own, so that the whole load's time can be laid against its stages.
#include "ui/font_internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/mvl_fs.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct FontFree {
  void operator()(mvl_font* f) const { mvl_font_free(f); }
};

// The font at the benchmark's size and the outlines of its 191 default code
// points as the load reads them, in pixels.
struct Outlines {
  std::unique_ptr<mvl_font, FontFree> font;
  std::vector<mvl::font::Outline> glyphs;
};

bool read_outlines(benchmark::State& state, Outlines& out) {
  out.font.reset(mvl_font_load(kDejaVu, static_cast<float>(state.range(0)), nullptr, 0, nullptr, 0));
  if (!out.font) {
    state.SkipWithError("DejaVu Sans is missing (tools/setup.sh installs fonts-dejavu-core)");
    return false;
  }
  for (uint32_t cp = 32; cp <= 255; ++cp) {
    if (cp > 126 && cp < 160) continue;
    mvl::font::Outline& outline = out.glyphs.emplace_back();
    mvl::font::Budget budget;
    mvl::font::load_outline(*out.font, mvl::font::glyph_index(*out.font, cp), outline, 0, budget);
  }
  return true;
}

void BM_FontLoadDefaultAtlas(benchmark::State& state) {
  const float px = static_cast<float>(state.range(0));
  for (auto _ : state) {
    mvl_font* f = mvl_font_load(kDejaVu, px, nullptr, 0, nullptr, 0);
    if (!f) {
      state.SkipWithError("DejaVu Sans is missing (tools/setup.sh installs fonts-dejavu-core)");
      return;
    }
    benchmark::DoNotOptimize(f);
    mvl_font_free(f);
  }
}
BENCHMARK(BM_FontLoadDefaultAtlas)->Arg(13)->Arg(64)->Unit(benchmark::kMillisecond);

// Glyph look-up, outline reading and flattening, in font units.
void BM_FontOutlines(benchmark::State& state) {
  Outlines o;
  if (!read_outlines(state, o)) return;
  mvl::font::Outline outline;
  for (auto _ : state) {
    for (uint32_t cp = 32; cp <= 255; ++cp) {
      if (cp > 126 && cp < 160) continue;
      outline.clear();
      mvl::font::Budget budget;
      mvl::font::load_outline(*o.font, mvl::font::glyph_index(*o.font, cp), outline, 0, budget);
      benchmark::DoNotOptimize(outline.points.data());
    }
  }
}
BENCHMARK(BM_FontOutlines)->Arg(13)->Arg(64)->Unit(benchmark::kMicrosecond);

// Scaling, bounds and coverage of the outlines read beforehand (the copy of
// the points each glyph scales in place is timed with them).
void BM_FontRasterise(benchmark::State& state) {
  Outlines o;
  if (!read_outlines(state, o)) return;
  const int32_t max_side = mvl::font::max_glyph_side(o.font->pixel_size);
  mvl::font::RasterScratch scratch;
  mvl::font::Outline outline;
  mvl::font::GlyphBitmap b;
  for (auto _ : state) {
    uint64_t work = mvl::font::kMaxRasterWork;
    for (const mvl::font::Outline& glyph : o.glyphs) {
      outline.clear();
      std::copy(glyph.points.begin(), glyph.points.begin() + static_cast<ptrdiff_t>(glyph.size), outline.room(glyph.size));
      outline.size = glyph.size;
      outline.ends = glyph.ends;
      mvl::font::rasterise_glyph(outline, o.font->scale, max_side, b, work, scratch);
      benchmark::DoNotOptimize(b.pixels.data());
    }
  }
}
BENCHMARK(BM_FontRasterise)->Arg(13)->Arg(64)->Unit(benchmark::kMicrosecond);

// Shelf packing of the finished bitmaps into the atlas, glyph records
// included (the bitmaps are copied in for each round, as packing frees them).
void BM_FontPack(benchmark::State& state) {
  Outlines o;
  if (!read_outlines(state, o)) return;
  std::vector<mvl::font::GlyphBitmap> bitmaps;
  uint64_t work = mvl::font::kMaxRasterWork;
  const int32_t max_side = mvl::font::max_glyph_side(o.font->pixel_size);
  mvl::font::RasterScratch scratch;
  for (auto& glyph : o.glyphs) {
    mvl::font::GlyphBitmap& b = bitmaps.emplace_back();
    mvl::font::rasterise_glyph(glyph, o.font->scale, max_side, b, work, scratch);
  }
  std::vector<mvl::font::GlyphBitmap> round;
  for (auto _ : state) {
    state.PauseTiming();
    round = bitmaps;
    auto packed = std::make_unique<mvl_font>();
    packed->pixel_size = o.font->pixel_size;
    state.ResumeTiming();
    mvl::font::pack_atlas(*packed, round);
    benchmark::DoNotOptimize(packed->atlas.data());
    state.PauseTiming();
    packed.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FontPack)->Arg(13)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
