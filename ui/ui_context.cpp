// The UI context: creation, the frame protocol, ids, roots, the hover and
// active-widget rules, popups, layers and the finished frame's draw list.
#include "ui/ui_internal.h"

#include "platform/mvl_hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mvl::ui {

namespace {

// x 4, truncated toward zero into 32 bits; NaN gives 0 and huge values
// saturate instead of overflowing the conversion.
int64_t quarter_pixels(float v) {
  // Widening to double keeps the product from overflowing and makes it exact before truncation:
  // 10.3 and 10.4 both become 41, and -0.2 becomes 0.
  double q = static_cast<double>(v) * 4.0;
  // NaN has to leave here because it fails both range tests below and would reach the integer
  // cast, which is undefined for it.
  if (!(q == q)) return 0;
  if (q >= 2147483647.0) return 2147483647;
  if (q <= -2147483648.0) return -2147483648LL;
  return static_cast<int32_t>(q);
}

// The texture coordinate at a cut `dist` pixels in from an edge at `from`.
// A rectangle reaching to infinity gives inf x 0 there; its visible part is
// then a vanishing share of the whole, so the coordinate saturates at the
// far end (`span` away) instead of turning into NaN.
float cut_coord(float from, float per_pixel, float dist, float span) {
  float v = from + per_pixel * dist;
  // Only an overflow born in the product is repaired. When `from` or `span` is itself not finite
  // there is no sound far end to fall back on, so the raw result passes through.
  return std::isfinite(v) || !std::isfinite(from) || !std::isfinite(span) ? v : from + span;
}

// Half-open on both axes, so a point on the shared edge of two touching rectangles belongs to just
// one of them. A zero size or a NaN gives false.
bool point_in(float px, float py, float x, float y, float w, float h) {
  return px >= x && px < x + w && py >= y && py < y + h;
}

}  // namespace

// The fixed word stands in for a null label only; an empty label is hashed as it is. With both
// null the bare basis is returned.
uint64_t label_hash(const char* label, const char* fixed_word) {
  const char* text = label ? label : fixed_word;
  if (!text) return kFnvProgramBasis;
  return fnv1a64(text, std::strlen(text), kFnvProgramBasis);
}

// Mixes the label with the position, so two widgets with the same label in different places stay
// apart. The id is stable only while the widget keeps its quarter-pixel cell: one that moves in
// the middle of a press gets a new id and no longer matches `active_id`.
uint64_t widget_id(const char* label, const char* fixed_word, float x, float y) {
  uint64_t h = label_hash(label, fixed_word);
  uint64_t a = h ^ (static_cast<uint64_t>(quarter_pixels(x)) * kIdMixX);
  uint64_t b = static_cast<uint64_t>(quarter_pixels(y)) * kIdMixY;
  uint64_t id = a ^ b;
  // Zero means "no widget" in `active_id`, so it is never handed out.
  return id ? id : 1;
}

// Unlike a widget id this leaves the position out, so a root that moves between frames still
// matches `hovered_root`. Zero is kept free there for "no root".
uint64_t root_id(const char* name) {
  uint64_t h = label_hash(name, "root");
  return h ? h : 1;
}

bool left_down(const mvl_ui* ui) { return ui->input.mouse_left != 0; }
// True just for the frame in which the button goes down; `prev` is the input that mvl_ui_begin put
// aside from the frame before.
bool left_pressed(const mvl_ui* ui) { return ui->input.mouse_left != 0 && ui->prev.mouse_left == 0; }

// The first caller in a frame gets the key and later ones are refused, so one press closes one
// thing. mvl_ui_begin resets the flag.
bool take_escape(mvl_ui* ui) {
  if (!ui->input.key_escape || ui->escape_taken) return false;
  ui->escape_taken = true;
  return true;
}

// A popup shown last frame turns every hover off here, while a popup's own content can call
// `inside` directly. Success also claims the mouse for the UI.
bool hover(mvl_ui* ui, float x, float y, float w, float h) {
  if (ui->popup_last || !ui->inside(x, y, w, h)) return false;
  ui->wants_mouse = true;
  return true;
}

// A click takes two events: the press over the widget stores its id, and the release over the same
// widget reports it. Pressing on A and releasing on B clicks neither, since B finds A's id in
// `active_id`. This relies on mvl_ui_end clearing `active_id` only after the widgets of the
// release frame have run.
ClickState click_rule(mvl_ui* ui, uint64_t id, float x, float y, float w, float h) {
  ClickState s;
  s.hovered = hover(ui, x, y, w, h);
  if (s.hovered) {
    if (!left_down(ui) && ui->active_id == id) {
      s.clicked = true;
      ui->active_id = 0;
    } else if (left_pressed(ui)) {
      // Where widgets overlap, the one called later overwrites the id and so gets the click.
      ui->active_id = id;
    }
  } else if (ui->active_id == id && !left_down(ui)) {
    // Released outside: the press is dropped without a click.
    ui->active_id = 0;
  }
  // Hover is not part of this test, so the widget keeps its pressed look while the pointer is
  // dragged off it with the button held.
  s.pressed_look = ui->active_id == id && left_down(ui);
  return s;
}

// Once started, the drag goes on outside the rectangle until the button is up. The id is not
// cleared here; mvl_ui_end does that on release.
bool drag_rule(mvl_ui* ui, uint64_t id, float x, float y, float w, float h, bool* hovered) {
  bool hov = hover(ui, x, y, w, h);
  if (hovered) *hovered = hov;
  if (hov && left_pressed(ui)) ui->active_id = id;
  return ui->active_id == id && left_down(ui);
}

// `popup_now` turns into `popup_last` at the next mvl_ui_begin, so by default other widgets lose
// their hover one frame later. With `block_now`, widgets called later in this same frame lose it
// too.
void popup_shown(mvl_ui* ui, bool block_now) {
  ui->popup_now = true;
  if (block_now) ui->popup_last = true;
}

// The text is copied, so the caller's buffer need not outlive the call. The last call in a frame
// wins, and drawing waits until mvl_ui_end.
void tooltip_set(mvl_ui* ui, const char* text, float x, float y) {
  if (!text) return;
  std::strncpy(ui->tooltip.text, text, sizeof ui->tooltip.text - 1);
  // strncpy writes no terminator when the text fills the buffer.
  ui->tooltip.text[sizeof ui->tooltip.text - 1] = 0;
  ui->tooltip.x = x;
  ui->tooltip.y = y;
  ui->tooltip.pending = true;
}

void prune_scroll_offsets(mvl_ui* ui) {
  auto& list = ui->scroll_offsets;
  // Old offsets are kept as long as the list is small; age counts only once it grows past the
  // limit.
  if (list.size() <= kScrollKeep) return;
  const uint64_t now = ui->frame;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [now](const mvl_ui::ScrollOffset& s) { return now - s.seen > kScrollForgetFrames; }),
             list.end());
}

}  // namespace mvl::ui

using namespace mvl::ui;
using mvl::ui::cut_coord;

bool mvl_ui::inside(float x, float y, float w, float h) const {
  const float mx = input.mouse_x, my = input.mouse_y;
  if (windows.blocked) return false;
  // `hovered_root` was settled at the end of the previous frame, so a new root gets no mouse input
  // in its first frame. A match anywhere on the stack will do: content of a nested root also
  // responds when an enclosing root is the hovered one. Widgets outside any root skip the test.
  if (!root_stack.empty() && std::find(root_stack.begin(), root_stack.end(), hovered_root) == root_stack.end())
    return false;
  // The part of a widget that is cut away must not react to the mouse. Only the innermost clip is
  // looked at, as in `quad`.
  if (!clips.empty()) {
    const Clip& c = clips.back();
    if (!(mx >= c.x0 && mx < c.x1 && my >= c.y0 && my < c.y1)) return false;
  }
  return mvl::ui::point_in(mx, my, x, y, w, h);
}

mvl_ui::Batch& mvl_ui::batch_for(uint32_t texture) {
  if (batch_count > 0) {
    // Only the newest batch may be extended. Textures A, B, A on one layer give three batches;
    // joining the two A runs would change what is painted over what.
    Batch& last = batches[batch_count - 1];
    if (last.texture == texture && last.layer == layer) return last;
  }
  // Entries past `batch_count` are left from earlier frames and are reused along with their vertex
  // storage. Growing the vector can move the batches, so a returned reference must not be kept
  // across another call.
  if (batch_count == batches.size()) batches.emplace_back();
  Batch& b = batches[batch_count++];
  b.vertices.clear();
  b.texture = texture;
  b.layer = layer;
  b.clip[0] = 0;
  b.clip[1] = 0;
  // The record's own clip is left practically unbounded because the clip stack is applied to the
  // vertices before they get here.
  b.clip[2] = 1e9f;
  b.clip[3] = 1e9f;
  return b;
}

void mvl_ui::quad(uint32_t texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                  uint32_t colour) {
  // A rectangle with a NaN corner covers nothing meaningful; keep it out of
  // the renderer's vertex stream.
  if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return;
  if (!clips.empty()) {
    const Clip& c = clips.back();
    if (x1 <= c.x0 || x0 >= c.x1 || y1 <= c.y0 || y0 >= c.y1) return;
    // Texture change per pixel, taken before any edge moves. A zero extent would divide by zero,
    // so the plain difference is used instead.
    const float du = x1 != x0 ? (u1 - u0) / (x1 - x0) : u1 - u0;
    const float dv = y1 != y0 ? (v1 - v0) / (y1 - y0) : v1 - v0;
    // The cuts below overwrite u0 and v0 first, and the far-edge cuts still need the uncut values
    // for their span.
    const float su0 = u0, su1 = u1, sv0 = v0, sv1 = v1;
    if (x0 < c.x0) {
      u0 = cut_coord(su0, du, c.x0 - x0, su1 - su0);
      x0 = c.x0;
    }
    if (x1 > c.x1) {
      // Measured back from the right edge, hence the negated rate. A quad from 0 to 100 with u 0
      // to 1, clipped to 20..80, has a rate of 0.01 and ends up with u 0.2 to 0.8.
      u1 = cut_coord(su1, -du, x1 - c.x1, su0 - su1);
      x1 = c.x1;
    }
    if (y0 < c.y0) {
      v0 = cut_coord(sv0, dv, c.y0 - y0, sv1 - sv0);
      y0 = c.y0;
    }
    if (y1 > c.y1) {
      v1 = cut_coord(sv1, -dv, y1 - c.y1, sv0 - sv1);
      y1 = c.y1;
    }
  }
  guarded([&] {
    Batch& b = batch_for(texture);
    // Two triangles sharing the diagonal from (x0, y0) to (x1, y1), written out as six vertices
    // without an index list.
    const mvl_ui_vertex v[6] = {{x0, y0, u0, v0, colour}, {x1, y0, u1, v0, colour}, {x1, y1, u1, v1, colour},
                                {x0, y0, u0, v0, colour}, {x1, y1, u1, v1, colour}, {x0, y1, u0, v1, colour}};
    b.vertices.insert(b.vertices.end(), v, v + 6);
  });
}

extern "C" {

mvl_ui_style* mvl_ui_style_default(mvl_ui_style* s) {
  if (!s) return nullptr;
  s->panel_bg = 0xFF333333u;
  s->border = 0xFF141414u;
  s->text = 0xFFD2D2D2u;
  s->text_dim = 0xFF9E9E9Eu;
  s->button = 0xFF505050u;
  s->button_hover = 0xFF5D5D5Du;
  s->button_active = 0xFF875D2Cu;
  s->accent = 0xFF875D2Cu;
  s->field_bg = 0xFF2A2A2Au;
  s->margin = 5;
  s->spacing = 3;
  s->border_width = 1;
  s->tab = 0xFF212121u;
  s->tab_hover = 0xFF2D2D2Du;
  s->tab_bar = 0xFF141414u;
  s->shadow = 0x5A000000u;
  s->label_width = 62;
  s->widget_extra = 4;
  return s;
}

mvl_ui* mvl_ui_create(mvl_font* font, uint32_t font_texture) {
  mvl_ui* ui = new (std::nothrow) mvl_ui();
  if (!ui) return nullptr;
  ui->font = font;
  ui->font_texture = font_texture;
  mvl_font_white_uv(font, &ui->white_u, &ui->white_v);
  mvl_ui_style_default(&ui->style);
  return ui;
}

void mvl_ui_destroy(mvl_ui* ui) { delete ui; }

mvl_ui* mvl_ui_font_set(mvl_ui* ui, mvl_font* font, uint32_t font_texture) {
  if (!ui) return nullptr;
  ui->font = font;
  ui->font_texture = font_texture;
  // With a null font the white texel coordinates of the previous font stay in place.
  if (font) mvl_font_white_uv(font, &ui->white_u, &ui->white_v);
  return ui;
}

mvl_ui_style* mvl_ui_style_of(mvl_ui* ui) { return ui ? &ui->style : nullptr; }

void mvl_ui_set_icons(mvl_ui* ui, mvl_icons* icons, uint32_t icon_texture) {
  if (!ui) return;
  ui->icons = icons;
  ui->icon_texture = icons ? icon_texture : 0;
}

void mvl_ui_begin(mvl_ui* ui, float display_width, float display_height, const mvl_ui_input* input) {
  if (!ui) return;
  // Must come before the new input is stored, or `prev` would equal `input` and no press would
  // ever be seen.
  ui->prev = ui->input;
  // A null input counts as a default one, so a button held in the last frame now reads as
  // released.
  if (input) ui->input = *input;
  else ui->input = mvl_ui_input{};
  ui->display_w = display_width;
  ui->display_h = display_height;
  ++ui->frame;

  // The batches themselves stay allocated; only their vertices are emptied, so a steady UI reuses
  // its memory.
  for (size_t i = 0; i < ui->batch_count; ++i) ui->batches[i].vertices.clear();
  ui->batch_count = 0;
  ui->draws.clear();

  ui->cursor_x = ui->cursor_y = 0;
  ui->in_row = false;
  ui->in_panel = false;
  ui->panel_clip_depth = 0;
  ui->clips.clear();
  ui->scroll_frames.clear();
  prune_scroll_offsets(ui);

  // The hand-over has to precede the reset, otherwise a popup would never block the frame after it
  // was shown.
  ui->popup_last = ui->popup_now;
  ui->popup_now = false;
  ui->escape_taken = false;

  ui->layer = 0;
  ui->layer_stack.clear();
  ui->roots.clear();
  ui->root_stack.clear();
  ui->candidate_id = 0;
  // Below layer 0, so that a root on the base layer can become the candidate.
  ui->candidate_layer = -1;

  ui->cursor_shape = 0;
  ui->wants_mouse = false;
  ui->tooltip.pending = false;

  mvl_ui::Windows& w = ui->windows;
  w.blocked = false;
  w.nesting = 0;
  w.body_clips.clear();
  // Windows still unmarked when the frame ends are removed from the list by mvl_ui_end.
  for (mvl_ui::Win& win : w.list) win.seen = false;
  // The flag is used up by each begin, so a custom area has to be set again for every frame;
  // otherwise the whole display is used.
  if (!w.area_set) {
    w.area_x = 0;
    w.area_y = 0;
    w.area_w = display_width;
    w.area_h = display_height;
  }
  w.area_set = false;
}

void mvl_ui_end(mvl_ui* ui) {
  if (!ui) return;
  if (ui->tooltip.pending && ui->tooltip.text[0]) {
    std::vector<mvl_ui::Clip> saved_clips;
    // The tooltip must not be cut by a clip rectangle still on the stack, so the stack is set
    // aside while it is drawn.
    saved_clips.swap(ui->clips);
    int32_t saved_layer = ui->layer;
    ui->layer = MVL_UI_LAYER_TOOLTIP;
    float w = mvl_ui_text_width(ui, ui->tooltip.text) + 12;
    float h = line_height(ui) + 6;
    float x = ui->tooltip.x, y = ui->tooltip.y;
    // Pushed left to fit: 100 wide at x 750 on an 800 display moves to 700. Too low, it goes above
    // the requested point instead, with a gap of 8.
    if (x + w > ui->display_w) x = ui->display_w - w;
    if (y + h > ui->display_h) y = ui->tooltip.y - h - 8;
    // Applied last, so a tooltip larger than the display keeps its top left corner visible.
    x = std::max(x, 0.0f);
    y = std::max(y, 0.0f);
    mvl_ui_rect(ui, x, y, w, h, kTooltipBox);
    mvl_ui_rect_outline(ui, x, y, w, h, 1, ui->style.border);
    mvl_ui_text(ui, x + 6, y + 3, ui->tooltip.text, ui->style.text);
    ui->clips.swap(saved_clips);
    ui->layer = saved_layer;
  }
  text_edit_frame_end(ui);
  dropdown_frame_end(ui);
  // Has to wait until the widgets have run: click_rule still needs `active_id` in the frame of the
  // release.
  if (!left_down(ui)) {
    ui->active_id = 0;
    ui->edit.drag_selecting = false;
    ui->windows.moving = 0;
    ui->windows.resizing = 0;
  }
  // Only now have all roots been declared, so the winner becomes valid for the next frame's hit
  // tests.
  ui->hovered_root = ui->candidate_id;

  auto& list = ui->windows.list;
  list.erase(std::remove_if(list.begin(), list.end(), [](const mvl_ui::Win& w) { return !w.seen; }), list.end());

  // Stable by layer: batches of one layer keep the order they were started in.
  ui->draws.clear();
  guarded([ui] {
    // Indices are sorted, not batches, which leaves the vertex storage where the draw records will
    // point.
    std::vector<size_t> order(ui->batch_count);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [ui](size_t a, size_t b) { return ui->batches[a].layer < ui->batches[b].layer; });
    ui->draws.reserve(order.size());
    for (size_t i : order) {
      const mvl_ui::Batch& b = ui->batches[i];
      if (b.vertices.empty()) continue;
      // The record borrows the batch's vertices, so it is good only until the next mvl_ui_begin or
      // further drawing on this context.
      ui->draws.push_back(mvl_ui_draw{b.vertices.data(), static_cast<uint32_t>(b.vertices.size()), b.texture,
                                      b.clip[0], b.clip[1], b.clip[2], b.clip[3]});
    }
  });
}

// The array belongs to the context and is rebuilt by each mvl_ui_end. For a null context
// `out_records` is left unwritten.
uint32_t mvl_ui_draws(const mvl_ui* ui, const mvl_ui_draw** out_records) {
  if (!ui || !out_records) return 0;
  *out_records = ui->draws.empty() ? nullptr : ui->draws.data();
  return static_cast<uint32_t>(ui->draws.size());
}

void mvl_ui_mouse(const mvl_ui* ui, float* out_x, float* out_y, int32_t* out_down, int32_t* out_pressed) {
  if (!ui) return;
  if (out_x) *out_x = ui->input.mouse_x;
  if (out_y) *out_y = ui->input.mouse_y;
  if (out_down) *out_down = left_down(ui) ? 1 : 0;
  if (out_pressed) *out_pressed = left_pressed(ui) ? 1 : 0;
}

float mvl_ui_wheel(const mvl_ui* ui) { return ui ? ui->input.wheel : 0.0f; }
int32_t mvl_ui_right_down(const mvl_ui* ui) { return ui && ui->input.mouse_right ? 1 : 0; }
int32_t mvl_ui_right_pressed(const mvl_ui* ui) {
  return ui && ui->input.mouse_right && !ui->prev.mouse_right ? 1 : 0;
}
// Gathered while the widgets run, so the answer is complete only after the last of them.
int32_t mvl_ui_wants_mouse(const mvl_ui* ui) { return ui && ui->wants_mouse ? 1 : 0; }
void mvl_ui_claim_mouse(mvl_ui* ui) {
  if (ui) ui->wants_mouse = true;
}

void mvl_ui_root_begin(mvl_ui* ui, const char* name, float x, float y, float w, float h) {
  if (!ui) return;
  uint64_t id = root_id(name);
  guarded([&] {
    ui->roots.push_back(mvl_ui::Root{id, x, y, w, h, ui->layer});
    ui->root_stack.push_back(id);
  });
  // A plain geometric test, without clips or window blocking. With `>=`, the later of two
  // overlapping roots on one layer wins, while a higher layer beats a lower one in either order.
  if (point_in(ui->input.mouse_x, ui->input.mouse_y, x, y, w, h) && ui->layer >= ui->candidate_layer) {
    ui->candidate_id = id;
    ui->candidate_layer = ui->layer;
  }
}

void mvl_ui_root_end(mvl_ui* ui) {
  if (ui && !ui->root_stack.empty()) ui->root_stack.pop_back();
}

// Until mvl_ui_end this answers for the layout of the previous frame.
int32_t mvl_ui_root_hovered(const mvl_ui* ui, const char* name) {
  return ui && ui->hovered_root != 0 && ui->hovered_root == root_id(name) ? 1 : 0;
}

int32_t mvl_ui_popup_active(const mvl_ui* ui) { return ui && (ui->dropdown.open_id || ui->popup_now) ? 1 : 0; }

// Counting last frame's popup as well keeps input blocked for the frame in which a popup has just
// gone away.
int32_t mvl_ui_popup_blocking(const mvl_ui* ui) { return ui && (ui->popup_last || mvl_ui_popup_active(ui)) ? 1 : 0; }
int32_t mvl_ui_cursor(const mvl_ui* ui) { return ui ? ui->cursor_shape : 0; }
void mvl_ui_cursor_set(mvl_ui* ui, int32_t shape) {
  if (ui) ui->cursor_shape = shape;
}
int32_t mvl_ui_text_active(const mvl_ui* ui) { return ui && ui->edit.editing ? 1 : 0; }
int32_t mvl_ui_escape_taken(const mvl_ui* ui) { return ui && ui->escape_taken ? 1 : 0; }
int32_t mvl_ui_num_editing(const mvl_ui* ui) { return mvl_ui_text_active(ui); }

void mvl_ui_layer_push(mvl_ui* ui, int32_t layer) {
  if (!ui) return;
  guarded([&] { ui->layer_stack.push_back(ui->layer); });
  ui->layer = layer;
}

void mvl_ui_layer_pop(mvl_ui* ui) {
  if (!ui || ui->layer_stack.empty()) return;
  ui->layer = ui->layer_stack.back();
  ui->layer_stack.pop_back();
}

// Leaves the stack alone, so the next mvl_ui_layer_pop still returns to the layer saved by its
// push.
void mvl_ui_layer_set(mvl_ui* ui, int32_t layer) {
  if (ui) ui->layer = layer;
}

}  // extern "C"
