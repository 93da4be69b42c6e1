// The editor core over large selections: framing and the selection centre
// with 4,096 selected nodes, duplicating 4,096 nodes as one step, one drag
// update over 4,096 selected nodes, scrubbing the timeline 60 ticks back
// and forward with 4,096 bodies, and the resync of a 100,000-deep chain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/editor/editor_bench_rig.h"
#include "editor/mvl_editor.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"

namespace {

// `roots` top-level nodes with `children` children each, every node applied
// and every node selected.
struct Rig : mvl_bench::EditorWorld {
  Rig(uint32_t roots, uint32_t children) : EditorWorld(3 * roots * (children + 1)) {
    add_selected_grid(roots, children, 64, {0.0f, 1.0f, 0.0f}, 1.5f);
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

// The camera looks at the selection from above and behind, so the whole
// gizmo is in view.
void look_at_selection(mvl_editor* ed) {
  const mvl_vec3 c = mvl_editor_selection_center(ed);
  const mvl_vec3 eye{c.x, c.y + 30.0f, c.z + 60.0f}, up{0.0f, 1.0f, 0.0f};
  mvl_editor_camera(ed, &eye, &c, &up, 55.0f, 0.1f, 500.0f, 1440.0f, 810.0f);
}

// range(0): children per root; range(1): gizmo mode; range(2): 1 to drag
// while playing. Every update moves the mouse, so every node changes: the
// document's writes and the synchroniser's apply while editing (a Scale
// respawns every body), the bodies' teleports while playing.
void BM_DragUpdate(benchmark::State& state) {
  const uint32_t children = uint32_t(state.range(0));
  Rig rig(4096 / (children + 1), children);
  look_at_selection(rig.ed);
  mvl_editor_gizmo_mode(rig.ed, int32_t(state.range(1)));
  if (state.range(2)) mvl_editor_play(rig.ed);
  const mvl_vec3 c = mvl_editor_selection_center(rig.ed);
  const float s = mvl_editor_gizmo_scale(rig.ed);
  float x0, y0, x1, y1;
  mvl_editor_project(rig.ed, {c.x + 0.5f * s, c.y, c.z}, &x0, &y0);
  mvl_editor_project(rig.ed, {c.x + 1.5f * s, c.y, c.z}, &x1, &y1);
  mvl_editor_drag_begin(rig.ed, 1, x0, y0);
  if (!mvl_editor_dragging(rig.ed)) state.SkipWithError("no drag");
  // Move and Scale slide out along the X arrow; Rotate circles the pivot's
  // pixel, since a path through it would keep one screen angle.
  float px, py;
  mvl_editor_project(rig.ed, c, &px, &py);
  const float radius = std::hypot(x0 - px, y0 - py);
  const bool circle = state.range(1) == 1;
  uint32_t frame = 0;
  for (auto _ : state) {
    const float f = float(++frame % 16) / 16.0f;
    if (circle) {
      mvl_editor_drag_update(rig.ed, px + radius * std::cos(f * 1.5f), py + radius * std::sin(f * 1.5f));
    } else {
      mvl_editor_drag_update(rig.ed, x0 + (x1 - x0) * f, y0 + (y1 - y0) * f);
    }
  }
  mvl_editor_drag_cancel(rig.ed);
  state.SetItemsProcessed(int64_t(state.iterations()) * mvl_editor_selection_count(rig.ed));
}
BENCHMARK(BM_DragUpdate)
    ->ArgNames({"children", "mode", "playing"})
    ->Args({0, 0, 0})
    ->Args({3, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 2, 0})
    ->Args({0, 0, 1})
    ->Unit(benchmark::kMillisecond);

// 4,096 falling bodies played 120 ticks, then scrubbed 60 ticks back
// (range(0) 0: a snapshot restore) or forward again (1: 60 re-simulated
// ticks); the other direction runs untimed.
void BM_Scrub(benchmark::State& state) {
  Rig rig(4096, 0);
  mvl_editor_play(rig.ed);
  mvl_world* world = mvl_scene_world(mvl_doc_sync_scene(rig.sync));
  for (int i = 0; i < 120; ++i) mvl_editor_advance(rig.ed, mvl_tick_seconds(world), nullptr);
  mvl_editor_pause(rig.ed);
  const uint64_t end = mvl_editor_timeline_last(rig.ed);
  const bool forward = state.range(0) == 1;
  for (auto _ : state) {
    if (forward) {
      state.PauseTiming();
      mvl_editor_scrub(rig.ed, end - 60);
      state.ResumeTiming();
    }
    if (mvl_editor_scrub(rig.ed, forward ? end : end - 60) != 1) state.SkipWithError("scrub refused");
    if (!forward) {
      state.PauseTiming();
      mvl_editor_scrub(rig.ed, end);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_Scrub)->ArgName("forward")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A chain of 100,000 drawn-only nodes, each the child of the one before,
// applied once. range(0) 0: the root moved, so every node's world pose
// changes and each is updated in place; 1: nothing changed.
void BM_ResyncDeepChain(benchmark::State& state) {
  mvl_bench::EditorWorld rig(16);
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  d.nobody = 1;
  d.pos = {0.0f, 0.001f, 0.0f};
  uint32_t last = 0;
  for (int i = 0; i < 100000; ++i) {
    d.parent = last;
    last = mvl_doc_add(rig.doc, &d);
  }
  const uint32_t root = 1;
  if (mvl_editor_resync(rig.ed) != 100000) state.SkipWithError("the chain was not applied");
  const bool moved = state.range(0) == 0;
  float x = 0.0f;
  for (auto _ : state) {
    if (moved) {
      state.PauseTiming();
      x += 0.25f;
      mvl_doc_set_world_position(rig.doc, root, {x, 0.0f, 0.0f});
      state.ResumeTiming();
    }
    const uint32_t handled = mvl_editor_resync(rig.ed);
    if (handled != (moved ? 100000u : 0u)) state.SkipWithError("the resync handled the wrong nodes");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_ResyncDeepChain)->ArgName("unchanged")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
