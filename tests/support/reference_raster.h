// The glyph rasteriser and curve flattening as first written, kept for the
// tests of the fast ones: every edge tested on every sub-scanline, the
// crossings sorted afresh each time, spans added pixel by pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/font_internal.h"

namespace mvl_ref {

void flatten_contour(const mvl::font::Point* points, size_t n, mvl::font::Contour& out);
void rasterise(const std::vector<mvl::font::Contour>& contours, int32_t bx, int32_t by, int32_t w, int32_t h,
               std::vector<uint8_t>& out, uint64_t& budget);

// The fast rasteriser against this one on one outline, box and work budget:
// with the scratch given (kept from call to call, as a load keeps it across
// its glyphs), and once more taking every row sample by sample. Empty when
// both agree with this one in every texel and in the budget left, else what
// differs.
std::string compare_rasterise(const std::vector<mvl::font::Contour>& contours, int32_t bx, int32_t by, int32_t w,
                              int32_t h, uint64_t budget, mvl::font::RasterScratch& scratch);

// A loaded font's atlas against this rasteriser: for every code point of
// the ranges (null and 0 for the default ones), the atlas texels of its
// glyph as this one draws the outline, the load's work budget spent glyph
// by glyph as the load spends it. Empty when all agree, else the first
// difference.
std::string compare_atlas(const mvl_font& font, const uint32_t* ranges, int32_t range_count);

}  // namespace mvl_ref
