// The frame loop's asset step on a front end over the recording renderer:
// the list of models and scripts, the placement taken before that list is
// rebuilt under its path, and a placement that waits for a front end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/assets_internal.h"
#include "content/mvl_assets.h"
#include "editor/app_host.h"
#include "editor/editor_ui_internal.h"
#include "editor/mvl_editor_ui.h"
#include "tests/content/gltf_test_support.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/test_support.h"
#include "ui/mvl_ui.h"

namespace {

namespace fs = std::filesystem;

// One triangle node "Body".
std::vector<uint8_t> body_glb() {
  gltf_test::Builder b;
  const int tri = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  return b.glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(tri) +
               "}}]}],\"nodes\":[{\"name\":\"Body\",\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}]");
}

struct AssetHost {
  mvl_test::TempDir dir;
  std::string root = dir.file("assets");
  gltf_test::Recorder rec;
  mvl_test::EditorRig rig;
  mvl_ui* ui = mvl_ui_create(nullptr, 0);
  mvl::app::Host h;

  AssetHost() {
    fs::create_directories(root + "/models");
    const std::vector<uint8_t> glb = body_glb();
    mvl_test::write_bytes(root + "/models/car.glb", glb.data(), glb.size());
    mvl_test::write_text(root + "/a.js", "// a\n");
    std::snprintf(mvl::app::g_assets_dir, sizeof mvl::app::g_assets_dir, "%s", root.c_str());
    h.doc = rig.doc;
    h.sync = rig.sync;
    h.editor = rig.ed;
    h.editor_ui = mvl_editor_ui_create(rig.ed, ui);
    h.assets = mvl::assets::create(gltf_test::Recorder::kCalls, rec.renderer(), 0);
    mvl_assets_mount_dir(h.assets, root.c_str(), 0);
  }
  ~AssetHost() {
    mvl_assets_destroy(h.assets);
    mvl_editor_ui_destroy(h.editor_ui);
    mvl_ui_destroy(ui);
    mvl::app::g_assets_dir[0] = '\0';
  }
  std::vector<std::string> listed() const {
    return std::vector<std::string>(h.asset_list.paths(), h.asset_list.paths() + h.asset_list.count());
  }
};

TEST(HostAssets, ThePlacementIsTakenBeforeTheListIsRebuiltUnderIt) {
  AssetHost t;
  mvl::app::serve_assets(t.h);
  ASSERT_EQ(t.listed(), (std::vector<std::string>{"a.js", "models/car.glb"}));

  // The browser asks for the model by the list's own pointer; a script
  // added meanwhile moves every path one slot on in the next list.
  t.h.editor_ui->place_path = t.h.asset_list.paths()[1];
  mvl_test::write_text(t.root + "/0.js", "// 0\n");
  t.h.refeed = true;
  mvl::app::serve_assets(t.h);
  EXPECT_EQ(t.listed(), (std::vector<std::string>{"0.js", "a.js", "models/car.glb"}));
  ASSERT_EQ(mvl_doc_count(t.rig.doc), 1u) << "the model was not placed";
  EXPECT_EQ(mvl_editor_selection_count(t.rig.ed), 1u);
  mvl_node_desc d;
  ASSERT_EQ(mvl_doc_get(t.rig.doc, mvl_editor_selected(t.rig.ed, 0), &d), 0);
  EXPECT_STREQ(d.name, "Body");
  EXPECT_STREQ(d.asset, "models/car.glb#Body");
  EXPECT_STREQ(mvl_doc_undo_name(t.rig.doc), "Instantiate model");
  EXPECT_EQ(mvl_editor_ui_take_asset(t.h.editor_ui, nullptr, nullptr), 0);

  // A refresh lists again at an unchanged revision.
  mvl_test::write_text(t.root + "/models/b.js", "// b\n");
  t.h.editor_ui->refresh_request = 1;
  mvl::app::serve_assets(t.h);
  EXPECT_EQ(t.listed(), (std::vector<std::string>{"0.js", "a.js", "models/b.js", "models/car.glb"}));
}

TEST(HostAssets, APlacementWaitsForAFrontEnd) {
  AssetHost t;
  mvl_assets_destroy(t.h.assets);
  t.h.assets = nullptr;
  t.h.editor_ui->place_path = "models/car.glb";
  mvl::app::serve_assets(t.h);
  EXPECT_EQ(mvl_doc_count(t.rig.doc), 0u);
  const char* pending = nullptr;
  EXPECT_EQ(mvl_editor_ui_take_asset(t.h.editor_ui, &pending, nullptr), 1);
  EXPECT_STREQ(pending, "models/car.glb");
}

}  // namespace
