// Any bytes as a layout text, then the layout in use: the text is read
// (raw, after a header, or spliced into a layout that uses every part of
// the format), the dock's links are checked, its text must read back to
// itself, and a few frames of mouse input taken from the bytes run over it:
// hovering, pressing, dragging and releasing tabs, splitters and windows,
// and the tab menu. Registered panels and a lock pair join the read layout.
#include "tests/ui/font_builder.h"
#include "ui/dock_internal.h"
#include "ui/font_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kSeeds[] = {
    "dock 1\n{ v 0.7400 { h 0.8000 { h 0.1800 { leaf 0 \"Hierarchy\" } { leaf 1 \"Scene\" \"Game\" } } "
    "{ leaf 0 \"Inspector\" } } { leaf 0 \"Project\" } }\n"
    "float 420.0 289.5 320.0 240.0 { h 0.5000 { leaf 0 \"Settings\" } { leaf 0 \"Assets\" } }\n"
    "float 10.0 20.0 200.0 100.0 { leaf 0 \"Console\" }\nclosed \"Profiler\"\n",
    "junk\ndock 7\n{ h 0.3 { leaf 5 \"A\" \"A\" } { v { leaf } { leaf -1 \"B\" } } }\nfloat 1 2 3\n"
    "float nan 0 1 1 { leaf 0 \"C\" }\nclosed X\nclosed \"D",
};

mvl_font* box_font() {
  std::vector<uint8_t> bytes = mvl_test::build_ttf(mvl_test::box_font(32, 126));
  char err[64];
  return mvl::font::load_from_bytes(std::move(bytes), 10.0f, nullptr, 0, err, sizeof err);
}

void check(const mvl_dock* dock) {
  if (!mvl::dock::validate(dock, nullptr)) std::abort();
}

std::string text_of(const mvl_dock* dock) {
  std::string s(mvl_dock_to_text(dock, nullptr, 0), '\0');
  if (mvl_dock_to_text(dock, s.data(), s.size() + 1) != s.size()) std::abort();
  return s;
}

// A few frames: the mouse and buttons of each come from the bytes' end.
void run_frames(mvl_ui* ui, mvl_dock* dock, const uint8_t* data, size_t size) {
  mvl_ui_input in{};
  const size_t frames = 6;
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* b = size >= 3 * (f + 1) ? data + size - 3 * (f + 1) : nullptr;
    if (b) {
      in.mouse_x = static_cast<float>(b[0]) * 4.0f - 20.0f;
      in.mouse_y = static_cast<float>(b[1]) * 2.5f - 10.0f;
      in.mouse_left = b[2] & 1;
      in.mouse_right = (b[2] >> 1) & 1;
    }
    mvl_ui_begin(ui, 1000, 640, &in);
    mvl_dock_begin(dock, ui, 0, 20, 1000, 600);
    check(dock);
    std::vector<mvl::dock::Node*> leaves;
    mvl::dock::collect_leaves(dock->root.get(), leaves);
    for (const auto& w : dock->floats) mvl::dock::collect_leaves(w->root.get(), leaves);
    std::vector<std::string> names;
    for (const mvl::dock::Node* leaf : leaves) names.insert(names.end(), leaf->tabs.begin(), leaf->tabs.end());
    for (const std::string& n : names) {
      float x, y, w, h;
      if (mvl_dock_panel(dock, n.c_str(), &x, &y, &w, &h)) {
        mvl_ui_rect(ui, x, y, w, h, 0xFF202020u);
        mvl_dock_panel_end(dock);
      }
    }
    mvl_dock_end(dock);
    mvl_ui_end(ui);
    check(dock);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static mvl_font* font = box_font();
  const std::string raw(reinterpret_cast<const char*>(data), size);
  std::string text;
  const uint8_t mode = size ? data[0] % 4 : 0;
  if (mode == 0 || size < 3) {
    text = raw;
  } else if (mode == 1) {
    text = "dock 1\n" + raw.substr(1);
  } else {
    const std::string seed = kSeeds[mode - 2];
    const size_t at = (static_cast<size_t>(data[1]) << 8 | data[2]) % (seed.size() + 1);
    text = seed.substr(0, at) + raw.substr(3) + seed.substr(at);
  }

  mvl_dock* dock = mvl_dock_create();
  mvl_dock_lock_pair(dock, "Scene", "Game");
  mvl_dock_add(dock, "Scene", 0, 0);
  mvl_dock_add_tab(dock, "Game", "Scene");
  mvl_dock_add(dock, "Hierarchy", size ? data[size - 1] % 6 : 1, 0.18f);
  const int32_t read = mvl_dock_from_text(dock, text.c_str());
  if (read != 0 && read != -1) std::abort();
  check(dock);

  // The writer's text reads back to itself.
  const std::string written = text_of(dock);
  mvl_dock* again = mvl_dock_create();
  if (mvl_dock_from_text(again, written.c_str()) != 0 || text_of(again) != written) std::abort();
  check(again);
  mvl_dock_destroy(again);

  char dump[64];
  mvl_dock_dump(dock, dump, sizeof dump);

  mvl_ui* ui = mvl_ui_create(font, 1);
  run_frames(ui, dock, data, size);
  text_of(dock);
  mvl_ui_destroy(ui);
  mvl_dock_destroy(dock);
  return 0;
}
