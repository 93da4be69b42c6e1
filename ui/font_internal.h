// What the font's files share: the font record, the bounds-checked view of
// the file, outline records and the reading, rasterising and packing steps.
#pragma once

#include "ui/mvl_font.h"

#include "platform/mvl_bytes.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace mvl::font {

// Every read of the font file goes through this view. A field that does not
// lie wholly inside the file reads as 0, so a damaged font gives missing or
// partial glyphs, never a read outside the buffer. Offsets are 64-bit so sums
// of file offsets cannot wrap.
class Reader {
 public:
  Reader() = default;
  Reader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  size_t size() const { return size_; }
  bool has(uint64_t offset, uint64_t n) const { return n <= size_ && offset <= size_ - n; }
  // Inline: a glyph's outline is read a byte at a time.
  uint8_t u8(uint64_t offset) const {
    ByteReader r(data_, size_);
    return r.seek(offset) ? r.u8() : 0;
  }
  int8_t i8(uint64_t offset) const { return static_cast<int8_t>(u8(offset)); }
  uint16_t u16(uint64_t offset) const {
    ByteReader r(data_, size_);
    return r.seek(offset) ? r.u16be() : 0;
  }
  int16_t i16(uint64_t offset) const { return static_cast<int16_t>(u16(offset)); }
  uint32_t u32(uint64_t offset) const {
    ByteReader r(data_, size_);
    return r.seek(offset) ? r.u32be() : 0;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct Point {
  float x = 0, y = 0;
  uint8_t on = 0;
};
using Contour = std::vector<Point>;

// A glyph's outline as the loader keeps it: the contours' points one after
// another in one list, contour k ending before ends[k]. Its lists only grow
// and are kept across the glyphs of a load, so that a glyph after the first
// costs no allocation; the reader's own working lists live here too.
struct Outline {
  std::vector<Point> points;  // [0, size) hold the outline; the rest is room
  size_t size = 0;
  std::vector<uint32_t> ends;
  std::vector<uint8_t> flags;  // the reader's: a simple glyph's flags
  std::vector<Point> raw;      // and its points before flattening

  void clear() {
    size = 0;
    ends.clear();
  }
  size_t contours() const { return ends.size(); }
  size_t begin_of(size_t k) const { return k ? ends[k - 1] : 0; }
  // Room for `more` points past `size`.
  Point* room(size_t more) {
    if (points.size() < size + more) points.resize(std::max(size + more, 2 * points.size()));
    return points.data() + size;
  }
};
// The tests' form of an outline, one vector per contour, made into one.
void to_outline(const std::vector<Contour>& contours, Outline& out);

// Bounds on what one top-level glyph may produce, so a hostile compound glyph
// (components of components, each repeated) cannot blow up time or memory.
struct Budget {
  uint64_t points = 0;      // polyline points appended so far
  uint64_t components = 0;  // compound components visited so far
};
inline constexpr uint64_t kMaxGlyphPoints = 1u << 16;
inline constexpr uint64_t kMaxGlyphComponents = 1u << 12;
inline constexpr int kMaxComponentDepth = 5;

inline constexpr float kMaxPixelSize = 256.0f;
inline constexpr int64_t kMaxAtlasHeight = 1 << 15;
inline constexpr uint64_t kMaxFontFileBytes = 256ull << 20;

}  // namespace mvl::font

struct mvl_font {
  // Reading half.
  std::vector<uint8_t> file;
  mvl::font::Reader reader;
  uint64_t glyf = 0, loca = 0, cmap = 0, hmtx = 0;
  int32_t loca_format = 0;
  uint16_t glyph_count = 0;
  uint16_t hmetric_count = 0;
  float units_per_em = 1000.0f;
  float scale = 0.0f;
  float ascender = 0.0f, descender = 0.0f, line_gap = 0.0f;
  uint64_t cmap_subtable = 0;  // chosen encoding subtable, 0 when none

  // Rendering half.
  float pixel_size = 0.0f;
  std::vector<uint8_t> atlas;
  std::vector<uint8_t> rgba;
  int32_t atlas_width = 0, atlas_height = 0;
  float white_u = 0.0f, white_v = 0.0f;
  std::unordered_map<uint32_t, mvl_glyph> glyphs;
};

namespace mvl::font {

// Reading (font_truetype.cpp).
uint64_t find_table(const Reader& reader, const char tag[4]);
// Opens the tables and reads the metrics; false with the failure text.
bool read_header(mvl_font& font, const char** failure);
uint32_t glyph_index(const mvl_font& font, uint32_t codepoint);
// The glyph's contours appended to `out`, in font units.
void load_outline(const mvl_font& font, uint32_t glyph, Outline& out, int depth, Budget& budget);
void load_contours(const mvl_font& font, uint32_t glyph, std::vector<Contour>& out, int depth, Budget& budget);
// Advance width in pixels.
float advance(const mvl_font& font, uint32_t glyph);
// Quadratic outline (implied on-curve points included) to a closed polyline,
// appended to out's points (no contour end is added).
void flatten_contour(const Point* points, size_t n, Outline& out);
void flatten_contour(const Point* points, size_t n, Contour& out);

// Rasterising and packing (font_raster.cpp, font_atlas.cpp).
struct GlyphBitmap {
  uint32_t codepoint = 0;
  int32_t w = 0, h = 0, bx = 0, by = 0;
  float advance = 0.0f;
  std::vector<uint8_t> pixels;  // w x h, top row first
};
// The rasteriser's working memory, kept across the glyphs of a load so that
// a glyph costs no allocations beyond its bitmap.
struct RasterScratch {
  struct Segment {
    float x0, y0, dx, dy;  // the edge's first point, and the differences to its second
  };
  // A run of edges going one way in y, from the first that crosses a
  // sample to the last, in the outline's order.
  struct Chain {
    uint32_t first, last;  // the samples it crosses
    uint32_t begin, end;   // its segments
    int32_t dir;           // +1 when y grows along the outline
    uint32_t cur;          // the segment of the last sample worked out (walked by dir)
    int64_t origin;        // where chain_x holds its crossing at sample 0 of the band
  };
  // A chain crossing the current row.
  struct Active {
    float x[4];          // its crossings at the row's four samples
    int32_t present[4];  // -1 at the samples it crosses, else 0
    int64_t origin;
    uint32_t first, last;
    int32_t dir;
    uint32_t chain;
  };
  struct Crossing {
    float x;
    int32_t dir;
  };
  std::vector<Segment> segments;       // one per edge, at its place in the outline
  std::vector<uint32_t> segment_lo;    // per segment: the first sample it crosses
  std::vector<uint32_t> segment_hi;    // per segment: the sample past its last
  std::vector<Chain> chains;           // by first sample
  std::vector<Active> active;          // in x order
  std::vector<float> chain_x;          // the chains' crossings over a band of rows
  std::vector<Crossing> crossings;     // of one sample, for rows taken sample by sample
  std::vector<int32_t> diff;           // the current row's coverage as differences
  bool sample_by_sample = false;       // every row one sample at a time (for the tests)
};

// Scales the outline to pixels and rasterises it; no bitmap when empty.
// Bitmaps are kept at most `max_side` pixels wide and high. The form with
// contours leaves them scaled.
void rasterise_glyph(Outline& outline, float scale, int32_t max_side, GlyphBitmap& out, uint64_t& budget,
                     RasterScratch& scratch);
void rasterise_glyph(std::vector<Contour>& contours, float scale, int32_t max_side, GlyphBitmap& out,
                     uint64_t& budget);
// Coverage of a w x h bitmap whose lower left corner is (bx, by), nonzero
// rule. Each row costs the edges it walks; the work `budget` of a whole load
// bounds what a hostile font can cost, far above any real font's need.
void rasterise(const Outline& outline, int32_t bx, int32_t by, int32_t w, int32_t h, std::vector<uint8_t>& out,
               uint64_t& budget, RasterScratch& scratch);
void rasterise(const std::vector<Contour>& contours, int32_t bx, int32_t by, int32_t w, int32_t h,
               std::vector<uint8_t>& out, uint64_t& budget, RasterScratch& scratch);
void rasterise(const std::vector<Contour>& contours, int32_t bx, int32_t by, int32_t w, int32_t h,
               std::vector<uint8_t>& out, uint64_t& budget);
inline constexpr uint64_t kMaxRasterWork = 1ull << 27;
int32_t atlas_width_for(float pixel_size);
// The widest and highest a glyph's bitmap may be at the pixel size (held to
// at most `kMaxPixelSize`).
int32_t max_glyph_side(float pixel_size);
void pack_atlas(mvl_font& font, std::vector<GlyphBitmap>& bitmaps);

// The whole load from bytes already in memory (the fuzz target's entry).
mvl_font* load_from_bytes(std::vector<uint8_t>&& bytes, float pixel_size, const uint32_t* ranges,
                          int32_t range_count, char* err, size_t err_size);

// The UI font search with its inputs made explicit: the MVL_FONT value (null
// or empty when unset) and the candidate paths.
mvl_font* load_ui(const char* env_font, const char* const* candidates, int candidate_count, float pixel_size,
                  char* err, size_t err_size);

}  // namespace mvl::font
