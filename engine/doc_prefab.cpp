// Prefabs: scene files whose nodes are copied under an instance node. Every
// load expands the references it finds; the instance node carries the prefab
// root's transform, and the grafted root sits at identity below it, so the
// root's transform applies once however often the scene is saved and loaded.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/doc_text_internal.h"
#include "engine/mvl_doc_text.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"

namespace mvldoc {

namespace {

constexpr size_t kMaxPrefabDepth = 8;
constexpr size_t kPrefabErrSize = 192;

// What the prefab files being expanded right now are (their file identity,
// so no spelling of a path, link or hard link can pass for another file),
// outermost first: the outermost scene and at most kMaxPrefabDepth nested
// prefabs. Per thread, so two threads loading scenes never see each other's.
// A plain array and count: a thread_local object with a destructor (a
// vector) is destroyed, on the Windows runtime, after the thread's
// thread-local storage was freed, so a thread that had loaded a scene
// worked on freed memory as it ended.
constexpr size_t kPrefabStackSize = kMaxPrefabDepth + 1;
thread_local mvl::platform::FileId g_prefab_stack[kPrefabStackSize];
thread_local size_t g_prefab_open = 0;

// The expansion budget of the outermost load running on this thread; null
// while none runs.
thread_local Expansion* g_expansion = nullptr;
uint64_t g_expansion_limit = kMaxExpandedNodes;

struct DocDeleter {
  void operator()(mvl_doc* d) const { mvl_doc_destroy(d); }
};
using DocPtr = std::unique_ptr<mvl_doc, DocDeleter>;

// Counts one grafted node against the budget; false once it is spent.
bool spend_one() {
  if (!g_expansion) return true;
  if (g_expansion->too_large || ++g_expansion->nodes > g_expansion_limit) {
    g_expansion->too_large = true;
    return false;
  }
  return true;
}

bool budget_spent() { return g_expansion && g_expansion->too_large; }

// Copies the source's live nodes under instance; returns how many were added.
uint32_t graft(mvl_doc* target, const mvl_doc* source, uint32_t instance) {
  std::unordered_map<uint32_t, uint32_t> copied;  // source id -> target id
  uint32_t added = 0;
  bool root = true;
  for (uint32_t id : hierarchy_order(source->nodes)) {
    if (!spend_one()) break;
    mvl_node_desc d = source->nodes.at(id).desc;
    std::memset(d.prefab, 0, sizeof d.prefab);
    auto parent = copied.find(d.parent);
    if (d.parent == 0 || parent == copied.end()) {
      d.parent = instance;
    } else {
      d.parent = parent->second;
    }
    if (root) {
      // The instance node already carries the root's transform.
      d.pos = {0, 0, 0};
      d.rot = {0, 0, 0, 1};
      d.scale = {1, 1, 1};
      root = false;
    }
    const uint32_t new_id = mvl_doc_add(target, &d);
    if (new_id == 0) continue;
    copied[id] = new_id;
    ++added;
  }
  return added;
}

// Loads the prefab named by a node's prefab field into work, guarding
// against self-inclusion, runaway nesting and runaway growth. True when work
// holds the prefab; err receives the reason of a refusal, or the first
// failure inside the prefab's own expansion (which still loaded).
bool load_prefab(const std::string& field, const std::string& folder, mvl_doc* work, char* err, size_t err_size) {
  if (budget_spent()) {
    mvl::copy_error(err, err_size, kExpansionTooLarge);
    return false;
  }
  const std::string full = join_path(folder, field);
  mvl::platform::FileId id;
  if (mvl::platform::file_identity(full.c_str(), &id)) {
    for (size_t i = 0; i < g_prefab_open; ++i) {
      if (g_prefab_stack[i] == id) {
        mvl::format_error(err, err_size, "prefab '%s' contains itself", field.c_str());
        return false;
      }
    }
  }
  // The outermost file is on the stack too, which the depth does not count.
  if (g_prefab_open > kMaxPrefabDepth) {
    mvl::copy_error(err, err_size, "prefabs nested more than 8 deep");
    return false;
  }
  char inner[kPrefabErrSize];
  const OpenFile open(full.c_str());
  const int32_t r = mvl_doc_load(work, full.c_str(), inner, sizeof inner);
  mvl::copy_error(err, err_size, inner);
  return r == MVL_OK;
}

std::string prefab_of(const mvl_doc* doc, uint32_t id) {
  const mvl_node_desc& d = doc->nodes.at(id).desc;
  // The same 95 characters the writer keeps, so a saved scene expands alike.
  return field_text(d.prefab, sizeof d.prefab - 1);
}

// Expands one node's reference; err receives what went wrong, if anything.
void expand_one(mvl_doc* doc, uint32_t id, const std::string& folder, char* err, size_t err_size) {
  if (!is_live(doc->nodes, id)) return;
  const std::string field = prefab_of(doc, id);
  if (field.empty()) return;
  DocPtr work(mvl_doc_create());
  if (!work) {
    mvl::copy_error(err, err_size, "out of memory");
    return;
  }
  if (load_prefab(field, folder, work.get(), err, err_size)) graft(doc, work.get(), id);
}

const char* folder_or_dot(const char* base_dir) { return base_dir ? base_dir : "."; }

}  // namespace

bool expand_all(mvl_doc* doc, const std::string& folder, char* err, size_t err_size) {
  bool reported = false;
  for (uint32_t id : hierarchy_order(doc->nodes)) {
    if (budget_spent()) break;
    char msg[kPrefabErrSize];
    msg[0] = '\0';
    expand_one(doc, id, folder, msg, sizeof msg);
    if (msg[0] != '\0' && !reported) {
      mvl::copy_error(err, err_size, msg);
      reported = true;
    }
  }
  if (!budget_spent()) return true;
  mvl::copy_error(err, err_size, kExpansionTooLarge);
  return false;
}

// A file that cannot be looked at cannot be opened either: its load fails
// at once, with nothing on the stack to compare.
OpenFile::OpenFile(const char* path) {
  mvl::platform::FileId id;
  if (!mvl::platform::file_identity(path, &id)) return;
  // Never full: a load nests a prefab only below the depth limit.
  if (g_prefab_open == kPrefabStackSize) return;
  g_prefab_stack[g_prefab_open++] = id;
  pushed_ = true;
}

OpenFile::~OpenFile() {
  if (pushed_) --g_prefab_open;
}

ExpansionScope::ExpansionScope() : outermost_(g_expansion == nullptr) {
  if (outermost_) g_expansion = &budget_;
}

ExpansionScope::~ExpansionScope() {
  if (outermost_) g_expansion = nullptr;
}

void set_expansion_limit(uint64_t nodes) { g_expansion_limit = nodes; }

}  // namespace mvldoc

uint32_t mvl_doc_prefab_instantiate(mvl_doc* doc, const char* path, uint32_t parent, const char* base_dir, char* err,
                                    uint64_t err_size) {
  mvl::copy_error(err, size_t(err_size), "");
  if (!doc || !path || !path[0]) return 0;
  try {
    const std::string full = mvldoc::join_path(mvldoc::folder_or_dot(base_dir), path);
    mvldoc::DocPtr work(mvl_doc_create());
    if (!work) return 0;
    if (mvl_doc_load(work.get(), full.c_str(), err, err_size) != MVL_OK) return 0;
    mvl_node_desc d;
    mvl_node_desc_default(&d);
    const std::vector<uint32_t> order = mvldoc::hierarchy_order(work->nodes);
    if (!order.empty()) d = work->nodes.at(order.front()).desc;
    d.parent = parent;
    d.nobody = 1;
    d.mesh = MVL_NODE_NO_MESH;
    std::memset(d.asset, 0, sizeof d.asset);
    mvldoc::set_field_text(d.prefab, sizeof d.prefab, path, std::strlen(path));
    mvl_doc_begin(doc, "Instantiate prefab");
    const uint32_t id = mvl_doc_add(doc, &d);
    if (id != 0) mvldoc::graft(doc, work.get(), id);
    mvl_doc_commit(doc);
    return id;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

uint32_t mvl_doc_prefab_reload(mvl_doc* doc, const char* base_dir, char* err, uint64_t err_size) {
  mvl::copy_error(err, size_t(err_size), "");
  if (!doc || mvl_doc_count(doc) == 0) return 0;
  uint32_t count = 0;
  try {
    const std::string folder = mvldoc::folder_or_dot(base_dir);
    const std::vector<uint32_t> order = mvldoc::hierarchy_order(doc->nodes);
    bool reported = false;
    mvl_doc_begin(doc, "Reload prefabs");
    for (uint32_t id : order) {
      if (!mvldoc::is_live(doc->nodes, id)) continue;
      const std::string field = mvldoc::prefab_of(doc, id);
      if (field.empty()) continue;
      ++count;
      // Load first: a missing or broken file leaves the old content in place.
      mvldoc::DocPtr work(mvl_doc_create());
      char msg[mvldoc::kPrefabErrSize];
      msg[0] = '\0';
      if (!work) {
        mvl::copy_error(msg, sizeof msg, "out of memory");
      } else if (mvldoc::load_prefab(field, folder, work.get(), msg, sizeof msg)) {
        const uint32_t n = mvl_doc_children(doc, id, nullptr, 0);
        std::vector<uint32_t> children(n);
        mvl_doc_children(doc, id, children.data(), n);
        for (uint32_t child : children) mvl_doc_remove(doc, child);
        mvldoc::graft(doc, work.get(), id);
      }
      if (msg[0] != '\0' && !reported) {
        mvl::copy_error(err, size_t(err_size), msg);
        reported = true;
      }
    }
    mvl_doc_commit(doc);
  } catch (const std::bad_alloc&) {
    mvl_doc_commit(doc);
  }
  return count;
}

int32_t mvl_doc_prefab_save(const mvl_doc* doc, uint32_t id, const char* path) {
  if (!doc || !path || !mvldoc::is_live(doc->nodes, id)) return MVL_ERR_ARGUMENT;
  try {
    mvldoc::DocPtr work(mvl_doc_create());
    if (!work) return MVL_ERR_CREATE;
    std::unordered_map<uint32_t, uint32_t> copied;
    for (uint32_t at : mvldoc::hierarchy_order(doc->nodes)) {
      mvl_node_desc d = doc->nodes.at(at).desc;
      if (at == id) {
        d.parent = 0;
        std::memset(d.prefab, 0, sizeof d.prefab);
      } else {
        auto parent = copied.find(d.parent);
        if (parent == copied.end()) continue;
        d.parent = parent->second;
      }
      const uint32_t new_id = mvl_doc_add(work.get(), &d);
      if (new_id == 0) return MVL_ERR_CREATE;
      copied[at] = new_id;
    }
    return mvl_doc_save(work.get(), path);
  } catch (const std::bad_alloc&) {
    return MVL_ERR_CREATE;
  }
}
