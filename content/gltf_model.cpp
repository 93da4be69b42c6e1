// The model record: the glTF nodes as read, the scene walk that turns meshed
// nodes into model nodes with model-space and parent-relative poses, the
// summary, the queries, placement as render instances, and releasing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "content/gltf_internal.h"
#include "engine/mvl_math_internal.h"

namespace mvl::gltf {

using mvljson::Value;

// ---- matrices ----

namespace {

// Column-major storage makes the row the fast index: at(a, 0, 3) is m[12], the x translation.
float at(const M4& a, int r, int c) { return a.m[c * 4 + r]; }

}  // namespace

M4 m4_identity() {
  M4 a = {};
  a.m[0] = a.m[5] = a.m[10] = a.m[15] = 1.0f;
  return a;
}

// The product applies b first and then a, so a parent's matrix goes on the left and the local one
// on the right.
M4 m4_mul(const M4& a, const M4& b) {
  M4 o;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      o.m[c * 4 + r] = at(a, r, 0) * at(b, 0, c) + at(a, r, 1) * at(b, 1, c) + at(a, r, 2) * at(b, 2, c) +
                       at(a, r, 3) * at(b, 3, c);
    }
  }
  return o;
}

// Each of the first three columns is a rotated axis times that axis' scale. With q = (0, 0,
// 0.7071, 0.7071) and s = (2, 1, 1), m[0] is 0 and m[1] is 2, so the x axis becomes (0, 2, 0). The
// formula expects a unit quaternion; another length distorts the axes.
M4 m4_trs(const float t[3], const float q[4], const float s[3]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  M4 a = {};
  a.m[0] = s[0] * (1 - 2 * y * y - 2 * z * z);
  a.m[1] = s[0] * (2 * x * y + 2 * w * z);
  a.m[2] = s[0] * (2 * x * z - 2 * w * y);
  a.m[4] = s[1] * (2 * x * y - 2 * w * z);
  a.m[5] = s[1] * (1 - 2 * x * x - 2 * z * z);
  a.m[6] = s[1] * (2 * y * z + 2 * w * x);
  a.m[8] = s[2] * (2 * x * z + 2 * w * y);
  a.m[9] = s[2] * (2 * y * z - 2 * w * x);
  a.m[10] = s[2] * (1 - 2 * x * x - 2 * y * y);
  a.m[12] = t[0];
  a.m[13] = t[1];
  a.m[14] = t[2];
  a.m[15] = 1.0f;
  return a;
}

M4 m4_affine_inverse(const M4& a) {
  // Cofactors of the 3 x 3 part; row r, column c of the inverse is the
  // cofactor of (c, r) over the determinant.
  const float a00 = at(a, 0, 0), a01 = at(a, 0, 1), a02 = at(a, 0, 2);
  const float a10 = at(a, 1, 0), a11 = at(a, 1, 1), a12 = at(a, 1, 2);
  const float a20 = at(a, 2, 0), a21 = at(a, 2, 1), a22 = at(a, 2, 2);
  // The cofactors of the first row serve twice: for the determinant here and as the first column
  // of the inverse below.
  const float c00 = a11 * a22 - a12 * a21, c01 = a12 * a20 - a10 * a22, c02 = a10 * a21 - a11 * a20;
  const float det = a00 * c00 + a01 * c01 + a02 * c02;
  if (det > -1e-12f && det < 1e-12f) return m4_identity();
  const float inv = 1.0f / det;
  const float i[3][3] = {
      {c00 * inv, (a02 * a21 - a01 * a22) * inv, (a01 * a12 - a02 * a11) * inv},
      {c01 * inv, (a00 * a22 - a02 * a20) * inv, (a02 * a10 - a00 * a12) * inv},
      {c02 * inv, (a01 * a20 - a00 * a21) * inv, (a00 * a11 - a01 * a10) * inv},
  };
  M4 o = {};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) o.m[c * 4 + r] = i[r][c];
    // The inverse has to undo the translation after the 3 x 3 part, hence minus the inverted part
    // times it. For scale 2 and x translation 4 this gives 0.5 and -2, which takes x = 6 back to
    // 1.
    o.m[12 + r] = -(i[r][0] * a.m[12] + i[r][1] * a.m[13] + i[r][2] * a.m[14]);
  }
  o.m[15] = 1.0f;
  return o;
}

// Takes p as a point (w = 1), so the translation counts; the bottom row is not read and nothing is
// divided by it.
mvl_vec3 m4_point(const M4& a, mvl_vec3 p) {
  return {a.m[0] * p.x + a.m[4] * p.y + a.m[8] * p.z + a.m[12], a.m[1] * p.x + a.m[5] * p.y + a.m[9] * p.z + a.m[13],
          a.m[2] * p.x + a.m[6] * p.y + a.m[10] * p.z + a.m[14]};
}

// Column lengths become the scale and the normalised columns the rotation. Shear has no place in
// the three outputs, so a sheared matrix cannot be rebuilt exactly from them.
void m4_decompose(const M4& a, mvl_vec3& translation, mvl_quat& rotation, mvl_vec3& scale) {
  translation = {a.m[12], a.m[13], a.m[14]};
  float s[3];
  for (int c = 0; c < 3; ++c) {
    s[c] = std::sqrt(a.m[c * 4] * a.m[c * 4] + a.m[c * 4 + 1] * a.m[c * 4 + 1] + a.m[c * 4 + 2] * a.m[c * 4 + 2]);
  }
  const float det = at(a, 0, 0) * (at(a, 1, 1) * at(a, 2, 2) - at(a, 1, 2) * at(a, 2, 1)) -
                    at(a, 0, 1) * (at(a, 1, 0) * at(a, 2, 2) - at(a, 1, 2) * at(a, 2, 0)) +
                    at(a, 0, 2) * (at(a, 1, 0) * at(a, 2, 1) - at(a, 1, 1) * at(a, 2, 0));
  // A negative determinant means a mirrored matrix, which no rotation can express, so the flip is
  // put on x whichever axis had it. A mirror in y, diag(1, -1, 1), comes out as scale (-1, 1, 1)
  // with a half turn about z.
  if (det < 0.0f) s[0] = -s[0];
  scale = {s[0], s[1], s[2]};
  float R[3][3];
  for (int c = 0; c < 3; ++c) {
    // A column of length zero gives a zero column in R instead of a division by zero.
    const float k = s[c] != 0.0f ? 1.0f / s[c] : 0.0f;
    for (int r = 0; r < 3; ++r) R[r][c] = at(a, r, c) * k;
  }
  const float t = R[0][0] + R[1][1] + R[2][2];
  mvl_quat q;
  // Each branch solves for one quaternion component first, and its w is four times that component.
  // Choosing by the trace and then the largest diagonal entry keeps the divisor well away from
  // zero for a rotation matrix. The identity has t = 3, so w = 4 and q = (0, 0, 0, 1).
  if (t > 0.0f) {
    const float w = 2.0f * std::sqrt(t + 1.0f);
    q = {(R[2][1] - R[1][2]) / w, (R[0][2] - R[2][0]) / w, (R[1][0] - R[0][1]) / w, w / 4.0f};
  } else if (R[0][0] > R[1][1] && R[0][0] > R[2][2]) {
    const float w = 2.0f * std::sqrt(1.0f + R[0][0] - R[1][1] - R[2][2]);
    q = {w / 4.0f, (R[0][1] + R[1][0]) / w, (R[0][2] + R[2][0]) / w, (R[2][1] - R[1][2]) / w};
  } else if (R[1][1] > R[2][2]) {
    const float w = 2.0f * std::sqrt(1.0f + R[1][1] - R[0][0] - R[2][2]);
    q = {(R[0][1] + R[1][0]) / w, w / 4.0f, (R[1][2] + R[2][1]) / w, (R[0][2] - R[2][0]) / w};
  } else {
    const float w = 2.0f * std::sqrt(1.0f + R[2][2] - R[0][0] - R[1][1]);
    q = {(R[0][2] + R[2][0]) / w, (R[1][2] + R[2][1]) / w, w / 4.0f, (R[1][0] - R[0][1]) / w};
  }
  // Columns that are not perpendicular give a q that is not of unit length, so it is normalised. A
  // length near zero, or NaN, fails the test and gives the identity rotation.
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  rotation = len > 1e-8f ? mvl_quat{q.x / len, q.y / len, q.z / len, q.w / len} : mvl_quat{0.0f, 0.0f, 0.0f, 1.0f};
}

M4 RawNode::local() const {
  if (has_matrix) {
    M4 a;
    std::memcpy(a.m, matrix, sizeof a.m);
    return a;
  }
  return m4_trs(translation, rotation, scale);
}

// ---- reading the nodes and walking the scene ----

namespace {

void read_node(const Value& v, RawNode& n) {
  n.mesh = i32_at(&v, "mesh", -1);
  n.skin = i32_at(&v, "skin", -1);
  // The member's presence decides, not its kind: a string there still sets has_matrix and leaves
  // 16 zeros. The translation, rotation and scale then keep their defaults.
  if (v.find("matrix")) {
    n.has_matrix = 1;
    const Value* m = member(&v, "matrix", mvljson::kArray);
    for (size_t i = 0; i < 16; ++i) n.matrix[i] = f32_item(m, i, 0.0f);
  } else {
    const Value* t = member(&v, "translation", mvljson::kArray);
    const Value* r = member(&v, "rotation", mvljson::kArray);
    const Value* s = member(&v, "scale", mvljson::kArray);
    for (size_t i = 0; i < 3; ++i) {
      n.translation[i] = f32_item(t, i, 0.0f);
      n.rotation[i] = f32_item(r, i, 0.0f);
      n.scale[i] = f32_item(s, i, 1.0f);
    }
    // The fourth entry falls back to 1, unlike the other three, so a node without "rotation" gets
    // the identity.
    n.rotation[3] = f32_item(r, 3, 1.0f);
  }
  if (const Value* children = member(&v, "children", mvljson::kArray)) {
    n.children.reserve(children->items.size());
    for (const Value* c : children->items) {
      n.children.push_back(c && c->kind == mvljson::kNumber ? to_i32(c->number) : -1);
    }
  }
}

// The walk keeps its own stack in the order a recursive walk would take
// (node, then each child's whole subtree in array order), so no chain of
// nodes is too deep. A node's world matrix is kept by node index: its
// children and the children of its model nodes refer to it.
class Walker {
 public:
  // The per-node arrays take their size from gltf_nodes, so the nodes must be read before a Walker
  // is made. It keeps references to both the loader and the model.
  Walker(const Loader& loader, mvl_model& model, const Value* json_nodes)
      : loader_(loader), model_(model), json_(json_nodes), visited_(model.gltf_nodes.size(), 0),
        world_(model.gltf_nodes.size()) {}

  // Can be called once per root: the visited marks, matrices and bounds carry over, so a node
  // reachable from two roots is placed once.
  void walk(int32_t root) {
    stack_.push_back({root, -1, -1, -1});
    while (!stack_.empty()) {
      // Copied before the pop, because visit pushes onto the same stack and may move its storage.
      const Step s = stack_.back();
      stack_.pop_back();
      visit(s);
    }
  }

  bool has_bounds() const { return has_bounds_; }
  mvl_vec3 bounds_min() const { return lo_; }
  mvl_vec3 bounds_max() const { return hi_; }

 private:
  // The two kinds of parent differ when a node without a mesh lies between. In a chain of meshed
  // A, empty B and meshed C, the step for C has parent B, but model_parent and model_owner refer
  // to A.
  struct Step {
    int32_t node;
    int32_t parent;        // glTF node whose world matrix is the parent matrix, -1 identity
    int32_t model_parent;  // parent model node, -1 none
    int32_t model_owner;   // glTF node that made the parent model node
  };

  void visit(const Step& s) {
    // Indices come straight from the file, so any value can arrive here, including the -1 that
    // stands for a non-number. The visited test also ends cycles and leaves a node listed by two
    // parents with the one that reaches it first.
    if (s.node < 0 || size_t(s.node) >= visited_.size() || !element(json_, uint64_t(s.node)) ||
        visited_[size_t(s.node)]) {
      return;
    }
    visited_[size_t(s.node)] = 1;
    const RawNode& raw = model_.gltf_nodes[size_t(s.node)];
    const M4 world = s.parent < 0 ? raw.local() : m4_mul(world_[size_t(s.parent)], raw.local());
    world_[size_t(s.node)] = world;

    int32_t model_parent = s.model_parent;
    int32_t model_owner = s.model_owner;
    const std::vector<std::vector<Prim>>& meshes = loader_.meshes;
    // A mesh whose primitives were all skipped has an empty list. Such a node makes no model node,
    // and its children attach to the nearest meshed ancestor.
    if (raw.mesh >= 0 && size_t(raw.mesh) < meshes.size() && !meshes[size_t(raw.mesh)].empty()) {
      // The pose relative to the parent model node also takes in the unmeshed nodes between. With
      // the owner at x = 2 and this node at x = 6 in model space, the relative x is 4.
      const M4 relative =
          s.model_parent < 0 ? world : m4_mul(m4_affine_inverse(world_[size_t(s.model_owner)]), world);
      // A node with several primitives makes several model nodes, and its children hang from the
      // first: added at 4, 5 and 6, they give model_parent 4.
      const int32_t first = int32_t(model_.nodes.size());
      add_nodes(s, world, relative, meshes[size_t(raw.mesh)]);
      model_parent = first;
      model_owner = s.node;
    }
    // Pushed last to first so that the first child is popped first: children [7, 8] are pushed as
    // 8, 7, and the whole subtree of 7 is done before 8.
    for (size_t k = raw.children.size(); k-- > 0;) {
      stack_.push_back({raw.children[k], s.node, model_parent, model_owner});
    }
  }

  // Adds one model node per primitive, all with the same pose, name and parent. nodes, node_gltf
  // and node_skin are parallel arrays and must grow together, since mvl_model_instances reads
  // node_skin by model node index.
  void add_nodes(const Step& s, const M4& world, const M4& relative, const std::vector<Prim>& prims) {
    mvl_model_node base = {};
    m4_decompose(world, base.part.translation, base.part.rotation, base.part.scale);
    m4_decompose(relative, base.local_translation, base.local_rotation, base.local_scale);
    base.parent = s.model_parent;
    if (const Value* name = member(element(json_, uint64_t(s.node)), "name", mvljson::kString)) {
      // At most the field's size minus one is copied; the last byte stays zero from the
      // initialisation and ends the string. Longer names are cut.
      std::memcpy(base.name, name->text.data(), std::min(name->text.size(), sizeof base.name - 1));
    }
    const RawNode& raw = model_.gltf_nodes[size_t(s.node)];
    for (const Prim& p : prims) {
      mvl_model_node n = base;
      n.part.mesh = p.mesh;
      n.part.material = p.material;
      n.bounds_min = p.bounds_min;
      n.bounds_max = p.bounds_max;
      model_.nodes.push_back(n);
      model_.node_gltf.push_back(s.node);
      // Stored as the file gave it; mvl_model_instances checks it against the skins before use.
      model_.node_skin.push_back(raw.skin);
      if (p.vertices > 0) widen(world, p);
    }
  }

  // The primitive's box corners in model space. An empty primitive has no
  // box (its bounds stay at +-1e30) and widens nothing.
  void widen(const M4& world, const Prim& p) {
    // The bits of corner choose max or min for x, y and z: corner 5 is max x, min y, max z. All
    // eight are needed because a rotation can make any of them the outermost.
    for (int corner = 0; corner < 8; ++corner) {
      const mvl_vec3 c = {corner & 1 ? p.bounds_max.x : p.bounds_min.x, corner & 2 ? p.bounds_max.y : p.bounds_min.y,
                          corner & 4 ? p.bounds_max.z : p.bounds_min.z};
      const mvl_vec3 w = m4_point(world, c);
      lo_ = {std::min(lo_.x, w.x), std::min(lo_.y, w.y), std::min(lo_.z, w.z)};
      hi_ = {std::max(hi_.x, w.x), std::max(hi_.y, w.y), std::max(hi_.z, w.z)};
    }
    has_bounds_ = true;
  }

  const Loader& loader_;
  mvl_model& model_;
  const Value* json_;
  std::vector<uint8_t> visited_;
  // An entry holds a real matrix only once its node is visited; children are pushed after that, so
  // they find it ready.
  std::vector<M4> world_;
  std::vector<Step> stack_;
  mvl_vec3 lo_ = {1e30f, 1e30f, 1e30f};
  mvl_vec3 hi_ = {-1e30f, -1e30f, -1e30f};
  bool has_bounds_ = false;
};

uint32_t saturate_u32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

}  // namespace

// Needs the materials and meshes loaded, as it reads their ids, primitive lists and totals. The
// created ids stay with the loader until the end, so destroy_created can still reach them if
// building the record throws.
mvl_model* Loader::build_model() {
  auto model = std::make_unique<mvl_model>();
  const Value* json_nodes = member(root, "nodes", mvljson::kArray);
  if (json_nodes) {
    // Every array entry gets a record, objects or not, so that positions here equal glTF node
    // indices.
    model->gltf_nodes.resize(json_nodes->items.size());
    for (size_t i = 0; i < json_nodes->items.size(); ++i) {
      const Value* v = json_nodes->items[i];
      if (v && v->kind == mvljson::kObject) read_node(*v, model->gltf_nodes[i]);
    }
  }
  read_skins(*model);
  read_animations(*model);

  // Roots: the chosen scene's "nodes" (nothing when that is no array); without
  // a usable scene, or a scene without "nodes", every node in index order.
  Walker walker(*this, *model, json_nodes);
  // A missing or negative "scene" selects scene 0.
  const int32_t scene = std::max(i32_at(root, "scene", 0), 0);
  const Value* scene_object = element(member(root, "scenes", mvljson::kArray), uint64_t(scene));
  const Value* roots = scene_object && scene_object->kind == mvljson::kObject ? scene_object->find("nodes") : nullptr;
  if (roots) {
    if (roots->kind == mvljson::kArray) {
      for (const Value* r : roots->items) walker.walk(r && r->kind == mvljson::kNumber ? to_i32(r->number) : -1);
    }
  } else {
    for (size_t i = 0; i < model->gltf_nodes.size(); ++i) walker.walk(int32_t(i));
  }

  mvl_model_info& info = model->info;
  // Nodes count placements, primitives count imports: a mesh of two primitives used by three nodes
  // gives 6 nodes and 2 primitives.
  info.nodes = uint32_t(model->nodes.size());
  info.primitives = saturate_u32(primitive_total);
  info.materials = uint32_t(material_ids.size());
  // Counts cache entries, not live textures: an image used in both colour spaces counts twice, and
  // one that failed to decode counts too, with id 0.
  info.textures = uint32_t(texture_cache.size());
  info.triangles = saturate_u32(triangle_total);
  info.vertices = saturate_u32(vertex_total);
  info.animations = uint32_t(model->animations.size());
  info.skins = uint32_t(model->skins.size());
  uint64_t joints = 0;
  for (const Skin& s : model->skins) joints += s.joints.size();
  info.joints = saturate_u32(joints);
  // Without a primitive that has vertices the bounds stay zero rather than the walker's +-1e30
  // start values.
  if (walker.has_bounds()) {
    info.bounds_min = walker.bounds_min();
    info.bounds_max = walker.bounds_max();
  }

  model->owned_meshes = std::move(owned_meshes);
  model->owned_textures = std::move(owned_textures);
  model->owned_materials = std::move(owned_materials);
  return model.release();
}

void Loader::destroy_created() {
  // Materials go before the textures they refer to. The lists are cleared afterwards, so a second
  // call destroys nothing twice.
  for (uint32_t id : owned_materials) calls.material_destroy(renderer, id);
  for (uint32_t id : owned_textures) calls.texture_destroy(renderer, id);
  for (uint32_t id : owned_meshes) calls.mesh_destroy(renderer, id);
  owned_materials.clear();
  owned_textures.clear();
  owned_meshes.clear();
}

void release(const RenderCalls& calls, mvl_renderer* renderer, mvl_model* m) {
  if (!m) return;
  // Without a renderer no destroy call is made and just the record is freed.
  if (renderer) {
    for (uint32_t id : m->owned_materials) calls.material_destroy(renderer, id);
    for (uint32_t id : m->owned_textures) calls.texture_destroy(renderer, id);
    for (uint32_t id : m->owned_meshes) calls.mesh_destroy(renderer, id);
  }
  delete m;
}

}  // namespace mvl::gltf

// ---- queries ----

mvl_model_info mvl_model_get_info(const mvl_model* m) { return m ? m->info : mvl_model_info{}; }

uint32_t mvl_model_node_count(const mvl_model* m) { return m ? uint32_t(m->nodes.size()) : 0; }

// The pointer leads into the model's own vector, so it must not be used after the model is freed.
const mvl_model_node* mvl_model_node_at(const mvl_model* m, uint32_t index) {
  return m && index < m->nodes.size() ? &m->nodes[index] : nullptr;
}

// Returns the first match in walk order, which for a node of several primitives is its first one.
// The comparison is with the stored name, so a name that was cut is found by its cut form.
const mvl_model_node* mvl_model_find(const mvl_model* m, const char* name) {
  if (!m || !name) return nullptr;
  for (const mvl_model_node& n : m->nodes) {
    if (std::strcmp(n.name, name) == 0) return &n;
  }
  return nullptr;
}

// Writes one instance per model node and returns how many: 5 nodes with max 3 give 3, with no sign
// that some were left out.
uint32_t mvl_model_instances(const mvl_model* m, mvl_render_instance* out, uint32_t max, mvl_vec3 position,
                             mvl_quat rotation, float scale) {
  if (!m || !out || max == 0) return 0;
  // Zero stands for "not given" and places the model at its own size.
  if (scale == 0.0f) scale = 1.0f;
  uint32_t n = 0;
  for (size_t i = 0; i < m->nodes.size() && n < max; ++i) {
    const mvl_render_part& p = m->nodes[i].part;
    mvl_render_instance& o = out[n++];
    mvl_render_instance_default(&o);
    // The part's offset is scaled, then rotated, then moved, so the model turns and grows about
    // its own origin.
    o.position = mvl::v_add(position, mvl::q_rotate(rotation, mvl::v_scale(p.translation, scale)));
    o.rotation = mvl::q_mul(rotation, p.rotation);
    o.scale = {scale * p.scale.x, scale * p.scale.y, scale * p.scale.z};
    o.color = {1.0f, 1.0f, 1.0f};
    o.roughness = 1.0f;
    o.mesh = p.mesh;
    o.material = p.material;
    // Joint matrices already carry the model-space pose of skinned nodes.
    const int32_t skin = m->node_skin[i];
    if (skin >= 0 && size_t(skin) < m->skins.size()) {
      // The base is the sum of earlier skins' joint counts, so skins of 10 and 4 joints start at 0
      // and 10 in one shared joint array.
      o.joint_base = uint32_t(m->skins[size_t(skin)].joint_base);
      o.joint_count = uint32_t(m->skins[size_t(skin)].joints.size());
      o.position = position;
      o.rotation = rotation;
      o.scale = {scale, scale, scale};
    }
  }
  return n;
}

void mvl_model_release(mvl_renderer* renderer, mvl_model* m) {
  mvl::gltf::release(mvl::gltf::kRendererCalls, renderer, m);
}

// Frees the record alone; the renderer's meshes, textures and materials are not destroyed, as with
// mvl_model_release given a null renderer.
void mvl_model_free(mvl_model* m) { delete m; }
