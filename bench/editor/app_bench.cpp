// The editor application's frame at 4,096 render instances with every panel
// open (Hierarchy, Scene view, Inspector, Project and Settings), through the
// host's own start-up, frame and shutdown in a window of the X display
// ($DISPLAY) on the Vulkan driver there:
// - the Time column is the whole frame, rendering and present included;
// - "editor_us" is the editor's own part of it (all but the renderer's
//   frame and the present), "render_present_us" the rest.
// range(0): 0 nothing selected, 1 every node selected (4,096 collider
// wireframes, the gizmo, the inspector of a multi-selection).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "editor/app_host.h"
#include "editor/editor_ui_internal.h"
#include "editor/mvl_editor.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_scene.h"
#include "platform/mvl_clock.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 16;  // 16^3 = 4,096 boxes

// A HOME of its own where no project can exist (the projects root is a
// file), and an empty scene to start on.
struct Home {
  std::string path, scene;
  Home() {
    char pattern[] = "/tmp/mvl_app_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    path = pattern;
    fs::create_directories(path + "/morvelan");
    std::FILE* f = std::fopen((path + "/morvelan/projects").c_str(), "w");
    if (f != nullptr) std::fclose(f);
    scene = path + "/empty.morvelan";
    f = std::fopen(scene.c_str(), "w");
    if (f != nullptr) {
      std::fputs("morvelan-scene 1\n", f);
      std::fclose(f);
    }
    setenv("HOME", path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
    setenv("MVL_FONT", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 1);
    setenv("MVL_UPDATE_URL", "", 1);
    unsetenv("MVL_PREFS_DIR");
  }
  ~Home() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// A cube of small boxes round the camera's target, all in view.
void fill_boxes(mvl::app::Host& h, bool select) {
  mvl_doc_clear(h.doc);
  for (int i = 0; i < kSide * kSide * kSide; ++i) {
    mvl_node_desc d;
    mvl_node_desc_default(&d);
    std::snprintf(d.name, sizeof d.name, "box%d", i);
    d.pos = {float(i % kSide) * 0.3f - 2.25f, float(i / kSide % kSide) * 0.3f, float(i / (kSide * kSide)) * -0.3f};
    d.extent = {0.1f, 0.1f, 0.1f};
    const uint32_t id = mvl_doc_add(h.doc, &d);
    if (select) mvl_editor_select(h.editor, id, 1);
  }
  mvl_doc_sync_apply(h.sync);
  mvl_editor_resync(h.editor);
}

void BM_EditorAppFrame(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  Home home;
  char program[] = "morvelan";
  std::string scene = home.scene;
  char* argv[] = {program, scene.data(), nullptr};
  auto* h = new mvl::app::Host;
  if (mvl::app::startup(*h, 2, argv) >= 0) {
    state.SkipWithError("the editor did not start");
    delete h;
    return;
  }
  fill_boxes(*h, state.range(0) != 0);
  mvl::app::frame(*h);  // builds the layout
  h->editor_ui->settings_request = 1;
  for (int i = 0; i < 10; ++i) mvl::app::frame(*h);

  uint64_t total_ns = 0;
  const uint64_t render_before = h->render_present_ns;
  for (auto _ : state) {
    const uint64_t t0 = mvl::platform::steady_ns();
    if (!mvl::app::frame(*h)) {
      state.SkipWithError("the window closed");
      break;
    }
    total_ns += mvl::platform::steady_ns() - t0;
  }
  const double render_ns = double(h->render_present_ns - render_before);
  state.counters["editor_us"] =
      benchmark::Counter((double(total_ns) - render_ns) / 1e3, benchmark::Counter::kAvgIterations);
  state.counters["render_present_us"] = benchmark::Counter(render_ns / 1e3, benchmark::Counter::kAvgIterations);
  // What the last frame handed the renderer.
  state.counters["instances"] =
      double(mvl_scene_instances(h->scene, h->instances.data(), uint32_t(h->instances.size()), 1.0f));
  mvl::app::shutdown(*h);
  delete h;
}
BENCHMARK(BM_EditorAppFrame)->ArgName("selected")->Arg(0)->Arg(1)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
