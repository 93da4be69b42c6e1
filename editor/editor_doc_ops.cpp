// The editor's document operations: delete and duplicate the selection as one
// undo step each, undo and redo that keep the selection valid and the world in
// step, and the labels and colours the editor UI shows for nodes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "editor/editor_internal.h"

namespace mvl {
namespace {

// The document's live nodes grouped by parent, read once: listing the
// children of every copied node straight from the document would scan it
// whole for each of them.
class ChildIndex {
 public:
  explicit ChildIndex(const mvl_doc* doc) {
    std::vector<uint32_t> ids(mvl_doc_count(doc));
    ids.resize(mvl_doc_nodes(doc, ids.data(), uint32_t(ids.size())));
    pairs_.reserve(ids.size());
    for (uint32_t id : ids) {
      mvl_node_desc d;
      if (mvl_doc_get(doc, id, &d) == MVL_OK) pairs_.emplace_back(d.parent, id);
    }
    std::sort(pairs_.begin(), pairs_.end());
  }
  size_t size() const { return pairs_.size(); }
  // Calls fn for each child of parent, by ascending id.
  template <typename Fn>
  void for_children(uint32_t parent, Fn&& fn) const {
    auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::make_pair(parent, 0u));
    for (; it != pairs_.end() && it->first == parent; ++it) fn(it->second);
  }

 private:
  std::vector<std::pair<uint32_t, uint32_t>> pairs_;  // (parent, child), sorted
};

// The roots followed breadth-first by their subtrees, so every parent comes
// before its children. The index holds each node once, under its one parent,
// and only nodes reachable from the top level, so no descendant repeats and a
// damaged loop of parent links adds nothing; a root met again as a descendant
// is skipped. The list is bounded by the roots plus the document's size.
std::vector<uint32_t> copy_list(const mvl_doc* doc, const std::vector<uint32_t>& roots) {
  const ChildIndex index(doc);
  std::vector<uint32_t> sorted_roots = roots;
  std::sort(sorted_roots.begin(), sorted_roots.end());
  std::vector<uint32_t> list = roots;
  list.reserve(roots.size() + index.size());
  for (size_t i = 0; i < list.size(); ++i) {
    index.for_children(list[i], [&](uint32_t child) {
      if (!std::binary_search(sorted_roots.begin(), sorted_roots.end(), child)) list.push_back(child);
    });
  }
  return list;
}

}  // namespace

void describe_node(const mvl_node_desc& d, uint32_t id, const char* unnamed, char* buf, size_t size) {
  if (!buf || size == 0) return;
  const int tag = int(strnlen(d.tag, sizeof d.tag));
  const int name = int(strnlen(d.name, sizeof d.name));
  if (tag && name) {
    std::snprintf(buf, size, "%.*s %.*s", tag, d.tag, name, d.name);
  } else if (tag) {
    std::snprintf(buf, size, "%.*s", tag, d.tag);
  } else if (name) {
    std::snprintf(buf, size, "%.*s", name, d.name);
  } else {
    std::snprintf(buf, size, "%s%u", unnamed, id);
  }
}

}  // namespace mvl

using namespace mvl;

int32_t mvl_editor_delete_selection(mvl_editor* ed) {
  if (!ed || ed->selection.size() == 0) return MVL_ERR_HANDLE;
  // A running drag is a step of its own: inside its transaction the delete
  // would take its name, and a cancel would bring the nodes back.
  mvl_editor_drag_end(ed);
  mvl_doc_begin(ed->doc, "Delete");
  // A node whose subtree already went with an earlier one is refused: fine.
  for (uint32_t id : ed->selection.ids()) mvl_doc_remove(ed->doc, id);
  mvl_doc_commit(ed->doc);
  ed->selection.clear();
  sync_document(ed);
  return MVL_OK;
}

uint32_t mvl_editor_duplicate_selection(mvl_editor* ed) {
  if (!ed || ed->selection.size() == 0) return 0;
  // As for delete: the drag first, so that a cancel cannot drop the copies
  // that became the selection.
  mvl_editor_drag_end(ed);
  std::vector<uint32_t> roots;
  std::vector<uint32_t> list;
  std::vector<std::pair<uint32_t, uint32_t>> position;  // (source, index in list), sorted
  try {
    roots = selection_roots(ed);
    list = copy_list(ed->doc, roots);
    position.reserve(list.size());
    for (uint32_t i = 0; i < list.size(); ++i) position.emplace_back(list[i], i);
    std::sort(position.begin(), position.end());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Nothing inside the transaction allocates: copies land in a list sized
  // before it opens.
  std::vector<uint32_t> copy_of;
  try {
    copy_of.assign(list.size(), 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const auto copied = [&](uint32_t source) -> uint32_t {
    auto it = std::lower_bound(position.begin(), position.end(), std::make_pair(source, 0u));
    return it != position.end() && it->first == source ? copy_of[it->second] : 0;
  };

  uint32_t count = 0;
  mvl_doc_begin(ed->doc, "Duplicate");
  for (size_t i = 0; i < list.size(); ++i) {
    mvl_node_desc d;
    if (mvl_doc_get(ed->doc, list[i], &d) != MVL_OK) continue;
    // An automatic colour is chosen per render entity; the copy would get
    // another one, so it keeps the colour its source is drawn with.
    if (v_is_zero(d.color)) mvl_editor_node_color(ed, list[i], &d.color);
    if (const uint32_t parent_copy = copied(d.parent)) d.parent = parent_copy;
    copy_of[i] = mvl_doc_add(ed->doc, &d);
    if (copy_of[i]) ++count;
  }
  mvl_doc_commit(ed->doc);

  try {
    std::vector<uint32_t> selected;
    selected.reserve(roots.size());
    for (uint32_t root : roots) {
      if (const uint32_t c = copied(root)) selected.push_back(c);
    }
    ed->selection.assign(selected);
  } catch (const std::bad_alloc&) {
    ed->selection.clear();
  }
  sync_document(ed);
  return count;
}

int32_t mvl_editor_undo(mvl_editor* ed) {
  if (!ed || mvl_doc_undo(ed->doc) != 1) return 0;
  sync_document(ed);
  ed->selection.prune(ed->doc);
  return 1;
}

int32_t mvl_editor_redo(mvl_editor* ed) {
  if (!ed || mvl_doc_redo(ed->doc) != 1) return 0;
  sync_document(ed);
  ed->selection.prune(ed->doc);
  return 1;
}

uint32_t mvl_editor_undo_depth(const mvl_editor* ed) { return ed ? mvl_doc_undo_depth(ed->doc) : 0; }

uint32_t mvl_editor_redo_depth(const mvl_editor* ed) { return ed ? mvl_doc_redo_depth(ed->doc) : 0; }

const char* mvl_editor_undo_name(const mvl_editor* ed) { return ed ? mvl_doc_undo_name(ed->doc) : ""; }

void mvl_editor_node_label(const mvl_editor* ed, uint32_t id, char* buf, uint32_t size) {
  if (!buf || size == 0) return;
  mvl_node_desc d;
  if (!ed || mvl_doc_get(ed->doc, id, &d) != MVL_OK) {
    std::snprintf(buf, size, "?");
    return;
  }
  mvl::describe_node(d, id, "Node ", buf, size);
}

int32_t mvl_editor_node_color(const mvl_editor* ed, uint32_t id, mvl_vec3* color) {
  if (!ed) return 0;
  const uint32_t entity = mvl_doc_sync_entity(ed->sync, id);
  mvl_vec3 c;
  if (!entity || mvl_scene_color(mvl_doc_sync_scene(ed->sync), entity, &c) != MVL_OK) return 0;
  if (color) *color = c;
  return 1;
}

uint32_t mvl_editor_resync(mvl_editor* ed) { return ed ? sync_document(ed) : 0; }
