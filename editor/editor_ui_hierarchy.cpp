// The Hierarchy panel: one row per live node, children indented under their
// parent and folded away by its arrow, a left press selecting the node alone,
// a right press selecting it and opening the node menu, and the inline
// rename of one row as one "Rename" step.
//
// The pass reads every node once into a row list with a child list beside
// it, then walks the tree with an explicit stack: a scene file is outside
// input, and a chain of parents as deep as the file likes must draw without
// touching the call stack's limit.
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "editor/editor_internal.h"
#include "editor/editor_ui_internal.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Rows in hierarchy order with the children of each as a run of the child
// list (in id order, as the document lists them). Returns the indexes of
// the top-level rows: nodes whose parent is 0 or not live.
std::vector<uint32_t> read_rows(mvl_editor_ui* eu, const mvl_doc* doc) {
  std::vector<mvl::HierarchyRow>& rows = eu->rows;
  std::vector<uint32_t>& children = eu->row_children;
  rows.clear();
  children.clear();
  std::vector<uint32_t> roots;
  const uint32_t count = mvl_doc_count(doc);
  if (count == 0) return roots;
  std::vector<uint32_t> order(count);
  order.resize(mvl_doc_nodes(doc, order.data(), count));

  std::unordered_map<uint32_t, uint32_t> index_of;
  index_of.reserve(order.size());
  for (uint32_t i = 0; i < order.size(); ++i) index_of.emplace(order[i], i);

  rows.resize(order.size());
  std::vector<uint32_t> parent_of(order.size(), kNone);
  for (uint32_t i = 0; i < order.size(); ++i) {
    mvl::HierarchyRow& row = rows[i];
    row.id = order[i];
    mvl_node_desc d;
    if (mvl_doc_get(doc, row.id, &d) != MVL_OK) {
      row.id = 0;  // skipped with its subtree
      continue;
    }
    mvl::describe_node(d, row.id, "node ", row.label, sizeof row.label);
    const auto parent = d.parent != 0 ? index_of.find(d.parent) : index_of.end();
    if (parent == index_of.end()) {
      roots.push_back(i);
    } else {
      parent_of[i] = parent->second;
      ++rows[parent->second].child_count;
    }
  }
  // Each parent's run starts after the runs of the rows before it; the
  // rows go in in hierarchy order, so each run keeps the document's order.
  uint32_t start = 0;
  for (mvl::HierarchyRow& row : rows) {
    row.first_child = start;
    start += row.child_count;
    row.child_count = 0;
  }
  children.resize(start);
  for (uint32_t i = 0; i < rows.size(); ++i) {
    if (parent_of[i] == kNone) continue;
    mvl::HierarchyRow& parent = rows[parent_of[i]];
    children[parent.first_child + parent.child_count++] = i;
  }
  return roots;
}

// Puts the rename buffer into the node's name as one "Rename" step; an
// unchanged name makes no step, a vanished node an empty one.
void commit_rename(mvl_editor_ui* eu, uint32_t node) {
  mvl_doc* doc = mvl_editor_doc(eu->editor);
  mvl_doc_begin(doc, "Rename");
  mvl_node_desc d;
  if (mvl_doc_get(doc, node, &d) == MVL_OK) {
    std::memset(d.name, 0, sizeof d.name);
    std::memcpy(d.name, eu->rename_buffer, strnlen(eu->rename_buffer, sizeof d.name - 1));
    mvl_doc_set(doc, node, &d);
  }
  mvl_doc_commit(doc);
  mvl_editor_resync(eu->editor);
  eu->rename_node = 0;
}

// One row; true when its children are to be drawn.
bool draw_row(mvl_editor_ui* eu, const mvl::HierarchyRow& row, int32_t depth) {
  mvl_ui* ui = eu->ui;
  mvl_editor* ed = eu->editor;
  const uint32_t id = row.id;
  const bool has_children = row.child_count > 0;
  const bool collapsed = has_children && eu->collapsed.count(id) != 0;
  ++eu->visible_rows;
  if (id == eu->rename_node) {
    const int32_t r = mvl_ui_tree_rename(ui, eu->rename_buffer, sizeof eu->rename_buffer, depth);
    if (r == 1) {
      commit_rename(eu, id);
    } else if (r == -1 || !mvl_ui_text_active(ui)) {
      // Escape ended the edit without completing it: the rename is cancelled
      // (the field would start editing again on the next call).
      eu->rename_node = 0;
    }
    return !collapsed;
  }
  int32_t open = collapsed ? 0 : 1;
  const int32_t hit =
      mvl_ui_tree_item_ex(ui, row.label, depth, has_children ? 1 : 0, has_children ? &open : nullptr,
                          mvl_editor_is_selected(ed, id));
  if (hit & 1) mvl_editor_select(ed, id, 0);
  if (hit & 2) {
    mvl_editor_select(ed, id, 0);
    eu->menu_node = id;
    float mx = 0.0f, my = 0.0f;
    mvl_ui_mouse(ui, &mx, &my, nullptr, nullptr);
    mvl_ui_popup_open(&eu->node_menu, mx, my);
  }
  if (!has_children) return false;
  if (open == 0 && !collapsed) eu->collapsed.insert(id);
  if (open != 0 && collapsed) eu->collapsed.erase(id);
  return open != 0;
}

void draw_tree(mvl_editor_ui* eu) {
  const std::vector<uint32_t> roots = read_rows(eu, mvl_editor_doc(eu->editor));
  const std::vector<mvl::HierarchyRow>& rows = eu->rows;
  const std::vector<uint32_t>& children = eu->row_children;
  std::vector<std::pair<uint32_t, int32_t>> stack;  // row index, depth
  for (size_t i = roots.size(); i-- > 0;) stack.emplace_back(roots[i], 0);
  while (!stack.empty()) {
    const auto [index, depth] = stack.back();
    stack.pop_back();
    const mvl::HierarchyRow& row = rows[index];
    if (row.id == 0 || !draw_row(eu, row, depth)) continue;
    for (uint32_t k = row.child_count; k-- > 0;) stack.emplace_back(children[row.first_child + k], depth + 1);
  }
}

}  // namespace

namespace mvl {

void hierarchy_body(mvl_editor_ui* eu, float height) {
  eu->visible_rows = 0;
  mvl_ui_scroll_begin(eu->ui, "hierarchy", height);
  ui_guarded([eu] { draw_tree(eu); });
  mvl_ui_scroll_end(eu->ui);
}

}  // namespace mvl

void mvl_editor_ui_hierarchy(mvl_editor_ui* eu, float x, float y, float w, float h) {
  if (!eu) return;
  mvl_ui* ui = eu->ui;
  mvl_ui_panel_begin(ui, x, y, w, h, "Hierarchy");
  mvl::hierarchy_body(eu, h - 58.0f);
  float mx = 0.0f, my = 0.0f;
  mvl_ui_mouse(ui, &mx, &my, nullptr, nullptr);
  if (!eu->node_menu.open && !eu->create_menu.open && mvl_ui_right_pressed(ui) && mx >= x && mx < x + w &&
      my >= y && my < y + h)
    mvl_ui_popup_open(&eu->create_menu, mx, my);
  mvl_ui_panel_end(ui);
}

void mvl_editor_ui_rename(mvl_editor_ui* eu, uint32_t node) {
  if (!eu) return;
  mvl_node_desc d;
  if (mvl_doc_get(mvl_editor_doc(eu->editor), node, &d) != MVL_OK) return;
  std::memset(eu->rename_buffer, 0, sizeof eu->rename_buffer);
  std::memcpy(eu->rename_buffer, d.name, strnlen(d.name, sizeof eu->rename_buffer - 1));
  eu->rename_node = node;
}

int32_t mvl_editor_ui_visible_rows(const mvl_editor_ui* eu) { return eu ? eu->visible_rows : 0; }
