// The bodies of the panels that browse the project and the context menus.
// They are empty here: each is the one place its panel's drawing goes, and
// the frame already calls it at its place in the order. The node panels,
// the overlays and the game camera have files of their own.
#include "editor/editor_ui_internal.h"

namespace {

void project_body(mvl_editor_ui*, float, float, float, float) {}

void run_context_menus(mvl_editor_ui* eu) {
  // No menu has entries yet; one left open would keep the host's shortcuts
  // blocked through mvl_editor_ui_menu_open.
  mvl_ui_popup_close(&eu->node_menu);
  mvl_ui_popup_close(&eu->create_menu);
  mvl_ui_popup_close(&eu->project_menu);
}

}  // namespace

namespace mvl {

EditorUiBodies default_bodies() {
  return EditorUiBodies{hierarchy_body, project_body, inspector_body, overlays_body, run_context_menus,
                        find_game_camera};
}

}  // namespace mvl
