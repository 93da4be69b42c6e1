// The dock's frame with the editor's kind of layout: 12 panels in 6 leaves,
// 4 in the main tree and one in each of 2 floating windows, the mouse over a
// tab bar; and the layout text written and read back.
#include "ui/mvl_dock.h"
#include "ui/mvl_font.h"
#include "ui/mvl_ui.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds a twelve-tab dock from a fixed layout text and uses it in two ways: for whole UI frames,
// and for writing the layout out and parsing it again. In a frame the dock's begin and end sit
// inside the UI's, and each panel the dock reports as showing is drawn between them. Font, UI and
// dock are made before the timed loop and released in reverse order after it.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kPanels[] = {"Hierarchy", "Assets",  "Scene",    "Game",     "Inspector", "Settings",
                               "Project",   "Console", "Profiler", "Log",      "Timeline",  "Preview"};
const char* kLayout =
    "dock 1\n"
    "{ v 0.7400 { h 0.8000 { h 0.1800 { leaf 0 \"Hierarchy\" \"Assets\" } { leaf 0 \"Scene\" \"Game\" } } "
    "{ leaf 0 \"Inspector\" \"Settings\" } } { leaf 1 \"Project\" \"Console\" } }\n"
    "float 400.0 200.0 360.0 260.0 { leaf 0 \"Profiler\" \"Log\" }\n"
    "float 900.0 300.0 320.0 240.0 { leaf 0 \"Timeline\" \"Preview\" }\n";

mvl_dock* editor_dock() {
  mvl_dock* dock = mvl_dock_create();
  mvl_dock_lock_pair(dock, "Scene", "Game");
  // The tabs are added before the layout is read, so each name quoted in the text already belongs
  // to the dock.
  for (const char* name : kPanels) mvl_dock_add_tab(dock, name, nullptr);
  mvl_dock_from_text(dock, kLayout);
  return dock;
}

void BM_DockFrame12Panels6Leaves2Floats(benchmark::State& state) {
  mvl_font* f = mvl_font_load(kDejaVu, 13.0f, nullptr, 0, nullptr, 0);
  if (!f) {
    state.SkipWithError("DejaVu Sans is missing (tools/setup.sh installs fonts-dejavu-core)");
    return;
  }
  mvl_ui* ui = mvl_ui_create(f, 1);
  mvl_dock* dock = editor_dock();
  mvl_ui_input in{};
  // The h ratios put the Scene leaf at roughly x = 207 to 1152 (0.8 x 1440 = 1152, 0.18 x 1152 =
  // 207), and y = 40 is 6 below the dock's top edge at 34.
  in.mouse_x = 300;  // over the Scene leaf's tab bar
  in.mouse_y = 40;
  size_t records = 0;
  int32_t shown = 0;
  for (auto _ : state) {
    mvl_ui_begin(ui, 1440, 810, &in);
    mvl_dock_begin(dock, ui, 0, 34, 1440, 752);
    // Reset each frame, so the counter reports the last frame and not a sum over the iterations.
    shown = 0;
    for (const char* name : kPanels) {
      float x, y, w, h;
      // The rectangle is uninitialised until this call fills it, so it is read only on a nonzero
      // result, and only then is the panel closed again.
      if (mvl_dock_panel(dock, name, &x, &y, &w, &h)) {
        mvl_ui_panel_begin(ui, x, y, w, h, nullptr);
        mvl_ui_label(ui, name);
        mvl_ui_panel_end(ui);
        mvl_dock_panel_end(dock);
        ++shown;
      }
    }
    mvl_dock_end(dock);
    mvl_ui_end(ui);
    const mvl_ui_draw* d = nullptr;
    records = mvl_ui_draws(ui, &d);
    benchmark::DoNotOptimize(d);
  }
  state.counters["panels_shown"] = shown;
  state.counters["draw_records"] = static_cast<double>(records);
  mvl_dock_destroy(dock);
  mvl_ui_destroy(ui);
  mvl_font_free(f);
}
BENCHMARK(BM_DockFrame12Panels6Leaves2Floats)->Unit(benchmark::kMicrosecond);

void BM_DockTextRoundTrip12Panels(benchmark::State& state) {
  mvl_dock* dock = editor_dock();
  // The call without a buffer just asks for the length. The string keeps a terminator after its
  // last character, which is why the loop can offer size() + 1 bytes.
  std::string text(mvl_dock_to_text(dock, nullptr, 0), '\0');
  for (auto _ : state) {
    mvl_dock_to_text(dock, text.data(), text.size() + 1);
    if (mvl_dock_from_text(dock, text.c_str()) != 0) state.SkipWithError("the text did not read back");
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  mvl_dock_destroy(dock);
}
BENCHMARK(BM_DockTextRoundTrip12Panels)->Unit(benchmark::kMicrosecond);

}  // namespace
