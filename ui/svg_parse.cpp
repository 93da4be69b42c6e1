// Reading SVG text: a tolerant scanner over tags and attributes with the stack
// of inherited drawing settings, presentation properties and style
// declarations, transform lists, the root's viewBox, and the seven drawing
// elements turned into shapes.
#include "ui/svg_internal.h"

#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

namespace mvl::svg {

// Each linear column of the result is A applied to the matching column of B, and the last column
// also adds A's translation. The operands do not commute, so swapping them changes the meaning at
// every call.
Mat mat_mul(const Mat& A, const Mat& B) {
  return Mat{A.a * B.a + A.c * B.b,       A.b * B.a + A.d * B.b,       A.a * B.c + A.c * B.d,
             A.b * B.c + A.d * B.d,       A.a * B.e + A.c * B.f + A.e, A.b * B.e + A.d * B.f + A.f};
}

Pt mat_apply(const Mat& m, Pt p) { return Pt{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; }

namespace {

using std::string_view;

constexpr uint64_t kMaxFileSize = 16u << 20;
constexpr float kDegToRad = 0.017453292f;

// The settings an element inherits from its parent.
struct State {
  // Maps the element's own coordinates to the user space that shapes are stored in. The viewBox is
  // not part of it.
  Mat m;
  uint8_t fill = 1;
  uint8_t even_odd = 0;
  uint8_t stroke = 0;
  // In the element's own units. finish_shape multiplies it by the scale of m, so inheriting the
  // raw number through nested transforms does not scale it twice.
  float stroke_width = 1;
  int32_t line_cap = kCapButt;
  int32_t line_join = kJoinMiter;
  float miter_limit = 4;
  // Inside defs, symbol, clipPath, mask, marker or pattern: what is there
  // is referenced by other elements, never drawn where it stands.
  uint8_t in_definition = 0;
};

// Both views point into the text given to the Scanner, so they are valid only while that text is
// alive.
struct Attr {
  string_view name, value;
};

string_view trim(string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Everything up to and including the first ':' goes: svg:path is a path.
string_view local_name(string_view s) {
  // Only the first colon counts, so "a:b:c" becomes "b:c". Attribute names pass through here as
  // well, so a prefixed attribute matches the same lookups as a plain one.
  size_t colon = s.find(':');
  return colon == string_view::npos ? s : s.substr(colon + 1);
}

// Only these exact spellings switch paint off. Any other value, an unknown colour or an empty text
// included, counts as paint, because shapes record whether they are painted and not in which
// colour.
bool value_is_none(string_view v) { return v == "none" || v == "None" || v == "NONE" || v == "transparent"; }

// The number at the start of a value, units and anything after it ignored.
bool leading_number(string_view v, float* out) {
  NumReader r(v.data(), v.data() + v.size());
  return r.number(out);
}

// Called for every attribute of a tag except its transform and style, so names it does not know,
// such as "id" or "x", fall through without effect. A numeric property whose value holds no number
// keeps the inherited setting.
void apply_property(State& s, string_view name, string_view value) {
  value = trim(value);
  float v = 0;
  if (name == "fill") {
    s.fill = value_is_none(value) ? 0 : 1;
  } else if (name == "stroke") {
    s.stroke = value_is_none(value) ? 0 : 1;
  } else if (name == "stroke-width") {
    if (leading_number(value, &v)) s.stroke_width = v;
  } else if (name == "fill-rule") {
    s.even_odd = value == "evenodd" ? 1 : 0;
  } else if (name == "stroke-linecap") {
    s.line_cap = value == "round" ? kCapRound : (value == "square" ? kCapSquare : kCapButt);
  } else if (name == "stroke-linejoin") {
    s.line_join = value == "round" ? kJoinRound : (value == "bevel" ? kJoinBevel : kJoinMiter);
  } else if (name == "stroke-miterlimit") {
    if (leading_number(value, &v)) s.miter_limit = v;
  } else if (name == "stroke-opacity") {
    // Only a full fade matters here: zero or less removes the stroke, while a positive opacity
    // leaves the flag as it was.
    if (leading_number(value, &v) && v <= 0) s.stroke = 0;
  } else if (name == "fill-opacity") {
    if (leading_number(value, &v) && v <= 0) s.fill = 0;
  }
}

// "name: value; name: value". A piece without ':' becomes part of the next
// declaration's name, which then matches nothing.
void apply_style(State& s, string_view style) {
  // For "fill:none; stroke:#000" the first turn finds the colon at 4 and the semicolon at 9 and
  // applies fill = none. The next starts at 10, finds the colon at 17, trims the name to "stroke"
  // and returns, because no semicolon follows.
  size_t pos = 0;
  for (;;) {
    size_t colon = style.find(':', pos);
    if (colon == string_view::npos) return;
    // The search starts behind the first colon, so further colons inside the value stay part of
    // it.
    size_t semi = style.find(';', colon + 1);
    string_view name = trim(style.substr(pos, colon - pos));
    string_view value = style.substr(colon + 1, semi == string_view::npos ? string_view::npos : semi - colon - 1);
    apply_property(s, name, value);
    if (semi == string_view::npos) return;
    pos = semi + 1;
  }
}

Mat transform_function(string_view name, const float* a, int n) {
  // Starts as the identity, which is also the result for an unknown name, an empty argument list
  // or a matrix without six numbers. Such a function has no effect, and the rest of the list still
  // applies.
  Mat m;
  if (n == 0) return m;
  if (name == "translate") {
    m.e = a[0];
    m.f = n >= 2 ? a[1] : 0.0f;
  } else if (name == "scale") {
    m.a = a[0];
    // A single factor scales both axes, unlike translate, where a missing second number means 0.
    m.d = n >= 2 ? a[1] : a[0];
  } else if (name == "rotate") {
    const float r = a[0] * kDegToRad;
    m = Mat{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
    if (n >= 3) {
      // Moves the centre to the origin, rotates, then moves it back. With rotate(90 10 0) the
      // point (20, 0) becomes (10, 0), then (0, 10), and ends at (10, 10), while the centre (10,
      // 0) stays in place.
      m = mat_mul(mat_mul(Mat{1, 0, 0, 1, a[1], a[2]}, m), Mat{1, 0, 0, 1, -a[1], -a[2]});
    }
  } else if (name == "skewX") {
    m.c = std::tan(a[0] * kDegToRad);
  } else if (name == "skewY") {
    m.b = std::tan(a[0] * kDegToRad);
  } else if (name == "matrix" && n == 6) {
    m = Mat{a[0], a[1], a[2], a[3], a[4], a[5]};
  }
  return m;
}

// A list of functions, composed left to right.
Mat parse_transform(string_view v) {
  // Each function is multiplied on the right, so the last one written meets the point first:
  // "translate(10) scale(2)" takes x = 3 to 6 and then to 16. The first piece that is not a name
  // followed by '(' ends the list, and the product so far is kept.
  Mat product;
  const char* p = v.data();
  const char* end = p + v.size();
  for (;;) {
    while (p < end && (is_space(*p) || *p == ',')) ++p;
    const char* name = p;
    while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) ++p;
    string_view fn(name, static_cast<size_t>(p - name));
    while (p < end && is_space(*p)) ++p;
    if (fn.empty() || p >= end || *p != '(') return product;
    ++p;
    const char* close = static_cast<const char*>(std::memchr(p, ')', static_cast<size_t>(end - p)));
    // Without a closing parenthesis the rest of the value serves as the argument text, and the
    // loop ends after this function.
    if (!close) close = end;
    NumReader r(p, close);
    // Six is the most a function takes. Further numbers are ignored, since the cursor then jumps
    // to the closing parenthesis wherever reading stopped.
    float args[6];
    int n = 0;
    while (n < 6 && r.number(&args[n])) ++n;
    product = mat_mul(product, transform_function(fn, args, n));
    p = close < end ? close + 1 : end;
  }
}

class Attrs {
 public:
  std::vector<Attr> list;

  // With duplicate names the first in document order wins. The pointer is valid until the list
  // changes, which happens when the next tag is read.
  const Attr* find(string_view name) const {
    for (const Attr& a : list)
      if (a.name == name) return &a;
    return nullptr;
  }
  // A coordinate attribute: its leading number, or `fallback` when it is
  // missing or holds none.
  float number(string_view name, float fallback, bool* present = nullptr) const {
    const Attr* a = find(name);
    float v = 0;
    bool ok = a && leading_number(a->value, &v);
    if (present) *present = ok;
    return ok ? v : fallback;
  }
};

bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Maps the outline through the element's transform and keeps it as a shape
// when anything of it can be drawn.
void finish_shape(std::vector<SubPath>& subpaths, const State& st, mvl_svg& svg) {
  // An unpainted element adds no shape, though its outline has already been charged to the
  // document's room. Otherwise the subpaths are mapped in place and moved out, so the caller's
  // list must not be used afterwards.
  if (!st.fill && !st.stroke) return;
  SvgShape shape;
  shape.fill = st.fill;
  shape.even_odd = st.even_odd;
  shape.stroke = st.stroke;
  shape.line_cap = st.line_cap;
  shape.line_join = st.line_join;
  shape.miter_limit = st.miter_limit;
  // In double, so a transform whose determinant alone overflows a float
  // still gives the width it means.
  const double det = static_cast<double>(st.m.a) * st.m.d - static_cast<double>(st.m.b) * st.m.c;
  // The square root of the area scale gives one width for uneven scaling too: scale(2, 8) has
  // determinant 16, so a width of 1 becomes 4.
  const double width = st.stroke_width * std::sqrt(std::fabs(det));
  // Whatever overflowed on the way (huge coordinates, scale(1e30) twice) is
  // dropped here, so the rasteriser only ever meets finite numbers.
  if (!(std::fabs(width) <= std::numeric_limits<float>::max())) return;
  // The cast fits because of the check above, which is written negated so that a NaN width fails
  // it as well.
  shape.stroke_width = static_cast<float>(width);
  // A subpath with a start but no segments has no area and no length. Only a round cap can make it
  // visible, as a dot, so other styles skip it.
  const bool dots = st.stroke && st.line_cap == kCapRound;
  bool first = true;
  auto extend = [&](Pt p) {
    // The first point sets both corners. Starting from the default (0, 0) would stretch the box to
    // the origin.
    if (first) shape.lo = shape.hi = p;
    first = false;
    shape.lo = Pt{p.x < shape.lo.x ? p.x : shape.lo.x, p.y < shape.lo.y ? p.y : shape.lo.y};
    shape.hi = Pt{p.x > shape.hi.x ? p.x : shape.hi.x, p.y > shape.hi.y ? p.y : shape.hi.y};
  };
  for (SubPath& sp : subpaths) {
    if (sp.segs.empty() && !dots) continue;
    sp.start = mat_apply(st.m, sp.start);
    // One non-finite point drops the whole shape, not just this subpath. Shapes of other elements
    // are unaffected.
    if (!finite(sp.start)) return;
    extend(sp.start);
    for (Seg& s : sp.segs) {
      s.c1 = mat_apply(st.m, s.c1);
      s.c2 = mat_apply(st.m, s.c2);
      s.end = mat_apply(st.m, s.end);
      if (!finite(s.c1) || !finite(s.c2) || !finite(s.end)) return;
      // A cubic lies within the hull of its four points, so including the control points makes the
      // box enclose the curve without solving for its extremes. The box may be larger than the
      // curve, and it does not include the stroke's width.
      extend(s.c1);
      extend(s.c2);
      extend(s.end);
    }
    shape.subpaths.push_back(std::move(sp));
  }
  if (!shape.subpaths.empty()) svg.shapes.push_back(std::move(shape));
}

void rect_outline(const Attrs& at, PathBuilder& path) {
  const float x = at.number("x", 0), y = at.number("y", 0);
  const float w = at.number("width", 0), h = at.number("height", 0);
  // Written negated so that NaN, like a missing, zero or negative size, yields no outline.
  if (!(w > 0 && h > 0)) return;
  bool has_rx = false, has_ry = false;
  float rx = at.number("rx", 0, &has_rx), ry = at.number("ry", 0, &has_ry);
  // A negative radius is treated as missing, and a missing radius copies the other one, so rx = 3
  // alone gives 3 by 3 corners.
  has_rx = has_rx && rx >= 0;
  has_ry = has_ry && ry >= 0;
  if (!has_rx) rx = ry;
  if (!has_ry) ry = rx;
  // Needed when both radii were rejected: rx = -2 and ry = -3 would leave -3 in both after the two
  // copies above.
  if (!has_rx && !has_ry) rx = ry = 0;
  // Two corners share each side, so a radius may take at most half of it: a width of 10 cuts rx =
  // 8 to 5.
  rx = std::fmin(rx, w / 2);
  ry = std::fmin(ry, h / 2);
  if (!(rx > 0 && ry > 0)) {
    path.move_to({x, y});
    path.line_to({x + w, y});
    path.line_to({x + w, y + h});
    path.line_to({x, y + h});
    path.close();
    return;
  }
  // Edges between fully rounded corners have no length and are left out.
  auto edge = [&](Pt p) {
    Pt c = path.current();
    if (c.x != p.x || c.y != p.y) path.line_to(p);
  };
  auto corner = [&](Pt p) { path.arc_to(rx, ry, 0, false, true, p); };
  // Runs from the end of the top-left corner along the top and round by the right side. With y
  // pointing down this is clockwise, which is why the corners use sweep = true. The last corner
  // returns to this starting point.
  path.move_to({x + rx, y});
  edge({x + w - rx, y});
  corner({x + w, y + ry});
  edge({x + w, y + h - ry});
  corner({x + w - rx, y + h});
  edge({x + rx, y + h});
  corner({x, y + h - ry});
  edge({x, y + ry});
  corner({x + rx, y});
  path.close();
}

void ellipse_outline(float cx, float cy, float rx, float ry, PathBuilder& path) {
  if (!(rx > 0 && ry > 0)) return;
  // Four quarter arcs are used because an SVG endpoint arc whose start and end coincide draws
  // nothing, so one arc cannot make a full turn.
  path.move_to({cx + rx, cy});
  path.arc_to(rx, ry, 0, false, true, {cx, cy + ry});
  path.arc_to(rx, ry, 0, false, true, {cx - rx, cy});
  path.arc_to(rx, ry, 0, false, true, {cx, cy - ry});
  path.arc_to(rx, ry, 0, false, true, {cx + rx, cy});
  path.close();
}

void points_outline(string_view points, bool closed, PathBuilder& path) {
  NumReader r(points.data(), points.data() + points.size());
  float x = 0, y = 0;
  bool first = true;
  // Points are taken in whole pairs, so a leftover coordinate is dropped: "0,0 10,0 10" gives two
  // points. Testing full() first stops a long list as soon as the room is used up.
  while (!path.full() && r.number(&x) && r.number(&y)) {
    if (first) path.move_to({x, y});
    else path.line_to({x, y});
    first = false;
  }
  if (!first && closed) path.close();
}

// One drawing element, its outline taking from `room`; false when the room
// ran out, which refuses the document.
bool element(string_view name, const Attrs& at, const State& st, mvl_svg& svg, uint64_t& room) {
  // The builder works on a copy of the remaining room, which is written back below before the
  // full() test. That way the budget covers the document as a whole and not each element
  // separately.
  PathBuilder path(room);
  if (name == "path") {
    const Attr* d = at.find("d");
    if (!d) return true;
    read_path_data(d->value.data(), d->value.data() + d->value.size(), path);
  } else if (name == "rect") {
    rect_outline(at, path);
  } else if (name == "circle") {
    bool has_r = false;
    const float r = at.number("r", 0, &has_r);
    if (!has_r) return true;
    ellipse_outline(at.number("cx", 0), at.number("cy", 0), r, r, path);
  } else if (name == "ellipse") {
    ellipse_outline(at.number("cx", 0), at.number("cy", 0), at.number("rx", 0), at.number("ry", 0), path);
  } else if (name == "line") {
    path.move_to({at.number("x1", 0), at.number("y1", 0)});
    path.line_to({at.number("x2", 0), at.number("y2", 0)});
  } else if (name == "polyline" || name == "polygon") {
    const Attr* points = at.find("points");
    if (!points) return true;
    points_outline(points->value, name == "polygon", path);
  } else {
    // Groups and unknown elements draw nothing and cost no room. Their settings still reach their
    // children, because open_tag pushes the state regardless of the name.
    return true;
  }
  room = path.room();
  if (path.full()) return false;
  finish_shape(path.subpaths, st, svg);
  return true;
}

bool is_definition(string_view name) {
  return name == "defs" || name == "symbol" || name == "clipPath" || name == "mask" || name == "marker" ||
         name == "pattern";
}

class Scanner {
 public:
  Scanner(const char* text, size_t length, mvl_svg& svg) : p_(text), end_(text + length), svg_(svg) {}

  // False when the document's outlines passed the budget.
  bool run() {
    // The bottom entry holds the defaults and belongs to no tag. Closing tags leave it in place,
    // so stack_.back() stays valid even with more closing tags than opening ones.
    stack_.emplace_back();
    while (p_ < end_ && !too_complex_) {
      const char* lt = static_cast<const char*>(std::memchr(p_, '<', static_cast<size_t>(end_ - p_)));
      if (!lt) break;
      p_ = lt;
      // Comments must be tested before the general "<!" case, which would end at the first '>'
      // inside the comment and read the remainder as markup.
      if (starts_with("<!--")) {
        skip_past("-->", 4);
      } else if (starts_with("<!") || starts_with("<?")) {
        skip_past(">", 2);
      } else if (starts_with("</")) {
        skip_past(">", 2);
        // The closing tag's name is not compared: it ends the innermost open element, whichever
        // that is.
        if (stack_.size() > 1) stack_.pop_back();
      } else {
        open_tag();
      }
    }
    finish_viewbox();
    return !too_complex_;
  }

 private:
  bool starts_with(string_view s) const {
    return static_cast<size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
  }

  // Moves past the next `mark` after `skip` bytes, or to the end.
  void skip_past(string_view mark, size_t skip) {
    // The skip must not exceed what is left of the text. The callers ensure this by matching at
    // least that many bytes with starts_with first.
    string_view rest(p_ + skip, static_cast<size_t>(end_ - p_) - skip);
    size_t at = rest.find(mark);
    p_ = at == string_view::npos ? end_ : rest.data() + at + mark.size();
  }

  bool name_end(char c) const { return is_space(c) || c == '/' || c == '>'; }

  void open_tag() {
    ++p_;
    const char* n = p_;
    while (p_ < end_ && !name_end(*p_)) ++p_;
    const string_view name = local_name(string_view(n, static_cast<size_t>(p_ - n)));
    const bool self_closing = read_attributes();

    // Starts as a copy of the parent's settings, so changes made by this element reach its
    // children but not its siblings.
    State st = stack_.back();
    const Attr* transform = nullptr;
    const Attr* style = nullptr;
    for (const Attr& a : attrs_.list) {
      if (a.name == "transform" && !transform) transform = &a;
      else if (a.name == "style" && !style) style = &a;
    }
    // The parent's matrix stays on the left, so the element's own transform is applied to its
    // coordinates first.
    if (transform) st.m = mat_mul(st.m, parse_transform(transform->value));
    for (const Attr& a : attrs_.list)
      if (&a != transform && a.name != "style") apply_property(st, a.name, a.value);
    // Applied after the attributes because a style declaration overrides the presentation
    // attribute of the same name, as in CSS.
    if (style) apply_style(st, style->value);

    // Only ever set here, so everything nested inside inherits it until the definition's state is
    // popped.
    if (is_definition(name)) st.in_definition = 1;
    if (!st.in_definition) {
      if (name == "svg") root_size();
      else if (!element(name, attrs_, st, svg_, room_)) too_complex_ = true;
    }
    // A self-closing tag has no closing tag to pop its state. Pushing it would pass its settings
    // on to the elements that follow.
    if (!self_closing) stack_.push_back(st);
  }

  // Reads attributes up to the tag's end; true when the tag closes itself.
  bool read_attributes() {
    attrs_.list.clear();
    while (p_ < end_) {
      while (p_ < end_ && is_space(*p_)) ++p_;
      if (p_ >= end_) break;
      if (*p_ == '>') {
        ++p_;
        return false;
      }
      if (*p_ == '/') {
        ++p_;
        if (p_ < end_ && *p_ == '>') {
          ++p_;
          return true;
        }
        continue;
      }
      // The character here is not a space, '/' or '>', so either the name takes it or it is the
      // '=' consumed below. Each turn therefore advances, even on malformed tags.
      const char* n = p_;
      while (p_ < end_ && !name_end(*p_) && *p_ != '=') ++p_;
      Attr a;
      a.name = local_name(string_view(n, static_cast<size_t>(p_ - n)));
      while (p_ < end_ && is_space(*p_)) ++p_;
      if (p_ < end_ && *p_ == '=') {
        ++p_;
        while (p_ < end_ && is_space(*p_)) ++p_;
        a.value = read_value();
      }
      // An attribute without '=' is kept with an empty value.
      attrs_.list.push_back(a);
    }
    // The text ended inside the tag. The attributes read so far are kept, and the element is still
    // processed.
    return false;
  }

  // A quoted value as it stands (no entities), or an unquoted one up to
  // white space, '/' or '>'.
  string_view read_value() {
    if (p_ < end_ && (*p_ == '"' || *p_ == '\'')) {
      const char quote = *p_++;
      const char* v = p_;
      // Only the same kind of quote ends the value, so '>' and the other quote may appear inside.
      // If it never comes, the value takes the rest of the text and scanning ends.
      const char* close = static_cast<const char*>(std::memchr(p_, quote, static_cast<size_t>(end_ - p_)));
      p_ = close ? close + 1 : end_;
      return string_view(v, static_cast<size_t>((close ? close : end_) - v));
    }
    const char* v = p_;
    while (p_ < end_ && !name_end(*p_)) ++p_;
    return string_view(v, static_cast<size_t>(p_ - v));
  }

  void root_size() {
    if (const Attr* vb = attrs_.find("viewBox")) {
      NumReader r(vb->value.data(), vb->value.data() + vb->value.size());
      float v[4];
      // All four numbers must be there and the size positive. Otherwise the attribute is ignored
      // as a whole and finish_viewbox falls back to width and height.
      if (r.number(&v[0]) && r.number(&v[1]) && r.number(&v[2]) && r.number(&v[3]) && v[2] > 0 && v[3] > 0) {
        svg_.vb_x = v[0];
        svg_.vb_y = v[1];
        svg_.vb_w = v[2];
        svg_.vb_h = v[3];
        have_viewbox_ = true;
      }
    }
    bool present = false;
    float w = attrs_.number("width", 0, &present);
    if (present) width_ = w;
    float h = attrs_.number("height", 0, &present);
    if (present) height_ = h;
  }

  void finish_viewbox() {
    if (have_viewbox_) return;
    // Each side falls back separately: width="48" with no height gives the box 0 0 48 24.
    svg_.vb_x = svg_.vb_y = 0;
    svg_.vb_w = width_ > 0 ? width_ : 24.0f;
    svg_.vb_h = height_ > 0 ? height_ : 24.0f;
  }

  const char* p_;
  const char* end_;
  mvl_svg& svg_;
  // One entry per open element above the bottom one; the last is what the next tag inherits.
  std::vector<State> stack_;
  Attrs attrs_;
  bool have_viewbox_ = false;
  float width_ = 0, height_ = 0;  // 0: missing
  uint64_t room_ = kSvgWorkBudget;  // subpath starts and segments still to be stored
  bool too_complex_ = false;
};

}  // namespace

}  // namespace mvl::svg

using namespace mvl::svg;

mvl_svg* mvl_svg_parse(const char* text, uint64_t length, char* err, size_t err_size) {
  mvl::copy_error(err, err_size, "");
  if (!text) {
    mvl::copy_error(err, err_size, "no svg text");
    return nullptr;
  }
  // A length of 0 means the text is NUL-terminated. With any other length no terminator is needed.
  if (length == 0) length = std::strlen(text);
  try {
    // Held by a unique_ptr so the error returns and a failed allocation free the partly built
    // document.
    auto svg = std::make_unique<mvl_svg>();
    if (!Scanner(text, static_cast<size_t>(length), *svg).run()) {
      mvl::copy_error(err, err_size, "svg: too complex");
      return nullptr;
    }
    // Also reached when every element is unpainted or inside a definition. A document that is
    // returned thus has at least one shape.
    if (svg->shapes.empty()) {
      mvl::copy_error(err, err_size, "svg has no drawable geometry");
      return nullptr;
    }
    // The caller now owns the document and releases it with mvl_svg_free. It holds only numbers
    // and no views of the text, so the text may be freed at once.
    return svg.release();
  } catch (const std::bad_alloc&) {
    mvl::copy_error(err, err_size, "out of memory");
    return nullptr;
  }
}

mvl_svg* mvl_svg_load(const char* path, char* err, size_t err_size) {
  mvl::copy_error(err, err_size, "");
  std::vector<uint8_t> bytes;
  mvl::platform::ReadStatus status;
  try {
    status = mvl::platform::read_file(path, kMaxFileSize, bytes);
  } catch (const std::bad_alloc&) {
    mvl::copy_error(err, err_size, "out of memory");
    return nullptr;
  }
  if (status == mvl::platform::ReadStatus::too_large) {
    mvl::copy_error(err, err_size, "file too large");
    return nullptr;
  }
  if (status != mvl::platform::ReadStatus::ok) {
    mvl::format_error(err, err_size, "cannot open %s", path ? path : "(null)");
    return nullptr;
  }
  // Has to be caught here: passing length 0 on would make mvl_svg_parse look for a terminator that
  // these bytes do not have.
  if (bytes.empty()) {
    mvl::copy_error(err, err_size, "empty file");
    return nullptr;
  }
  return mvl_svg_parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), err, err_size);
}

void mvl_svg_free(mvl_svg* svg) { delete svg; }

// For a null document the outputs keep whatever they held before.
void mvl_svg_viewbox(const mvl_svg* svg, float* out_x, float* out_y, float* out_width, float* out_height) {
  if (!svg) return;
  if (out_x) *out_x = svg->vb_x;
  if (out_y) *out_y = svg->vb_y;
  if (out_width) *out_width = svg->vb_w;
  if (out_height) *out_height = svg->vb_h;
}

// The cast cannot overflow, since each shape holds at least one subpath and the reading budget
// allows at most 4000000 subpath starts and segments.
int32_t mvl_svg_shape_count(const mvl_svg* svg) { return svg ? static_cast<int32_t>(svg->shapes.size()) : 0; }
