// Parsing SVG texts in tests: an owning pointer and short document builders.
#pragma once

#include "ui/mvl_svg.h"
#include "ui/svg_internal.h"

#include <memory>
#include <string>
#include <vector>

namespace mvl_test {

struct SvgFree {
  void operator()(mvl_svg* s) const { mvl_svg_free(s); }
};
using SvgPtr = std::unique_ptr<mvl_svg, SvgFree>;

inline SvgPtr parse_svg(const std::string& text, std::string* err = nullptr) {
  char buf[256] = "untouched";
  SvgPtr svg(mvl_svg_parse(text.data(), text.size(), buf, sizeof buf));
  if (err) *err = buf;
  return svg;
}

// `body` inside a root of the given attributes (a 24-unit viewBox when none
// are given).
inline std::string svg_doc(const std::string& body, const std::string& root = "viewBox=\"0 0 24 24\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + root + ">" + body + "</svg>";
}

// One path element with the given data, stroked so every subpath is kept.
inline std::string path_doc(const std::string& d, const std::string& extra = "") {
  return svg_doc("<path fill=\"none\" stroke=\"#000\" stroke-linecap=\"round\" " + extra + " d=\"" + d + "\"/>");
}

inline const mvl::svg::SvgShape& shape_of(const SvgPtr& svg, size_t i = 0) { return svg->shapes.at(i); }

// A bitmap drawn from a text; empty when the text does not parse.
inline std::vector<uint8_t> draw_svg(const std::string& text, int w, int h, float margin, int* result = nullptr) {
  SvgPtr svg = parse_svg(text);
  std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h), 0xAB);
  int r = svg ? mvl_svg_rasterize(svg.get(), px.data(), w, h, margin) : 0;
  if (result) *result = r;
  if (!svg) px.clear();
  return px;
}

}  // namespace mvl_test
