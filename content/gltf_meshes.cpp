// glTF meshes into renderer meshes: every triangle primitive becomes one mesh
// of mvl_vertex records built in one pass, with generated indices when the
// primitive has none and flat normals when it brings no NORMAL data.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "content/gltf_internal.h"

namespace mvl::gltf {

using mvljson::Value;

namespace {

constexpr uint32_t kBuiltinMeshes = 6;  // ids 0 to 5 belong to the renderer

uint8_t joint_index(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and negatives
  if (v > 255.0f) v = 255.0f;
  return uint8_t(std::trunc(v + 0.5f));
}

// Each complete triangle writes its face normal to its corners c, b, a, so a
// shared vertex keeps the normal of the last triangle that uses it.
void flat_normals(std::vector<mvl_vertex>& verts, const std::vector<uint32_t>& indices) {
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    mvl_vertex& a = verts[indices[t]];
    mvl_vertex& b = verts[indices[t + 1]];
    mvl_vertex& c = verts[indices[t + 2]];
    const float e1[3] = {b.position[0] - a.position[0], b.position[1] - a.position[1], b.position[2] - a.position[2]};
    const float e2[3] = {c.position[0] - a.position[0], c.position[1] - a.position[1], c.position[2] - a.position[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 1e-12f) {
      for (float& x : n) x /= len;
    }
    for (mvl_vertex* v : {&c, &b, &a}) {
      v->normal[0] = n[0];
      v->normal[1] = n[1];
      v->normal[2] = n[2];
    }
  }
}

// The POSITION accessor of a primitive that is imported; -1 for one that is
// skipped (not triangles, no attributes, no positions).
int32_t position_of(const Value& p) {
  const Value* mode = member(&p, "mode", mvljson::kNumber);
  if (mode && to_i32(mode->number) != 4) return -1;
  const Value* attrs = member(&p, "attributes", mvljson::kObject);
  if (!attrs) return -1;
  return i32_at(attrs, "POSITION", -1);
}

// What a primitive of n vertices and that many indices hands the renderer.
uint64_t primitive_bytes(uint64_t vertices, uint64_t indices) {
  return vertices * sizeof(mvl_vertex) + indices * sizeof(uint32_t);
}

}  // namespace

bool Loader::take_decoded(uint64_t bytes) {
  if (bytes > decode_budget) return false;
  decode_budget -= bytes;
  return true;
}

// The primitives load_meshes imports, by the same rules and in the same
// order, with only their accessors' counts read (each below 2^32; the walk
// stops once the sum passes the budget, so it cannot wrap). The walk says
// nothing: a primitive whose required read is refused ends it, and the
// import then fails there with that read's message.
bool Loader::reserve_meshes() {
  const Value* list = member(root, "meshes", mvljson::kArray);
  if (!list) return true;
  const size_t quiet = error_size;
  error_size = 0;
  uint64_t total = 0;
  bool stop = false;
  std::vector<float> no_floats;
  std::vector<uint32_t> no_indices;
  for (const Value* m : list->items) {
    const Value* prims = member(m, "primitives", mvljson::kArray);
    if (!prims || stop) continue;
    for (const Value* p : prims->items) {
      if (!p || p->kind != mvljson::kObject) continue;
      const int32_t position_index = position_of(*p);
      if (position_index < 0) continue;
      uint64_t vertices = 0;
      stop = !read_accessor_float(position_index, 3, no_floats, vertices, 0);
      uint64_t indices = vertices;
      const int32_t index_accessor = i32_at(p, "indices", -1);
      if (!stop && index_accessor >= 0) stop = !read_indices(index_accessor, no_indices, 0, &indices);
      if (!stop) total += primitive_bytes(vertices, indices);
      stop = stop || total > decode_budget;
      if (stop) break;
    }
  }
  error_size = quiet;
  if (!take_decoded(total)) return fail("%s", kTooLarge);
  meshes_reserved = total;
  return true;
}

bool Loader::import_primitive(const Value& p, std::vector<Prim>& list) {
  const int32_t position_index = position_of(p);
  if (position_index < 0) return true;
  const Value* attrs = member(&p, "attributes", mvljson::kObject);

  std::vector<float> positions;
  uint64_t n = 0;
  if (!read_accessor_float(position_index, 3, positions, n)) return false;
  // Optional attributes: a failed read keeps whatever it left (nothing, or zeros).
  std::vector<float> normals, uvs, joints, weights;
  uint64_t unused = 0;
  const struct {
    const char* name;
    int width;
    std::vector<float>* out;
  } optional[] = {{"NORMAL", 3, &normals}, {"TEXCOORD_0", 2, &uvs}, {"JOINTS_0", 4, &joints}, {"WEIGHTS_0", 4, &weights}};
  for (const auto& a : optional) {
    const int32_t index = i32_at(attrs, a.name, -1);
    if (index >= 0) read_accessor_float(index, a.width, *a.out, unused);
  }

  std::vector<uint32_t> indices;
  const int32_t index_accessor = i32_at(&p, "indices", -1);
  if (index_accessor < 0) {
    indices.resize(size_t(n));
    std::iota(indices.begin(), indices.end(), 0u);
  } else if (!read_indices(index_accessor, indices)) {
    return false;
  }
  for (uint32_t i : indices) {
    if (i >= n) return fail("index %u out of range", i);
  }
  // Taken from what reserve_meshes set aside for it (or, without that walk,
  // from the budget itself) before the vertices are built.
  const uint64_t bytes = primitive_bytes(n, indices.size());
  if (bytes <= meshes_reserved) {
    meshes_reserved -= bytes;
  } else if (!take_decoded(bytes)) {
    return fail("%s", kTooLarge);
  }

  Prim prim;
  float lo[3] = {1e30f, 1e30f, 1e30f};
  float hi[3] = {-1e30f, -1e30f, -1e30f};
  std::vector<mvl_vertex> verts(static_cast<size_t>(n));
  const size_t normal_count = normals.size() / 3;
  const size_t uv_count = uvs.size() / 2;
  const size_t skin_count = std::min(joints.size(), weights.size()) / 4;
  for (size_t i = 0; i < verts.size(); ++i) {
    mvl_vertex& v = verts[i];
    const float* p3 = &positions[i * 3];
    for (int k = 0; k < 3; ++k) {
      v.position[k] = p3[k];
      if (p3[k] < lo[k]) lo[k] = p3[k];
      if (p3[k] > hi[k]) hi[k] = p3[k];
    }
    if (i < normal_count) {
      for (int k = 0; k < 3; ++k) v.normal[k] = normals[i * 3 + k];
    } else {
      v.normal[1] = 1.0f;
    }
    if (i < uv_count) {
      v.uv[0] = uvs[i * 2];
      v.uv[1] = uvs[i * 2 + 1];
    }
    if (i < skin_count) {
      const float* w = &weights[i * 4];
      const float sum = w[0] + w[1] + w[2] + w[3];
      for (int k = 0; k < 4; ++k) {
        v.joints[k] = joint_index(joints[i * 4 + k]);
        v.weights[k] = sum > 1e-6f ? w[k] / sum : w[k];
      }
    }
  }
  if (normals.empty()) flat_normals(verts, indices);
  prim.bounds_min = {lo[0], lo[1], lo[2]};
  prim.bounds_max = {hi[0], hi[1], hi[2]};

  make_room(owned_meshes);
  prim.mesh = calls.mesh_create(renderer, verts.data(), uint32_t(n), indices.data(), uint32_t(indices.size()));
  if (prim.mesh >= kBuiltinMeshes) owned_meshes.push_back(prim.mesh);
  const int32_t material = i32_at(&p, "material", -1);
  prim.material = material >= 0 && size_t(material) < material_ids.size() ? material_ids[size_t(material)] : 0;
  prim.triangles = uint32_t(indices.size() / 3);
  prim.vertices = uint32_t(n);
  list.push_back(prim);
  primitive_total += 1;
  vertex_total += n;
  triangle_total += indices.size() / 3;
  return true;
}

bool Loader::load_meshes() {
  const Value* list = member(root, "meshes", mvljson::kArray);
  if (!list) return true;
  meshes.resize(list->items.size());
  for (size_t m = 0; m < list->items.size(); ++m) {
    const Value* prims = member(list->items[m], "primitives", mvljson::kArray);
    if (!prims) continue;
    for (const Value* p : prims->items) {
      if (p && p->kind == mvljson::kObject && !import_primitive(*p, meshes[m])) return false;
    }
  }
  return true;
}

}  // namespace mvl::gltf
