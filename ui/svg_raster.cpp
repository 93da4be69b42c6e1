// Drawing a parsed document as coverage: the viewBox fitted into the bitmap,
// cubics flattened to polylines, fills and strokes (bodies, joins and caps)
// turned into polygons, and a scan converter with four sub-scanlines and
// exact horizontal coverage. Shapes are merged by maximum, so overlapping
// shapes never add up past what either covers.
//
// This is not the glyph rasteriser: a fully covered pixel here holds 255
// (each pixel's sum is rounded, not truncated per sub-scanline).
//
// The document is outside input, so a drawing's work is bounded: a shape
// that lies wholly outside the bitmap is passed over before it is flattened
// (it could not change a pixel), and everything else is counted against the
// limits as it is produced. A drawing that would pass them is refused whole.
#include "ui/svg_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

namespace mvl::svg {

namespace {

// One polygon edge in pixel space, never horizontal.
struct RasterEdge {
  float x0, y0, x1, y1;
  int32_t dir;  // +1 when y grows from the first end to the second
};

struct Crossing {
  float x;
  int32_t dir;
};

struct Flat {
  std::vector<Pt> pts;
  bool closed = false;
};

// What is left of one limit. Units are taken before or as the work is done,
// never after, so a refusal comes while the memory and time spent are still
// bounded by the limits.
class Budget {
 public:
  explicit Budget(uint64_t units) : left_(units) {}
  bool take(uint64_t units) {
    if (units > left_) {
      left_ = 0;
      return false;
    }
    left_ -= units;
    return true;
  }
  uint64_t left() const { return left_; }

 private:
  uint64_t left_;
};

constexpr float kTwoPi = 6.28318530717958647692f;

bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A float clamped into [lo, hi] before it becomes an integer; NaN gives lo.
int32_t clamp_to_int(float v, int32_t lo, int32_t hi) {
  if (!(v >= static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(v);
}

// The polygon's edges in its own order. A polygon with a point that
// overflowed on its way to pixel space is left out whole.
void emit_poly_raw(std::vector<RasterEdge>& edges, const Pt* pts, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!finite(pts[i])) return;
  for (size_t i = 0; i < n; ++i) {
    const Pt a = pts[i], b = pts[(i + 1) % n];
    if (a.y == b.y) continue;
    edges.push_back(RasterEdge{a.x, a.y, b.x, b.y, b.y > a.y ? 1 : -1});
  }
}

// The same after turning the polygon to positive orientation, so that any
// number of stroke pieces filled together by nonzero merge instead of
// cancelling where they overlap.
void emit_poly(std::vector<RasterEdge>& edges, Pt* pts, size_t n) {
  if (n < 3) return;
  double area = 0;
  for (size_t i = 0; i < n; ++i) {
    const Pt a = pts[i], b = pts[(i + 1) % n];
    area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  if (area < 0) std::reverse(pts, pts + n);
  emit_poly_raw(edges, pts, n);
}

// The unit circle's points at the angles 2 pi k / n, for every n a disc can
// have: round joins put a disc at every point of a stroke, and the same
// cosines and sines would be computed again each time.
struct CirclePoints {
  Pt at[41][40];
  CirclePoints() {
    for (int32_t n = 8; n <= 40; ++n)
      for (int32_t k = 0; k < n; ++k) {
        const float a = kTwoPi * static_cast<float>(k) / static_cast<float>(n);
        at[n][k] = Pt{std::cos(a), std::sin(a)};
      }
  }
};

void emit_disc(std::vector<RasterEdge>& edges, Pt c, float radius) {
  static const CirclePoints circle;
  const int32_t n = clamp_to_int(std::ceil(3.0f * radius), 8, 40);
  Pt pts[40];
  for (int32_t k = 0; k < n; ++k) pts[k] = Pt{c.x + radius * circle.at[n][k].x, c.y + radius * circle.at[n][k].y};
  emit_poly(edges, pts, static_cast<size_t>(n));
}

void emit_quad(std::vector<RasterEdge>& edges, Pt a, Pt b, Pt c, Pt d) {
  Pt pts[4] = {a, b, c, d};
  emit_poly(edges, pts, 4);
}

// De Casteljau's construction: a coordinate that all four points share
// comes out exactly, so straight edges stay straight on pixel boundaries.
Pt cubic_at(Pt p0, Pt c1, Pt c2, Pt p3, float t) {
  auto lerp = [t](Pt a, Pt b) { return Pt{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
  const Pt a = lerp(p0, c1), b = lerp(c1, c2), c = lerp(c2, p3);
  const Pt d = lerp(a, b), e = lerp(b, c);
  return lerp(d, e);
}

bool near(Pt a, Pt b) { return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f; }

// One subpath as a polyline in pixel space; each cubic gets enough steps
// for its control polygon's length that no chord strays visibly. Each point
// is taken from `budget`; false when it ran out.
bool flatten(const SubPath& sp, float s, float tx, float ty, Flat& out, Budget& budget) {
  auto map = [&](Pt p) { return Pt{s * p.x + tx, s * p.y + ty}; };
  out.pts.clear();
  out.closed = sp.closed != 0;
  if (!budget.take(1)) return false;
  Pt p0 = map(sp.start);
  out.pts.push_back(p0);
  for (const Seg& seg : sp.segs) {
    const Pt c1 = map(seg.c1), c2 = map(seg.c2), p3 = map(seg.end);
    const float len = std::fabs(c1.x - p0.x) + std::fabs(c1.y - p0.y) + std::fabs(c2.x - c1.x) +
                      std::fabs(c2.y - c1.y) + std::fabs(p3.x - c2.x) + std::fabs(p3.y - c2.y);
    const int32_t n = clamp_to_int(std::ceil(std::sqrt(2.0f * len)), 1, 48);
    if (!budget.take(static_cast<uint64_t>(n))) return false;
    for (int32_t k = 1; k <= n; ++k) {
      const Pt p = k == n ? p3 : cubic_at(p0, c1, c2, p3, static_cast<float>(k) / static_cast<float>(n));
      if (!near(p, out.pts.back())) out.pts.push_back(p);
    }
    p0 = p3;
  }
  if (out.closed && out.pts.size() > 1 && near(out.pts.back(), out.pts.front())) out.pts.pop_back();
  return true;
}

// Whether a shape, drawn with everything a stroke of it reaches within
// `reach` pixels of its outline, can touch the bitmap. Every curve lies
// inside the box of its control points; a pixel of slack covers what the
// flattening's rounding adds. Only a shape wholly outside is passed over:
// its polygons are closed, so they add no crossing to the left of any pixel
// that they do not take away again.
bool may_touch(const SvgShape& shape, float s, float tx, float ty, float reach, int32_t width, int32_t height) {
  // s > 0, so the map keeps the order of coordinates.
  const float x0 = s * shape.lo.x + tx, x1 = s * shape.hi.x + tx;
  const float y0 = s * shape.lo.y + ty, y1 = s * shape.hi.y + ty;
  auto slack = [reach](float a, float b) { return reach + 1.0f + 1e-5f * std::fmax(std::fabs(a), std::fabs(b)); };
  const float sx = slack(x0, x1), sy = slack(y0, y1);
  if (!(std::isfinite(sx) && std::isfinite(sy))) return true;
  return !(x1 + sx <= 0 || x0 - sx >= static_cast<float>(width) || y1 + sy <= 0 ||
           y0 - sy >= static_cast<float>(height));
}

Pt add(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt sub(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt mul(Pt a, float k) { return {a.x * k, a.y * k}; }

struct StrokeStyle {
  float half;  // half the width, in pixels
  int32_t cap, join;
  float miter_limit;
};

void emit_join(std::vector<RasterEdge>& edges, Pt p, Pt d0, Pt d1, const StrokeStyle& st) {
  const float l0 = std::hypot(d0.x, d0.y), l1 = std::hypot(d1.x, d1.y);
  if (l0 < 1e-6f || l1 < 1e-6f) return;
  const Pt u0 = mul(d0, 1 / l0), u1 = mul(d1, 1 / l1);
  const float cross = u0.x * u1.y - u0.y * u1.x;
  const float dot = u0.x * u1.x + u0.y * u1.y;
  if (std::fabs(cross) < 1e-6f) {
    // Straight on needs nothing; a path that turns straight back needs its
    // round join, or the turn would end flat.
    if (st.join == kJoinRound && dot < 0) emit_disc(edges, p, st.half);
    return;
  }
  const float side = cross > 0 ? -st.half : st.half;  // the outer side of the turn
  const Pt a = add(p, mul(Pt{-u0.y, u0.x}, side));
  const Pt b = add(p, mul(Pt{-u1.y, u1.x}, side));
  if (st.join == kJoinRound) {
    emit_disc(edges, p, st.half);
    return;
  }
  if (st.join == kJoinMiter) {
    const float q = std::sqrt(std::fmax(0.0f, (1 + dot) / 2));
    const float ratio = q > 1e-4f ? 1 / q : 1e9f;
    const Pt bisector = sub(add(a, b), mul(p, 2));
    const float bl = std::hypot(bisector.x, bisector.y);
    if (ratio <= st.miter_limit && bl > 1e-6f) {
      const Pt tip = add(p, mul(bisector, st.half * ratio / bl));
      emit_quad(edges, p, a, tip, b);
      return;
    }
  }
  Pt tri[3] = {p, a, b};
  emit_poly(edges, tri, 3);
}

// How far beyond its outline a stroke's pieces reach, in half widths: a
// miter tip up to the limit, a square cap's corner by the square root of 2.
float stroke_reach(const StrokeStyle& st) {
  const float limit = st.join == kJoinMiter && st.miter_limit > 1.5f ? st.miter_limit : 1.5f;
  return st.half * limit;
}

// The stroke's pieces, their edges taken from `budget` as they are added;
// false when it ran out.
bool emit_stroke(std::vector<RasterEdge>& edges, const Flat& f, const StrokeStyle& st, Budget& budget) {
  const std::vector<Pt>& pts = f.pts;
  const size_t n = pts.size();
  const float h = st.half;
  size_t counted = edges.size();
  auto count = [&] {
    const bool ok = budget.take(edges.size() - counted);
    counted = edges.size();
    return ok;
  };
  if (n == 0) return true;
  if (n == 1) {
    const Pt p = pts[0];
    if (st.cap == kCapRound) emit_disc(edges, p, h);
    else if (st.cap == kCapSquare) emit_quad(edges, {p.x - h, p.y - h}, {p.x + h, p.y - h}, {p.x + h, p.y + h}, {p.x - h, p.y + h});
    return count();
  }
  const size_t segments = f.closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    Pt a = pts[i], b = pts[(i + 1) % n];
    const Pt d = sub(b, a);
    const float len = std::hypot(d.x, d.y);
    if (len < 1e-6f) continue;
    const Pt u = mul(d, 1 / len);
    if (!f.closed && st.cap == kCapSquare) {
      if (i == 0) a = sub(a, mul(u, h));
      if (i + 1 == segments) b = add(b, mul(u, h));
    }
    const Pt nrm{-u.y * h, u.x * h};
    emit_quad(edges, add(a, nrm), add(b, nrm), sub(b, nrm), sub(a, nrm));
    if (!count()) return false;
  }
  if (f.closed) {
    for (size_t i = 0; i < n; ++i) {
      emit_join(edges, pts[i], sub(pts[i], pts[(i + n - 1) % n]), sub(pts[(i + 1) % n], pts[i]), st);
      if (!count()) return false;
    }
  } else {
    for (size_t i = 1; i + 1 < n; ++i) {
      emit_join(edges, pts[i], sub(pts[i], pts[i - 1]), sub(pts[i + 1], pts[i]), st);
      if (!count()) return false;
    }
    if (st.cap == kCapRound) {
      emit_disc(edges, pts.front(), h);
      emit_disc(edges, pts.back(), h);
    }
  }
  return count();
}

// The scan converter, with its scratch kept across the shapes of a drawing.
class Coverage {
 public:
  Coverage(uint8_t* out, int32_t width, int32_t height)
      : out_(out), w_(width), h_(height), acc_(static_cast<size_t>(width), 0.0f) {}

  // Fills the edges by the given rule, four sub-scanlines a row with exact
  // horizontal coverage, and merges the result into the bitmap by maximum.
  // Only the rows the edges reach are examined, each with the edges that
  // span it. False when the budget ran out, with at most one row done past
  // it.
  bool fill_edges(const std::vector<RasterEdge>& edges, bool even_odd, Budget& budget) {
    if (edges.empty()) return true;
    sorted_.clear();
    float lowest = edges[0].y0, highest = edges[0].y0;
    for (const RasterEdge& e : edges) {
      Span sp;
      sp.top = e.y0 < e.y1 ? e.y0 : e.y1;
      sp.bottom = e.y0 < e.y1 ? e.y1 : e.y0;
      // In double: the ends are finite floats, so no difference, quotient
      // or product here can overflow, however far off the bitmap they lie.
      sp.x0 = e.x0;
      sp.y0 = e.y0;
      sp.slope = (static_cast<double>(e.x1) - e.x0) / (static_cast<double>(e.y1) - e.y0);
      sp.dir = e.dir;
      sp.order = static_cast<uint32_t>(sorted_.size());
      lowest = sp.top < lowest ? sp.top : lowest;
      highest = sp.bottom > highest ? sp.bottom : highest;
      sorted_.push_back(sp);
    }
    if (highest < 0 || lowest >= static_cast<float>(h_)) return true;
    const int32_t first = clamp_to_int(std::floor(lowest), 0, h_ - 1);
    const int32_t last = clamp_to_int(std::ceil(highest), 0, h_ - 1);
    std::sort(sorted_.begin(), sorted_.end(),
              [](const Span& a, const Span& b) { return a.top < b.top || (a.top == b.top && a.order < b.order); });
    size_t next = 0;
    active_.clear();
    // Counted in locals, taken once: the row loop is the drawing's hot path.
    const uint64_t room = budget.left();
    uint64_t used = 0;
    for (int32_t row = first; row <= last; ++row) {
      const float row_y = static_cast<float>(row);
      while (next < sorted_.size() && sorted_[next].top < row_y + 1) active_.push_back(sorted_[next++]);
      for (size_t i = 0; i < active_.size();) {
        if (active_[i].bottom <= row_y) {
          active_[i] = active_.back();
          active_.pop_back();
        } else {
          ++i;
        }
      }
      if (active_.empty()) {
        if (next == sorted_.size()) break;
        continue;
      }
      // Four crossings at most for each edge of the row, counted before
      // they are computed; the pixels the spans add to, at most the row's
      // stretch four times, after.
      used += 4 * static_cast<uint64_t>(active_.size());
      if (used > room) return budget.take(used);
      lo_ = w_;
      hi_ = -1;
      for (int k = 0; k < 4; ++k) scanline(row_y + (static_cast<float>(k) + 0.5f) * 0.25f, even_odd);
      if (hi_ >= lo_) {
        resolve_row(row);
        used += 4 * static_cast<uint64_t>(hi_ - lo_ + 1);
        if (used > room) return budget.take(used);
      }
    }
    return budget.take(used);
  }

 private:
  // An edge ready for crossing: its y extent and its line through the first end.
  struct Span {
    float top, bottom;
    double x0, y0, slope;
    int32_t dir;
    uint32_t order;  // place in the edge list, so equal tops sort the same way every time
  };

  void scanline(float y, bool even_odd) {
    xs_.clear();
    for (const Span& e : active_) {
      if (!(e.top <= y && y < e.bottom)) continue;
      const double x = e.x0 + (static_cast<double>(y) - e.y0) * e.slope;
      xs_.push_back(Crossing{static_cast<float>(std::clamp(x, -1.0, static_cast<double>(w_) + 1.0)), e.dir});
    }
    if (xs_.size() < 2) return;
    std::sort(xs_.begin(), xs_.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    int32_t winding = 0;
    for (size_t i = 0; i + 1 < xs_.size(); ++i) {
      winding += xs_[i].dir;
      const bool inside = even_odd ? (i % 2 == 0) : winding != 0;
      if (inside) span(xs_[i].x, xs_[i + 1].x);
    }
  }

  void span(float xa, float xb) {
    const float fw = static_cast<float>(w_);
    if (xb <= 0 || xa >= fw) return;
    if (xa < 0) xa = 0;
    if (xb > fw) xb = fw;
    if (!(xb > xa)) return;
    const int32_t ia = clamp_to_int(xa, 0, w_ - 1);
    const int32_t ib = clamp_to_int(xb, 0, w_ - 1);
    constexpr float kStep = 63.75f;  // a quarter of 255 per sub-scanline
    if (ia == ib) {
      acc_[ia] += (xb - xa) * kStep;
    } else {
      acc_[ia] += (static_cast<float>(ia + 1) - xa) * kStep;
      for (int32_t i = ia + 1; i < ib; ++i) acc_[i] += kStep;
      acc_[ib] += (xb - static_cast<float>(ib)) * kStep;
    }
    lo_ = std::min(lo_, ia);
    hi_ = std::max(hi_, ib);
  }

  void resolve_row(int32_t row) {
    uint8_t* line = out_ + static_cast<size_t>(row) * static_cast<size_t>(w_);
    for (int32_t x = lo_; x <= hi_; ++x) {
      const float v = acc_[x] + 0.5f;
      acc_[x] = 0;
      const uint8_t c = !(v > 0) ? 0 : (v >= 255 ? 255 : static_cast<uint8_t>(v));
      if (c > line[x]) line[x] = c;
    }
  }

  uint8_t* out_;
  int32_t w_, h_;
  std::vector<float> acc_;  // one row; zero outside [lo_, hi_] between rows
  int32_t lo_ = 0, hi_ = -1;
  std::vector<Crossing> xs_;
  std::vector<Span> sorted_, active_;
};

}  // namespace

}  // namespace mvl::svg

using namespace mvl::svg;

SvgLimits mvl::svg::svg_draw_limits(int32_t width, int32_t height) {
  SvgLimits limits;
  if (width <= 0 || height <= 0) return limits;
  const uint64_t area = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  limits.scan = area > (UINT64_MAX - kSvgWorkBudget) / kSvgScanUnitsPerPixel
                    ? UINT64_MAX
                    : kSvgWorkBudget + area * kSvgScanUnitsPerPixel;
  return limits;
}

int32_t mvl_svg_rasterize(const mvl_svg* svg, uint8_t* out, int32_t width, int32_t height, float margin) {
  return rasterize_within(svg, out, width, height, margin, svg_draw_limits(width, height));
}

int32_t mvl::svg::rasterize_within(const mvl_svg* svg, uint8_t* out, int32_t width, int32_t height, float margin,
                                   const SvgLimits& limits) {
  if (!svg || !out || width <= 0 || height <= 0) return 0;
  // The row scratch comes first: when even that cannot be had, the output
  // is left as it was.
  std::optional<Coverage> coverage;
  try {
    coverage.emplace(out, width, height);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::memset(out, 0, bytes);
  if (!(svg->vb_w > 0 && svg->vb_h > 0)) return 0;
  const float avail_w = static_cast<float>(width) - 2 * margin;
  const float avail_h = static_cast<float>(height) - 2 * margin;
  if (!(avail_w > 0 && avail_h > 0)) return 0;
  const float s = std::fmin(avail_w / svg->vb_w, avail_h / svg->vb_h);
  if (!std::isfinite(s)) return 0;  // a viewBox too small for a float scale
  const float tx = margin + (avail_w - s * svg->vb_w) / 2 - s * svg->vb_x;
  const float ty = margin + (avail_h - s * svg->vb_h) / 2 - s * svg->vb_y;
  try {
    Budget stored(limits.stored), scan(limits.scan);
    std::vector<RasterEdge> edges;
    std::vector<Flat> flats;  // the first `used` hold the current shape; the rest keep their room
    auto draw = [&]() -> bool {
      for (const SvgShape& shape : svg->shapes) {
        const float width_px = s * shape.stroke_width;
        const bool stroked = shape.stroke && width_px > 0;
        const StrokeStyle st{width_px / 2, shape.line_cap, shape.line_join, shape.miter_limit};
        const float reach = stroked ? stroke_reach(st) : 0.0f;
        if (!may_touch(shape, s, tx, ty, reach, width, height)) continue;
        size_t used = 0;
        for (const SubPath& sp : shape.subpaths) {
          if (used == flats.size()) flats.emplace_back();
          Flat& f = flats[used++];
          if (!flatten(sp, s, tx, ty, f, stored)) return false;
        }
        if (used == 0) continue;
        if (shape.fill) {
          edges.clear();
          for (size_t i = 0; i < used; ++i)
            if (flats[i].pts.size() >= 3) emit_poly_raw(edges, flats[i].pts.data(), flats[i].pts.size());
          if (!stored.take(edges.size()) || !coverage->fill_edges(edges, shape.even_odd != 0, scan)) return false;
        }
        if (stroked) {
          edges.clear();
          for (size_t i = 0; i < used; ++i)
            if (!emit_stroke(edges, flats[i], st, stored)) return false;
          if (!coverage->fill_edges(edges, false, scan)) return false;
        }
      }
      return true;
    };
    if (!draw()) {
      std::memset(out, 0, bytes);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    std::memset(out, 0, bytes);
    return 0;
  }
  return 1;
}
