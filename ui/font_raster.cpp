// The scanline rasteriser: closed polylines to an 8-bit coverage bitmap with
// four sub-scanlines per row and the nonzero winding rule. A pixel covered on
// all four sub-scanlines holds 4 x 63 = 252.
#include "ui/font_internal.h"

#include <algorithm>
#include <cmath>

namespace mvl::font {

namespace {

struct Edge {
  float x0, y0, x1, y1;
  int dir;
};

struct Crossing {
  float x;
  int dir;
};

int32_t clamp_side(double v, int32_t max_side) {
  if (!(v > 0)) return 0;
  return v >= max_side ? max_side : static_cast<int32_t>(v);
}

}  // namespace

void rasterise(const std::vector<Contour>& contours, int32_t bx, int32_t by, int32_t w, int32_t h,
               std::vector<uint8_t>& out, uint64_t& budget) {
  out.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  if (w <= 0 || h <= 0) return;
  const float fh = static_cast<float>(h);
  std::vector<Edge> edges;
  for (const Contour& c : contours) {
    size_t n = c.size();
    for (size_t i = 0; i < n; ++i) {
      const Point& a = c[i];
      const Point& b = c[(i + 1) % n];
      float ay = a.y - static_cast<float>(by), byy = b.y - static_cast<float>(by);
      if (ay == byy) continue;
      if (std::max(ay, byy) <= 0.0f || std::min(ay, byy) >= fh) continue;  // never crosses a row
      edges.push_back(Edge{a.x - static_cast<float>(bx), ay, b.x - static_cast<float>(bx), byy, byy > ay ? 1 : -1});
    }
  }
  // Edges by the row they start in, so each row only walks the edges that
  // reach it.
  std::vector<size_t> order(edges.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    float ya = std::min(edges[a].y0, edges[a].y1), yb = std::min(edges[b].y0, edges[b].y1);
    return ya < yb || (ya == yb && a < b);
  });
  size_t next = 0;
  std::vector<size_t> active;

  // Each row's accumulator; 32-bit so that many overlapping spans of a hostile
  // outline cannot wrap before the clamp to 255.
  std::vector<uint32_t> acc(static_cast<size_t>(w));
  std::vector<Crossing> xs;
  const float fw = static_cast<float>(w);
  for (int32_t r = 0; r < h; ++r) {
    const float row_top = static_cast<float>(r + 1);
    while (next < order.size() && std::min(edges[order[next]].y0, edges[order[next]].y1) < row_top)
      active.push_back(order[next++]);
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](size_t e) { return std::max(edges[e].y0, edges[e].y1) <= static_cast<float>(r); }),
                 active.end());
    const uint64_t cost = 4 * static_cast<uint64_t>(active.size()) + 1;
    if (cost > budget) {
      budget = 0;  // out of work: the rest of this glyph (and font) stays empty
      return;
    }
    budget -= cost;
    std::fill(acc.begin(), acc.end(), 0u);
    for (int s = 0; s < 4; ++s) {
      float y = static_cast<float>(r) + (static_cast<float>(s) + 0.5f) * 0.25f;
      xs.clear();
      for (size_t i : active) {
        const Edge& e = edges[i];
        float lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
        if (lo <= y && y < hi) xs.push_back(Crossing{e.x0 + (y - e.y0) / (e.y1 - e.y0) * (e.x1 - e.x0), e.dir});
      }
      if (xs.size() < 2) continue;
      std::sort(xs.begin(), xs.end(), [](const Crossing& a, const Crossing& b) {
        return a.x < b.x || (a.x == b.x && a.dir < b.dir);
      });
      int winding = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        winding += xs[i].dir;
        if (winding == 0) continue;
        float xa = xs[i].x, xb = xs[i + 1].x;
        if (!(xb > 0.0f) || !(xa < fw)) continue;  // also drops NaN spans
        if (xa < 0.0f) xa = 0.0f;
        if (xb > fw) xb = fw;
        int32_t ia = static_cast<int32_t>(xa), ib = static_cast<int32_t>(xb);
        if (ia == ib) {
          acc[ia] += static_cast<uint32_t>((xb - xa) * 63.75f);
          continue;
        }
        acc[ia] += static_cast<uint32_t>((static_cast<float>(ia + 1) - xa) * 63.75f);
        for (int32_t p = ia + 1; p < ib; ++p) acc[p] += 63;
        if (ib < w) acc[ib] += static_cast<uint32_t>((xb - static_cast<float>(ib)) * 63.75f);
      }
    }
    uint8_t* row = out.data() + static_cast<size_t>(h - 1 - r) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(std::min<uint32_t>(acc[x], 255));
  }
}

void rasterise_glyph(std::vector<Contour>& contours, float scale, int32_t max_side, GlyphBitmap& out,
                     uint64_t& budget) {
  float min_x = 1e30f, min_y = 1e30f, max_x = -1e30f, max_y = -1e30f;
  for (Contour& c : contours) {
    for (Point& p : c) {
      p.x *= scale;
      p.y *= scale;
      min_x = std::min(min_x, p.x);
      min_y = std::min(min_y, p.y);
      max_x = std::max(max_x, p.x);
      max_y = std::max(max_y, p.y);
    }
  }
  out.w = out.h = out.bx = out.by = 0;
  out.pixels.clear();
  if (contours.empty() || !(max_x > min_x) || !(max_y > min_y)) return;
  // Outline coordinates are bounded (16-bit units, 2.14 transforms, a few
  // nesting levels, a bounded scale), so the corner fits an int; the size is
  // still held to the atlas so that no bitmap can outgrow a shelf.
  double fx = std::floor(static_cast<double>(min_x)), fy = std::floor(static_cast<double>(min_y));
  if (!(std::fabs(fx) < 1e9) || !(std::fabs(fy) < 1e9)) return;
  out.bx = static_cast<int32_t>(fx);
  out.by = static_cast<int32_t>(fy);
  out.w = clamp_side(std::ceil(static_cast<double>(max_x) - fx) + 1, max_side);
  out.h = clamp_side(std::ceil(static_cast<double>(max_y) - fy) + 1, max_side);
  if (out.w == 0 || out.h == 0) {
    out.w = out.h = out.bx = out.by = 0;
    return;
  }
  rasterise(contours, out.bx, out.by, out.w, out.h, out.pixels, budget);
}

}  // namespace mvl::font
