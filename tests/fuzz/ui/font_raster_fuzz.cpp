// The glyph rasteriser against the reference kept in the test support, on
// outlines made from the bytes: any number of contours of any points, at
// scales from a hundredth of a pixel to far past the box, crossing
// themselves and one another, in a box of up to 64 x 64 with a work budget
// now and then too small. The scratch is kept from input to input, as a
// load keeps it across its glyphs, so that nothing one outline leaves there
// may change the next. Any texel or budget that differs aborts.
//
// Input: byte 0 picks the scale (bits 0-1) and a short budget (bits 2-3 both
// set); bytes 1 and 2 the box's width and height, 3 and 4 its corner; 5 and
// 6 the short budget; then contours, each a count byte and that many points
// of two little-endian 16-bit coordinates.
#include "tests/support/reference_raster.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static mvl::font::RasterScratch scratch;
  if (size < 7) return 0;
  static const float kScales[4] = {1.0f / 4.0f, 1.0f / 256.0f, 16.0f, 1.0f};
  const float scale = kScales[data[0] & 3];
  const uint64_t budget = (data[0] & 12) == 12 ? uint64_t(data[5] | data[6] << 8) : mvl::font::kMaxRasterWork;
  const int32_t w = 1 + data[1] % 64, h = 1 + data[2] % 64;
  const int32_t bx = static_cast<int8_t>(data[3]) / 8, by = static_cast<int8_t>(data[4]) / 8;
  std::vector<mvl::font::Contour> contours;
  size_t at = 7;
  while (at < size && contours.size() < 16) {
    const size_t n = 1 + data[at++] % 64;
    mvl::font::Contour& c = contours.emplace_back();
    for (size_t i = 0; i < n && at + 4 <= size; ++i, at += 4) {
      const int16_t x = static_cast<int16_t>(data[at] | data[at + 1] << 8);
      const int16_t y = static_cast<int16_t>(data[at + 2] | data[at + 3] << 8);
      c.push_back(mvl::font::Point{static_cast<float>(x) * scale, static_cast<float>(y) * scale, 1});
    }
    if (c.empty()) contours.pop_back();
  }
  const std::string differs = mvl_ref::compare_rasterise(contours, bx, by, w, h, budget, scratch);
  if (!differs.empty()) {
    std::fprintf(stderr, "rasterisers differ: %s\n", differs.c_str());
    std::abort();
  }
  return 0;
}
