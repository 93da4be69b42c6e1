// A dock driven by UI frames in tests: layouts loaded from text, frames that
// open every registered panel, mouse gestures, the text read back, and the
// dock's links checked after every step.
#pragma once

#include "tests/ui/widget_helpers.h"
#include "ui/dock_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mvl_test {

inline std::string dock_text(const mvl_dock* dock) {
  std::string s(mvl_dock_to_text(dock, nullptr, 0), '\0');
  mvl_dock_to_text(dock, s.data(), s.size() + 1);
  return s;
}

inline void expect_valid(const mvl_dock* dock) {
  std::string why;
  EXPECT_TRUE(mvl::dock::validate(dock, &why)) << why << "\n" << dock_text(dock);
}

// The text of the main tree alone (its line of the layout text).
inline std::string main_tree(const mvl_dock* dock) {
  std::string s;
  mvl::dock::write_node(dock->root.get(), s);
  return s;
}

struct DockRig {
  UiDriver d;
  mvl_dock* dock = mvl_dock_create();
  float x = 0, y = 0, w, h;
  // Panels opened in the last frame, with their content rectangles.
  struct Opened {
    std::string name;
    float x, y, w, h;
    int32_t layer;
  };
  std::vector<Opened> opened;
  std::vector<std::string> panel_names;  // opened each frame, besides the registered ones

  DockRig(float dock_w = 1000, float dock_h = 600, float display_w = 1200, float display_h = 800)
      : d(display_w, display_h), w(dock_w), h(dock_h) {}
  ~DockRig() { mvl_dock_destroy(dock); }
  DockRig(const DockRig&) = delete;
  DockRig& operator=(const DockRig&) = delete;

  void load(const char* text) { ASSERT_EQ(mvl_dock_from_text(dock, text), 0) << text; }
  std::string text() const { return dock_text(dock); }
  std::string tree() const { return main_tree(dock); }

  void frame() {
    opened.clear();
    d.frame([&](mvl_ui* ui) {
      mvl_dock_begin(dock, ui, x, y, w, h);
      std::vector<std::string> names = panel_names;
      const char* regs[64];
      const uint32_t n = mvl_dock_panels(dock, regs, 64);
      for (uint32_t i = 0; i < n && i < 64; ++i) names.push_back(regs[i]);
      for (const std::string& name : names) {
        Opened o{name, 0, 0, 0, 0, 0};
        if (mvl_dock_panel(dock, name.c_str(), &o.x, &o.y, &o.w, &o.h)) {
          o.layer = ui->layer;
          opened.push_back(o);
          mvl_dock_panel_end(dock);
        }
      }
      mvl_dock_end(dock);
    });
    expect_valid(dock);
  }
  void move(float mx, float my) {
    d.mouse(mx, my);
    frame();
  }
  void press() {
    d.left(true);
    frame();
  }
  void release() {
    d.left(false);
    frame();
  }
  void right_click(float mx, float my) {
    d.mouse(mx, my).right(true);
    frame();
    d.right(false);
    frame();
  }
  void click(float mx, float my) {
    move(mx, my);
    press();
    release();
  }
  // Press at one point, move through the others with the button held, release.
  void drag(std::initializer_list<std::pair<float, float>> path) {
    bool first = true;
    for (const auto& [px, py] : path) {
      move(px, py);
      if (first) press();
      first = false;
    }
    release();
  }
  const Opened* panel(const std::string& name) const {
    for (const Opened& o : opened)
      if (o.name == name) return &o;
    return nullptr;
  }
};

}  // namespace mvl_test
