// The editor UI's frame on the dock: the default layout and its text,
// loading a layout, the viewport rectangle, the tab following play, the
// Settings request, the order of the panels and the gestures committed at
// the start of a frame.
#include <string>
#include <vector>

#include "tests/editor/editor_ui_fixture.h"
#include "ui/mvl_dock.h"

namespace mvl_test {
namespace {

using Rig = EditorUiRig;

// The centre of a tab in the main tree's bar that starts at (bar_x, bar_y).
Rig::Point tab_centre(const Rig& r, float bar_x, float bar_y, const std::vector<const char*>& tabs, size_t index) {
  float x = bar_x;
  for (size_t i = 0; i < index; ++i) x += r.text_width(tabs[i]) + 26.0f;
  return {x + (r.text_width(tabs[index]) + 26.0f) / 2.0f, bar_y + 10.0f};
}

// The tab menu's first row ("Close Tab") below the point it opened at.
Rig::Point close_tab_row(const Rig& r, Rig::Point opened) {
  const float row = mvl_font_line_height(r.font.get()) + 8.0f;
  return {opened.x + 30.0f, opened.y + 4.0f + row / 2.0f};
}

TEST(EditorUiLayout, FirstFrameBuildsTheDefaultLayout) {
  Rig r;
  EXPECT_EQ(r.layout(), "dock 1\n{ leaf 0 }\n");  // nothing registered before a frame
  r.frame();
  EXPECT_EQ(mvl_editor_ui_layout_save(r.eu, nullptr, 0), 139u);
  EXPECT_EQ(r.layout(), kDefaultLayout);
  char cut[10];
  EXPECT_EQ(mvl_editor_ui_layout_save(r.eu, cut, sizeof cut), 139u);
  EXPECT_STREQ(cut, "dock 1\n{ ");
  char dump[256] = "";
  mvl_editor_ui_layout_dump(r.eu, dump, sizeof dump);
  EXPECT_EQ(std::string(dump), std::string(kDefaultLayout).substr(7, 131) + "  floats=0");
  EXPECT_EQ(r.record().last_width, 1440.0f);
  EXPECT_EQ(r.record().last_height, 810.0f);
}

TEST(EditorUiLayout, LoadingALayout) {
  {
    Rig r;
    EXPECT_EQ(mvl_editor_ui_layout_load(r.eu, "garbage"), -1);
    EXPECT_EQ(mvl_editor_ui_layout_load(r.eu, nullptr), -1);
    r.frame();
    EXPECT_EQ(r.layout(), kDefaultLayout);
  }
  {
    // A loaded layout stands: Game active, Project closed. The editor's
    // panels are registered, so the closed one stays closed.
    const char* text =
        "dock 1\n{ h 0.8000 { h 0.1800 { leaf 0 \"Hierarchy\" } { leaf 1 \"Scene\" \"Game\" } } "
        "{ leaf 0 \"Inspector\" } }\nclosed \"Project\"\n";
    Rig r;
    EXPECT_EQ(mvl_editor_ui_layout_load(r.eu, text), 0);
    r.frames(2);
    EXPECT_EQ(r.layout(), text);
    EXPECT_EQ(mvl_editor_ui_view(r.eu), 1);
    EXPECT_EQ(mvl_dock_panels(r.record().dock, nullptr, 0), 5u);
    const Rig::Rect v = r.viewport();
    EXPECT_EQ(v.y, 55.0f);
    EXPECT_EQ(v.h, 752.0f - 21.0f);
  }
  {
    // A panel the text neither places nor closes joins at its side.
    Rig r;
    EXPECT_EQ(mvl_editor_ui_layout_load(r.eu, "dock 1\n{ h 0.2000 { leaf 0 \"Hierarchy\" } { leaf 0 \"Scene\" } }\n"),
              0);
    r.frame();
    EXPECT_EQ(r.layout(),
              "dock 1\n{ v 0.7400 { h 0.8000 { h 0.2000 { leaf 0 \"Hierarchy\" } { leaf 0 \"Scene\" \"Game\" } } "
              "{ leaf 0 \"Inspector\" } } { leaf 0 \"Project\" } }\n");
  }
}

TEST(EditorUiLayout, ViewportRectangleAndStatus) {
  Rig r;
  r.frame();
  const Rig::Rect v = r.viewport();
  EXPECT_EQ(v.x, 207.0f);
  EXPECT_EQ(v.y, 55.0f);
  EXPECT_EQ(v.w, 945.0f);
  EXPECT_EQ(v.h, 535.0f);
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 0);
  const float y = 810.0f - 24.0f + 3.0f;
  EXPECT_TRUE(r.drew_text(1440.0f - r.text_width("viewport 945x535") - 8.0f, y, "viewport 945x535",
                          r.style().text_dim));

  // Any output may be null.
  float w = 0.0f;
  mvl_editor_ui_viewport_rect(r.eu, nullptr, nullptr, &w, nullptr);
  EXPECT_EQ(w, 945.0f);
}

// A body recorder: which bodies the frame called, in order, with the clip
// the overlays got (a huge rectangle drawn in a colour of its own).
struct Recorder {
  static inline std::vector<std::string> calls;
  static constexpr uint32_t kOverlayColour = 0xff00ff01u;
  static void install(mvl_editor_ui& eu) {
    calls.clear();
    eu.bodies.hierarchy = [](mvl_editor_ui*, float) { calls.push_back("hierarchy"); };
    eu.bodies.project = [](mvl_editor_ui*, float, float, float, float) { calls.push_back("project"); };
    eu.bodies.inspector = [](mvl_editor_ui*) { calls.push_back("inspector"); };
    eu.bodies.overlays = [](mvl_editor_ui* e) {
      calls.push_back("overlays");
      mvl_ui_rect(e->ui, -1e5f, -1e5f, 2e5f, 2e5f, kOverlayColour);
    };
    eu.bodies.menus = [](mvl_editor_ui* e) {
      calls.push_back(e->create_menu.open ? "menus, create menu open" : "menus");
      mvl_ui_popup_close(&e->create_menu);
    };
  }
};

TEST(EditorUiFrame, PanelsInOrderOverlaysOnlyOverTheSceneTab) {
  Rig r;
  Recorder::install(r.record());
  r.frame();
  EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"hierarchy", "project", "inspector", "overlays", "menus"}));
  const std::vector<Rig::Rect> clip = r.rects(Recorder::kOverlayColour);
  ASSERT_EQ(clip.size(), 1u);
  EXPECT_EQ(clip[0].x, 207.0f);
  EXPECT_EQ(clip[0].y, 55.0f);
  EXPECT_EQ(clip[0].w, 945.0f);
  EXPECT_EQ(clip[0].h, 535.0f);
  const char* no_camera = "No camera in the scene - right click the hierarchy, New Camera";
  const float text_x = 207.0f + (945.0f - r.text_width(no_camera)) / 2.0f, text_y = 55.0f + 535.0f / 2.0f;
  EXPECT_FALSE(r.drew_text(text_x, text_y, no_camera, r.style().text_dim));

  // The Game tab: no overlays, and the camera hint in the middle.
  mvl_editor_ui_panel_open(r.eu, "Game");
  Recorder::calls.clear();
  r.frame();
  EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"hierarchy", "project", "inspector", "menus"}));
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 1);
  EXPECT_TRUE(r.drew_text(text_x, text_y, no_camera, r.style().text_dim));
  EXPECT_EQ(r.viewport().w, 945.0f);

  // Neither viewport tab: size 0, no overlay, no hint.
  mvl_dock_close(r.record().dock, "Scene");
  mvl_dock_close(r.record().dock, "Game");
  Recorder::calls.clear();
  r.frame();
  EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"hierarchy", "project", "inspector", "menus"}));
  const Rig::Rect v = r.viewport();
  EXPECT_EQ(v.w, 0.0f);
  EXPECT_EQ(v.h, 0.0f);
  EXPECT_TRUE(r.rects(Recorder::kOverlayColour).empty());
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 0);
  EXPECT_TRUE(r.drew_text(1440.0f - r.text_width("viewport 0x0") - 8.0f, 789.0f, "viewport 0x0", r.style().text_dim));
}

TEST(EditorUiFrame, RightPressOnTheHierarchyOpensTheCreateMenu) {
  Rig r;
  Recorder::install(r.record());
  r.driver->mouse(100.0f, 400.0f);
  r.frame();  // the Hierarchy root becomes the hovered one
  r.driver->right(true);
  Recorder::calls.clear();
  r.frame();
  EXPECT_EQ(Recorder::calls.back(), "menus, create menu open");
  EXPECT_EQ(r.record().create_menu.x, 100.0f);
  EXPECT_EQ(r.record().create_menu.y, 400.0f);

  // Not while the node menu is open, and not over another panel.
  r.driver->right(false);
  r.frame();
  r.record().node_menu.open = 1;
  r.driver->right(true);
  r.frame();
  EXPECT_EQ(Recorder::calls.back(), "menus");
  r.record().node_menu.open = 0;
  r.driver->right(false).mouse(700.0f, 700.0f);
  r.frame();
  r.driver->right(true);
  r.frame();
  EXPECT_EQ(Recorder::calls.back(), "menus");
}

TEST(EditorUiFrame, TheViewportTabFollowsPlayOnlyOnAChange) {
  Rig r;
  r.frame();
  const std::vector<const char*> tabs = {"Scene", "Game"};
  mvl_editor_play(r.ed());
  r.frame();
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 1);
  // Scene picked by hand during the run stays.
  r.click(tab_centre(r, 207.0f, 34.0f, tabs, 0));
  r.frames(3);
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 0);
  mvl_editor_pause(r.ed());
  r.frame();
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 0);
  // Stop goes back to Scene; Game picked by hand while editing stays until
  // the next play.
  mvl_editor_ui_panel_open(r.eu, "Game");
  r.frame();
  mvl_editor_stop(r.ed());
  r.frame();
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 0);
  r.click(tab_centre(r, 207.0f, 34.0f, tabs, 1));
  r.frames(2);
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 1);

  // The flag set by hand stands until the next frame recomputes it.
  mvl_editor_ui_panel_open(r.eu, "Scene");
  mvl_editor_ui_view_set(r.eu, 1);
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 1);
  mvl_editor_ui_view_set(r.eu, 7);
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 0);
  mvl_editor_ui_view_set(r.eu, 1);
  r.frame();
  EXPECT_EQ(mvl_editor_ui_view(r.eu), 0);
}

TEST(EditorUiFrame, SettingsRequestAndTheLayoutButton) {
  Rig r;
  r.frame();
  r.click(r.icon_centre("settings"));
  EXPECT_EQ(r.record().settings_request, 1);
  EXPECT_EQ(mvl_dock_visible(r.record().dock, "Settings"), 1);
  // On the right, 0.24 of the whole window.
  EXPECT_EQ(r.layout(),
            "dock 1\n{ h 0.7600 { v 0.7400 { h 0.8000 { h 0.1800 { leaf 0 \"Hierarchy\" } "
            "{ leaf 0 \"Scene\" \"Game\" } } { leaf 0 \"Inspector\" } } { leaf 0 \"Project\" } } "
            "{ leaf 0 \"Settings\" } }\n");
  // The toggle shows the request.
  EXPECT_FALSE(r.rects(r.style().accent).empty());

  // Layout: exactly the default, the request dropped.
  r.click(r.icon_centre("layout"));
  EXPECT_EQ(r.layout(), kDefaultLayout);
  EXPECT_EQ(r.record().settings_request, 0);
  EXPECT_EQ(mvl_dock_visible(r.record().dock, "Settings"), 0);
  r.frames(2);
  EXPECT_EQ(r.layout(), kDefaultLayout);

  // mvl_editor_ui_layout_reset does the same.
  r.click(r.icon_centre("settings"));
  EXPECT_EQ(mvl_dock_visible(r.record().dock, "Settings"), 1);
  mvl_editor_ui_layout_reset(r.eu, 800.0f, 600.0f);
  EXPECT_EQ(r.layout(), kDefaultLayout);
  EXPECT_EQ(r.record().settings_request, 0);
  EXPECT_EQ(r.record().last_width, 800.0f);
}

TEST(EditorUiFrame, ClosingTheSettingsTabDropsTheRequest) {
  Rig r;
  r.frame();
  r.click(r.icon_centre("settings"));
  ASSERT_EQ(mvl_dock_visible(r.record().dock, "Settings"), 1);
  const Rig::Point tab = tab_centre(r, 1094.0f, 34.0f, {"Settings"}, 0);
  r.right_click(tab);
  r.click(close_tab_row(r, tab));
  EXPECT_EQ(mvl_dock_is_open(r.record().dock, "Settings"), 0);
  EXPECT_EQ(r.record().settings_request, 0);
  r.frames(3);
  EXPECT_EQ(mvl_dock_is_open(r.record().dock, "Settings"), 0);
  EXPECT_EQ(r.layout(), std::string(kDefaultLayout) + "closed \"Settings\"\n");

  // The toggle brings it back where it was registered.
  r.click(r.icon_centre("settings"));
  EXPECT_EQ(r.record().settings_request, 1);
  EXPECT_EQ(mvl_dock_visible(r.record().dock, "Settings"), 1);
  EXPECT_EQ(r.layout().find("closed"), std::string::npos);
  EXPECT_NE(r.layout().find("{ leaf 0 \"Settings\" } }\n"), std::string::npos);

  // Toggled off, the panel stays where the user put it.
  r.click(r.icon_centre("settings"));
  EXPECT_EQ(r.record().settings_request, 0);
  EXPECT_EQ(mvl_dock_visible(r.record().dock, "Settings"), 1);
}

TEST(EditorUiFrame, RequestsAreTakenOnce) {
  Rig r;
  r.record().save_request = 1;
  r.frames(3);
  EXPECT_EQ(mvl_editor_ui_take_save(r.eu), 1);
  EXPECT_EQ(mvl_editor_ui_take_save(r.eu), 0);
  r.record().refresh_request = 1;
  r.frame();
  EXPECT_EQ(mvl_editor_ui_take_refresh(r.eu), 1);
  EXPECT_EQ(mvl_editor_ui_take_refresh(r.eu), 0);

  static const char* const kPath = "models/crate.glb";
  r.record().place_path = kPath;
  r.record().place_as_tree = 1;
  const char* path = nullptr;
  int32_t as_tree = 0;
  EXPECT_EQ(mvl_editor_ui_take_asset(r.eu, &path, &as_tree), 1);
  EXPECT_EQ(path, kPath);  // the list's own pointer
  EXPECT_EQ(as_tree, 1);
  EXPECT_EQ(mvl_editor_ui_take_asset(r.eu, &path, &as_tree), 0);
  r.record().place_path = kPath;
  EXPECT_EQ(mvl_editor_ui_take_asset(r.eu, nullptr, nullptr), 1);
  EXPECT_EQ(mvl_editor_ui_take_asset(r.eu, nullptr, nullptr), 0);
}

// An inspector or collider gesture's transaction is committed by the first
// frame without the left button, wherever the mouse is and whichever panels
// are shown.
TEST(EditorUiFrame, OpenGestureTransactionsCommitWhenTheButtonIsUp) {
  struct Case {
    const char* what;
    bool inspector, resize;
    bool game_view;
  } cases[] = {
      {"inspector edit, Scene view", true, false, false},
      {"inspector edit, Game view", true, false, true},
      {"collider resize, Inspector closed", false, true, false},
      {"both open, nested: one step", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.frame();
    if (c.game_view) mvl_editor_ui_panel_open(r.eu, "Game");
    if (c.resize) mvl_dock_close(r.record().dock, "Inspector");
    const uint32_t crate = mvl_doc_find(r.core.doc, "crate0");
    // The button goes down first: a gesture's transaction opens while it is
    // held (a fresh press in the view starts a gesture of its own).
    r.driver->mouse(700.0f, 300.0f).left(true);
    r.frame();
    const uint32_t before = mvl_doc_undo_depth(r.core.doc);
    for (bool open : {c.inspector, c.resize})
      if (open) mvl_doc_begin(r.core.doc, "Edit");
    r.record().inspector_edit_open = c.inspector;
    r.record().resize_edit_open = c.resize;
    mvl_node_desc d = r.core.get(crate);
    d.pos.x += 1.0f;
    ASSERT_EQ(mvl_doc_set(r.core.doc, crate, &d), 0);

    // Held: the gesture goes on.
    r.frames(2);
    EXPECT_EQ(mvl_doc_undo_depth(r.core.doc), before);
    EXPECT_EQ(mvl_editor_undo(r.ed()), 0);

    r.driver->left(false);
    r.frame();
    EXPECT_FALSE(r.record().inspector_edit_open);
    EXPECT_FALSE(r.record().resize_edit_open);
    EXPECT_EQ(mvl_doc_undo_depth(r.core.doc), before + 1);
    EXPECT_STREQ(mvl_doc_undo_name(r.core.doc), "Edit");
    EXPECT_EQ(mvl_editor_undo(r.ed()), 1);
    EXPECT_EQ(r.core.get(crate).pos.x, d.pos.x - 1.0f);
  }
}

TEST(EditorUiFrame, GestureCommittedDuringARunReachesTheWorld) {
  Rig r;
  r.frame();
  mvl_editor_play(r.ed());
  r.core.play_ticks(5);
  const uint32_t crate = mvl_doc_find(r.core.doc, "crate0");
  mvl_doc_begin(r.core.doc, "Edit");
  r.record().inspector_edit_open = true;
  mvl_node_desc d = r.core.get(crate);
  d.scale = {2.0f, 2.0f, 2.0f};
  ASSERT_EQ(mvl_doc_set(r.core.doc, crate, &d), 0);
  const uint32_t body = r.core.body_of(crate);
  r.frame();
  // A scale change respawns the body once the gesture reaches the world.
  EXPECT_NE(r.core.body_of(crate), body);
}

}  // namespace
}  // namespace mvl_test
