// Editor UI frames at 1440 x 810 on DejaVu Sans with the built-in icons:
// - one whole frame of the default scene with the Settings panel and the
//   timeline of a paused run;
// - the node panels over 4,096 nodes, all selected: the hierarchy's pass,
//   the inspector, the Scene view's overlays (4,096 collider wireframes and
//   the gizmo), and the whole frame, flat and as 1,024 roots with 3
//   children each; and the inspector of one selected node;
// - the project browser over 256 paths in 40 folders, every folder open in
//   the tree, with and without a search.
#include <benchmark/benchmark.h>

#include "bench/editor/editor_bench_rig.h"
#include <string>
#include <vector>

#include "editor/default_scene.h"
#include "editor/editor_ui_project.h"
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

// The host's objects for the editor UI over the editor's world.
struct Host : mvl_bench::EditorWorld {
  mvl_font* font = nullptr;
  mvl_icons* icons = nullptr;
  mvl_ui* ui = nullptr;
  mvl_editor_ui* eu = nullptr;
  mvl_ui_input in{};

  explicit Host(uint32_t max_bodies) : EditorWorld(max_bodies) {
    font = mvl_font_load(kDejaVu, 13.0f, nullptr, 0, nullptr, 0);
    if (!font) return;
    icons = mvl_icons_create(16.0f);
    ui = mvl_ui_create(font, 1);
    mvl_ui_set_icons(ui, icons, 2);
    eu = mvl_editor_ui_create(ed, ui);
    in.mouse_x = 700.0f;
    in.mouse_y = 300.0f;
  }
  ~Host() {
    mvl_editor_ui_destroy(eu);
    mvl_ui_destroy(ui);
    mvl_icons_free(icons);
    mvl_font_free(font);
  }

  bool ready(benchmark::State& state) const {
    if (font) return true;
    state.SkipWithError("DejaVu Sans is missing (tools/setup.sh installs fonts-dejavu-core)");
    return false;
  }
  // Something drawn between a begin and an end; the vertices it made.
  template <class F>
  uint32_t ui_frame(F&& body) {
    mvl_ui_begin(ui, kW, kH, &in);
    body();
    mvl_ui_end(ui);
    const mvl_ui_draw* draws = nullptr;
    const uint32_t n = mvl_ui_draws(ui, &draws);
    uint32_t vertices = 0;
    for (uint32_t i = 0; i < n; ++i) vertices += draws[i].count;
    return vertices;
  }
  uint32_t editor_frame() {
    return ui_frame([this] { mvl_editor_ui_frame(eu, kW, kH); });
  }
  // 4,096 nodes in front of the camera, all selected; one frame builds the
  // layout.
  void fill(uint32_t roots, uint32_t children) {
    add_selected_grid(roots, children, 32, {-24.0f, 1.0f, 0.0f}, -1.5f);
    editor_frame();
  }
};

void BM_EditorUiFrame(benchmark::State& state) {
  Host h(4096);
  if (!h.ready(state)) return;
  mvl::add_default_scene(h.doc);
  mvl_doc_sync_apply(h.sync);
  // After the first frame built the layout: Settings open, a paused run
  // with a second of ticks behind it.
  h.editor_frame();
  h.eu->settings_request = 1;
  mvl_editor_play(h.ed);
  for (int i = 0; i < 60; ++i) mvl_editor_advance(h.ed, mvl_tick_seconds(h.world), nullptr);
  mvl_editor_pause(h.ed);
  mvl_editor_select(h.ed, mvl_doc_find(h.doc, "crate1"), 0);

  uint32_t vertices = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vertices = h.editor_frame());
  state.counters["vertices"] = vertices;
  float vx, vy, vw, vh;
  mvl_editor_ui_viewport_rect(h.eu, &vx, &vy, &vw, &vh);
  state.counters["viewport_w"] = vw;
}
BENCHMARK(BM_EditorUiFrame)->Unit(benchmark::kMicrosecond);

// range(0): children per root; 4,096 nodes in all, every one selected.
// range(1): 0 the hierarchy's body in its panel, 1 the inspector's, 2 the
// overlays over the viewport, 3 the whole editor frame.
void BM_EditorUiNodePanels(benchmark::State& state) {
  const uint32_t children = uint32_t(state.range(0));
  const int64_t part = state.range(1);
  Host h(8192);
  if (!h.ready(state)) return;
  h.fill(4096 / (children + 1), children);
  float vx, vy, vw, vh;
  mvl_editor_ui_viewport_rect(h.eu, &vx, &vy, &vw, &vh);
  mvl_editor_camera_viewport_rect(h.ed, vx, vy, vw, vh);
  mvl_editor_ui* eu = h.eu;
  auto body = [&] {
    switch (part) {
      case 0:
        mvl_ui_panel_begin(h.ui, 0.0f, 34.0f, 260.0f, 560.0f, nullptr);
        mvl::hierarchy_body(eu, 552.0f);
        mvl_ui_panel_end(h.ui);
        break;
      case 1:
        mvl_ui_panel_begin(h.ui, 1150.0f, 34.0f, 290.0f, 560.0f, nullptr);
        mvl::inspector_body(eu);
        mvl_ui_panel_end(h.ui);
        break;
      case 2:
        mvl_ui_clip_begin(h.ui, vx, vy, vw, vh);
        mvl::overlays_body(eu);
        mvl_ui_clip_end(h.ui);
        break;
      default: mvl_editor_ui_frame(eu, kW, kH); break;
    }
  };
  uint32_t vertices = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vertices = h.ui_frame(body));
  state.counters["vertices"] = vertices;
  state.counters["rows"] = mvl_editor_ui_visible_rows(eu);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mvl_editor_selection_count(h.ed)));
}
BENCHMARK(BM_EditorUiNodePanels)
    ->ArgsProduct({{0, 3}, {0, 1, 2, 3}})
    ->ArgNames({"children", "part"})
    ->Unit(benchmark::kMicrosecond);

// The inspector of one node among 4,096: every section open, a mesh name
// per frame, the byte compare of an unchanged node.
void BM_EditorUiInspectorOneNode(benchmark::State& state) {
  Host h(8192);
  if (!h.ready(state)) return;
  h.fill(4096, 0);
  mvl_editor_select(h.ed, mvl_doc_find(h.doc, "root100"), 0);
  mvl_editor_ui_mesh_host(h.eu, [](uint32_t, void*) -> const char* { return "box"; }, 6, nullptr);
  mvl_editor_ui_expand_all(h.eu);
  h.eu->section_open[4] = 1;
  uint32_t vertices = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vertices = h.ui_frame([&] {
      mvl_ui_panel_begin(h.ui, 1150.0f, 34.0f, 290.0f, 760.0f, nullptr);
      mvl::inspector_body(h.eu);
      mvl_ui_panel_end(h.ui);
    }));
  }
  state.counters["vertices"] = vertices;
}
BENCHMARK(BM_EditorUiInspectorOneNode)->Unit(benchmark::kMicrosecond);

// range(0): 0 the current folder's subfolders and files, 1 a search that
// matches a quarter of the paths. The folders: 8 at the root with 4 below
// each; 256 models spread over all 40.
void BM_EditorUiBrowser(benchmark::State& state) {
  Host h(64);
  if (!h.ready(state)) return;
  std::vector<std::string> folders, paths;
  for (int a = 0; a < 8; ++a) {
    folders.push_back("group" + std::to_string(a));
    for (int b = 0; b < 4; ++b) folders.push_back("group" + std::to_string(a) + "/part" + std::to_string(b));
  }
  for (int i = 0; i < 256; ++i)
    paths.push_back(folders[size_t(i) % folders.size()] + "/model" + std::to_string(i) + (i % 4 == 0 ? "_lod.glb" : ".glb"));
  std::vector<const char*> pointers;
  for (const std::string& p : paths) pointers.push_back(p.c_str());
  mvl_editor_ui_asset_list(h.eu, pointers.data(), uint32_t(pointers.size()));
  for (const std::string& f : folders) mvl::project_expand_to(h.eu, f);
  mvl::show_folder(h.eu, "group3");
  if (state.range(0) == 1) std::snprintf(h.eu->search, sizeof h.eu->search, "LOD");
  h.in.mouse_x = 300.0f;
  h.in.mouse_y = 400.0f;
  auto body = [&] {
    mvl_ui_root_begin(h.ui, "Project", 0.0f, 300.0f, 900.0f, 400.0f);
    mvl_ui_panel_begin(h.ui, 0.0f, 300.0f, 900.0f, 400.0f, nullptr);
    mvl::project_body(h.eu, 0.0f, 300.0f, 900.0f, 400.0f);
    mvl_ui_panel_end(h.ui);
    mvl_ui_root_end(h.ui);
  };
  h.ui_frame(body);
  uint32_t vertices = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vertices = h.ui_frame(body));
  state.counters["vertices"] = vertices;
  state.counters["folders"] = double(h.eu->browser.folders.size());
  state.counters["rows"] = double(h.eu->browser.list_folders.size() + h.eu->browser.list_files.size());
}
BENCHMARK(BM_EditorUiBrowser)->Arg(0)->Arg(1)->ArgName("search")->Unit(benchmark::kMicrosecond);

}  // namespace
