// The scanline rasteriser: closed polylines to an 8-bit coverage bitmap with
// four sub-scanlines per row and the nonzero winding rule. A pixel covered on
// all four sub-scanlines holds 4 x 63 = 252.
//
// Each edge keeps its deltas and the range of samples it crosses, found once,
// and joins the crossing list at its first sample and leaves it after its
// last. The list is carried from sub-scanline to sub-scanline and
// re-sorted by insertion (crossings barely move), and spans go into a
// difference array that one prefix sum per row turns into coverage. Rows no
// edge reaches are never touched.
#include "ui/font_internal.h"

#include <algorithm>
#include <cmath>

namespace mvl::font {

namespace {

using Edge = RasterScratch::Edge;
using Crossing = RasterScratch::Crossing;
using PointRows = RasterScratch::PointRows;


// Sample k lies at y = r + (s + 0.5) / 4 with k = 4r + s, exactly as a float.
inline float sample_y(uint32_t k) {
  return static_cast<float>(k >> 2) + (static_cast<float>(k & 3) + 0.5f) * 0.25f;
}

// The smallest whole number at or above v >= 0 (v below 2^31). Below 2^22,
// adding and taking away 2^23 rounds v to a whole number in float
// arithmetic alone: converting a whole number back to float would wait on
// the register's previous value on every call.
inline uint32_t ceil_index(float v) {
  if (v >= 4194304.0f) {
    const uint32_t k = static_cast<uint32_t>(v);
    return static_cast<float>(k) < v ? k + 1 : k;
  }
  const float r = (v + 8388608.0f) - 8388608.0f;
  return static_cast<uint32_t>(r + (r < v ? 1.0f : 0.0f));
}

// The first of the samples 0..count whose y is at or above v (count when
// none is). Sample k is at or above v exactly when k >= 4v - 1/2; for fewer
// than 2^20 samples that bound is computed without rounding, and past that
// the guess is checked against the exact sample values.
inline uint32_t first_sample_at(float v, uint32_t count) {
  const float bound = std::min(std::max(v * 4.0f - 0.5f, 0.0f), static_cast<float>(count));
  uint32_t k = ceil_index(bound);
  if (count > (1u << 20)) {
    if (k > count - 1) k = count - 1;
    while (k > 0 && sample_y(k - 1) >= v) --k;
    while (k < count && sample_y(k) < v) ++k;
  }
  return k;
}

// When a glyph costs more than the budget left: the rows paid for before it
// runs out, one at a time as each row costs 1 and 4 per edge reaching it.
// The budget is then spent (0): the rest of this glyph, and of the font,
// stays empty.
int32_t rows_within_budget(const std::vector<Contour>& contours, float fy, int32_t h, uint64_t& budget) {
  const float fh = static_cast<float>(h);
  std::vector<int64_t> reach(static_cast<size_t>(h) + 1, 0);  // changes from row to row
  for (const Contour& c : contours) {
    const size_t n = c.size();
    for (size_t i = 0; i < n; ++i) {
      const float ay = c[i].y - fy, byy = c[i + 1 < n ? i + 1 : 0].y - fy;
      const float lo = std::min(ay, byy), hi = std::max(ay, byy);
      if (ay == byy || hi <= 0.0f || lo >= fh) continue;
      ++reach[lo > 0.0f ? static_cast<size_t>(lo) : 0];
      --reach[ceil_index(std::min(hi, fh))];
    }
  }
  int64_t reaching = 0;
  for (int32_t r = 0; r < h; ++r) {
    reaching += reach[size_t(r)];
    const uint64_t cost = 4 * static_cast<uint64_t>(reaching) + 1;
    if (cost > budget) {
      budget = 0;
      return r;
    }
    budget -= cost;
  }
  return h;  // not reached: the whole glyph cost more than the budget
}

int32_t clamp_side(double v, int32_t max_side) {
  if (!(v > 0)) return 0;
  return v >= max_side ? max_side : static_cast<int32_t>(v);
}

}  // namespace

void rasterise(const std::vector<Contour>& contours, int32_t bx, int32_t by, int32_t w, int32_t h,
               std::vector<uint8_t>& out, uint64_t& budget) {
  RasterScratch scratch;
  rasterise(contours, bx, by, w, h, out, budget, scratch);
}

void rasterise(const std::vector<Contour>& contours, int32_t bx, int32_t by, int32_t w, int32_t h,
               std::vector<uint8_t>& out, uint64_t& budget, RasterScratch& scratch) {
  out.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  if (w <= 0 || h <= 0) return;
  const float fx = static_cast<float>(bx), fy = static_cast<float>(by);
  const float fh = static_cast<float>(h), fw = static_cast<float>(w);
  const size_t rows = static_cast<size_t>(h);
  const uint32_t samples = 4 * static_cast<uint32_t>(h);

  // An edge reaches rows floor(lo) to ceil(hi) - 1 within the bitmap, and
  // each row costs the work budget 1 and 4 for every edge reaching it; so a
  // glyph costs h plus 4 per edge-row in all, and only when that is more
  // than is left is the row where the work runs out looked for. Edges
  // crossing no sample (most of a finely flattened outline at small sizes)
  // are then dropped, the others bucketed by their first sample. Nothing in
  // this pass adds into memory that the next edge may add to as well, so
  // edges never wait on each other.
  std::vector<Edge>& edges = scratch.edges;
  size_t points = 0;
  for (const Contour& c : contours) points += c.size();
  // The scratch lists only grow: what they already hold is written over, so
  // no glyph pays for clearing them.
  if (edges.size() < points) edges.resize(points);
  size_t kept = 0;
  uint64_t edge_rows = 0;
  // What an edge needs of its end points is monotonic in y, so it is found
  // once per point: the first sample at or above it and the rows below and
  // above it, held to the bitmap.
  std::vector<PointRows>& at = scratch.point_rows;
  for (const Contour& c : contours) {
    const size_t n = c.size();
    if (at.size() < n) at.resize(n);
    if (samples <= (1u << 22)) {
      // From q = 4y held to the bitmap, whole and fraction both exact: the
      // first sample at or above y is the first k with k + 1/2 >= q, and the
      // rows below and above y are floor(q / 4) and ceil(q / 4).
      const float top = static_cast<float>(samples);
      for (size_t i = 0; i < n; ++i) {
        const float q = std::min(std::max((c[i].y - fy) * 4.0f, 0.0f), top);
        const uint32_t whole = static_cast<uint32_t>(q);
        const float fraction = q - static_cast<float>(whole);
        at[i] = PointRows{whole + (fraction > 0.5f), whole >> 2,
                          (whole >> 2) + (uint32_t((whole & 3) != 0) | uint32_t(fraction > 0.0f))};
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        const float y = c[i].y - fy;
        const float held = std::min(std::max(y, 0.0f), fh);
        at[i] = PointRows{first_sample_at(y, samples), static_cast<uint32_t>(held), ceil_index(held)};
      }
    }
    for (size_t i = 0; i < n; ++i) {
      const size_t j = i + 1 < n ? i + 1 : 0;
      const Point& a = c[i];
      const Point& b = c[j];
      const float ay = a.y - fy, byy = b.y - fy;
      const uint64_t reaches = uint64_t(ay != byy) & uint64_t(std::max(ay, byy) > 0.0f) & uint64_t(std::min(ay, byy) < fh);
      edge_rows += reaches * (std::max(at[i].ceil, at[j].ceil) - std::min(at[i].floor, at[j].floor));
      const uint32_t first = std::min(at[i].sample, at[j].sample), last = std::max(at[i].sample, at[j].sample);
      const float ax = a.x - fx;
      edges[kept] = Edge{ax, ay, (b.x - fx) - ax, byy - ay, byy > ay ? 1 : -1, first, last};
      kept += first < last;
    }
  }

  int32_t rows_done = h;  // rows the budget pays for
  const uint64_t total = 4 * edge_rows + rows;
  if (total <= budget) {
    budget -= total;
  } else {
    rows_done = rows_within_budget(contours, fy, h, budget);
  }

  // One count per sample: counting in four interleaved copies, so that
  // neighbouring edges add into different words, made the sum and the
  // bucket walk four times as long, which cost more than the adds waiting
  // on each other.
  std::vector<uint32_t>& first_at = scratch.first_at;
  first_at.assign(size_t(samples) + 1, 0);
  for (size_t e = 0; e < kept; ++e) ++first_at[size_t(edges[e].first) + 1];
  // The running total stays in a register: summed in place, each element
  // would wait for the store of the one before it.
  uint32_t running = 0;
  for (uint32_t& count : first_at) count = running += count;
  std::vector<uint32_t>& by_first = scratch.by_first;
  std::vector<uint32_t>& next = scratch.next;
  if (by_first.size() < kept) by_first.resize(kept);
  next.assign(first_at.begin(), first_at.end() - 1);
  for (size_t e = 0; e < kept; ++e) by_first[next[size_t(edges[e].first)]++] = uint32_t(e);

  std::vector<Crossing>& xs = scratch.crossings;
  xs.clear();
  // Each row's coverage as differences: 32-bit, so that many overlapping
  // spans of a hostile outline cannot wrap before the clamp to 255.
  std::vector<int32_t>& diff = scratch.diff;
  diff.assign(static_cast<size_t>(w) + 2, 0);  // a span ending on the right edge writes at w + 1
  for (int32_t r = 0; r < rows_done; ++r) {
    if (xs.empty() && first_at[4 * size_t(r)] == first_at[4 * size_t(r) + 4]) continue;

    bool covered = false;
    int32_t touched_lo = w, touched_hi = 0;  // the columns the row's spans wrote to
    for (uint32_t k = 4 * uint32_t(r); k < 4 * uint32_t(r) + 4; ++k) {
      const float y = sample_y(k);
      // The listed crossings move to this sample or leave, edges whose first
      // sample this is join, and insertion puts the few that moved back in
      // order. Crossings at the same x may stand in any order: the spans
      // between them are empty, and the winding past them is their sum.
      size_t kept = 0;
      for (Crossing c : xs) {
        const Edge& e = edges[c.edge];
        if (k < e.last) {
          c.x = e.x0 + (y - e.y0) / e.dy * e.dx;
          xs[kept++] = c;
        }
      }
      xs.resize(kept);
      for (uint32_t j = first_at[size_t(k)]; j < first_at[size_t(k) + 1]; ++j) {
        const Edge& e = edges[by_first[j]];
        xs.push_back(Crossing{e.x0 + (y - e.y0) / e.dy * e.dx, e.dir, by_first[j]});
      }
      for (size_t i = 1; i < xs.size(); ++i) {
        if (!(xs[i].x < xs[i - 1].x)) continue;
        const Crossing c = xs[i];
        size_t j = i;
        for (; j > 0 && c.x < xs[j - 1].x; --j) xs[j] = xs[j - 1];
        xs[j] = c;
      }
      if (xs.size() < 2) continue;
      int32_t winding = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        winding += xs[i].dir;
        if (winding == 0) continue;
        float xa = xs[i].x, xb = xs[i + 1].x;
        if (!(xb > 0.0f) || !(xa < fw)) continue;  // also drops NaN spans
        if (xa < 0.0f) xa = 0.0f;
        if (xb > fw) xb = fw;
        const int32_t ia = static_cast<int32_t>(xa), ib = static_cast<int32_t>(xb);
        covered = true;
        // Within one pixel the span adds its width; otherwise the first
        // pixel its part, the pixels between 63 each, and the last its part
        // (nothing when the span ends on the bitmap's right edge, where
        // xb - ib is 0).
        const int32_t inside = static_cast<int32_t>(static_cast<uint32_t>((xb - xa) * 63.75f));
        const int32_t left = static_cast<int32_t>(static_cast<uint32_t>((static_cast<float>(ia + 1) - xa) * 63.75f));
        const int32_t right = static_cast<int32_t>(static_cast<uint32_t>((xb - static_cast<float>(ib)) * 63.75f));
        const int32_t apart = ia != ib;
        touched_lo = std::min(touched_lo, ia);
        touched_hi = std::max(touched_hi, ib + 1);
        const int32_t first = apart ? left : inside;
        diff[size_t(ia)] += first;
        diff[size_t(ia) + 1] += apart * 63 - first;
        diff[size_t(ib)] += apart * (right - 63);
        diff[size_t(ib) + 1] -= apart * right;
      }
    }
    if (!covered) continue;
    // Outside the columns the spans wrote to, the differences are all zero.
    uint8_t* row = out.data() + static_cast<size_t>(h - 1 - r) * static_cast<size_t>(w);
    int32_t sum = 0;
    const int32_t end = std::min(touched_hi + 1, w);
    for (int32_t x = touched_lo; x < end; ++x) {
      sum += diff[size_t(x)];
      diff[size_t(x)] = 0;
      row[x] = static_cast<uint8_t>(std::min<int32_t>(sum, 255));
    }
    for (int32_t x = end; x <= touched_hi; ++x) diff[size_t(x)] = 0;
  }
}

void rasterise_glyph(std::vector<Contour>& contours, float scale, int32_t max_side, GlyphBitmap& out,
                     uint64_t& budget) {
  RasterScratch scratch;
  rasterise_glyph(contours, scale, max_side, out, budget, scratch);
}

void rasterise_glyph(std::vector<Contour>& contours, float scale, int32_t max_side, GlyphBitmap& out,
                     uint64_t& budget, RasterScratch& scratch) {
  // The bounds in four interleaved sets, so that no point waits on the
  // comparison of the one before it. Taking the least and the greatest is
  // exact and ignores NaN in any order; only which of two zeros is kept may
  // differ, and the corner's floor and the size are the same for both.
  float lo_x[4], lo_y[4], hi_x[4], hi_y[4];
  for (int k = 0; k < 4; ++k) lo_x[k] = lo_y[k] = 1e30f, hi_x[k] = hi_y[k] = -1e30f;
  for (Contour& c : contours) {
    const size_t n = c.size();
    Point* p = c.data();
    for (size_t i = 0; i < n; ++i) {
      const size_t k = i & 3;
      p[i].x *= scale;
      p[i].y *= scale;
      lo_x[k] = std::min(lo_x[k], p[i].x);
      lo_y[k] = std::min(lo_y[k], p[i].y);
      hi_x[k] = std::max(hi_x[k], p[i].x);
      hi_y[k] = std::max(hi_y[k], p[i].y);
    }
  }
  float min_x = lo_x[0], min_y = lo_y[0], max_x = hi_x[0], max_y = hi_y[0];
  for (int k = 1; k < 4; ++k) {
    min_x = std::min(min_x, lo_x[k]);
    min_y = std::min(min_y, lo_y[k]);
    max_x = std::max(max_x, hi_x[k]);
    max_y = std::max(max_y, hi_y[k]);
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
  rasterise(contours, out.bx, out.by, out.w, out.h, out.pixels, budget, scratch);
}

}  // namespace mvl::font
