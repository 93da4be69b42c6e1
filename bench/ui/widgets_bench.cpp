// A UI frame of 500 mixed widgets with a dropdown list open over them, and
// typing into a full 127-byte text field (one Backspace and one character a
// frame, so the text stays 127 bytes long).
#include "ui/mvl_font.h"
#include "ui/mvl_ui.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Drives the UI with scripted input, first bringing it into the state to be measured and then
// timing frames in that state. One benchmark clicks a dropdown open and redraws the same widgets
// under it; the other clicks into a text field, moves the caret and types. Widget values live in
// the caller's arrays and carry over from frame to frame. Both check at the end that the intended
// state held, so a run that measured something else is reported as an error.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kShapes[] = {"Box", "Sphere", "Capsule", "Cylinder", "Cone", "Mesh"};

// Each array has a slot for every widget index, though a widget uses only those its kind needs:
// number 13 is a checkbox and touches checks[13] alone. The same object must serve all frames,
// since the widgets edit it through pointers.
struct Widgets {
  int32_t checks[500] = {};
  float values[500] = {};
  float vectors[500][3] = {};
  int32_t choices[500] = {};
  int32_t open[500] = {};
  char texts[500][32] = {};
};

// 50 rows of ten kinds of widget, as an inspector and a hierarchy draw them.
size_t draw_widgets(mvl_ui* ui, Widgets& w) {
  char label[32];
  mvl_ui_panel_begin(ui, 0, 0, 400, 9000, "Inspector");
  for (int i = 0; i < 500; ++i) {
    std::snprintf(label, sizeof label, "Field %d", i);
    switch (i % 10) {
      case 0: mvl_ui_option(ui, label, &w.choices[i], kShapes, 6); break;
      case 1: mvl_ui_label(ui, label); break;
      case 2: mvl_ui_button(ui, label); break;
      case 3: mvl_ui_checkbox(ui, label, &w.checks[i]); break;
      case 4: mvl_ui_slider(ui, label, &w.values[i], 0, 1); break;
      case 5: mvl_ui_num_field(ui, label, &w.values[i], 0.1f, 0, 100, nullptr); break;
      case 6: mvl_ui_num_vec3(ui, label, w.vectors[i], 0.1f); break;
      case 7: mvl_ui_header(ui, label, &w.open[i], &w.checks[i]); break;
      // Indices ending in 8 give only 0 or 2 for i % 4, and the last argument is true for every
      // other row: 8 and 28, but not 18.
      case 8: mvl_ui_tree_item_ex(ui, label, i % 4, 1, &w.open[i], i % 20 == 8); break;
      case 9: mvl_ui_input_text(ui, label, w.texts[i], sizeof w.texts[i]); break;
    }
  }
  mvl_ui_panel_end(ui);
  // Ends the frame that the caller began, so each call needs its own mvl_ui_begin first; the draw
  // list is read after this.
  mvl_ui_end(ui);
  const mvl_ui_draw* d = nullptr;
  uint32_t n = mvl_ui_draws(ui, &d);
  size_t vertices = 0;
  for (uint32_t i = 0; i < n; ++i) vertices += d[i].count;
  return vertices;
}

void BM_UiFrame500MixedWidgets(benchmark::State& state) {
  mvl_font* f = mvl_font_load(kDejaVu, 13.0f, nullptr, 0, nullptr, 0);
  if (!f) {
    state.SkipWithError("DejaVu Sans is missing (tools/setup.sh installs fonts-dejavu-core)");
    return;
  }
  mvl_ui* ui = mvl_ui_create(f, 1);
  Widgets w;
  for (int i = 0; i < 500; ++i) std::snprintf(w.texts[i], sizeof w.texts[i], "text %d", i);
  // Open the first dropdown: hover, press, release on its box.
  mvl_ui_input in{};
  in.mouse_x = 200;
  in.mouse_y = 30;
  // A click needs separate frames, because the UI sees the button only as it stands in each one.
  for (int32_t left : {0, 1, 0}) {
    in.mouse_left = left;
    mvl_ui_begin(ui, 1440, 810, &in);
    draw_widgets(ui, w);
  }
  // With the button up, the pointer moves off the box before timing starts, so no timed frame
  // clicks again.
  in.mouse_x = 300;
  in.mouse_y = 400;
  size_t vertices = 0;
  int32_t open = 0;
  for (auto _ : state) {
    mvl_ui_begin(ui, 1440, 810, &in);
    vertices = draw_widgets(ui, w);
    open = mvl_ui_popup_active(ui);
  }
  if (!open) state.SkipWithError("the dropdown did not stay open");
  state.counters["vertices"] = static_cast<double>(vertices);
  mvl_ui_destroy(ui);
  mvl_font_free(f);
}
BENCHMARK(BM_UiFrame500MixedWidgets)->Unit(benchmark::kMicrosecond);

void BM_UiTypingInto127ByteField(benchmark::State& state) {
  mvl_font* f = mvl_font_load(kDejaVu, 13.0f, nullptr, 0, nullptr, 0);
  if (!f) {
    state.SkipWithError("DejaVu Sans is missing");
    return;
  }
  mvl_ui* ui = mvl_ui_create(f, 1);
  char buffer[128];
  std::memset(buffer, 'a', 127);
  buffer[127] = 0;
  mvl_ui_input in{};
  in.mouse_x = 100;
  in.mouse_y = 10;
  auto frame = [&] {
    mvl_ui_begin(ui, 1440, 810, &in);
    int32_t changed = mvl_ui_text_field(ui, "name", 10, 3, 300, 17, buffer, sizeof buffer, nullptr);
    mvl_ui_end(ui);
    return changed;
  };
  // Start editing, caret in the middle.
  frame();
  in.mouse_left = 1;
  frame();
  in.mouse_left = 0;
  in.key_home = 1;
  frame();
  in.key_home = 0;
  in.key_right = 1;
  // Home put the caret at the start, so 64 steps leave it after byte 64 of 127.
  for (int i = 0; i < 64; ++i) frame();
  in.key_right = 0;
  // Stays set for all the timed frames, pairing one deletion with each typed character.
  in.key_backspace = 1;
  uint32_t typed = 'b';
  int64_t changes = 0;
  for (auto _ : state) {
    in.typed[0] = typed;
    // Cycles from b to z and back to b, so a frame never types the same letter as the one before.
    typed = typed == 'z' ? 'b' : typed + 1;
    changes += frame();
  }
  if (changes != state.iterations() || std::strlen(buffer) != 127) state.SkipWithError("the text did not change as typed");
  mvl_ui_destroy(ui);
  mvl_font_free(f);
}
BENCHMARK(BM_UiTypingInto127ByteField)->Unit(benchmark::kMicrosecond);

}  // namespace
