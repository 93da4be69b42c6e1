// Where the end-to-end suites click, from the editor UI drawn headless in the
// same state (the same on every system), and what they expect the editor to
// save, byte for byte on every system.
#pragma once

#include <gtest/gtest.h>

#include <functional>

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

// Empty space of the default layout's Hierarchy, where a right press opens
// the create menu.
inline constexpr Pixel kHierarchySpace{100, 400};

// An empty scene with one "3D Object: Cube" from the create menu, as saved.
inline constexpr const char kCubeScene[] =
    "morvelan-scene 1\nnext-id 2\n\nnode 1\n  name Box\n  pos 0 0.5 0\n  motion 2\nend\n";

}  // namespace mvl_test
