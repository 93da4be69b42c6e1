// The dock's trees and what its files share: the node, the manager with its
// interaction state, the tree operations and the searches. A node is owned
// by its parent (or by the manager or a floating window as a root) and keeps
// its identity while the tree changes around it: a split moves its content
// into a new node instead of being replaced, and a collapsing split hands
// its surviving child itself to the grandparent. Every node that is freed
// goes through `discard`, which clears the interaction state pointing at it.
#pragma once

#include "ui/mvl_dock.h"
#include "ui/ui_internal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mvl::dock {

inline constexpr float kBarHeight = 21.0f;    // a leaf's tab bar
inline constexpr float kMinSide = 60.0f;      // each side of a split, while the length allows
inline constexpr float kTabPadding = 26.0f;   // a tab is its name's width + this
inline constexpr float kGlyphWidth = 18.0f;   // the menu glyph at the bar's right end
inline constexpr float kDragStart = 10.0f;    // a pressed tab moved further is dragged
inline constexpr float kReachable = 60.0f;    // of a floating window kept inside the dock
inline constexpr float kDropRatio = 0.4f;     // share of a split leaf the dropped tab takes
inline constexpr float kNewWindowW = 320.0f, kNewWindowH = 240.0f;
inline constexpr float kMinRatio = 0.05f, kMaxRatio = 0.95f;
inline constexpr float kSmallRatio = 0.02f, kDefaultRatio = 0.22f;
inline constexpr int32_t kMaxDepth = 256;     // of a tree read from text

enum Kind : int32_t { kLeaf = 0, kSideBySide = 1, kAboveBelow = 2 };

struct Node {
  int32_t kind = kLeaf;
  float ratio = 0.5f;
  std::unique_ptr<Node> first, second;
  Node* parent = nullptr;
  std::vector<std::string> tabs;
  int32_t active = 0;  // as read from text it may lie outside the tabs
  float x = 0, y = 0, w = 0, h = 0;
  float content_x = 0, content_y = 0, content_w = 0, content_h = 0;

  bool is_leaf() const { return kind == kLeaf; }
  // The active tab's name, or null when the index lies outside the tabs.
  const std::string* active_tab() const {
    return active >= 0 && static_cast<size_t>(active) < tabs.size() ? &tabs[static_cast<size_t>(active)] : nullptr;
  }
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

}  // namespace mvl::dock

struct mvl_dock {
  using Node = mvl::dock::Node;

  struct Floating {
    std::unique_ptr<Node> root;
    float x = 0, y = 0, w = 0, h = 0;
    int32_t z = 0;  // larger is in front
    mvl::dock::Rect rect() const { return {x, y, w, h}; }
  };
  struct Reg {
    std::string name;
    int32_t side = 0;  // 0 tab, 1 left, 2 right, 3 top, 4 bottom
    float ratio = 0;
    std::string next_to;  // empty unless registered with mvl_dock_add_tab
  };

  std::unique_ptr<Node> root;  // never null
  std::vector<std::unique_ptr<Floating>> floats;  // creation order
  int32_t z_counter = 1;
  std::vector<Reg> regs;
  std::vector<std::string> closed;  // closing order
  std::string pair_a, pair_b;

  mvl_ui* ui = nullptr;
  mvl::dock::Rect area;
  int32_t open_panels = 0;

  // Interaction, kept across frames.
  bool prev_down = false;
  Node* splitter = nullptr;
  Floating* dragged_window = nullptr;
  bool tab_pressed = false, tab_dragging = false;
  std::string dragged_name;
  float press_x = 0, press_y = 0;
  float grab_x = 0, grab_y = 0;
  int32_t drop_side = -1;  // -1 none, 0 tab, 1..4 a side, 5 a new window
  Node* drop_target = nullptr;
  mvl::dock::Rect drop_rect;
  mvl_ui_popup menu{};
  Node* menu_leaf = nullptr;
  std::string menu_tab;
  bool press_consumed = false;
  bool glyph_pressed = false;

  bool is_closed(const std::string& name) const;
};

namespace mvl::dock {

using Floating = mvl_dock::Floating;

// Where a panel is: its leaf and tab index, and its floating window (null
// in the main tree). The main tree is searched first, then the windows in
// creation order; each tree depth first, first child before second.
struct Place {
  Node* leaf = nullptr;
  int32_t index = -1;
  Floating* window = nullptr;
};
Place find(const mvl_dock* dock, const std::string& name);

Node* find_tab(Node* node, const std::string& name, int32_t* out_index);
Node* first_leaf(Node* node);
void collect_leaves(Node* node, std::vector<Node*>& out);
bool holds_any_tab(const Node* node);

// The ratio a split uses: NaN becomes 0.5, anything else is clamped.
float clamp_ratio(float ratio);
void layout(Node* node, float x, float y, float w, float h);
void layout_all(mvl_dock* dock);

// The names are taken by value: callers pass tabs of the very leaves that
// these operations change or free.
void add_tab_to(Node* node, std::string name, bool focus);
void remove_tab(mvl_dock* dock, std::string name);
void split_into(mvl_dock* dock, Node* node, std::string name, int32_t side, float ratio);
void enforce_pair(mvl_dock* dock, std::string name);
void insert_registered(mvl_dock* dock, const mvl_dock::Reg& reg);
void insert_missing(mvl_dock* dock);

// Frees a tree, clearing every stored pointer into it first.
void discard(mvl_dock* dock, std::unique_ptr<Node> tree);
void remove_window(mvl_dock* dock, size_t index);
// Replaces the main tree, the windows and the closed list; the interaction
// in progress ends.
void replace_layout(mvl_dock* dock, std::unique_ptr<Node> root, std::vector<std::unique_ptr<Floating>> windows,
                    std::vector<std::string> closed);
void cancel_interaction(mvl_dock* dock);

// The next z order. Before a floating window's layer (201 + z) would reach
// the dragged tab's, the windows are renumbered 1..n in their order.
int32_t next_z(mvl_dock* dock);
Floating* window_of(const mvl_dock* dock, const Node* node);
// Whether the pointer is a node (a leaf) of one of the live trees; compared
// by value only, never followed.
bool is_live(const mvl_dock* dock, const Node* node);
bool is_live_leaf(const mvl_dock* dock, const Node* node);
bool is_live_window(const mvl_dock* dock, const Floating* window);

// Walks every tree and the interaction state and checks each link, kind,
// name and stored pointer; false with the reason on the first fault. The
// tests and the fuzz target call it after each step.
bool validate(const mvl_dock* dock, std::string* why);

// The layout text of one node, appended.
void write_node(const Node* node, std::string& out);

}  // namespace mvl::dock
