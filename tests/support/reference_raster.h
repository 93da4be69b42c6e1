// The glyph rasteriser and curve flattening as first written, kept for the
// tests of the fast ones: every edge tested on every sub-scanline, the
// crossings sorted afresh each time, spans added pixel by pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/font_internal.h"

namespace mvl_ref {

void flatten_contour(const mvl::font::Point* points, size_t n, mvl::font::Contour& out);
void rasterise(const std::vector<mvl::font::Contour>& contours, int32_t bx, int32_t by, int32_t w, int32_t h,
               std::vector<uint8_t>& out, uint64_t& budget);

}  // namespace mvl_ref
