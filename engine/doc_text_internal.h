// What the scene text files and prefabs share inside the document module.
#pragma once

#include <cstdint>
#include <string>

#include "engine/doc_internal.h"

namespace mvldoc {

// The whole scene text of a document.
std::string scene_text(const mvl_doc& doc);
// True when the node's prefab field names a file the writer would keep.
bool has_prefab(const mvl_node_desc& d);

// Everything before the last '/' or '\\'; "." when there is none.
std::string dir_of_path(const std::string& path);
// rel unchanged when it is empty or absolute, or when dir is empty or ".";
// else dir + "/" + rel.
std::string join_path(const std::string& dir, const std::string& rel);

// One load's expansion may graft at most this many nodes, counted over every
// nesting level: ten references per file eight levels deep would otherwise
// ask for 10^8 nodes.
inline constexpr uint64_t kMaxExpandedNodes = 1000000;
inline constexpr const char* kExpansionTooLarge = "prefab expansion too large";

// Expands the prefab reference of every live node (in hierarchy order, as it
// stands before the first expansion) against folder. The first failure's
// text, also one inside a nested prefab, goes to err. False when the load
// must fail as a whole because its expansion grew too large (err says so).
bool expand_all(mvl_doc* doc, const std::string& folder, char* err, size_t err_size);

// Holds a file's identity on the list of scene files being loaded on this
// thread while it lives, so that a prefab reference met inside their
// expansion that leads back to one of them is refused. The outermost scene
// is on the list too: a file that instances itself grafts no copy of itself.
class OpenFile {
 public:
  explicit OpenFile(const char* path);  // may throw std::bad_alloc
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

 private:
  bool pushed_ = false;
};

struct Expansion {
  uint64_t nodes = 0;
  bool too_large = false;
};

// Held by a load for its duration: the outermost one on a thread sets up the
// budget that every load nested in it shares.
class ExpansionScope {
 public:
  ExpansionScope();
  ~ExpansionScope();
  ExpansionScope(const ExpansionScope&) = delete;
  ExpansionScope& operator=(const ExpansionScope&) = delete;
  bool outermost() const { return outermost_; }

 private:
  bool outermost_;
  Expansion budget_;
};

// For tests: a smaller budget, so a runaway expansion is cheap to show.
void set_expansion_limit(uint64_t nodes);

}  // namespace mvldoc
