/* SVG drawings as coverage: a tolerant reader of the SVG subset that icon
 * themes and drawing programs write (paths, rects, circles, ellipses, lines,
 * polylines and polygons with their transforms, fills and strokes), and a
 * rasteriser that draws the result into an 8-bit coverage bitmap. Colours are
 * not kept: only whether each shape is filled and whether it is stroked.
 *
 * A parsed document is read-only; any number of threads may rasterise it at
 * once. Every function tolerates a null document.
 *
 *   char err[128];
 *   mvl_svg* svg = mvl_svg_parse(text, 0, err, sizeof err);
 *   if (!svg) printf("svg: %s\n", err);
 *   uint8_t pixels[16 * 16];
 *   mvl_svg_rasterize(svg, pixels, 16, 16, 1.0f);
 *   mvl_svg_free(svg);
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mvl_svg mvl_svg;

/* Reads `length` bytes of SVG text (0: the text is NUL-terminated). Null when
 * there is no text, nothing drawable came out of it, or its outlines hold
 * more segments than any drawing may flatten ("svg: too complex"), with the
 * reason in `err` when it and `err_size` are given (emptied first). Nothing
 * else inside the text is an error: what cannot be read is skipped. */
mvl_svg* mvl_svg_parse(const char* text, uint64_t length, char* err, size_t err_size);

/* Reads a whole file (at most 16 MiB) and parses it. */
mvl_svg* mvl_svg_load(const char* path, char* err, size_t err_size);

void mvl_svg_free(mvl_svg* svg);

/* The document's viewBox, written through each non-null pointer. */
void mvl_svg_viewbox(const mvl_svg* svg, float* out_x, float* out_y, float* out_width, float* out_height);

int32_t mvl_svg_shape_count(const mvl_svg* svg);

/* Draws the document into `out` (width x height coverage bytes, top row
 * first), its viewBox fitted and centred inside `margin` pixels on every
 * side. Returns 1 when drawn; 0 when refused: nothing is written for a null
 * document or output or a size of 0 or less, and the output is left all 0
 * for an empty viewBox, a margin that leaves no room, or a drawing whose
 * work would pass its bound (shapes outside the bitmap cost nothing; the
 * rest is counted as it is flattened, outlined and filled, and a drawing
 * past the bound is refused whole, with its work still small). */
int32_t mvl_svg_rasterize(const mvl_svg* svg, uint8_t* out, int32_t width, int32_t height, float margin);

#ifdef __cplusplus
}
#endif
