// Transactions, undo and redo, and captured states. A transaction keeps each
// touched node's state from before its outermost level began; the commit
// compares bytes and records a step only for what really changed. Undo, redo
// and an outermost abort restamp whole subtrees, because a node put back
// moves its descendants' world transforms too.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/doc_internal.h"

namespace mvldoc {

void touch(mvl_doc* doc, uint32_t id) {
  if (doc->touched.count(id)) return;
  Change c;
  c.id = id;
  std::memset(&c.before, 0, sizeof c.before);
  std::memset(&c.after, 0, sizeof c.after);
  auto it = doc->nodes.find(id);
  if (it != doc->nodes.end() && it->second.live) {
    c.live_before = 1;
    c.before = it->second.desc;
  }
  doc->before.push_back(c);
  doc->touched.insert(id);
}

void apply_record(mvl_doc* doc, uint32_t id, uint8_t live, const mvl_node_desc& image) {
  if (live) {
    doc->stamp(doc->nodes.put(id, image));
    return;
  }
  auto it = doc->nodes.find(id);
  if (it == doc->nodes.end()) return;
  doc->nodes.kill(id);
  doc->stamp(doc->nodes.at(id));
}

void bump_subtrees(mvl_doc* doc, const uint32_t* ids, size_t count) {
  // A stamp above the counter as it stands now marks a node this call has
  // stamped already: each node is stamped once, however many of the changed
  // subtrees hold it (undoing the delete of a long chain stays linear), and
  // a parent cycle ends the walk as well. The walk follows the child index,
  // so it costs the subtrees alone.
  const uint64_t before = doc->counter;
  std::vector<uint32_t>& queue = doc->walk;
  for (size_t r = 0; r < count; ++r) {
    auto it = doc->nodes.find(ids[r]);
    if (it == doc->nodes.end() || !it->second.live || it->second.stamp > before) continue;
    queue.assign(1, ids[r]);
    doc->stamp(it->second);
    for (size_t i = 0; i < queue.size(); ++i) {
      doc->nodes.for_children(queue[i], [&](uint32_t child) {
        Node& n = doc->nodes.at(child);
        if (n.stamp > before) return;
        doc->stamp(n);
        queue.push_back(child);
      });
    }
  }
  queue.clear();
}

void bump_subtree(mvl_doc* doc, uint32_t id) { bump_subtrees(doc, &id, 1); }

void clear_history(mvl_doc* doc) {
  doc->undo.clear();
  doc->redo.clear();
  doc->marked = false;
  doc->set_aside.clear();
}

uint64_t node_stamp(const mvl_doc* doc, uint32_t id) {
  if (!doc) return 0;
  auto it = doc->nodes.find(id);
  return it == doc->nodes.end() ? 0 : it->second.stamp;
}

namespace {

void end_transaction(mvl_doc* doc) {
  doc->before.clear();
  doc->touched.clear();
}

void bump_all(mvl_doc* doc, const std::vector<Change>& changes) {
  std::vector<uint32_t> ids;
  ids.reserve(changes.size());
  for (const Change& c : changes) ids.push_back(c.id);
  bump_subtrees(doc, ids.data(), ids.size());
}

}  // namespace

}  // namespace mvldoc

void mvl_doc_begin(mvl_doc* doc, const char* name) {
  if (!doc) return;
  if (doc->depth == 0) {
    mvldoc::end_transaction(doc);
    doc->tx_name = name ? name : "Edit";
  }
  ++doc->depth;
}

void mvl_doc_commit(mvl_doc* doc) {
  if (!doc || doc->depth == 0) return;
  if (--doc->depth > 0) return;
  // The kept records are compacted in place and the list becomes the step:
  // a step of many nodes is never copied.
  std::vector<mvldoc::Change> kept = std::move(doc->before);
  size_t n = 0;
  for (mvldoc::Change& c : kept) {
    auto it = doc->nodes.find(c.id);
    c.live_after = it != doc->nodes.end() && it->second.live ? 1 : 0;
    if (c.live_after) c.after = it->second.desc;
    const bool keep = c.live_before != c.live_after ||
                      (c.live_before && !mvldoc::desc_equal(c.before, c.after));
    if (keep) {
      if (&kept[n] != &c) kept[n] = c;
      ++n;
    }
  }
  kept.resize(n);
  mvldoc::end_transaction(doc);
  if (kept.empty()) return;
  doc->undo.push_back({doc->tx_name, std::move(kept)});
  doc->redo.clear();
  ++doc->revision;
}

void mvl_doc_abort(mvl_doc* doc) {
  if (!doc || doc->depth == 0) return;
  if (--doc->depth > 0) return;
  for (size_t i = doc->before.size(); i-- > 0;) {
    const mvldoc::Change& c = doc->before[i];
    mvldoc::apply_record(doc, c.id, c.live_before, c.before);
  }
  mvldoc::bump_all(doc, doc->before);
  mvldoc::end_transaction(doc);
}

int32_t mvl_doc_undo(mvl_doc* doc) {
  if (!doc || doc->undo.empty() || doc->depth > 0) return 0;
  // A step from before the mark leaves the stack: a copy waits for the
  // rewind, which may come after a new step emptied the redo stack.
  if (doc->marked && doc->undo.size() <= doc->intact) {
    try {
      doc->set_aside.push_back(doc->undo.back());
    } catch (const std::bad_alloc&) {
      return 0;
    }
    doc->intact = doc->undo.size() - 1;
  }
  mvldoc::Step step = std::move(doc->undo.back());
  doc->undo.pop_back();
  for (size_t i = step.changes.size(); i-- > 0;) {
    const mvldoc::Change& c = step.changes[i];
    mvldoc::apply_record(doc, c.id, c.live_before, c.before);
  }
  mvldoc::bump_all(doc, step.changes);
  doc->redo.push_back(std::move(step));
  ++doc->revision;
  return 1;
}

int32_t mvl_doc_redo(mvl_doc* doc) {
  if (!doc || doc->redo.empty() || doc->depth > 0) return 0;
  mvldoc::Step step = std::move(doc->redo.back());
  doc->redo.pop_back();
  for (const mvldoc::Change& c : step.changes) mvldoc::apply_record(doc, c.id, c.live_after, c.after);
  mvldoc::bump_all(doc, step.changes);
  doc->undo.push_back(std::move(step));
  ++doc->revision;
  return 1;
}

void mvl_doc_history_mark(mvl_doc* doc) {
  if (!doc) return;
  doc->marked = true;
  doc->intact = doc->undo.size();
  doc->set_aside.clear();
}

void mvl_doc_history_rewind(mvl_doc* doc) {
  if (!doc || !doc->marked || doc->depth > 0) return;
  doc->undo.resize(std::min(doc->intact, doc->undo.size()));
  for (size_t i = doc->set_aside.size(); i-- > 0;) doc->undo.push_back(std::move(doc->set_aside[i]));
  doc->set_aside.clear();
  doc->redo.clear();
  doc->marked = false;
}

uint32_t mvl_doc_undo_depth(const mvl_doc* doc) { return doc ? uint32_t(doc->undo.size()) : 0; }
uint32_t mvl_doc_redo_depth(const mvl_doc* doc) { return doc ? uint32_t(doc->redo.size()) : 0; }

const char* mvl_doc_undo_name(const mvl_doc* doc) {
  return doc && !doc->undo.empty() ? doc->undo.back().name.c_str() : "";
}

const char* mvl_doc_redo_name(const mvl_doc* doc) {
  return doc && !doc->redo.empty() ? doc->redo.back().name.c_str() : "";
}

mvl_doc_state* mvl_doc_state_capture(const mvl_doc* doc) {
  if (!doc) return nullptr;
  try {
    auto* s = new mvl_doc_state();
    s->nodes.reserve(doc->nodes.size());
    for (const auto& [id, n] : doc->nodes) {
      if (n.live) s->nodes.emplace_back(id, n.desc);
    }
    return s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

uint32_t mvl_doc_state_restore(mvl_doc* doc, const mvl_doc_state* s) {
  if (!doc || !s) return 0;
  uint32_t changed = 0;
  try {
    std::unordered_set<uint32_t> kept;
    uint32_t highest = 0;
    for (const auto& [id, desc] : s->nodes) {
      kept.insert(id);
      highest = std::max(highest, id);
      auto it = doc->nodes.find(id);
      if (it != doc->nodes.end() && it->second.live && mvldoc::desc_equal(it->second.desc, desc)) continue;
      doc->stamp(doc->nodes.put(id, desc));
      ++changed;
    }
    std::vector<uint32_t> gone;
    for (const auto& [id, n] : doc->nodes) {
      if (n.live && !kept.count(id)) gone.push_back(id);
    }
    for (uint32_t id : gone) {
      doc->nodes.kill(id);
      doc->stamp(doc->nodes.at(id));
      ++changed;
    }
    // A state captured before a clear or a load can hold ids at or above the
    // next id; a later add must not land on one of them.
    if (highest != 0 && highest >= doc->next_id) doc->next_id = highest + 1;
  } catch (const std::bad_alloc&) {
  }
  return changed;
}

void mvl_doc_state_free(mvl_doc_state* s) { delete s; }
