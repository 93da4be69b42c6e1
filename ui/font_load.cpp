// Loading a font: reading the file, rasterising every code point of the
// ranges, packing the atlas; and the search for the UI font.
#include "ui/font_internal.h"

#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"
#include "platform/mvl_paths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace mvl::font {

namespace {

// Printable ASCII and the Latin-1 supplement: 191 code points.
const uint32_t kDefault[] = {32, 126, 160, 255};

mvl_font* fail(char* err, size_t err_size, const char* text) {
  copy_error(err, err_size, text);
  return nullptr;
}

}  // namespace

int32_t max_glyph_side(float pixel_size) {
  // No glyph of a real font is four em wide or high; larger bitmaps are
  // clipped, which also keeps every one narrower than a shelf.
  return std::min<int32_t>(atlas_width_for(pixel_size) - 2, static_cast<int32_t>(std::ceil(4.0f * pixel_size)) + 2);
}

mvl_font* load_from_bytes(std::vector<uint8_t>&& bytes, float pixel_size, const uint32_t* ranges,
                          int32_t range_count, char* err, size_t err_size) {
  if (!(pixel_size >= 2.0f)) return fail(err, err_size, "bad arguments");  // NaN too
  if (!ranges || range_count <= 0) {
    ranges = kDefault;
    range_count = 2;
  }
  try {
    auto font = std::make_unique<mvl_font>();
    font->file = std::move(bytes);
    font->reader = Reader(font->file.data(), font->file.size());
    // Sizes past 256 would only make atlases no texture can hold.
    font->pixel_size = pixel_size > kMaxPixelSize ? kMaxPixelSize : pixel_size;
    const char* failure = nullptr;
    if (!read_header(*font, &failure)) return fail(err, err_size, failure);

    const int32_t max_side = max_glyph_side(font->pixel_size);
    std::vector<GlyphBitmap> bitmaps;
    Outline outline;
    uint64_t work = kMaxRasterWork;
    std::unordered_map<uint32_t, size_t> by_glyph;
    RasterScratch scratch;
    for (int32_t r = 0; r < range_count; ++r) {
      uint64_t first = ranges[2 * r], last = ranges[2 * r + 1];
      for (uint64_t cp = first; cp <= last; ++cp) {
        uint32_t glyph = glyph_index(*font, static_cast<uint32_t>(cp));
        GlyphBitmap& b = bitmaps.emplace_back();
        // Code points sharing a glyph (every unmapped one shares glyph 0)
        // share its bitmap; each outline is read and rasterised once.
        auto [seen, fresh] = by_glyph.try_emplace(glyph, bitmaps.size() - 1);
        if (!fresh) {
          b = bitmaps[seen->second];
        } else {
          outline.clear();
          Budget budget;
          load_outline(*font, glyph, outline, 0, budget);
          b.advance = advance(*font, glyph);
          rasterise_glyph(outline, font->scale, max_side, b, work, scratch);
        }
        b.codepoint = static_cast<uint32_t>(cp);
      }
    }
    pack_atlas(*font, bitmaps);
    return font.release();
  } catch (const std::bad_alloc&) {
    return fail(err, err_size, "out of memory");
  }
}

mvl_font* load_ui(const char* env_font, const char* const* candidates, int candidate_count, float pixel_size,
                  char* err, size_t err_size) {
  if (env_font && *env_font) {
    mvl_font* font = mvl_font_load(env_font, pixel_size, nullptr, 0, err, err_size);
    if (!font && err && err_size) {
      char reason[128];
      copy_error(reason, sizeof reason, err);
      format_error(err, err_size, "MVL_FONT=%s could not be loaded: %s", env_font, reason);
    }
    return font;
  }
  for (int i = 0; i < candidate_count; ++i) {
    if (mvl_font* font = mvl_font_load(candidates[i], pixel_size, nullptr, 0, nullptr, 0)) return font;
  }
  return fail(err, err_size,
              "no system UI font found - tried Segoe UI, Tahoma, Arial, DejaVu Sans, Liberation Sans and FreeSans; "
              "set MVL_FONT to a .ttf to override");
}

}  // namespace mvl::font

extern "C" {

mvl_font* mvl_font_load(const char* path, float pixel_size, const uint32_t* ranges, int32_t range_count,
                        char* err, size_t err_size) {
  using mvl::platform::ReadStatus;
  if (!path || !(pixel_size >= 2.0f)) return mvl::font::fail(err, err_size, "bad arguments");
  std::vector<uint8_t> bytes;
  ReadStatus status;
  try {
    status = mvl::platform::read_file(path, mvl::font::kMaxFontFileBytes, bytes);
  } catch (const std::bad_alloc&) {
    return mvl::font::fail(err, err_size, "out of memory");
  }
  if (status == ReadStatus::read_error) return mvl::font::fail(err, err_size, "short read");
  if (status != ReadStatus::ok) return mvl::font::fail(err, err_size, "cannot open font file");
  return mvl::font::load_from_bytes(std::move(bytes), pixel_size, ranges, range_count, err, err_size);
}

mvl_font* mvl_font_load_ui(float pixel_size, char* err, size_t err_size) {
  int count = 0;
  const char* const* candidates = mvl::platform::ui_font_candidates(&count);
  return mvl::font::load_ui(std::getenv("MVL_FONT"), candidates, count, pixel_size, err, err_size);
}

void mvl_font_free(mvl_font* font) { delete font; }

}  // extern "C"
