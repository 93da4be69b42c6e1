// The scene document: the editable model of a scene that the editor changes,
// the scene text file stores and the synchroniser turns into bodies and
// render entities. A document holds nodes (a u32 id and one flat
// `mvl_node_desc` each) in a parent hierarchy. Every change runs inside a
// named transaction; nested transactions fold into the outermost one, whose
// commit records one undo step when something really changed. Every write of
// a node gives it a new change stamp, which observers compare to find what
// moved. Single-threaded: the owning thread alone calls these functions.
//
//   mvl_doc* doc = mvl_doc_create();
//   mvl_node_desc d; mvl_node_desc_default(&d);
//   mvl_doc_begin(doc, "Move");
//   uint32_t id = mvl_doc_add(doc, &d); mvl_doc_set_world_position(doc, id, {1, 0, 0});
//   mvl_doc_commit(doc);  // one step "Move"; mvl_doc_undo(doc) takes it back
#pragma once

#include <cstdint>

#include "engine/mvl_types.h"

// One node's description. Fixed width without padding: the document compares
// and copies it byte for byte. Fill it with mvl_node_desc_default first.
struct mvl_node_desc {
  char name[64];  // display name, NUL-terminated (at most 63 characters)
  char tag[32];   // free tag ("MainCamera"), at most 31 characters
  uint32_t parent;  // parent node id, 0 = top level
  mvl_vec3 pos;     // relative to the parent
  mvl_quat rot;     // relative to the parent; never normalised by the document
  mvl_vec3 scale;   // relative to the parent, per axis
  int32_t shape;    // 0 box, 1 sphere, 2 capsule, 3 compound, 4 cylinder
  int32_t motion;   // 0 static, 1 kinematic, 2 dynamic
  mvl_vec3 extent;  // collider half extents before scaling
  int32_t trigger;  // non-zero: sensor
  mvl_vec3 center;  // collider centre in the node's scaled local frame
  float density;    // 0 = the world's default
  float friction;   // 0 = the world's default
  float restitution;
  int32_t nosleep;
  int32_t nobody;       // non-zero: drawn only
  int32_t nocollider;   // non-zero: collides with nothing
  int32_t norigidbody;  // non-zero: static
  char script[96];      // behaviour script path; stored only
  uint32_t mesh;        // renderer mesh id; 0xFFFFFFFF = none
  char asset[96];       // asset reference, NUL-terminated (at most 95 characters)
  char prefab[96];      // prefab file this node instantiates
  mvl_vec3 rextent;     // render half extents; all zero = collider size
  mvl_vec3 color;       // base colour; all zero = automatic
  float roughness;
  float emissive;
  uint32_t rflags;
  int32_t hidden;  // non-zero: not drawn
  uint32_t user;   // user tag handed to the body
};
static_assert(sizeof(mvl_node_desc) == 540, "mvl_node_desc has no padding");

inline constexpr uint32_t MVL_NODE_NO_MESH = 0xFFFFFFFFu;

struct mvl_doc;
struct mvl_doc_state;

// All bytes zero, then the defaults (rot identity, scale 1, extent 0.5,
// mesh none, roughness 1). Returns d.
mvl_node_desc* mvl_node_desc_default(mvl_node_desc* d);

mvl_doc* mvl_doc_create();
void mvl_doc_destroy(mvl_doc* doc);
// Removes every node, empties the history, drops an open transaction and
// resets the next id to 1. Not undoable.
void mvl_doc_clear(mvl_doc* doc);

// Queries. Dead nodes are invisible to all of them.
int32_t mvl_doc_get(const mvl_doc* doc, uint32_t id, mvl_node_desc* out);  // 0 or -6
int32_t mvl_doc_valid(const mvl_doc* doc, uint32_t id);                    // 1 live, else 0
// The parent field of a live node; 0 for a top-level, dead or unknown one.
uint32_t mvl_doc_parent(const mvl_doc* doc, uint32_t id);
uint32_t mvl_doc_count(const mvl_doc* doc);
// Live ids breadth-first: top-level nodes by id, then their children by id in
// the order of their parents, and so on. out null: the count.
uint32_t mvl_doc_nodes(const mvl_doc* doc, uint32_t* out, uint32_t max);
// Live nodes whose parent field equals parent, ascending. out null: the count.
uint32_t mvl_doc_children(const mvl_doc* doc, uint32_t parent, uint32_t* out, uint32_t max);
// The first node in hierarchy order named exactly name; 0 if none.
uint32_t mvl_doc_find(const mvl_doc* doc, const char* name);
// World pose; any out pointer may be null. 0 or -6.
int32_t mvl_doc_world_transform(const mvl_doc* doc, uint32_t id, mvl_vec3* pos, mvl_quat* rot, mvl_vec3* scale);
uint64_t mvl_doc_revision(const mvl_doc* doc);

// Mutators: each opens its own transaction, folded into the caller's when one
// is open. Results: 0, -1 (refused parent, a parent cycle, a non-finite
// float) or -6 (zero or dead id, null description).
int32_t mvl_doc_set(mvl_doc* doc, uint32_t id, const mvl_node_desc* d);  // "Edit"
int32_t mvl_doc_set_world_position(mvl_doc* doc, uint32_t id, mvl_vec3 world);
int32_t mvl_doc_set_world_rotation(mvl_doc* doc, uint32_t id, mvl_quat world);
int32_t mvl_doc_set_parent(mvl_doc* doc, uint32_t id, uint32_t parent);  // "Reparent"
// "Add": the new id, or 0 (null description, dead parent, non-finite float,
// ids exhausted).
uint32_t mvl_doc_add(mvl_doc* doc, const mvl_node_desc* d);
int32_t mvl_doc_remove(mvl_doc* doc, uint32_t id);  // "Delete", with the subtree

// Transactions. name null: "Edit"; names of inner levels are ignored.
void mvl_doc_begin(mvl_doc* doc, const char* name);
void mvl_doc_commit(mvl_doc* doc);
void mvl_doc_abort(mvl_doc* doc);  // outermost: puts the before-images back, records nothing

// History. Undo and redo return 1 when a step moved, 0 when the stack is
// empty or a transaction is open. Names are "" for an empty stack; the text
// stays valid until that stack changes.
int32_t mvl_doc_undo(mvl_doc* doc);
int32_t mvl_doc_redo(mvl_doc* doc);
// A mark for a caller that will put the document back to a state captured
// now (play, then stop): the rewind makes the history match that state
// again, dropping the steps made since and bringing back, without applying
// them, the steps from before the mark that were undone since. A new mark
// replaces the old one; clearing the document drops it.
void mvl_doc_history_mark(mvl_doc* doc);
// Puts the history back as it stood at the mark (the redo stack empty) and
// forgets the mark; nothing without one or inside a transaction.
void mvl_doc_history_rewind(mvl_doc* doc);
uint32_t mvl_doc_undo_depth(const mvl_doc* doc);
uint32_t mvl_doc_redo_depth(const mvl_doc* doc);
const char* mvl_doc_undo_name(const mvl_doc* doc);
const char* mvl_doc_redo_name(const mvl_doc* doc);

// Captured states, restored outside undo (play and stop). Restore returns the
// number of node entries it changed; the history is kept.
mvl_doc_state* mvl_doc_state_capture(const mvl_doc* doc);
uint32_t mvl_doc_state_restore(mvl_doc* doc, const mvl_doc_state* s);
void mvl_doc_state_free(mvl_doc_state* s);
