// The project browser as frame data: folders from the paths, the list with
// and without a search, the tree and its splitter, the scroll limits, the
// selection that follows its path, placing, the new-script prompt and the
// projects page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/editor_ui_browser_fixture.h"

namespace mvl_test {
namespace {

using Rig = BrowserRig;

std::vector<std::string> folders(const Rig& r) {
  std::vector<std::string> out;
  for (std::string_view f : r.record().browser.folders) out.emplace_back(f);
  return out;
}

TEST(EditorUiBrowser, FoldersComeFromThePathsAndTheCurrentFolder) {
  Rig r;
  r.paths({"a/b/c.glb"});
  r.frame();
  EXPECT_EQ(folders(r), (std::vector<std::string>{"", "a", "a/b"}));
  // The root lists the folder a and no file; the tree shows the root open
  // with a below it.
  EXPECT_EQ(r.list_labels(), (std::vector<std::string>{"folder a"}));
  EXPECT_TRUE(r.drew_text(r.panel.x + 170.0f + 5.0f + 2.0f + 4.0f + 19.0f, r.panel.y + 29.0f + 3.0f, "a", r.style().text));
  EXPECT_TRUE(r.drew_text(r.panel.x + 6.0f + 14.0f + 19.0f, r.panel.y + 29.0f + 3.0f, "Assets", r.style().text));
  EXPECT_TRUE(r.drew_text(r.panel.x + 18.0f + 14.0f + 19.0f, r.panel.y + 49.0f + 3.0f, "a", r.style().text));
  EXPECT_TRUE(r.drew_text(r.panel.x + 6.0f, r.panel.y + 29.0f + 3.0f, "v", r.style().text_dim));
  EXPECT_TRUE(r.drew_text(r.panel.x + 18.0f, r.panel.y + 49.0f + 3.0f, ">", r.style().text_dim));

  // A folder shown that no path lies in stays in the set while it is
  // current, with its ancestors; once another is current it drops out.
  mvl::show_folder(&r.record(), "x/y");
  r.frame();
  EXPECT_EQ(folders(r), (std::vector<std::string>{"", "a", "a/b", "x", "x/y"}));
  EXPECT_TRUE(r.shows_dim("empty folder - right click to create"));
  mvl::show_folder(&r.record(), "a");
  r.frame();
  EXPECT_EQ(folders(r), (std::vector<std::string>{"", "a", "a/b"}));
  EXPECT_EQ(r.list_labels(), (std::vector<std::string>{"folder b"}));
}

// A path with an empty first component puts the root before its first
// '/': the current folder "/a" has the ancestors "" and nothing else, and no
// folder shown in an earlier frame comes back with it.
TEST(EditorUiBrowser, FolderSetAfterALeadingSlash) {
  Rig r;
  r.paths({"/a/b.glb", "x/y/z/w.glb"});
  mvl::show_folder(&r.record(), "x/y/z");
  r.frame();
  mvl::show_folder(&r.record(), "/a");
  r.paths({"/a/b.glb"});
  r.frame();
  EXPECT_EQ(folders(r), (std::vector<std::string>{"", "/a"}));
  EXPECT_EQ(r.list_labels(), (std::vector<std::string>{"file /a/b.glb"}));
}

TEST(EditorUiBrowser, ListOrderAndSearch) {
  Rig r;
  r.paths({"z.glb", "B.glb", "a/x.glb", "A/y.glb", "m.gltf", "a/B/q.glb"});
  r.frame();
  // Folders in byte order, then the folder's files by their whole paths.
  EXPECT_EQ(r.list_labels(),
            (std::vector<std::string>{"folder A", "folder a", "file B.glb", "file m.gltf", "file z.glb"}));
  mvl::show_folder(&r.record(), "a");
  r.frame();
  EXPECT_EQ(r.list_labels(), (std::vector<std::string>{"folder B", "file a/x.glb"}));

  struct Case {
    const char* search;
    std::vector<std::string> rows;
  } cases[] = {
      {"C.GLB", {}},
      {"B.", {"file B.glb"}},
      {"a/b", {"file a/B/q.glb"}},
      {"Y.G", {"file A/y.glb"}},
      {"GLTF", {"file m.gltf"}},
      {"/", {"file a/x.glb", "file A/y.glb", "file a/B/q.glb"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    std::snprintf(r.record().search, sizeof r.record().search, "%s", c.search);
    r.frame();
    EXPECT_EQ(r.list_labels(), c.rows) << c.search;
  }
  EXPECT_TRUE(r.shows_dim("no matches"));

  // The case: the whole path as the label, no folder rows.
  r.paths({"a/b/c.glb"});
  std::snprintf(r.record().search, sizeof r.record().search, "C.GLB");
  r.frame();
  EXPECT_EQ(r.list_labels(), (std::vector<std::string>{"file a/b/c.glb"}));
  EXPECT_TRUE(r.drew_text(r.panel.x + 170.0f + 5.0f + 2.0f + 4.0f + 19.0f, r.panel.y + 29.0f + 3.0f, "a/b/c.glb",
                          r.style().text));

  r.paths({});
  r.record().search[0] = '\0';
  r.frame();
  EXPECT_TRUE(r.shows_dim("nothing mounted - open or create a project"));
  EXPECT_FALSE(r.shows_dim("empty folder - right click to create"));
  // With a project open, an empty list is its empty assets folder.
  mvl_editor_ui_project_opened(r.eu, "/root/Game");
  r.frame();
  EXPECT_TRUE(r.shows_dim("no assets yet"));
  EXPECT_FALSE(r.shows_dim("nothing mounted - open or create a project"));
}

TEST(EditorUiBrowser, TreeWidth) {
  struct Case {
    float panel, stored, tree;
  } cases[] = {
      {180.0f, 170.0f, 90.0f},   // half a narrow panel
      {600.0f, 170.0f, 170.0f},  // as stored
      {600.0f, 500.0f, 300.0f},  // never more than half
      {300.0f, 40.0f, 100.0f},   // at least 100 once the panel is above 200
      {200.0f, 40.0f, 100.0f},   // half of 200
      {150.0f, -30.0f, 75.0f},
  };
  for (const Case& c : cases) {
    Rig r(c.panel);
    r.paths({"a.glb"});
    r.record().tree_width = c.stored;
    r.frame();
    EXPECT_EQ(r.tree_width(), c.tree) << c.panel << " " << c.stored;
  }
}

TEST(EditorUiBrowser, SplitterDrag) {
  Rig r(600.0f);
  r.paths({"a.glb"});
  const float strip = r.panel.x + 170.0f + 2.0f, y = r.panel.y + 150.0f;
  r.driver->mouse(strip, y);
  r.frame();
  r.frame();
  EXPECT_EQ(mvl_ui_cursor(r.ui()), MVL_UI_CURSOR_RESIZE_H);
  r.driver->left(true);
  r.frame();
  EXPECT_EQ(r.record().splitter_drag, 1);
  EXPECT_EQ(mvl_ui_wants_mouse(r.ui()), 1);
  // The drag follows the mouse wherever it goes while the button is held.
  r.driver->mouse(r.panel.x + 500.0f, r.panel.y + 400.0f);
  r.frame();
  EXPECT_EQ(r.record().tree_width, 500.0f);
  EXPECT_EQ(mvl_ui_cursor(r.ui()), MVL_UI_CURSOR_RESIZE_H);
  r.driver->left(false);
  r.frame();
  EXPECT_EQ(r.record().splitter_drag, 0);
  EXPECT_EQ(r.tree_width(), 300.0f);
  EXPECT_EQ(r.record().tree_width, 500.0f);  // kept as dragged

  // A press beside the strip, or with another root over it, starts nothing.
  for (float x : {strip - 4.0f, strip + 4.0f}) {
    Rig q(600.0f);
    q.paths({"a.glb"});
    q.driver->mouse(x, y);
    q.frame();
    q.driver->left(true);
    q.frame();
    EXPECT_EQ(q.record().splitter_drag, 0) << x;
  }
  Rig q(600.0f);
  q.paths({"a.glb"});
  q.cover = {q.panel.x, q.panel.y + 100.0f, 600.0f, 100.0f};
  q.driver->mouse(strip, y);
  q.frame();
  q.driver->left(true);
  q.frame();
  EXPECT_EQ(q.record().splitter_drag, 0);
}

TEST(EditorUiBrowser, ScrollLimits) {
  Rig r(600.0f, 300.0f);
  std::vector<std::string> many;
  for (int i = 0; i < 30; ++i) many.push_back("f" + std::to_string(10 + i) + ".glb");
  for (int i = 0; i < 20; ++i) many.push_back("d" + std::to_string(10 + i) + "/x.glb");
  r.paths(many);
  r.driver->mouse(r.panel.x + 400.0f, r.panel.y + 150.0f);
  r.frame();
  // Down past the end: 50 rows end where the pane does, less the 4 pixels
  // of margin around the rows (2 above the first, 2 below the last).
  const float pane = 300.0f - 27.0f;
  r.driver->wheel(-100.0f);
  r.frame();
  EXPECT_EQ(r.record().file_scroll, 50.0f * 20.0f + 4.0f - pane);
  r.frame();
  const float last_bottom = r.panel.y + 29.0f - r.record().file_scroll + 50.0f * 20.0f;
  EXPECT_EQ(last_bottom, r.panel.y + 27.0f + pane - 2.0f);
  EXPECT_TRUE(r.drew_text(r.panel.x + 170.0f + 5.0f + 2.0f + 4.0f + 19.0f, last_bottom - 20.0f + 3.0f, "f39.glb",
                          r.style().text));
  // Up past the top stops at 0; a wheel over the tree leaves the list.
  r.driver->wheel(3.0f);
  r.frame();
  EXPECT_EQ(r.record().file_scroll, 50.0f * 20.0f + 4.0f - pane - 96.0f);
  r.driver->wheel(100.0f);
  r.frame();
  EXPECT_EQ(r.record().file_scroll, 0.0f);

  // The tree: the root and 20 folders, 21 rows.
  r.driver->mouse(r.panel.x + 50.0f, r.panel.y + 150.0f).wheel(-100.0f);
  r.frame();
  EXPECT_EQ(r.record().tree_scroll, 21.0f * 20.0f + 4.0f - pane);
  EXPECT_EQ(r.record().file_scroll, 0.0f);
  // Folding the root leaves one row: the scroll comes back to 0.
  r.record().expanded_folders.clear();
  r.frame();
  EXPECT_EQ(r.record().tree_scroll, 0.0f);

  // A selection's bar takes 28 pixels from the list.
  r.driver->mouse(r.panel.x + 400.0f, r.panel.y + 150.0f);
  r.frame();
  mvl::select_asset(&r.record(), 0);
  r.driver->wheel(-100.0f);
  r.frame();
  EXPECT_EQ(r.record().file_scroll, 50.0f * 20.0f + 4.0f - (pane - 28.0f));
}

TEST(EditorUiBrowser, TreeClicks) {
  Rig r;
  r.paths({"a/b/c.glb", "a/d.glb", "e/f.glb"});
  r.frame();
  // Rows: Assets, a (closed), e. A click on a's name opens it and shows it.
  r.click(r.tree_row(1));
  EXPECT_EQ(r.record().current_folder, "a");
  EXPECT_TRUE(r.record().expanded_folders.count("a"));
  EXPECT_EQ(r.list_labels(), (std::vector<std::string>{"folder b", "file a/d.glb"}));
  // Its arrow closes it again and leaves the current folder alone.
  r.click(r.tree_row(1, 18.0f + 4.0f));
  EXPECT_FALSE(r.record().expanded_folders.count("a"));
  EXPECT_EQ(r.record().current_folder, "a");
  // e has no children: a press anywhere on its row shows it.
  r.click(r.tree_row(2, 18.0f + 4.0f));
  EXPECT_EQ(r.record().current_folder, "e");
  EXPECT_FALSE(r.record().expanded_folders.count("e"));

  // Breadcrumbs: Assets / a / b; "a" goes back up.
  mvl::show_folder(&r.record(), "a/b");
  r.record().file_scroll = 40.0f;
  r.frame();
  r.click(r.text_centre("a"));
  EXPECT_EQ(r.record().current_folder, "a");
  EXPECT_EQ(r.record().file_scroll, 0.0f);
  r.click(r.text_centre("Assets"));
  EXPECT_EQ(r.record().current_folder, "");

  // A folder row in the list opens the folder, expanded in the tree.
  r.frame();
  r.click(r.list_row(0));
  EXPECT_EQ(r.record().current_folder, "a");
  EXPECT_TRUE(r.record().expanded_folders.count(""));
  EXPECT_TRUE(r.record().expanded_folders.count("a"));
}

TEST(EditorUiBrowser, RowsReactOnlyUnderTheProjectRootWithNoPopup) {
  Rig r;
  r.paths({"a.glb", "b.glb", "c.glb", "d.glb", "e.glb", "f.glb", "g.glb", "h.glb", "i.glb", "j.glb"});
  r.cover = {r.panel.x, r.panel.y + 49.0f, 600.0f, 40.0f};  // over rows 1 and 2
  r.frame();
  r.click(r.list_row(1));
  EXPECT_EQ(mvl_editor_ui_asset_selected(r.eu), -1);
  r.click(r.list_row(0));
  EXPECT_EQ(mvl_editor_ui_asset_selected(r.eu), 0);
  r.cover = {};

  // A right press selects a row too and opens the project menu there; the
  // menu's row chosen over the list selects nothing below it.
  r.right_click(r.list_row(2));
  EXPECT_EQ(mvl_editor_ui_asset_selected(r.eu), 2);
  ASSERT_EQ(r.record().project_menu.open, 1);
  r.frame();
  const Rig::Point refresh = r.text_centre("Refresh");
  ASSERT_GT(refresh.y, r.list_row(4).y);  // over a row of the list
  ASSERT_LT(refresh.y, r.list_row(9).y);
  r.click(refresh);
  EXPECT_EQ(mvl_editor_ui_take_refresh(r.eu), 1);
  EXPECT_EQ(mvl_editor_ui_asset_selected(r.eu), 2);
  // A press that dismisses the menu selects nothing either.
  r.right_click(r.list_row(2));
  r.click(r.list_row(0));
  EXPECT_EQ(r.record().project_menu.open, 0);
  EXPECT_EQ(mvl_editor_ui_asset_selected(r.eu), 2);
}

TEST(EditorUiBrowser, PlaceAndAsTree) {
  Rig r;
  r.paths({"a.glb", "b.gltf"});
  r.frame();
  r.click(r.list_row(1));
  ASSERT_EQ(mvl_editor_ui_asset_selected(r.eu), 1);
  EXPECT_TRUE(r.drew_text(r.panel.x + 175.0f + 4.0f, r.panel.y + 300.0f - 28.0f + 7.0f, "b.gltf", r.style().text_dim));
  EXPECT_FALSE(r.shows("Assign to selection"));
  r.click(r.bar_button(148.0f, 70.0f));
  const char* path = nullptr;
  int32_t as_tree = 7;
  EXPECT_EQ(mvl_editor_ui_take_asset(r.eu, &path, &as_tree), 1);
  EXPECT_EQ(path, r.asset_pointers[1]);
  EXPECT_EQ(as_tree, 0);
  EXPECT_EQ(mvl_editor_ui_take_asset(r.eu, &path, &as_tree), 0);
  r.click(r.bar_button(72.0f, 68.0f));
  EXPECT_EQ(mvl_editor_ui_take_asset(r.eu, &path, &as_tree), 1);
  EXPECT_EQ(path, r.asset_pointers[1]);
  EXPECT_EQ(as_tree, 1);
  EXPECT_EQ(mvl_editor_ui_take_asset(r.eu, nullptr, nullptr), 0);
}

TEST(EditorUiBrowser, SelectionAndPlacementFollowTheirPaths) {
  Rig r;
  r.paths({"a.glb", "b.glb"});
  mvl::select_asset(&r.record(), 1);
  r.record().place_path = nullptr;
  r.frame();
  r.click(r.bar_button(148.0f, 70.0f));  // Place b.glb, not yet taken
  // A new list with b.glb at another index, in storage of its own.
  r.paths({"0.glb", "a.glb", "b.glb"});
  EXPECT_EQ(mvl_editor_ui_asset_selected(r.eu), 2);
  const char* path = nullptr;
  ASSERT_EQ(mvl_editor_ui_take_asset(r.eu, &path, nullptr), 1);
  EXPECT_EQ(path, r.asset_pointers[2]);
  // Gone: no selection, no placement.
  r.click(r.bar_button(148.0f, 70.0f));
  r.paths({"a.glb"});
  EXPECT_EQ(mvl_editor_ui_asset_selected(r.eu), -1);
  EXPECT_EQ(mvl_editor_ui_take_asset(r.eu, &path, nullptr), 0);
  mvl::select_asset(&r.record(), 0);
  r.paths({});
  EXPECT_EQ(mvl_editor_ui_asset_selected(r.eu), -1);
  EXPECT_EQ(mvl_editor_ui_asset_selected(nullptr), -1);
}

TEST(EditorUiBrowser, AssignScript) {
  Rig r(600.0f, 300.0f, kDefaultScene);
  r.paths({"ai/enemy.js", "x.js"});
  const uint32_t ground = mvl_doc_find(r.core.doc, "Ground");
  r.frame();
  mvl::show_folder(&r.record(), "ai");
  r.frame();
  r.click(r.list_row(0));
  EXPECT_FALSE(r.shows("Place"));
  // Without a selection nothing happens.
  const uint32_t steps = mvl_editor_undo_depth(r.ed());
  r.click(r.bar_button(148.0f, 144.0f));
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), steps);
  mvl_editor_select(r.ed(), ground, 0);
  r.record().script.node = ground;
  r.click(r.bar_button(148.0f, 144.0f));
  EXPECT_STREQ(r.core.get(ground).script, "ai/enemy.js");
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Assign script");
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), steps + 1);
  EXPECT_EQ(r.record().script.node, 0u);  // the inspector reloads the field
}

// The new-script prompt, opened as the project menu does.
struct Prompt {
  Rig r;
  Host host;
  explicit Prompt(const char* folder) {
    host.install(r.eu);
    r.paths({"a.glb"});
    mvl::show_folder(&r.record(), folder);
    r.record().script_prompt_open = 1;
    r.frame();
  }
  void create(const char* name) {
    std::snprintf(r.record().new_script_name, sizeof r.record().new_script_name, "%s", name);
    r.click(r.bar_button(140.0f, 66.0f));
  }
};

TEST(EditorUiBrowser, NewScriptPrompt) {
  {
    Prompt p("ai");
    EXPECT_TRUE(p.r.drew_text(p.r.panel.x + 175.0f + 4.0f, p.r.panel.y + 279.0f, "New script:", p.r.style().text_dim));
    // Typed into its field.
    p.r.click({p.r.panel.x + 175.0f + 76.0f + 20.0f, p.r.panel.y + 300.0f - 28.0f + 14.0f});
    p.r.type(U"boss");
    EXPECT_STREQ(p.r.record().new_script_name, "boss");
    p.r.click(p.r.bar_button(140.0f, 66.0f));
    EXPECT_EQ(p.host.calls, (std::vector<std::string>{"script ai/boss"}));
    EXPECT_EQ(p.r.record().script_prompt_open, 0);
    EXPECT_STREQ(p.r.record().new_script_name, "");
    EXPECT_EQ(mvl_editor_ui_take_refresh(p.r.eu), 1);
  }
  {
    // Refused by the host: the prompt stays with its name.
    Prompt p("");
    p.host.existing.insert("boss");
    p.create("boss");
    EXPECT_EQ(p.host.calls, (std::vector<std::string>{"script boss"}));
    EXPECT_EQ(p.r.record().script_prompt_open, 1);
    EXPECT_STREQ(p.r.record().new_script_name, "boss");
    EXPECT_EQ(mvl_editor_ui_take_refresh(p.r.eu), 0);
    // Cancel closes it.
    p.r.click(p.r.bar_button(68.0f, 64.0f));
    EXPECT_EQ(p.r.record().script_prompt_open, 0);
  }
  // Names that reach outside their folder never reach the host.
  for (const char* name : {"a/b", ".", "..", "a\\b", "/boss"}) {
    Prompt p("ai");
    p.create(name);
    EXPECT_TRUE(p.host.calls.empty()) << name;
    EXPECT_EQ(p.r.record().script_prompt_open, 1) << name;
    EXPECT_EQ(p.r.record().notice, "Not created: a name may not contain / or \\ or be . or ..") << name;
  }
  {
    // An empty name or no hook: nothing.
    Prompt p("ai");
    p.create("");
    mvl_editor_ui_script_host(p.r.eu, nullptr, nullptr);
    p.create("boss");
    EXPECT_TRUE(p.host.calls.empty());
    EXPECT_EQ(p.r.record().script_prompt_open, 1);
  }
}

TEST(EditorUiBrowser, ProjectsPage) {
  Rig r;
  r.paths({"a.glb"});
  r.frame();
  r.click(r.text_centre("Projects"));
  EXPECT_EQ(r.record().browser_page, 1);
  EXPECT_TRUE(r.shows("no project open"));
  EXPECT_TRUE(r.shows("no project host"));
  r.click(r.text_centre("< Files"));
  EXPECT_EQ(r.record().browser_page, 0);

  Host host;
  host.install(r.eu);
  EXPECT_EQ(host.lists, 1);
  r.record().browser_page = 1;
  r.frame();
  EXPECT_TRUE(r.shows("no projects yet"));

  // Buttons show base names; the hook gets the path.
  host.projects = {"/root/A", "/root/B"};
  r.frame();
  r.click(r.text_centre("< Files"));
  r.click(r.text_centre("Projects"));
  EXPECT_EQ(host.lists, 2);
  ASSERT_TRUE(r.shows("B"));
  host.accept = false;
  r.click(r.text_centre("B"));
  EXPECT_EQ(r.record().browser_page, 1);  // refused: the page stays
  EXPECT_STREQ(mvl_editor_ui_project(r.eu), "");
  host.accept = true;
  r.click(r.text_centre("B"));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"open /root/B", "open /root/B"}));
  EXPECT_STREQ(mvl_editor_ui_project(r.eu), "/root/B");
  EXPECT_EQ(r.record().browser_page, 0);
  r.click(r.text_centre("Projects"));
  EXPECT_TRUE(r.shows("open: B"));

  // Create + open with a typed name.
  host.calls.clear();
  r.click(r.text_centre("Create + open"));  // empty: nothing
  std::snprintf(r.record().new_project_name, sizeof r.record().new_project_name, "a/b");
  r.frame();
  r.click(r.text_centre("Create + open"));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(r.record().notice, "Not created: a name may not contain / or \\ or be . or ..");
  std::snprintf(r.record().new_project_name, sizeof r.record().new_project_name, "Game");
  r.frame();
  const int lists = host.lists;
  r.click(r.text_centre("Create + open"));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"create Game"}));
  EXPECT_STREQ(mvl_editor_ui_project(r.eu), "Game");
  EXPECT_STREQ(r.record().new_project_name, "");
  EXPECT_EQ(host.lists, lists + 1);
  EXPECT_EQ(r.record().browser_page, 0);

  EXPECT_STREQ(mvl_editor_ui_project(nullptr), "");
  mvl_editor_ui_projects_refresh(r.eu);
  EXPECT_EQ(host.lists, lists + 2);
  mvl_editor_ui_projects_refresh(nullptr);

  // A project the host opened by itself (at start-up, or by a scene switch)
  // is the open one on the page too.
  mvl_editor_ui_project_opened(r.eu, "/root/Started");
  r.record().browser_page = 1;
  r.frame();
  EXPECT_TRUE(r.shows("open: Started"));
  EXPECT_FALSE(r.shows("no project open"));
  mvl_editor_ui_project_opened(r.eu, nullptr);
  r.frame();
  EXPECT_TRUE(r.shows("no project open"));
  mvl_editor_ui_project_opened(nullptr, "/root/A");
}

TEST(EditorUiBrowser, TopBarGeometry) {
  Rig r(600.0f);
  r.paths({"a/b/c.glb"});
  mvl::show_folder(&r.record(), "a/b");
  r.frame();
  const float y = r.panel.y;
  const float assets_w = r.text_width("Assets") + 14.0f, a_w = r.text_width("a") + 14.0f;
  float x = r.panel.x + 4.0f;
  EXPECT_TRUE(r.drew_text(x + 4.0f, y + 6.0f, "Assets", r.style().text));
  EXPECT_TRUE(r.drew_text(x + assets_w + 1.0f, y + 6.0f, "/", r.style().text_dim));
  x += assets_w + 10.0f;
  EXPECT_TRUE(r.drew_text(x + 4.0f, y + 6.0f, "a", r.style().text));
  x += a_w + 10.0f;
  // The last crumb is drawn selected.
  bool selected = false;
  for (const Rig::Rect& q : r.rects(r.style().accent))
    selected = selected || (q.x == x && q.y == y + 3.0f && q.h == 22.0f);
  EXPECT_TRUE(selected);
  const float projects_w = r.text_width("Projects") + 16.0f;
  EXPECT_TRUE(r.drew_text(r.panel.x + 600.0f - 4.0f - projects_w + 4.0f, y + 6.0f, "Projects", r.style().text));
  // The search field is at most 170 wide, 6 before "Projects"; typing
  // there searches.
  const float right = r.panel.x + 600.0f - 4.0f - projects_w - 6.0f;
  r.click({right - 10.0f, y + 14.0f});
  r.type(U"C.");
  EXPECT_STREQ(r.record().search, "C.");
  EXPECT_EQ(r.list_labels(), (std::vector<std::string>{"file a/b/c.glb"}));
  r.click({right - 169.0f, y + 14.0f});
  EXPECT_EQ(mvl_ui_text_active(r.ui()), 1);

  // Too narrow for 70 pixels: no field.
  Rig n(250.0f);
  n.paths({"a/b/c.glb"});
  mvl::show_folder(&n.record(), "a/b");
  n.frame();
  n.click({n.panel.x + 250.0f - 4.0f - projects_w - 10.0f, y + 14.0f});
  EXPECT_EQ(mvl_ui_text_active(n.ui()), 0);
}

}  // namespace
}  // namespace mvl_test
