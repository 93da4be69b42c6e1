// One frame of the editor UI. The order decides behaviour: tabs close in
// mvl_dock_end, after the panels; the viewport rectangle, taken after the
// panels, drives the host's camera and world clip; the overlays go only over
// a drawn Scene tab; the context menus come last so that their popups block
// everything drawn before them.
#include <string>

#include "editor/editor_ui_internal.h"
#include "engine/mvl_doc.h"
#include "ui/mvl_dock.h"

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kNoCamera = "No camera in the scene - right click the hierarchy, New Camera";

bool registered(const mvl_dock* dock, const char* name) {
  const uint32_t n = mvl_dock_panels(dock, nullptr, 0);
  std::vector<const char*> names;
  mvl::ui_guarded([&] { names.resize(n); });
  mvl_dock_panels(dock, names.data(), static_cast<uint32_t>(names.size()));
  for (const char* other : names)
    if (std::string(other) == name) return true;
  return false;
}

// A closed panel comes back only through the tab menu, a reset or a layout
// text that does not list it as closed: the layout goes through its text
// once without that line. The dock then inserts the panel as registered.
void reopen(mvl_dock* dock, const char* name) {
  mvl::ui_guarded([&] {
    std::string text(mvl_dock_to_text(dock, nullptr, 0), '\0');
    mvl_dock_to_text(dock, text.data(), text.size() + 1);
    const std::string line = std::string("closed \"") + name + "\"\n";
    std::string kept;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      if (text.compare(at, end - at, line) != 0) kept.append(text, at, end - at);
      at = end;
    }
    mvl_dock_from_text(dock, kept.c_str());
  });
}

// The Settings request wants the panel in the layout: a first request adds
// it on the right, a later one brings it back when it was closed.
void want_settings(mvl_editor_ui* eu) {
  if (!eu->settings_request) return;
  mvl_dock* dock = eu->dock;
  const bool closed = !mvl_dock_is_open(dock, kSettings);
  if (closed) reopen(dock, kSettings);
  const bool added = !registered(dock, kSettings);
  if (added) mvl_dock_add(dock, kSettings, MVL_DOCK_RIGHT, 0.24f);
  if (closed || added) mvl_dock_focus(dock, kSettings);
}

void hierarchy_panel(mvl_editor_ui* eu) {
  mvl_ui* ui = eu->ui;
  float x, y, w, h;
  if (!mvl_dock_panel(eu->dock, "Hierarchy", &x, &y, &w, &h)) return;
  mvl_ui_panel_begin(ui, x, y, w, h, nullptr);
  eu->bodies.hierarchy(eu, h - 8.0f);
  // One menu at a time: a click over two open menus would choose in both.
  if (mvl_ui_right_pressed(ui) && mvl_ui_root_hovered(ui, "Hierarchy") && !eu->node_menu.open &&
      !eu->create_menu.open && !eu->project_menu.open) {
    float mx = 0.0f, my = 0.0f;
    mvl_ui_mouse(ui, &mx, &my, nullptr, nullptr);
    mvl_ui_popup_open(&eu->create_menu, mx, my);
  }
  mvl_ui_panel_end(ui);
  mvl_dock_panel_end(eu->dock);
}

void project_panel(mvl_editor_ui* eu) {
  float x, y, w, h;
  if (!mvl_dock_panel(eu->dock, "Project", &x, &y, &w, &h)) return;
  mvl_ui_panel_begin(eu->ui, x, y, w, h, nullptr);
  eu->bodies.project(eu, x, y, w, h);
  mvl_ui_panel_end(eu->ui);
  mvl_dock_panel_end(eu->dock);
}

void inspector_panel(mvl_editor_ui* eu) {
  mvl_ui* ui = eu->ui;
  float x, y, w, h;
  if (!mvl_dock_panel(eu->dock, "Inspector", &x, &y, &w, &h)) return;
  mvl_ui_panel_begin(ui, x, y, w, h, nullptr);
  mvl_ui_scroll_begin(ui, "inspector", h - 6.0f);
  eu->bodies.inspector(eu);
  mvl_ui_scroll_end(ui);
  mvl_ui_panel_end(ui);
  mvl_dock_panel_end(eu->dock);
}

void settings_panel(mvl_editor_ui* eu) {
  float x, y, w, h;
  if (mvl_dock_panel(eu->dock, kSettings, &x, &y, &w, &h)) {
    mvl::settings_body(eu, x, y, w, h);
    mvl_dock_panel_end(eu->dock);
  } else if (eu->settings_request && !mvl_dock_visible(eu->dock, kSettings) && !mvl_dock_is_open(eu->dock, kSettings)) {
    eu->settings_request = 0;
  }
}

// The Scene or Game content rectangle becomes the viewport: the UI draws
// nothing there, the 3D view shows through. Returns whether the Scene tab
// was the one drawn.
bool viewport_panel(mvl_editor_ui* eu) {
  mvl_ui* ui = eu->ui;
  float x, y, w, h;
  const bool scene = mvl_dock_panel(eu->dock, "Scene", &x, &y, &w, &h) != 0;
  if (!scene && !mvl_dock_panel(eu->dock, "Game", &x, &y, &w, &h)) {
    eu->viewport[2] = 0.0f;
    eu->viewport[3] = 0.0f;
    return false;
  }
  eu->viewport[0] = x;
  eu->viewport[1] = y;
  eu->viewport[2] = w;
  eu->viewport[3] = h;
  mvl_dock_panel_end(eu->dock);
  if (eu->game_view && !eu->bodies.game_camera(eu, nullptr, nullptr, nullptr)) {
    const mvl_ui_style* s = mvl_ui_style_of(ui);
    mvl_ui_text(ui, x + (w - mvl_ui_text_width(ui, kNoCamera)) / 2.0f, y + h / 2.0f, kNoCamera, s->text_dim);
  }
  return scene;
}

}  // namespace

namespace mvl {

void commit_gesture(mvl_editor_ui* eu, bool& open) {
  if (!open) return;
  mvl_doc_commit(mvl_editor_doc(eu->editor));
  open = false;
  if (!eu->inspector_edit_open) eu->inspector_edit_typed = false;
  // While editing, every change was applied as it was made; during a run the
  // world takes the gesture's result once.
  if (mvl_editor_state_get(eu->editor) != 0) mvl_editor_resync(eu->editor);
}

void commit_open_gestures(mvl_editor_ui* eu) {
  int32_t held = 0;
  mvl_ui_mouse(eu->ui, nullptr, nullptr, &held, nullptr);
  // A gesture's transaction stays open until a frame without the button; a
  // hidden inspector or the Game view never gets to commit it, and every
  // later edit would fold into it with undo refused meanwhile. A change
  // typed without the button is a gesture of its own frame: a press in the
  // next one must not fold a drag into it.
  if (!held || eu->inspector_edit_typed) commit_gesture(eu, eu->inspector_edit_open);
  if (!held) {
    // So is a face drag whose release the routing never saw (the Game view
    // gives the editor nothing): left active, it resumed on the first press
    // in the Scene view, by the whole way the mouse had gone meanwhile.
    eu->face_axis = -1;
    commit_gesture(eu, eu->resize_edit_open);
  }
}

}  // namespace mvl

void mvl_editor_ui_frame(mvl_editor_ui* eu, float width, float height) {
  if (!eu) return;
  mvl_ui* ui = eu->ui;
  mvl::commit_open_gestures(eu);

  const mvl_ui_style* style = mvl_ui_style_of(ui);
  if (!eu->layout_ready) mvl::build_default_layout(eu, width, height);
  eu->last_width = width;
  eu->last_height = height;

  const float status_y = height - mvl::kStatusHeight;
  mvl_ui_rect(ui, 0.0f, 0.0f, width, mvl::kToolbarHeight, style->tab_bar);
  mvl_ui_rect(ui, 0.0f, status_y, width, mvl::kStatusHeight, style->tab_bar);
  mvl_ui_rect(ui, 0.0f, status_y, width, 1.0f, style->border);

  mvl_editor_ui_toolbar(eu, 0.0f, 0.0f, width);

  // The viewport tab follows a change of play state only, so that a tab the
  // user picks during a run stays.
  const int32_t running = mvl_editor_state_get(eu->editor) != 0 ? 1 : 0;
  if (running && !eu->was_playing) mvl_dock_focus(eu->dock, "Game");
  if (!running && eu->was_playing) mvl_dock_focus(eu->dock, "Scene");
  eu->was_playing = running;

  want_settings(eu);

  mvl_dock_begin(eu->dock, ui, 0.0f, mvl::kToolbarHeight, width, height - mvl::kToolbarHeight - mvl::kStatusHeight);
  hierarchy_panel(eu);
  project_panel(eu);
  inspector_panel(eu);
  settings_panel(eu);
  eu->game_view = mvl_dock_visible(eu->dock, "Game");
  const bool scene_drawn = viewport_panel(eu);
  const bool settings_was_open = mvl_dock_is_open(eu->dock, kSettings) != 0;
  mvl_dock_end(eu->dock);
  // Closing the Settings tab from the tab menu ends the request too, or the
  // panel would come back on the next frame.
  if (settings_was_open && !mvl_dock_is_open(eu->dock, kSettings)) eu->settings_request = 0;

  const float* v = eu->viewport;
  mvl_editor_ui_timeline(eu, v[0] + 8.0f, status_y - 50.0f, v[2] - 16.0f);
  mvl_editor_ui_status(eu, 0.0f, status_y, width);

  if (scene_drawn) {
    mvl_ui_clip_begin(ui, v[0], v[1], v[2], v[3]);
    eu->bodies.overlays(eu);
    mvl_ui_clip_end(ui);
  }
  eu->bodies.menus(eu);
}
