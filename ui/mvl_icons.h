/* The icon atlas: named square coverage bitmaps rasterised from SVG text and
 * packed into one texture. Thirty editor icons are built in ("move",
 * "rotate", ..., "file"); more can be added by name, and adding under an
 * existing name replaces the picture in its place.
 *
 * Adding only marks the atlas for packing; the rectangle, atlas and RGBA
 * queries pack it first, so rectangles fetched before an addition may be
 * stale (the UI asks for them by name every frame). The atlas belongs to one
 * thread. Every function tolerates a null atlas (queries give 0 or null).
 *
 *   mvl_icons* icons = mvl_icons_create(16.0f);
 *   int32_t w, h; const uint8_t* rgba = mvl_icons_atlas_rgba(icons, &w, &h);
 *   ... upload rgba as a linear texture, hand icons and its id to mvl_ui_set_icons ...
 *   float u0, v0, u1, v1; mvl_icons_uv(icons, "play", &u0, &v0, &u1, &v1);
 *   mvl_icons_free(icons);
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mvl_icons mvl_icons;

/* An atlas of the built-in icons at `icon_size` pixels (clamped to 6..256 and
 * rounded to a whole number). Null only when memory runs out. */
mvl_icons* mvl_icons_create(float icon_size);
void mvl_icons_free(mvl_icons* icons);

/* Rasterises the SVG text and adds or replaces the icon `name`. 1 on success;
 * 0 when the text cannot be parsed or drawn (nothing changes then). */
int32_t mvl_icons_add(mvl_icons* icons, const char* name, const char* svg_text);
/* The same with the text of a file (at most 16 MiB); 0 when it cannot be
 * read or is empty. */
int32_t mvl_icons_add_file(mvl_icons* icons, const char* name, const char* path);

int32_t mvl_icons_count(const mvl_icons* icons);
/* The name of icon `index` in insertion order, null past the end. */
const char* mvl_icons_name(const mvl_icons* icons, uint32_t index);
/* Icon size in pixels (a whole number). */
float mvl_icons_size(const mvl_icons* icons);

/* The icon's atlas rectangle through each non-null pointer; 1, or 0 when no
 * icon has that name (nothing written). */
int32_t mvl_icons_uv(mvl_icons* icons, const char* name, float* out_u0, float* out_v0, float* out_u1,
                     float* out_v1);

/* One coverage byte per texel, top row first; null when there are no icons.
 * Valid until the next addition. */
const uint8_t* mvl_icons_atlas(mvl_icons* icons, int32_t* out_width, int32_t* out_height);
/* The atlas as (255, 255, 255, coverage) texels, built when first asked for
 * after each packing. */
const uint8_t* mvl_icons_atlas_rgba(mvl_icons* icons, int32_t* out_width, int32_t* out_height);

#ifdef __cplusplus
}
#endif
