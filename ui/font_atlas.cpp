// The glyph atlas: shelf packing of the glyph bitmaps beside a 2 x 2 white
// block, the glyph records, and the queries that draw and measure text.
#include "ui/font_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mvl::font {

int32_t atlas_width_for(float pixel_size) {
  int32_t want = 4 * static_cast<int32_t>(pixel_size);  // pixel size is at most 256
  int32_t w = 512;
  while (w < want) w *= 2;
  return w;
}

namespace {

// The shelf cursor; both passes walk the records with it so that they agree
// on every position.
struct Shelf {
  int32_t width;
  int32_t x = 3;
  int64_t y = 1;
  int32_t height = 0;

  void place(int32_t w, int32_t h, int32_t* out_x, int64_t* out_y) {
    if (x + w + 1 >= width) {
      y += height + 1;
      x = 1;
      height = 0;
    }
    *out_x = x;
    *out_y = y;
    x += w + 1;
    if (h > height) height = h;
  }
};

int32_t pow2_at_least(int64_t v) {
  int64_t p = 2;
  while (p < v) p *= 2;
  return static_cast<int32_t>(p);
}

}  // namespace

void pack_atlas(mvl_font& font, std::vector<GlyphBitmap>& bitmaps) {
  const int32_t width = atlas_width_for(font.pixel_size);
  Shelf sizing{width};
  for (const GlyphBitmap& b : bitmaps) {
    int32_t x;
    int64_t y;
    sizing.place(b.w, b.h, &x, &y);
  }
  // Only a caller asking for tens of thousands of code points reaches the
  // bound; glyphs that would land below it get no record and draw as '?'.
  const int32_t height = pow2_at_least(std::min<int64_t>(sizing.y + sizing.height + 1, kMaxAtlasHeight));

  font.atlas_width = width;
  font.atlas_height = height;
  font.atlas.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  font.atlas[0] = font.atlas[1] = 255;
  font.atlas[static_cast<size_t>(width)] = font.atlas[static_cast<size_t>(width) + 1] = 255;
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  font.white_u = 1.0f / fw;
  font.white_v = 1.0f / fh;

  Shelf shelf{width};
  font.glyphs.reserve(bitmaps.size());
  for (GlyphBitmap& b : bitmaps) {
    int32_t x;
    int64_t y;
    shelf.place(b.w, b.h, &x, &y);
    if (y + b.h > height) continue;
    for (int32_t row = 0; row < b.h; ++row) {
      std::memcpy(&font.atlas[static_cast<size_t>(y + row) * static_cast<size_t>(width) + static_cast<size_t>(x)],
                  &b.pixels[static_cast<size_t>(row) * static_cast<size_t>(b.w)], static_cast<size_t>(b.w));
    }
    mvl_glyph g;
    g.codepoint = b.codepoint;
    g.u0 = static_cast<float>(x) / fw;
    g.v0 = static_cast<float>(y) / fh;
    g.u1 = static_cast<float>(x + b.w) / fw;
    g.v1 = static_cast<float>(y + b.h) / fh;
    g.x0 = static_cast<float>(b.bx);
    g.y0 = -static_cast<float>(b.by + b.h);
    g.x1 = static_cast<float>(b.bx + b.w);
    g.y1 = -static_cast<float>(b.by);
    g.advance = b.advance;
    font.glyphs[b.codepoint] = g;  // a code point listed twice: the later wins
    b.pixels = std::vector<uint8_t>();
  }
}

}  // namespace mvl::font

extern "C" {

const mvl_glyph* mvl_font_glyph(const mvl_font* font, uint32_t codepoint) {
  if (!font) return nullptr;
  auto it = font->glyphs.find(codepoint);
  if (it != font->glyphs.end()) return &it->second;
  it = font->glyphs.find('?');
  return it != font->glyphs.end() ? &it->second : nullptr;
}

float mvl_font_measure(const mvl_font* font, const char* utf8, uint32_t* out_count) {
  if (!font || !utf8) return 0.0f;
  float width = 0.0f;
  uint32_t count = 0, pos = 0;
  // A decoded 0 (the end, or an overlong NUL) ends the text.
  for (uint32_t cp = mvl_utf8_next(utf8, &pos); cp != 0; cp = mvl_utf8_next(utf8, &pos)) {
    const mvl_glyph* g = mvl_font_glyph(font, cp);
    if (!g) continue;
    width += g->advance;
    ++count;
  }
  if (out_count) *out_count = count;
  return width;
}

float mvl_font_line_height(const mvl_font* font) {
  return font ? (font->ascender - font->descender + font->line_gap) * font->scale : 0.0f;
}

float mvl_font_ascent(const mvl_font* font) { return font ? font->ascender * font->scale : 0.0f; }

void mvl_font_white_uv(const mvl_font* font, float* out_u, float* out_v) {
  if (out_u) *out_u = font ? font->white_u : 0.0f;
  if (out_v) *out_v = font ? font->white_v : 0.0f;
}

const uint8_t* mvl_font_atlas(const mvl_font* font, int32_t* out_width, int32_t* out_height) {
  if (out_width) *out_width = font ? font->atlas_width : 0;
  if (out_height) *out_height = font ? font->atlas_height : 0;
  return font ? font->atlas.data() : nullptr;
}

const uint8_t* mvl_font_atlas_rgba(mvl_font* font, int32_t* out_width, int32_t* out_height) {
  if (out_width) *out_width = font ? font->atlas_width : 0;
  if (out_height) *out_height = font ? font->atlas_height : 0;
  if (!font) return nullptr;
  size_t texels = font->atlas.size();
  if (font->rgba.size() != texels * 4) {
    try {
      font->rgba.resize(texels * 4);
    } catch (const std::bad_alloc&) {
      font->rgba.clear();
      return nullptr;
    }
    for (size_t i = 0; i < texels; ++i) {
      uint8_t* t = &font->rgba[i * 4];
      t[0] = t[1] = t[2] = 255;
      t[3] = font->atlas[i];
    }
  }
  return font->rgba.data();
}

uint32_t mvl_utf8_next(const char* text, uint32_t* pos) {
  if (!text || !pos) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  uint32_t at = *pos;
  uint32_t b = s[at];
  if (b == 0) return 0;
  if (b < 0x80) {
    *pos = at + 1;
    return b;
  }
  int more;
  uint32_t value;
  if ((b & 0xE0) == 0xC0) {
    more = 1;
    value = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    more = 2;
    value = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    more = 3;
    value = b & 0x07;
  } else {
    *pos = at + 1;
    return 0xFFFD;
  }
  for (int i = 1; i <= more; ++i) {
    uint32_t c = s[at + i];  // stops at the NUL at the latest, never past it
    if ((c & 0xC0) != 0x80) {
      *pos = at + 1;
      return 0xFFFD;
    }
    value = value << 6 | (c & 0x3F);
  }
  *pos = at + 1 + static_cast<uint32_t>(more);
  return value;
}

}  // extern "C"
