// The frame loop's asset step on a front end over the recording renderer:
// the list of models and scripts, the placement taken before that list is
// rebuilt under its path, a placement that waits for a front end or makes
// nothing (and says why), a refresh whose first poll imports, and a scene
// switch that leaves no part on a mesh of the front end it freed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "content/assets_internal.h"
#include "content/mvl_assets.h"
#include "content/vyn_path.h"
#include "content/vyn_registry.h"
#include "content/vyn_registry_internal.h"
#include "editor/app_host.h"
#include "editor/editor_ui_internal.h"
#include "editor/mvl_editor_ui.h"
#include "tests/content/gltf_test_support.h"
#include "tests/editor/app_fixture.h"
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

// A model that names a mesh whose buffer holds no data: it loads and has
// nothing to place.
std::vector<uint8_t> empty_glb() {
  gltf_test::Builder b;
  return b.glb("\"nodes\":[{\"name\":\"Nothing\"}],\"scenes\":[{\"nodes\":[0]}]");
}

// Placements that make no node say why on the status bar.
TEST(HostAssets, APlacementThatMakesNothingSaysWhy) {
  mvl_test::HostRig host;
  AssetHost t;
  const std::vector<uint8_t> glb = empty_glb();
  mvl_test::write_bytes(t.root + "/models/empty.glb", glb.data(), glb.size());
  mvl_test::write_text(t.root + "/models/broken.glb", "not a model");
  struct Case {
    const char* path;
    const char* notice;
  } cases[] = {
      {"models/empty.glb", "models/empty.glb: no meshes to place"},
      {"models/broken.glb", "models/broken.glb: "},
      {"models/missing.glb", "models/missing.glb: not found in any mounted source"},
  };
  for (const Case& c : cases) {
    host.notices.clear();
    t.h.editor_ui->place_path = c.path;
    mvl::app::serve_assets(t.h);
    EXPECT_EQ(mvl_doc_count(t.rig.doc), 0u) << c.path;
    ASSERT_EQ(host.notices.size(), 1u) << c.path;
    EXPECT_EQ(host.notices[0].rfind(c.notice, 0), 0u) << host.notices[0];
  }
}

// A refresh polls twice; a model the first poll imports binds too, so that
// the nodes naming it get its parts without waiting for another import.
TEST(HostAssets, EveryPollThatImportsBindsTheModel) {
  AssetHost t;
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  std::snprintf(d.asset, sizeof d.asset, "models/car.glb#Body");
  const uint32_t id = mvl_doc_add(t.rig.doc, &d);
  mvl_assets_bind(t.h.assets, t.h.sync);
  mvl_doc_sync_apply(t.h.sync);  // nothing loaded yet: the resolver starts the load
  const uint32_t entity = mvl_doc_sync_entity(t.h.sync, id);
  ASSERT_EQ(mvl_scene_part_count(t.rig.scene, entity), 0u);
  const uint32_t handle = vyn_find(t.h.assets->registry, vyn_id_from_path("models/car.glb"));
  ASSERT_NE(handle, 0u);
  // On two hardware threads or fewer the registry has no workers: the
  // refresh's first poll reads the file itself, and must bind it all the same.
  if (!vyn::no_workers(t.h.assets->registry)) {
    // Read by the registry's workers, waiting for a poll to import it. By
    // the clock, not by a count of sleeps: a sleep of 1 ms lasts as long as
    // the system makes it, and a loaded machine takes seconds to read.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (vyn_state_of(t.h.assets->registry, handle) != VYN_LOADED && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(vyn_state_of(t.h.assets->registry, handle), uint32_t(VYN_LOADED));
  } else {
    ASSERT_EQ(vyn_state_of(t.h.assets->registry, handle), uint32_t(VYN_QUEUED));
  }
  t.h.editor_ui->refresh_request = 1;
  mvl::app::serve_assets(t.h);
  mvl_doc_sync_apply(t.h.sync);
  EXPECT_EQ(mvl_scene_part_count(t.rig.scene, mvl_doc_sync_entity(t.h.sync, id)), 1u);
}

// The meshes the recorder was told to destroy.
std::set<uint32_t> destroyed_meshes(const gltf_test::Recorder& rec) {
  std::set<uint32_t> out;
  for (const std::string& line : rec.log)
    if (line.rfind("destroy mesh ", 0) == 0) out.insert(uint32_t(std::stoul(line.substr(13))));
  return out;
}

// The switch to another project's scene frees the old front end; the new
// scene, whose node names a model the old one had imported, must not be
// resolved through it first.
TEST(HostAssets, ASceneSwitchLeavesNoPartOnAFreedMesh) {
  mvl_test::HostRig host;
  host.make_project("Game");
  const std::string project = host.project_path("Game");
  fs::create_directories(project + "/assets/models");
  const std::vector<uint8_t> glb = body_glb();
  mvl_test::write_bytes(project + "/assets/models/car.glb", glb.data(), glb.size());
  mvl_test::write_text(project + "/scenes/main.morvelan",
                       "morvelan-scene 1\nnext-id 2\n\nnode 1\n  name Car\n  asset models/car.glb#Body\nend\n");

  static gltf_test::Recorder* rec = nullptr;
  AssetHost t;
  rec = &t.rec;
  t.h.renderer = t.rec.renderer();
  t.h.make_assets = [](mvl_renderer* r, int32_t hot) { return mvl::assets::create(gltf_test::Recorder::kCalls, r, hot); };
  // The old front end has the model imported, under the same path.
  mvl_assets_mount_dir(t.h.assets, (project + "/assets").c_str(), 1);
  ASSERT_NE(mvl_assets_model_blocking(t.h.assets, "models/car.glb"), nullptr);
  mvl_assets_bind(t.h.assets, t.h.sync);
  ASSERT_EQ(mvl::app::project_open(project.c_str(), nullptr), 1);
  mvl_test::printed([&] { mvl::app::switch_scene(t.h); });
  ASSERT_FALSE(destroyed_meshes(*rec).empty()) << "the old front end freed nothing";

  const auto instances_use_no_freed_mesh = [&] {
    std::vector<mvl_render_instance> out(16);
    const uint32_t n = mvl_scene_instances(t.rig.scene, out.data(), uint32_t(out.size()), 1.0f);
    const std::set<uint32_t> freed = destroyed_meshes(*rec);
    for (uint32_t i = 0; i < n; ++i)
      if (freed.count(out[i].mesh)) return ::testing::AssertionFailure() << "mesh " << out[i].mesh << " was freed";
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(instances_use_no_freed_mesh());
  // The new front end resolves the node once its import is polled.
  ASSERT_NE(mvl_assets_model_blocking(t.h.assets, "models/car.glb"), nullptr);
  mvl_assets_bind(t.h.assets, t.h.sync);
  mvl_doc_sync_apply(t.h.sync);
  EXPECT_EQ(mvl_scene_part_count(t.rig.scene, mvl_doc_sync_entity(t.h.sync, 1)), 1u);
  EXPECT_TRUE(instances_use_no_freed_mesh());
  rec = nullptr;
}

}  // namespace
