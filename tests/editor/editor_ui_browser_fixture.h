// The project browser alone on the editor UI fixture: each frame draws the
// Project root and panel at a chosen rectangle with the browser's body in
// it, then the context menus, as the editor frame does. Host hooks that
// record their calls stand in for the application host.
//
//   BrowserRig r(600, 300);                 // the panel at (20, 100)
//   r.paths({"a/b/c.glb"});  r.frame();
//   r.click(r.list_row(0));                 // presses the first list row
//   Host host; host.install(r.eu);          // projects, scripts, folders
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "editor/editor_ui_project.h"
#include "tests/editor/editor_ui_fixture.h"

namespace mvl_test {

// Hooks of a host: every call is logged as "<kind> <argument>"; names in
// `existing` (and all names while `accept` is off) are refused, others are
// made and join `existing`.
struct Host {
  std::vector<std::string> calls;
  std::vector<std::string> projects;
  std::set<std::string> existing;
  bool accept = true;
  int lists = 0;  // how often the list was asked for from index 0

  static Host& of(void* ctx) { return *static_cast<Host*>(ctx); }
  static const char* list(uint32_t index, void* ctx) {
    Host& h = of(ctx);
    if (index == 0) ++h.lists;
    return index < h.projects.size() ? h.projects[index].c_str() : nullptr;
  }
  int32_t make(const char* kind, const char* name) {
    calls.push_back(std::string(kind) + " " + name);
    if (!accept || existing.count(name)) return 0;
    existing.insert(name);
    return 1;
  }
  static int32_t create(const char* name, void* ctx) { return of(ctx).make("create", name); }
  static int32_t open(const char* path, void* ctx) { return of(ctx).make("open", path); }
  static int32_t script(const char* path, void* ctx) { return of(ctx).make("script", path); }
  static int32_t folder(const char* path, void* ctx) { return of(ctx).make("folder", path); }

  void install(mvl_editor_ui* eu) {
    mvl_editor_ui_project_host(eu, list, create, open, this);
    mvl_editor_ui_script_host(eu, script, this);
    mvl_editor_ui_folder_host(eu, folder, nullptr);
  }
};

struct BrowserRig : EditorUiRig {
  Rect panel;
  Rect cover;  // a root drawn over the panel after it, when its width is above 0

  explicit BrowserRig(float w = 600.0f, float h = 300.0f, SceneFill fill = kEmpty) : EditorUiRig(fill) {
    panel = {20.0f, 100.0f, w, h};
    body = [this](mvl_ui* u) {
      mvl_ui_root_begin(u, "Project", panel.x, panel.y, panel.w, panel.h);
      mvl_ui_panel_begin(u, panel.x, panel.y, panel.w, panel.h, nullptr);
      mvl::project_body(eu, panel.x, panel.y, panel.w, panel.h);
      mvl_ui_panel_end(u);
      mvl_ui_root_end(u);
      if (cover.w > 0.0f) {
        mvl_ui_root_begin(u, "Cover", cover.x, cover.y, cover.w, cover.h);
        mvl_ui_root_end(u);
      }
      mvl::run_context_menus(eu);
    };
  }

  // The tree's width in the last frame: where the splitter's line stands.
  float tree_width() const {
    for (const Rect& r : rects(style().border))
      if (r.w == 1.0f && r.y == panel.y + 27.0f && r.h == panel.h - 27.0f) return r.x - panel.x - 2.0f;
    ADD_FAILURE() << "no splitter line";
    return -1.0f;
  }
  // The middle of list row k and of tree row k at the current scroll, for a
  // tree as wide as the default.
  Point list_row(int k, float tree = 170.0f) const {
    return {panel.x + tree + 5.0f + 40.0f, panel.y + 29.0f + 20.0f * static_cast<float>(k) + 10.0f - record().file_scroll};
  }
  Point tree_row(int k, float x_in_row = 60.0f) const {
    return {panel.x + x_in_row, panel.y + 29.0f + 20.0f * static_cast<float>(k) + 10.0f - record().tree_scroll};
  }
  // The middle of a bottom-bar button that starts `from_right` before the
  // list's right edge and is `w` wide.
  Point bar_button(float from_right, float w) const {
    return {panel.x + panel.w - from_right + w / 2.0f, panel.y + panel.h - 28.0f + 3.0f + 11.0f};
  }
  bool shows_dim(const char* text) const { return text_origin(text, style().text_dim).has_value(); }

  // The list's rows by their labels.
  std::vector<std::string> list_labels() const {
    std::vector<std::string> out;
    const mvl::BrowserScratch& b = record().browser;
    for (uint32_t f : b.list_folders) out.push_back("folder " + std::string(mvl::path_base(b.folders[f])));
    for (uint32_t i : b.list_files) out.push_back("file " + std::string(record().asset_list[i]));
    return out;
  }
};

}  // namespace mvl_test
