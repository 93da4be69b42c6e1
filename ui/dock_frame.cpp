// The dock's frame: layout, tab bars, splitters, floating windows, tab
// presses, drags and drops, and the tab menu. mvl_dock_begin runs the steps
// in a fixed order every frame (what it decides early, later steps see);
// mvl_dock_end draws what lies above the panels.
#include "ui/dock_internal.h"

#include <algorithm>
#include <cmath>

using namespace mvl::dock;
using mvl::ui::guarded;
using mvl::ui::with_alpha;

namespace {

constexpr float kSplitterBar = 4.0f;
constexpr float kBarDropZone = kBarHeight + 4;  // above this a drop joins the tab bar
constexpr float kSideZone = 0.3f, kSideZoneMax = 120.0f;
constexpr uint32_t kDropAlpha = 0x60;

float tab_width(const mvl_ui* ui, const std::string& name) {
  return mvl_ui_text_width(ui, name.c_str()) + kTabPadding;
}

Rect bar_of(const Node* leaf) { return {leaf->x, leaf->y, leaf->w, kBarHeight}; }

bool over_glyph(const Node* leaf, float mx, float my) {
  return bar_of(leaf).contains(mx, my) && mx >= leaf->x + leaf->w - kGlyphWidth;
}

// The tab of the leaf's bar under x with its start and width, or -1. Tabs
// that run past the leaf's right edge are cut off there, drawn and hit alike.
int32_t tab_at(const mvl_ui* ui, const Node* leaf, float x, float* out_x, float* out_w) {
  if (!(x >= leaf->x && x < leaf->x + leaf->w)) return -1;
  float start = leaf->x;
  for (size_t i = 0; i < leaf->tabs.size(); ++i) {
    const float w = tab_width(ui, leaf->tabs[i]);
    if (x >= start && x < start + w) {
      if (out_x) *out_x = start;
      if (out_w) *out_w = w;
      return static_cast<int32_t>(i);
    }
    start += w;
  }
  return -1;
}

void draw_tab_bar(mvl_ui* ui, const Node* leaf) {
  const mvl_ui_style& s = ui->style;
  const float mx = ui->input.mouse_x, my = ui->input.mouse_y;
  const Rect bar = bar_of(leaf);
  const size_t depth = ui->clips.size();
  mvl::ui::clip_push_inside(ui, bar.x, bar.y, bar.x + bar.w, bar.y + bar.h);
  mvl_ui_rect(ui, bar.x, bar.y, bar.w, bar.h, s.tab_bar);
  const bool in_bar = bar.contains(mx, my);
  float tx = leaf->x;
  for (size_t i = 0; i < leaf->tabs.size(); ++i) {
    const std::string& name = leaf->tabs[i];
    const float w = tab_width(ui, name);
    if (static_cast<int32_t>(i) == leaf->active) {
      mvl_ui_rect(ui, tx, bar.y, w - 1, kBarHeight, s.panel_bg);
      mvl_ui_rect(ui, tx, bar.y, w - 1, 2, s.accent);
      mvl_ui_text(ui, tx + 8, bar.y + 3, name.c_str(), s.text);
    } else {
      const bool hot = in_bar && mx >= tx && mx < tx + w;
      mvl_ui_rect(ui, tx, bar.y, w - 1, kBarHeight, hot ? s.tab_hover : s.tab);
      mvl_ui_text(ui, tx + 8, bar.y + 3, name.c_str(), s.text_dim);
    }
    tx += w;
  }
  const float right = bar.x + bar.w;
  const bool glyph_hot = in_bar && mx >= right - kGlyphWidth && mx < right - 4;
  for (float dy : {5.0f, 9.0f, 13.0f}) mvl_ui_rect(ui, right - 12, bar.y + dy, 2, 2, glyph_hot ? s.text : s.text_dim);
  mvl::ui::clip_pop_to(ui, depth);
}

// The topmost floating window containing the point; of equal z orders the
// later created, which is drawn later.
Floating* window_under(const mvl_dock* dock, float mx, float my) {
  Floating* top = nullptr;
  for (const auto& f : dock->floats)
    if (f->rect().contains(mx, my) && (!top || f->z >= top->z)) top = f.get();
  return top;
}

Node* tree_of(const mvl_dock* dock, const Floating* window) { return window ? window->root.get() : dock->root.get(); }

struct TabHit {
  Node* leaf = nullptr;
  int32_t index = -1;
  float x = 0, w = 0;
};

// The first leaf, in leaf order, whose bar row holds the point and whose
// bar has a tab under it.
TabHit tab_hit(const mvl_ui* ui, Node* tree, float mx, float my) {
  std::vector<Node*> leaves;
  collect_leaves(tree, leaves);
  TabHit hit;
  for (Node* leaf : leaves) {
    if (!(my >= leaf->y && my < leaf->y + kBarHeight)) continue;
    const int32_t i = tab_at(ui, leaf, mx, &hit.x, &hit.w);
    if (i >= 0) {
      hit.leaf = leaf;
      hit.index = i;
      return hit;
    }
  }
  return TabHit{};
}

template <class Pred>
Node* first_leaf_where(Node* tree, Pred&& pred) {
  std::vector<Node*> leaves;
  collect_leaves(tree, leaves);
  for (Node* leaf : leaves)
    if (pred(leaf)) return leaf;
  return nullptr;
}

Rect splitter_bar(const Node* split) {
  const Node* a = split->first.get();
  if (split->kind == kSideBySide) return {a->x + a->w - kSplitterBar / 2, split->y, kSplitterBar, split->h};
  return {split->x, a->y + a->h - kSplitterBar / 2, split->w, kSplitterBar};
}

// Depth first, the split's own bar, then its second child, then its first.
Node* splitter_at(Node* node, float mx, float my) {
  if (!node || node->is_leaf()) return nullptr;
  if (splitter_bar(node).contains(mx, my)) return node;
  if (Node* n = splitter_at(node->second.get(), mx, my)) return n;
  return splitter_at(node->first.get(), mx, my);
}

int32_t splitter_cursor(const Node* split) {
  return split->kind == kSideBySide ? MVL_UI_CURSOR_RESIZE_H : MVL_UI_CURSOR_RESIZE_V;
}

void keep_windows_reachable(mvl_dock* dock) {
  const Rect& a = dock->area;
  for (const auto& f : dock->floats) {
    f->x = std::min(f->x, a.x + a.w - kReachable);
    f->y = std::min(f->y, a.y + a.h - kBarHeight);
    if (f->x + f->w < a.x + kReachable) f->x = a.x + kReachable - f->w;
    if (f->y < a.y) f->y = a.y;
  }
}

void draw_frames(mvl_dock* dock) {
  mvl_ui* ui = dock->ui;
  const mvl_ui_style& s = ui->style;
  std::vector<Node*> leaves;
  collect_leaves(dock->root.get(), leaves);
  for (const Node* leaf : leaves) draw_tab_bar(ui, leaf);

  std::vector<const Floating*> order;
  for (const auto& f : dock->floats) order.push_back(f.get());
  std::stable_sort(order.begin(), order.end(), [](const Floating* a, const Floating* b) { return a->z < b->z; });
  for (const Floating* f : order) {
    mvl_ui_layer_push(ui, MVL_UI_LAYER_FLOATING + f->z);
    // The window covers whatever lies below it for the hovered-root rule,
    // its tab bars and frame included; its panels' roots, opened later in
    // the same layer, take the mouse over their content.
    mvl_ui_root_begin(ui, "##dock window", f->x, f->y, f->w, f->h);
    mvl_ui_root_end(ui);
    mvl_ui_rect(ui, f->x + 3, f->y + 3, f->w, f->h, s.shadow);
    mvl_ui_rect(ui, f->x, f->y, f->w, f->h, s.panel_bg);
    mvl_ui_rect_outline(ui, f->x, f->y, f->w, f->h, 1, s.border);
    leaves.clear();
    collect_leaves(f->root.get(), leaves);
    for (const Node* leaf : leaves) draw_tab_bar(ui, leaf);
    mvl_ui_layer_pop(ui);
  }
}

void tab_press(mvl_dock* dock, const TabHit& hit, float mx, float my) {
  if (mvl_ui_popup_blocking(dock->ui)) return;
  hit.leaf->active = hit.index;
  dock->dragged_name = hit.leaf->tabs[static_cast<size_t>(hit.index)];
  dock->press_x = mx;
  dock->press_y = my;
  dock->grab_x = mx - hit.x;
  dock->grab_y = my - hit.leaf->y;
  dock->tab_pressed = true;
  mvl_ui_claim_mouse(dock->ui);
}

// Where a dragged tab would land: the leaf under the mouse with the zone of
// it, or a new window.
void find_drop(mvl_dock* dock, float mx, float my) {
  Node* target = first_leaf_where(tree_of(dock, window_under(dock, mx, my)),
                                  [&](const Node* leaf) { return Rect{leaf->x, leaf->y, leaf->w, leaf->h}.contains(mx, my); });
  dock->drop_target = target;
  if (!target) {
    dock->drop_side = 5;
    dock->drop_rect = {mx - 90, my - 10, 180, 120};
    return;
  }
  const float x = target->x, y = target->y, w = target->w, h = target->h;
  const float ex = std::min(kSideZone * w, kSideZoneMax), ey = std::min(kSideZone * h, kSideZoneMax);
  const float near = kDropRatio, far = 1 - kDropRatio;
  if (my < y + kBarDropZone) {
    dock->drop_side = 0;
    dock->drop_rect = {x, y, w, kBarHeight};
  } else if (mx < x + ex) {
    dock->drop_side = 1;
    dock->drop_rect = {x, y, near * w, h};
  } else if (mx > x + w - ex) {
    dock->drop_side = 2;
    dock->drop_rect = {x + far * w, y, near * w, h};
  } else if (my < y + ey) {
    dock->drop_side = 3;
    dock->drop_rect = {x, y, w, near * h};
  } else if (my > y + h - ey) {
    dock->drop_side = 4;
    dock->drop_rect = {x, y + far * h, w, near * h};
  } else {
    dock->drop_side = 0;
    dock->drop_rect = {x, y, w, h};
  }
}

void drop(mvl_dock* dock, float mx, float my) {
  const std::string name = dock->dragged_name;
  Node* target = is_live_leaf(dock, dock->drop_target) ? dock->drop_target : nullptr;
  const bool own_only = target && target->tabs.size() == 1 && target->tabs[0] == name;
  if (!own_only && target && dock->drop_side >= 0 && dock->drop_side <= 4) {
    remove_tab(dock, name);
    // The removal frees the tab's leaf when it empties, never the target
    // (another leaf, or its own leaf with tabs left); checked all the same.
    if (!is_live_leaf(dock, target)) target = dock->root.get();
    if (dock->drop_side == 0) add_tab_to(target, name, true);
    else split_into(dock, target, name, dock->drop_side, kDropRatio);
    enforce_pair(dock, name);
  } else if (!own_only && dock->drop_side == 5) {
    auto window = std::make_unique<Floating>();
    window->root = std::make_unique<Node>();
    window->root->tabs.push_back(name);
    window->x = mx - 80;
    window->y = my - 10.5f;
    window->w = kNewWindowW;
    window->h = kNewWindowH;
    dock->floats.reserve(dock->floats.size() + 1);
    remove_tab(dock, name);
    window->z = next_z(dock);
    dock->floats.push_back(std::move(window));
    enforce_pair(dock, name);
  }
  dock->tab_pressed = false;
  dock->tab_dragging = false;
  dock->dragged_name.clear();
  dock->drop_side = -1;
  dock->drop_target = nullptr;
  layout_all(dock);
}

// Step 8: the tab menu opens on a right press on a tab bar, or on a left
// press on the bar's glyph once the button comes up over it again.
void tab_menu_press(mvl_dock* dock, Floating* under, bool pressed, bool right_pressed, bool down, float mx, float my) {
  mvl_ui* ui = dock->ui;
  if (dock->glyph_pressed) {
    if (down) {
      mvl_ui_claim_mouse(ui);
    } else {
      dock->glyph_pressed = false;
      if (is_live_leaf(dock, dock->menu_leaf) && over_glyph(dock->menu_leaf, mx, my)) {
        mvl_ui_popup_open(&dock->menu, mx, my);
      } else {
        dock->menu_leaf = nullptr;
        dock->menu_tab.clear();
      }
    }
    return;
  }
  if (!(right_pressed || pressed) || dock->tab_dragging || dock->menu.open) return;
  Node* leaf = first_leaf_where(tree_of(dock, under), [&](const Node* l) { return bar_of(l).contains(mx, my); });
  if (!leaf || !(right_pressed || over_glyph(leaf, mx, my))) return;
  int32_t index = tab_at(ui, leaf, mx, nullptr, nullptr);
  const bool on_tab = index >= 0;
  if (!on_tab) index = leaf->active_tab() ? leaf->active : -1;
  if (index < 0) return;
  dock->menu_leaf = leaf;
  dock->menu_tab = leaf->tabs[static_cast<size_t>(index)];
  if (right_pressed) {
    if (on_tab) leaf->active = index;
    mvl_ui_popup_open(&dock->menu, mx, my);
  } else {
    dock->glyph_pressed = true;
  }
  dock->press_consumed = true;
  dock->splitter = nullptr;
  mvl_ui_claim_mouse(ui);
}

void run_frame(mvl_dock* dock) {
  mvl_ui* ui = dock->ui;
  // 1. Registered panels that are neither closed nor placed, and the pair.
  insert_missing(dock);

  // 2. Layout, with every floating window kept within reach.
  layout(dock->root.get(), dock->area.x, dock->area.y, dock->area.w, dock->area.h);
  keep_windows_reachable(dock);
  for (const auto& f : dock->floats) layout(f->root.get(), f->x, f->y, f->w, f->h);

  // 3. The mouse; a release is judged against the dock's own last frame.
  float mx = 0, my = 0;
  int32_t held = 0, went_down = 0;
  mvl_ui_mouse(ui, &mx, &my, &held, &went_down);
  const bool down = held != 0, pressed = went_down != 0;
  const bool released = !down && dock->prev_down;
  dock->prev_down = down;
  const bool right_pressed = mvl_ui_right_pressed(ui) != 0;
  dock->press_consumed = false;

  // 4. A dragged splitter follows the mouse.
  bool splitter_dragged = false;
  if (dock->splitter && !is_live(dock, dock->splitter)) dock->splitter = nullptr;
  if (dock->splitter) {
    if (down) {
      Node* s = dock->splitter;
      if (s->kind == kSideBySide && s->w > 1) s->ratio = (mx - s->x) / s->w;
      if (s->kind == kAboveBelow && s->h > 1) s->ratio = (my - s->y) / s->h;
      mvl_ui_cursor_set(ui, splitter_cursor(s));
      mvl_ui_claim_mouse(ui);
      layout_all(dock);
      splitter_dragged = true;
    } else {
      dock->splitter = nullptr;
    }
  }

  Floating* under = window_under(dock, mx, my);
  // 5. Splitter bars, of the tree the mouse is over: a bar does not reach
  // through a floating window in front of it.
  if (!splitter_dragged && !dock->tab_dragging) {
    if (Node* split = splitter_at(tree_of(dock, under), mx, my)) {
      mvl_ui_cursor_set(ui, splitter_cursor(split));
      mvl_ui_claim_mouse(ui);
      if (pressed && !mvl_ui_popup_blocking(ui)) {
        dock->splitter = split;
        // The press belongs to the splitter: it moves no window and presses no tab.
        dock->press_consumed = true;
      }
    }
  }

  // 6. Tab bars and floating windows.
  draw_frames(dock);

  // 7. The tab under the mouse, in the window under it or the main tree.
  const TabHit hovered = tab_hit(ui, tree_of(dock, under), mx, my);
  if (under) mvl_ui_claim_mouse(ui);

  // 8. The tab menu.
  tab_menu_press(dock, under, pressed, right_pressed, down, mx, my);

  // 9. A left press raises a window and presses a tab or starts moving it.
  if (pressed && !dock->press_consumed) {
    if (under) {
      under->z = next_z(dock);
      if (hovered.leaf) {
        tab_press(dock, hovered, mx, my);
      } else if (!mvl_ui_popup_blocking(ui)) {
        dock->dragged_window = under;
        dock->grab_x = mx - under->x;
        dock->grab_y = my - under->y;
        mvl_ui_claim_mouse(ui);
      }
    } else if (hovered.leaf) {
      tab_press(dock, hovered, mx, my);
    }
  }

  // 10. A dragged window follows the mouse.
  if (dock->dragged_window && !is_live_window(dock, dock->dragged_window)) dock->dragged_window = nullptr;
  if (Floating* f = dock->dragged_window) {
    if (down) {
      f->x = mx - dock->grab_x;
      f->y = my - dock->grab_y;
      layout(f->root.get(), f->x, f->y, f->w, f->h);
      mvl_ui_claim_mouse(ui);
    } else {
      dock->dragged_window = nullptr;
    }
  }

  // 11. A pressed tab moved far enough is dragged; the drop target follows.
  if (dock->tab_pressed && down) {
    const float dx = mx - dock->press_x, dy = my - dock->press_y;
    if (!dock->tab_dragging && dx * dx + dy * dy > kDragStart * kDragStart) dock->tab_dragging = true;
    if (dock->tab_dragging) {
      mvl_ui_claim_mouse(ui);
      find_drop(dock, mx, my);
    }
  }

  // 12. The drop.
  if (released && dock->tab_dragging) drop(dock, mx, my);

  // 13. A press that ended without a drag was a click.
  if (!down && !dock->tab_dragging) {
    dock->tab_pressed = false;
    dock->drop_side = -1;
    dock->drop_target = nullptr;
  }
}

void draw_drag(mvl_dock* dock) {
  mvl_ui* ui = dock->ui;
  const mvl_ui_style& s = ui->style;
  const Rect& r = dock->drop_rect;
  mvl_ui_rect(ui, r.x, r.y, r.w, r.h, with_alpha(s.accent, kDropAlpha));
  mvl_ui_rect_outline(ui, r.x, r.y, r.w, r.h, 2, s.accent);
  const float gx = ui->input.mouse_x - dock->grab_x, gy = ui->input.mouse_y - dock->grab_y;
  const float gw = tab_width(ui, dock->dragged_name);
  mvl_ui_rect(ui, gx, gy, gw, kBarHeight, s.tab_hover);
  mvl_ui_rect_outline(ui, gx, gy, gw, kBarHeight, 1, s.accent);
  mvl_ui_text(ui, gx + 8, gy + 3, dock->dragged_name.c_str(), s.text);
}

void run_menu(mvl_dock* dock) {
  mvl_ui* ui = dock->ui;
  Node* leaf = dock->menu_leaf;
  if (!is_live_leaf(dock, leaf)) {
    dock->menu.open = 0;
    dock->menu_leaf = nullptr;
    dock->menu_tab.clear();
    return;
  }
  std::vector<std::string> offered, labels;
  for (const mvl_dock::Reg& reg : dock->regs) {
    if (std::find(leaf->tabs.begin(), leaf->tabs.end(), reg.name) != leaf->tabs.end()) continue;
    offered.push_back(reg.name);
    labels.push_back("Add Tab: " + reg.name);
  }
  std::vector<mvl_ui_menu_item> items;
  items.push_back({"close", "Close Tab", nullptr});
  for (const std::string& label : labels) items.push_back({"plus", label.c_str(), nullptr});

  const int32_t choice = mvl_ui_popup_menu(ui, &dock->menu, items.data(), static_cast<uint32_t>(items.size()));
  if (choice == 0) {
    const std::string tab = dock->menu_tab;
    mvl_dock_close(dock, tab.c_str());
  } else if (choice > 0 && static_cast<size_t>(choice) <= offered.size()) {
    const std::string& name = offered[static_cast<size_t>(choice) - 1];
    dock->closed.erase(std::remove(dock->closed.begin(), dock->closed.end(), name), dock->closed.end());
    remove_tab(dock, name);
    if (is_live_leaf(dock, leaf)) add_tab_to(leaf, name, true);
    enforce_pair(dock, name);
    layout_all(dock);
  }
  if (choice != -2) {
    dock->menu_leaf = nullptr;
    dock->menu_tab.clear();
  }
}

}  // namespace

extern "C" {

void mvl_dock_begin(mvl_dock* dock, mvl_ui* ui, float x, float y, float w, float h) {
  if (!dock || !ui) return;
  dock->ui = ui;
  dock->area = {x, y, w, h};
  // mvl_ui_begin has discarded whatever panels a faulty caller left open.
  dock->open_panels = 0;
  guarded([dock] { run_frame(dock); });
}

void mvl_dock_end(mvl_dock* dock) {
  if (!dock || !dock->ui) return;
  mvl_ui* ui = dock->ui;
  guarded([&] {
    if (dock->tab_dragging) {
      // Above the panels and outside any clip rectangle the caller left open.
      std::vector<mvl_ui::Clip> saved;
      saved.swap(ui->clips);
      mvl_ui_layer_push(ui, MVL_UI_LAYER_DRAG_TAB);
      draw_drag(dock);
      mvl_ui_layer_pop(ui);
      ui->clips.swap(saved);
    } else if (dock->menu.open) {
      run_menu(dock);
    }
  });
}

}  // extern "C"
