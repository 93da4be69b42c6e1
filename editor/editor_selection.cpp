// The selection: its ordered list, selecting and toggling, the ancestor rule
// that lets only the topmost selected nodes be acted on, the live transform
// (the document's pose while editing, the body's while playing) and the
// selection centre.
#include <algorithm>
#include <new>

#include "editor/editor_internal.h"

namespace mvl {

// Keeps one set of node ids in two lists: order_ holds them as they were picked, sorted_ holds
// them ascending for binary search. Each method that changes the set changes both lists, so that
// they hold the same ids. The ancestor helpers climb parent links in the document and test each
// parent against the sorted list. The live transform starts from the document's pose and, outside
// editing, replaces position and rotation with the body's; the selection centre averages those
// positions.
bool Selection::contains(uint32_t id) const { return std::binary_search(sorted_.begin(), sorted_.end(), id); }

void Selection::toggle(uint32_t id) {
  auto at = std::lower_bound(sorted_.begin(), sorted_.end(), id);
  // The lower bound is either the id itself or the place it belongs, so one search serves both
  // branches: with 3 and 7 held, toggling 5 inserts it before 7, and toggling 7 erases it.
  if (at != sorted_.end() && *at == id) {
    sorted_.erase(at);
    order_.erase(std::find(order_.begin(), order_.end(), id));
  } else {
    sorted_.insert(at, id);
    order_.push_back(id);
  }
}

void Selection::set_only(uint32_t id) {
  clear();
  // Id 0 stands for no node, so set_only(0) leaves the selection empty.
  if (id != 0) {
    order_.push_back(id);
    sorted_.push_back(id);
  }
}

void Selection::clear() {
  order_.clear();
  sorted_.clear();
}

void Selection::assign(const std::vector<uint32_t>& ids) {
  order_ = ids;
  sorted_ = ids;
  std::sort(sorted_.begin(), sorted_.end());
}

void Selection::prune(const mvl_doc* doc) {
  const auto dead = [doc](uint32_t id) { return mvl_doc_valid(doc, id) == 0; };
  // remove_if keeps the survivors in their order, so sorted_ needs no new sort and order_ keeps
  // the picking order.
  order_.erase(std::remove_if(order_.begin(), order_.end(), dead), order_.end());
  sorted_.erase(std::remove_if(sorted_.begin(), sorted_.end(), dead), sorted_.end());
}

bool has_selected_ancestor(const mvl_editor* ed, uint32_t id, uint32_t node_count) {
  uint32_t parent = mvl_doc_parent(ed->doc, id);
  // A parent chain in a tree is shorter than the node count, so the bound cuts off no real
  // ancestor but still ends the walk if the links ever form a loop.
  for (uint32_t steps = 0; parent != 0 && steps < node_count; ++steps) {
    if (ed->selection.contains(parent)) return true;
    parent = mvl_doc_parent(ed->doc, parent);
  }
  return false;
}

std::vector<uint32_t> selection_roots(const mvl_editor* ed) {
  std::vector<uint32_t> roots;
  const uint32_t count = mvl_doc_count(ed->doc);
  for (uint32_t id : ed->selection.ids()) {
    // The whole chain is checked, not just the direct parent: with a node and its grandchild
    // selected, only the node is a root.
    if (!has_selected_ancestor(ed, id, count)) roots.push_back(id);
  }
  return roots;
}

}  // namespace mvl

using namespace mvl;

void mvl_editor_select(mvl_editor* ed, uint32_t id, int32_t additive) {
  if (!ed) return;
  try {
    // A plain pick of 0 clears the selection, while an additive pick of 0 changes nothing.
    if (!additive) {
      ed->selection.set_only(id);
    } else if (id != 0) {
      ed->selection.toggle(id);
    }
  } catch (const std::bad_alloc&) {
    // The selection stays as it was.
  }
}

void mvl_editor_deselect_all(mvl_editor* ed) {
  if (ed) ed->selection.clear();
}

uint32_t mvl_editor_selection_count(const mvl_editor* ed) { return ed ? ed->selection.size() : 0; }

uint32_t mvl_editor_selected(const mvl_editor* ed, uint32_t index) {
  if (!ed || index >= ed->selection.size()) return 0;
  return ed->selection.ids()[index];
}

int32_t mvl_editor_is_selected(const mvl_editor* ed, uint32_t id) { return ed && ed->selection.contains(id) ? 1 : 0; }

// Returns 1 and writes the outputs that are not null, or returns 0 and leaves them all untouched.
// The scale comes from the document even during a run.
int32_t mvl_editor_live_transform(const mvl_editor* ed, uint32_t id, mvl_vec3* position, mvl_quat* rotation,
                                  mvl_vec3* scale) {
  if (!ed) return 0;
  mvl_vec3 pos{0.0f, 0.0f, 0.0f};
  mvl_quat rot = mvl_quat_identity();
  mvl_vec3 world_scale{1.0f, 1.0f, 1.0f};
  // A node the document does not know has no world pose either.
  if (mvl_doc_world_transform(ed->doc, id, &pos, &rot, &world_scale) != MVL_OK) return 0;
  if (ed->play_state != kEditing) {
    // The simulation holds the pose now; a body sits at its collider's centre.
    mvl_node_desc d;
    if (mvl_doc_get(ed->doc, id, &d) != MVL_OK) return 0;
    mvl_world* world = editor_world(ed);
    const uint32_t entity = mvl_doc_sync_entity(ed->sync, id);
    const uint32_t body = entity ? mvl_scene_body(mvl_doc_sync_scene(ed->sync), entity) : 0;
    mvl_transform t;
    // During a run a node without a body has no live pose, so the call fails rather than falling
    // back to the document's pose.
    if (!world || !body || mvl_body_get(world, body, &t) != MVL_OK) return 0;
    rot = t.rotation;
    pos = t.position;
    // Takes the scaled and rotated collider centre off the body's position to get the node's
    // origin. With centre (0, 1, 0), scale 2 and no rotation, a body at (0, 5, 0) gives a node at
    // (0, 3, 0).
    if (!v_is_zero(d.center)) pos = v_sub(pos, q_rotate(rot, v_mul(d.center, world_scale)));
  }
  if (position) *position = pos;
  if (rotation) *rotation = rot;
  if (scale) *scale = world_scale;
  return 1;
}

int32_t mvl_editor_live_position(const mvl_editor* ed, uint32_t id, mvl_vec3* position) {
  if (!position) return 0;
  return mvl_editor_live_transform(ed, id, position, nullptr, nullptr);
}

mvl_vec3 mvl_editor_selection_center(const mvl_editor* ed) {
  mvl_vec3 sum{0.0f, 0.0f, 0.0f};
  if (!ed) return sum;
  uint32_t n = 0;
  for (uint32_t id : ed->selection.ids()) {
    mvl_vec3 p;
    // Nodes without a live pose count neither in the sum nor in n, so they don't drag the average
    // towards the origin; if none has one, the result is the zero vector.
    if (mvl_editor_live_transform(ed, id, &p, nullptr, nullptr)) {
      sum = v_add(sum, p);
      ++n;
    }
  }
  return n ? mvl_vec3{sum.x / float(n), sum.y / float(n), sum.z / float(n)} : sum;
}
