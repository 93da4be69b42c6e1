// The node table's child index: every live node sits in the sibling list of
// the entry its parent field names, by ascending id, so the walks below a
// node (restamping, deleting, the hierarchy order, a node's children) cost
// its subtree instead of a scan of the whole table per node.
#include <string>

#include "engine/doc_internal.h"
#include "engine/mvl_math_internal.h"

namespace mvldoc {

Node& NodeTable::put(uint32_t id, const mvl_node_desc& d) {
  {
    Node& n = (*this)[id];
    const bool same_place = n.live && n.desc.parent == d.parent;
    n.desc = d;
    if (same_place) return n;
    if (n.live) unlink(id);
    n.live = 1;
  }
  link(id);
  return at(id);
}

void NodeTable::kill(uint32_t id) {
  auto it = find(id);
  if (it == end() || !it->second.live) return;
  unlink(id);
  it->second.live = 0;
}

// Sorted insertion, from whichever end the id lies beyond: new ids append,
// and an undo that puts siblings back in descending order prepends.
void NodeTable::link(uint32_t id) {
  const uint32_t parent = at(id).desc.parent;
  // A node that names itself is in no list: no walk from the top reaches it.
  if (parent == 0 || parent == id) return;
  (*this)[parent];  // a parent entry made now would move the child's
  Node& c = at(id);
  Node& p = at(parent);
  c.linked_parent = parent;
  c.prev_sibling = c.next_sibling = 0;
  if (p.first_child == 0) {
    p.first_child = p.last_child = id;
    return;
  }
  if (id > p.last_child) {
    at(p.last_child).next_sibling = id;
    c.prev_sibling = p.last_child;
    p.last_child = id;
    return;
  }
  uint32_t after = 0, before = p.first_child;
  while (before != 0 && before < id) {
    after = before;
    before = at(before).next_sibling;
  }
  c.prev_sibling = after;
  c.next_sibling = before;
  if (after != 0) {
    at(after).next_sibling = id;
  } else {
    p.first_child = id;
  }
  if (before != 0) {
    at(before).prev_sibling = id;
  } else {
    p.last_child = id;
  }
}

void NodeTable::unlink(uint32_t id) {
  Node& c = at(id);
  if (c.linked_parent == 0) return;
  Node& p = at(c.linked_parent);
  if (c.prev_sibling != 0) {
    at(c.prev_sibling).next_sibling = c.next_sibling;
  } else {
    p.first_child = c.next_sibling;
  }
  if (c.next_sibling != 0) {
    at(c.next_sibling).prev_sibling = c.prev_sibling;
  } else {
    p.last_child = c.prev_sibling;
  }
  c.linked_parent = c.prev_sibling = c.next_sibling = 0;
}

void NodeTable::rebuild_index() {
  std::vector<uint32_t> missing;
  for (Entry& e : entries_) {
    Node& n = e.second;
    n.first_child = n.last_child = n.prev_sibling = n.next_sibling = n.linked_parent = 0;
    const uint32_t parent = n.desc.parent;
    if (n.live && parent != 0 && parent != e.first && find(parent) == end()) missing.push_back(parent);
  }
  for (uint32_t id : missing) (*this)[id];
  // Ascending ids: every link appends.
  for (Entry& e : entries_) {
    if (e.second.live) link(e.first);
  }
}

bool NodeTable::validate(std::string* why) const {
  const auto fail = [&](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  size_t listed = 0;
  for (const Entry& e : entries_) {
    const Node& p = e.second;
    uint32_t previous = 0;
    for (uint32_t c = p.first_child; c != 0;) {
      auto it = find(c);
      if (it == end()) return fail("child " + std::to_string(c) + " of " + std::to_string(e.first) + " has no entry");
      const Node& n = it->second;
      if (!n.live || n.desc.parent != e.first || n.linked_parent != e.first) {
        return fail("node " + std::to_string(c) + " is listed under " + std::to_string(e.first) + " but is not its live child");
      }
      if (c <= previous || n.prev_sibling != previous) {
        return fail("the list of " + std::to_string(e.first) + " is out of order at " + std::to_string(c));
      }
      if (++listed > entries_.size()) return fail("a sibling list loops");
      previous = c;
      c = n.next_sibling;
    }
    if (p.last_child != previous) return fail("the last child of " + std::to_string(e.first) + " is wrong");
  }
  size_t children = 0;
  for (const Entry& e : entries_) {
    const Node& n = e.second;
    const bool has_parent = n.live && n.desc.parent != 0 && n.desc.parent != e.first;
    if (has_parent && find(n.desc.parent) == end()) {
      return fail("node " + std::to_string(e.first) + " names a parent without an entry");
    }
    if (has_parent != (n.linked_parent != 0)) {
      return fail("node " + std::to_string(e.first) + (has_parent ? " is in no list" : " is listed but has no parent"));
    }
    children += has_parent;
  }
  if (children != listed) return fail("the lists hold " + std::to_string(listed) + " of " + std::to_string(children));
  return true;
}

bool validate(const mvl_doc* doc, std::string* why) { return doc == nullptr || doc->nodes.validate(why); }

Pose compose(const Pose& parent, const mvl_node_desc& d) {
  Pose p;
  const mvl_vec3 scaled = {parent.scale.x * d.pos.x, parent.scale.y * d.pos.y, parent.scale.z * d.pos.z};
  const mvl_vec3 r = mvl::q_rotate(parent.rot, scaled);
  p.pos = {parent.pos.x + r.x, parent.pos.y + r.y, parent.pos.z + r.z};
  p.rot = mvl::q_mul(parent.rot, d.rot);
  p.scale = {parent.scale.x * d.scale.x, parent.scale.y * d.scale.y, parent.scale.z * d.scale.z};
  return p;
}

Pose world_pose(const NodeTable& nodes, uint32_t id) {
  std::vector<const mvl_node_desc*> chain;
  const size_t limit = nodes.size() + 1;
  for (uint32_t at = id; chain.size() < limit;) {
    auto it = nodes.find(at);
    if (at == 0 || it == nodes.end() || !it->second.live) break;
    chain.push_back(&it->second.desc);
    at = it->second.desc.parent;
  }
  Pose p;
  for (size_t i = chain.size(); i-- > 0;) p = compose(p, *chain[i]);
  return p;
}

}  // namespace mvldoc
