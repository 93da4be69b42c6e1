// Own windows: the caller's descriptor drives a record the context keeps by
// the title's id. The record list is the front-to-back order (the last is in
// front); a window's layer is its place + 2, and a window in front under the
// mouse blocks the widgets of those behind it. Windows dock to the sides of
// the dock area, sharing a side's length by their extents.
#include "ui/ui_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mvl::ui {

namespace {

constexpr float kDockReach = 48;  // how near an edge of the dock area a release docks
constexpr float kSlotFirst = 0.34f, kSlotLast = 0.66f;

using Win = mvl_ui::Win;

// Sides 1 and 2 are left and right, where windows stack downwards and share the height; 3 and 4
// are top and bottom, where they share the width.
bool along_height(int32_t side) { return side == 1 || side == 2; }

// A docked window's share of its side: its extent, else its drawn length,
// and half the side when that is 1 or less.
float weight(const Win& w, int32_t side, float length) {
  const float e = w.extent > 0 ? w.extent : along_height(side) ? w.h : w.w;
  return e > 1 ? e : length / 2;
}

}  // namespace

// Returns the side a release at this point docks to, or 0 for none. In an area of 1000 by 600 at
// 0, 0, the point 30, 20 is 30 from the left and 20 from the top, so it gives side 3, and slot 1
// because 30 / 1000 is below 0.34.
int32_t dock_hit(const mvl_ui* ui, float x, float y, int32_t* out_slot) {
  const mvl_ui::Windows& w = ui->windows;
  if (out_slot) *out_slot = 0;
  // The distances below are measured to endless lines through the edges, so without this test a
  // point far past a corner could still match one of them.
  if (x < w.area_x - kDockReach || x > w.area_x + w.area_w + kDockReach || y < w.area_y - kDockReach ||
      y > w.area_y + w.area_h + kDockReach)
    return 0;
  // Ties go left, right, top, bottom.
  const float dist[4] = {std::fabs(x - w.area_x), std::fabs(x - (w.area_x + w.area_w)), std::fabs(y - w.area_y),
                         std::fabs(y - (w.area_y + w.area_h))};
  int32_t side = 0;
  for (int32_t i = 0; i < 4; ++i)
    if (dist[i] < kDockReach && (side == 0 || dist[i] < dist[side - 1])) side = i + 1;
  if (side == 0) return 0;
  // An area without length has no fraction to compute; 0.5 then selects slot 0.
  const float t = along_height(side) ? (w.area_h > 0 ? (y - w.area_y) / w.area_h : 0.5f)
                                     : (w.area_w > 0 ? (x - w.area_x) / w.area_w : 0.5f);
  if (out_slot) *out_slot = t < kSlotFirst ? 1 : t > kSlotLast ? 2 : 0;
  return side;
}

// Returns places in the window list, not ids, so the result is stale once the list is reordered or
// grows.
std::vector<size_t> dock_stack(const mvl_ui* ui, int32_t side) {
  const auto& list = ui->windows.list;
  std::vector<size_t> stack;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].side == side) stack.push_back(i);
  // Within a slot the last drawn position decides, so docked neighbours keep their order from
  // frame to frame; full ties keep the list order.
  std::stable_sort(stack.begin(), stack.end(), [&](size_t a, size_t b) {
    const Win &p = list[a], &q = list[b];
    if (p.slot != q.slot) return p.slot < q.slot;
    if (p.y != q.y) return p.y < q.y;
    return p.x < q.x;
  });
  return stack;
}

// Computes where a window sits on a side. The thickness across the side is the caller's w or h;
// the length along it comes from the stack. It serves both a window already docked there and the
// preview of one that is not.
void dock_rect(const mvl_ui* ui, uint64_t id, int32_t side, float w, float h, float* out_x, float* out_y,
               float* out_w, float* out_h) {
  const mvl_ui::Windows& a = ui->windows;
  const bool vertical = along_height(side);
  const float length = vertical ? a.area_h : a.area_w;
  const float start = vertical ? a.area_y : a.area_x;
  float along = start, span = length;
  const std::vector<size_t> stack = dock_stack(ui, side);
  // own stays -1 when the id is not in this side's stack, which marks the preview case.
  float sum = 0, before = 0, own = -1;
  for (size_t i : stack) {
    const Win& rec = a.list[i];
    const float wt = weight(rec, side, length);
    if (rec.id == id) {
      before = sum;
      own = wt;
    }
    sum += wt;
  }
  if (own >= 0) {
    // Weights are relative, so they need not add up to the side. On a length of 600, weights 200
    // and 100 give spans of 400 and 200, the second starting 400 along.
    along = sum > 0 ? start + length * before / sum : start;
    span = sum > 0 ? length * own / sum : 0;
  } else if (a.preview_slot == 1) {
    // A preview ignores the windows already docked: slot 1 shows the first half, slot 2 the
    // second, and slot 0 keeps the whole length set above.
    span = length / 2;
  } else if (a.preview_slot == 2) {
    along = start + length / 2;
    span = length / 2;
  }
  float x, y;
  if (vertical) {
    y = along;
    h = span;
    // The far sides are placed back from the outer edge, so a thicker window grows into the area.
    x = side == 1 ? a.area_x : a.area_x + a.area_w - w;
  } else {
    x = along;
    w = span;
    y = side == 3 ? a.area_y : a.area_y + a.area_h - h;
  }
  if (out_x) *out_x = x;
  if (out_y) *out_y = y;
  if (out_w) *out_w = w;
  if (out_h) *out_h = h;
}

}  // namespace mvl::ui

using namespace mvl::ui;

namespace {

constexpr float kDefaultMinW = 120, kDefaultMinH = 60;
constexpr float kSnapDistance = 12, kSnapMargin = 6;
constexpr float kKeepVisible = 40;  // of a window kept on the display
constexpr float kMinExtent = 40;    // each of two docked windows trading length
constexpr float kEdgeOutside = 3, kEdgeInsideNear = 3, kEdgeInsideFar = 6;
constexpr uint32_t kPreviewAlpha = 0x50;

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

// Bit flags, so a corner is two of them together: top left is 1 + 4 = 5.
enum Edge : int32_t { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

// The id depends on the title alone, so a changed title gets a new record, and two windows with
// one title share one. A hash of 0 becomes 1, so no window has the id 0.
uint64_t window_id(const char* title) {
  const uint64_t h = label_hash(title, "window");
  return h ? h : 1;
}

// Returns the list's size when the id is unknown; callers compare with that before indexing.
size_t find_win(const mvl_ui* ui, uint64_t id) {
  const auto& list = ui->windows.list;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return i;
  return list.size();
}

// The right and bottom edges are left out, so a point on the border of two touching windows
// belongs to one of them.
bool win_contains(const Win& w, float x, float y) { return x >= w.x && x < w.x + w.w && y >= w.y && y < w.y + w.h; }


// A docked window's top or bottom edge on side 1 or 2 trades length with
// its neighbour in the stack, while both keep kMinExtent.
void trade_extent(mvl_ui* ui, size_t self, bool bottom, float travel) {
  auto& list = ui->windows.list;
  const int32_t side = list[self].side;
  const std::vector<size_t> stack = dock_stack(ui, side);
  const auto at = std::find(stack.begin(), stack.end(), self);
  if (at == stack.end()) return;
  // The bottom edge trades with the next window in the stack and the top edge with the one before;
  // at the end of the stack there is no partner and nothing changes.
  const ptrdiff_t k = at - stack.begin() + (bottom ? 1 : -1);
  if (k < 0 || k >= static_cast<ptrdiff_t>(stack.size())) return;
  Win& mine = list[self];
  Win& theirs = list[stack[static_cast<size_t>(k)]];
  const float length = ui->windows.area_h;
  // Downward travel lengthens a window held by its bottom edge and shortens one held by its top.
  const float grow = bottom ? travel : -travel;
  // What one gains the other loses, so the sum of weights stays and the rest of the stack does not
  // move. From 300 and 300, a bottom edge pulled 20 down gives 320 and 280; a step that would take
  // either below 40 is dropped whole.
  const float a = weight(mine, side, length) + grow, b = weight(theirs, side, length) - grow;
  if (a >= kMinExtent && b >= kMinExtent) {
    mine.extent = a;
    theirs.extent = b;
  }
}

// Works from the mouse position and the grab offsets stored at the press, not from travel, so the
// edge stays under the mouse and no error adds up. The base is the window's drawn corner.
void resize_free(mvl_ui* ui, mvl_ui_window* d, float base_x, float base_y) {
  const mvl_ui::Windows& W = ui->windows;
  const float mx = ui->input.mouse_x, my = ui->input.mouse_y;
  // A window at 100, 200 wide, grabbed at 297 has an offset of 3; with the mouse at 317 the width
  // is 317 - 100 + 3 = 220.
  if (W.edges & kRight) d->w = mx - base_x + W.resize_grab_x;
  if (W.edges & kLeft) {
    d->x = mx - W.resize_grab_x;
    d->w = W.fixed_right - d->x;
    // At the minimum the right edge must hold still, so x is derived again from it. With the right
    // edge at 300 and a minimum of 120, x stops at 180 instead of pushing the window along.
    if (d->w < d->min_w) {
      d->w = d->min_w;
      d->x = W.fixed_right - d->w;
    }
  }
  if (W.edges & kBottom) d->h = my - base_y + W.resize_grab_y;
  if (W.edges & kTop) {
    d->y = my - W.resize_grab_y;
    d->h = W.fixed_bottom - d->y;
    if (d->h < d->min_h) {
      d->h = d->min_h;
      d->y = W.fixed_bottom - d->h;
    }
  }
}

// Pulls a window's edges to a margin of 6 from the display's edges when they are less than 12 from
// it. Right and bottom are tested last and win when both fit. On a display 1280 wide, a window of
// 300 at x = 970 ends at 1270, near 1274, and moves to x = 974.
void snap(const mvl_ui* ui, mvl_ui_window* d, float drawn_h) {
  const float right = ui->display_w - kSnapMargin, bottom = ui->display_h - kSnapMargin;
  if (std::fabs(d->x - kSnapMargin) < kSnapDistance) d->x = kSnapMargin;
  if (std::fabs(d->y - kSnapMargin) < kSnapDistance) d->y = kSnapMargin;
  if (std::fabs(d->x + d->w - right) < kSnapDistance) d->x = right - d->w;
  if (std::fabs(d->y + drawn_h - bottom) < kSnapDistance) d->y = bottom - drawn_h;
}

// Expects at least one edge: 0 would fall through to the vertical cursor, so the caller tests
// first.
int32_t edge_cursor(int32_t edges) {
  const bool h = edges & (kLeft | kRight), v = edges & (kTop | kBottom);
  if (h && v) {
    const bool main_diagonal = (edges & kLeft && edges & kTop) || (edges & kRight && edges & kBottom);
    return main_diagonal ? MVL_UI_CURSOR_RESIZE_NWSE : MVL_UI_CURSOR_RESIZE_NESW;
  }
  return h ? MVL_UI_CURSOR_RESIZE_H : MVL_UI_CURSOR_RESIZE_V;
}

// The resize edges under the mouse: from kEdgeOutside outside to
// kEdgeInsideNear inside on the left and top, kEdgeInsideFar on the right
// and bottom.
int32_t edges_at(float mx, float my, float x, float y, float w, float h) {
  // The two axes are tested apart, so a point level with the top edge but far to the side would
  // match as well; the caller first checks that the mouse is near the window. At x = 100 and w =
  // 200, left covers 97 up to 103 and right 294 up to 303.
  int32_t edges = 0;
  if (mx >= x - kEdgeOutside && mx < x + kEdgeInsideNear) edges |= kLeft;
  else if (mx >= x + w - kEdgeInsideFar && mx < x + w + kEdgeOutside) edges |= kRight;
  if (my >= y - kEdgeOutside && my < y + kEdgeInsideNear) edges |= kTop;
  else if (my >= y + h - kEdgeInsideFar && my < y + h + kEdgeOutside) edges |= kBottom;
  return edges;
}

}  // namespace

extern "C" {

// Replaces the whole descriptor, so it is for setting a window up once; calling it every frame
// would undo the user's moves and resizes.
void mvl_ui_window_make(mvl_ui_window* d, float x, float y, float w, float h) {
  if (!d) return;
  *d = mvl_ui_window{};
  d->x = x;
  d->y = y;
  d->w = w;
  d->h = h;
  d->open = 1;
  d->min_w = kDefaultMinW;
  d->min_h = kDefaultMinH;
}

void mvl_ui_window_docked(mvl_ui_window* d, int32_t side, int32_t slot, float size) {
  if (!d) return;
  *d = mvl_ui_window{};
  // The side decides which of the two is the thickness; the other becomes the starting extent when
  // the record is filled. Windows docked to one side with equal sizes therefore begin with equal
  // shares.
  d->w = d->h = size;
  d->open = 1;
  d->min_w = kDefaultMinW;
  d->min_h = kDefaultMinH;
  d->dock_side = side;
  d->dock_slot = slot;
}

// Runs one window's whole frame up to its body. It returns 1 when the body should be filled, and 0
// when the window is closed, collapsed or could not be stored. A collapsed window has already been
// entered in the nesting by then, so mvl_ui_window_end must still follow; a closed one has not.
int32_t mvl_ui_window_begin(mvl_ui* ui, const char* title, mvl_ui_window* d) {
  if (!ui || !d || !d->open) return 0;
  mvl_ui::Windows& W = ui->windows;
  auto& list = W.list;
  bool ready = true;
  // Room for one more record and one more clip entry is made before any state changes, so the
  // additions below cannot fail halfway. If a reserve does not complete, ready stays false and the
  // window is skipped.
  guarded([&] {
    ready = false;
    list.reserve(list.size() + 1);
    W.body_clips.reserve(W.body_clips.size() + 1);
    ready = true;
  });
  if (!ready) return 0;

  // 1. The minimum size and the record.
  if (!(d->min_w > 0)) d->min_w = kDefaultMinW;
  if (!(d->min_h > 0)) d->min_h = kDefaultMinH;
  const uint64_t id = window_id(title);
  size_t self = find_win(ui, id);
  if (self == list.size()) {
    list.emplace_back();
    list.back().id = id;
  }
  {
    Win& rec = list[self];
    // The descriptor decides where the window is docked and overwrites the record every frame, so
    // code that changes the side has to write both.
    rec.side = d->dock_side;
    rec.slot = d->dock_slot;
    // The extent is seeded when the window docks and then kept, so shares traded with a neighbour
    // last; floating clears it, and the next docking starts afresh.
    if (rec.side == 0) rec.extent = 0;
    else if (!(rec.extent > 0)) rec.extent = along_height(rec.side) ? d->h : d->w;
  }

  // 2. The title bar and the mouse.
  const float line = line_height(ui), bar = line + 6;
  const float mx = ui->input.mouse_x, my = ui->input.mouse_y;
  const bool pressed = left_pressed(ui), down = left_down(ui);
  const bool moving = W.moving == id;
  int32_t preview_side = 0;

  // 3. Moving: the window follows the mouse free, and docks where released.
  if (moving) {
    int32_t slot = 0;
    const int32_t side = dock_hit(ui, mx, my, &slot);
    Win& rec = list[self];
    // While the button is held the window is taken off its side in both places, so its old
    // neighbours close the gap and the drawn rectangle follows the mouse. Marked as moving with
    // the button up, it has just been released: it docks if an edge is in reach and else stays
    // where it is.
    if (down) {
      d->x = mx - W.grab_x;
      d->y = my - W.grab_y;
      d->dock_side = 0;
      rec.side = 0;
      rec.extent = 0;
      preview_side = side;
      W.preview_slot = slot;
    } else if (side) {
      d->dock_side = rec.side = side;
      d->dock_slot = rec.slot = slot;
      rec.extent = along_height(side) ? d->h : d->w;
    }
  }

  // 4. Resizing.
  if (W.resizing == id && down) {
    const Win& rec = list[self];
    // On the left and right sides a pure top or bottom edge shifts length between neighbours; a
    // corner or a side edge changes the window's own size.
    const bool trades = along_height(rec.side) && (W.edges & (kTop | kBottom)) && !(W.edges & (kLeft | kRight));
    // Extents add up over frames, so this takes the travel since the previous frame. A docked
    // window resized the other way starts from its record, as the descriptor's x and y are not
    // where it is drawn.
    if (trades) trade_extent(ui, self, (W.edges & kBottom) != 0, my - ui->prev.mouse_y);
    else if (rec.side != 0) resize_free(ui, d, rec.x, rec.y);
    else resize_free(ui, d, d->x, d->y);
  }

  // 5 to 7. The minimum, snapping while moving, and a part kept reachable.
  d->w = std::max(d->w, d->min_w);
  d->h = std::max(d->h, d->min_h);
  // A collapsed window snaps by its title bar's height, since that is all there is to see.
  // Snapping comes before the limits below, so those have the last word.
  if (moving && down) snap(ui, d, d->collapsed ? bar : d->h);
  // At least 40 of the width stays on the display: at a display width of 1280, x ends at 1240 at
  // most, and a window 300 wide goes no further left than -260. The top is held between 0 and one
  // bar above the bottom, so the title bar can still be grabbed.
  d->x = std::min(d->x, ui->display_w - kKeepVisible);
  d->y = std::min(d->y, ui->display_h - bar);
  if (d->x + d->w < kKeepVisible) d->x = kKeepVisible - d->w;
  if (d->y < 0) d->y = 0;

  // 8 and 9. The drawn rectangle: docked windows take theirs from the side.
  Rect r{d->x, d->y, d->w, d->h};
  // The result goes to r and not to the descriptor, which keeps its own size for when the window
  // is pulled off the side.
  if (list[self].side != 0) dock_rect(ui, id, list[self].side, d->w, d->h, &r.x, &r.y, &r.w, &r.h);
  // Collapsing shortens just what is drawn; a docked window keeps its share of the side.
  float drawn_h = d->collapsed ? bar : r.h;
  {
    Win& rec = list[self];
    rec.x = r.x;
    rec.y = r.y;
    rec.w = r.w;
    rec.h = drawn_h;
    std::strncpy(rec.title, title ? title : "", sizeof rec.title - 1);
    // strncpy writes no terminator when the title fills the space, so it is set here.
    rec.title[sizeof rec.title - 1] = 0;
    rec.seen = true;
  }

  // 10. Blocked by a window in front, the layer, the root.
  W.blocked = false;
  // Later records are in front. One that has not begun yet in this frame is tested with the
  // rectangle from its last drawing.
  for (size_t j = self + 1; j < list.size(); ++j)
    if (win_contains(list[j], mx, my)) W.blocked = true;
  ui->layer = static_cast<int32_t>(self) + MVL_UI_LAYER_WINDOW;
  ++W.nesting;
  // The placeholder keeps one entry per nested window, so mvl_ui_window_end pops the right one
  // even if this window has no body.
  W.body_clips.push_back(kNoBodyClip);
  mvl_ui_root_begin(ui, title, r.x, r.y, r.w, drawn_h);

  // 11. Edges, the title bar and raising.
  const bool popup = ui->popup_last;
  const float bx = r.x + 4, by = r.y + 3;
  const bool button_hot = !W.blocked && mx >= bx && mx < bx + line && my >= by && my < by + line;
  if (!W.blocked) {
    // Reaches 3 beyond the frame so that the outer part of the resize edges can be grabbed.
    const bool near = mx >= r.x - kEdgeOutside && mx < r.x + r.w + kEdgeOutside && my >= r.y - kEdgeOutside &&
                      my < r.y + drawn_h + kEdgeOutside;
    if (near) {
      if (!d->frameless) mvl_ui_claim_mouse(ui);
      // A collapsed window cannot be resized, and a popup drawn in the last frame holds off
      // resizing, moving and collapsing, though a press still raises the window.
      const int32_t edges = d->collapsed || popup ? 0 : edges_at(mx, my, r.x, r.y, r.w, drawn_h);
      if (edges) mvl_ui_cursor_set(ui, edge_cursor(edges));
      if (pressed) {
        // Moves this record to the end and closes the gap, keeping the others in order: A B C D
        // with self = 1 becomes A C D B. References into the list now name other windows, so self
        // and the layer are set again before further use.
        std::rotate(list.begin() + static_cast<ptrdiff_t>(self), list.begin() + static_cast<ptrdiff_t>(self) + 1,
                    list.end());
        self = list.size() - 1;
        ui->layer = static_cast<int32_t>(self) + MVL_UI_LAYER_WINDOW;
        if (edges) {
          W.resizing = id;
          W.edges = edges;
          // The opposite edges are stored because they must stay fixed while the left or top edge
          // is dragged.
          W.fixed_right = r.x + r.w;
          W.fixed_bottom = r.y + drawn_h;
          W.resize_grab_x = edges & kRight ? r.x + r.w - mx : mx - r.x;
          W.resize_grab_y = edges & kBottom ? r.y + drawn_h - my : my - r.y;
        } else if (!popup && my < r.y + bar) {
          // The leftmost square of the title bar folds the window; a press on the rest of the bar
          // starts a move.
          if (mx < r.x + bar) {
            d->collapsed = !d->collapsed;
            drawn_h = d->collapsed ? bar : r.h;
            // The record follows at once, so windows begun later in this frame test the mouse
            // against the new height.
            list[self].h = drawn_h;
          } else {
            W.moving = id;
            // The grab offset is taken from the drawn rectangle, so a docked window does not jump
            // when it is pulled off.
            W.grab_x = mx - r.x;
            W.grab_y = my - r.y;
          }
        }
      }
    }
  }

  // 12. The frame, the title button and the title.
  const mvl_ui_style& s = ui->style;
  const bool front = self + 1 == list.size();
  mvl_ui_rect(ui, r.x + 3, r.y + 3, r.w, drawn_h + 1, s.shadow);
  if (!d->collapsed && !d->frameless) mvl_ui_rect(ui, r.x, r.y + bar, r.w, r.h - bar, s.panel_bg);
  mvl_ui_rect(ui, r.x, r.y, r.w, bar, front ? s.tab_hover : s.tab);
  mvl_ui_rect_outline(ui, r.x, r.y, r.w, drawn_h, s.border_width, front ? s.accent : s.border);
  if (button_hot) mvl_ui_rect(ui, bx, by, line, line, s.button_hover);
  const float cx = bx + line / 2, cy = by + line / 2;
  for (float dy : {-4.0f, 0.0f, 4.0f}) mvl_ui_rect(ui, cx - 1, cy + dy - 1, 2, 2, button_hot ? s.text : s.text_dim);
  // Set here and not cleared by this function, so it stays 1 until the caller resets it.
  if (button_hot && pressed && !popup) d->clicked = 1;
  if (!d->frameless && title) mvl_ui_text(ui, r.x + line + 6, r.y + 3, title, s.text);

  // 13. Where a release would dock the moving window.
  if (moving && down && preview_side) {
    Rect p;
    // The moving window's record has side 0, so it is in no stack and dock_rect takes its preview
    // branch with the slot stored in step 3.
    dock_rect(ui, id, preview_side, d->w, d->h, &p.x, &p.y, &p.w, &p.h);
    mvl_ui_rect(ui, p.x, p.y, p.w, p.h, with_alpha(s.accent, kPreviewAlpha));
    mvl_ui_rect_outline(ui, p.x, p.y, p.w, p.h, 2, s.accent);
  }

  // 14. The body, laid out like a panel.
  if (d->collapsed) return 0;
  // The depth is taken before the body's clip is pushed, so going back to it removes that clip and
  // whatever the body left above it.
  W.body_clips.back() = ui->clips.size();
  mvl_ui_clip_begin(ui, r.x, r.y + bar, r.w, drawn_h - bar);
  ui->in_panel = true;
  ui->in_row = false;
  ui->panel_x = r.x;
  ui->panel_y = r.y + bar;
  ui->panel_w = r.w;
  ui->cursor_x = r.x + s.margin;
  ui->cursor_y = r.y + bar + s.margin;
  return 1;
}

// Undoes mvl_ui_window_begin: takes back the clips, the blocking and the layer, so widgets drawn
// after it are no longer tied to this window. With no window open it does nothing.
void mvl_ui_window_end(mvl_ui* ui) {
  if (!ui) return;
  mvl_ui::Windows& W = ui->windows;
  if (W.nesting <= 0) return;
  --W.nesting;
  size_t clip = kNoBodyClip;
  if (!W.body_clips.empty()) {
    clip = W.body_clips.back();
    W.body_clips.pop_back();
  }
  mvl_ui_root_end(ui);
  // A collapsed window never pushed a body clip, and its placeholder says so.
  if (clip != kNoBodyClip) clip_pop_to(ui, clip);
  ui->in_panel = false;
  ui->in_row = false;
  W.blocked = false;
  ui->layer = 0;
}

// The place counted from the back, starting at 1, so the front window gives the number of records;
// 0 means no such window. It changes whenever a window is raised.
int32_t mvl_ui_window_layer(const mvl_ui* ui, const char* title) {
  if (!ui) return 0;
  const size_t i = find_win(ui, window_id(title));
  return i < ui->windows.list.size() ? static_cast<int32_t>(i) + 1 : 0;
}

// The text lives inside the record, so the pointer is good until a window is begun, which may
// rename, reorder or move the records; copy it to keep it.
const char* mvl_ui_window_front(const mvl_ui* ui) {
  if (!ui || ui->windows.list.empty()) return "";
  return ui->windows.list.back().title;
}

// Windows read the area as they begin, so one begun before this call is still laid out in the
// previous rectangle.
void mvl_ui_dock_area(mvl_ui* ui, float x, float y, float w, float h) {
  if (!ui) return;
  mvl_ui::Windows& W = ui->windows;
  W.area_x = x;
  W.area_y = y;
  W.area_w = w;
  W.area_h = h;
  W.area_set = true;
}

// Finds the rectangle left between the windows along the display's edges. It goes by recorded
// rectangles, not by docking, so a floating window at an edge counts too. With a null context the
// outputs are left untouched.
void mvl_ui_free_area(const mvl_ui* ui, float* out_x, float* out_y, float* out_w, float* out_h) {
  if (!ui) return;
  const float dw = ui->display_w, dh = ui->display_h;
  float left = 0, top = 0, right = dw, bottom = dh;
  constexpr float kHug = 24, kNarrow = 0.4f;
  for (const Win& w : ui->windows.list) {
    // The first match decides, so a window limits one side at most, and a small one in the top
    // left corner counts for the left. On a display of 1280, a window 300 wide at x = 0 is within
    // 0.4 * 1280 = 512 and moves left to 300.
    if (w.w <= kNarrow * dw && w.x <= kHug) left = std::max(left, w.x + w.w);
    else if (w.w <= kNarrow * dw && w.x + w.w >= dw - kHug) right = std::min(right, w.x);
    else if (w.h <= kNarrow * dh && w.y <= kHug) top = std::max(top, w.y + w.h);
    else if (w.h <= kNarrow * dh && w.y + w.h >= dh - kHug) bottom = std::min(bottom, w.y);
  }
  if (out_x) *out_x = left;
  if (out_y) *out_y = top;
  // Where opposite sides meet or cross, the size is 0 and not negative.
  if (out_w) *out_w = std::max(right - left, 0.0f);
  if (out_h) *out_h = std::max(bottom - top, 0.0f);
}

}  // extern "C"
