// Any bytes as SVG text: parsing must give null or a document of finite
// geometry inside each shape's box with a positive viewBox, and drawing it at
// a few sizes must give 1 (or 0 with an all-zero bitmap) without a read or
// write out of bounds.
// Besides the raw input, the input is also spliced into texts that use every
// part of the reader (nested groups, transforms, styles, definitions, every
// path command and element), so the fuzzer starts deep inside them.
#include "ui/mvl_icons.h"
#include "ui/mvl_svg.h"
#include "ui/svg_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kSeeds[] = {
    "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
    "stroke-linejoin=\"round\"><path d=\"M2 8 A6 6 0 0114 8 M10 10 20 20 m1 1 2 2 h3 v-1 H0 V0 Z l1,1\"/></svg>",
    "<?xml version=\"1.0\"?><!DOCTYPE svg [ <!ENTITY a \"b\"> ]><!-- c --><svg:svg width=\"30\" height=\"-2\">"
    "<svg:g transform=\"translate(10 0) scale(2, 0) rotate(30 1 1) skewX(10) skewY(-5) matrix(1 0 0 1 2 3)\">"
    "<rect x=2 y=2 width=\"4.5\" height=\"4\" rx=\"3\"/></svg:g></g></svg:svg>",
    "<svg viewBox=\"0 0 16 16\"><path fill-rule=\"evenodd\" style=\"fill:none;stroke:#000;stroke-width:2px;"
    "stroke-linejoin:bevel\" fill=\"red\" d=\"M2 2 H10 V10 H2 Z M6 6 H14 V14 H6 Z\"/>"
    "<polyline stroke=\"#000\" stroke-miterlimit=\"10\" points=\"4,12 4,4 12,4\"/></svg>",
    "<svg viewBox=\"0 0 48 24\"><defs><clipPath id=\"c\"><rect width=\"24\" height=\"24\"/></clipPath></defs>"
    "<path d=\"M0 0 Q5 10 10 0 T20 0 C1 2 3 4 5 5 S9 9 10 10 s1 2 2 2 q1 1 2 0 t2 0 a8 3 30 1 0 7 9 Z;\"/>"
    "<circle cx=\"12\" cy=\"12\" r=\"7\"/><ellipse rx=\"4\" ry=\"9\"/><line x1=\"1\" y1=\"1\" x2=\"5\" y2=\"1\"/>"
    "<polygon points=\"12 3 21 8 12 13 3 8\"/></svg>",
    "<svg viewBox=\"-4,2.5 48 12\" stroke=\"#000\" stroke-linecap=\"square\"><g stroke-opacity=\"0.5\" "
    "fill-opacity=\"0\"><path d=\"M5 5 M8 8 L8 8 M0 0 L1e38 3e38\"/></g><symbol><path d=\"M0 0 L1 1\"/></symbol>"
    "<path stroke-linecap=\"round\" d=\"M5 5\"/></svg>",
};

bool finite(mvl::svg::Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Inside the shape's box, which the rasteriser trusts when it passes over
// shapes outside the bitmap.
bool boxed(const mvl::svg::SvgShape& s, mvl::svg::Pt p) {
  return p.x >= s.lo.x && p.x <= s.hi.x && p.y >= s.lo.y && p.y <= s.hi.y;
}

void check_document(const mvl_svg* svg) {
  if (svg->shapes.empty()) std::abort();
  if (!(svg->vb_w > 0 && svg->vb_h > 0) || !std::isfinite(svg->vb_w) || !std::isfinite(svg->vb_h)) std::abort();
  for (const mvl::svg::SvgShape& s : svg->shapes) {
    if (s.subpaths.empty() || !std::isfinite(s.stroke_width)) std::abort();
    for (const mvl::svg::SubPath& sp : s.subpaths) {
      if (!finite(sp.start) || !boxed(s, sp.start)) std::abort();
      for (const mvl::svg::Seg& g : sp.segs)
        if (!finite(g.c1) || !finite(g.c2) || !finite(g.end) || !boxed(s, g.c1) || !boxed(s, g.c2) || !boxed(s, g.end))
          std::abort();
    }
  }
}

void draw(const mvl_svg* svg, int32_t w, int32_t h, float margin) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h), 0xCD);
  const int32_t r = mvl_svg_rasterize(svg, px.data(), w, h, margin);
  if (r != 1 && r != 0) std::abort();
  if (r == 0)
    for (uint8_t v : px)
      if (v) std::abort();
}

void check(const std::string& text, uint8_t shape) {
  char err[128];
  mvl_svg* svg = mvl_svg_parse(text.c_str(), text.size(), err, sizeof err);
  if (!svg) {
    if (err[0] == '\0') std::abort();
    return;
  }
  check_document(svg);
  draw(svg, 16, 16, 1);
  draw(svg, 1 + shape % 48, 1 + shape / 5, static_cast<float>(shape % 7) - 1.5f);
  mvl_svg_free(svg);

  // The same text as an icon, replacing the last one each time.
  static mvl_icons* icons = mvl_icons_create(8);
  if (mvl_icons_add(icons, "fuzz", text.c_str())) {
    float u0 = -1, v0 = -1, u1 = -1, v1 = -1;
    if (!mvl_icons_uv(icons, "fuzz", &u0, &v0, &u1, &v1) || !(u0 >= 0 && v0 >= 0 && u1 <= 1 && v1 <= 1)) std::abort();
    int32_t w = 0, h = 0;
    if (!mvl_icons_atlas_rgba(icons, &w, &h) || mvl_icons_count(icons) != 31) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  check(raw, size ? data[0] : 0);
  // The NUL-terminated form reads up to the first NUL.
  mvl_svg_free(mvl_svg_parse(raw.c_str(), 0, nullptr, 0));
  if (size >= 3) {
    const std::string seed = kSeeds[data[0] % (sizeof kSeeds / sizeof kSeeds[0])];
    const size_t at = (static_cast<size_t>(data[1]) << 8 | data[2]) % (seed.size() + 1);
    const std::string insert(reinterpret_cast<const char*>(data) + 3, size - 3);
    // Bit 0 of the first byte: insert the bytes, or write them over the seed.
    std::string spliced = (data[0] & 1) ? seed.substr(0, at) + insert + seed.substr(at)
                                        : seed.substr(0, at) + insert + seed.substr(std::min(seed.size(), at + insert.size()));
    check(spliced, data[1]);
  }
  return 0;
}
