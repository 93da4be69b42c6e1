// The scene runtime end to end, without a window: a document synchronised to
// a null-backend world, simulated, kept, saved and loaded again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_doc_text.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"
#include "tests/support/test_support.h"

namespace {

std::string doc_text(const mvl_doc* doc) {
  std::string text(size_t(mvl_doc_to_text(doc, nullptr, 0)) + 1, '\0');
  text.resize(size_t(mvl_doc_to_text(doc, text.data(), text.size())));
  return text;
}

}  // namespace

TEST(SceneRuntime, GroundAndCratesSimulatedKeptSavedAndLoaded) {
  mvl_config cfg{};
  cfg.backend = 1;
  cfg.max_bodies = 64;
  mvl_world* world = nullptr;
  ASSERT_EQ(mvl_create(&cfg, &world), 0);
  mvl_scene* scene = mvl_scene_create(world);
  mvl_doc* doc = mvl_doc_create();
  mvl_doc_sync* sync = mvl_doc_sync_create(doc, scene);

  mvl_node_desc ground;
  mvl_node_desc_default(&ground);
  std::strcpy(ground.name, "Ground");
  ground.pos = {0.0f, -0.5f, 0.0f};
  ground.extent = {20.0f, 0.5f, 20.0f};
  ground.color = {0.4f, 0.4f, 0.4f};
  mvl_doc_begin(doc, "New scene");
  mvl_doc_add(doc, &ground);
  std::vector<uint32_t> crates;
  for (int i = 0; i < 4; ++i) {
    mvl_node_desc c;
    mvl_node_desc_default(&c);
    std::snprintf(c.name, sizeof(c.name), "Crate %d", i + 1);
    c.pos = {float(i) * 1.5f - 2.25f, 2.0f + float(i), 0.0f};
    c.motion = 2;
    crates.push_back(mvl_doc_add(doc, &c));
  }
  mvl_doc_commit(doc);
  const std::string before = doc_text(doc);

  EXPECT_EQ(mvl_doc_sync_apply(sync), 5u);
  EXPECT_EQ(mvl_scene_count(scene), 5u);

  // Two seconds of frames at 60 Hz, drawing every frame.
  std::vector<mvl_render_instance> out(4096);
  for (int frame = 0; frame < 120; ++frame) {
    float alpha = 0.0f;
    mvl_advance(world, 1.0 / 60.0, &alpha);
    ASSERT_EQ(mvl_scene_instances(scene, out.data(), uint32_t(out.size()), alpha), 5u);
  }
  ASSERT_GE(mvl_current_tick(world), 119u);
  std::vector<float> heights;
  for (uint32_t id : crates) {
    mvl_transform t;
    ASSERT_EQ(mvl_body_get(world, mvl_scene_body(scene, mvl_doc_sync_entity(sync, id)), &t), 0);
    heights.push_back(t.position.y);
  }
  EXPECT_LT(heights[3], 5.0f);  // the highest crate fell

  // Keep: one undoable step with every bound node read.
  const uint32_t depth = mvl_doc_undo_depth(doc);
  EXPECT_EQ(mvl_doc_sync_pull(sync, nullptr), 5u);
  EXPECT_EQ(mvl_doc_undo_depth(doc), depth + 1);
  EXPECT_STREQ(mvl_doc_undo_name(doc), "Apply simulation");
  for (size_t i = 0; i < crates.size(); ++i) {
    mvl_node_desc c;
    ASSERT_EQ(mvl_doc_get(doc, crates[i], &c), 0);
    EXPECT_EQ(c.pos.y, heights[i]) << i;
  }
  EXPECT_EQ(mvl_doc_sync_apply(sync), 0u);  // nothing to teleport
  const std::string kept = doc_text(doc);
  EXPECT_NE(kept, before);

  // Saved and loaded, the scene reads back to the same text.
  mvl_test::TempDir dir;
  const std::string path = dir.file("kept.morvelan");
  ASSERT_EQ(mvl_doc_save(doc, path.c_str()), 0);
  mvl_doc* loaded = mvl_doc_create();
  char err[256] = "";
  ASSERT_EQ(mvl_doc_load(loaded, path.c_str(), err, sizeof(err)), 0) << err;
  EXPECT_EQ(doc_text(loaded), kept);
  EXPECT_EQ(mvl_doc_count(loaded), 5u);

  // Undo brings the start poses back, and the next apply puts the bodies there.
  ASSERT_EQ(mvl_doc_undo(doc), 1);
  EXPECT_EQ(doc_text(doc), before);
  mvl_doc_sync_reset(sync);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 5u);
  mvl_transform t;
  ASSERT_EQ(mvl_body_get(world, mvl_scene_body(scene, mvl_doc_sync_entity(sync, crates[3])), &t), 0);
  EXPECT_EQ(t.position.y, 5.0f);

  mvl_doc_destroy(loaded);
  mvl_doc_sync_destroy(sync);
  mvl_doc_destroy(doc);
  mvl_scene_destroy(scene);
  mvl_destroy(world);
}
