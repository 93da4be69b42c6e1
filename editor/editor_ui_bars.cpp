// The toolbar across the top of the window and the status bar text along
// its bottom.
#include <cstdio>

#include "editor/editor_ui_internal.h"
#include "engine/mvl_doc.h"

namespace {

// Draws the toolbar and the status texts afresh on every call, from the editor's state at that
// moment. A toolbar button is drawn and tested for a click in the same call, and a click acts on
// the editor at once. The exceptions are the layout button, which rebuilds the dock layout, and
// the settings button, which only flips a request in the UI object. The status bar reads state and
// changes nothing but an expired notice.
constexpr float kGroupGap = 10.0f;
constexpr float kRowHeight = 24.0f;

// State 0 is editing, 1 is playing and anything else is paused. Play and Resume make the same
// call, since mvl_editor_play tells a fresh start from a resume by the editor's own state.
void play_group(mvl_editor_ui* eu, int32_t state) {
  mvl_ui* ui = eu->ui;
  mvl_editor* e = eu->editor;
  if (state == 0) {
    if (mvl_ui_icon_button(ui, "play", "Play", 0)) mvl_editor_play(e);
  } else if (state == 1) {
    if (mvl_ui_icon_button(ui, "pause", "Pause", 1)) mvl_editor_pause(e);
    if (mvl_ui_icon_button(ui, "stop", "Stop", 0)) mvl_editor_stop(e);
  } else {
    if (mvl_ui_icon_button(ui, "play", "Resume", 0)) mvl_editor_play(e);
    if (mvl_ui_icon_button(ui, "stop", "Stop", 0)) mvl_editor_stop(e);
    // Offered only while paused, and the run stays paused afterwards. The editor captures the
    // document again after pulling the poses, so a later Stop keeps them.
    if (mvl_ui_icon_button(ui, "check", "Keep", 0)) mvl_editor_apply_sim(e);
  }
}

}  // namespace

void mvl_editor_ui_toolbar(mvl_editor_ui* eu, float x, float y, float w) {
  if (!eu) return;
  mvl_ui* ui = eu->ui;
  mvl_editor* e = eu->editor;
  // Read once: a click below changes them, and the row shows the state it
  // started with.
  const int32_t mode = mvl_editor_gizmo_mode_get(e);
  const int32_t state = mvl_editor_state_get(e);

  mvl_ui_panel_begin(ui, x, y, w, mvl::kToolbarHeight, nullptr);
  mvl_ui_row(ui, kRowHeight);
  if (mvl_ui_icon_button(ui, "move", "Move", mode == 0)) mvl_editor_gizmo_mode(e, 0);
  if (mvl_ui_icon_button(ui, "rotate", "Rotate", mode == 1)) mvl_editor_gizmo_mode(e, 1);
  if (mvl_ui_icon_button(ui, "scale", "Scale", mode == 2)) mvl_editor_gizmo_mode(e, 2);
  mvl_ui_toolbar_gap(ui, kGroupGap);
  if (mvl_ui_icon_button(ui, "undo", "Undo", 0)) mvl_editor_undo(e);
  if (mvl_ui_icon_button(ui, "redo", "Redo", 0)) mvl_editor_redo(e);
  if (mvl_ui_icon_button(ui, "copy", "Duplicate", 0)) mvl_editor_duplicate_selection(e);
  if (mvl_ui_icon_button(ui, "trash", "Delete", 0)) mvl_editor_delete_selection(e);
  mvl_ui_toolbar_gap(ui, kGroupGap);
  play_group(eu, state);
  mvl_ui_toolbar_gap(ui, kGroupGap);
  // The button comes first in the condition so that it is drawn even while layout_ready is unset;
  // a click then does nothing.
  if (mvl_ui_icon_button(ui, "layout", "Layout", 0) && eu->layout_ready)
    mvl::build_default_layout(eu, eu->last_width, eu->last_height);
  // Lit while the request is set, and a second click withdraws it.
  if (mvl_ui_icon_button(ui, "settings", "Settings", eu->settings_request ? 1 : 0))
    eu->settings_request = eu->settings_request ? 0 : 1;
  mvl_ui_row_end(ui);
  mvl_ui_panel_end(ui);
}

void mvl_editor_ui_status(mvl_editor_ui* eu, float x, float y, float w) {
  if (!eu) return;
  mvl_ui* ui = eu->ui;
  mvl_editor* e = eu->editor;
  const mvl_ui_style* s = mvl_ui_style_of(ui);
  const int32_t state = mvl_editor_state_get(e);
  const char* word = state == 0 ? "EDIT" : state == 1 ? "PLAY" : "PAUSED";
  const char* undo = mvl_editor_undo_name(e);
  // A null name must not reach the %s below, and an empty one would leave the label with nothing
  // after it.
  if (!undo || !*undo) undo = "-";

  char left[192];
  // snprintf cuts the text to fit, so a long undo name loses its end rather than overrunning the
  // buffer.
  std::snprintf(left, sizeof left, "%s   %u nodes   selection %u   undo: %s", word,
                mvl_doc_count(mvl_editor_doc(e)), mvl_editor_selection_count(e), undo);
  mvl_ui_text(ui, x + 8.0f, y + 3.0f, left, s->text_dim);
  const std::string& notice = mvl::current_notice(eu);
  // Placed 24 pixels after the measured left text, so it moves along as that text grows or
  // shrinks.
  if (!notice.empty()) mvl_ui_text(ui, x + 8.0f + mvl_ui_text_width(ui, left) + 24.0f, y + 3.0f, notice.c_str(), s->text);

  char right[96];
  std::snprintf(right, sizeof right, "viewport %.0fx%.0f", static_cast<double>(eu->viewport[2]),
                static_cast<double>(eu->viewport[3]));
  // Right-aligned by its measured width: in a bar 800 wide, a text of 120 starts at x + 672,
  // leaving 8 pixels at the edge.
  mvl_ui_text(ui, x + w - mvl_ui_text_width(ui, right) - 8.0f, y + 3.0f, right, s->text_dim);
}
