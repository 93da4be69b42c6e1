// The scene text writer: the header, the next id, then one block per written
// node in hierarchy order with only the keys that differ from the defaults.
#include <cstring>
#include <new>
#include <unordered_set>

#include "engine/doc_internal.h"
#include "engine/doc_text_internal.h"
#include "engine/mvl_doc_text.h"
#include "engine/mvl_keyfile.h"

namespace mvldoc {

namespace {

using mvl::keyfile::put;

// Ordinary float comparison: -0 equals 0 and is not written.
bool differs(const mvl_vec3& v, float x, float y, float z) { return v.x != x || v.y != y || v.z != z; }

void put_vec(std::string& out, const char* key, const mvl_vec3& v) {
  const float f[3] = {v.x, v.y, v.z};
  put(out, "  %s", key);
  mvl::keyfile::put_floats(out, f, 3);
  out += '\n';
}

void put_float(std::string& out, const char* key, float v) {
  put(out, "  %s", key);
  mvl::keyfile::put_floats(out, &v, 1);
  out += '\n';
}

void put_text(std::string& out, const char* key, const char* field, size_t width) {
  const std::string text = mvl::keyfile::clean_text(field, width);
  if (text.empty()) return;
  out += "  ";
  out += key;
  out += ' ';
  out += text;
  out += '\n';
}

void put_block(std::string& out, uint32_t id, const mvl_node_desc& d, bool write_parent) {
  put(out, "\nnode %u\n", id);
  // Script and prefab hold at most 95 characters in a file; the writer never
  // produces a line the reader would refuse.
  put_text(out, "name", d.name, sizeof d.name - 1);
  // Written only when set, so files without tags keep the bytes older
  // builds wrote; an older build refuses a tagged file as an unknown key
  // rather than dropping the scene's camera.
  put_text(out, "tag", d.tag, sizeof d.tag - 1);
  if (write_parent && d.parent != 0) put(out, "  parent %u\n", d.parent);
  if (differs(d.pos, 0, 0, 0)) put_vec(out, "pos", d.pos);
  if (d.rot.x != 0 || d.rot.y != 0 || d.rot.z != 0 || d.rot.w != 1) {
    const float r[4] = {d.rot.x, d.rot.y, d.rot.z, d.rot.w};
    out += "  rot";
    mvl::keyfile::put_floats(out, r, 4);
    out += '\n';
  }
  if (differs(d.scale, 1, 1, 1)) put_vec(out, "scale", d.scale);
  if (d.shape != 0) put(out, "  shape %d\n", d.shape);
  if (d.motion != 0) put(out, "  motion %d\n", d.motion);
  if (differs(d.extent, 0.5f, 0.5f, 0.5f)) put_vec(out, "extent", d.extent);
  if (differs(d.center, 0, 0, 0)) put_vec(out, "center", d.center);
  if (d.trigger != 0) put(out, "  trigger %d\n", d.trigger);
  if (differs(d.rextent, 0, 0, 0)) put_vec(out, "rextent", d.rextent);
  if (d.density != 0) put_float(out, "density", d.density);
  if (d.friction != 0) put_float(out, "friction", d.friction);
  if (d.restitution != 0) put_float(out, "restitution", d.restitution);
  if (d.nosleep != 0) put(out, "  nosleep %d\n", d.nosleep);
  if (d.nobody != 0) put(out, "  nobody %d\n", d.nobody);
  if (d.nocollider != 0) put(out, "  nocollider %d\n", d.nocollider);
  if (d.norigidbody != 0) put(out, "  norigidbody %d\n", d.norigidbody);
  put_text(out, "script", d.script, sizeof d.script - 1);
  if (d.mesh != MVL_NODE_NO_MESH) put(out, "  mesh %u\n", d.mesh);
  put_text(out, "asset", d.asset, sizeof d.asset - 1);
  put_text(out, "prefab", d.prefab, sizeof d.prefab - 1);
  if (differs(d.color, 0, 0, 0)) put_vec(out, "color", d.color);
  if (d.roughness != 1) put_float(out, "roughness", d.roughness);
  if (d.emissive != 0) put_float(out, "emissive", d.emissive);
  if (d.rflags != 0) put(out, "  rflags %u\n", d.rflags);
  if (d.hidden != 0) put(out, "  hidden %d\n", d.hidden);
  if (d.user != 0) put(out, "  user %u\n", d.user);
  out += "end\n";
}

}  // namespace

bool has_prefab(const mvl_node_desc& d) { return !mvl::keyfile::clean_text(d.prefab, sizeof d.prefab - 1).empty(); }

std::string scene_text(const mvl_doc& doc) {
  std::string out;
  out.reserve(32 + doc.nodes.size() * 96);
  put(out, "%s %d\n", "morvelan-scene", 1);
  put(out, "next-id %u\n", doc.next_id);
  const std::vector<uint32_t> order = hierarchy_order(doc.nodes);
  // Descendants of prefab instances are left out: loading expands the
  // instance again. Breadth-first order decides parents before children.
  std::unordered_set<uint32_t> skipped;
  for (uint32_t id : order) {
    const mvl_node_desc& d = doc.nodes.at(id).desc;
    auto parent = doc.nodes.find(d.parent);
    if (d.parent == 0 || parent == doc.nodes.end() || !parent->second.live) continue;
    if (has_prefab(parent->second.desc) || skipped.count(d.parent)) skipped.insert(id);
  }
  for (uint32_t id : order) {
    if (skipped.count(id)) continue;
    const mvl_node_desc& d = doc.nodes.at(id).desc;
    // A live node under a dead parent (left by a state restore) is written
    // as a top-level node, so the file never names a missing parent.
    put_block(out, id, d, is_live(doc.nodes, d.parent));
  }
  return out;
}

}  // namespace mvldoc

uint64_t mvl_doc_to_text(const mvl_doc* doc, char* out, uint64_t out_size) {
  if (!doc) return 0;
  try {
    const std::string text = mvldoc::scene_text(*doc);
    if (out && out_size > 0) {
      const uint64_t n = text.size() < out_size - 1 ? text.size() : out_size - 1;
      std::memcpy(out, text.data(), size_t(n));
      out[n] = '\0';
    }
    return text.size();
  } catch (const std::bad_alloc&) {
    if (out && out_size > 0) out[0] = '\0';
    return 0;
  }
}
