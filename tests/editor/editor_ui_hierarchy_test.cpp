// The Hierarchy panel in whole editor frames: row labels, folding, the
// inline rename as one step, presses on rows and on empty space, and a
// parent chain far deeper than any call stack would take.
#include <cstring>
#include <string>
#include <vector>

#include "engine/mvl_doc_text.h"
#include "tests/editor/editor_ui_fixture.h"
#include "tests/support/test_support.h"

namespace mvl_test {
namespace {

using Rig = EditorUiRig;

// Where the last frame drew a row's label; the row's arrow lies 16 pixels
// left of it.
Rig::Point label_at(const Rig& r, const char* label) {
  const std::vector<Rig::Point> at = r.text_places(label, r.style().text);
  EXPECT_EQ(at.size(), 1u) << label;
  return at.empty() ? Rig::Point{-100.0f, -100.0f} : at[0];
}
Rig::Point arrow_of(const Rig& r, const char* label) {
  const Rig::Point p = label_at(r, label);
  return {p.x - 11.0f, p.y + 6.0f};
}
Rig::Point row_of(const Rig& r, const char* label) {
  const Rig::Point p = label_at(r, label);
  return {p.x + 10.0f, p.y + 6.0f};
}

// The context menus as the frame leaves them before the menu bodies run.
struct MenuRecorder {
  static inline bool node_open = false, create_open = false;
  static void install(mvl_editor_ui& eu) {
    eu.bodies.menus = [](mvl_editor_ui* e) {
      node_open = e->node_menu.open != 0;
      create_open = e->create_menu.open != 0;
      mvl_ui_popup_close(&e->node_menu);
      mvl_ui_popup_close(&e->create_menu);
    };
  }
};

TEST(EditorUiHierarchy, RowLabels) {
  Rig r;
  r.core.add(node("sixth"));
  const uint32_t unnamed = r.core.add(node(""));
  ASSERT_EQ(unnamed, 7u);
  mvl_node_desc cam = node("Main Camera", 0, {0.0f, 2.0f, 5.0f});
  std::strcpy(cam.tag, "MainCamera");
  r.core.add(cam);
  mvl_node_desc tag_only = node("");
  std::strcpy(tag_only.tag, "Player");
  r.core.add(tag_only);
  // The longest tag and name together are cut to 79 characters.
  mvl_node_desc wide = node(std::string(63, 'n').c_str());
  std::memset(wide.tag, 't', sizeof wide.tag - 1);
  const uint32_t wide_id = r.core.add(wide);
  r.frame();
  EXPECT_FALSE(r.text_places("node 7", r.style().text).empty());
  EXPECT_FALSE(r.text_places("MainCamera Main Camera", r.style().text).empty());
  EXPECT_FALSE(r.text_places("Player", r.style().text).empty());
  EXPECT_FALSE(r.text_places("crate0", r.style().text).empty());
  for (const mvl::HierarchyRow& row : r.record().rows) {
    if (row.id != wide_id) continue;
    EXPECT_EQ(std::string(row.label), mvl_test::concat({std::string(31, 't'), " ", std::string(47, 'n')}));
  }
  EXPECT_EQ(mvl_editor_ui_visible_rows(r.eu), 10);
  EXPECT_EQ(mvl_editor_ui_visible_rows(nullptr), 0);
}

TEST(EditorUiHierarchy, FoldingHidesDescendantsAndKeepsTheirFolding) {
  Rig r;
  const uint32_t parent = r.core.add(node("Parent"));
  const uint32_t child = r.core.add(node("Child", parent));
  r.core.add(node("Grandchild", child));
  r.core.add(node("Sibling", parent));
  r.frame();
  EXPECT_EQ(mvl_editor_ui_visible_rows(r.eu), 9);

  r.click(arrow_of(r, "Parent"));
  EXPECT_EQ(mvl_editor_ui_visible_rows(r.eu), 6);
  EXPECT_EQ(mvl_editor_selection_count(r.ed()), 0u);  // the arrow selects nothing
  r.click(arrow_of(r, "Parent"));
  EXPECT_EQ(mvl_editor_ui_visible_rows(r.eu), 9);

  // The child folded, then its parent folded and opened: the child is still
  // folded.
  r.click(arrow_of(r, "Child"));
  EXPECT_EQ(mvl_editor_ui_visible_rows(r.eu), 8);
  r.click(arrow_of(r, "Parent"));
  EXPECT_EQ(mvl_editor_ui_visible_rows(r.eu), 6);
  r.click(arrow_of(r, "Parent"));
  EXPECT_EQ(mvl_editor_ui_visible_rows(r.eu), 8);
  EXPECT_TRUE(r.text_places("Grandchild", r.style().text).empty());
  EXPECT_EQ(r.record().collapsed.count(child), 1u);
  EXPECT_EQ(r.record().collapsed.count(parent), 0u);
}

TEST(EditorUiHierarchy, LeftPressSelectsTheNodeAlone) {
  Rig r;
  r.frame();
  mvl_editor_select(r.ed(), 1, 0);
  mvl_editor_select(r.ed(), 2, 1);
  r.click(row_of(r, "crate1"));
  ASSERT_EQ(mvl_editor_selection_count(r.ed()), 1u);
  EXPECT_STREQ(r.core.get(mvl_editor_selected(r.ed(), 0)).name, "crate1");
}

TEST(EditorUiHierarchy, RenameIsOneStep) {
  Rig r;
  r.frame();
  const uint32_t id = mvl_doc_find(r.core.doc, "crate2");
  const uint32_t depth = mvl_editor_undo_depth(r.ed());

  // An unchanged name makes no step.
  mvl_editor_ui_rename(r.eu, id);
  r.frame();
  EXPECT_EQ(r.record().rename_node, id);
  EXPECT_EQ(mvl_ui_text_active(r.ui()), 1);
  EXPECT_EQ(mvl_editor_ui_visible_rows(r.eu), 5);  // the rename field is a row
  r.key(&mvl_ui_input::key_return);
  EXPECT_EQ(r.record().rename_node, 0u);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth);

  // Typed text and Return: one "Rename".
  mvl_editor_ui_rename(r.eu, id);
  r.frame();
  r.type(U"Lid");
  r.key(&mvl_ui_input::key_return);
  EXPECT_STREQ(r.core.get(id).name, "Lid");
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Rename");
  r.frame();
  EXPECT_FALSE(r.text_places("Lid", r.style().text).empty());

  // Escape cancels: no change, no step, and the row is a row again.
  mvl_editor_ui_rename(r.eu, id);
  r.frame();
  r.type(U"Other");
  r.key(&mvl_ui_input::key_escape);
  r.frame();
  EXPECT_EQ(r.record().rename_node, 0u);
  EXPECT_STREQ(r.core.get(id).name, "Lid");
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1);

  // A node that cannot be read starts no rename.
  mvl_editor_ui_rename(r.eu, 99);
  EXPECT_EQ(r.record().rename_node, 0u);
  mvl_editor_ui_rename(nullptr, id);
}

TEST(EditorUiHierarchy, RightPressOnARowOpensOnlyTheNodeMenu) {
  Rig r;
  MenuRecorder::install(r.record());
  r.frame();
  r.right_click(row_of(r, "crate3"));
  // right_click's last frame is the release; the press frame opened it.
  const uint32_t id = mvl_doc_find(r.core.doc, "crate3");
  EXPECT_EQ(r.record().menu_node, id);
  ASSERT_EQ(mvl_editor_selection_count(r.ed()), 1u);
  EXPECT_EQ(mvl_editor_selected(r.ed(), 0), id);

  // Watch the press frame itself.
  const Rig::Point p = row_of(r, "crate0");
  r.driver->mouse(p.x, p.y).right(false);
  r.frame();
  r.driver->right(true);
  r.frame();
  EXPECT_TRUE(MenuRecorder::node_open);
  EXPECT_FALSE(MenuRecorder::create_open);
  r.driver->right(false);
  r.frame();

  // Empty space below the rows: nothing in the frame the mouse arrives, the
  // create menu once the press comes a frame later.
  r.driver->mouse(100.0f, 420.0f);
  r.frame();
  EXPECT_FALSE(MenuRecorder::create_open);
  r.driver->right(true);
  r.frame();
  EXPECT_TRUE(MenuRecorder::create_open);
  EXPECT_FALSE(MenuRecorder::node_open);
}

TEST(EditorUiHierarchy, StandAlonePanelOpensTheCreateMenuInsideItsRectangle) {
  Rig r;
  r.route = false;
  auto panel = [&r] { mvl_editor_ui_hierarchy(r.eu, 20.0f, 30.0f, 200.0f, 300.0f); };
  struct Case {
    float x, y;
    bool opens;
  };
  for (const Case c : {Case{20.0f, 30.0f, true}, Case{219.0f, 329.0f, true}, Case{220.0f, 100.0f, false},
                       Case{100.0f, 330.0f, false}, Case{19.0f, 100.0f, false}}) {
    r.record().create_menu.open = 0;
    r.driver->mouse(c.x, c.y).right(false);
    r.driver->frame([&](mvl_ui*) { panel(); });
    r.driver->right(true);
    r.driver->frame([&](mvl_ui*) { panel(); });
    EXPECT_EQ(r.record().create_menu.open != 0, c.opens) << c.x << ", " << c.y;
  }
  EXPECT_EQ(mvl_editor_ui_visible_rows(r.eu), 5);
  EXPECT_FALSE(r.text_places("Hierarchy", r.style().text).empty());
}

TEST(EditorUiHierarchy, AHundredThousandDeepChainDraws) {
  Rig r;
  constexpr uint32_t kDepth = 100000;
  std::string text = "morvelan-scene 1\n";
  text.reserve(kDepth * 24);
  for (uint32_t id = 1; id <= kDepth; ++id) {
    text += "node " + std::to_string(id) + "\n";
    if (id > 1) text += "  parent " + std::to_string(id - 1) + "\n";
    text += "end\n";
  }
  char err[128];
  ASSERT_EQ(mvl_doc_from_text(r.core.doc, text.data(), text.size(), err, sizeof err), MVL_OK) << err;
  r.frame();
  EXPECT_EQ(mvl_editor_ui_visible_rows(r.eu), int32_t(kDepth));
  EXPECT_FALSE(r.text_places("node 1", r.style().text).empty());
}

}  // namespace
}  // namespace mvl_test
