// The timeline over the bottom of the viewport while a run has ticks to
// scrub: a track from the first to the last tick held, the current tick as
// a handle, and a drag that pauses the run and scrubs on every held frame.
#include <cinttypes>
#include <cstdio>

#include "editor/editor_ui_internal.h"

namespace {

constexpr float kHeight = 44.0f;
constexpr float kInset = 10.0f;      // track from the panel's sides
constexpr float kHotMargin = 6.0f;   // the press zone beyond the track's ends
constexpr uint32_t kTrack = 0xff342a26u;
constexpr uint32_t kFill = 0xffeb9650u;
constexpr uint32_t kHandle = 0xfff5f0f0u;
constexpr uint32_t kText = 0xffaa9c96u;

}  // namespace

void mvl_editor_ui_timeline(mvl_editor_ui* eu, float x, float y, float w) {
  if (!eu) return;
  mvl_ui* ui = eu->ui;
  mvl_editor* e = eu->editor;
  const int32_t state = mvl_editor_state_get(e);
  const uint64_t first = mvl_editor_timeline_first(e);
  const uint64_t last = mvl_editor_timeline_last(e);
  const uint64_t tick = mvl_editor_timeline_tick(e);
  if (state == 0 || first >= last) {
    eu->timeline_dragging = false;
    return;
  }

  // Its own root above the docked panels: the mouse over it belongs to it,
  // not to the Project rows or the viewport beneath.
  mvl_ui_layer_push(ui, MVL_UI_LAYER_DOCK);
  mvl_ui_root_begin(ui, "Timeline", x, y, w, kHeight);
  mvl_ui_panel_begin(ui, x, y, w, kHeight, nullptr);

  const float x0 = x + kInset, tw = w - 2.0f * kInset;
  const float span = static_cast<float>(last - first);
  const float done = tick > first ? static_cast<float>(tick - first) : 0.0f;
  const float fill = tw * done / span;
  mvl_ui_rect(ui, x0, y + 24.0f, tw, 8.0f, kTrack);
  mvl_ui_rect(ui, x0, y + 24.0f, fill, 8.0f, kFill);
  mvl_ui_rect(ui, x0 + fill - 2.0f, y + 24.0f - 5.0f, 4.0f, 18.0f, kHandle);

  mvl_ui_text(ui, x0, y + 3.0f, "timeline (drag to scrub)", kText);
  char ticks[96];
  std::snprintf(ticks, sizeof ticks, "tick %" PRIu64 "  (%" PRIu64 "..%" PRIu64 ")", tick, first, last);
  mvl_ui_text(ui, x + w - mvl_ui_text_width(ui, ticks) - kInset, y + 3.0f, ticks, kText);

  float mx = 0.0f, my = 0.0f;
  int32_t held = 0, pressed = 0;
  mvl_ui_mouse(ui, &mx, &my, &held, &pressed);
  const bool in_zone = mx >= x0 - kHotMargin && mx <= x0 + tw + kHotMargin && my >= y && my <= y + kHeight;
  if (!held) {
    eu->timeline_dragging = false;
  } else if (in_zone && pressed && mvl_ui_root_hovered(ui, "Timeline")) {
    eu->timeline_dragging = true;
  }
  if (eu->timeline_dragging) {
    if (state == 1) mvl_editor_pause(e);
    float f = mx - x0;
    if (tw > 0.0f) f /= tw;
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    mvl_editor_scrub(e, first + static_cast<uint64_t>(span * f + 0.5f));
  }

  mvl_ui_panel_end(ui);
  mvl_ui_root_end(ui);
  mvl_ui_layer_pop(ui);
}
