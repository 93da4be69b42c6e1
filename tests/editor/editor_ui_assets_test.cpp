// The stand-alone Assets panel, drawn headless at a rectangle of its own:
// the rows that fit, the selection, Place and As tree handed back, scripts
// assigned instead of placed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/editor_ui_fixture.h"

namespace mvl_test {

namespace {

struct Rig : EditorUiRig {
  float panel_h = 330.0f;
  int32_t result = -1;
  const char* path = nullptr;
  int32_t as_tree = -1;

  explicit Rig(SceneFill fill = kEmpty) : EditorUiRig(fill) {
    body = [this](mvl_ui*) { result = mvl_editor_ui_assets(eu, 10.0f, 10.0f, 300.0f, panel_h, &path, &as_tree); };
  }
  // Clicks a button and returns what the panel gave in the frame of the
  // release, where the button's click lands (its outputs are kept in
  // chosen_path and chosen_as_tree); a last frame draws the outcome.
  const char* chosen_path = nullptr;
  int32_t chosen_as_tree = -1;
  int32_t click_result(const char* text) {
    press_release(text_centre(text));
    const int32_t r = result;
    chosen_path = path;
    chosen_as_tree = as_tree;
    frame();
    return r;
  }
};

std::vector<std::string> thirty() {
  std::vector<std::string> out;
  for (int i = 0; i < 30; ++i) out.push_back("models/m" + std::to_string(10 + i) + ".glb");
  return out;
}

TEST(EditorUiAssets, RowsThatFit) {
  struct Case {
    float height;
    int rows;
  } cases[] = {{330.0f, 10}, {131.0f, 1}, {132.0f, 1}, {154.0f, 2}, {2000.0f, 30}};
  for (const Case& c : cases) {
    Rig r;
    r.paths(thirty());
    r.panel_h = c.height;
    r.frame();
    EXPECT_TRUE(r.shows("30 files")) << c.height;
    EXPECT_TRUE(r.shows("  m10.glb")) << c.height;
    const std::string last = "  m" + std::to_string(10 + c.rows - 1) + ".glb";
    const std::string next = "  m" + std::to_string(10 + c.rows) + ".glb";
    EXPECT_TRUE(r.shows(last.c_str())) << c.height;
    EXPECT_FALSE(r.shows(next.c_str())) << c.height;
    const std::string more = "... " + std::to_string(30 - c.rows) + " more";
    EXPECT_EQ(r.shows(more.c_str()), c.rows < 30) << c.height;
    EXPECT_TRUE(r.shows("pick one"));
  }
  Rig r;
  r.frame();
  EXPECT_TRUE(r.shows("nothing mounted"));
  EXPECT_EQ(r.result, 0);
  mvl_editor_ui_project_opened(r.eu, "/root/Game");
  r.frame();
  EXPECT_TRUE(r.shows("no assets yet"));
  EXPECT_FALSE(r.shows("nothing mounted"));
}

TEST(EditorUiAssets, SelectPlaceAndDeselect) {
  Rig r;
  r.paths(thirty());
  r.frame();
  EXPECT_EQ(r.click_result("  m12.glb"), 0);
  EXPECT_EQ(mvl_editor_ui_asset_selected(r.eu), 2);
  EXPECT_TRUE(r.shows("> m12.glb"));
  EXPECT_TRUE(r.shows("models/m12.glb"));
  EXPECT_FALSE(r.shows("Assign to selection"));

  // The list's own pointer and the flag; no place request is recorded.
  EXPECT_EQ(r.click_result("Place"), 1);
  EXPECT_EQ(r.chosen_path, r.asset_pointers[2]);
  EXPECT_EQ(r.chosen_as_tree, 0);
  EXPECT_EQ(mvl_editor_ui_take_asset(r.eu, nullptr, nullptr), 0);
  // Outputs start at null and 0 in every frame.
  EXPECT_EQ(r.path, nullptr);
  EXPECT_EQ(r.as_tree, 0);
  EXPECT_EQ(r.click_result("As tree"), 1);
  EXPECT_EQ(r.chosen_path, r.asset_pointers[2]);
  EXPECT_EQ(r.chosen_as_tree, 1);
  // The selected row again: no selection, "pick one".
  EXPECT_EQ(r.click_result("> m12.glb"), 0);
  EXPECT_EQ(mvl_editor_ui_asset_selected(r.eu), -1);
  EXPECT_TRUE(r.shows("pick one"));
  EXPECT_FALSE(r.shows("Place"));
}

TEST(EditorUiAssets, ScriptsAreAssignedNeverPlaced) {
  Rig r(kDefaultScene);
  r.paths({".js", "ai/enemy.js", "a.glb"});
  r.frame();
  r.click_result("  .js");
  EXPECT_TRUE(r.shows("Place"));  // three characters are no script
  r.click_result("  enemy.js");
  EXPECT_FALSE(r.shows("Place"));
  EXPECT_FALSE(r.shows("As tree"));
  const uint32_t ground = mvl_doc_find(r.core.doc, "Ground");
  mvl_editor_select(r.ed(), ground, 0);
  r.record().script.node = ground;
  EXPECT_EQ(r.click_result("Assign to selection"), 0);
  EXPECT_STREQ(r.core.get(ground).script, "ai/enemy.js");
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Assign script");
  EXPECT_EQ(r.record().script.node, 0u);
}

TEST(EditorUiAssets, NullHandle) {
  const char* path = "x";
  int32_t as_tree = 5;
  EXPECT_EQ(mvl_editor_ui_assets(nullptr, 0, 0, 300, 300, &path, &as_tree), 0);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(as_tree, 0);
  EXPECT_EQ(mvl_editor_ui_assets(nullptr, 0, 0, 300, 300, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace mvl_test
