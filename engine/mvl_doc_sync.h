// The document synchroniser keeps a world and its render scene in line with a
// scene document. For every live node it owns one render entity and, unless
// the node is render-only (nobody, or both nocollider and norigidbody), one
// world body. Each apply visits the nodes whose change stamp moved: a change
// of pose or appearance updates the entity and body in place, any change of
// shape, physics, scale or asset makes new ones. Pull writes the simulated
// poses back into the document as one undoable step. Render parts of model
// nodes come from the installed asset resolver. Nothing here owns the
// document, the scene or the world. Single-threaded, on the owner's thread.
//
//   mvl_doc_sync* sync = mvl_doc_sync_create(doc, scene);
//   mvl_doc_sync_apply(sync);            // every frame while editing
//   mvl_doc_sync_pull(sync, nullptr);    // keep the simulation: "Apply simulation"
//   mvl_doc_sync_run(sync, 1);           // play: edits keep the simulated poses
//   mvl_doc_sync_run(sync, 0); mvl_doc_sync_reset(sync); mvl_doc_sync_apply(sync);  // stop
//   mvl_doc_sync_destroy(sync);
#pragma once

#include <cstdint>

#include "engine/mvl_doc.h"
#include "engine/mvl_scene.h"

struct mvl_doc_sync;

// Returns the number of render parts of an asset reference (0 when it is
// unknown, not loaded or has nothing to draw) and, when out is not null,
// writes at most max of them. The synchroniser calls it with null first to
// count, then with a buffer of that count. A negative count means no parts.
typedef int32_t (*mvl_asset_resolver)(const char* asset, mvl_render_part* out, uint32_t max, void* user);

// Mesh value of a node that takes its mesh from its asset.
inline constexpr uint32_t MVL_NODE_ASSET_MESH = 0xFFFFFFFEu;

// Null if either is null; the world is the scene's.
mvl_doc_sync* mvl_doc_sync_create(mvl_doc* d, mvl_scene* s);
// Entities and bodies stay in the scene and world.
void mvl_doc_sync_destroy(mvl_doc_sync* y);
// Installs (null: removes) the resolver; the next apply re-resolves every node.
void mvl_doc_sync_resolver(mvl_doc_sync* y, mvl_asset_resolver fn, void* user);
mvl_scene* mvl_doc_sync_scene(const mvl_doc_sync* y);
mvl_doc* mvl_doc_sync_doc(const mvl_doc_sync* y);
uint32_t mvl_doc_sync_entity(const mvl_doc_sync* y, uint32_t node);   // 0 if none
uint32_t mvl_doc_sync_node(const mvl_doc_sync* y, uint32_t entity);   // 0 if none
uint32_t mvl_doc_sync_node_of_body(const mvl_doc_sync* y, uint32_t body);
// Run mode, on while the world simulates (the editor's play and pause): the
// world owns the bodies' poses and the document everything else. An in-place
// update then leaves a bound body's pose and velocities alone (render-only
// entities still follow the document), and a respawn places the new body
// where the node's old one is and gives it the old one's velocities. A reset
// wins over run mode for its one apply.
void mvl_doc_sync_run(mvl_doc_sync* y, int32_t on);
// The next apply puts every body back to its document pose and stops it.
void mvl_doc_sync_reset(mvl_doc_sync* y);
// Returns the nodes spawned, updated or respawned plus the records removed.
uint32_t mvl_doc_sync_apply(mvl_doc_sync* y);
// One transaction named name (null: "Apply simulation"); returns the number
// of bound nodes whose body pose was read.
uint32_t mvl_doc_sync_pull(mvl_doc_sync* y, const char* name);
