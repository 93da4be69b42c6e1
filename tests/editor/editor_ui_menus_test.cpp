// The context menus as frame data: their rows, the project menu's folder
// and script actions, the create menu's nodes one undo step each, the node
// menu acting on its node alone, the camera looking where the editor looks,
// and the editor frame opening the project menu.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor_math.h"
#include "tests/editor/editor_ui_browser_fixture.h"

namespace mvl_test {
namespace {

using Rig = BrowserRig;

// Opens a menu away from the browser's rows and chooses the row labelled so.
void choose(Rig& r, mvl_ui_popup& menu, const char* label) {
  mvl_ui_popup_open(&menu, 300.0f, 120.0f);
  r.frame();
  r.click(r.text_centre(label));
  EXPECT_EQ(menu.open, 0) << label;
}

TEST(EditorUiMenus, RowsShortcutsAndIcons) {
  Rig r;
  mvl_ui_popup_open(&r.record().create_menu, 300.0f, 120.0f);
  r.frame();
  for (const char* label : {"Create Empty", "3D Object: Cube", "3D Object: Sphere", "3D Object: Capsule",
                            "3D Object: Cylinder", "3D Object: Plane", "Camera"})
    EXPECT_TRUE(r.shows(label)) << label;
  EXPECT_TRUE(r.shows_dim("Ctrl+Shift+N"));
  EXPECT_EQ(r.icon_rects("capsule").size(), 2u);  // Capsule and Cylinder
  for (const char* icon : {"plus", "box", "sphere", "grid", "camera"}) EXPECT_EQ(r.icon_rects(icon).size(), 1u) << icon;
  EXPECT_EQ(mvl_editor_ui_menu_open(r.eu), 1);
  mvl_ui_popup_close(&r.record().create_menu);

  mvl_ui_popup_open(&r.record().node_menu, 300.0f, 120.0f);
  r.frame();
  for (const char* label : {"Rename", "Duplicate", "Delete"}) EXPECT_TRUE(r.shows(label)) << label;
  for (const char* key : {"F2", "Ctrl+D", "Del"}) EXPECT_TRUE(r.shows_dim(key)) << key;
  for (const char* icon : {"plus", "copy", "trash"}) EXPECT_EQ(r.icon_rects(icon).size(), 1u) << icon;
  mvl_ui_popup_close(&r.record().node_menu);

  mvl_ui_popup_open(&r.record().project_menu, 300.0f, 120.0f);
  r.frame();
  for (const char* label : {"Create: Script", "Create: Folder", "Save scene", "Refresh"})
    EXPECT_TRUE(r.shows(label)) << label;
  EXPECT_TRUE(r.shows_dim("Ctrl+S"));
  for (const char* icon : {"file", "folder", "save", "search"}) EXPECT_GE(r.icon_rects(icon).size(), 1u) << icon;
}

TEST(EditorUiMenus, ProjectMenuRequestsAndThePrompt) {
  Rig r;
  r.paths({"a.glb"});
  r.record().browser_page = 1;
  choose(r, r.record().project_menu, "Create: Script");
  EXPECT_EQ(r.record().browser_page, 0);
  EXPECT_EQ(r.record().script_prompt_open, 1);
  choose(r, r.record().project_menu, "Save scene");
  EXPECT_EQ(mvl_editor_ui_take_save(r.eu), 1);
  EXPECT_EQ(mvl_editor_ui_take_refresh(r.eu), 0);
  choose(r, r.record().project_menu, "Refresh");
  EXPECT_EQ(mvl_editor_ui_take_refresh(r.eu), 1);
  EXPECT_EQ(mvl_editor_ui_take_save(r.eu), 0);
}

TEST(EditorUiMenus, CreateFolder) {
  {
    Rig r;
    Host host;
    host.install(r.eu);
    r.paths({"m/a.glb"});
    r.record().file_scroll = 30.0f;
    choose(r, r.record().project_menu, "Create: Folder");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"folder New Folder"}));
    EXPECT_EQ(r.record().current_folder, "New Folder");
    EXPECT_TRUE(r.record().expanded_folders.count("New Folder"));
    EXPECT_EQ(r.record().file_scroll, 0.0f);
    EXPECT_EQ(mvl_editor_ui_take_refresh(r.eu), 1);
    // Shown and current in the tree with no asset in it: the root, then
    // the new folder drawn selected, then m.
    r.frame();
    bool current = false;
    for (const Rig::Rect& q : r.rects(r.style().accent))
      current = current || (q.x == r.panel.x && q.y == r.panel.y + 29.0f + 20.0f && q.w == 170.0f && q.h == 20.0f);
    EXPECT_TRUE(current);

    // The next one in the root is "New Folder 1"; in a folder the base is
    // that folder.
    mvl::show_folder(&r.record(), "");
    host.calls.clear();
    choose(r, r.record().project_menu, "Create: Folder");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"folder New Folder", "folder New Folder 1"}));
    EXPECT_EQ(r.record().current_folder, "New Folder 1");
    mvl::show_folder(&r.record(), "m");
    host.calls.clear();
    choose(r, r.record().project_menu, "Create: Folder");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"folder m/New Folder"}));
    EXPECT_EQ(r.record().current_folder, "m/New Folder");
    EXPECT_TRUE(r.record().expanded_folders.count("m"));
  }
  {
    // All ten refused: ten names offered, nothing changes.
    Rig r;
    Host host;
    host.install(r.eu);
    host.accept = false;
    std::vector<std::string> many = {"m/a.glb"};
    for (int i = 0; i < 30; ++i) many.push_back("f" + std::to_string(i) + ".glb");
    r.paths(many);
    r.record().file_scroll = 30.0f;
    const auto expanded = r.record().expanded_folders;
    choose(r, r.record().project_menu, "Create: Folder");
    std::vector<std::string> offered = {"folder New Folder"};
    for (int i = 1; i <= 9; ++i) offered.push_back("folder New Folder " + std::to_string(i));
    EXPECT_EQ(host.calls, offered);
    EXPECT_EQ(r.record().current_folder, "");
    EXPECT_EQ(r.record().expanded_folders, expanded);
    EXPECT_EQ(r.record().file_scroll, 30.0f);
    EXPECT_EQ(mvl_editor_ui_take_refresh(r.eu), 0);
    // Without the hook nothing is offered.
    mvl_editor_ui_folder_host(r.eu, nullptr, nullptr);
    host.calls.clear();
    choose(r, r.record().project_menu, "Create: Folder");
    EXPECT_TRUE(host.calls.empty());
  }
  {
    // A name that would not fit its 128 bytes is not offered cut.
    Rig r;
    Host host;
    host.install(r.eu);
    mvl::show_folder(&r.record(), std::string(120, 'd'));
    choose(r, r.record().project_menu, "Create: Folder");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(r.record().current_folder, std::string(120, 'd'));
  }
}

TEST(EditorUiMenus, CreateMenuNodes) {
  struct Case {
    const char* row;
    const char* name;
    const char* step;
    int32_t shape, motion;
    mvl_vec3 extent, pos;
    int32_t nobody, hidden;
  } cases[] = {
      {"Create Empty", "GameObject", "Create empty", 0, 0, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 1, 1},
      {"3D Object: Cube", "Box", "New box", 0, 2, {0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}, 0, 0},
      {"3D Object: Sphere", "Sphere", "New sphere", 1, 2, {0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}, 0, 0},
      {"3D Object: Capsule", "Capsule", "New capsule", 2, 2, {0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}, 0, 0},
      {"3D Object: Cylinder", "Cylinder", "New cylinder", 4, 2, {0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}, 0, 0},
      {"3D Object: Plane", "Plane", "New plane", 0, 0, {5.0f, 0.05f, 5.0f}, {0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    Rig r(600.0f, 300.0f, kDefaultScene);
    mvl_editor_select(r.ed(), mvl_doc_find(r.core.doc, "Ground"), 0);
    const uint32_t steps = mvl_editor_undo_depth(r.ed()), nodes = mvl_doc_count(r.core.doc);
    choose(r, r.record().create_menu, c.row);
    ASSERT_EQ(mvl_doc_count(r.core.doc), nodes + 1) << c.row;
    EXPECT_EQ(mvl_editor_undo_depth(r.ed()), steps + 1) << c.row;
    EXPECT_STREQ(mvl_editor_undo_name(r.ed()), c.step);
    ASSERT_EQ(mvl_editor_selection_count(r.ed()), 1u) << c.row;
    const uint32_t id = mvl_editor_selected(r.ed(), 0);
    mvl_node_desc want;
    mvl_node_desc_default(&want);
    std::strcpy(want.name, c.name);
    want.shape = c.shape;
    want.motion = c.motion;
    want.extent = c.extent;
    want.pos = c.pos;
    want.nobody = c.nobody;
    want.hidden = c.hidden;
    const mvl_node_desc got = r.core.get(id);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0) << c.row;
    // The synchroniser has it: a node with a body got one.
    EXPECT_EQ(r.core.body_of(id) != 0, c.nobody == 0) << c.row;
    // One undo takes it away whole.
    EXPECT_EQ(mvl_editor_undo(r.ed()), 1);
    EXPECT_EQ(mvl_doc_count(r.core.doc), nodes) << c.row;
  }
}

// "Create Empty" shows Ctrl+Shift+N, which the host binds to the same
// action; and Escape closes whichever menu is open, making nothing, and is
// used up (the host asks to quit only on an Escape nothing took).
TEST(EditorUiMenus, CreateEmptyHasItsShortcutAndEscapeClosesMenus) {
  Rig r(600.0f, 300.0f, kDefaultScene);
  const uint32_t steps = mvl_editor_undo_depth(r.ed()), nodes = mvl_doc_count(r.core.doc);
  const uint32_t id = mvl_editor_ui_create_empty(r.eu);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(mvl_doc_count(r.core.doc), nodes + 1);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), steps + 1);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Create empty");
  EXPECT_STREQ(r.core.get(id).name, "GameObject");
  EXPECT_EQ(r.core.get(id).nobody, 1);
  EXPECT_EQ(mvl_editor_selected(r.ed(), 0), id);
  EXPECT_EQ(mvl_editor_ui_create_empty(nullptr), 0u);

  for (mvl_ui_popup* menu : {&r.record().create_menu, &r.record().node_menu, &r.record().project_menu}) {
    r.record().menu_node = id;
    mvl_ui_popup_open(menu, 300.0f, 120.0f);
    r.frame();
    r.driver->input().key_escape = 1;
    r.frame();
    EXPECT_EQ(menu->open, 0);
    EXPECT_EQ(mvl_ui_escape_taken(r.ui()), 1);
    EXPECT_EQ(mvl_doc_count(r.core.doc), nodes + 1);
  }
}

TEST(EditorUiMenus, NodeMenuActsOnItsNodeAlone) {
  struct Case {
    const char* row;
    int32_t nodes_change;
  } cases[] = {{"Duplicate", 1}, {"Delete", -1}, {"Rename", 0}};
  for (const Case& c : cases) {
    Rig r(600.0f, 300.0f, kDefaultScene);
    uint32_t ids[8] = {};
    const uint32_t n = mvl_doc_nodes(r.core.doc, ids, 8);
    ASSERT_GE(n, 3u);
    mvl_editor_select(r.ed(), ids[0], 0);
    mvl_editor_select(r.ed(), ids[1], 1);
    const uint32_t target = ids[2];
    const mvl_node_desc before = r.core.get(target);
    r.record().menu_node = target;
    choose(r, r.record().node_menu, c.row);
    EXPECT_EQ(r.record().menu_node, 0u) << c.row;
    EXPECT_EQ(static_cast<int32_t>(mvl_doc_count(r.core.doc)), static_cast<int32_t>(n) + c.nodes_change) << c.row;
    if (c.nodes_change > 0) {
      // The copy of the target alone, selected.
      ASSERT_EQ(mvl_editor_selection_count(r.ed()), 1u);
      EXPECT_STREQ(r.core.get(mvl_editor_selected(r.ed(), 0)).name, before.name);
      EXPECT_NE(mvl_editor_selected(r.ed(), 0), target);
    } else if (c.nodes_change < 0) {
      EXPECT_EQ(mvl_doc_valid(r.core.doc, target), 0);
      EXPECT_EQ(mvl_doc_valid(r.core.doc, ids[0]), 1);
      EXPECT_EQ(mvl_doc_valid(r.core.doc, ids[1]), 1);
    } else {
      EXPECT_EQ(r.record().rename_node, target);
      EXPECT_STREQ(r.record().rename_buffer, before.name);
    }
  }
  // No node: a choice does nothing.
  Rig r(600.0f, 300.0f, kDefaultScene);
  const uint32_t n = mvl_doc_count(r.core.doc);
  choose(r, r.record().node_menu, "Delete");
  EXPECT_EQ(mvl_doc_count(r.core.doc), n);
}

float distance(mvl_vec3 a, mvl_vec3 b) { return mvl::v_length(mvl::v_sub(a, b)); }

TEST(EditorUiMenus, LookQuat) {
  // One direction for each branch of the conversion, the vertical ones with
  // +Z as their up reference, and directions close to vertical.
  const mvl_vec3 dirs[] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {3, 0, 0}, {-1, 0, 0},
                           {1, -2, 0.5f}, {0.001f, -1, 0}, {0.05f, -1, 0}, {-0.2f, 0.3f, 0.9f}};
  for (const mvl_vec3 d : dirs) {
    const mvl_quat q = mvl::look_quat(d);
    const float len = std::sqrt(mvl::q_dot(q, q));
    EXPECT_NEAR(len, 1.0f, 1e-5f);
    const mvl_vec3 forward = mvl::q_rotate(q, {0, 0, -1});
    EXPECT_LT(distance(forward, mvl::v_normalize(d)), 1e-5f) << d.x << " " << d.y << " " << d.z;
    // The node stays upright: its +Y leans to +Y, or to +Z when looking
    // straight down or up.
    const mvl_vec3 up = mvl::q_rotate(q, {0, 1, 0});
    const mvl_vec3 n = mvl::v_normalize(d);
    if (std::fabs(n.y) > 0.999f) EXPECT_GT(up.z, 0.99f);
    else EXPECT_GE(up.y, 0.0f);
    EXPECT_NEAR(mvl::v_dot(up, forward), 0.0f, 1e-5f);
  }
  // Too short, or not a direction at all: the identity.
  for (const mvl_vec3 d : {mvl_vec3{0, 0, 0}, mvl_vec3{1e-7f, 0, 0}, mvl_vec3{NAN, 0, 0}}) {
    const mvl_quat q = mvl::look_quat(d);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
  }
}

TEST(EditorUiMenus, CameraLooksWhereTheEditorLooks) {
  Rig r(600.0f, 300.0f, kDefaultScene);
  r.core.look({0.0f, 12.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  mvl_editor_select(r.ed(), mvl_doc_find(r.core.doc, "Ground"), 0);
  const uint32_t steps = mvl_editor_undo_depth(r.ed());
  choose(r, r.record().create_menu, "Camera");
  ASSERT_EQ(mvl_editor_selection_count(r.ed()), 1u);
  const uint32_t id = mvl_editor_selected(r.ed(), 0);
  const mvl_node_desc d = r.core.get(id);
  EXPECT_STREQ(d.name, "Main Camera");
  EXPECT_STREQ(d.tag, "MainCamera");
  EXPECT_EQ(d.nobody, 1);
  EXPECT_EQ(d.hidden, 1);
  EXPECT_EQ(d.parent, 0u);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Add camera");
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), steps + 1);
  // Along the ray through (640, 360), the centre when no editor frame has
  // stored its size, with the view where the frames put it.
  ASSERT_EQ(r.record().last_width, 0.0f);
  mvl_vec3 eye, dir;
  mvl_editor_ray(r.ed(), 640.0f, 360.0f, &eye, &dir);
  EXPECT_EQ(distance(d.pos, eye), 0.0f);
  EXPECT_LT(distance(mvl::q_rotate(d.rot, {0, 0, -1}), dir), 1e-5f);

  // Through the flat interface, looking straight down through the centre
  // of the last frame size: local +Y turns to about +Z, nothing degenerate.
  r.record().last_width = 800.0f;
  r.record().last_height = 200.0f;
  mvl_editor_camera_viewport_rect(r.ed(), 0.0f, 0.0f, 800.0f, 200.0f);
  mvl_editor_ray(r.ed(), 400.0f, 100.0f, nullptr, &dir);
  ASSERT_GT(std::fabs(dir.y), 0.999f);
  const uint32_t second = mvl_editor_ui_add_camera(r.eu);
  ASSERT_NE(second, 0u);
  const mvl_quat q = r.core.get(second).rot;
  for (float v : {q.x, q.y, q.z, q.w}) EXPECT_TRUE(std::isfinite(v));
  EXPECT_LT(distance(mvl::q_rotate(q, {0, 0, -1}), dir), 1e-5f);
  EXPECT_GT(mvl::q_rotate(q, {0, 1, 0}).z, 0.99f);
  EXPECT_EQ(mvl_editor_selected(r.ed(), 0), second);
  EXPECT_EQ(mvl_editor_ui_add_camera(nullptr), 0u);
}

// The editor frame: a right press in the Project panel opens the project
// menu once the Project root is the hovered one; the menu then holds the
// host's shortcuts.
TEST(EditorUiMenus, TheEditorFrameOpensTheProjectMenu) {
  EditorUiRig r;
  static EditorUiRig::Rect project;
  r.record().bodies.project = [](mvl_editor_ui* eu, float x, float y, float w, float h) {
    project = {x, y, w, h};
    mvl::project_body(eu, x, y, w, h);
  };
  r.frame();
  const EditorUiRig::Point at{project.x + 400.0f, project.y + 100.0f};
  r.driver->mouse(at.x, at.y);
  r.frame();
  r.driver->right(true);
  r.frame();
  ASSERT_EQ(r.record().project_menu.open, 1);
  EXPECT_EQ(r.record().project_menu.x, at.x);
  EXPECT_EQ(mvl_editor_ui_menu_open(r.eu), 1);
  r.driver->right(false);
  r.frame();
  EXPECT_TRUE(r.text_origin("Create: Folder", r.style().text).has_value());
  // Not over the Hierarchy: that right press opens the create menu instead.
  mvl_ui_popup_close(&r.record().project_menu);
  r.driver->mouse(100.0f, 400.0f);
  r.frame();
  r.driver->right(true);
  r.frame();
  EXPECT_EQ(r.record().project_menu.open, 0);
  EXPECT_EQ(r.record().create_menu.open, 1);
}

// One menu at a time: with the project menu open, a right press on empty
// Hierarchy space opens no create menu over it, so one click cannot choose
// a row of each (the create menu opened there reaches down over the Project
// panel where the project menu is).
TEST(EditorUiMenus, TheCreateMenuWaitsForTheProjectMenu) {
  EditorUiRig r(kEmpty);
  static EditorUiRig::Rect project;
  r.record().bodies.project = [](mvl_editor_ui* eu, float x, float y, float w, float h) {
    project = {x, y, w, h};
    mvl::project_body(eu, x, y, w, h);
  };
  r.frame();
  r.right_click({project.x + 60.0f, project.y + 40.0f});
  ASSERT_EQ(r.record().project_menu.open, 1);
  r.right_click({60.0f, project.y - 40.0f});
  EXPECT_EQ(r.record().create_menu.open, 0);
  EXPECT_EQ(r.record().project_menu.open, 1);

  const uint32_t nodes = mvl_doc_count(r.core.doc);
  r.click(r.text_centre("Refresh"));
  EXPECT_EQ(mvl_editor_ui_take_refresh(r.eu), 1);
  EXPECT_EQ(mvl_doc_count(r.core.doc), nodes);
  EXPECT_EQ(mvl_editor_ui_menu_open(r.eu), 0);
}

}  // namespace
}  // namespace mvl_test
