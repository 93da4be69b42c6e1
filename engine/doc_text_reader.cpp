// The scene text reader, and loading and saving scene files. The reader
// parses into a private table and replaces the document only when the whole
// text was accepted, so a broken file never costs the user what is open.
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "engine/doc_text_internal.h"
#include "engine/mvl_doc_text.h"
#include "engine/mvl_keyfile.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"

namespace mvldoc {

namespace {

// Largest scene file the loader reads; a bigger one is refused unread.
constexpr uint64_t kMaxSceneFile = 256ull << 20;

enum class Kind { text_cut, text_strict, u32, i32, shape, floats };

struct KeyInfo {
  const char* key;
  Kind kind;
  size_t offset;
  size_t width;  // text bytes, or the number of floats
};

#define MVL_FIELD(f) offsetof(mvl_node_desc, f)
const KeyInfo kKeys[] = {
    {"name", Kind::text_cut, MVL_FIELD(name), sizeof(mvl_node_desc::name)},
    {"tag", Kind::text_cut, MVL_FIELD(tag), sizeof(mvl_node_desc::tag)},
    {"parent", Kind::u32, MVL_FIELD(parent), 1},
    {"pos", Kind::floats, MVL_FIELD(pos), 3},
    {"rot", Kind::floats, MVL_FIELD(rot), 4},
    {"scale", Kind::floats, MVL_FIELD(scale), 3},
    {"shape", Kind::shape, MVL_FIELD(shape), 1},
    {"motion", Kind::i32, MVL_FIELD(motion), 1},
    {"extent", Kind::floats, MVL_FIELD(extent), 3},
    {"center", Kind::floats, MVL_FIELD(center), 3},
    {"trigger", Kind::i32, MVL_FIELD(trigger), 1},
    {"rextent", Kind::floats, MVL_FIELD(rextent), 3},
    {"density", Kind::floats, MVL_FIELD(density), 1},
    {"friction", Kind::floats, MVL_FIELD(friction), 1},
    {"restitution", Kind::floats, MVL_FIELD(restitution), 1},
    {"nosleep", Kind::i32, MVL_FIELD(nosleep), 1},
    {"nobody", Kind::i32, MVL_FIELD(nobody), 1},
    {"nocollider", Kind::i32, MVL_FIELD(nocollider), 1},
    {"norigidbody", Kind::i32, MVL_FIELD(norigidbody), 1},
    {"script", Kind::text_strict, MVL_FIELD(script), sizeof(mvl_node_desc::script)},
    {"mesh", Kind::u32, MVL_FIELD(mesh), 1},
    {"asset", Kind::text_cut, MVL_FIELD(asset), sizeof(mvl_node_desc::asset)},
    {"prefab", Kind::text_cut, MVL_FIELD(prefab), sizeof(mvl_node_desc::prefab)},
    {"color", Kind::floats, MVL_FIELD(color), 3},
    {"roughness", Kind::floats, MVL_FIELD(roughness), 1},
    {"emissive", Kind::floats, MVL_FIELD(emissive), 1},
    {"rflags", Kind::u32, MVL_FIELD(rflags), 1},
    {"hidden", Kind::i32, MVL_FIELD(hidden), 1},
    {"user", Kind::u32, MVL_FIELD(user), 1},
};
#undef MVL_FIELD

const KeyInfo* find_key(std::string_view key) {
  for (const KeyInfo& k : kKeys) {
    if (key == k.key) return &k;
  }
  return nullptr;
}

// Parses one value into the block's description; false for a bad value.
bool read_value(const KeyInfo& k, std::string_view value, mvl_node_desc& d) {
  auto* field = reinterpret_cast<unsigned char*>(&d) + k.offset;
  switch (k.kind) {
    case Kind::text_cut:
    case Kind::text_strict: {
      const std::string_view text = mvl::keyfile::rest_of_line(value);
      if (k.kind == Kind::text_strict && text.size() > k.width - 1) return false;
      set_field_text(reinterpret_cast<char*>(field), k.width, text.data(), text.size());
      return true;
    }
    case Kind::u32: {
      uint32_t v = 0;
      if (!mvl::keyfile::value_u32(value, &v)) return false;
      std::memcpy(field, &v, sizeof v);
      return true;
    }
    case Kind::i32:
    case Kind::shape: {
      int32_t v = 0;
      if (!mvl::keyfile::value_i32(value, &v)) return false;
      if (k.kind == Kind::shape && (v < 0 || v > 4)) return false;
      std::memcpy(field, &v, sizeof v);
      return true;
    }
    case Kind::floats: {
      float v[4] = {0, 0, 0, 0};
      if (!mvl::keyfile::value_floats(value, v, int(k.width))) return false;
      std::memcpy(field, v, sizeof(float) * k.width);
      return true;
    }
  }
  return false;
}

struct Parsed {
  std::map<uint32_t, mvl_node_desc> nodes;
  std::map<uint32_t, uint64_t> lines;  // the line of each block's "node" line
  uint32_t next_id = 1;
};

// Parent checks once every block is in: a missing parent, or a parent chain
// that comes back to the node. The first failing node in id order is reported,
// on the line of its block.
bool check_parents(const Parsed& parsed, char* err, size_t err_size) {
  // 0 not yet walked, 1 on the walk in progress, 2 settled; cyclic marks the
  // nodes that lie on a cycle.
  std::map<uint32_t, uint8_t> mark;
  std::set<uint32_t> cyclic;
  for (const auto& entry : parsed.nodes) {
    std::vector<uint32_t> path;
    uint32_t at = entry.first;
    while (true) {
      auto it = parsed.nodes.find(at);
      if (it == parsed.nodes.end()) break;  // a missing parent ends the walk
      uint8_t& m = mark[at];
      if (m == 2) break;
      if (m == 1) {
        // The walk met itself: the nodes from `at` on form a cycle.
        bool in_cycle = false;
        for (uint32_t p : path) {
          if (p == at) in_cycle = true;
          if (in_cycle) cyclic.insert(p);
        }
        break;
      }
      m = 1;
      path.push_back(at);
      if (it->second.parent == 0) break;
      at = it->second.parent;
    }
    for (uint32_t p : path) mark[p] = 2;
  }
  for (const auto& [id, d] : parsed.nodes) {
    if (d.parent != 0 && !parsed.nodes.count(d.parent)) {
      mvl::keyfile::line_error(err, err_size, parsed.lines.at(id), "node refers to a missing parent");
      return false;
    }
    if (cyclic.count(id)) {
      mvl::keyfile::line_error(err, err_size, parsed.lines.at(id), "parent cycle in scene");
      return false;
    }
  }
  return true;
}

bool parse_scene(const char* text, uint64_t length, Parsed& parsed, char* err, size_t err_size) {
  using mvl::keyfile::line_error;
  mvl::keyfile::LineReader lines(text, size_t(length));
  mvl::keyfile::Line line;
  bool header = false;
  uint32_t open_id = 0;
  mvl_node_desc block;
  mvl_node_desc_default(&block);
  while (lines.next(&line)) {
    const uint64_t n = line.number;
    if (!header) {
      int32_t version = 0;
      switch (mvl::keyfile::parse_header(line, "morvelan-scene", &version)) {
        case mvl::keyfile::Header::wrong_keyword:
          line_error(err, err_size, n, "not a morvelan scene");
          return false;
        case mvl::keyfile::Header::no_version:
          line_error(err, err_size, n, "missing format version");
          return false;
        case mvl::keyfile::Header::ok:
          break;
      }
      if (version > 1) {
        line_error(err, err_size, n, "scene is newer than this build");
        return false;
      }
      header = true;
      continue;
    }
    if (line.key == "next-id") {
      if (!mvl::keyfile::value_u32(line.value, &parsed.next_id)) {
        line_error(err, err_size, n, "bad next-id");
        return false;
      }
    } else if (line.key == "node") {
      if (open_id != 0) {
        line_error(err, err_size, n, "node inside a node");
        return false;
      }
      uint32_t id = 0;
      // The last id would leave no next id to hand out.
      if (!mvl::keyfile::value_u32(line.value, &id) || id == 0 || id == 0xFFFFFFFFu) {
        line_error(err, err_size, n, "bad node id");
        return false;
      }
      if (parsed.nodes.count(id)) {
        line_error(err, err_size, n, "duplicate node id");
        return false;
      }
      open_id = id;
      mvl_node_desc_default(&block);
      // Reserve the id at once, so a second block with it is a duplicate.
      parsed.nodes[id] = block;
      parsed.lines[id] = n;
    } else if (line.key == "end") {
      if (open_id == 0) {
        line_error(err, err_size, n, "end without node");
        return false;
      }
      parsed.nodes[open_id] = block;
      open_id = 0;
    } else if (open_id == 0) {
      line_error(err, err_size, n, "key outside a node:", line.key);
      return false;
    } else {
      const KeyInfo* k = find_key(line.key);
      if (!k) {
        line_error(err, err_size, n, "unknown key", line.key);
        return false;
      }
      if (!read_value(*k, line.value, block)) {
        line_error(err, err_size, n, "bad value for", line.key);
        return false;
      }
    }
  }
  if (!header) {
    line_error(err, err_size, 1, "empty or truncated file");
    return false;
  }
  if (open_id != 0) {
    line_error(err, err_size, lines.last_number(), "unterminated node (missing 'end')");
    return false;
  }
  return check_parents(parsed, err, err_size);
}

}  // namespace

std::string dir_of_path(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

std::string join_path(const std::string& dir, const std::string& rel) {
  if (rel.empty() || rel[0] == '/' || (rel.size() > 1 && rel[1] == ':') || dir.empty() || dir == ".") return rel;
  return dir + "/" + rel;
}

}  // namespace mvldoc

int32_t mvl_doc_from_text(mvl_doc* doc, const char* text, uint64_t length, char* err, uint64_t err_size) {
  mvl::copy_error(err, size_t(err_size), "");
  if (!doc || !text) return MVL_ERR_ARGUMENT;
  try {
    mvldoc::Parsed parsed;
    if (!mvldoc::parse_scene(text, length, parsed, err, size_t(err_size))) return MVL_ERR_FILE;
    mvl_doc_clear(doc);
    uint32_t highest = 0;
    // Written in one go and indexed once: a parent may come after its
    // children in id order.
    for (const auto& [id, d] : parsed.nodes) {
      mvldoc::Node& n = doc->nodes[id];
      n.desc = d;
      n.live = 1;
      doc->stamp(n);
      highest = id;
    }
    doc->nodes.rebuild_index();
    // Never below the highest id plus one, and never 0.
    uint32_t next = parsed.next_id;
    if (highest != 0 && highest + 1 > next) next = highest + 1;
    doc->next_id = next == 0 ? 1 : next;
    ++doc->revision;
    return MVL_OK;
  } catch (const std::bad_alloc&) {
    mvl::copy_error(err, size_t(err_size), "out of memory");
    return MVL_ERR_FILE;
  }
}

namespace mvldoc {
namespace {

struct DocDeleter {
  void operator()(mvl_doc* d) const { mvl_doc_destroy(d); }
};

// Parses and expands into `doc`, which a nested load gets fresh and the
// outermost load gets as its working copy.
int32_t load_into(mvl_doc* doc, const std::vector<uint8_t>& bytes, const char* path, char* err, uint64_t err_size) {
  // An empty file has no data pointer; it is still a text, and a broken one.
  const char* text = bytes.empty() ? "" : reinterpret_cast<const char*>(bytes.data());
  const int32_t r = mvl_doc_from_text(doc, text, bytes.size(), err, err_size);
  if (r != MVL_OK) return r;
  if (!expand_all(doc, dir_of_path(path), err, size_t(err_size))) return MVL_ERR_FILE;
  return MVL_OK;
}

// Replaces doc's content by what a load built in work, as the parse of
// mvl_doc_from_text would: fresh stamps from doc's own counter (so the
// synchroniser sees every node as new), the revisions the load counted, and
// an empty history.
void adopt(mvl_doc* doc, mvl_doc* work) {
  const uint64_t revision = doc->revision + work->revision;
  mvl_doc_clear(doc);
  doc->nodes = std::move(work->nodes);
  for (auto& entry : doc->nodes) doc->stamp(entry.second);
  doc->next_id = work->next_id;
  doc->revision = revision;
}

}  // namespace
}  // namespace mvldoc

int32_t mvl_doc_load(mvl_doc* doc, const char* path, char* err, uint64_t err_size) {
  mvl::copy_error(err, size_t(err_size), "");
  if (!doc || !path) return MVL_ERR_ARGUMENT;
  try {
    std::vector<uint8_t> bytes;
    // Regular files only, with a bound: a pipe or a device never blocks the editor.
    if (mvl::platform::read_file(path, mvldoc::kMaxSceneFile, bytes) != mvl::platform::ReadStatus::ok) {
      mvl::format_error(err, size_t(err_size), "cannot open '%s'", path);
      return MVL_ERR_FILE;
    }
    mvldoc::ExpansionScope scope;
    if (!scope.outermost()) return mvldoc::load_into(doc, bytes, path, err, err_size);
    // The outermost load builds aside: an expansion that grows too large
    // fails the load, and the document must then be as it was.
    std::unique_ptr<mvl_doc, mvldoc::DocDeleter> work(mvl_doc_create());
    if (!work) throw std::bad_alloc();
    const mvldoc::OpenFile open(path);
    const int32_t r = mvldoc::load_into(work.get(), bytes, path, err, err_size);
    if (r != MVL_OK) return r;
    // Opening a scene starts a fresh history: undo must not take apart what
    // the expansion grafted.
    mvldoc::adopt(doc, work.get());
    return MVL_OK;
  } catch (const std::bad_alloc&) {
    mvl::copy_error(err, size_t(err_size), "out of memory");
    return MVL_ERR_FILE;
  }
}

int32_t mvl_doc_save(const mvl_doc* doc, const char* path) {
  if (!doc || !path) return MVL_ERR_ARGUMENT;
  try {
    const std::string text = mvldoc::scene_text(*doc);
    return mvl::platform::write_file_atomic(path, text.data(), text.size()) ? MVL_OK : MVL_ERR_FILE;
  } catch (const std::bad_alloc&) {
    return MVL_ERR_FILE;
  }
}
