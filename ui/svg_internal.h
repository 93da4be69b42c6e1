// What the SVG reader and rasteriser share: the document of cubic-segment
// shapes in user space, the affine transform, and the number reader that
// every numeric attribute, transform list and path goes through.
#pragma once

#include "ui/mvl_svg.h"

#include <cstdint>
#include <vector>

namespace mvl::svg {

struct Pt {
  float x = 0, y = 0;
};

// One cubic that starts where the previous segment (or the subpath) ends.
struct Seg {
  Pt c1, c2, end;
};

struct SubPath {
  Pt start;
  std::vector<Seg> segs;
  uint8_t closed = 0;
};

enum LineCap : int32_t { kCapButt = 0, kCapRound = 1, kCapSquare = 2 };
enum LineJoin : int32_t { kJoinMiter = 0, kJoinRound = 1, kJoinBevel = 2 };

struct SvgShape {
  std::vector<SubPath> subpaths;  // already mapped through the element's transform
  Pt lo, hi;  // the box of every start and control point of the subpaths
  uint8_t fill = 1;
  uint8_t even_odd = 0;
  uint8_t stroke = 0;
  float stroke_width = 1;  // user units, scaled by the transform
  int32_t line_cap = kCapButt;
  int32_t line_join = kJoinMiter;
  float miter_limit = 4;
};

// Maps (x, y) to (a x + c y + e, b x + d y + f).
struct Mat {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// A then B composed so that B applies first.
Mat mat_mul(const Mat& A, const Mat& B);
Pt mat_apply(const Mat& m, Pt p);

// Separators and white space as SVG's number lists and path data use them.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Reads numbers one by one from [p, end); a NUL also ends the text.
struct NumReader {
  const char* p;
  const char* end;

  NumReader(const char* begin, const char* stop);
  void skip_separators();
  bool at_end() const { return p >= end; }
  // One decimal number after any separators. On failure (no number there, or
  // one that is not finite in f32) the cursor stays on the first character
  // after the separators.
  bool number(float* out);
};

// The subpaths of one element's outline as it is built: straight and
// quadratic pieces become cubics, arcs become up to eight cubics. Each
// subpath start and each segment takes one unit of `room`; once it is used
// up nothing more is added and full() tells.
class PathBuilder {
 public:
  explicit PathBuilder(uint64_t room = UINT64_MAX) : room_(room) {}

  std::vector<SubPath> subpaths;

  Pt current() const { return cur_; }
  bool full() const { return full_; }
  uint64_t room() const { return room_; }
  // Starts a new subpath at p, even when the previous one is still empty.
  void move_to(Pt p);
  void line_to(Pt p);
  void cubic_to(Pt c1, Pt c2, Pt p);
  // Mirrors the last control point when the previous segment was a cubic.
  void smooth_cubic_to(Pt c2, Pt p);
  void quad_to(Pt q, Pt p);
  // Mirrors the last control point when the previous segment was a quadratic.
  void smooth_quad_to(Pt p);
  // SVG's endpoint arc from the current point to p.
  void arc_to(float rx, float ry, float rotation_deg, bool large_arc, bool sweep, Pt p);
  // Closes the open subpath; the current point returns to its start.
  void close();

 private:
  void open_if_needed();
  void add(Pt c1, Pt c2, Pt p);
  void clear_flags() { last_cubic_ = last_quad_ = false; }
  bool take();

  Pt cur_, start_, last_ctrl_;
  bool open_ = false;
  bool last_cubic_ = false, last_quad_ = false;
  uint64_t room_;
  bool full_ = false;
};

// The "d" attribute of a path: reads [p, end) into the builder, keeping
// everything read before the first thing it cannot read.
void read_path_data(const char* p, const char* end, PathBuilder& path);

// What one document may cost; a document past it is refused whole. Reading
// it: its subpath starts and segments. Drawing it: the flattened points and
// polygon edges, which are held in memory at once (`stored`), and the
// crossings of edges with sub-scanlines and the pixels added to, which take
// time only (`scan`: as much again, and 64 whole covers of the bitmap on
// top). Icons use a small part of either at every size the atlas draws (6 to
// 256 pixels).
inline constexpr uint64_t kSvgWorkBudget = 4000000;
inline constexpr uint64_t kSvgScanUnitsPerPixel = 256;

struct SvgLimits {
  uint64_t stored = kSvgWorkBudget;
  uint64_t scan = kSvgWorkBudget;
};

// The limits of drawing into a width x height bitmap (the scan part
// saturating).
SvgLimits svg_draw_limits(int32_t width, int32_t height);

// mvl_svg_rasterize within limits of its own: 0 with the output all 0 when
// the drawing would pass them.
int32_t rasterize_within(const mvl_svg* svg, uint8_t* out, int32_t width, int32_t height, float margin,
                         const SvgLimits& limits);

}  // namespace mvl::svg

struct mvl_svg {
  std::vector<mvl::svg::SvgShape> shapes;
  float vb_x = 0, vb_y = 0, vb_w = 24, vb_h = 24;
};
