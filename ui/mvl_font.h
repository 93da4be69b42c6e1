/* The UI font: one TrueType file, rasterised once at a fixed pixel size into
 * a coverage atlas with a glyph record per code point, plus the UI's one
 * UTF-8 decoder.
 *
 * A font is complete when mvl_font_load returns and read-only afterwards; the
 * only later change is the RGBA copy that mvl_font_atlas_rgba builds on its
 * first call (not from two threads at once). Glyph pointers stay valid until
 * mvl_font_free. The UI context holds a font by pointer and must not outlive
 * it. Every function tolerates a null font (queries give 0 or null).
 *
 *   char err[256];
 *   mvl_font* f = mvl_font_load_ui(13.0f, err, sizeof err);
 *   if (!f) printf("font: %s\n", err);
 *   int32_t w, h; const uint8_t* rgba = mvl_font_atlas_rgba(f, &w, &h);
 *   ... upload rgba as a linear texture, hand f and its id to mvl_ui_create ...
 *   mvl_font_free(f);
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mvl_font mvl_font;

/* One rasterised code point. The quad is relative to the pen on the baseline,
 * in pixels, y growing downward; a glyph without pixels has x1 == x0. */
typedef struct mvl_glyph {
  uint32_t codepoint;
  float u0, v0, u1, v1;
  float x0, y0, x1, y1;
  float advance;
} mvl_glyph;

/* Loads a TrueType font at `pixel_size` (at least 2; sizes above 256 are
 * treated as 256) and rasterises `range_count` pairs of inclusive code point
 * ranges from `ranges` (null or 0: 32-126 and 160-255). Null on failure, with
 * the reason in `err` when it and `err_size` are given. */
mvl_font* mvl_font_load(const char* path, float pixel_size, const uint32_t* ranges, int32_t range_count,
                        char* err, size_t err_size);

/* The UI font: the file named by MVL_FONT, else the first loadable system
 * font of a fixed list. */
mvl_font* mvl_font_load_ui(float pixel_size, char* err, size_t err_size);

void mvl_font_free(mvl_font* font);

/* The code point's record, else that of '?', else null. */
const mvl_glyph* mvl_font_glyph(const mvl_font* font, uint32_t codepoint);

/* Sum of the advances of the text's code points (looked up like
 * mvl_font_glyph); the number measured goes to `out_count` when given. */
float mvl_font_measure(const mvl_font* font, const char* utf8, uint32_t* out_count);

float mvl_font_line_height(const mvl_font* font);
float mvl_font_ascent(const mvl_font* font);

/* Atlas coordinates of the centre of the 2 x 2 white block. */
void mvl_font_white_uv(const mvl_font* font, float* out_u, float* out_v);

/* One coverage byte per texel, row 0 at the top. */
const uint8_t* mvl_font_atlas(const mvl_font* font, int32_t* out_width, int32_t* out_height);

/* The atlas as (255, 255, 255, coverage) texels, built on the first call. */
const uint8_t* mvl_font_atlas_rgba(mvl_font* font, int32_t* out_width, int32_t* out_height);

/* Decodes the code point at byte `*pos` and moves `*pos` past it. Returns 0 at
 * the terminating NUL (position left alone) and for null arguments; malformed
 * bytes give U+FFFD and move by one byte. */
uint32_t mvl_utf8_next(const char* text, uint32_t* pos);

#ifdef __cplusplus
}
#endif
