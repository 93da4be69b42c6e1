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
  };
  struct Dropdown {
    uint64_t open_id = 0;
    int32_t highlight = -1;
    uint64_t opened_now = 0;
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

  bool popup_last = false;  // a popup was shown in the previous frame
  bool popup_now = false;   // ... in this one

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

// Popups: a shown popup blocks the mouse for every widget in the next frame;
// with `block_now` also for the widgets drawn after it in this frame.
void popup_shown(mvl_ui* ui, bool block_now);
// Sets the tooltip that mvl_ui_end draws (text cut to 63 bytes).
void tooltip_set(mvl_ui* ui, const char* text, float x, float y);

// Layout helpers of the widgets.
float line_height(const mvl_ui* ui);
float widget_height(const mvl_ui* ui);
float available_width(const mvl_ui* ui);
void next_rect(mvl_ui* ui, float w, float h, float* out_x, float* out_y);
float label_column(const mvl_ui* ui);
void field_rect(mvl_ui* ui, const char* label, float* out_x, float* out_y, float* out_w, float height);

// Scroll offsets not used for this many frames are forgotten once the list
// holds more than kScrollKeep entries, so regions that move every frame (and
// so change id) cannot grow it for ever.
inline constexpr size_t kScrollKeep = 64;
inline constexpr uint64_t kScrollForgetFrames = 600;
void prune_scroll_offsets(mvl_ui* ui);

}  // namespace mvl::ui
