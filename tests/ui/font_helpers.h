// Loading generated fonts in tests.
#pragma once

#include "tests/support/reference_raster.h"
#include "tests/ui/font_builder.h"
#include "ui/font_internal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mvl_test {

struct FontFree {
  void operator()(mvl_font* f) const { mvl_font_free(f); }
};
using FontPtr = std::unique_ptr<mvl_font, FontFree>;

// Loads from memory; on failure the text is left in *err when given. Every
// font loaded so has its atlas checked against the reference rasteriser.
inline FontPtr load_font(const std::vector<uint8_t>& bytes, float px = 10.0f, const uint32_t* ranges = nullptr,
                         int32_t count = 0, std::string* err = nullptr) {
  char buf[256] = "";
  std::vector<uint8_t> copy = bytes;
  FontPtr f(mvl::font::load_from_bytes(std::move(copy), px, ranges, count, buf, sizeof buf));
  if (err) *err = buf;
  if (f) {
    const std::string differs = mvl_ref::compare_atlas(*f, ranges, count);
    if (!differs.empty()) ADD_FAILURE() << "atlas against the reference rasteriser: " << differs;
  }
  return f;
}

inline FontPtr load_font(const TtfFont& font, float px = 10.0f, const uint32_t* ranges = nullptr,
                         int32_t count = 0) {
  return load_font(build_ttf(font), px, ranges, count);
}

}  // namespace mvl_test
