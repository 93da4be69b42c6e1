// What the widget tests look for in a finished frame: the default style's
// colours, glyph quads (a rectangle of the atlas) and shapes (one texel),
// and where a text's pen started.
#pragma once

#include "tests/ui/ui_driver.h"

#include <cmath>
#include <vector>

namespace mvl_test {

inline const mvl_ui_style kStyle = [] {
  mvl_ui_style s{};
  mvl_ui_style_default(&s);
  return s;
}();

inline std::vector<UiQuad> glyphs(const UiDriver& d, uint32_t colour) {
  std::vector<UiQuad> out;
  for (const UiQuad& q : d.quads(colour))
    if (q.texture == UiDriver::kFontTexture && q.v[0].u != q.v[2].u) out.push_back(q);
  return out;
}

inline std::vector<UiQuad> shapes(const UiDriver& d, uint32_t colour) {
  std::vector<UiQuad> out;
  for (const UiQuad& q : d.quads(colour))
    if (q.texture == UiDriver::kFontTexture && q.v[0].u == q.v[2].u) out.push_back(q);
  return out;
}

// The pen position and the top of the line of the first glyph drawn in
// `colour` (every glyph of the box font has the same box).
inline float text_x(const UiDriver& d, uint32_t colour) {
  auto q = glyphs(d, colour);
  return q.empty() ? NAN : q[0].x0() - mvl_font_glyph(d.font(), 'A')->x0;
}

inline float text_y(const UiDriver& d, uint32_t colour) {
  auto q = glyphs(d, colour);
  return q.empty() ? NAN : q[0].y0() - mvl_font_glyph(d.font(), 'A')->y0 - mvl_font_ascent(d.font());
}

}  // namespace mvl_test
