// Reading a TrueType file: the table directory, the vertical metrics, the
// character map, glyph outlines and advances. Only what a UI label needs;
// hinting, kerning and every other table are ignored.
#include "ui/font_internal.h"

#include "platform/mvl_bytes.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace mvl::font {

uint64_t find_table(const Reader& reader, const char tag[4]) {
  if (reader.size() <= 5) return 0;
  uint16_t count = reader.u16(4);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t rec = 12 + 16ull * i;
    if (!reader.has(rec, 16)) return 0;
    bool match = true;
    for (int k = 0; k < 4; ++k) match = match && reader.u8(rec + k) == static_cast<uint8_t>(tag[k]);
    if (!match) continue;
    uint64_t offset = reader.u32(rec + 8);
    // The offset itself must point into the file; a table of zero length at
    // the very end would still be "inside", but reads from it give 0 anyway.
    return offset < reader.size() ? offset : 0;
  }
  return 0;
}

namespace {

// The encoding record to read: (3,10) full Unicode over (3,1) BMP over any
// other Unicode-platform record over the rest; the first of equals wins.
uint64_t choose_cmap_subtable(const Reader& r, uint64_t cmap) {
  uint16_t count = r.u16(cmap + 2);
  int best_score = 0;
  uint64_t best = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t rec = cmap + 4 + 8ull * i;
    uint16_t platform = r.u16(rec);
    uint16_t encoding = r.u16(rec + 2);
    int score = 1;
    if (platform == 3 && encoding == 10) score = 4;
    else if (platform == 3 && encoding == 1) score = 3;
    else if (platform == 0) score = 2;
    if (score > best_score) {
      best_score = score;
      best = cmap + r.u32(rec + 4);
    }
  }
  return best;
}

uint32_t lookup_format4(const Reader& r, uint64_t sub, uint32_t c) {
  if (c > 0xFFFF) return 0;
  uint32_t seg_x2 = r.u16(sub + 6);
  uint32_t segs = seg_x2 / 2;
  uint64_t ends = sub + 14;
  uint64_t starts = sub + 16 + seg_x2;
  uint64_t deltas = sub + 16 + 2ull * seg_x2;
  uint64_t range_offsets = sub + 16 + 3ull * seg_x2;
  for (uint32_t i = 0; i < segs; ++i) {
    if (r.u16(ends + 2ull * i) < c) continue;
    uint32_t start = r.u16(starts + 2ull * i);
    if (start > c) return 0;
    uint16_t delta = r.u16(deltas + 2ull * i);
    uint64_t ro_pos = range_offsets + 2ull * i;
    uint16_t ro = r.u16(ro_pos);
    if (ro == 0) return (c + delta) & 0xFFFF;
    uint32_t g = r.u16(ro_pos + ro + 2ull * (c - start));
    return g == 0 ? 0 : (g + delta) & 0xFFFF;
  }
  return 0;
}

uint32_t lookup_format12(const Reader& r, uint64_t sub, uint32_t c) {
  uint64_t groups = r.u32(sub + 12);
  // A count larger than the bytes that follow cannot be real: bound it by the
  // file so a damaged header does not turn one look-up into billions of reads.
  uint64_t first = sub + 16;
  uint64_t fit = first < r.size() ? (r.size() - first) / 12 : 0;
  if (groups > fit) groups = fit;
  for (uint64_t i = 0; i < groups; ++i) {
    uint64_t g = first + 12 * i;
    uint32_t lo = r.u32(g), hi = r.u32(g + 4);
    if (lo <= c && c <= hi) return r.u32(g + 8) + (c - lo);
  }
  return 0;
}

void load_simple(const mvl_font& font, uint64_t at, int contours, Outline& out, Budget& budget) {
  const Reader& r = font.reader;
  uint64_t ends_at = at + 10;
  uint32_t n = static_cast<uint32_t>(r.u16(ends_at + 2ull * (contours - 1))) + 1;
  uint64_t pos = ends_at + 2ull * contours;
  uint16_t instructions = r.u16(pos);
  pos += 2 + instructions;

  if (out.flags.size() < n) out.flags.resize(n);
  uint8_t* flags = out.flags.data();
  for (uint32_t k = 0; k < n;) {
    uint8_t f = r.u8(pos++);
    flags[k++] = f;
    if (f & 8) {
      uint32_t repeat = r.u8(pos++);
      while (repeat-- > 0 && k < n) flags[k++] = f;
    }
  }

  if (out.raw.size() < n) out.raw.resize(n);
  Point* pts = out.raw.data();
  for (int axis = 0; axis < 2; ++axis) {
    const uint8_t short_bit = axis == 0 ? 2 : 4;
    const uint8_t same_bit = axis == 0 ? 16 : 32;
    int16_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // A short delta is one byte, its sign in the same bit; a long one two
      // bytes, or none when the same bit repeats the coordinate. Chosen
      // without branching, as the flags follow no pattern.
      const uint8_t f = flags[i];
      const bool is_short = f & short_bit, same = f & same_bit;
      const int32_t byte = r.u8(pos), word = r.i16(pos);
      const int32_t d = is_short ? (same ? byte : -byte) : (same ? 0 : word);
      pos += is_short ? 1 : (same ? 0 : 2);
      v = static_cast<int16_t>(static_cast<uint16_t>(v) + static_cast<uint16_t>(d));
      (axis == 0 ? pts[i].x : pts[i].y) = static_cast<float>(v);
      if (axis == 0) pts[i].on = f & 1;
    }
  }

  int32_t prev_end = -1;
  for (int k = 0; k < contours; ++k) {
    // Contour ends past the point count (only a damaged font has them) are
    // held to the last point, so no contour reaches outside the point list.
    int32_t end = r.u16(ends_at + 2ull * k);
    if (end > static_cast<int32_t>(n) - 1) end = static_cast<int32_t>(n) - 1;
    int32_t start = prev_end + 1;
    prev_end = end;
    if (end < start) continue;
    const size_t before = out.size;
    flatten_contour(pts + start, static_cast<size_t>(end - start + 1), out);
    const size_t made = out.size - before;
    if (budget.points + made > kMaxGlyphPoints) {
      out.size = before;
      budget.points = kMaxGlyphPoints;  // full: later contours are dropped too
      return;
    }
    budget.points += made;
    out.ends.push_back(uint32_t(out.size));
    if (budget.points >= kMaxGlyphPoints) return;
  }
}

float f2dot14(int16_t v) { return static_cast<float>(v) / 16384.0f; }

void load_compound(const mvl_font& font, uint64_t at, Outline& out, int depth, Budget& budget) {
  const Reader& r = font.reader;
  uint64_t pos = at + 10;
  for (;;) {
    if (++budget.components > kMaxGlyphComponents || budget.points >= kMaxGlyphPoints) return;
    uint16_t flags = r.u16(pos);
    uint16_t glyph = r.u16(pos + 2);
    pos += 4;
    float dx, dy;
    if (flags & 1) {
      dx = r.i16(pos);
      dy = r.i16(pos + 2);
      pos += 4;
    } else {
      dx = r.i8(pos);
      dy = r.i8(pos + 1);
      pos += 2;
    }
    float a = 1, b = 0, c = 0, d = 1;
    if (flags & 8) {
      a = d = f2dot14(r.i16(pos));
      pos += 2;
    } else if (flags & 0x40) {
      a = f2dot14(r.i16(pos));
      d = f2dot14(r.i16(pos + 2));
      pos += 4;
    } else if (flags & 0x80) {
      a = f2dot14(r.i16(pos));
      b = f2dot14(r.i16(pos + 2));
      c = f2dot14(r.i16(pos + 4));
      d = f2dot14(r.i16(pos + 6));
      pos += 8;
    }
    // The component's contours go straight after the glyph's, and are moved
    // into place there.
    const size_t from = out.size;
    load_outline(font, glyph, out, depth + 1, budget);
    for (size_t k = from; k < out.size; ++k) {
      Point& p = out.points[k];
      float x = p.x, y = p.y;
      p.x = a * x + c * y + dx;  // the offset is never scaled
      p.y = b * x + d * y + dy;
    }
    if (!(flags & 0x20)) return;
  }
}

}  // namespace

bool read_header(mvl_font& font, const char** failure) {
  const Reader& r = font.reader;
  bool magic = r.size() >= 4 && ((r.u8(0) == 0 && r.u8(1) == 1 && r.u8(2) == 0 && r.u8(3) == 0) ||
                                 std::memcmp(font.file.data(), "true", 4) == 0);
  if (!magic) {
    *failure = "not a TrueType outline font";
    return false;
  }
  uint64_t head = find_table(r, "head");
  uint64_t hhea = find_table(r, "hhea");
  uint64_t maxp = find_table(r, "maxp");
  font.glyf = find_table(r, "glyf");
  font.loca = find_table(r, "loca");
  font.cmap = find_table(r, "cmap");
  font.hmtx = find_table(r, "hmtx");
  if (!head || !hhea || !maxp || !font.glyf || !font.loca || !font.cmap || !font.hmtx) {
    *failure = "missing a required table";
    return false;
  }
  uint16_t upem = r.u16(head + 18);
  font.units_per_em = upem ? static_cast<float>(upem) : 1000.0f;
  font.loca_format = r.i16(head + 50);
  font.glyph_count = r.u16(maxp + 4);
  font.hmetric_count = r.u16(hhea + 34);
  font.ascender = r.i16(hhea + 4);
  font.descender = r.i16(hhea + 6);
  font.line_gap = r.i16(hhea + 8);
  font.scale = font.pixel_size / font.units_per_em;
  font.cmap_subtable = r.u16(font.cmap + 2) ? choose_cmap_subtable(r, font.cmap) : 0;
  return true;
}

uint32_t glyph_index(const mvl_font& font, uint32_t codepoint) {
  if (!font.cmap_subtable) return 0;
  const Reader& r = font.reader;
  switch (r.u16(font.cmap_subtable)) {
    case 4: return lookup_format4(r, font.cmap_subtable, codepoint);
    case 12: return lookup_format12(r, font.cmap_subtable, codepoint);
    default: return 0;
  }
}

void load_outline(const mvl_font& font, uint32_t glyph, Outline& out, int depth, Budget& budget) {
  if (depth >= kMaxComponentDepth || glyph >= font.glyph_count) return;
  const Reader& r = font.reader;
  uint64_t start, end;
  if (font.loca_format == 0) {
    uint64_t next = font.loca + 2ull * (glyph + 1);
    if (!r.has(next, 2)) return;
    start = 2ull * r.u16(font.loca + 2ull * glyph);
    end = 2ull * r.u16(next);
  } else {
    uint64_t next = font.loca + 4ull * (glyph + 1);
    if (!r.has(next, 4)) return;
    start = r.u32(font.loca + 4ull * glyph);
    end = r.u32(next);
  }
  if (end <= start) return;
  uint64_t at = font.glyf + start;
  int16_t contours = r.i16(at);
  if (contours > 0) load_simple(font, at, contours, out, budget);
  else if (contours < 0) load_compound(font, at, out, depth, budget);
}

void load_contours(const mvl_font& font, uint32_t glyph, std::vector<Contour>& out, int depth, Budget& budget) {
  Outline outline;
  load_outline(font, glyph, outline, depth, budget);
  for (size_t k = 0; k < outline.contours(); ++k)
    out.emplace_back(outline.points.begin() + static_cast<ptrdiff_t>(outline.begin_of(k)),
                     outline.points.begin() + static_cast<ptrdiff_t>(outline.ends[k]));
}

void to_outline(const std::vector<Contour>& contours, Outline& out) {
  out.clear();
  for (const Contour& c : contours) {
    std::copy(c.begin(), c.end(), out.room(c.size()));
    out.size += c.size();
    out.ends.push_back(uint32_t(out.size));
  }
}

float advance(const mvl_font& font, uint32_t glyph) {
  if (font.hmetric_count == 0) return 0.0f;
  uint32_t i = glyph < font.hmetric_count ? glyph : font.hmetric_count - 1u;
  return static_cast<float>(font.reader.u16(font.hmtx + 4ull * i)) * font.scale;
}

namespace {

// The weights of a curve cut into `count` steps: at t = k / count the point
// is a v + b q + c e with a = (1 - t)^2, b = 2 (1 - t) t, c = t^2. Worked
// out once per step count, with the same float operations as per point;
// the steps past `count` weigh nothing and fill a last group of four.
struct CurveWeights {
  alignas(16) float a[24];
  alignas(16) float b[24];
  alignas(16) float c[24];
};

struct CurveTables {
  CurveWeights by_count[25];
  CurveTables() : by_count() {
    for (int count = 2; count <= 24; ++count) {
      for (int k = 1; k <= count; ++k) {
        float t = static_cast<float>(k) / static_cast<float>(count);
        by_count[count].a[k - 1] = (1 - t) * (1 - t);
        by_count[count].b[k - 1] = 2 * (1 - t) * t;
        by_count[count].c[k - 1] = t * t;
      }
    }
  }
};

const CurveTables& curve_tables() {
  static const CurveTables tables;
  return tables;
}

// The steps of a curve whose second difference has the squared length dd:
// ceil(sqrt(2 sqrt(dd))) held to 2..24. That is a non-decreasing function of
// dd in float arithmetic as well, so it is the count of thresholds below
// dd, each the greatest dd giving at most that many steps, found once by
// bisection over the floats: the same count without two square roots in a
// row on every curve.
struct StepThresholds {
  alignas(16) float below[24];  // [c - 2]: the greatest dd with at most c steps, c = 2..23; then +inf
  StepThresholds() {
    const auto steps_at_most = [](uint32_t bits, float c) {
      float dd;
      std::memcpy(&dd, &bits, 4);
      return std::sqrt(2.0f * std::sqrt(dd)) <= c;  // ceil(s) <= c exactly when s <= c
    };
    for (int c = 2; c <= 23; ++c) {
      uint32_t lo = 0, hi = 0x7f800000u;  // 0 gives the fewest steps, +inf the most
      while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (steps_at_most(mid, static_cast<float>(c)) ? lo : hi) = mid;
      }
      std::memcpy(&below[c - 2], &lo, 4);
    }
    below[22] = below[23] = std::numeric_limits<float>::infinity();
  }
};

inline int curve_steps(float dd) {
  static const StepThresholds t;
  int above = 0;
#if defined(__SSE2__) || defined(_M_X64)
  const __m128 v = _mm_set1_ps(dd);
  __m128i count = _mm_setzero_si128();
  for (int k = 0; k < 24; k += 4) count = _mm_sub_epi32(count, _mm_castps_si128(_mm_cmpgt_ps(v, _mm_load_ps(t.below + k))));
  count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(1, 0, 3, 2)));
  count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(2, 3, 0, 1)));
  above = _mm_cvtsi128_si32(count);
#else
  for (float b : t.below) above += dd > b;
#endif
  return 2 + above;
}

}  // namespace

void flatten_contour(const Point* p, size_t n, Outline& out) {
  if (n == 0) return;
  // The walk starts on an on-curve point: the first one, else the last one
  // when it is on the curve, else the implied point between the two. That
  // start is point 0 of the walk and the contour's points follow it; the
  // walk goes once around and back to the start.
  const bool starts_on = p[0].on;
  Point start = p[0];
  if (!starts_on) {
    start = p[n - 1];
    if (!start.on) start = Point{(p[0].x + p[n - 1].x) * 0.5f, (p[0].y + p[n - 1].y) * 0.5f, 1};
  }
  const size_t m = starts_on ? n : n + 1;
  auto at = [&](size_t k) -> const Point& {  // k runs to m + 1; both ends wrap to the start
    if (k >= m) k %= m;
    if (starts_on) return p[k];
    return k == 0 ? start : p[k - 1];
  };
  const CurveTables& tables = curve_tables();
  // Room is made a step of the walk at a time: a curve's 24 points at most,
  // and the three a last group of four may work out past them, which the
  // next step writes over.
  size_t used = out.size;
  out.room(32);
  Point* o = out.points.data();
  o[used++] = Point{start.x, start.y, 1};
  Point v = start;  // the last point made
  size_t i = 1;
  while (i <= m) {
    if (out.points.size() < used + 28) {
      out.size = used;
      out.room(28);
      o = out.points.data();
    }
    const Point& q = at(i);
    if (q.on) {
      o[used++] = Point{q.x, q.y, 1};
      v = q;
      i += 1;
      continue;
    }
    const Point& nx = at(i + 1);
    Point e = nx.on ? nx : Point{(q.x + nx.x) * 0.5f, (q.y + nx.y) * 0.5f, 1};
    float ddx = v.x - 2 * q.x + e.x, ddy = v.y - 2 * q.y + e.y;
    const int count = curve_steps(ddx * ddx + ddy * ddy);
    const CurveWeights& wts = tables.by_count[count];
    Point* d = o + used;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 vx = _mm_set1_ps(v.x), vy = _mm_set1_ps(v.y), qx = _mm_set1_ps(q.x), qy = _mm_set1_ps(q.y);
    const __m128 ex = _mm_set1_ps(e.x), ey = _mm_set1_ps(e.y);
    for (int k = 0; k < count; k += 4, d += 4) {
      const __m128 a = _mm_load_ps(wts.a + k), b = _mm_load_ps(wts.b + k), c = _mm_load_ps(wts.c + k);
      const __m128 x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, vx), _mm_mul_ps(b, qx)), _mm_mul_ps(c, ex));
      const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, vy), _mm_mul_ps(b, qy)), _mm_mul_ps(c, ey));
      const __m128 lo = _mm_unpacklo_ps(x, y), hi = _mm_unpackhi_ps(x, y);
      _mm_storel_pi(reinterpret_cast<__m64*>(&d[0].x), lo);
      _mm_storeh_pi(reinterpret_cast<__m64*>(&d[1].x), lo);
      _mm_storel_pi(reinterpret_cast<__m64*>(&d[2].x), hi);
      _mm_storeh_pi(reinterpret_cast<__m64*>(&d[3].x), hi);
      d[0].on = d[1].on = d[2].on = d[3].on = 1;
    }
#else
    for (int k = 0; k < count; ++k) {
      const float a = wts.a[k], b = wts.b[k], c = wts.c[k];
      d[k] = Point{a * v.x + b * q.x + c * e.x, a * v.y + b * q.y + c * e.y, 1};
    }
#endif
    used += size_t(count);
    i += nx.on ? 2 : 1;
    // The curve's last point is 0 v + 0 q + 1 e, which is e itself unless
    // e holds a -0 (never from a font's whole-number coordinates); the next
    // curve starts there without waiting on the store.
    v = (std::signbit(e.x) && e.x == 0.0f) || (std::signbit(e.y) && e.y == 0.0f) ? o[used - 1] : e;
  }
  out.size = used;
}

void flatten_contour(const Point* p, size_t n, Contour& out) {
  Outline o;
  flatten_contour(p, n, o);
  out.insert(out.end(), o.points.begin(), o.points.begin() + static_cast<ptrdiff_t>(o.size));
}

}  // namespace mvl::font
