/*
 * Draws glyph outlines into 8-bit coverage in the plainest way and checks the font code's fast
 * rasteriser and a loaded atlas against the result. The rasteriser turns contours into directed
 * edges, keeps a list of those reaching the current row, and sums horizontal spans from four
 * sample lines per row. Curve flattening stands apart and turns quadratic outlines into points
 * joined by straight lines. The comparisons start both sides with equal work budgets and demand
 * equal budgets as well as equal texels, returning an empty string or a description of the first
 * mismatch.
 */
#include "tests/support/reference_raster.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace mvl_ref {

using mvl::font::Contour;
using mvl::font::Point;

namespace {

// Coordinates are relative to the box, with y growing upwards. dir is 1 for an edge that rises
// from y0 to y1 and -1 for one that falls. Horizontal edges are never stored, so y1 - y0 can be a
// divisor.
struct Edge {
  float x0, y0, x1, y1;
  int dir;
};

struct Crossing {
  float x;
  int dir;
};

}  // namespace

// Fills by the nonzero winding rule. budget is both input and output: each row is paid for before
// it is drawn, and rows that cannot be paid for keep the zeros assigned at the start.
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
      // The index wraps, so the last point joins the first and the contour need not repeat its
      // start.
      const Point& b = c[(i + 1) % n];
      float ay = a.y - static_cast<float>(by), byy = b.y - static_cast<float>(by);
      if (ay == byy) continue;
      // Edges wholly left or right of the box are kept, because a crossing left of it still sets
      // the winding of the pixels inside.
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
    // Row r covers y from r up to r + 1, so an edge starting exactly at r + 1 waits for the next
    // row, while one starting below the box joins at row 0.
    while (next < order.size() && std::min(edges[order[next]].y0, edges[order[next]].y1) < row_top)
      active.push_back(order[next++]);
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](size_t e) { return std::max(edges[e].y0, edges[e].y1) <= static_cast<float>(r); }),
                 active.end());
    // With 10 active edges a row costs 41, and an empty row costs 1. The fast rasteriser must
    // charge the same for the budgets to agree.
    const uint64_t cost = 4 * static_cast<uint64_t>(active.size()) + 1;
    if (cost > budget) {
      budget = 0;  // out of work: the rest of this glyph (and font) stays empty
      return;
    }
    budget -= cost;
    std::fill(acc.begin(), acc.end(), 0u);
    for (int s = 0; s < 4; ++s) {
      // The sample lines lie at 0.125, 0.375, 0.625 and 0.875 of the row's height.
      float y = static_cast<float>(r) + (static_cast<float>(s) + 0.5f) * 0.25f;
      xs.clear();
      for (size_t i : active) {
        const Edge& e = edges[i];
        float lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
        // The lower end counts and the upper does not, so a sample line through a vertex where two
        // rising edges meet gets one crossing, not two.
        if (lo <= y && y < hi) xs.push_back(Crossing{e.x0 + (y - e.y0) / (e.y1 - e.y0) * (e.x1 - e.x0), e.dir});
      }
      if (xs.size() < 2) continue;
      std::sort(xs.begin(), xs.end(), [](const Crossing& a, const Crossing& b) {
        return a.x < b.x || (a.x == b.x && a.dir < b.dir);
      });
      int winding = 0;
      // Each crossing opens the span up to the next one. Nested contours of the same direction
      // give windings 1, 2, 1, 0, so the inside is filled throughout; opposite directions give 1,
      // 0, -1, 0 or the like only when side by side.
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        winding += xs[i].dir;
        if (winding == 0) continue;
        float xa = xs[i].x, xb = xs[i + 1].x;
        if (!(xb > 0.0f) || !(xa < fw)) continue;  // also drops NaN spans
        if (xa < 0.0f) xa = 0.0f;
        if (xb > fw) xb = fw;
        // After the clamps ia is below w, but ib equals w when the span reaches the right edge,
        // hence the test before the last pixel is added.
        int32_t ia = static_cast<int32_t>(xa), ib = static_cast<int32_t>(xb);
        if (ia == ib) {
          // 63.75 is a quarter of 255, cut to a whole number at each addition. A span from 0.5 to
          // 2.25 adds 31, 63 and 15 to pixels 0, 1 and 2; a pixel covered on all four lines ends
          // at 252.
          acc[ia] += static_cast<uint32_t>((xb - xa) * 63.75f);
          continue;
        }
        acc[ia] += static_cast<uint32_t>((static_cast<float>(ia + 1) - xa) * 63.75f);
        for (int32_t p = ia + 1; p < ib; ++p) acc[p] += 63;
        if (ib < w) acc[ib] += static_cast<uint32_t>((xb - static_cast<float>(ib)) * 63.75f);
      }
    }
    // Row 0 is the lowest, but the output is stored top row first, so it goes to the last line.
    uint8_t* row = out.data() + static_cast<size_t>(h - 1 - r) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(std::min<uint32_t>(acc[x], 255));
  }
}


// Appends to out without clearing it. The start point is emitted first and again at the end, once
// i has come round to work[0].
void flatten_contour(const Point* p, size_t n, Contour& out) {
  if (n == 0) return;
  std::vector<Point> work;
  work.reserve(n + 1);
  if (p[0].on) {
    work.assign(p, p + n);
  } else {
    // The walk must start on the curve. If the first point is off it, the last one serves when it
    // is on, else the midpoint of the two.
    Point s = p[n - 1];
    if (!s.on) s = Point{(p[0].x + p[n - 1].x) * 0.5f, (p[0].y + p[n - 1].y) * 0.5f, 1};
    work.push_back(s);
    work.insert(work.end(), p, p + n);
  }
  size_t m = work.size();
  out.push_back(Point{work[0].x, work[0].y, 1});
  size_t i = 1;
  while (i <= m) {
    const Point& q = work[i % m];
    if (q.on) {
      out.push_back(Point{q.x, q.y, 1});
      i += 1;
      continue;
    }
    const Point& nx = work[(i + 1) % m];
    // Two off-curve points in a row imply an on-curve point halfway between them.
    Point e = nx.on ? nx : Point{(q.x + nx.x) * 0.5f, (q.y + nx.y) * 0.5f, 1};
    Point v = out.back();
    float ddx = v.x - 2 * q.x + e.x, ddy = v.y - 2 * q.y + e.y;
    // The step count grows with the root of the curve's second difference, which keeps each chord
    // within an eighth of a unit until the cap of 24. From (0, 0) by control (10, 10) to (20, 0)
    // the difference is 20 long, and the root of 40 rounds up to 7 steps.
    float steps = std::ceil(std::sqrt(2.0f * std::sqrt(ddx * ddx + ddy * ddy)));
    int count = steps < 2.0f ? 2 : steps > 24.0f ? 24 : static_cast<int>(steps);
    for (int k = 1; k <= count; ++k) {
      float t = static_cast<float>(k) / static_cast<float>(count);
      float a = (1 - t) * (1 - t), b = 2 * (1 - t) * t, c = t * t;
      out.push_back(Point{a * v.x + b * q.x + c * e.x, a * v.y + b * q.y + c * e.y, 1});
    }
    // An on-curve nx was just emitted as the curve's end and is skipped; an off-curve one is the
    // next curve's control point.
    i += nx.on ? 2 : 1;
  }
}


std::string compare_rasterise(const std::vector<Contour>& contours, int32_t bx, int32_t by, int32_t w, int32_t h,
                              uint64_t budget, mvl::font::RasterScratch& scratch) {
  std::vector<uint8_t> ref;
  uint64_t ref_budget = budget;
  mvl_ref::rasterise(contours, bx, by, w, h, ref, ref_budget);
  mvl::font::Outline outline;
  mvl::font::to_outline(contours, outline);
  for (const bool by_sample : {false, true}) {
    std::vector<uint8_t> fast;
    uint64_t fast_budget = budget;
    scratch.sample_by_sample = by_sample;
    mvl::font::rasterise(outline, bx, by, w, h, fast, fast_budget, scratch);
    // Switched back before any return, so the caller's scratch comes back in its normal mode.
    scratch.sample_by_sample = false;
    const char* how = by_sample ? " (sample by sample)" : "";
    if (fast_budget != ref_budget) {
      return "budget left " + std::to_string(fast_budget) + " against " + std::to_string(ref_budget) + how;
    }
    for (size_t i = 0; i < ref.size(); ++i) {
      if (fast[i] != ref[i]) {
        return "texel (" + std::to_string(i % size_t(w)) + ", " + std::to_string(i / size_t(w)) + ") " +
               std::to_string(fast[i]) + " against " + std::to_string(ref[i]) + how;
      }
    }
  }
  return "";
}

std::string compare_atlas(const mvl_font& font, const uint32_t* ranges, int32_t range_count) {
  static const uint32_t kDefault[] = {32, 126, 160, 255};
  if (!ranges || range_count <= 0) {
    ranges = kDefault;
    range_count = 2;
  }
  struct Drawn {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
  };
  std::map<uint32_t, Drawn> by_glyph;  // each glyph is drawn once, as the load draws it
  uint64_t fast_work = mvl::font::kMaxRasterWork, ref_work = mvl::font::kMaxRasterWork;
  const int32_t max_side = mvl::font::max_glyph_side(font.pixel_size);
  const float aw = static_cast<float>(font.atlas_width), ah = static_cast<float>(font.atlas_height);
  for (int32_t r = 0; r < range_count; ++r) {
    // The 64-bit counter lets a range ending at the greatest 32-bit value finish instead of
    // wrapping.
    for (uint64_t cp = ranges[2 * r]; cp <= ranges[2 * r + 1]; ++cp) {
      const uint32_t glyph = mvl::font::glyph_index(font, uint32_t(cp));
      auto [it, fresh] = by_glyph.try_emplace(glyph);
      Drawn& d = it->second;
      if (fresh) {
        std::vector<Contour> contours;
        mvl::font::Budget points;
        mvl::font::load_contours(font, glyph, contours, 0, points);
        mvl::font::GlyphBitmap b;  // only for its box; leaves the contours scaled
        // Must run before the reference draws, which needs the scaled contours and the box found
        // here.
        mvl::font::rasterise_glyph(contours, font.scale, max_side, b, fast_work);
        d.w = b.w;
        d.h = b.h;
        if (b.w > 0) mvl_ref::rasterise(contours, b.bx, b.by, b.w, b.h, d.pixels, ref_work);
        if (fast_work != ref_work) return "work budget differs after code point " + std::to_string(cp);
      }
      auto rec = font.glyphs.find(uint32_t(cp));
      if (rec == font.glyphs.end()) continue;  // past the atlas's greatest height
      const mvl_glyph& g = rec->second;
      // The stored coordinates are fractions of the atlas, so the product may fall just short of a
      // whole texel; rounding recovers it where a cast would lose one.
      const int32_t x = static_cast<int32_t>(std::lround(g.u0 * aw)), y = static_cast<int32_t>(std::lround(g.v0 * ah));
      if (std::lround((g.u1 - g.u0) * aw) != d.w || std::lround((g.v1 - g.v0) * ah) != d.h) {
        return "code point " + std::to_string(cp) + ": size differs";
      }
      for (int32_t row = 0; row < d.h; ++row) {
        for (int32_t col = 0; col < d.w; ++col) {
          const uint8_t texel = font.atlas[size_t(y + row) * size_t(font.atlas_width) + size_t(x + col)];
          const uint8_t want = d.pixels[size_t(row) * size_t(d.w) + size_t(col)];
          if (texel != want) {
            return "code point " + std::to_string(cp) + " texel (" + std::to_string(col) + ", " + std::to_string(row) +
                   ") " + std::to_string(texel) + " against " + std::to_string(want);
          }
        }
      }
    }
  }
  return "";
}

}  // namespace mvl_ref
