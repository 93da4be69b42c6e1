// The dock layout of the editor window: the default layout with the panels
// it registers, and the layout text the host saves and loads.
#include <string>

#include "editor/editor_ui_internal.h"
#include "ui/mvl_dock.h"

namespace mvl {

void register_default_panels(mvl_dock* dock) {
  mvl_dock_add(dock, "Scene", MVL_DOCK_TAB, 0.0f);
  mvl_dock_add_tab(dock, "Game", "Scene");
  mvl_dock_add(dock, "Hierarchy", MVL_DOCK_LEFT, 0.18f);
  mvl_dock_add(dock, "Inspector", MVL_DOCK_RIGHT, 0.20f);
  mvl_dock_add(dock, "Project", MVL_DOCK_BOTTOM, 0.26f);
}

void build_default_layout(mvl_editor_ui* eu, float width, float height) {
  // A fresh dock rather than mvl_dock_reset: a reset re-registers every panel
  // ever added, so once Settings was opened the default would hold it.
  if (mvl_dock* fresh = mvl_dock_create()) {
    mvl_dock_destroy(eu->dock);
    eu->dock = fresh;
    mvl_dock_lock_pair(fresh, "Scene", "Game");
    register_default_panels(fresh);
  } else {
    mvl_dock_reset(eu->dock);
  }
  eu->settings_request = 0;
  eu->layout_ready = 1;
  eu->last_width = width;
  eu->last_height = height;
}

}  // namespace mvl

void mvl_editor_ui_layout_reset(mvl_editor_ui* eu, float width, float height) {
  if (eu) mvl::build_default_layout(eu, width, height);
}

size_t mvl_editor_ui_layout_save(mvl_editor_ui* eu, char* buffer, size_t size) {
  return eu ? mvl_dock_to_text(eu->dock, buffer, size) : 0;
}

int32_t mvl_editor_ui_layout_load(mvl_editor_ui* eu, const char* text) {
  if (!eu || !text) return -1;
  const int32_t result = mvl_dock_from_text(eu->dock, text);
  if (result == 0) {
    eu->layout_ready = 1;
    // Registrations are not part of the text: without them a panel the text
    // does not place would never appear, and the tab menu could not bring
    // back one it lists as closed.
    mvl::register_default_panels(eu->dock);
  }
  return result;
}

void mvl_editor_ui_layout_dump(mvl_editor_ui* eu, char* buffer, size_t size) {
  if (eu && buffer && size > 0) mvl_dock_dump(eu->dock, buffer, size);
}

void mvl_editor_ui_panel_open(mvl_editor_ui* eu, const char* name) {
  if (eu && name) mvl_dock_focus(eu->dock, name);
}
