// The node table, its queries, the hierarchy rules, world transforms and the
// mutators. What a mutator records for undo is in doc_transactions.cpp.
#include <cmath>
#include <cstring>
#include <new>

#include "engine/doc_internal.h"
#include "engine/mvl_math_internal.h"

namespace mvldoc {

// Id 0 stands for no node. A removed node can keep its entry in the table with live off, so
// finding the id is not enough and the flag is tested too.
bool is_live(const NodeTable& nodes, uint32_t id) {
  if (id == 0) return false;
  auto it = nodes.find(id);
  return it != nodes.end() && it->second.live;
}

// Breadth first: the top-level nodes, then their children, then the children's children. With 1
// and 3 at the top, 2 under 1 and 4 under 2, the order is 1, 3, 2, 4. A live node whose parent is
// missing or dead counts as top-level here, so it is still listed.
std::vector<uint32_t> hierarchy_order(const NodeTable& nodes) {
  std::vector<uint32_t> order;
  for (const auto& [id, n] : nodes) {
    if (n.live && !is_live(nodes, n.desc.parent)) order.push_back(id);
  }
  // Equal sizes mean that every entry is live and top-level, so there are no children to look up.
  if (order.size() == nodes.size()) return order;
  // Every listed node reaches its children once: a node is in one list, and
  // a node inside a parent cycle is never reached from the top level.
  for (size_t i = 0; i < order.size(); ++i) {
    // The list grows while it is walked. The loop goes by index and reads the size afresh, because
    // push_back may move the storage and would invalidate iterators.
    nodes.for_children(order[i], [&](uint32_t child) { order.push_back(child); });
  }
  return order;
}

std::string field_text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// Clears the whole field first, because desc_equal compares bytes and a leftover tail would make
// equal texts differ. The text is cut to leave a terminator: width 8 and length 10 keep 7 bytes.
// The width must be at least 1, or width - 1 wraps.
void set_field_text(char* field, size_t width, const char* text, size_t length) {
  std::memset(field, 0, width);
  if (length > width - 1) length = width - 1;
  if (length) std::memcpy(field, text, length);
}

namespace {

bool finite3(const mvl_vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void terminate_texts(mvl_node_desc& d) {
  d.name[sizeof d.name - 1] = '\0';
  d.asset[sizeof d.asset - 1] = '\0';
}

// Walks up from `parent` through live parents; true when it meets `id`.
bool would_cycle(const NodeTable& nodes, uint32_t id, uint32_t parent) {
  // A chain without repeats is no longer than the table, so the limit ends the walk when it enters
  // a loop of parents that does not contain id.
  const size_t limit = nodes.size() + 1;
  uint32_t at = parent;
  for (size_t steps = 0; steps < limit; ++steps) {
    if (at == id) return true;
    auto it = nodes.find(at);
    if (at == 0 || it == nodes.end() || !it->second.live) return false;
    at = it->second.desc.parent;
  }
  return false;
}

}  // namespace

bool desc_is_finite(const mvl_node_desc& d) {
  return finite3(d.pos) && std::isfinite(d.rot.x) && std::isfinite(d.rot.y) && std::isfinite(d.rot.z) &&
         std::isfinite(d.rot.w) && finite3(d.scale) && finite3(d.extent) && finite3(d.center) &&
         std::isfinite(d.density) && std::isfinite(d.friction) && std::isfinite(d.restitution) &&
         finite3(d.rextent) && finite3(d.color) && std::isfinite(d.roughness) && std::isfinite(d.emissive);
}

// Compares bits, not values: 0.0 and -0.0 differ, and so do two names with different bytes after
// the terminator.
bool desc_equal(const mvl_node_desc& a, const mvl_node_desc& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace mvldoc

using mvldoc::is_live;

// The memset also clears padding and text tails, which desc_equal compares. Parent 0 makes the
// node top-level; rotation and scale need their own values, since all zeros would be no rotation
// and a collapsed node.
mvl_node_desc* mvl_node_desc_default(mvl_node_desc* d) {
  if (!d) return d;
  std::memset(d, 0, sizeof *d);
  d->rot = {0.0f, 0.0f, 0.0f, 1.0f};
  d->scale = {1.0f, 1.0f, 1.0f};
  d->extent = {0.5f, 0.5f, 0.5f};
  d->mesh = MVL_NODE_NO_MESH;
  d->roughness = 1.0f;
  return d;
}

mvl_doc* mvl_doc_create() { return new (std::nothrow) mvl_doc(); }

void mvl_doc_destroy(mvl_doc* doc) { delete doc; }

// Drops the undo history and an open transaction along with the nodes. Ids start again at 1, so an
// id kept from before may later name a different node. The revision moves on instead of going back
// to 0, so a reader that remembers the old one sees a change.
void mvl_doc_clear(mvl_doc* doc) {
  if (!doc) return;
  doc->nodes.clear();
  mvldoc::clear_history(doc);
  doc->depth = 0;
  doc->tx_name.clear();
  doc->before.clear();
  doc->touched.clear();
  doc->next_id = 1;
  ++doc->counter;
  ++doc->revision;
}

int32_t mvl_doc_get(const mvl_doc* doc, uint32_t id, mvl_node_desc* out) {
  if (!doc || !out || !is_live(doc->nodes, id)) return MVL_ERR_HANDLE;
  *out = doc->nodes.at(id).desc;
  return MVL_OK;
}

int32_t mvl_doc_valid(const mvl_doc* doc, uint32_t id) { return doc && is_live(doc->nodes, id) ? 1 : 0; }

uint32_t mvl_doc_parent(const mvl_doc* doc, uint32_t id) {
  return doc && is_live(doc->nodes, id) ? doc->nodes.at(id).desc.parent : 0;
}

// Counts live entries, since the table's size includes removed nodes.
uint32_t mvl_doc_count(const mvl_doc* doc) {
  if (!doc) return 0;
  uint32_t n = 0;
  for (const auto& entry : doc->nodes) n += entry.second.live;
  return n;
}

// A null out returns the full count; otherwise at most max ids are written and their number
// returned, so a result equal to max may be a cut list. Running out of memory gives 0, like an
// empty document.
uint32_t mvl_doc_nodes(const mvl_doc* doc, uint32_t* out, uint32_t max) {
  if (!doc) return 0;
  try {
    const std::vector<uint32_t> order = mvldoc::hierarchy_order(doc->nodes);
    if (!out) return uint32_t(order.size());
    const uint32_t n = order.size() < max ? uint32_t(order.size()) : max;
    for (uint32_t i = 0; i < n; ++i) out[i] = order[i];
    return n;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

uint32_t mvl_doc_children(const mvl_doc* doc, uint32_t parent, uint32_t* out, uint32_t max) {
  if (!doc) return 0;
  uint32_t n = 0;
  const auto take = [&](uint32_t id) {
    if (out && n >= max) return;
    if (out) out[n] = id;
    ++n;
  };
  if (parent != 0) {
    doc->nodes.for_children(parent, take);
    return n;
  }
  // Takes just the nodes whose stored parent is 0, a narrower test than the top level of
  // hierarchy_order.
  for (const auto& [id, node] : doc->nodes) {
    if (node.live && node.desc.parent == 0) take(id);
  }
  return n;
}

uint32_t mvl_doc_find(const mvl_doc* doc, const char* name) {
  if (!doc || !name) return 0;
  try {
    const size_t len = std::strlen(name);
    for (uint32_t id : mvldoc::hierarchy_order(doc->nodes)) {
      const mvl_node_desc& d = doc->nodes.at(id).desc;
      // A name too long for the field matches nothing rather than its cut form. An empty name
      // finds the first unnamed node.
      if (len < sizeof d.name && strnlen(d.name, sizeof d.name) == len && std::memcmp(d.name, name, len) == 0) {
        return id;
      }
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

int32_t mvl_doc_world_transform(const mvl_doc* doc, uint32_t id, mvl_vec3* pos, mvl_quat* rot, mvl_vec3* scale) {
  if (!doc || !is_live(doc->nodes, id)) return MVL_ERR_HANDLE;
  try {
    const mvldoc::Pose p = mvldoc::world_pose(doc->nodes, id);
    if (pos) *pos = p.pos;
    if (rot) *rot = p.rot;
    if (scale) *scale = p.scale;
  } catch (const std::bad_alloc&) {
    return MVL_ERR_CREATE;
  }
  return MVL_OK;
}

uint64_t mvl_doc_revision(const mvl_doc* doc) { return doc ? doc->revision : 0; }

// All refusals come before the transaction opens, so a rejected description changes nothing and
// leaves no step.
int32_t mvl_doc_set(mvl_doc* doc, uint32_t id, const mvl_node_desc* d) {
  if (!doc || !d || !is_live(doc->nodes, id)) return MVL_ERR_HANDLE;
  if (d->parent != 0 && !is_live(doc->nodes, d->parent)) return MVL_ERR_ARGUMENT;
  if (mvldoc::would_cycle(doc->nodes, id, d->parent)) return MVL_ERR_ARGUMENT;
  // A non-finite value would make a scene file that no reader accepts.
  if (!mvldoc::desc_is_finite(*d)) return MVL_ERR_ARGUMENT;
  // A copy only when a text needs its end: a drag writes thousands of these.
  mvl_node_desc terminated;
  const mvl_node_desc* next = d;
  if (d->name[sizeof d->name - 1] != '\0' || d->asset[sizeof d->asset - 1] != '\0') {
    terminated = *d;
    mvldoc::terminate_texts(terminated);
    next = &terminated;
  }
  // Writing the same bytes again succeeds without opening a transaction.
  if (mvldoc::desc_equal(doc->nodes.at(id).desc, *next)) return MVL_OK;
  try {
    mvl_doc_begin(doc, "Edit");
    // The node is touched before it is written, so that undo gets the old state.
    mvldoc::touch(doc, id);
    doc->nodes.put(id, *next);
    // The node and its children's world transforms, which move with it.
    mvldoc::bump_subtree(doc, id);
    mvl_doc_commit(doc);
  } catch (const std::bad_alloc&) {
    mvl_doc_abort(doc);
    return MVL_ERR_CREATE;
  }
  return MVL_OK;
}

namespace mvldoc {
namespace {

// mvl_doc_set of the node's own description with one pose field replaced,
// written in place: the same refusals and the same step, without copying
// and comparing the whole 540-byte description (a drag writes thousands).
template <typename T>
int32_t set_pose_field(mvl_doc* doc, uint32_t id, T mvl_node_desc::*field, const T& value, bool finite) {
  const uint32_t parent = doc->nodes.at(id).desc.parent;
  if (parent != 0 && !is_live(doc->nodes, parent)) return MVL_ERR_ARGUMENT;
  if (would_cycle(doc->nodes, id, parent)) return MVL_ERR_ARGUMENT;
  if (!finite) return MVL_ERR_ARGUMENT;
  // The same bitwise test as desc_equal, on the one field.
  if (std::memcmp(&(doc->nodes.at(id).desc.*field), &value, sizeof value) == 0) return MVL_OK;
  try {
    mvl_doc_begin(doc, "Edit");
    touch(doc, id);
    // Writing past put is possible because a pose field does not change the node's parent.
    doc->nodes.at(id).desc.*field = value;
    bump_subtree(doc, id);
    mvl_doc_commit(doc);
  } catch (const std::bad_alloc&) {
    mvl_doc_abort(doc);
    return MVL_ERR_CREATE;
  }
  return MVL_OK;
}

}  // namespace
}  // namespace mvldoc

// Undoes the parent's pose in reverse: subtract its position, turn back its rotation, divide by
// its scale. With an unrotated parent at (10, 0, 0) of scale 2, world (14, 0, 0) becomes local (2,
// 0, 0). Without a live parent the world value is the local one.
int32_t mvl_doc_set_world_position(mvl_doc* doc, uint32_t id, mvl_vec3 world) {
  if (!doc || !is_live(doc->nodes, id)) return MVL_ERR_HANDLE;
  const uint32_t parent = doc->nodes.at(id).desc.parent;
  mvl_vec3 local = world;
  if (is_live(doc->nodes, parent)) {
    try {
      const mvldoc::Pose p = mvldoc::world_pose(doc->nodes, parent);
      local = mvl::q_rotate(mvl::q_conj(p.rot), {world.x - p.pos.x, world.y - p.pos.y, world.z - p.pos.z});
      // An axis the parent squashes to zero keeps its undivided value.
      if (p.scale.x != 0.0f) local.x /= p.scale.x;
      if (p.scale.y != 0.0f) local.y /= p.scale.y;
      if (p.scale.z != 0.0f) local.z /= p.scale.z;
    } catch (const std::bad_alloc&) {
      return MVL_ERR_CREATE;
    }
  }
  // The local value is checked, not the world one, because dividing by a tiny scale can overflow
  // to infinity.
  return mvldoc::set_pose_field(doc, id, &mvl_node_desc::pos, local, mvldoc::finite3(local));
}

int32_t mvl_doc_set_world_rotation(mvl_doc* doc, uint32_t id, mvl_quat world) {
  if (!doc || !is_live(doc->nodes, id)) return MVL_ERR_HANDLE;
  const uint32_t parent = doc->nodes.at(id).desc.parent;
  mvl_quat local = world;
  if (is_live(doc->nodes, parent)) {
    try {
      // Parent times local must give world, so the parent's inverse goes on the left. The
      // conjugate is the inverse only for a unit quaternion. A parent turned 30 degrees and a
      // world turn of 90 about the same axis leave 60.
      local = mvl::q_mul(mvl::q_conj(mvldoc::world_pose(doc->nodes, parent).rot), world);
    } catch (const std::bad_alloc&) {
      return MVL_ERR_CREATE;
    }
  }
  const bool finite = std::isfinite(local.x) && std::isfinite(local.y) && std::isfinite(local.z) && std::isfinite(local.w);
  return mvldoc::set_pose_field(doc, id, &mvl_node_desc::rot, local, finite);
}

// Keeps the local pose, so the node moves in the world: local (1, 0, 0) under a parent at (10, 0,
// 0) stands at world (1, 0, 0) once the parent is 0. The outer transaction names the step
// "Reparent" instead of "Edit", and mvl_doc_set decides the refusals.
int32_t mvl_doc_set_parent(mvl_doc* doc, uint32_t id, uint32_t parent) {
  if (!doc || !is_live(doc->nodes, id)) return MVL_ERR_HANDLE;
  mvl_node_desc d = doc->nodes.at(id).desc;
  d.parent = parent;
  mvl_doc_begin(doc, "Reparent");
  const int32_t r = mvl_doc_set(doc, id, &d);
  mvl_doc_commit(doc);
  return r;
}

uint32_t mvl_doc_add(mvl_doc* doc, const mvl_node_desc* d) {
  if (!doc || !d) return 0;
  if (d->parent != 0 && !is_live(doc->nodes, d->parent)) return 0;
  if (!mvldoc::desc_is_finite(*d)) return 0;
  // The last id is never handed out, so the next id cannot wrap to 0.
  if (doc->next_id == 0 || doc->next_id == 0xFFFFFFFFu) return 0;
  try {
    mvl_doc_begin(doc, "Add");
    const uint32_t id = doc->next_id++;
    mvldoc::touch(doc, id);
    mvl_node_desc next = *d;
    mvldoc::terminate_texts(next);
    // A new id has no children yet, so stamping this node is enough and no subtree needs a bump.
    doc->stamp(doc->nodes.put(id, next));
    mvl_doc_commit(doc);
    return id;
  } catch (const std::bad_alloc&) {
    mvl_doc_abort(doc);
    return 0;
  }
}

int32_t mvl_doc_remove(mvl_doc* doc, uint32_t id) {
  if (!doc || !is_live(doc->nodes, id)) return MVL_ERR_HANDLE;
  try {
    // The whole subtree is gathered before the first kill, so the search runs on an unchanged
    // table. The seen set keeps a loop of parents from adding a node twice.
    std::vector<uint32_t> doomed = {id};
    std::unordered_set<uint32_t> seen = {id};
    for (size_t i = 0; i < doomed.size(); ++i) {
      doc->nodes.for_children(doomed[i], [&](uint32_t child) {
        if (seen.insert(child).second) doomed.push_back(child);
      });
    }
    mvl_doc_begin(doc, "Delete");
    doc->before.reserve(doc->before.size() + doomed.size());
    for (uint32_t victim : doomed) {
      mvldoc::touch(doc, victim);
      // The entry stays in the table after kill, which the at() on the next line relies on.
      doc->nodes.kill(victim);
      doc->stamp(doc->nodes.at(victim));
    }
    mvl_doc_commit(doc);
  } catch (const std::bad_alloc&) {
    mvl_doc_abort(doc);
    return MVL_ERR_CREATE;
  }
  return MVL_OK;
}
