// The editor UI object: creation, the record's defaults, the hooks, and
// every function with a null handle.
#include <string>
#include <vector>

#include "tests/editor/editor_ui_fixture.h"
#include "ui/mvl_dock.h"

namespace mvl_test {
namespace {

// The fields are checked before this test runs a frame, so they are what creation leaves behind. A
// frame would already alter some of them, such as the empty dock.
TEST(EditorUi, CreationAndDefaults) {
  EditorUiRig r;
  // Both the editor and the UI are required: with either one null, creation gives back null.
  EXPECT_EQ(mvl_editor_ui_create(nullptr, r.ui()), nullptr);
  EXPECT_EQ(mvl_editor_ui_create(r.ed(), nullptr), nullptr);

  const mvl_editor_ui& e = r.record();
  EXPECT_EQ(e.editor, r.ed());
  EXPECT_EQ(e.ui, r.ui());
  EXPECT_NE(e.dock, nullptr);
  EXPECT_EQ(mvl_dock_panels(e.dock, nullptr, 0), 0u);  // nothing registered until a layout
  EXPECT_EQ(e.layout_ready, 0);
  EXPECT_EQ(e.section_open[0], 1);
  EXPECT_EQ(e.section_open[3], 1);
  EXPECT_EQ(e.section_open[4], 0);
  // -1 stands for no face being dragged. Zero cannot, because it is the X axis: a drag of the +X
  // face has axis 0 and sign 1.
  EXPECT_EQ(e.face_axis, -1);
  EXPECT_EQ(e.face_sign, 1);
  EXPECT_EQ(e.rotation_cache.rotation.w, 1.0f);
  EXPECT_EQ(e.selected_asset, -1);
  EXPECT_EQ(e.tree_width, 170.0f);
  EXPECT_EQ(e.expanded_folders, (std::set<std::string, std::less<>>{""}));
  EXPECT_TRUE(e.current_folder.empty());
  EXPECT_EQ(e.font_size, 13.0f);
  EXPECT_EQ(e.gizmo_size, 90.0f);
  EXPECT_EQ(e.snap_step, 0.0f);
  EXPECT_EQ(e.theme, 0);
  EXPECT_EQ(e.place_path, nullptr);
  EXPECT_EQ(mvl_editor_ui_menu_open(r.eu), 0);

  // Scene and Game are a locked pair: apart in a layout text, they share a
  // leaf again after one frame.
  ASSERT_EQ(mvl_editor_ui_layout_load(r.eu, "dock 1\n{ h 0.5000 { leaf 0 \"Scene\" } { leaf 0 \"Game\" } }\n"), 0);
  // The load accepts the split text and returns 0. The frame does the rejoining, so the layout is
  // compared only after it.
  r.frame();
  EXPECT_EQ(r.layout(), kDefaultLayout);
}

// Stand-alone callbacks that ignore their context, so the test can compare stored function and
// context pointers by address. The names and the call count are static and outlive a single test.
struct Hooks {
  static inline std::vector<std::string> names = {"alpha", "beta"};
  static inline int listed = 0;
  static const char* list(uint32_t i, void*) {
    ++listed;
    // The null past the end is what stops the caller: indices 0 and 1 give names, index 2 gives
    // null, which makes three calls.
    return i < names.size() ? names[i].c_str() : nullptr;
  }
  static int32_t make(const char*, void*) { return 1; }
  static const char* mesh(uint32_t, void*) { return "Box"; }
  static void font(float, void*) {}
};

TEST(EditorUi, HooksStoreWhatTheyAreGiven) {
  EditorUiRig r;
  mvl_editor_ui& e = r.record();
  int a = 0, b = 0, c = 0;
  // The count is static and may hold calls from an earlier test, so it is cleared for the 3 below
  // to cover this registration alone.
  Hooks::listed = 0;
  mvl_editor_ui_project_host(r.eu, Hooks::list, Hooks::make, Hooks::make, &a);
  EXPECT_EQ(Hooks::listed, 3);  // two names and the null after them, at once
  EXPECT_EQ(e.project_names, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(e.project_ctx, &a);
  // Registering again without a list hook empties the names; the old ones are not kept.
  mvl_editor_ui_project_host(r.eu, nullptr, nullptr, nullptr, &a);
  EXPECT_TRUE(e.project_names.empty());

  // A null context keeps the project host's; another replaces it.
  mvl_editor_ui_project_settings_host(r.eu, nullptr, nullptr);
  EXPECT_EQ(e.project_ctx, &a);
  mvl_editor_ui_project_settings_host(r.eu, nullptr, &b);
  EXPECT_EQ(e.project_ctx, &b);

  // The script and folder hooks share one context.
  mvl_editor_ui_script_host(r.eu, Hooks::make, &a);
  mvl_editor_ui_folder_host(r.eu, Hooks::make, nullptr);
  EXPECT_EQ(e.file_ctx, &a);
  EXPECT_EQ(e.script_create, &Hooks::make);
  EXPECT_EQ(e.folder_create, &Hooks::make);
  mvl_editor_ui_folder_host(r.eu, Hooks::make, &c);
  EXPECT_EQ(e.file_ctx, &c);
  // A null context does not always keep the old one. The folder call above passed a hook with it
  // and &a stayed; this call passes no hook either, and the shared context is cleared.
  mvl_editor_ui_script_host(r.eu, nullptr, nullptr);
  EXPECT_EQ(e.file_ctx, nullptr);

  // This hook answers every index, so no null could mark the end as it does for project names; the
  // count is passed alongside.
  mvl_editor_ui_mesh_host(r.eu, Hooks::mesh, 6, &b);
  EXPECT_EQ(e.mesh_name, &Hooks::mesh);
  EXPECT_EQ(e.mesh_count, 6u);
  EXPECT_EQ(e.mesh_ctx, &b);

  mvl_editor_ui_settings_host(r.eu, Hooks::font, 16.0f, &c);
  EXPECT_EQ(e.set_font, &Hooks::font);
  EXPECT_EQ(e.font_ctx, &c);
  EXPECT_EQ(mvl_editor_ui_font_size_get(r.eu), 16.0f);
}

// Without a handle, queries return a fixed neutral value and outputs stay as the caller set them.
// The variables therefore start with recognisable values, so that a stray write would show.
TEST(EditorUi, NullHandle) {
  EXPECT_EQ(mvl_editor_ui_take_save(nullptr), 0);
  EXPECT_EQ(mvl_editor_ui_take_refresh(nullptr), 0);
  const char* path = "kept";
  int32_t as_tree = 7;
  EXPECT_EQ(mvl_editor_ui_take_asset(nullptr, &path, &as_tree), 0);
  EXPECT_STREQ(path, "kept");
  EXPECT_EQ(as_tree, 7);
  EXPECT_EQ(mvl_editor_ui_view(nullptr), 0);
  EXPECT_EQ(mvl_editor_ui_layout_save(nullptr, nullptr, 0), 0u);
  // -1 is the failure result; a load that succeeds returns 0.
  EXPECT_EQ(mvl_editor_ui_layout_load(nullptr, "dock 1\n{ leaf 0 }\n"), -1);
  EXPECT_EQ(mvl_editor_ui_menu_open(nullptr), 0);
  EXPECT_EQ(mvl_editor_ui_theme_get(nullptr), 0);
  EXPECT_EQ(mvl_editor_ui_font_size_get(nullptr), 0.0f);
  char dump[16] = "kept";
  mvl_editor_ui_layout_dump(nullptr, dump, sizeof dump);
  EXPECT_STREQ(dump, "kept");
  float x = 5.0f;
  // All four outputs point at the same variable, so one check covers a write through any of them.
  mvl_editor_ui_viewport_rect(nullptr, &x, &x, &x, &x);
  EXPECT_EQ(x, 5.0f);
  // Procedures do nothing.
  mvl_editor_ui_destroy(nullptr);
  mvl_editor_ui_project_host(nullptr, Hooks::list, nullptr, nullptr, nullptr);
  mvl_editor_ui_project_settings_host(nullptr, nullptr, nullptr);
  mvl_editor_ui_script_host(nullptr, nullptr, nullptr);
  mvl_editor_ui_folder_host(nullptr, nullptr, nullptr);
  mvl_editor_ui_mesh_host(nullptr, nullptr, 0, nullptr);
  mvl_editor_ui_settings_host(nullptr, nullptr, 12.0f, nullptr);
  mvl_editor_ui_layout_reset(nullptr, 100.0f, 100.0f);
  mvl_editor_ui_panel_open(nullptr, "Scene");
  mvl_editor_ui_frame(nullptr, 100.0f, 100.0f);
  mvl_editor_ui_view_set(nullptr, 1);
  mvl_editor_ui_toolbar(nullptr, 0, 0, 100);
  mvl_editor_ui_status(nullptr, 0, 0, 100);
  mvl_editor_ui_timeline(nullptr, 0, 0, 100);
  mvl_editor_ui_notice(nullptr, "x");
  mvl_editor_ui_clock(nullptr, 1.0);
  mvl_editor_ui_theme_set(nullptr, 1);

  // A handle with null arguments.
  EditorUiRig r;
  mvl_editor_ui_panel_open(r.eu, nullptr);
  mvl_editor_ui_layout_dump(r.eu, nullptr, 10);
  // With size 0 not even a terminator may be written: one stored at index 0 would replace the 'k'.
  dump[0] = 'k';
  mvl_editor_ui_layout_dump(r.eu, dump, 0);
  EXPECT_EQ(dump[0], 'k');
}

}  // namespace
}  // namespace mvl_test
