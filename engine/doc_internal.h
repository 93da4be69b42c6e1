// What the document's own files share: the node table with its child
// index, the transaction state, the history, and the walks over the
// hierarchy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/mvl_doc.h"

namespace mvldoc {

struct Node {
  mvl_node_desc desc{};
  uint8_t live = 0;
  uint64_t stamp = 0;
  // The child index: the live nodes whose parent field names this entry, by
  // ascending id, as a list through their own entries (0 ends it). A node is
  // in the list of `linked_parent`, or in none when that is 0.
  uint32_t first_child = 0;
  uint32_t last_child = 0;
  uint32_t prev_sibling = 0;
  uint32_t next_sibling = 0;
  uint32_t linked_parent = 0;
};

// One node's change within a step.
struct Change {
  uint32_t id = 0;
  uint8_t live_before = 0;
  uint8_t live_after = 0;
  mvl_node_desc before;  // meaningful when live_before
  mvl_node_desc after;   // meaningful when live_after; filled at commit
};

struct Step {
  std::string name;
  std::vector<Change> changes;
};

// The node table: entries sorted by id in one contiguous array, so every
// walk whose order reaches a result (capture, the writer, the hierarchy
// order) is the same on every run, and the whole-table scans of the
// hierarchy walks stay cheap. New ids arrive in ascending order and append.
// A node's liveness and parent change only through put, kill and
// rebuild_index, which keep the child index: walks below one node then
// cost that subtree, not the table.
class NodeTable {
 public:
  using Entry = std::pair<uint32_t, Node>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

  iterator find(uint32_t id) {
    auto it = lower(id);
    return it != entries_.end() && it->first == id ? it : entries_.end();
  }
  const_iterator find(uint32_t id) const {
    auto it = const_cast<NodeTable*>(this)->lower(id);
    return it != entries_.end() && it->first == id ? const_iterator(it) : entries_.end();
  }
  size_t count(uint32_t id) const { return find(id) != end() ? 1 : 0; }
  Node& at(uint32_t id) { return find(id)->second; }  // the caller knows the entry exists
  const Node& at(uint32_t id) const { return find(id)->second; }
  // The entry of id, created (dead, zeroed) when missing. Creating one may
  // move every other entry: references taken before do not survive it.
  Node& operator[](uint32_t id) {
    if (entries_.empty() || entries_.back().first < id) return entries_.emplace_back(id, Node{}).second;
    auto it = lower(id);
    if (it != entries_.end() && it->first == id) return it->second;
    return entries_.insert(it, Entry(id, Node{}))->second;
  }

  // Makes id live with this description (the entry is created when
  // missing), moving it to its new parent's child list when that changed.
  Node& put(uint32_t id, const mvl_node_desc& d);
  // Makes id dead; its own list keeps whatever live children name it.
  void kill(uint32_t id);
  // Builds the whole index anew after the entries were written directly (a
  // load fills the table in one go).
  void rebuild_index();
  // Calls fn(child id) for each live child of the entry id, by ascending id.
  template <typename Fn>
  void for_children(uint32_t id, Fn&& fn) const {
    auto it = find(id);
    if (it == end()) return;
    for (uint32_t c = it->second.first_child; c != 0; c = find(c)->second.next_sibling) fn(c);
  }
  // Whether the index says what the entries say: every live node with a
  // parent is in that parent's list, once, in ascending order, with its
  // links both ways, and nothing else is in any list.
  bool validate(std::string* why) const;

 private:
  void link(uint32_t id);
  void unlink(uint32_t id);
  // Ids are handed out from 1 upwards and entries are never taken out but by
  // a clear, so the entry of id usually sits at index id - 1: looked at
  // first, before the search.
  iterator lower(uint32_t id) {
    if (id != 0 && id <= entries_.size() && entries_[id - 1].first == id) return entries_.begin() + (id - 1);
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Entry& e, uint32_t key) { return e.first < key; });
  }
  std::vector<Entry> entries_;
};

bool is_live(const NodeTable& nodes, uint32_t id);
// Live ids breadth-first from the top-level list (parent 0 or not live).
std::vector<uint32_t> hierarchy_order(const NodeTable& nodes);

// A world pose, composed from the top of a chain down.
struct Pose {
  mvl_vec3 pos = {0, 0, 0};
  mvl_quat rot = {0, 0, 0, 1};
  mvl_vec3 scale = {1, 1, 1};
};
// The pose of a node with local description d under a parent at `parent`
// (the identity pose for a top-level node).
Pose compose(const Pose& parent, const mvl_node_desc& d);
// The chain from id up through live parents, composed from the top down.
Pose world_pose(const NodeTable& nodes, uint32_t id);

// Copies a text field of `width` bytes, never reading past the width.
std::string field_text(const char* field, size_t width);
// Stores text into a field of `width` bytes: cut to width - 1, the rest zero.
void set_field_text(char* field, size_t width, const char* text, size_t length);

bool desc_is_finite(const mvl_node_desc& d);
bool desc_equal(const mvl_node_desc& a, const mvl_node_desc& b);

}  // namespace mvldoc

struct mvl_doc {
  mvldoc::NodeTable nodes;
  uint32_t next_id = 1;
  uint64_t counter = 1;
  uint64_t revision = 0;

  uint32_t depth = 0;
  std::string tx_name;
  std::vector<mvldoc::Change> before;
  std::unordered_set<uint32_t> touched;

  std::vector<mvldoc::Step> undo;
  std::vector<mvldoc::Step> redo;

  std::vector<uint32_t> walk;  // the restamping's queue, kept between calls

  // The history mark: the bottom `intact` steps of the undo stack are still
  // the ones of the mark; those undone since lie in `set_aside`, the last
  // undone (the lowest) last.
  bool marked = false;
  size_t intact = 0;
  std::vector<mvldoc::Step> set_aside;

  // A write of entry `n`: a new value of the change counter.
  void stamp(mvldoc::Node& n) { n.stamp = ++counter; }
};

struct mvl_doc_state {
  std::vector<std::pair<uint32_t, mvl_node_desc>> nodes;
};

namespace mvldoc {

// Records the before-image of id once per outermost transaction.
void touch(mvl_doc* doc, uint32_t id);
// Writes one image into the table (live 0 only clears the flag of an entry).
void apply_record(mvl_doc* doc, uint32_t id, uint8_t live, const mvl_node_desc& image);
// Restamps a live node and every live descendant.
void bump_subtree(mvl_doc* doc, uint32_t id);
// The same for each live id of a list, in list order, with one child map for
// all of them; a node inside several of the subtrees is stamped once.
void bump_subtrees(mvl_doc* doc, const uint32_t* ids, size_t count);
// Empties both history stacks.
void clear_history(mvl_doc* doc);
// The document's links hold together (NodeTable::validate); for tests and
// fuzz targets, after every mutating step.
bool validate(const mvl_doc* doc, std::string* why);
// The change stamp of a node entry, live or dead; 0 when there is none.
uint64_t node_stamp(const mvl_doc* doc, uint32_t id);

}  // namespace mvldoc
