// The editor application through the host's own start-up, frame and
// shutdown in a window of the X display ($DISPLAY) on the Vulkan driver
// there:
// - BM_EditorAppFrame: the frame at 4,096 render instances with every panel
//   open (Hierarchy, Scene view, Inspector, Project and Settings), each one
//   rendered as if something had changed. The Time column is the whole
//   frame, rendering and present included; "editor_us" is the editor's own
//   part of it (all but the renderer's frame and the present),
//   "render_present_us" the rest. range(0): 0 nothing selected, 1 every
//   node selected (4,096 collider wireframes, the gizmo, the inspector of a
//   multi-selection).
// - BM_EditorAppIdle: ten seconds of the default scene with nothing
//   happening; "cpu_percent" is the process's CPU time (the driver's
//   threads included) over those seconds, in percent of one core.
// - BM_EditorAppInputLatency: from a key sent to the resting editor (W and
//   E by turns, which switch the gizmo and so change the picture) to the
//   end of the present of the frame that shows it; "frame_ms" is that
//   frame's rendering and present alone.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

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
#include "render/window_internal.h"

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

// The host started on the empty scene (the default scene then fills it),
// or null with the benchmark skipped.
mvl::app::Host* start_host(benchmark::State& state, const Home& home) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display");
    return nullptr;
  }
  char program[] = "morvelan";
  std::string scene = home.scene;
  char* argv[] = {program, scene.data(), nullptr};
  auto* h = new mvl::app::Host;
  if (mvl::app::startup(*h, 2, argv) >= 0) {
    state.SkipWithError("the editor did not start");
    delete h;
    return nullptr;
  }
  return h;
}

void stop_host(mvl::app::Host* h) {
  mvl::app::shutdown(*h);
  delete h;
}

// Runs frames until the loop rests (at most `limit` of them).
bool settle(mvl::app::Host& h, int limit = 600) {
  for (int i = 0; i < limit && !h.resting; ++i) {
    if (!mvl::app::frame(h)) return false;
  }
  return h.resting;
}

uint64_t process_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

void BM_EditorAppFrame(benchmark::State& state) {
  Home home;
  mvl::app::Host* h = start_host(state, home);
  if (h == nullptr) return;
  fill_boxes(*h, state.range(0) != 0);
  mvl::app::frame(*h);  // builds the layout
  h->editor_ui->settings_request = 1;
  for (int i = 0; i < 10; ++i) mvl::app::frame(*h);

  uint64_t total_ns = 0;
  const uint64_t render_before = h->render_present_ns;
  for (auto _ : state) {
    // Every frame drawn, as when something changes in each.
    h->shown.any = false;
    h->resting = false;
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
  stop_host(h);
}
BENCHMARK(BM_EditorAppFrame)->ArgName("selected")->Arg(0)->Arg(1)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EditorAppIdle(benchmark::State& state) {
  Home home;
  mvl::app::Host* h = start_host(state, home);
  if (h == nullptr) return;
  if (!settle(*h)) state.SkipWithError("the editor never came to rest");
  uint64_t frames = 0, rendered = 0;
  double cpu_percent = 0.0;
  for (auto _ : state) {
    const uint64_t wall0 = mvl::platform::steady_ns(), cpu0 = process_cpu_ns(), rendered0 = h->frames_rendered;
    while (mvl::platform::steady_ns() - wall0 < 10000000000ull) {
      if (!mvl::app::frame(*h)) break;
      ++frames;
    }
    const double wall = double(mvl::platform::steady_ns() - wall0);
    cpu_percent = 100.0 * double(process_cpu_ns() - cpu0) / wall;
    rendered = h->frames_rendered - rendered0;
  }
  state.counters["cpu_percent"] = cpu_percent;
  state.counters["loops"] = double(frames);
  state.counters["rendered"] = double(rendered);
  stop_host(h);
}
BENCHMARK(BM_EditorAppIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EditorAppInputLatency(benchmark::State& state) {
  Home home;
  mvl::app::Host* h = start_host(state, home);
  if (h == nullptr) return;
  // The keys go through the server like a user's, from a connection of
  // their own, to the editor's window with the focus.
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    state.SkipWithError("no second X connection");
    stop_host(h);
    return;
  }
  XSetInputFocus(d, Window(mvl::window_native_id(h->window)), RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  if (!settle(*h)) state.SkipWithError("the editor never came to rest");
  uint64_t latency_ns = 0, frame_ns = 0, presses = 0;
  bool toggle = false;
  for (auto _ : state) {
    state.PauseTiming();
    // At rest: the loop is waiting for the window.
    if (!settle(*h)) state.SkipWithError("the editor never came to rest");
    const KeyCode key = XKeysymToKeycode(d, toggle ? XK_w : XK_e);
    toggle = !toggle;
    state.ResumeTiming();
    const uint64_t rendered = h->frames_rendered, render_before = h->render_present_ns;
    const uint64_t sent = mvl::platform::steady_ns();
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    XFlush(d);
    for (int i = 0; i < 100 && h->frames_rendered == rendered; ++i) mvl::app::frame(*h);
    latency_ns += mvl::platform::steady_ns() - sent;
    frame_ns += h->render_present_ns - render_before;
    ++presses;
    if (h->frames_rendered == rendered) state.SkipWithError("the key changed nothing on screen");
  }
  state.counters["latency_ms"] = double(latency_ns) / 1e6 / double(presses ? presses : 1);
  state.counters["frame_ms"] = double(frame_ns) / 1e6 / double(presses ? presses : 1);
  XCloseDisplay(d);
  stop_host(h);
}
BENCHMARK(BM_EditorAppInputLatency)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
