// The UI context and the rules its files share: ids, the hover test, the
// active-widget rules, the quad appender and the layout helpers. The widget,
// text field, own window and dock files build on these.
#pragma once

#include "ui/mvl_ui.h"

#include <cstdint>
#include <new>
#include <vector>

struct mvl_ui {
  struct Batch {
    std::vector<mvl_ui_vertex> vertices;
    uint32_t texture = 0;
    float clip[4] = {0, 0, 1e9f, 1e9f};
    int32_t layer = 0;
  };
  // One clip rectangle; right and bottom edges exclusive.
  struct Clip {
    float x0, y0, x1, y1;
  };
  struct Root {
    uint64_t id;
    float x, y, w, h;
    int32_t layer;
  };
  struct ScrollFrame {
    uint64_t id;
    float x, y, w, h;
    float content_y;
  };
  struct ScrollOffset {
    uint64_t id;
    float offset;
    uint64_t seen;  // frame number of the last use
  };
  // The one text edit in progress (text and number fields).
  struct TextEdit {
    bool editing = false;
    uint64_t id = 0;
    char buffer[128] = {};
    uint32_t caret = 0, anchor = 0;
    bool numeric = false;
    bool drag_selecting = false;
    bool just_activated = false;
    float origin_x = 0, scroll_x = 0;
    bool dirty = false;  // the user changed the text since the edit started
    bool seen = false;   // the edited field was drawn in this frame
  };
  // An edit taken over this frame by a press on a field drawn before its
  // own: kept until the frame ends so that its field, drawn later, still
  // commits it.
  struct ReplacedEdit {
    uint64_t id = 0;
    char buffer[128] = {};
    bool dirty = false;
  };
  struct Dropdown {
    uint64_t open_id = 0;
    int32_t highlight = -1;
    uint64_t opened_now = 0;
    bool seen = false;  // the open dropdown was drawn in this frame
  };
  struct Tooltip {
    char text[64] = {};
    float x = 0, y = 0;
    bool pending = false;
  };
  // The context's record of an own window; the list order is front to back.
  struct Win {
    uint64_t id = 0;
    char title[48] = {};
    float x = 0, y = 0, w = 0, h = 0;
    bool seen = false;
    int32_t side = 0, slot = 0;
    float extent = 0;
  };
  struct Windows {
    std::vector<Win> list;
    uint64_t moving = 0;
    float grab_x = 0, grab_y = 0;
    uint64_t resizing = 0;
    int32_t edges = 0;  // 1 left, 2 right, 4 top, 8 bottom
    float fixed_right = 0, fixed_bottom = 0;
    float resize_grab_x = 0, resize_grab_y = 0;
    bool blocked = false;  // a window in front holds the mouse
    int32_t nesting = 0;
    // Per begun window, the clip depth to return to at its end (kNoBodyClip
    // when it pushed none).
    std::vector<size_t> body_clips;
    float area_x = 0, area_y = 0, area_w = 0, area_h = 0;
    bool area_set = false;
    int32_t preview_slot = 0;
  };

  mvl_font* font = nullptr;
  uint32_t font_texture = 0;
  float white_u = 0, white_v = 0;
  mvl_ui_style style{};

  std::vector<Batch> batches;  // pooled: the first batch_count are this frame's
  size_t batch_count = 0;
  std::vector<mvl_ui_draw> draws;

  float display_w = 0, display_h = 0;
  mvl_ui_input input{};
  mvl_ui_input prev{};

  // Layout.
  float cursor_x = 0, cursor_y = 0;
  bool in_panel = false;
  float panel_x = 0, panel_y = 0, panel_w = 0;
  int32_t panel_clip_depth = 0;
  bool in_row = false;
  float row_h = 0, row_x = 0, row_y = 0;
  std::vector<ScrollFrame> scroll_frames;
  std::vector<ScrollOffset> scroll_offsets;

  uint64_t active_id = 0;
  bool wants_mouse = false;
  std::vector<Clip> clips;
  int32_t cursor_shape = 0;

  mvl_icons* icons = nullptr;
  uint32_t icon_texture = 0;
  TextEdit edit;
  ReplacedEdit replaced;

  bool popup_last = false;  // a popup was shown in the previous frame
  bool popup_now = false;   // ... in this one
  bool escape_taken = false;  // a widget used this frame's Escape

  std::vector<Root> roots;
  std::vector<uint64_t> root_stack;
  uint64_t hovered_root = 0;
  uint64_t candidate_id = 0;
  int32_t candidate_layer = -1;

  Dropdown dropdown;
  int32_t layer = 0;
  std::vector<int32_t> layer_stack;
  Tooltip tooltip;
  Windows windows;
  uint64_t frame = 0;

  // The one appender of textured rectangles: clips to the top clip rectangle
  // (moving the texture coordinates in proportion) and batches by texture
  // and layer.
  void quad(uint32_t texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
            uint32_t colour);
  // The batch that the next vertices of this texture go to.
  Batch& batch_for(uint32_t texture);
  // The hover test of every widget: not blocked by a window in front, inside
  // the hovered root (when roots are open), inside the top clip rectangle
  // and inside the rectangle.
  bool inside(float x, float y, float w, float h) const;
};

namespace mvl::ui {

// Growing a frame container can fail only on exhausted memory; the frame then
// loses that piece of drawing instead of letting the failure cross the flat
// interface.
template <class F>
void guarded(F&& f) {
  try {
    f();
  } catch (const std::bad_alloc&) {
  }
}

inline constexpr uint64_t kIdMixX = 0x9E3779B1ull;
inline constexpr uint64_t kIdMixY = 0x9E37ull;
inline constexpr uint64_t kVectorPartMix = 0x9E3779B97F4A7C15ull;
inline constexpr uint32_t kTooltipBox = 0xF0101010u;
inline constexpr float kScrollNotch = 32.0f;
inline constexpr float kScrollBarWidth = 4.0f;
inline constexpr size_t kNoBodyClip = ~size_t{0};
inline constexpr float kScrollThumbMin = 16.0f;

// FNV-1a of the label with the program basis; a null label hashes
// `fixed_word` instead (null: nothing, like an empty label).
uint64_t label_hash(const char* label, const char* fixed_word);
// A widget's id: the label hash mixed with its position in quarter pixels.
uint64_t widget_id(const char* label, const char* fixed_word, float x, float y);
// A root's (or an own window's) id: the label hash alone, never 0.
uint64_t root_id(const char* name);

bool left_down(const mvl_ui* ui);
bool left_pressed(const mvl_ui* ui);  // held now, not in the previous snapshot

// Hovered: no popup shown last frame and `inside`; a hovered widget claims
// the mouse.
bool hover(mvl_ui* ui, float x, float y, float w, float h);

// The click rule of buttons: a press on the widget makes it active, a release
// over it while still active clicks. `pressed_look` is set while it is active
// and held, wherever the mouse is.
struct ClickState {
  bool hovered = false;
  bool clicked = false;
  bool pressed_look = false;
};
ClickState click_rule(mvl_ui* ui, uint64_t id, float x, float y, float w, float h);
// The drag rule: a press takes the active id; true while it is held.
bool drag_rule(mvl_ui* ui, uint64_t id, float x, float y, float w, float h, bool* hovered);

// This frame's Escape for the first widget that asks (an open menu or
// dropdown closes, a text edit ends): true once, when it was pressed.
bool take_escape(mvl_ui* ui);

// Popups: a shown popup blocks the mouse for every widget in the next frame;
// with `block_now` also for the widgets drawn after it in this frame.
void popup_shown(mvl_ui* ui, bool block_now);
// Sets the tooltip that mvl_ui_end draws (text cut to 63 bytes).
void tooltip_set(mvl_ui* ui, const char* text, float x, float y);

// A clip rectangle cut to the current one, and the stack cut back to a
// depth taken before pushing.
void clip_push_inside(mvl_ui* ui, float x0, float y0, float x1, float y1);
void clip_pop_to(mvl_ui* ui, size_t depth);
// Text at (x, y) cut to the box [x0, x1) x [y0, y1) (and the current clip):
// what a field shows of a text wider than itself.
void text_inside(mvl_ui* ui, float x0, float y0, float x1, float y1, float x, float y, const char* text,
                 uint32_t colour);

// Layout helpers of the widgets.
float line_height(const mvl_ui* ui);
float widget_height(const mvl_ui* ui);
float available_width(const mvl_ui* ui);
void next_rect(mvl_ui* ui, float w, float h, float* out_x, float* out_y);
float label_column(const mvl_ui* ui);
void field_rect(mvl_ui* ui, const char* label, float* out_x, float* out_y, float* out_w, float height);

// Icons of the attached atlas. The rectangle of a named icon (false without
// an atlas, a name or that icon), the atlas icon size (0 without an atlas),
// and an icon drawn at whole pixels (false, drawing nothing, when it has
// none, so that the caller draws its fallback).
bool icon_uv(const mvl_ui* ui, const char* name, float uv[4]);
float icon_size(const mvl_ui* ui);
bool icon_draw(mvl_ui* ui, const char* name, float x, float y, float size, uint32_t tint);

// A packed colour with its alpha byte replaced.
inline uint32_t with_alpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | alpha << 24; }

// The check mark of checkboxes and header boxes, scaled to a box of side b.
void draw_tick(mvl_ui* ui, float x, float y, float b, uint32_t colour);
// A chevron of two line segments through three points.
void draw_chevron(mvl_ui* ui, const float pts[6], float width, uint32_t colour);

// UTF-8 text in fixed buffers. A byte 0x80..0xBF continues a code point;
// carets and cuts never stop before one.
inline bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// The longest prefix of s[0, n) that does not end inside a code point.
size_t utf8_fit(const char* s, size_t n);
// Copies the len bytes of src into dst (size bytes), NUL-terminated and cut
// on a code point boundary when they do not fit.
void copy_text(char* dst, size_t size, const char* src, size_t len);
// Width of the text's first n bytes.
float prefix_width(const mvl_ui* ui, const char* text, size_t n);

// The one text edit engine behind text, rename and number fields. Returns 1
// when a live edit changed its text in this frame, or when a non-live edit
// whose text the user changed was committed into `buffer`. `done` (may be
// null) becomes 1 in the frame the edit ends by Return, Tab or a press
// outside. A text colour of 0 means the style's text colour.
int32_t text_field_impl(mvl_ui* ui, uint64_t id, float x, float y, float w, float h, char* buffer, size_t size,
                        bool numeric, bool live, int32_t* done, uint32_t colour, float inset);
// Starts editing field `id` with the text (at most `size` bytes read, cut
// to the edit buffer) wholly selected. An edit of another field is kept
// until the frame ends, so that its own field can still commit it.
void text_edit_start(mvl_ui* ui, uint64_t id, const char* text, size_t size, bool numeric);
// The caret position (a code point boundary) closest to mouse_x when the
// text starts at origin_x; the first of equally close ones.
uint32_t caret_at(const mvl_ui* ui, const char* text, float origin_x, float mouse_x);
// Frame end: an edit whose field was not drawn ends uncommitted; an open
// dropdown that was not drawn closes.
void text_edit_frame_end(mvl_ui* ui);
void dropdown_frame_end(mvl_ui* ui);

// Number text: "%.4g" without the locale (a magnitude below 0.0001 as 0),
// and the locale-free reader (the fallback for no number or one not finite
// as a float).
void num_fmt(char* buffer, size_t size, float value);
// The same as it is shown in `width` pixels: a number with an exponent
// that does not fit gives up significant digits (down to one), so that the
// exponent is never cut off.
void num_fmt_fit(const mvl_ui* ui, char* buffer, size_t size, float value, float width);
float num_parse(const char* text, float fallback);

// Docking of own windows to the dock area. dock_hit: the side a point is
// near (1 left, 2 right, 3 top, 4 bottom; 0 beyond 48 pixels; ties go left,
// right, top, bottom) and the third along it (1 first, 2 last, 0 middle).
// dock_stack: the records docked on a side by slot, then y, then x.
// dock_rect: the rectangle of window `id` on `side`: along the side its
// share of the stack by extents (a window not in the stack, a move's
// preview, the half or whole side of the preview slot), across it its own
// size against the side's edge.
int32_t dock_hit(const mvl_ui* ui, float x, float y, int32_t* out_slot);
std::vector<size_t> dock_stack(const mvl_ui* ui, int32_t side);
void dock_rect(const mvl_ui* ui, uint64_t id, int32_t side, float w, float h, float* out_x, float* out_y,
               float* out_w, float* out_h);

// Scroll offsets not used for this many frames are forgotten once the list
// holds more than kScrollKeep entries, so regions that move every frame (and
// so change id) cannot grow it for ever.
inline constexpr size_t kScrollKeep = 64;
inline constexpr uint64_t kScrollForgetFrames = 600;
void prune_scroll_offsets(mvl_ui* ui);

}  // namespace mvl::ui
