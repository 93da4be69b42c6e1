// Numbers, outlines and path data: the number reader every numeric text goes
// through, the builder that turns lines, quadratics and arcs into cubics, and
// the reader of a path's "d" attribute.
#include "ui/svg_internal.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace mvl::svg {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal order of magnitude of a number text that does not fit a float:
// negative when its value is below 1, so it underflowed rather than
// overflowed. [p, end) is the text without its sign.
bool below_one(const char* p, const char* end) {
  int64_t magnitude = 0;
  bool seen_digit = false;
  bool in_fraction = false;
  for (; p < end && (is_digit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      in_fraction = true;
    } else if (!seen_digit && *p == '0') {
      if (in_fraction) --magnitude;
    } else if (!seen_digit) {
      seen_digit = true;
      if (in_fraction) --magnitude;
    } else if (!in_fraction) {
      ++magnitude;
    }
  }
  if (!seen_digit) return true;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    int64_t exponent = 0;
    for (; p < end && is_digit(*p); ++p) exponent = exponent < 100000 ? exponent * 10 + (*p - '0') : exponent;
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude < 0;
}

Pt lerp(Pt a, Pt b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
Pt mirror(Pt centre, Pt p) { return {2.0f * centre.x - p.x, 2.0f * centre.y - p.y}; }

}  // namespace

NumReader::NumReader(const char* begin, const char* stop) : p(begin), end(stop) {
  if (!p || stop < begin) {
    p = end = nullptr;
    return;
  }
  if (const void* nul = std::memchr(p, '\0', static_cast<size_t>(end - p))) end = static_cast<const char*>(nul);
}

void NumReader::skip_separators() {
  while (p < end && (is_space(*p) || *p == ',')) ++p;
}

bool NumReader::number(float* out) {
  skip_separators();
  const char* q = p;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  const char* digits = q;
  while (q < end && is_digit(*q)) ++q;
  bool any = q > digits;
  if (q < end && *q == '.') {
    const char* f = q + 1;
    while (f < end && is_digit(*f)) ++f;
    if (any || f > q + 1) {
      any = true;
      q = f;
    }
  }
  if (!any) return false;
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    const char* exp_digits = e;
    while (e < end && is_digit(*e)) ++e;
    if (e > exp_digits) q = e;  // an 'e' without digits stays unread
  }
  float v = 0;
  std::from_chars_result r = std::from_chars(digits, q, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small for a float reads as zero; too large is no number at all, so
    // no infinity ever reaches a coordinate.
    if (!below_one(digits, q)) return false;
    v = 0;
  } else if (r.ec != std::errc() || r.ptr != q || !std::isfinite(v)) {
    return false;
  }
  *out = negative ? -v : v;
  p = q;
  return true;
}

bool PathBuilder::take() {
  if (room_ == 0) full_ = true;
  if (full_) return false;
  --room_;
  return true;
}

void PathBuilder::move_to(Pt p) {
  if (!take()) return;
  subpaths.push_back(SubPath{p, {}, 0});
  cur_ = start_ = p;
  open_ = true;
  clear_flags();
}

void PathBuilder::open_if_needed() {
  if (open_) return;
  subpaths.push_back(SubPath{cur_, {}, 0});
  start_ = cur_;
  open_ = true;
}

void PathBuilder::add(Pt c1, Pt c2, Pt p) {
  if (!open_ && !take()) return;
  if (!take()) return;
  open_if_needed();
  subpaths.back().segs.push_back(Seg{c1, c2, p});
  cur_ = p;
}

void PathBuilder::line_to(Pt p) {
  const Pt a = cur_;
  add(lerp(a, p, 1.0f / 3.0f), lerp(a, p, 2.0f / 3.0f), p);
  clear_flags();
}

void PathBuilder::cubic_to(Pt c1, Pt c2, Pt p) {
  add(c1, c2, p);
  last_ctrl_ = c2;
  last_cubic_ = true;
  last_quad_ = false;
}

void PathBuilder::smooth_cubic_to(Pt c2, Pt p) { cubic_to(last_cubic_ ? mirror(cur_, last_ctrl_) : cur_, c2, p); }

void PathBuilder::quad_to(Pt q, Pt p) {
  const Pt a = cur_;
  add(lerp(a, q, 2.0f / 3.0f), lerp(p, q, 2.0f / 3.0f), p);
  last_ctrl_ = q;
  last_quad_ = true;
  last_cubic_ = false;
}

void PathBuilder::smooth_quad_to(Pt p) { quad_to(last_quad_ ? mirror(cur_, last_ctrl_) : cur_, p); }

void PathBuilder::close() {
  if (open_) {
    subpaths.back().closed = 1;
    cur_ = start_;
    open_ = false;
  }
  clear_flags();
}

// The endpoint-to-centre conversion of SVG's implementation notes, in double
// so that large radii and nearly degenerate arcs keep their precision.
void PathBuilder::arc_to(float rx_in, float ry_in, float rotation_deg, bool large_arc, bool sweep, Pt e) {
  const Pt s = cur_;
  if (s.x == e.x && s.y == e.y) return;
  double rx = std::fabs(static_cast<double>(rx_in)), ry = std::fabs(static_cast<double>(ry_in));
  if (rx < 1e-6 || ry < 1e-6) {
    line_to(e);
    return;
  }
  const double kPi = 3.14159265358979323846;
  const double phi = static_cast<double>(rotation_deg) * kPi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double hx = (static_cast<double>(s.x) - e.x) / 2, hy = (static_cast<double>(s.y) - e.y) / 2;
  const double x1 = cp * hx + sp * hy, y1 = -sp * hx + cp * hy;
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (lambda > 1) {
    const double grow = std::sqrt(lambda);
    rx *= grow;
    ry *= grow;
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double num = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
  const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
  double factor = den > 0 && num / den > 0 ? std::sqrt(num / den) : 0.0;
  if (large_arc == sweep) factor = -factor;
  const double cxr = factor * rx * y1 / ry, cyr = -factor * ry * x1 / rx;
  const double cx = cp * cxr - sp * cyr + (static_cast<double>(s.x) + e.x) / 2;
  const double cy = sp * cxr + cp * cyr + (static_cast<double>(s.y) + e.y) / 2;

  auto angle = [](double ux, double uy, double vx, double vy) {
    const double len = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
    double c = len > 0 ? (ux * vx + uy * vy) / len : 1.0;
    c = c < -1 ? -1 : (c > 1 ? 1 : c);
    const double a = std::acos(c);
    return ux * vy - uy * vx < 0 ? -a : a;
  };
  const double ux = (x1 - cxr) / rx, uy = (y1 - cyr) / ry;
  const double vx = (-x1 - cxr) / rx, vy = (-y1 - cyr) / ry;
  const double theta1 = angle(1, 0, ux, uy);
  double dtheta = angle(ux, uy, vx, vy);
  if (!sweep && dtheta > 0) dtheta -= 2 * kPi;
  if (sweep && dtheta < 0) dtheta += 2 * kPi;

  // Quarter turns at most per cubic; the count is clamped while still a
  // float, so no angle can make it overflow.
  const double pieces = std::ceil(std::fabs(dtheta) / (kPi / 2));
  const int n = pieces >= 1 && pieces <= 8 ? static_cast<int>(pieces) : (pieces > 8 ? 8 : 1);
  const double delta = dtheta / n;
  const double t = 4.0 / 3.0 * std::tan(delta / 4);
  auto point = [&](double a) {
    return Pt{static_cast<float>(cx + rx * cp * std::cos(a) - ry * sp * std::sin(a)),
              static_cast<float>(cy + rx * sp * std::cos(a) + ry * cp * std::sin(a))};
  };
  auto tangent = [&](double a, double scale) {
    return Pt{static_cast<float>(scale * (-rx * cp * std::sin(a) - ry * sp * std::cos(a))),
              static_cast<float>(scale * (-rx * sp * std::sin(a) + ry * cp * std::cos(a)))};
  };
  Pt from = s;
  for (int i = 0; i < n; ++i) {
    const double a0 = theta1 + delta * i, a1 = a0 + delta;
    const Pt d0 = tangent(a0, t), d1 = tangent(a1, t);
    const Pt to = i + 1 == n ? e : point(a1);
    const Pt end_on_curve = point(a1);
    const Pt c1{from.x + d0.x, from.y + d0.y};
    const Pt c2{end_on_curve.x - d1.x, end_on_curve.y - d1.y};
    add(c1, c2, to);
    from = to;
  }
  if (full_) return;
  last_ctrl_ = subpaths.back().segs.back().c2;
  last_cubic_ = true;
  last_quad_ = false;
}

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_command(char c) {
  switch (c | 0x20) {  // lower case
    case 'm': case 'l': case 'h': case 'v': case 'c': case 's': case 'q': case 't': case 'a': case 'z':
      return true;
    default:
      return false;
  }
}

// An arc flag: a single '0' or '1' needs no separator after it ("0114 8");
// anything else is read as a number that sets the flag unless it is 0.
bool read_flag(NumReader& r, bool* out) {
  r.skip_separators();
  if (!r.at_end() && (*r.p == '0' || *r.p == '1')) {
    *out = *r.p++ == '1';
    return true;
  }
  float v = 0;
  if (!r.number(&v)) return false;
  *out = v != 0;
  return true;
}

bool read_numbers(NumReader& r, float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!r.number(&v[i])) return false;
  return true;
}

// One command with all its numbers; false when a number is missing, which
// ends the data. Relative coordinates count from the current point as it was
// when this command (or this repeat of it) began.
bool run_command(char cmd, NumReader& r, PathBuilder& path) {
  const bool relative = cmd >= 'a';
  const Pt cur = path.current();
  const Pt o = relative ? cur : Pt{};
  auto at = [&](float x, float y) { return Pt{o.x + x, o.y + y}; };
  float v[7];
  switch (cmd | 0x20) {
    case 'm':
      if (!read_numbers(r, v, 2)) return false;
      path.move_to(at(v[0], v[1]));
      return true;
    case 'l':
      if (!read_numbers(r, v, 2)) return false;
      path.line_to(at(v[0], v[1]));
      return true;
    case 'h':
      if (!read_numbers(r, v, 1)) return false;
      path.line_to(Pt{o.x + v[0], cur.y});
      return true;
    case 'v':
      if (!read_numbers(r, v, 1)) return false;
      path.line_to(Pt{cur.x, o.y + v[0]});
      return true;
    case 'c':
      if (!read_numbers(r, v, 6)) return false;
      path.cubic_to(at(v[0], v[1]), at(v[2], v[3]), at(v[4], v[5]));
      return true;
    case 's':
      if (!read_numbers(r, v, 4)) return false;
      path.smooth_cubic_to(at(v[0], v[1]), at(v[2], v[3]));
      return true;
    case 'q':
      if (!read_numbers(r, v, 4)) return false;
      path.quad_to(at(v[0], v[1]), at(v[2], v[3]));
      return true;
    case 't':
      if (!read_numbers(r, v, 2)) return false;
      path.smooth_quad_to(at(v[0], v[1]));
      return true;
    case 'a': {
      bool large = false, sweep = false;
      if (!read_numbers(r, v, 3) || !read_flag(r, &large) || !read_flag(r, &sweep) || !read_numbers(r, v + 3, 2))
        return false;
      path.arc_to(v[0], v[1], v[2], large, sweep, at(v[3], v[4]));
      return true;
    }
    default:  // 'z'
      path.close();
      return true;
  }
}

}  // namespace

void read_path_data(const char* p, const char* end, PathBuilder& path) {
  NumReader r(p, end);
  char cmd = 0;
  while (!path.full()) {
    r.skip_separators();
    if (r.at_end()) return;
    const char c = *r.p;
    if (is_letter(c)) {
      if (!is_command(c)) return;
      cmd = c;
      ++r.p;
    } else {
      // Anything else repeats the last command, M as L. Z reads no numbers,
      // so repeating it would never move on: after Z only a letter goes on.
      if (cmd == 0 || cmd == 'Z' || cmd == 'z') return;
      if (cmd == 'M') cmd = 'L';
      if (cmd == 'm') cmd = 'l';
    }
    if (!run_command(cmd, r, path)) return;
  }
}

}  // namespace mvl::svg
