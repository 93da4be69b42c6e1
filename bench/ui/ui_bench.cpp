// Loading the UI font (reading, rasterising and packing the default atlas)
// and one UI frame with 2,000 widgets' worth of rectangles and text.
#include "ui/mvl_font.h"
#include "ui/mvl_ui.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void BM_UiFrame2000Widgets(benchmark::State& state) {
  mvl_font* f = mvl_font_load(kDejaVu, 13.0f, nullptr, 0, nullptr, 0);
  if (!f) {
    state.SkipWithError("DejaVu Sans is missing");
    return;
  }
  mvl_ui* ui = mvl_ui_create(f, 1);
  const mvl_ui_style* s = mvl_ui_style_of(ui);
  mvl_ui_input in{};
  in.mouse_x = 200;
  in.mouse_y = 300;
  char label[32];
  size_t vertices = 0;
  // 0: every widget drawn unclipped; 1: inside a panel's scroll region, where
  // most are clipped away.
  const bool scrolled = state.range(0) != 0;
  for (auto _ : state) {
    mvl_ui_begin(ui, 1440, 810, &in);
    mvl_ui_panel_begin(ui, 0, 0, 400, 810, "Inspector");
    if (scrolled) mvl_ui_scroll_begin(ui, "list", 760);
    else mvl_ui_clip_begin(ui, 0, 0, 1e6f, 1e6f);
    for (int i = 0; i < 2000; ++i) {
      // What a labelled field draws: its label, box, outline and value.
      float y = 30.0f + 18.0f * static_cast<float>(i);
      std::snprintf(label, sizeof label, "Field %d", i);
      mvl_ui_text(ui, 5, y + 2, label, s->text_dim);
      mvl_ui_rect(ui, 67, y, 300, 16, s->field_bg);
      mvl_ui_rect_outline(ui, 67, y, 300, 16, 1, s->border);
      mvl_ui_text(ui, 71, y + 2, "0.2500", s->text);
    }
    if (scrolled) mvl_ui_scroll_end(ui);
    mvl_ui_panel_end(ui);
    mvl_ui_end(ui);
    const mvl_ui_draw* d = nullptr;
    uint32_t n = mvl_ui_draws(ui, &d);
    vertices = 0;
    for (uint32_t i = 0; i < n; ++i) vertices += d[i].count;
    benchmark::DoNotOptimize(d);
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  mvl_ui_destroy(ui);
  mvl_font_free(f);
}
BENCHMARK(BM_UiFrame2000Widgets)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
