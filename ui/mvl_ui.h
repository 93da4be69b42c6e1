/* The immediate-mode UI: every frame the host fills an input snapshot, calls
 * mvl_ui_begin, draws panels and widgets in drawing order, and calls
 * mvl_ui_end; the context turns the frame's quads into a few draw records
 * batched by (texture, layer) and sorted by layer, with clipping already
 * applied to the vertices. No widget objects persist; the context keeps only
 * the previous snapshot, the active widget, the hovered root, scroll offsets,
 * popup flags, the open dropdown, the text edit and the own windows.
 *
 * The context belongs to the thread that runs the frame and holds the font
 * (and icon atlas) by pointer without owning it. Every function tolerates a
 * null context: procedures do nothing, queries give 0 or null.
 *
 *   mvl_ui* ui = mvl_ui_create(font, font_texture_id);
 *   mvl_ui_begin(ui, 1440, 810, &input);
 *   mvl_ui_panel_begin(ui, 10, 10, 300, 200, "Settings"); ... mvl_ui_panel_end(ui);
 *   mvl_ui_end(ui);
 *   const mvl_ui_draw* draws; uint32_t n = mvl_ui_draws(ui, &draws);
 */
#pragma once

#include "ui/mvl_font.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mvl_ui mvl_ui;
typedef struct mvl_icons mvl_icons;

/* Input of one frame, filled by the host. Key fields count the key's presses
 * in this frame (0 in the others), auto-repeats included: Left, Right,
 * BackSpace and Delete in a text edit and Up and Down in an open dropdown act
 * once per press, the others once for any count. Button presses are derived
 * from the previous snapshot. */
typedef struct mvl_ui_input {
  float mouse_x, mouse_y; /* window pixels, origin top left, y down */
  int32_t mouse_left;
  int32_t mouse_right;
  float wheel; /* notches, positive when turned away from the user */
  uint32_t typed[8]; /* code points typed this frame; the first 0 ends the list */
  int32_t key_backspace;
  int32_t key_return;
  int32_t key_tab;
  int32_t key_left, key_right, key_home, key_end, key_delete, key_escape;
  int32_t key_up, key_down;
  int32_t shift;
  int32_t ctrl; /* not consulted by the toolkit */
  int32_t select_all;
  int32_t double_click;
} mvl_ui_input;

/* The live style (mvl_ui_style_of). Colours are packed 0xAABBGGRR.
 *
 * The editor's view of this record lists 19 words under other names; by
 * meaning they map onto these fields as: panel background = panel_bg,
 * border = border, text = text, dim text = text_dim, button = button, button
 * hover = button_hover, accent (pressed look) = button_active, selection =
 * accent, field background = field_bg, padding = margin, spacing = spacing,
 * border width = border_width, header = tab, active header = tab_hover, bar
 * background = tab_bar, shadow = shadow, label column width = label_width,
 * extra widget height = widget_extra. Its word 11 stays 0 and has no field
 * here; code names fields, never positions. */
typedef struct mvl_ui_style {
  uint32_t panel_bg;
  uint32_t border;
  uint32_t text;
  uint32_t text_dim;
  uint32_t button;
  uint32_t button_hover;
  uint32_t button_active;
  uint32_t accent;
  uint32_t field_bg;
  float margin;
  float spacing;
  float border_width;
  uint32_t tab;
  uint32_t tab_hover;
  uint32_t tab_bar;
  uint32_t shadow;
  float label_width;  /* 0 or less means 62 */
  float widget_extra; /* added to the line height for the standard widget height */
} mvl_ui_style;

typedef struct mvl_ui_vertex {
  float x, y;
  float u, v;
  uint32_t colour;
} mvl_ui_vertex;

/* One draw record: a triangle list in one texture. The clip rectangle is
 * always (0, 0, 1e9, 1e9): clipping is already in the vertices. */
typedef struct mvl_ui_draw {
  const mvl_ui_vertex* vertices;
  uint32_t count;
  uint32_t texture;
  float clip_x0, clip_y0, clip_x1, clip_y1;
} mvl_ui_draw;

/* Layers in use (higher draws later): 0 default, 1 docked panels, 2 + index
 * own windows, 201 + z floating dock windows, 4096 a dragged dock tab, 8192
 * dropdown lists, 0xFFFFF popup menus, 0x100000 the tooltip. */
enum {
  MVL_UI_LAYER_DOCK = 1,
  MVL_UI_LAYER_WINDOW = 2,
  MVL_UI_LAYER_FLOATING = 201,
  MVL_UI_LAYER_DRAG_TAB = 4096,
  MVL_UI_LAYER_DROPDOWN = 8192,
  MVL_UI_LAYER_POPUP = 0xFFFFF,
  MVL_UI_LAYER_TOOLTIP = 0x100000
};

/* Cursor shapes for mvl_ui_cursor. */
enum {
  MVL_UI_CURSOR_ARROW = 0,
  MVL_UI_CURSOR_TEXT = 1,
  MVL_UI_CURSOR_RESIZE_H = 2,
  MVL_UI_CURSOR_RESIZE_V = 3,
  MVL_UI_CURSOR_RESIZE_NWSE = 4,
  MVL_UI_CURSOR_RESIZE_NESW = 5
};

/* A popup menu's state, owned by the caller: the requested top-left corner
 * and the open flag (closed when zero). */
typedef struct mvl_ui_popup {
  float x, y;
  int32_t open;
} mvl_ui_popup;

/* One row of a popup menu; icon and shortcut may be null. */
typedef struct mvl_ui_menu_item {
  const char* icon;
  const char* label;
  const char* shortcut;
} mvl_ui_menu_item;

/* An own window, described by the caller and read and written by
 * mvl_ui_window_begin. Free: x, y, w, h is its rectangle. Docked (side 1
 * left, 2 right, 3 top, 4 bottom of the dock area): w or h is its size
 * across the side; slot 1 and 2 put it in the first or last third of the
 * side, 0 in the middle. A minimum of 0 or less means 120 by 60. `clicked`
 * becomes 1 when the title button is pressed; the caller clears it. */
typedef struct mvl_ui_window {
  float x, y, w, h;
  int32_t collapsed;
  int32_t open; /* 0: not shown at all */
  float min_w, min_h;
  int32_t dock_side;
  int32_t dock_slot;
  int32_t frameless; /* no title text, no body fill, no claim of the mouse */
  int32_t clicked;
} mvl_ui_window;

#if defined(__GNUC__) || defined(__clang__)
#define MVL_UI_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define MVL_UI_PRINTF(fmt, args)
#endif

/* Context. */
mvl_ui* mvl_ui_create(mvl_font* font, uint32_t font_texture);
void mvl_ui_destroy(mvl_ui* ui);
mvl_ui* mvl_ui_font_set(mvl_ui* ui, mvl_font* font, uint32_t font_texture);
mvl_ui_style* mvl_ui_style_default(mvl_ui_style* style);
mvl_ui_style* mvl_ui_style_of(mvl_ui* ui);
void mvl_ui_set_icons(mvl_ui* ui, mvl_icons* icons, uint32_t icon_texture);

/* Frame. The records and their vertices stay valid until the next begin. */
void mvl_ui_begin(mvl_ui* ui, float display_width, float display_height, const mvl_ui_input* input);
void mvl_ui_end(mvl_ui* ui);
uint32_t mvl_ui_draws(const mvl_ui* ui, const mvl_ui_draw** out_records);

/* Input as the widgets see it. */
void mvl_ui_mouse(const mvl_ui* ui, float* out_x, float* out_y, int32_t* out_down, int32_t* out_pressed);
float mvl_ui_wheel(const mvl_ui* ui);
int32_t mvl_ui_right_down(const mvl_ui* ui);
int32_t mvl_ui_right_pressed(const mvl_ui* ui);
/* 1 when the UI used the mouse this frame; the host routes the mouse to the
 * 3D view only when this is 0. */
int32_t mvl_ui_wants_mouse(const mvl_ui* ui);
void mvl_ui_claim_mouse(mvl_ui* ui);

/* Root areas decide which overlapping area owns the mouse: the topmost root
 * under the mouse at the end of a frame is the hovered one in the next. */
void mvl_ui_root_begin(mvl_ui* ui, const char* name, float x, float y, float w, float h);
void mvl_ui_root_end(mvl_ui* ui);
int32_t mvl_ui_root_hovered(const mvl_ui* ui, const char* name);

int32_t mvl_ui_popup_active(const mvl_ui* ui);
/* 1 while a popup holds the mouse from the widgets: one was shown in the
 * previous frame, or one is shown or a dropdown is open in this one. Hit
 * tests drawn by hand ask this where the toolkit's widgets test hover. */
int32_t mvl_ui_popup_blocking(const mvl_ui* ui);
int32_t mvl_ui_cursor(const mvl_ui* ui);
void mvl_ui_cursor_set(mvl_ui* ui, int32_t shape);
int32_t mvl_ui_text_active(const mvl_ui* ui);
/* 1 when a widget used this frame's Escape: it closed a popup menu or a
 * dropdown, or ended a text edit. The host asks before it takes Escape for
 * itself. */
int32_t mvl_ui_escape_taken(const mvl_ui* ui);
int32_t mvl_ui_num_editing(const mvl_ui* ui);

void mvl_ui_layer_push(mvl_ui* ui, int32_t layer);
void mvl_ui_layer_pop(mvl_ui* ui);
void mvl_ui_layer_set(mvl_ui* ui, int32_t layer);

/* Drawing, in window pixels, clipped to the top clip rectangle. */
void mvl_ui_rect(mvl_ui* ui, float x, float y, float w, float h, uint32_t colour);
void mvl_ui_rect_outline(mvl_ui* ui, float x, float y, float w, float h, float thickness, uint32_t colour);
void mvl_ui_line(mvl_ui* ui, float x0, float y0, float x1, float y1, float width, uint32_t colour);
void mvl_ui_text(mvl_ui* ui, float x, float y, const char* utf8, uint32_t colour);
float mvl_ui_text_width(const mvl_ui* ui, const char* utf8);

/* Layout: the cursor, rows, panels, scroll regions and clip rectangles. */
void mvl_ui_row(mvl_ui* ui, float height);
void mvl_ui_row_end(mvl_ui* ui);
void mvl_ui_spacing(mvl_ui* ui, float dy);
void mvl_ui_toolbar_gap(mvl_ui* ui, float gap);
void mvl_ui_panel_begin(mvl_ui* ui, float x, float y, float w, float h, const char* title);
void mvl_ui_panel_end(mvl_ui* ui);
float mvl_ui_panel_width(const mvl_ui* ui);
void mvl_ui_scroll_begin(mvl_ui* ui, const char* name, float height);
void mvl_ui_scroll_end(mvl_ui* ui);
void mvl_ui_clip_begin(mvl_ui* ui, float x, float y, float w, float h);
void mvl_ui_clip_end(mvl_ui* ui);

/* Widgets. Each lays itself out at the cursor (the _at calls at their own
 * rectangle), reacts to the mouse and keys and returns what happened. In a
 * row, buttons advance by their text width + 2 margins, icons and images by
 * their size, everything else by the available width. Labels marked
 * "required" below make the call do nothing when null. */
void mvl_ui_label(mvl_ui* ui, const char* text);
void mvl_ui_label_fmt(mvl_ui* ui, const char* format, ...) MVL_UI_PRINTF(2, 3); /* cut to 511 bytes */
int32_t mvl_ui_button(mvl_ui* ui, const char* label);                            /* 1 on click */
int32_t mvl_ui_toggle_button(mvl_ui* ui, const char* label, int32_t on);         /* label required */
int32_t mvl_ui_checkbox(mvl_ui* ui, const char* label, int32_t* value);          /* 1 when flipped */
/* 1 when dragging changed the value; nothing for min >= max. */
int32_t mvl_ui_slider(mvl_ui* ui, const char* label, float* value, float min, float max);
void mvl_ui_progress(mvl_ui* ui, float fraction, const char* text);
void mvl_ui_separator(mvl_ui* ui);
/* Section header (label required): 1 when `open` was toggled, 2 when the
 * enable box (shown when `enabled` is given) was toggled, else 0. */
int32_t mvl_ui_header(mvl_ui* ui, const char* label, int32_t* open, int32_t* enabled);
int32_t mvl_ui_header_icon(mvl_ui* ui, const char* icon, const char* label, int32_t* open, int32_t* enabled);

/* Icons of the attached atlas (size 0 or less: the atlas size; tint 0: the
 * text colour), drawn at whole pixels. */
void mvl_ui_icon(mvl_ui* ui, const char* name, float size, uint32_t tint);
void mvl_ui_icon_at(mvl_ui* ui, const char* name, float x, float y, float size, uint32_t tint);
int32_t mvl_ui_has_icon(const mvl_ui* ui, const char* name);
/* A square button; without the icon it shows the tooltip text. Hovered with
 * the button up it sets the tooltip (cut to 63 bytes). 1 on click. */
int32_t mvl_ui_icon_button(mvl_ui* ui, const char* icon, const char* tooltip, int32_t toggled);

/* Tree rows (label required), indented 12 px per depth; a press on the fold
 * arrow flips *open and returns 0. mvl_ui_tree_item: 1 for a left press on
 * the row. _ex: bit 0 (1) a left press, bit 1 (2) a right press. */
int32_t mvl_ui_tree_item(mvl_ui* ui, const char* label, int32_t depth, int32_t has_children, int32_t* open,
                         int32_t selected);
int32_t mvl_ui_tree_item_ex(mvl_ui* ui, const char* label, int32_t depth, int32_t has_children, int32_t* open,
                            int32_t selected);

/* Dropdown choice of an index into `items`; 1 when the choice changed. */
int32_t mvl_ui_option(mvl_ui* ui, const char* label, int32_t* index, const char* const* items, int32_t count);
int32_t mvl_ui_option_at(mvl_ui* ui, const char* id_label, float x, float y, float w, float h, int32_t* index,
                         const char* const* items, int32_t count);

/* Images (w 0 or less: the available width); colour 0 means white. */
void mvl_ui_image(mvl_ui* ui, uint32_t texture, float w, float h, float u0, float v0, float u1, float v1,
                  uint32_t colour);
int32_t mvl_ui_image_button(mvl_ui* ui, uint32_t texture, float w, float h, float u0, float v0, float u1, float v1);

/* Popup menus: open at a corner, then draw the menu every frame. Returns the
 * chosen row (the popup closes), -1 when a press outside or Escape closed
 * it, -2 otherwise (also for a closed popup). */
void mvl_ui_popup_open(mvl_ui_popup* popup, float x, float y);
void mvl_ui_popup_close(mvl_ui_popup* popup);
int32_t mvl_ui_popup_menu(mvl_ui* ui, mvl_ui_popup* popup, const mvl_ui_menu_item* items, uint32_t count);

/* Text fields. One field is edited at a time (mvl_ui_text_active); a press
 * starts editing with the whole text selected, Return, Tab or a press
 * outside ends it (done = 1), Escape ends it too (done stays 0). Edits are
 * live: the buffer gets the text every frame; 1 in a frame the text changed.
 * At most 127 bytes are edited; copies are cut on code point boundaries. */
int32_t mvl_ui_input_text(mvl_ui* ui, const char* label, char* buffer, size_t size);
int32_t mvl_ui_text_field(mvl_ui* ui, const char* id_label, float x, float y, float w, float h, char* buffer,
                          size_t size, int32_t* done);
/* Inline rename box of a tree row; starts editing (all selected) when no
 * edit is active. -1 bad arguments, 0 while editing (and after Escape), 1
 * when the edit ended or another field took over. */
int32_t mvl_ui_tree_rename(mvl_ui* ui, char* buffer, size_t size, int32_t depth);

/* Number fields show "%.4g"; typed text changes the value when an edit the
 * user changed is committed (Escape keeps the value). mvl_ui_num_field clamps
 * to [min, max] when min < max and has no drag handle (speed is unused); the
 * vector's X, Y, Z handles drag by speed (0 or less: 0.01) per pixel. Drag
 * boxes change by speed per pixel while held. 1 when a value changed. */
int32_t mvl_ui_num_field(mvl_ui* ui, const char* label, float* value, float speed, float min, float max,
                         const char* id_label);
int32_t mvl_ui_num_vec3(mvl_ui* ui, const char* label, float* xyz, float speed);
int32_t mvl_ui_drag_float(mvl_ui* ui, const char* label, float* value, float speed);
int32_t mvl_ui_drag_vec3(mvl_ui* ui, const char* label, float* xyz, float speed);

/* Own windows: a title bar with a collapse button, a body laid out like a
 * panel, moving, resizing from any edge, snapping to the display edges,
 * docking to a side of the dock area and a front-to-back order. Remembered
 * by the title. begin returns 1 when the body is shown; end closes what
 * begin opened, so it may follow every begin (also of a closed window). */
void mvl_ui_window_make(mvl_ui_window* window, float x, float y, float w, float h);
void mvl_ui_window_docked(mvl_ui_window* window, int32_t side, int32_t slot, float size);
int32_t mvl_ui_window_begin(mvl_ui* ui, const char* title, mvl_ui_window* window);
void mvl_ui_window_end(mvl_ui* ui);
/* 1 + the window's place from the back, 0 for no window of that title. */
int32_t mvl_ui_window_layer(const mvl_ui* ui, const char* title);
/* The frontmost window's title, or an empty text. */
const char* mvl_ui_window_front(const mvl_ui* ui);
/* The area windows dock to, for this frame and the next begin (else the
 * whole display), and the part of the display that windows hugging an edge
 * leave free (each pointer may be null). */
void mvl_ui_dock_area(mvl_ui* ui, float x, float y, float w, float h);
void mvl_ui_free_area(const mvl_ui* ui, float* out_x, float* out_y, float* out_w, float* out_h);

#ifdef __cplusplus
}
#endif
