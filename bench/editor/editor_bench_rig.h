// What the editor benchmarks stand on: a null-backend world at 60 Hz with a
// snapshot ring of 120, its render scene, a document, the synchroniser and
// an editor with the host's start-up camera over 1440 x 810 pixels; and the
// large scenes they measure, a grid of selected boxes.
#pragma once

#include <cstdio>

#include "editor/mvl_editor.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"

namespace mvl_bench {

struct EditorWorld {
  mvl_world* world = nullptr;
  mvl_scene* scene = nullptr;
  mvl_doc* doc = nullptr;
  mvl_doc_sync* sync = nullptr;
  mvl_editor* ed = nullptr;

  explicit EditorWorld(uint32_t max_bodies) {
    mvl_config c = {};
    c.backend = 1;
    c.tick_rate = 60;
    c.max_bodies = max_bodies;
    c.snapshot_ring = 120;
    c.seed = 1;
    mvl_create(&c, &world);
    scene = mvl_scene_create(world);
    doc = mvl_doc_create();
    sync = mvl_doc_sync_create(doc, scene);
    ed = mvl_editor_create(doc, sync);
    const mvl_vec3 eye{6.0f, 4.5f, 9.5f}, target{0.0f, 1.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    mvl_editor_camera(ed, &eye, &target, &up, 55.0f, 0.1f, 300.0f, 1440.0f, 810.0f);
  }
  ~EditorWorld() {
    mvl_editor_destroy(ed);
    mvl_doc_sync_destroy(sync);
    mvl_doc_destroy(doc);
    mvl_scene_destroy(scene);
    mvl_destroy(world);
  }
  EditorWorld(const EditorWorld&) = delete;
  EditorWorld& operator=(const EditorWorld&) = delete;

  // `roots` dynamic top-level boxes on a grid of `columns` at 1.5 units,
  // each with `children` boxes stacked above it, every node selected and
  // applied. Rows run from the first root's z by `row_step`.
  void add_selected_grid(uint32_t roots, uint32_t children, uint32_t columns, mvl_vec3 first, float row_step) {
    for (uint32_t r = 0; r < roots; ++r) {
      mvl_node_desc d;
      mvl_node_desc_default(&d);
      std::snprintf(d.name, sizeof d.name, "root%u", r);
      d.pos = {first.x + float(r % columns) * 1.5f, first.y, first.z + float(r / columns) * row_step};
      d.motion = 2;
      const uint32_t root = mvl_doc_add(doc, &d);
      mvl_editor_select(ed, root, 1);
      for (uint32_t k = 0; k < children; ++k) {
        mvl_node_desc_default(&d);
        std::snprintf(d.name, sizeof d.name, "child%u", k);
        d.parent = root;
        d.pos = {0.0f, 1.0f + float(k), 0.0f};
        mvl_editor_select(ed, mvl_doc_add(doc, &d), 1);
      }
    }
    mvl_doc_sync_apply(sync);
  }
};

}  // namespace mvl_bench
