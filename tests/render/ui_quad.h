// UI quads for the render tests: two triangles of one colour (0xAABBGGRR),
// in target pixels with the origin at the top left.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/mvl_ui.h"

namespace mvl_test {

inline void quad(std::vector<mvl_ui_vertex>& v, float x0, float y0, float x1, float y1, uint32_t colour) {
  const mvl_ui_vertex a{x0, y0, 0, 0, colour}, b{x1, y0, 1, 0, colour}, c{x1, y1, 1, 1, colour},
      d{x0, y1, 0, 1, colour};
  v.insert(v.end(), {a, b, c, a, c, d});
}

}  // namespace mvl_test
