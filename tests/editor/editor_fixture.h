// The headless editor of the editor tests: a world (on the null backend
// unless the build names another) with a snapshot ring of 120, its render
// scene, a document, the synchroniser of the two and an editor on them, torn
// down in the host's order. No window, no renderer: everything the editor
// core does is visible as data.
//
//   mvl_test::EditorRig rig(mvl_test::kDefaultScene);  // Ground + four crates, applied
//   rig.host_camera();                                 // the host's start-up camera
//   uint32_t id = rig.add(mvl_test::node("box", 0, {1, 2, 3}));
//   mvl_editor_select(rig.ed, id, 0);
//   rig.look({0, 0, 10}, {0, 0, 0});  const auto px = rig.pixel({1, 0, 0});  // drag there
//   mvl_editor_play(rig.ed);  rig.play_ticks(60);              // one second of play
//
// Options: kEmpty (nothing in the document) or kDefaultScene (the start-up
// scene, five "Add" steps, already applied to the world). The world's body
// limit is a constructor argument for large scenes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "editor/default_scene.h"
#include "editor/editor_internal.h"
#include "editor/mvl_editor.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"

// The backend the rig's world runs on: the null backend, unless the build
// names another (a suite built again over the in-house engine links the
// flat interface and says 2).
#ifndef MVL_TEST_BACKEND
#define MVL_TEST_BACKEND 1
#endif

namespace mvl_test {

enum SceneFill { kEmpty, kDefaultScene };

// A node description with the defaults, a name, a parent and a position.
inline mvl_node_desc node(const char* name, uint32_t parent = 0, mvl_vec3 pos = {0.0f, 0.0f, 0.0f}) {
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.parent = parent;
  d.pos = pos;
  return d;
}

// A dynamic box at (0, 5, 0), scaled 2, with its collider centre (0, 1, 0):
// its body sits 2 above the node's origin.
inline mvl_node_desc offset_crate() {
  mvl_node_desc d = node("offset", 0, {0.0f, 5.0f, 0.0f});
  d.motion = 2;
  d.center = {0.0f, 1.0f, 0.0f};
  d.scale = {2.0f, 2.0f, 2.0f};
  return d;
}

struct EditorRig {
  mvl_world* world = nullptr;
  mvl_scene* scene = nullptr;
  mvl_doc* doc = nullptr;
  mvl_doc_sync* sync = nullptr;
  mvl_editor* ed = nullptr;

  explicit EditorRig(SceneFill fill = kEmpty, uint32_t max_bodies = 4096) {
    mvl_config c = {};
    c.backend = MVL_TEST_BACKEND;
    c.tick_rate = 60;
    c.max_bodies = max_bodies;
    c.snapshot_ring = 120;
    c.seed = 1;
    EXPECT_EQ(mvl_create(&c, &world), MVL_OK);
    scene = mvl_scene_create(world);
    doc = mvl_doc_create();
    sync = mvl_doc_sync_create(doc, scene);
    if (fill == kDefaultScene) {
      EXPECT_EQ(mvl::add_default_scene(doc), 5u);
    }
    mvl_doc_sync_apply(sync);
    ed = mvl_editor_create(doc, sync);
    EXPECT_NE(ed, nullptr);
  }
  ~EditorRig() {
    mvl_editor_destroy(ed);
    mvl_doc_sync_destroy(sync);
    mvl_doc_destroy(doc);
    mvl_scene_destroy(scene);
    mvl_destroy(world);
  }
  EditorRig(const EditorRig&) = delete;
  EditorRig& operator=(const EditorRig&) = delete;

  // The camera the host sets at start-up.
  void host_camera() {
    const mvl_vec3 eye{6.0f, 4.5f, 9.5f}, target{0.0f, 1.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    mvl_editor_camera(ed, &eye, &target, &up, 55.0f, 0.1f, 300.0f, 1440.0f, 810.0f);
  }
  // Adds a node and applies the document, as an edit in the running editor would.
  uint32_t add(const mvl_node_desc& d) {
    const uint32_t id = mvl_doc_add(doc, &d);
    mvl_doc_sync_apply(sync);
    return id;
  }
  // A camera from eye to target with a 55-degree view of 1280 x 720 pixels.
  void look(mvl_vec3 eye, mvl_vec3 target) {
    const mvl_vec3 up{0.0f, 1.0f, 0.0f};
    mvl_editor_camera(ed, &eye, &target, &up, 55.0f, 0.1f, 500.0f, 1280.0f, 720.0f);
  }
  struct Pixel {
    float x = 0.0f, y = 0.0f;
  };
  // The pixel of a world point, which must be in view.
  Pixel pixel(mvl_vec3 p) const {
    Pixel px;
    EXPECT_EQ(mvl_editor_project(ed, p, &px.x, &px.y), 1);
    return px;
  }
  // Advances the editor by whole ticks, one per call, as a host frame at the
  // tick rate does.
  void play_ticks(uint32_t ticks) {
    for (uint32_t i = 0; i < ticks; ++i) mvl_editor_advance(ed, mvl_tick_seconds(world), nullptr);
  }
  // The body a node's entity has; 0 for none.
  uint32_t body_of(uint32_t id) const { return mvl_scene_body(scene, mvl_doc_sync_entity(sync, id)); }
  mvl_transform pose(uint32_t id) const {
    mvl_transform t{};
    EXPECT_EQ(mvl_body_get(world, body_of(id), &t), MVL_OK);
    return t;
  }
  mvl_node_desc get(uint32_t id) const {
    mvl_node_desc d;
    mvl_node_desc_default(&d);
    mvl_doc_get(doc, id, &d);
    return d;
  }
  // The editor's record, for the state the flat interface does not show.
  mvl_editor& record() const { return *ed; }
};

}  // namespace mvl_test
