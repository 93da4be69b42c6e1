// The panel bodies the frame draws by default; each lives in its panel's
// own file.
#include "editor/editor_ui_internal.h"
#include "editor/editor_ui_project.h"

namespace mvl {

EditorUiBodies default_bodies() {
  return EditorUiBodies{hierarchy_body, project_body, inspector_body, overlays_body, run_context_menus,
                        find_game_camera};
}

}  // namespace mvl
