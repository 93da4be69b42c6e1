// The editor UI object: creation and destruction, the host's hooks, the
// requests the host takes, the notice and its clock, the theme, and the
// small queries of the frame's results.
#include "editor/editor_ui_internal.h"
#include "engine/mvl_doc.h"
#include "ui/mvl_dock.h"

// Builds the UI object around an editor and a toolkit context that it borrows, and owns only its
// dock. The host registers hooks with a context pointer each, which the panels call later. In the
// other direction, panels leave requests in the object, and the take functions hand each one to
// the host once. Notices are timed against the clock the host last passed in, so they expire only
// as that clock moves.
mvl_editor_ui* mvl_editor_ui_create(mvl_editor* editor, mvl_ui* ui) {
  if (!editor || !ui) return nullptr;
  mvl_editor_ui* eu = nullptr;
  mvl::ui_guarded([&eu] { eu = new mvl_editor_ui; });
  // eu was set to null before the guarded allocation, so it is still null here if the allocation
  // failed.
  if (!eu) return nullptr;
  eu->editor = editor;
  eu->ui = ui;
  eu->dock = mvl_dock_create();
  if (!eu->dock) {
    delete eu;
    return nullptr;
  }
  mvl_dock_lock_pair(eu->dock, "Scene", "Game");
  return eu;
}

void mvl_editor_ui_destroy(mvl_editor_ui* eu) {
  if (!eu) return;
  // The dock goes first, because its pointer is stored in eu. The editor and the toolkit context
  // stay with the caller.
  mvl_dock_destroy(eu->dock);
  delete eu;
}

// Hooks.

void mvl_editor_ui_project_host(mvl_editor_ui* eu, mvl_editor_ui_project_list_fn list,
                                mvl_editor_ui_project_create_fn create, mvl_editor_ui_project_open_fn open,
                                void* ctx) {
  if (!eu) return;
  eu->project_list = list;
  eu->project_create = create;
  eu->project_open = open;
  eu->project_ctx = ctx;
  // The held names came from the previous list hook, so they are read again through the new one at
  // once.
  mvl::refresh_project_names(eu);
}

void mvl_editor_ui_project_settings_host(mvl_editor_ui* eu, mvl_editor_ui_project_settings_fn draw, void* ctx) {
  if (!eu) return;
  eu->project_settings = draw;
  // This context is shared with the project list, create and open hooks. A null ctx keeps the one
  // they already have; any other replaces it for them too.
  if (ctx) eu->project_ctx = ctx;
}

void mvl_editor_ui_script_host(mvl_editor_ui* eu, mvl_editor_ui_script_create_fn create, void* ctx) {
  if (!eu) return;
  eu->script_create = create;
  eu->file_ctx = ctx;
}

void mvl_editor_ui_folder_host(mvl_editor_ui* eu, mvl_editor_ui_folder_create_fn create, void* ctx) {
  if (!eu) return;
  eu->folder_create = create;
  // The script hook uses the same file_ctx, so a null ctx here leaves the script host's context in
  // place.
  if (ctx) eu->file_ctx = ctx;
}

void mvl_editor_ui_mesh_host(mvl_editor_ui* eu, mvl_editor_ui_mesh_name_fn name_of, uint32_t count, void* ctx) {
  if (!eu) return;
  eu->mesh_name = name_of;
  eu->mesh_count = count;
  eu->mesh_ctx = ctx;
}

void mvl_editor_ui_settings_host(mvl_editor_ui* eu, mvl_editor_ui_font_size_fn set_font, float size, void* ctx) {
  if (!eu) return;
  eu->set_font = set_font;
  eu->font_ctx = ctx;
  eu->font_size = size;
}

namespace mvl {

// Rebuilds the list from nothing, so without a list hook it ends up empty.
void refresh_project_names(mvl_editor_ui* eu) {
  eu->project_names.clear();
  if (!eu->project_list) return;
  ui_guarded([eu] {
    // The host is asked for index 0, 1, 2 and so on until it returns null, so its hook must end
    // the list that way. Each name is copied into a string of the UI's own.
    for (uint32_t i = 0;; ++i) {
      const char* name = eu->project_list(i, eu->project_ctx);
      if (!name) break;
      eu->project_names.emplace_back(name);
    }
  });
}

}  // namespace mvl

// Requests.

namespace {

// Reads and clears in one step: any nonzero request gives 1, and the next call gives 0 until a
// panel asks again.
int32_t take(int32_t& request) {
  const int32_t was = request ? 1 : 0;
  request = 0;
  return was;
}

}  // namespace

int32_t mvl_editor_ui_take_save(mvl_editor_ui* eu) { return eu ? take(eu->save_request) : 0; }

int32_t mvl_editor_ui_take_refresh(mvl_editor_ui* eu) { return eu ? take(eu->refresh_request) : 0; }

int32_t mvl_editor_ui_take_asset(mvl_editor_ui* eu, const char** path, int32_t* as_tree) {
  // A non-null place_path is itself the pending request. The path handed out is the pointer from
  // the host's own asset list, not a copy.
  if (!eu || !eu->place_path) return 0;
  if (path) *path = eu->place_path;
  if (as_tree) *as_tree = eu->place_as_tree;
  eu->place_path = nullptr;
  eu->place_as_tree = 0;
  return 1;
}

// The frame's results.

int32_t mvl_editor_ui_menu_open(mvl_editor_ui* eu) {
  if (!eu) return 0;
  return eu->node_menu.open || eu->create_menu.open || eu->project_menu.open || mvl_ui_popup_active(eu->ui) ? 1
                                                                                                             : 0;
}

int32_t mvl_editor_ui_view(mvl_editor_ui* eu) { return eu ? eu->game_view : 0; }

void mvl_editor_ui_view_set(mvl_editor_ui* eu, int32_t view) {
  // Any value other than 1 selects view 0.
  if (eu) eu->game_view = view == 1 ? 1 : 0;
}

void mvl_editor_ui_viewport_rect(mvl_editor_ui* eu, float* x, float* y, float* w, float* h) {
  if (!eu) return;
  if (x) *x = eu->viewport[0];
  if (y) *y = eu->viewport[1];
  if (w) *w = eu->viewport[2];
  if (h) *h = eu->viewport[3];
}

// The notice and the clock.

void mvl_editor_ui_notice(mvl_editor_ui* eu, const char* text) {
  if (!eu) return;
  // Cleared before the null check, so a null text simply takes the current notice away.
  eu->notice.clear();
  if (!text) return;
  // One line: the status bar has room for no more.
  const char* end = text;
  while (*end && *end != '\n' && *end != '\r') ++end;
  // Copies up to the first line break: "Saved\nDetails" is kept as "Saved".
  mvl::ui_guarded([&] { eu->notice.assign(text, end); });
  eu->notice_since = eu->clock;
}

void mvl_editor_ui_clock(mvl_editor_ui* eu, double seconds) {
  if (eu) eu->clock = seconds;
}

namespace mvl {

const std::string& current_notice(mvl_editor_ui* eu) {
  // A clock set back (a host restarting its timer) ends the notice too
  // rather than keeping it for ever.
  const double age = eu->clock - eu->notice_since;
  // Written as a negated range so that an age that is not a number also ends the notice. A notice
  // set at 10 seconds with the clock put back to 4 has age -6 and is cleared.
  if (!eu->notice.empty() && !(age >= 0.0 && age < kNoticeSeconds)) eu->notice.clear();
  return eu->notice;
}

// Themes: the style words each theme sets over the toolkit's defaults.
namespace {

struct ThemeColours {
  uint32_t panel_bg, button, button_hover, field_bg, tab, tab_hover, tab_bar;
};

// The theme number is the row index, and the values in a row follow the field order of
// ThemeColours, so reordering either changes which colour goes where.
constexpr ThemeColours kThemes[kThemeCount] = {
    {0xff333333u, 0xff505050u, 0xff5d5d5du, 0xff2a2a2au, 0xff212121u, 0xff2d2d2du, 0xff141414u},  // dark
    {0xff2a2a2au, 0xff454545u, 0xff525252u, 0xff212121u, 0xff1b1b1bu, 0xff262626u, 0xff0e0e0eu},  // "Darker"
    {0xff3b4148u, 0xff565e68u, 0xff646d78u, 0xff2e3339u, 0xff252a30u, 0xff31383fu, 0xff191d22u},  // "Slate"
};

}  // namespace

void apply_theme(mvl_ui* ui, int32_t theme) {
  mvl_ui_style* s = mvl_ui_style_of(ui);
  if (!s || theme < 0 || theme >= kThemeCount) return;
  // Back to the defaults first, so that nothing of the previous theme remains in the words the
  // table does not set.
  mvl_ui_style_default(s);
  const ThemeColours& t = kThemes[theme];
  s->panel_bg = t.panel_bg;
  s->button = t.button;
  s->button_hover = t.button_hover;
  s->field_bg = t.field_bg;
  s->tab = t.tab;
  s->tab_hover = t.tab_hover;
  s->tab_bar = t.tab_bar;
}

}  // namespace mvl

void mvl_editor_ui_theme_set(mvl_editor_ui* eu, int32_t theme) {
  // A number out of range keeps the current theme, so eu->theme stays a valid row of the table.
  if (!eu || theme < 0 || theme >= mvl::kThemeCount) return;
  eu->theme = theme;
  mvl::apply_theme(eu->ui, theme);
}

int32_t mvl_editor_ui_theme_get(const mvl_editor_ui* eu) { return eu ? eu->theme : 0; }

float mvl_editor_ui_font_size_get(const mvl_editor_ui* eu) { return eu ? eu->font_size : 0.0f; }
