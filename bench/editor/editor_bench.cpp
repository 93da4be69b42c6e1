// The editor core over large selections: framing and the selection centre
// with 4,096 selected nodes, and duplicating 4,096 nodes as one step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "editor/mvl_editor.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"

namespace {

// A null-backend world with its scene, document, synchroniser and editor,
// holding `roots` top-level nodes with `children` children each, every node
// applied and every node selected.
struct Rig {
  mvl_world* world = nullptr;
  mvl_scene* scene = nullptr;
  mvl_doc* doc = nullptr;
  mvl_doc_sync* sync = nullptr;
  mvl_editor* ed = nullptr;

  Rig(uint32_t roots, uint32_t children) {
    mvl_config c = {};
    c.backend = 1;
    c.max_bodies = 3 * roots * (children + 1);
    c.snapshot_ring = 120;
    c.seed = 1;
    mvl_create(&c, &world);
    scene = mvl_scene_create(world);
    doc = mvl_doc_create();
    sync = mvl_doc_sync_create(doc, scene);
    ed = mvl_editor_create(doc, sync);
    for (uint32_t r = 0; r < roots; ++r) {
      mvl_node_desc d;
      mvl_node_desc_default(&d);
      std::snprintf(d.name, sizeof d.name, "root%u", r);
      d.pos = {float(r % 64) * 1.5f, 1.0f, float(r / 64) * 1.5f};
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
    const mvl_vec3 eye{6.0f, 4.5f, 9.5f}, target{0.0f, 1.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    mvl_editor_camera(ed, &eye, &target, &up, 55.0f, 0.1f, 300.0f, 1440.0f, 810.0f);
  }
  ~Rig() {
    mvl_editor_destroy(ed);
    mvl_doc_sync_destroy(sync);
    mvl_doc_destroy(doc);
    mvl_scene_destroy(scene);
    mvl_destroy(world);
  }
};

// range(0): children per root; 4,096 selected nodes in all.
void BM_FocusSelection(benchmark::State& state) {
  const uint32_t children = uint32_t(state.range(0));
  Rig rig(4096 / (children + 1), children);
  for (auto _ : state) mvl_editor_cam_focus(rig.ed);
  state.SetItemsProcessed(int64_t(state.iterations()) * mvl_editor_selection_count(rig.ed));
}
BENCHMARK(BM_FocusSelection)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_SelectionCenter(benchmark::State& state) {
  const uint32_t children = uint32_t(state.range(0));
  Rig rig(4096 / (children + 1), children);
  for (auto _ : state) benchmark::DoNotOptimize(mvl_editor_selection_center(rig.ed));
  state.SetItemsProcessed(int64_t(state.iterations()) * mvl_editor_selection_count(rig.ed));
}
BENCHMARK(BM_SelectionCenter)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

// One duplicate of 4,096 nodes (the copies' bodies and entities included);
// the undo that restores the selection runs untimed.
void BM_Duplicate(benchmark::State& state) {
  const uint32_t children = uint32_t(state.range(0));
  Rig rig(4096 / (children + 1), children);
  std::vector<uint32_t> selected;
  for (uint32_t i = 0; i < mvl_editor_selection_count(rig.ed); ++i) selected.push_back(mvl_editor_selected(rig.ed, i));
  for (auto _ : state) {
    const uint32_t made = mvl_editor_duplicate_selection(rig.ed);
    state.PauseTiming();
    if (made != 4096) state.SkipWithError("duplicate made the wrong number of nodes");
    mvl_editor_undo(rig.ed);
    mvl_editor_deselect_all(rig.ed);
    for (uint32_t id : selected) mvl_editor_select(rig.ed, id, 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_Duplicate)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
