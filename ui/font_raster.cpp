// The scanline rasteriser: closed polylines to an 8-bit coverage bitmap with
// four sub-scanlines per row and the nonzero winding rule. A pixel covered on
// all four sub-scanlines holds 4 x 63 = 252.
//
// The edges are set up once per glyph, in one sweep over the points, as
// chains: runs of edges going the same way in y, keeping only the edges that
// cross a sub-scanline. A chain crosses each sub-scanline between its ends
// exactly once, on the edge whose half-open y range holds it, so the chains
// give every sub-scanline the crossings the edges give, with the same x; but
// there are far fewer of them, and they keep their order from row to row.
// Each row takes its four sub-scanlines together: every active chain's x at
// the four heights at once, then one walk over the chains in x order with a
// winding number per sub-scanline. Spans go into one difference array per
// row, which one prefix sum turns into coverage. Rows no chain reaches are
// never touched.
#include "ui/font_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MVL_RASTER_SSE2 1
#endif

namespace mvl::font {

namespace {

using Segment = RasterScratch::Segment;
using Chain = RasterScratch::Chain;
using Active = RasterScratch::Active;
using Crossing = RasterScratch::Crossing;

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

// One contour of an outline.
struct ContourView {
  const Point* p;
  size_t n;
  size_t size() const { return n; }
  const Point& operator[](size_t i) const { return p[i]; }
};

inline ContourView contour(const Outline& o, size_t k) {
  const size_t begin = o.begin_of(k);
  return ContourView{o.points.data() + begin, o.ends[k] - begin};
}

// When a glyph costs more than the budget left: the rows paid for before it
// runs out, one at a time as each row costs 1 and 4 per edge reaching it.
// The budget is then spent (0): the rest of this glyph, and of the font,
// stays empty.
int32_t rows_within_budget(const Outline& outline, float fy, int32_t h, uint64_t& budget) {
  const float fh = static_cast<float>(h);
  std::vector<int64_t> reach(static_cast<size_t>(h) + 1, 0);  // changes from row to row
  for (size_t k = 0; k < outline.contours(); ++k) {
    const ContourView c = contour(outline, k);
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

// What an edge needs of its end points is monotonic in y, so it is found
// once per point: the first sample at or above it and the rows below and
// above it, held to the bitmap.
struct PointRows {
  uint32_t sample, floor, ceil;
};

// From q = 4y held to the bitmap, whole and fraction both exact: the first
// sample at or above y is the first k with k + 1/2 >= q, and the rows below
// and above y are floor(q / 4) and ceil(q / 4). Exact while 4y is, which
// holds for bitmaps of up to 2^20 rows.
struct RowsNear {
  float top;
  PointRows operator()(float y) const {
    const float q = std::min(std::max(y * 4.0f, 0.0f), top);
    const uint32_t whole = static_cast<uint32_t>(q);
    const float fraction = q - static_cast<float>(whole);
    return PointRows{whole + (fraction > 0.5f), whole >> 2,
                     (whole >> 2) + (uint32_t((whole & 3) != 0) | uint32_t(fraction > 0.0f))};
  }
};

// The same for taller bitmaps, checked against the exact sample heights.
struct RowsFar {
  float fh;
  uint32_t samples;
  PointRows operator()(float y) const {
    const float held = std::min(std::max(y, 0.0f), fh);
    return PointRows{first_sample_at(y, samples), static_cast<uint32_t>(held), ceil_index(held)};
  }
};

// One contour's edges, in one sweep over its points: the segments of the
// edges that cross a sample, with their sample ranges, its share of the
// work (the edge-rows its edges reach), and its chains. A chain is a run of
// the edges crossing a sample that go the same way in y; the edges between
// them cross no sample, their two ends having the same first sample, so the
// run's segments have sample ranges that follow on without a gap. As each
// crosses at least one sample, a chain's cursor moves at most one segment
// from one sample to the next.
class ContourSweep {
 public:
  ContourSweep(RasterScratch& s, size_t used, float fx, float fy)
      : s_(s), used_(used), fx_(fx), fy_(fy), first_chain_(s.chains.size()) {}

  // The edge from point i to point j.
  template <class RowsOf>
  void edge(const ContourView& c, size_t i, size_t j, RowsOf rows_of) {
    const float ay = c[i].y - fy_, byy = c[j].y - fy_;
    const PointRows a = rows_of(ay), b = rows_of(byy);
    // An edge wholly below or above the bitmap has both ends held to the
    // same row, so only a level edge inside it needs leaving out.
    edge_rows += uint64_t(ay != byy) * (std::max(a.ceil, b.ceil) - std::min(a.floor, b.floor));
    const float ax = c[i].x - fx_;
    // Written in any case, kept only when the edge crosses a sample.
    s_.segments[used_] = Segment{ax, ay, (c[j].x - fx_) - ax, byy - ay};
    s_.segment_lo[used_] = std::min(a.sample, b.sample);
    s_.segment_hi[used_] = std::max(a.sample, b.sample);
    if (a.sample != b.sample) crossing(used_++, b.sample > a.sample ? 1 : -1);
  }

#if MVL_RASTER_SSE2
  // Four edges at once, from points i to i + 4: their ends' coordinates,
  // made relative to the bitmap, and rows in lanes. The segments are
  // written one after the other, each kept by moving on past it only when
  // its edge crosses a sample.
  void edges4(__m128 xa, __m128 ya, __m128i sa, __m128i fa, __m128i ca, __m128 xb, __m128 yb, __m128i sb,
              __m128i fb, __m128i cb) {
    const __m128i level = _mm_castps_si128(_mm_cmpeq_ps(ya, yb));
    const __m128i up_c = _mm_cmpgt_epi32(cb, ca), down_f = _mm_cmplt_epi32(fb, fa);
    const __m128i top = _mm_or_si128(_mm_and_si128(up_c, cb), _mm_andnot_si128(up_c, ca));
    const __m128i bottom = _mm_or_si128(_mm_and_si128(down_f, fb), _mm_andnot_si128(down_f, fa));
    rows4_ = _mm_add_epi32(rows4_, _mm_andnot_si128(level, _mm_sub_epi32(top, bottom)));
    if (++blocks_ == 1024) flush_rows();
    __m128 dx = _mm_sub_ps(xb, xa), dy = _mm_sub_ps(yb, ya), x0 = xa, y0 = ya;
    _MM_TRANSPOSE4_PS(x0, y0, dx, dy);
    const __m128i up = _mm_cmpgt_epi32(sb, sa);
    alignas(16) uint32_t lo[4], hi[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lo), _mm_or_si128(_mm_and_si128(up, sa), _mm_andnot_si128(up, sb)));
    _mm_store_si128(reinterpret_cast<__m128i*>(hi), _mm_or_si128(_mm_and_si128(up, sb), _mm_andnot_si128(up, sa)));
    const unsigned crossing_lanes = unsigned(~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(sa, sb)))) & 15u;
    const unsigned up_lanes = unsigned(_mm_movemask_ps(_mm_castsi128_ps(up)));
    const size_t at = used_;
    Segment* segments = s_.segments.data();
    uint32_t* seg_lo = s_.segment_lo.data();
    uint32_t* seg_hi = s_.segment_hi.data();
    size_t k = at;
    const auto keep = [&](__m128 segment, unsigned lane) {
      _mm_storeu_ps(&segments[k].x0, segment);
      seg_lo[k] = lo[lane];
      seg_hi[k] = hi[lane];
      k += (crossing_lanes >> lane) & 1;
    };
    keep(x0, 0);
    keep(y0, 1);
    keep(dx, 2);
    keep(dy, 3);
    used_ = k;
    // Most blocks only run the open chain on (or cross nothing); a block
    // where the way turns, or the contour's first chain starts, goes edge
    // by edge.
    const unsigned expected = dir_ > 0 ? crossing_lanes : 0u;
    if ((up_lanes & crossing_lanes) != expected || (dir_ == 0 && crossing_lanes != 0)) {
      size_t kept = at;
      for (unsigned m = crossing_lanes; m != 0; m &= m - 1) {
        const unsigned lane = unsigned(__builtin_ctz(m));
        crossing(kept++, (up_lanes >> lane) & 1 ? 1 : -1);
      }
    } else {
      end_ += (used_ - end_) & (0 - size_t(used_ > at));  // past the last one kept, if any
    }
  }
#endif

  // The contour's chains, complete: their sample ranges from their end
  // segments, the last one run on into the first where both go the same
  // way (the first one's segments copied after the last's). Returns where
  // the next contour's segments start.
  size_t finish() {
#if MVL_RASTER_SSE2
    flush_rows();
#endif
    if (dir_ != 0) s_.chains.back().end = uint32_t(end_);
    std::vector<Chain>& chains = s_.chains;
    if (chains.size() >= first_chain_ + 2 && chains.back().dir == chains[first_chain_].dir) {
      const Chain head = chains[first_chain_];
      for (size_t k = head.begin; k < head.end; ++k, ++used_) {
        s_.segments[used_] = s_.segments[k];
        s_.segment_lo[used_] = s_.segment_lo[k];
        s_.segment_hi[used_] = s_.segment_hi[k];
      }
      chains.back().end = uint32_t(used_);
      chains.erase(chains.begin() + static_cast<ptrdiff_t>(first_chain_));
    }
    for (size_t k = first_chain_; k < chains.size(); ++k) {
      Chain& ch = chains[k];
      const uint32_t low = ch.dir > 0 ? ch.begin : ch.end - 1, high = ch.dir > 0 ? ch.end - 1 : ch.begin;
      ch.first = s_.segment_lo[low];
      ch.last = s_.segment_hi[high];
      ch.cur = low;
    }
    return used_;
  }

  uint64_t edge_rows = 0;

 private:
  void crossing(size_t k, int32_t dir) {
    if (dir != dir_) {
      if (dir_ != 0) s_.chains.back().end = uint32_t(end_);
      s_.chains.push_back(Chain{0, 0, uint32_t(k), uint32_t(k + 1), dir, 0, 0});
      dir_ = dir;
    }
    end_ = k + 1;
  }

#if MVL_RASTER_SSE2
  // Each lane adds at most h + 1 per block, so the lanes are emptied into
  // the total long before they could wrap.
  void flush_rows() {
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), rows4_);
    edge_rows += uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    rows4_ = _mm_setzero_si128();
    blocks_ = 0;
  }
  __m128i rows4_ = _mm_setzero_si128();
  uint32_t blocks_ = 0;
#endif

  RasterScratch& s_;
  size_t used_;
  float fx_, fy_;
  size_t first_chain_;
  int32_t dir_ = 0;  // of the open chain, 0 before the contour's first
  size_t end_ = 0;   // past the open chain's last segment
};

#if MVL_RASTER_SSE2
// Points i to i + 3 of a contour, made relative to the bitmap, with their
// rows (as RowsNear finds them, lane by lane).
struct Points4 {
  __m128 x, y;
  __m128i sample, floor, ceil;
};

inline Points4 load_points4(const Point* p, __m128 fx, __m128 fy, __m128 top) {
  // Two points' x and y in each half, then the x and the y of all four.
  const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p[0].x)),
                                  reinterpret_cast<const __m64*>(&p[1].x));
  const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p[2].x)),
                                  reinterpret_cast<const __m64*>(&p[3].x));
  Points4 q;
  q.x = _mm_sub_ps(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)), fx);
  q.y = _mm_sub_ps(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)), fy);
  const __m128 held = _mm_min_ps(_mm_max_ps(_mm_mul_ps(q.y, _mm_set1_ps(4.0f)), _mm_setzero_ps()), top);
  const __m128i whole = _mm_cvttps_epi32(held);
  const __m128 fraction = _mm_sub_ps(held, _mm_cvtepi32_ps(whole));
  q.sample = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpgt_ps(fraction, _mm_set1_ps(0.5f))));
  q.floor = _mm_srli_epi32(whole, 2);
  const __m128i on_row = _mm_cmpeq_epi32(_mm_and_si128(whole, _mm_set1_epi32(3)), _mm_setzero_si128());
  const __m128i above = _mm_or_si128(_mm_andnot_si128(on_row, _mm_set1_epi32(-1)),
                                     _mm_castps_si128(_mm_cmpgt_ps(fraction, _mm_setzero_ps())));
  q.ceil = _mm_sub_epi32(q.floor, above);
  return q;
}

// Lanes 1 to 3 of a, then lane 0 of b: the points one further on.
inline __m128 next_lanes(__m128 a, __m128 b) {
  return _mm_shuffle_ps(a, _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 0, 2, 1));
}
inline __m128i next_lanes(__m128i a, __m128i b) {
  return _mm_castps_si128(next_lanes(_mm_castsi128_ps(a), _mm_castsi128_ps(b)));
}
#endif

// The glyph's chains, by first sample, and the edge-rows its edges reach.
uint64_t set_up_chains(const Outline& outline, float fx, float fy, int32_t h, RasterScratch& s) {
  const uint32_t samples = 4 * static_cast<uint32_t>(h);
  const size_t points = outline.size;
  // The lists only grow: what they already hold is written over, so no
  // glyph pays for clearing them. A contour's chain that wraps past its
  // last point copies the contour's first chain's segments once, and a
  // block of four writes up to three past what it keeps.
  if (s.segments.size() < 2 * points + 4) {
    s.segments.resize(2 * points + 4);
    s.segment_lo.resize(2 * points + 4);
    s.segment_hi.resize(2 * points + 4);
  }
  s.chains.clear();
  size_t used = 0;
  uint64_t edge_rows = 0;
  const RowsNear near{static_cast<float>(samples)};
  for (size_t k = 0; k < outline.contours(); ++k) {
    const ContourView c = contour(outline, k);
    const size_t n = c.size();
    if (n == 0) continue;
    ContourSweep sweep(s, used, fx, fy);
    size_t i = 0;
    if (samples > (1u << 22)) {
      const RowsFar far{static_cast<float>(h), samples};
      for (; i < n; ++i) sweep.edge(c, i, i + 1 < n ? i + 1 : 0, far);
    } else {
#if MVL_RASTER_SSE2
      // Four edges a step while the next four points are there to load;
      // the last few edges, the one closing the contour among them, one by
      // one.
      const __m128 vfx = _mm_set1_ps(fx), vfy = _mm_set1_ps(fy), top = _mm_set1_ps(near.top);
      if (n >= 8) {
        Points4 a = load_points4(&c[0], vfx, vfy, top);
        for (; i + 8 <= n; i += 4) {
          const Points4 b = load_points4(&c[i + 4], vfx, vfy, top);
          sweep.edges4(a.x, a.y, a.sample, a.floor, a.ceil, next_lanes(a.x, b.x), next_lanes(a.y, b.y),
                       next_lanes(a.sample, b.sample), next_lanes(a.floor, b.floor), next_lanes(a.ceil, b.ceil));
          a = b;
        }
      }
#endif
      for (; i < n; ++i) sweep.edge(c, i, i + 1 < n ? i + 1 : 0, near);
    }
    used = sweep.finish();
    edge_rows += sweep.edge_rows;
  }
  // Ties by their place in the outline, so that the order never depends on
  // the sort.
  std::sort(s.chains.begin(), s.chains.end(),
            [](const Chain& a, const Chain& b) { return a.first < b.first || (a.first == b.first && a.begin < b.begin); });
  return edge_rows;
}

// A chain's crossings at samples ks to ke - 1, written from `out` on (and
// up to three floats past them), its cursor walking its segments. The
// cursor stands on the segment of the last sample worked out, so one step
// at most reaches the next.
void chain_crossings(const RasterScratch& s, Chain& ch, uint32_t ks, uint32_t ke, float* out) {
  const uint32_t* hi = s.segment_hi.data();
  const uint32_t step = uint32_t(ch.dir);
  uint32_t cur = ch.cur;
  for (uint32_t k = ks; k < ke;) {
    cur += step & (0u - uint32_t(k >= hi[cur]));
    const Segment& e = s.segments[cur];
    const uint32_t stop = std::min(hi[cur], ke);
#if MVL_RASTER_SSE2
    const __m128 x0 = _mm_set1_ps(e.x0), y0 = _mm_set1_ps(e.y0), dx = _mm_set1_ps(e.dx), dy = _mm_set1_ps(e.dy);
    for (; k < stop; k += 4) {
      // y = (k >> 2) + ((k & 3) + 1/2) / 4 for the four samples from k on.
      const __m128i kk = _mm_add_epi32(_mm_set1_epi32(int32_t(k)), _mm_setr_epi32(0, 1, 2, 3));
      const __m128 within = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(_mm_and_si128(kk, _mm_set1_epi32(3))), _mm_set1_ps(0.5f)),
                                       _mm_set1_ps(0.25f));
      const __m128 y = _mm_add_ps(_mm_cvtepi32_ps(_mm_srli_epi32(kk, 2)), within);
      _mm_storeu_ps(out + (k - ks), _mm_add_ps(x0, _mm_mul_ps(_mm_div_ps(_mm_sub_ps(y, y0), dy), dx)));
    }
#else
    for (; k < stop; ++k) out[k - ks] = e.x0 + (sample_y(k) - e.y0) / e.dy * e.dx;
#endif
    k = stop;
  }
  ch.cur = cur;
}

// Every chain's crossings for the rows [r0, r1) that it reaches, each chain's
// run of them after three floats of room: what a row reads of a lane the
// chain does not cross lies in that room, and is only ever a finite value
// left there before.
void band_crossings(RasterScratch& s, size_t next, int32_t r0, int32_t r1) {
  const uint32_t ks = 4 * uint32_t(r0), ke = 4 * uint32_t(r1);
  std::vector<Chain>& chains = s.chains;
  size_t joining = next;
  while (joining < chains.size() && chains[joining].first < ke) ++joining;
  const size_t room = (s.active.size() + joining - next) * (size_t(ke - ks) + 3) + 8;
  if (s.chain_x.size() < room) s.chain_x.resize(room, 0.0f);
  float* xs = s.chain_x.data();
  int64_t at = 3;
  for (Active& a : s.active) {
    Chain& ch = chains[a.chain];
    const uint32_t lo = std::max(ch.first, ks), hi = std::min(ch.last, ke);
    chain_crossings(s, ch, lo, hi, xs + at);
    a.origin = at - int64_t(lo);
    at += int64_t(hi - lo) + 3;
  }
  for (size_t k = next; k < joining; ++k) {
    Chain& ch = chains[k];
    const uint32_t hi = std::min(ch.last, ke);
    chain_crossings(s, ch, ch.first, hi, xs + at);
    ch.origin = at - int64_t(ch.first);
    at += int64_t(hi - ch.first) + 3;
  }
}

// The chain's crossings at the row's four samples, and where it has them.
inline void place_lanes(Active& a, uint32_t k0, const float* xs) {
#if MVL_RASTER_SSE2
  const __m128i k = _mm_add_epi32(_mm_set1_epi32(int32_t(k0)), _mm_setr_epi32(0, 1, 2, 3));
  const __m128i present = _mm_andnot_si128(_mm_cmplt_epi32(k, _mm_set1_epi32(int32_t(a.first))),
                                           _mm_cmplt_epi32(k, _mm_set1_epi32(int32_t(a.last))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(a.present), present);
  _mm_storeu_ps(a.x, _mm_loadu_ps(xs + a.origin + k0));
#else
  for (uint32_t lane = 0; lane < 4; ++lane) {
    a.present[lane] = k0 + lane >= a.first && k0 + lane < a.last ? -1 : 0;
    a.x[lane] = xs[a.origin + k0 + lane];
  }
#endif
}

// One span's coverage into the row's differences: within one pixel the span
// adds its width; otherwise the first pixel its part, the pixels between 63
// each, and the last its part (nothing when the span ends on the bitmap's
// right edge, where xb - ib is 0). True when it adds anything.
inline bool add_span(float xa, float xb, float fw, int32_t* diff) {
  if (!(xb > 0.0f) || !(xa < fw)) return false;  // also drops NaN spans
  if (xa < 0.0f) xa = 0.0f;
  if (xb > fw) xb = fw;
  const int32_t ia = static_cast<int32_t>(xa), ib = static_cast<int32_t>(xb);
  const int32_t inside = static_cast<int32_t>(static_cast<uint32_t>((xb - xa) * 63.75f));
  const int32_t left = static_cast<int32_t>(static_cast<uint32_t>((static_cast<float>(ia + 1) - xa) * 63.75f));
  const int32_t right = static_cast<int32_t>(static_cast<uint32_t>((xb - static_cast<float>(ib)) * 63.75f));
  const int32_t apart = ia != ib;
  const int32_t first = apart ? left : inside;
  diff[ia] += first;
  diff[ia + 1] += apart * 63 - first;
  diff[ib] += apart * (right - 63);
  diff[ib + 1] -= apart * right;
  return true;
}

// The row one sample at a time: each sample's crossings sorted afresh, for
// the rows where no one order of the chains holds at all four samples (the
// outline crosses itself there). Crossings at the same x may stand in any
// order: the spans between them are empty, and the winding past them is
// their sum.
bool walk_samples(const std::vector<Active>& act, float fw, RasterScratch& s) {
  std::vector<Crossing>& xs = s.crossings;
  bool covered = false;
  for (int lane = 0; lane < 4; ++lane) {
    xs.clear();
    for (const Active& a : act) {
      if (a.present[lane]) xs.push_back(Crossing{a.x[lane], a.dir});
    }
    for (size_t i = 1; i < xs.size(); ++i) {
      const Crossing c = xs[i];
      size_t j = i;
      for (; j > 0 && c.x < xs[j - 1].x; --j) xs[j] = xs[j - 1];
      xs[j] = c;
    }
    int32_t winding = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      winding += xs[i].dir;
      if (winding != 0) covered |= add_span(xs[i].x, xs[i + 1].x, fw, s.diff.data());
    }
  }
  return covered;
}

#if MVL_RASTER_SSE2
// The row's four samples at once, the chains in the order of the active
// list, each lane keeping its own winding number and the x of the last
// crossing it had. False, with nothing added, when that order is not the x
// order of every sample; else whether any span added anything.
bool walk_lanes(const std::vector<Active>& act, float fw, int32_t* diff, bool& covered) {
  const __m128i zero = _mm_setzero_si128();
  __m128 last = _mm_setzero_ps();
  __m128i seen = zero, out_of_order = zero;
  for (const Active& a : act) {
    const __m128 x = _mm_loadu_ps(a.x);
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.present));
    out_of_order = _mm_or_si128(out_of_order, _mm_and_si128(_mm_and_si128(here, seen), _mm_castps_si128(_mm_cmplt_ps(x, last))));
    last = _mm_or_ps(_mm_and_ps(_mm_castsi128_ps(here), x), _mm_andnot_ps(_mm_castsi128_ps(here), last));
    seen = _mm_or_si128(seen, here);
  }
  if (_mm_movemask_epi8(out_of_order) != 0) return false;

  const __m128 zero_f = _mm_setzero_ps(), width = _mm_set1_ps(fw), weight = _mm_set1_ps(63.75f);
  const __m128i one = _mm_set1_epi32(1), full = _mm_set1_epi32(63);
  __m128i winding = zero;
  last = zero_f;
  alignas(16) int32_t ia_at[4], ib_at[4], d0[4], d1[4], d2[4], d3[4];
  int any = 0;
  for (const Active& a : act) {
    const __m128 x = _mm_loadu_ps(a.x);
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.present));
    const __m128i wound = _mm_andnot_si128(_mm_cmpeq_epi32(winding, zero), here);
    const __m128 inside_box = _mm_and_ps(_mm_cmpgt_ps(x, zero_f), _mm_cmplt_ps(last, width));
    const int lanes = _mm_movemask_ps(_mm_and_ps(_mm_castsi128_ps(wound), inside_box));
    if (lanes != 0) {
      const __m128 xa = _mm_max_ps(last, zero_f), xb = _mm_min_ps(x, width);
      const __m128i ia = _mm_cvttps_epi32(xa), ib = _mm_cvttps_epi32(xb);
      const __m128i inside = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(xb, xa), weight));
      const __m128i left = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(ia, one)), xa), weight));
      const __m128i right = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(xb, _mm_cvtepi32_ps(ib)), weight));
      const __m128i apart = _mm_andnot_si128(_mm_cmpeq_epi32(ia, ib), _mm_set1_epi32(-1));
      const __m128i first = _mm_or_si128(_mm_and_si128(apart, left), _mm_andnot_si128(apart, inside));
      _mm_store_si128(reinterpret_cast<__m128i*>(ia_at), ia);
      _mm_store_si128(reinterpret_cast<__m128i*>(ib_at), ib);
      _mm_store_si128(reinterpret_cast<__m128i*>(d0), first);
      _mm_store_si128(reinterpret_cast<__m128i*>(d1), _mm_sub_epi32(_mm_and_si128(apart, full), first));
      _mm_store_si128(reinterpret_cast<__m128i*>(d2), _mm_and_si128(apart, _mm_sub_epi32(right, full)));
      _mm_store_si128(reinterpret_cast<__m128i*>(d3), _mm_sub_epi32(zero, _mm_and_si128(apart, right)));
      const auto add = [&](int lane) {
        diff[ia_at[lane]] += d0[lane];
        diff[ia_at[lane] + 1] += d1[lane];
        diff[ib_at[lane]] += d2[lane];
        diff[ib_at[lane] + 1] += d3[lane];
      };
      if (lanes == 15) {  // the common case, inside an outline
        add(0);
        add(1);
        add(2);
        add(3);
      } else {
        for (int m = lanes; m != 0; m &= m - 1) add(__builtin_ctz(static_cast<unsigned>(m)));
      }
      any |= lanes;
    }
    winding = _mm_add_epi32(winding, _mm_and_si128(here, _mm_set1_epi32(a.dir)));
    last = _mm_or_ps(_mm_and_ps(_mm_castsi128_ps(here), x), _mm_andnot_ps(_mm_castsi128_ps(here), last));
  }
  covered = any != 0;
  return true;
}
#endif

// The row's coverage from its differences, which are cleared for the next
// row.
void write_row(int32_t* diff, int32_t w, uint8_t* row) {
  int32_t x = 0;
#if MVL_RASTER_SSE2
  // Four columns at a time; the sums are never negative, so the two
  // saturating packs hold each at 255.
  __m128i carry = _mm_setzero_si128();
  for (; x + 4 <= w; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(diff + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(diff + x), _mm_setzero_si128());
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi32(v, carry);
    carry = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(row + x, &four, 4);
  }
  int32_t sum = _mm_cvtsi128_si32(carry);
#else
  int32_t sum = 0;
#endif
  for (; x < w; ++x) {
    sum += diff[x];
    diff[x] = 0;
    row[x] = static_cast<uint8_t>(std::min<int32_t>(sum, 255));
  }
  diff[w] = diff[w + 1] = 0;
}

}  // namespace

void rasterise(const std::vector<Contour>& contours, int32_t bx, int32_t by, int32_t w, int32_t h,
               std::vector<uint8_t>& out, uint64_t& budget) {
  RasterScratch scratch;
  rasterise(contours, bx, by, w, h, out, budget, scratch);
}

void rasterise(const std::vector<Contour>& contours, int32_t bx, int32_t by, int32_t w, int32_t h,
               std::vector<uint8_t>& out, uint64_t& budget, RasterScratch& scratch) {
  Outline outline;
  to_outline(contours, outline);
  rasterise(outline, bx, by, w, h, out, budget, scratch);
}

void rasterise(const Outline& outline, int32_t bx, int32_t by, int32_t w, int32_t h, std::vector<uint8_t>& out,
               uint64_t& budget, RasterScratch& scratch) {
  out.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  if (w <= 0 || h <= 0) return;
  const float fx = static_cast<float>(bx), fy = static_cast<float>(by), fw = static_cast<float>(w);

  // An edge reaches rows floor(lo) to ceil(hi) - 1 within the bitmap, and
  // each row costs the work budget 1 and 4 for every edge reaching it; so a
  // glyph costs h plus 4 per edge-row in all, and only when that is more
  // than is left is the row where the work runs out looked for.
  const uint64_t edge_rows = set_up_chains(outline, fx, fy, h, scratch);
  int32_t rows_done = h;  // rows the budget pays for
  const uint64_t total = 4 * edge_rows + static_cast<uint64_t>(h);
  if (total <= budget) {
    budget -= total;
  } else {
    rows_done = rows_within_budget(outline, fy, h, budget);
  }

  // Each row's coverage as differences: 32-bit, so that many overlapping
  // spans of a hostile outline cannot wrap before the clamp to 255. A span
  // ending on the right edge writes at w + 1.
  std::vector<int32_t>& diff = scratch.diff;
  diff.assign(static_cast<size_t>(w) + 2, 0);
  std::vector<Active>& act = scratch.active;
  act.clear();
  std::vector<Chain>& chains = scratch.chains;
  // Crossings are worked out a band of rows at a time, a whole real glyph
  // in one; only outlines of many thousands of chains take smaller bands,
  // which keeps the memory they take bounded.
  const int32_t band = static_cast<int32_t>(std::max<size_t>(1, (size_t(1) << 16) / std::max<size_t>(1, chains.size())));
  int32_t band_end = 0;
  size_t next = 0;
  for (int32_t r = 0; r < rows_done; ++r) {
    if (act.empty()) {
      if (next == chains.size()) break;
      r = std::max<int32_t>(r, static_cast<int32_t>(chains[next].first >> 2));  // the rows between are empty
      if (r >= rows_done) break;
    }
    if (r >= band_end) {
      band_end = r + std::min(band, rows_done - r);
      band_crossings(scratch, next, r, band_end);
    }
    const float* xs = scratch.chain_x.data();
    const uint32_t k0 = 4 * uint32_t(r);
    for (Active& a : act) place_lanes(a, k0, xs);
    // Chains starting in this row join just before the first chain lying
    // to their right at their first sample, which keeps the list in x order
    // wherever the outline does not cross itself.
    for (; next < chains.size() && chains[next].first < k0 + 4; ++next) {
      const Chain& ch = chains[next];
      Active a{};
      a.origin = ch.origin;
      a.first = ch.first;
      a.last = ch.last;
      a.dir = ch.dir;
      a.chain = uint32_t(next);
      place_lanes(a, k0, xs);
      const uint32_t lane = ch.first - k0;
      size_t at = 0;
      while (at < act.size() && !(act[at].present[lane] && act[at].x[lane] > a.x[lane])) ++at;
      act.insert(act.begin() + static_cast<ptrdiff_t>(at), a);
    }

    bool covered = false;
    bool sorted = !scratch.sample_by_sample;
#if MVL_RASTER_SSE2
    if (sorted) sorted = walk_lanes(act, fw, diff.data(), covered);
#else
    sorted = false;
#endif
    if (!sorted) covered = walk_samples(act, fw, scratch);
    if (covered) write_row(diff.data(), w, out.data() + static_cast<size_t>(h - 1 - r) * static_cast<size_t>(w));

    // Chains ending in this row leave; the rest all cross its last sample,
    // and after a row where the order broke they are sorted there again.
    size_t kept = 0;
    for (const Active& a : act) {
      if (a.last > k0 + 4) act[kept++] = a;
    }
    act.resize(kept);
    if (!sorted) {
      for (size_t i = 1; i < act.size(); ++i) {
        const Active a = act[i];
        size_t j = i;
        for (; j > 0 && a.x[3] < act[j - 1].x[3]; --j) act[j] = act[j - 1];
        act[j] = a;
      }
    }
  }
}

void rasterise_glyph(std::vector<Contour>& contours, float scale, int32_t max_side, GlyphBitmap& out,
                     uint64_t& budget) {
  RasterScratch scratch;
  Outline outline;
  to_outline(contours, outline);
  rasterise_glyph(outline, scale, max_side, out, budget, scratch);
  size_t at = 0;
  for (Contour& c : contours) {
    std::copy(outline.points.begin() + static_cast<ptrdiff_t>(at),
              outline.points.begin() + static_cast<ptrdiff_t>(at + c.size()), c.begin());
    at += c.size();
  }
}

void rasterise_glyph(Outline& outline, float scale, int32_t max_side, GlyphBitmap& out, uint64_t& budget,
                     RasterScratch& scratch) {
  // The bounds in several sets, so that no point waits on the comparison
  // of the one before it. Taking the least and the greatest is exact and
  // ignores NaN in any order; only which of two zeros is kept may differ,
  // and the corner's floor and the size are the same for both.
  Point* p = outline.points.data();
  const size_t n = outline.size;
  float lo_x[4], lo_y[4], hi_x[4], hi_y[4];
  for (int k = 0; k < 4; ++k) lo_x[k] = lo_y[k] = 1e30f, hi_x[k] = hi_y[k] = -1e30f;
  size_t i = 0;
#if MVL_RASTER_SSE2
  // Two points a step, x and y side by side: (x, y, x, y) scaled and held
  // against the least and the greatest so far, lane by lane as std::min
  // and std::max take them.
  __m128 lo = _mm_set1_ps(1e30f), hi = _mm_set1_ps(-1e30f);
  const __m128 sc = _mm_set1_ps(scale);
  for (; i + 2 <= n; i += 2) {
    __m128 v = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p[i].x)),
                            reinterpret_cast<const __m64*>(&p[i + 1].x));
    v = _mm_mul_ps(v, sc);
    _mm_storel_pi(reinterpret_cast<__m64*>(&p[i].x), v);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&p[i + 1].x), v);
    lo = _mm_min_ps(v, lo);
    hi = _mm_max_ps(v, hi);
  }
  alignas(16) float l4[4], h4[4];
  _mm_store_ps(l4, lo);
  _mm_store_ps(h4, hi);
  lo_x[0] = l4[0], lo_y[0] = l4[1], lo_x[1] = l4[2], lo_y[1] = l4[3];
  hi_x[0] = h4[0], hi_y[0] = h4[1], hi_x[1] = h4[2], hi_y[1] = h4[3];
#endif
  for (; i < n; ++i) {
    const size_t k = i & 3;
    p[i].x *= scale;
    p[i].y *= scale;
    lo_x[k] = std::min(lo_x[k], p[i].x);
    lo_y[k] = std::min(lo_y[k], p[i].y);
    hi_x[k] = std::max(hi_x[k], p[i].x);
    hi_y[k] = std::max(hi_y[k], p[i].y);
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
  if (outline.contours() == 0 || !(max_x > min_x) || !(max_y > min_y)) return;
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
  rasterise(outline, out.bx, out.by, out.w, out.h, out.pixels, budget, scratch);
}

}  // namespace mvl::font
