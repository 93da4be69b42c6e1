/* The dock: named panels shown as tabs in a tree of two-way splits, plus
 * floating windows with trees of their own. The user drags splitters, drags
 * tabs between leaves, to the sides of leaves or out into new floating
 * windows, and closes or brings back panels through the tab menu (a right
 * press on a tab bar, or its menu glyph). The layout is saved and restored
 * as a short text ("dock 1", the main tree, "float" and "closed" lines).
 *
 * The dock belongs to the thread that runs the UI frame and keeps the UI
 * context given to mvl_dock_begin by pointer without owning it. Every
 * function tolerates a null dock and null names: procedures do nothing,
 * queries give 0.
 *
 *   mvl_dock* dock = mvl_dock_create();
 *   mvl_dock_add(dock, "Scene", 0, 0); mvl_dock_add(dock, "Hierarchy", 1, 0.18f);
 *   mvl_dock_begin(dock, ui, 0, 34, 1440, 752);
 *   if (mvl_dock_panel(dock, "Hierarchy", &x, &y, &w, &h)) { ... mvl_dock_panel_end(dock); }
 *   mvl_dock_end(dock);
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mvl_ui mvl_ui;
typedef struct mvl_dock mvl_dock;

/* Sides of mvl_dock_add: where a registered panel opens. */
enum {
  MVL_DOCK_TAB = 0,
  MVL_DOCK_LEFT = 1,
  MVL_DOCK_RIGHT = 2,
  MVL_DOCK_TOP = 3,
  MVL_DOCK_BOTTOM = 4
};

mvl_dock* mvl_dock_create(void);
void mvl_dock_destroy(mvl_dock* dock);

/* Registration, once per panel name (empty or registered names change
 * nothing). The panel opens at a side of the whole main tree taking `ratio`
 * of it (0.02 or less: 0.22; a side outside 0..4 counts as the bottom), as a
 * tab of the first leaf (side 0), or as a tab beside `next_to`. */
void mvl_dock_add(mvl_dock* dock, const char* name, int32_t side, float ratio);
void mvl_dock_add_tab(mvl_dock* dock, const char* name, const char* next_to);
/* Two panels that always share a leaf; a second call replaces the pair. */
void mvl_dock_lock_pair(mvl_dock* dock, const char* a, const char* b);
/* Closes a panel: it leaves the trees and joins the closed list. */
void mvl_dock_close(mvl_dock* dock, const char* name);
/* Discards the layout and the closed list and rebuilds from the
 * registrations, in registration order. */
void mvl_dock_reset(mvl_dock* dock);
/* Makes the panel the active tab of its leaf and raises its window. */
void mvl_dock_focus(mvl_dock* dock, const char* name);
/* 1 when the panel is not closed and is the active tab of its leaf. */
int32_t mvl_dock_visible(const mvl_dock* dock, const char* name);
/* 1 when the panel is not in the closed list (names never registered too). */
int32_t mvl_dock_is_open(const mvl_dock* dock, const char* name);
/* The number of registrations; writes the first `max` names (owned by the
 * dock) when `out_names` is given. */
uint32_t mvl_dock_panels(const mvl_dock* dock, const char** out_names, uint32_t max);

/* The frame: begin lays out, draws the tab bars and floating windows and
 * turns the mouse into layout changes; each visible panel is opened with
 * mvl_dock_panel (its content rectangle, its layer and a UI root named after
 * it) and closed with mvl_dock_panel_end; end draws the dragged tab or runs
 * the tab menu. */
void mvl_dock_begin(mvl_dock* dock, mvl_ui* ui, float x, float y, float w, float h);
int32_t mvl_dock_panel(mvl_dock* dock, const char* name, float* out_x, float* out_y, float* out_w, float* out_h);
void mvl_dock_panel_end(mvl_dock* dock);
void mvl_dock_end(mvl_dock* dock);

/* The layout text. to_text returns the full length (a null buffer measures)
 * and copies what fits with a terminating zero. from_text returns 0, or -1
 * (the layout unchanged) for a text without "dock " and a line feed after
 * it, without a readable main tree, or nested deeper than 256 nodes. dump
 * writes the main tree and "  floats=<n>", cut to the buffer. */
size_t mvl_dock_to_text(const mvl_dock* dock, char* buffer, size_t size);
int32_t mvl_dock_from_text(mvl_dock* dock, const char* text);
void mvl_dock_dump(const mvl_dock* dock, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif
