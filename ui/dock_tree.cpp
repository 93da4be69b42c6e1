// The dock's model: trees of splits and tab leaves, the floating windows,
// registrations, the closed list and the lock pair, and every operation on
// them (layout, searches, adding and removing tabs, splitting, inserting a
// registered panel, the pair rule) with the public calls built on them.
#include "ui/dock_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <set>
#include <utility>

// Linear scan of the closed list, by exact name. Callers test it before they append, since
// validate rejects a name that is closed twice.
bool mvl_dock::is_closed(const std::string& name) const {
  return std::find(closed.begin(), closed.end(), name) != closed.end();
}

namespace mvl::dock {

namespace {

// The highest z whose layer (201 + z) still fits an i32.
constexpr int32_t kMaxZ = INT32_MAX - MVL_UI_LAYER_FLOATING;

// Calls f on a node before its children, first child before second. The child pointers are read
// after f returns, so f must not free or detach the node it is given.
template <class F>
void each_node(const Node* node, F&& f) {
  if (!node) return;
  f(node);
  each_node(node->first.get(), f);
  each_node(node->second.get(), f);
}

// Clears the interaction pointers that refer to this exact node, not to its descendants; discard
// therefore calls it for every node of a tree. A lost drop target takes its side with it, because
// a side means nothing without a target.
void forget_node(mvl_dock* dock, const Node* node) {
  if (dock->splitter == node) dock->splitter = nullptr;
  if (dock->drop_target == node) {
    dock->drop_target = nullptr;
    dock->drop_side = -1;
  }
  if (dock->menu_leaf == node) dock->menu_leaf = nullptr;
}

// The owner slot of a node: its parent's child pointer, or the root pointer
// of the main tree or of its floating window.
std::unique_ptr<Node>& slot_of(mvl_dock* dock, Node* node, Floating* window) {
  // The window matters only for a node without a parent: null then means the main tree. The
  // returned reference lets remove_tab put another node in the place without knowing which of the
  // three kinds of owner it has.
  if (Node* p = node->parent) return p->first.get() == node ? p->first : p->second;
  return window ? window->root : dock->root;
}

// Returns the number of windows when the pointer is not found, which remove_window ignores and
// is_live_window reads as not live. The pointer is only compared, not followed.
size_t window_index(const mvl_dock* dock, const Floating* window) {
  for (size_t i = 0; i < dock->floats.size(); ++i)
    if (dock->floats[i].get() == window) return i;
  return dock->floats.size();
}

}  // namespace

// Depth-first search, first child before second. out_index is written only on a hit, so a miss
// leaves the caller's value alone.
Node* find_tab(Node* node, const std::string& name, int32_t* out_index) {
  if (!node) return nullptr;
  if (node->is_leaf()) {
    for (size_t i = 0; i < node->tabs.size(); ++i) {
      if (node->tabs[i] == name) {
        if (out_index) *out_index = static_cast<int32_t>(i);
        return node;
      }
    }
    return nullptr;
  }
  if (Node* n = find_tab(node->first.get(), name, out_index)) return n;
  return find_tab(node->second.get(), name, out_index);
}

// Searches the main tree first, then the windows in list order. The window is set only for a hit
// in a floating tree, so callers test leaf for "found" and window for "floating".
Place find(const mvl_dock* dock, const std::string& name) {
  Place p;
  if ((p.leaf = find_tab(dock->root.get(), name, &p.index))) return p;
  for (const auto& f : dock->floats) {
    if ((p.leaf = find_tab(f->root.get(), name, &p.index))) {
      p.window = f.get();
      return p;
    }
  }
  return Place{};
}

Node* first_leaf(Node* node) {
  while (node && !node->is_leaf()) node = node->first.get();
  return node;
}

void collect_leaves(Node* node, std::vector<Node*>& out) {
  if (!node) return;
  if (node->is_leaf()) {
    out.push_back(node);
    return;
  }
  collect_leaves(node->first.get(), out);
  collect_leaves(node->second.get(), out);
}

// Empty leaves do not count: a split of two empty leaves holds no tab, and a floating window with
// such a tree may not exist.
bool holds_any_tab(const Node* node) {
  if (!node) return false;
  if (node->is_leaf()) return !node->tabs.empty();
  return holds_any_tab(node->first.get()) || holds_any_tab(node->second.get());
}

float clamp_ratio(float ratio) {
  // std::clamp would hand a NaN back unchanged, since each comparison with it is false, and the
  // NaN would then spread to every rectangle below the split.
  if (std::isnan(ratio)) return 0.5f;
  return std::clamp(ratio, kMinRatio, kMaxRatio);
}

// Assigns rectangles from the top down. It writes the clamped ratio back into the node, but not
// the adjustments for kMinSide, so a dock squeezed for a while regains its proportions when it
// grows again.
void layout(Node* node, float x, float y, float w, float h) {
  if (!node) return;
  node->x = x;
  node->y = y;
  node->w = w;
  node->h = h;
  if (node->is_leaf()) {
    node->content_x = x;
    node->content_y = y + kBarHeight;
    node->content_w = w;
    // A leaf lower than the tab bar gets content of height 0, never a negative one.
    node->content_h = std::max(h - kBarHeight, 0.0f);
    return;
  }
  node->ratio = clamp_ratio(node->ratio);
  // Each side keeps kMinSide while the length allows; below twice that the
  // first side gives way first, and below kMinSide it disappears.
  const float length = node->kind == kSideBySide ? w : h;
  // With kMinSide called m, ratio 0.5 and rounding left aside: a length of 1.5m first gives a =
  // 0.75m and b = 0.75m; b is below m, so a becomes 0.5m and b becomes m. A length of 0.6m would
  // need a = -0.4m, so a becomes 0 and b takes the whole 0.6m. In each case a + b equals the
  // length, so the children leave no gap.
  float a = std::floor(node->ratio * length);
  if (a < kMinSide) a = std::min(length / 2, kMinSide);
  float b = length - a;
  if (b < kMinSide) {
    a = length - kMinSide;
    if (a < 0) {
      a = 0;
      b = length;
    } else {
      b = length - a;
    }
  }
  if (node->kind == kSideBySide) {
    layout(node->first.get(), x, y, a, h);
    layout(node->second.get(), x + a, y, b, h);
  } else {
    layout(node->first.get(), x, y, w, a);
    layout(node->second.get(), x, y + a, w, b);
  }
}

void layout_all(mvl_dock* dock) {
  layout(dock->root.get(), dock->area.x, dock->area.y, dock->area.w, dock->area.h);
  for (const auto& f : dock->floats) layout(f->root.get(), f->x, f->y, f->w, f->h);
}

// Accepts any subtree and descends to its first leaf, so a caller can pass the root even after it
// was split. The name must not be in a tree yet; nothing here checks that.
void add_tab_to(Node* node, std::string name, bool focus) {
  node = first_leaf(node);
  if (!node) return;
  node->tabs.push_back(std::move(name));
  const int32_t last = static_cast<int32_t>(node->tabs.size()) - 1;
  if (focus) node->active = last;
  // Runs without focus too: the index may come from a layout text and lie outside the list, say 7
  // in a leaf that now holds two tabs, where it becomes 1.
  node->active = std::clamp(node->active, 0, last);
}

// Every tree that leaves the dock goes through here, so that splitter, drop_target and menu_leaf
// are cleared while the nodes still exist and none is left dangling.
void discard(mvl_dock* dock, std::unique_ptr<Node> tree) {
  each_node(tree.get(), [dock](const Node* n) { forget_node(dock, n); });
  tree.reset();
}

void remove_window(mvl_dock* dock, size_t index) {
  if (index >= dock->floats.size()) return;
  // The window is taken out of the list before its tree is freed; the local owner keeps it alive
  // for the comparison with dragged_window and until the end of the function.
  std::unique_ptr<Floating> window = std::move(dock->floats[index]);
  dock->floats.erase(dock->floats.begin() + static_cast<std::ptrdiff_t>(index));
  if (dock->dragged_window == window.get()) dock->dragged_window = nullptr;
  discard(dock, std::move(window->root));
}

// The name is taken by value because a caller may pass the very string stored in the leaf, which
// the erase below destroys. An unknown name changes nothing.
void remove_tab(mvl_dock* dock, std::string name) {
  const Place p = find(dock, name);
  if (!p.leaf) return;
  Node* leaf = p.leaf;
  leaf->tabs.erase(leaf->tabs.begin() + p.index);
  // The tab shown stays shown when one before it goes.
  if (p.index < leaf->active) --leaf->active;
  const int32_t count = static_cast<int32_t>(leaf->tabs.size());
  // When the shown tab itself goes, its right neighbour takes the index, or the new last tab if
  // there is none: with three tabs and active 2, removing tab 2 leaves active 1.
  leaf->active = count ? std::clamp(leaf->active, 0, count - 1) : 0;
  if (count) return;

  // The leaf is now empty, so its parent split is replaced by the sibling and every split keeps
  // two children. An empty leaf that is the root of the main tree stays, because the dock always
  // needs a root.
  if (Node* parent = leaf->parent) {
    std::unique_ptr<Node> sibling = std::move(parent->first.get() == leaf ? parent->second : parent->first);
    if (sibling->kind == parent->kind) {
      // The sibling's first part keeps its size in the larger rectangle.
      const bool across = parent->kind == kSideBySide;
      const float own = across ? sibling->w : sibling->h;
      const float whole = across ? parent->w : parent->h;
      // Example: a sibling 200 wide at ratio 0.5 has a first part of 100. In a parent 400 wide the
      // ratio becomes 0.5 * 200 / 400 = 0.25, which is again 100, unless the clamp intervenes.
      // Sizes of 1 or less, as before a first layout, give no usable proportion and leave the
      // ratio alone.
      if (own > 1 && whole > 1) sibling->ratio = clamp_ratio(sibling->ratio * own / whole);
    }
    sibling->parent = parent->parent;
    std::unique_ptr<Node>& slot = slot_of(dock, parent, p.window);
    // The exchange keeps the old parent and its emptied leaf alive until discard has cleared the
    // pointers to them. A plain assignment to the slot would free them first. The sibling was
    // already moved out, so it survives.
    std::unique_ptr<Node> old = std::exchange(slot, std::move(sibling));
    discard(dock, std::move(old));
    // A window whose tree has no tab left disappears with its last tab, even
    // when an empty leaf read from text survives in it.
    if (p.window && !holds_any_tab(p.window->root.get())) remove_window(dock, window_index(dock, p.window));
  } else if (p.window) {
    remove_window(dock, window_index(dock, p.window));
  }
}

// The node keeps its address and becomes the split, while its former content moves to a new child.
// The owner slot above it, including a window's root, therefore needs no change. Sides 1 and 2 put
// the new leaf left and right, 3 above, any other value below.
void split_into(mvl_dock* dock, Node* node, std::string name, int32_t side, float ratio) {
  // Everything that allocates comes first, so a failure changes nothing.
  auto fresh = std::make_unique<Node>();
  fresh->tabs.push_back(std::move(name));
  fresh->parent = node;
  auto moved = std::make_unique<Node>();
  moved->kind = node->kind;
  moved->ratio = node->ratio;
  moved->first = std::move(node->first);
  moved->second = std::move(node->second);
  moved->tabs = std::move(node->tabs);
  moved->active = node->active;
  moved->x = node->x;
  moved->y = node->y;
  moved->w = node->w;
  moved->h = node->h;
  moved->content_x = node->content_x;
  moved->content_y = node->content_y;
  moved->content_w = node->content_w;
  moved->content_h = node->content_h;
  // The children were handed over with the content, so their parent links must name the new
  // holder; slot_of and window_of climb by these links.
  if (moved->first) moved->first->parent = moved.get();
  if (moved->second) moved->second->parent = moved.get();
  moved->parent = node;
  // What pointed at the node's content follows it.
  if (dock->splitter == node) dock->splitter = moved.get();
  if (dock->drop_target == node) dock->drop_target = moved.get();
  if (dock->menu_leaf == node) dock->menu_leaf = moved.get();

  node->tabs.clear();
  node->active = 0;
  node->kind = side == 1 || side == 2 ? kSideBySide : kAboveBelow;
  if (side == 1 || side == 3) {
    node->ratio = ratio;
    node->first = std::move(fresh);
    node->second = std::move(moved);
  } else {
    // ratio is the share of the new panel, but a node stores the share of its first child. A panel
    // of 0.25 on side 2 comes second, so the node stores 0.75.
    node->ratio = 1 - ratio;
    node->first = std::move(moved);
    node->second = std::move(fresh);
  }
}

// Brings the locked pair into one leaf. The partner of the named panel moves: pair_b stays put
// only if it is the name given, otherwise pair_a does. Nothing happens while either one is in no
// tree.
void enforce_pair(mvl_dock* dock, std::string name) {
  if (dock->pair_a.empty() || dock->pair_b.empty()) return;
  const Place a = find(dock, dock->pair_a), b = find(dock, dock->pair_b);
  if (!a.leaf || !b.leaf || a.leaf == b.leaf) return;
  const bool follow_second = name == dock->pair_b;
  const std::string mover = follow_second ? dock->pair_a : dock->pair_b;
  const std::string anchor = follow_second ? dock->pair_b : dock->pair_a;
  remove_tab(dock, mover);
  // Searched again because removing the mover may have collapsed a split or removed a window. The
  // mover is added without focus, so the leaf goes on showing the tab it showed.
  const Place at = find(dock, anchor);
  if (at.leaf) add_tab_to(at.leaf, mover, false);
}

// A next_to name takes precedence over the side, and falls back to the first leaf of the main tree
// if that panel is not placed. Any other side splits the root itself, so the panel spans the full
// edge of the main area; a side outside 0 to 4 counts as 4.
void insert_registered(mvl_dock* dock, const mvl_dock::Reg& reg) {
  if (!reg.next_to.empty()) {
    const Place p = find(dock, reg.next_to);
    add_tab_to(p.leaf ? p.leaf : dock->root.get(), reg.name, false);
  } else if (reg.side == 0) {
    add_tab_to(dock->root.get(), reg.name, false);
  } else {
    const int32_t side = reg.side >= 1 && reg.side <= 4 ? reg.side : 4;
    split_into(dock, dock->root.get(), reg.name, side, reg.ratio);
  }
}

void insert_missing(mvl_dock* dock) {
  // Goes in registration order, so a panel can find the next_to neighbour that was registered, and
  // perhaps just inserted, before it.
  for (const mvl_dock::Reg& reg : dock->regs)
    if (!dock->is_closed(reg.name) && !find(dock, reg.name).leaf) insert_registered(dock, reg);
  enforce_pair(dock, dock->pair_a);
}

void cancel_interaction(mvl_dock* dock) {
  dock->splitter = nullptr;
  dock->dragged_window = nullptr;
  dock->tab_pressed = false;
  dock->tab_dragging = false;
  dock->dragged_name.clear();
  dock->drop_side = -1;
  dock->drop_target = nullptr;
  dock->menu.open = 0;
  dock->menu_leaf = nullptr;
  dock->menu_tab.clear();
  dock->press_consumed = false;
  dock->glyph_pressed = false;
}

// Takes ownership of complete trees; root must not be null. z_counter is not reset, so callers
// that pass or add windows must give them a z from next_z.
void replace_layout(mvl_dock* dock, std::unique_ptr<Node> root, std::vector<std::unique_ptr<Floating>> windows,
                    std::vector<std::string> closed) {
  cancel_interaction(dock);
  discard(dock, std::exchange(dock->root, std::move(root)));
  while (!dock->floats.empty()) remove_window(dock, dock->floats.size() - 1);
  dock->floats = std::move(windows);
  dock->closed = std::move(closed);
}

// Once the next z would reach the drag layer, the windows are renumbered from 1 in their present
// order: z values 7, 3, 9 become 2, 1, 3 and the call returns 4. The list of pointers is built
// before any z changes, so a failed allocation there leaves the order intact. With too many
// windows to fit below that layer, the counter simply climbs on and stops at kMaxZ.
int32_t next_z(mvl_dock* dock) {
  const size_t count = dock->floats.size();
  if (MVL_UI_LAYER_FLOATING + static_cast<int64_t>(dock->z_counter) + 1 >= MVL_UI_LAYER_DRAG_TAB &&
      MVL_UI_LAYER_FLOATING + count + 1 < static_cast<size_t>(MVL_UI_LAYER_DRAG_TAB)) {
    mvl::ui::guarded([dock] {
      std::vector<Floating*> order;
      for (const auto& f : dock->floats) order.push_back(f.get());
      std::stable_sort(order.begin(), order.end(), [](const Floating* a, const Floating* b) { return a->z < b->z; });
      int32_t z = 0;
      for (Floating* f : order) f->z = ++z;
      dock->z_counter = z;
    });
  }
  if (dock->z_counter < kMaxZ) ++dock->z_counter;
  return dock->z_counter;
}

Floating* window_of(const mvl_dock* dock, const Node* node) {
  while (node && node->parent) node = node->parent;
  for (const auto& f : dock->floats)
    if (f->root.get() == node) return f.get();
  return nullptr;
}

// Compares addresses without following the pointer, so it can be asked about a node that may
// already be freed. is_live_leaf relies on this and reads the node only after the answer is yes.
bool is_live(const mvl_dock* dock, const Node* node) {
  if (!node) return false;
  bool found = false;
  auto look = [&](const Node* n) { found = found || n == node; };
  each_node(dock->root.get(), look);
  for (const auto& f : dock->floats) each_node(f->root.get(), look);
  return found;
}

bool is_live_leaf(const mvl_dock* dock, const Node* node) { return is_live(dock, node) && node->is_leaf(); }

bool is_live_window(const mvl_dock* dock, const Floating* window) {
  return window && window_index(dock, window) < dock->floats.size();
}

namespace {

// names is shared by all trees of one validate call, so a panel placed both in the main tree and
// in a window is found as well.
bool check_tree(const Node* node, const Node* parent, std::set<std::string>& names, std::string* why) {
  auto fail = [why](const char* what) {
    if (why) *why = what;
    return false;
  };
  if (!node) return fail("missing node");
  if (node->parent != parent) return fail("wrong parent link");
  if (node->is_leaf()) {
    if (node->first || node->second) return fail("leaf with children");
    for (const std::string& t : node->tabs)
      if (!names.insert(t).second) return fail("a name in two places");
    return true;
  }
  if (node->kind != kSideBySide && node->kind != kAboveBelow) return fail("unknown kind");
  if (!node->tabs.empty()) return fail("split with tabs");
  return check_tree(node->first.get(), node, names, why) && check_tree(node->second.get(), node, names, why);
}

}  // namespace

// Stops at the first broken rule and describes it in why, which may be null and stays untouched on
// success. It only reads the dock.
bool validate(const mvl_dock* dock, std::string* why) {
  auto fail = [why](const char* what) {
    if (why) *why = what;
    return false;
  };
  std::set<std::string> names;
  if (!dock->root) return fail("no main tree");
  if (!check_tree(dock->root.get(), nullptr, names, why)) return false;
  for (const auto& f : dock->floats) {
    if (!f->root) return fail("window without a tree");
    if (!check_tree(f->root.get(), nullptr, names, why)) return false;
    if (!holds_any_tab(f->root.get())) return fail("window without a tab");
    if (f->z < 1 || f->z > dock->z_counter) return fail("window z outside the counter");
  }
  std::set<std::string> closed(dock->closed.begin(), dock->closed.end());
  if (closed.size() != dock->closed.size()) return fail("a name closed twice");
  if (dock->splitter && (!is_live(dock, dock->splitter) || dock->splitter->is_leaf()))
    return fail("dragged splitter is no live split");
  if (dock->drop_target && !is_live_leaf(dock, dock->drop_target)) return fail("drop target is no live leaf");
  if (dock->menu_leaf && !is_live_leaf(dock, dock->menu_leaf)) return fail("menu leaf is no live leaf");
  if (dock->dragged_window && !is_live_window(dock, dock->dragged_window))
    return fail("dragged window is no live window");
  return true;
}

}  // namespace mvl::dock

using namespace mvl::dock;

extern "C" {

mvl_dock* mvl_dock_create(void) {
  mvl_dock* dock = new (std::nothrow) mvl_dock();
  if (!dock) return nullptr;
  // The other functions expect a root, so a dock without one is deleted and the caller gets null.
  dock->root.reset(new (std::nothrow) Node());
  if (!dock->root) {
    delete dock;
    return nullptr;
  }
  return dock;
}

void mvl_dock_destroy(mvl_dock* dock) { delete dock; }

}  // extern "C"

namespace {

using mvl::ui::guarded;

bool registered(const mvl_dock* dock, const char* name) {
  for (const mvl_dock::Reg& r : dock->regs)
    if (r.name == name) return true;
  return false;
}

// The first registration of a name wins; later ones are ignored, even with another side or ratio.
// The registration is stored for a closed panel too, so that a reset can place it.
void add_registration(mvl_dock* dock, const char* name, int32_t side, float ratio, const char* next_to) {
  if (!dock || !name || !*name || registered(dock, name)) return;
  guarded([&] {
    dock->regs.push_back(mvl_dock::Reg{name, side, ratio, next_to ? next_to : ""});
    const mvl_dock::Reg& reg = dock->regs.back();
    // A closed panel stays closed until the tab menu, a reset or a layout
    // text brings it back.
    if (!dock->is_closed(reg.name) && !find(dock, reg.name).leaf) insert_registered(dock, reg);
  });
}

}  // namespace

extern "C" {

void mvl_dock_add(mvl_dock* dock, const char* name, int32_t side, float ratio) {
  // Written so that a NaN fails the comparison and also takes the default ratio.
  add_registration(dock, name, side, ratio > kSmallRatio ? ratio : kDefaultRatio, nullptr);
}

void mvl_dock_add_tab(mvl_dock* dock, const char* name, const char* next_to) {
  add_registration(dock, name, 0, kDefaultRatio, next_to);
}

void mvl_dock_lock_pair(mvl_dock* dock, const char* a, const char* b) {
  if (!dock || !a || !b) return;
  guarded([&] {
    // Both copies are made before either swap, so a failed allocation cannot leave half a pair. An
    // empty name on either side turns the rule off, and no panel moves until enforce_pair runs.
    std::string first = a, second = b;
    dock->pair_a.swap(first);
    dock->pair_b.swap(second);
  });
}

void mvl_dock_close(mvl_dock* dock, const char* name) {
  if (!dock || !name) return;
  guarded([&] {
    const std::string n = name;
    if (!dock->is_closed(n)) dock->closed.push_back(n);
    // A press or drag of the closing tab ends here, since a later drop would act on a panel that
    // is in no tree.
    if ((dock->tab_pressed || dock->tab_dragging) && dock->dragged_name == n) {
      dock->tab_pressed = false;
      dock->tab_dragging = false;
      dock->drop_side = -1;
      dock->drop_target = nullptr;
    }
    remove_tab(dock, n);
  });
}

void mvl_dock_reset(mvl_dock* dock) {
  if (!dock) return;
  guarded([&] {
    replace_layout(dock, std::make_unique<Node>(), {}, {});
    // Inserted directly: mvl_dock_add refuses the names already registered.
    for (const mvl_dock::Reg& reg : dock->regs)
      if (!find(dock, reg.name).leaf) insert_registered(dock, reg);
  });
}

void mvl_dock_focus(mvl_dock* dock, const char* name) {
  if (!dock || !name) return;
  guarded([&] {
    const Place p = find(dock, name);
    if (!p.leaf) return;
    p.leaf->active = p.index;
    // A fresh z puts the window in front of the others; the main tree has no z to raise.
    if (p.window) p.window->z = next_z(dock);
  });
}

int32_t mvl_dock_visible(const mvl_dock* dock, const char* name) {
  if (!dock || !name) return 0;
  int32_t visible = 0;
  guarded([&] {
    const std::string n = name;
    if (dock->is_closed(n)) return;
    const Place p = find(dock, n);
    // Visible means being the active tab of its leaf; size and overlap by other windows play no
    // part.
    visible = p.leaf && p.leaf->active == p.index ? 1 : 0;
  });
  return visible;
}

int32_t mvl_dock_is_open(const mvl_dock* dock, const char* name) {
  if (!dock || !name) return 0;
  int32_t open = 0;
  // Only the closed list is consulted, so a tab hidden behind another is open, and so is a name
  // that was never registered.
  guarded([&] { open = dock->is_closed(name) ? 0 : 1; });
  return open;
}

// Returns the full count even when max is smaller, so a caller can ask with null first and then
// size its array. The pointers refer to the dock's own strings, and a later registration may
// invalidate them.
uint32_t mvl_dock_panels(const mvl_dock* dock, const char** out_names, uint32_t max) {
  if (!dock) return 0;
  if (out_names)
    for (uint32_t i = 0; i < max && i < dock->regs.size(); ++i) out_names[i] = dock->regs[i].name.c_str();
  return static_cast<uint32_t>(dock->regs.size());
}

// A result of 1 opens a layer and a root that mvl_dock_panel_end must close; after 0 it must not
// be called. The rectangle is the one from the last layout, without the tab bar.
int32_t mvl_dock_panel(mvl_dock* dock, const char* name, float* out_x, float* out_y, float* out_w, float* out_h) {
  if (!dock || !dock->ui || !mvl_dock_visible(dock, name)) return 0;
  Place p;
  guarded([&] { p = find(dock, name); });
  if (!p.leaf) return 0;
  const Node* leaf = p.leaf;
  if (out_x) *out_x = leaf->content_x;
  if (out_y) *out_y = leaf->content_y;
  if (out_w) *out_w = leaf->content_w;
  if (out_h) *out_h = leaf->content_h;
  mvl_ui_layer_push(dock->ui, p.window ? MVL_UI_LAYER_FLOATING + p.window->z : MVL_UI_LAYER_DOCK);
  mvl_ui_root_begin(dock->ui, name, leaf->content_x, leaf->content_y, leaf->content_w, leaf->content_h);
  ++dock->open_panels;
  return 1;
}

void mvl_dock_panel_end(mvl_dock* dock) {
  // The count turns a surplus end call into a no-op. Root and layer are closed in the reverse of
  // the order in which they were opened.
  if (!dock || !dock->ui || dock->open_panels <= 0) return;
  mvl_ui_root_end(dock->ui);
  mvl_ui_layer_pop(dock->ui);
  --dock->open_panels;
}

}  // extern "C"
