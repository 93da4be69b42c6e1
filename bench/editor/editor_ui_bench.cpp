// One editor UI frame at 1440 x 810 on DejaVu Sans with the built-in icons:
// the toolbar, the dock with Scene, Hierarchy, Inspector, Project and the
// Settings panel, the timeline of a paused run and the status bar.
#include <benchmark/benchmark.h>

#include "editor/default_scene.h"
#include "editor/editor_ui_internal.h"
#include "editor/mvl_editor.h"
#include "editor/mvl_editor_ui.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"
#include "ui/mvl_font.h"
#include "ui/mvl_icons.h"
#include "ui/mvl_ui.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kW = 1440.0f, kH = 810.0f;

void BM_EditorUiFrame(benchmark::State& state) {
  mvl_config c = {};
  c.backend = 1;
  c.tick_rate = 60;
  c.max_bodies = 4096;
  c.snapshot_ring = 120;
  c.seed = 1;
  mvl_world* world = nullptr;
  mvl_create(&c, &world);
  mvl_scene* scene = mvl_scene_create(world);
  mvl_doc* doc = mvl_doc_create();
  mvl_doc_sync* sync = mvl_doc_sync_create(doc, scene);
  mvl::add_default_scene(doc);
  mvl_doc_sync_apply(sync);
  mvl_editor* ed = mvl_editor_create(doc, sync);
  mvl_font* font = mvl_font_load(kDejaVu, 13.0f, nullptr, 0, nullptr, 0);
  if (!font) {
    state.SkipWithError("DejaVu Sans is missing (tools/setup.sh installs fonts-dejavu-core)");
    return;
  }
  mvl_icons* icons = mvl_icons_create(16.0f);
  mvl_ui* ui = mvl_ui_create(font, 1);
  mvl_ui_set_icons(ui, icons, 2);
  mvl_editor_ui* eu = mvl_editor_ui_create(ed, ui);

  // After the first frame built the layout: Settings open, a paused run
  // with a second of ticks behind it.
  mvl_ui_input in{};
  in.mouse_x = 700.0f;
  in.mouse_y = 300.0f;
  mvl_ui_begin(ui, kW, kH, &in);
  mvl_editor_ui_frame(eu, kW, kH);
  mvl_ui_end(ui);
  eu->settings_request = 1;
  mvl_editor_play(ed);
  for (int i = 0; i < 60; ++i) mvl_editor_advance(ed, mvl_tick_seconds(world), nullptr);
  mvl_editor_pause(ed);
  mvl_editor_select(ed, mvl_doc_find(doc, "crate1"), 0);

  uint32_t vertices = 0;
  for (auto _ : state) {
    mvl_ui_begin(ui, kW, kH, &in);
    mvl_editor_ui_frame(eu, kW, kH);
    mvl_ui_end(ui);
    const mvl_ui_draw* draws = nullptr;
    const uint32_t n = mvl_ui_draws(ui, &draws);
    vertices = 0;
    for (uint32_t i = 0; i < n; ++i) vertices += draws[i].count;
    benchmark::DoNotOptimize(vertices);
  }
  state.counters["vertices"] = vertices;
  float vx, vy, vw, vh;
  mvl_editor_ui_viewport_rect(eu, &vx, &vy, &vw, &vh);
  state.counters["viewport_w"] = vw;

  mvl_editor_ui_destroy(eu);
  mvl_ui_destroy(ui);
  mvl_icons_free(icons);
  mvl_font_free(font);
  mvl_editor_destroy(ed);
  mvl_doc_sync_destroy(sync);
  mvl_doc_destroy(doc);
  mvl_scene_destroy(scene);
  mvl_destroy(world);
}
BENCHMARK(BM_EditorUiFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
