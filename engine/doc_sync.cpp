// The document synchroniser: node records, the in-place versus respawn rule,
// spawning with the collider centre and render offset, and pulling simulated
// poses back into the document.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/doc_internal.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_math_internal.h"
#include "engine/scene_internal.h"

namespace mvl {
namespace {

// What the synchroniser made for one node, and from what.
struct Live {
  uint32_t entity = 0;
  uint32_t body = 0;    // 0: render-only
  uint64_t synced = 0;  // the node's change stamp at the last apply that handled it
  // What the entity and body were made from. An in-place update changes
  // none of the fields that decide a respawn (they were found equal), so it
  // keeps only the name up to date; the pose and looks are never read back.
  mvl_node_desc desc{};
  mvl_vec3 world_scale{1.0f, 1.0f, 1.0f};  // the sizes were made for this scale
  std::vector<mvl_render_part> parts;
};

// The node's pose in the world, as the document computes it.
struct WorldPose {
  mvl_vec3 position{0.0f, 0.0f, 0.0f};
  mvl_quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  mvl_vec3 scale{1.0f, 1.0f, 1.0f};
};

template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Collider half extents after the node's world scale.
mvl_vec3 scaled_he(int32_t shape, mvl_vec3 e, mvl_vec3 s) {
  const mvl_vec3 a{std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
  switch (shape) {
    case kShapeSphere: return {e.x * a.x, e.y, e.z};  // only the radius scales, with x
    case kShapeCapsule:
    case kShapeCylinder: return {e.x * a.x, e.y * a.y, e.z};
    default: return v_mul(e, a);
  }
}

bool render_only(const mvl_node_desc& d) { return d.nobody != 0 || (d.nocollider != 0 && d.norigidbody != 0); }

// A text field of a fixed width, never read past it.
std::string field(const char* text, size_t width) { return std::string(text, strnlen(text, width)); }

bool same_text(const char* a, const char* b, size_t width) { return std::strncmp(a, b, width) == 0; }

// The mesh handed to the entity: an asset's first part, else the node's own
// id, else the shape's built-in mesh. The asset marker is never an id.
int32_t entity_mesh(const mvl_node_desc& d, const std::vector<mvl_render_part>& parts) {
  if (!parts.empty()) return int32_t(parts.front().mesh);
  if (d.mesh == MVL_NODE_NO_MESH || d.mesh == MVL_NODE_ASSET_MESH) return int32_t(builtin_shape_mesh(uint32_t(d.shape)));
  return int32_t(d.mesh);
}

// Where the body of a node sits: at the collider centre, which is given in
// the node's scaled local frame. Render-only entities sit at the node origin.
mvl_vec3 body_position(const mvl_node_desc& d, const WorldPose& w) {
  if (render_only(d) || v_is_zero(d.center)) return w.position;
  return v_add(w.position, q_rotate(w.rotation, v_mul(d.center, w.scale)));
}

// Everything whose change needs new colliders or new render parts. The
// listed fields compare bit for bit, the three material numbers as floats
// (so a NaN always counts as a change).
bool can_update_in_place(const Live& r, const mvl_node_desc& d, const WorldPose& w,
                         const std::vector<mvl_render_part>& parts) {
  const mvl_node_desc& o = r.desc;
  if (r.parts.size() != parts.size()) return false;
  if (!parts.empty() && std::memcmp(r.parts.data(), parts.data(), parts.size() * sizeof(mvl_render_part)) != 0)
    return false;
  return same_text(o.asset, d.asset, sizeof(d.asset)) && same_bits(o.rextent, d.rextent) &&
         same_bits(o.center, d.center) && o.shape == d.shape && o.motion == d.motion && o.nobody == d.nobody &&
         o.nocollider == d.nocollider && o.norigidbody == d.norigidbody && o.trigger == d.trigger &&
         o.nosleep == d.nosleep && same_bits(o.extent, d.extent) && same_bits(o.scale, d.scale) &&
         // A scaled ancestor changes the colliders as much as the node's own scale.
         same_bits(r.world_scale, w.scale) && o.density == d.density && o.friction == d.friction &&
         o.restitution == d.restitution;
}

}  // namespace
}  // namespace mvl

struct mvl_doc_sync {
  mvl_doc* doc = nullptr;
  mvl_scene* scene = nullptr;
  mvl_world* world = nullptr;
  mvl_asset_resolver resolver = nullptr;
  void* user = nullptr;
  std::unordered_map<uint32_t, mvl::Live> records;        // node id -> record
  std::unordered_map<uint32_t, uint32_t> node_of_entity;  // entity id -> node id
  std::unordered_map<uint32_t, uint32_t> node_of_body;    // body handle -> node id
  std::vector<uint32_t> order;                            // hierarchy order, reused
  std::unordered_map<uint32_t, mvldoc::Pose> poses;       // world poses of one apply's parents, reused
  std::vector<uint32_t> chain;                            // the walk up to a known pose, reused
  uint8_t reset = 0;
  uint8_t run = 0;  // the world simulates: bound bodies keep their poses and velocities
};

namespace {

using mvl::Live;
using mvl::WorldPose;

WorldPose world_pose(const mvl_doc* doc, uint32_t id) {
  WorldPose w;
  mvl_doc_world_transform(doc, id, &w.position, &w.rotation, &w.scale);
  return w;
}

// The world pose within one apply, which visits parents before children: a
// node's pose comes from its parent's as this apply already knows it, so a
// deep chain costs each link once instead of once per node below it. The
// arithmetic is the document's own, step for step.
WorldPose pose_in_apply(mvl_doc_sync* y, uint32_t id) {
  const mvldoc::NodeTable& nodes = y->doc->nodes;
  std::vector<uint32_t>& chain = y->chain;  // from id up to the first known pose or the top
  chain.clear();
  mvldoc::Pose p;
  for (uint32_t at = id; chain.size() <= nodes.size();) {
    auto known = y->poses.find(at);
    if (known != y->poses.end()) {
      p = known->second;
      break;
    }
    if (!mvldoc::is_live(nodes, at)) break;
    chain.push_back(at);
    at = nodes.at(at).desc.parent;
  }
  // Only a pose that a child will ask for is kept.
  for (size_t i = chain.size(); i-- > 0;) {
    const mvldoc::Node& n = nodes.at(chain[i]);
    p = mvldoc::compose(p, n.desc);
    if (n.first_child != 0) y->poses[chain[i]] = p;
  }
  WorldPose w;
  w.position = p.pos;
  w.rotation = p.rot;
  w.scale = p.scale;
  return w;
}

// Two calls: count, then fill. Whatever the resolver says beyond the count
// it gave first is not trusted.
std::vector<mvl_render_part> resolve_asset_of(const mvl_doc_sync* y, const mvl_node_desc& d) {
  std::vector<mvl_render_part> parts;
  if (!y->resolver || d.asset[0] == '\0') return parts;
  const std::string asset = mvl::field(d.asset, sizeof(d.asset));
  const int32_t n = y->resolver(asset.c_str(), nullptr, 0, y->user);
  if (n <= 0) return parts;
  parts.resize(size_t(n));
  const int32_t m = y->resolver(asset.c_str(), parts.data(), uint32_t(n), y->user);
  parts.resize(m > 0 ? std::min(size_t(m), size_t(n)) : 0);
  return parts;
}

void forget(mvl_doc_sync* y, uint32_t node) {
  auto it = y->records.find(node);
  if (it == y->records.end()) return;
  y->node_of_entity.erase(it->second.entity);
  if (it->second.body) y->node_of_body.erase(it->second.body);
  mvl_scene_remove(y->scene, it->second.entity);
  y->records.erase(it);
}

// Black means "automatic": a colour of the node's own, by its id, so that
// it looks the same after every save, load, undo or reordering.
mvl_vec3 node_color(uint32_t node, const mvl_node_desc& d) {
  return mvl::v_is_zero(d.color) ? mvl::auto_color(node) : d.color;
}

bool spawn(mvl_doc_sync* y, uint32_t node, const mvl_node_desc& d, const WorldPose& w,
           std::vector<mvl_render_part> parts, uint64_t stamp) {
  const mvl_vec3 S = w.scale;
  const bool drawn_only = mvl::render_only(d);
  mvl_entity_desc e;
  mvl_entity_desc_default(&e);
  e.body.shape = uint32_t(d.shape);
  e.body.motion = d.norigidbody ? 0u : uint32_t(d.motion);
  e.body.sensor = ((d.trigger || d.nocollider) && !drawn_only) ? 1u : 0u;
  e.body.size = mvl::scaled_he(d.shape, d.extent, S);
  e.body.position = mvl::body_position(d, w);
  e.body.rotation = w.rotation;
  if (!drawn_only && !mvl::v_is_zero(d.center)) {
    // The body sits at the collider centre; the mesh is drawn back at the node.
    const mvl_vec3 c = mvl::v_mul(d.center, S);
    e.render_offset = {-c.x, -c.y, -c.z};
  }
  if (!mvl::v_is_zero(d.rextent)) {
    const mvl_vec3 r = mvl::scaled_he(d.shape, d.rextent, S);
    switch (d.shape) {
      case mvl::kShapeSphere:
      case mvl::kShapeCapsule: e.render_scale = {r.x, r.x, r.x}; break;
      case mvl::kShapeCylinder: e.render_scale = {r.x, r.y, r.x}; break;
      default: e.render_scale = r; break;
    }
  }
  e.body.density = d.density;
  e.body.friction = d.friction;
  e.body.restitution = d.restitution;
  e.body.no_sleep = d.nosleep ? 1u : 0u;
  e.body.user_tag = d.user;
  e.mesh = mvl::entity_mesh(d, parts);
  if (!parts.empty()) {
    e.material = parts.front().material;
    e.render_scale = S;  // the parts carry their own sizes
  }
  e.color = node_color(node, d);
  e.roughness = d.roughness;
  e.emissive = d.emissive;
  e.render_flags = d.rflags;
  e.hidden = d.hidden;
  const std::string name = mvl::field(d.name, sizeof(d.name));
  e.name = name.empty() ? nullptr : name.c_str();

  const uint32_t entity = drawn_only ? mvl_scene_spawn_render(y->scene, &e) : mvl_scene_spawn(y->scene, &e);
  if (!entity) return false;
  if (!parts.empty()) mvl_scene_set_parts(y->scene, entity, parts.data(), uint32_t(parts.size()));

  Live r;
  r.entity = entity;
  r.body = mvl_scene_body(y->scene, entity);
  r.synced = stamp;
  r.desc = d;
  r.world_scale = S;
  r.parts = std::move(parts);
  const uint32_t body = r.body;
  y->records[node] = std::move(r);
  y->node_of_entity[entity] = node;
  if (body) y->node_of_body[body] = node;
  return true;
}

// Whether this apply leaves the simulated bodies where the world has them. A
// reset asks for the document's poses, so it wins over the run mode.
bool world_owns_poses(const mvl_doc_sync* y) { return y->run && !y->reset; }

void update_in_place(mvl_doc_sync* y, uint32_t node, Live& r, const mvl_node_desc& d, const WorldPose& w,
                     uint64_t stamp) {
  if (!r.body || !world_owns_poses(y)) mvl_scene_set_transform(y->scene, r.entity, mvl::body_position(d, w), w.rotation);
  if (y->reset && r.body) mvl_body_set_velocity(y->world, r.body, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  mvl_scene_set_color(y->scene, r.entity, node_color(node, d));
  mvl_scene_set_visible(y->scene, r.entity, d.hidden == 0);
  mvl_scene_set_render(y->scene, r.entity, mvl::entity_mesh(d, r.parts), d.roughness, d.emissive, d.rflags);
  // The entity's name changes only here: a drag leaves it alone.
  if (std::memcmp(r.desc.name, d.name, sizeof d.name) != 0) {
    const std::string name = mvl::field(d.name, sizeof(d.name));
    mvl_scene_set_name(y->scene, r.entity, name.c_str());
    std::memcpy(r.desc.name, d.name, sizeof d.name);
  }
  r.synced = stamp;
}

// New colliders for a node. While the world owns the poses the new body
// takes over the old one's: the node stays where the simulation has it (its
// origin, from the old body and the old collider centre) and keeps moving as
// it did.
void respawn(mvl_doc_sync* y, uint32_t node, const mvl_node_desc& d, WorldPose w, std::vector<mvl_render_part> parts,
             uint64_t stamp, size_t& seen) {
  const Live& old = y->records.at(node);
  mvl_transform t;
  mvl_vec3 linear{0.0f, 0.0f, 0.0f};
  mvl_vec3 angular{0.0f, 0.0f, 0.0f};
  const bool carry = world_owns_poses(y) && old.body && mvl_body_get(y->world, old.body, &t) == MVL_OK &&
                     mvl_body_get_velocity(y->world, old.body, &linear, &angular) == MVL_OK;
  if (carry) {
    w.position = t.position;
    if (!mvl::v_is_zero(old.desc.center))
      w.position = mvl::v_sub(w.position, mvl::q_rotate(t.rotation, mvl::v_mul(old.desc.center, old.world_scale)));
    w.rotation = t.rotation;
  }
  forget(y, node);
  if (!spawn(y, node, d, w, std::move(parts), stamp)) return;
  ++seen;
  const uint32_t body = y->records.at(node).body;
  if (carry && body) mvl_body_set_velocity(y->world, body, linear, angular);
}

// Hierarchy order holds at most every live node: one walk fills it.
void list_nodes(mvl_doc_sync* y) {
  const uint32_t n = mvl_doc_count(y->doc);
  y->order.resize(n);
  y->order.resize(mvl_doc_nodes(y->doc, y->order.data(), n));
}

}  // namespace

mvl_doc_sync* mvl_doc_sync_create(mvl_doc* d, mvl_scene* s) {
  if (!d || !s) return nullptr;
  try {
    mvl_doc_sync* y = new mvl_doc_sync;
    y->doc = d;
    y->scene = s;
    y->world = mvl_scene_world(s);
    return y;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void mvl_doc_sync_destroy(mvl_doc_sync* y) { delete y; }

void mvl_doc_sync_resolver(mvl_doc_sync* y, mvl_asset_resolver fn, void* user) {
  if (!y) return;
  y->resolver = fn;
  y->user = user;
  for (auto& [node, r] : y->records) r.synced = ~uint64_t(0);
}

mvl_scene* mvl_doc_sync_scene(const mvl_doc_sync* y) { return y ? y->scene : nullptr; }
mvl_doc* mvl_doc_sync_doc(const mvl_doc_sync* y) { return y ? y->doc : nullptr; }

uint32_t mvl_doc_sync_entity(const mvl_doc_sync* y, uint32_t node) {
  if (!y) return 0;
  auto it = y->records.find(node);
  return it == y->records.end() ? 0 : it->second.entity;
}

uint32_t mvl_doc_sync_node(const mvl_doc_sync* y, uint32_t entity) {
  if (!y) return 0;
  auto it = y->node_of_entity.find(entity);
  return it == y->node_of_entity.end() ? 0 : it->second;
}

uint32_t mvl_doc_sync_node_of_body(const mvl_doc_sync* y, uint32_t body) {
  if (!y || body == 0) return 0;
  auto it = y->node_of_body.find(body);
  return it == y->node_of_body.end() ? 0 : it->second;
}

void mvl_doc_sync_run(mvl_doc_sync* y, int32_t on) {
  if (y) y->run = on ? 1 : 0;
}

void mvl_doc_sync_reset(mvl_doc_sync* y) {
  if (!y) return;
  for (auto& [node, r] : y->records) r.synced = 0;
  y->reset = 1;
}

uint32_t mvl_doc_sync_apply(mvl_doc_sync* y) {
  if (!y) return 0;
  uint32_t count = 0;
  try {
    list_nodes(y);
    y->poses.clear();
    size_t seen = 0;  // records of listed (live) nodes
    for (const uint32_t id : y->order) {
      const uint64_t stamp = mvldoc::node_stamp(y->doc, id);
      auto it = y->records.find(id);
      if (it != y->records.end() && it->second.synced == stamp) {
        ++seen;
        continue;
      }
      // Read in place: nothing below writes the document.
      if (!mvldoc::is_live(y->doc->nodes, id)) continue;
      const mvl_node_desc& d = y->doc->nodes.at(id).desc;
      const WorldPose w = pose_in_apply(y, id);
      std::vector<mvl_render_part> parts = resolve_asset_of(y, d);
      if (it == y->records.end()) {
        if (spawn(y, id, d, w, std::move(parts), stamp)) {
          ++count;
          ++seen;
        }
        continue;
      }
      ++count;
      if (mvl::can_update_in_place(it->second, d, w, parts)) {
        update_in_place(y, id, it->second, d, w, stamp);
        ++seen;
      } else {
        respawn(y, id, d, w, std::move(parts), stamp, seen);
      }
    }
    // Records of nodes that died, forgotten in id order so that the scene's
    // free list (and with it the ids and colours handed out next) is the same
    // on every run. When every record was met above, none can be dead.
    if (seen != y->records.size()) {
      std::vector<uint32_t> dead;
      for (const auto& [node, r] : y->records)
        if (!mvl_doc_valid(y->doc, node)) dead.push_back(node);
      std::sort(dead.begin(), dead.end());
      for (const uint32_t node : dead) {
        forget(y, node);
        ++count;
      }
    }
  } catch (const std::bad_alloc&) {
    // What was applied stays applied; the rest is retried next time.
  }
  y->reset = 0;
  return count;
}

uint32_t mvl_doc_sync_pull(mvl_doc_sync* y, const char* name) {
  if (!y) return 0;
  uint32_t count = 0;
  mvl_doc_begin(y->doc, name ? name : "Apply simulation");
  try {
    list_nodes(y);
    // Parents first: each child is placed relative to its parent's pulled pose.
    for (const uint32_t id : y->order) {
      auto it = y->records.find(id);
      if (it == y->records.end() || !it->second.entity || !it->second.body) continue;
      mvl_transform t;
      if (mvl_body_get(y->world, it->second.body, &t) != MVL_OK) continue;
      mvl_node_desc d;
      if (mvl_doc_get(y->doc, id, &d) != MVL_OK) continue;
      mvl_vec3 pos = t.position;
      if (!mvl::v_is_zero(d.center)) {
        const WorldPose w = world_pose(y->doc, id);
        pos = mvl::v_sub(pos, mvl::q_rotate(t.rotation, mvl::v_mul(d.center, w.scale)));
      }
      mvl_doc_set_world_position(y->doc, id, pos);
      mvl_doc_set_world_rotation(y->doc, id, t.rotation);
      ++count;
    }
  } catch (const std::bad_alloc&) {
    // Commit what was written: it is one consistent step either way.
  }
  mvl_doc_commit(y->doc);
  // The bodies already stand where the document now says: the next apply
  // must not teleport them. Render-only records are left out of date on
  // purpose, so that one under a pulled parent follows it.
  for (auto& [node, r] : y->records)
    if (r.body) r.synced = mvldoc::node_stamp(y->doc, node);
  return count;
}
