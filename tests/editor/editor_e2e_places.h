// Where the end-to-end suites click, from the editor UI drawn headless in the
// same state (the same on every system), and what they expect the editor to
// save, byte for byte on every system.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/mvl_editor.h"

#include "tests/editor/editor_ui_fixture.h"

namespace mvl_test {

struct Pixel {
  int x = 0, y = 0;
};

// The editor UI at the window's size over an empty scene, in the state the
// setup gives it.
struct Headless {
  EditorUiRig r{kEmpty};
  explicit Headless(const std::function<void(EditorUiRig&)>& setup = {}) {
    r.frame();  // builds the layout
    if (setup) setup(r);
    r.frames(2);
  }
  // The middle of a text drawn in the text colour, or else in the dim one
  // (tabs not shown, for one).
  Pixel text(const char* text) const {
    auto at = r.text_origin(text, r.style().text);
    if (!at) at = r.text_origin(text, r.style().text_dim);
    EXPECT_TRUE(at.has_value()) << text;
    if (!at) return {-100, -100};
    return {int(at->x + r.text_width(text) / 2.0f), int(at->y + 6.0f)};
  }
};

inline Pixel text_at(const char* text, const std::function<void(EditorUiRig&)>& setup = {}) {
  return Headless(setup).text(text);
}

// A row of a popup menu opened at `at` in the default layout.
inline Pixel menu_row(mvl_ui_popup mvl_editor_ui::*menu, Pixel at, const char* row) {
  return text_at(row, [&](EditorUiRig& r) { mvl_ui_popup_open(&(r.record().*menu), float(at.x), float(at.y)); });
}

// Where the editor UI draws a toolbar icon in a play state (0 editing, 1
// playing, 2 paused).
inline Pixel toolbar_icon(const char* icon, int32_t state = 0) {
  EditorUiRig r;
  if (state >= 1) mvl_editor_play(r.ed());
  if (state == 2) mvl_editor_pause(r.ed());
  r.frame();
  const EditorUiRig::Point c = r.icon_centre(icon);
  return {int(c.x), int(c.y)};
}

// The "pos" lines of a saved scene's nodes, in file order.
inline std::vector<std::string> scene_positions(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = text.find("  pos "); at != std::string::npos; at = text.find("  pos ", at + 1)) {
    out.push_back(text.substr(at + 6, text.find('\n', at) - at - 6));
  }
  return out;
}

// The default scene's crates: where they start. Played on the in-house
// engine for three seconds they rest on the Ground's top (y 0) a hair into
// it: y in [0.594, 0.6), below 0.6 where the null backend would hold them.
inline constexpr mvl_vec3 kCrateStart[4] = {{-2.0f, 0.6f, 0}, {-0.6f, 1.9f, 0}, {0.8f, 3.2f, 0}, {2.2f, 4.5f, 0}};
inline constexpr float kRestLow = 0.594f, kRestHigh = 0.6f;

// Empty space of the default layout's Hierarchy, where a right press opens
// the create menu.
inline constexpr Pixel kHierarchySpace{100, 400};

// An empty scene with one "3D Object: Cube" from the create menu, as saved.
inline constexpr const char kCubeScene[] =
    "morvelan-scene 1\nnext-id 2\n\nnode 1\n  name Box\n  pos 0 0.5 0\n  motion 2\nend\n";

}  // namespace mvl_test
