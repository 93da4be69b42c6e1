// The editor's asset front end: one asset registry (vyn_registry.h) with a
// single loader type, "model", for glTF and GLB files. Model files are read
// on the registry's workers and imported (mvl_gltf.h) into the renderer
// during the poll, on the thread that polls. The front end answers the
// synchroniser's asset resolver with a model's render parts, places a model
// into a scene document as one undoable step, and lists the model files of
// its mounts. Every function is called on the main thread, which owns the
// renderer; destroy the front end before its renderer.
//
//   mvl_assets* a = mvl_assets_create(renderer, 1);
//   mvl_assets_mount_dir(a, mvl_project_asset_dir(project), 0);
//   mvl_assets_bind(a, sync);
//   if (mvl_assets_poll(a)) mvl_assets_bind(a, sync);  // every frame: re-resolve what loaded
//   if (mvl_assets_model_blocking(a, "models/car.glb")) mvl_assets_instantiate(a, doc, "models/car.glb", 0);
#pragma once

#include <cstdint>

#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_scene.h"

struct mvl_renderer;
struct mvl_model;
struct mvl_assets;

// An asset reference is a path relative to the mounts, in any spelling that
// normalises to the asset's path, optionally followed by '#' and the name of
// one model node (split at the first '#').

// Null when r is null. hot_reload non-zero: a changed model file is read and
// imported again, and the old model's renderer objects are released.
mvl_assets* mvl_assets_create(mvl_renderer* r, int32_t hot_reload);
// Releases every imported model's renderer objects.
void mvl_assets_destroy(mvl_assets* a);
// The registry's per-frame poll; returns how many models it imported.
uint32_t mvl_assets_poll(mvl_assets* a);

// 0; -1 null argument; -6 when the registry refuses (its reason, such as
// "not a directory: <folder>", becomes the last error).
int32_t mvl_assets_mount_dir(mvl_assets* a, const char* folder, int32_t priority);
int32_t mvl_assets_mount_pack(mvl_assets* a, const char* path, int32_t priority);
// Installs mvl_assets_resolve as the synchroniser's resolver, so its next
// apply resolves every node anew.
void mvl_assets_bind(mvl_assets* a, mvl_doc_sync* sync);
// The synchroniser's resolver (user: the front end). A bare path gives every
// part of the model at its model-space pose; "path#Name" the named node's
// mesh and material alone, at the identity pose, since the document node that
// carries the reference already stands at that node's pose. A model not yet
// loaded gives 0 and starts its load.
int32_t mvl_assets_resolve(const char* ref, mvl_render_part* out, uint32_t max, void* user);

// The imported model of the reference's path (the selector is ignored), null
// while it is not ready; starts the load of a new path. Valid until the next
// poll that reloads it.
mvl_model* mvl_assets_model(mvl_assets* a, const char* ref);
// The same, waiting (and importing on this thread) until the load ends.
mvl_model* mvl_assets_model_blocking(mvl_assets* a, const char* ref);
// Adds one static box node per model node under `parent`, each naming its
// model node in its asset field, as one undo step "Instantiate model".
// Returns the first new node's id, 0 on failure (the reason in the last
// error).
uint32_t mvl_assets_instantiate(mvl_assets* a, mvl_doc* doc, const char* ref, uint32_t parent);
// The model paths under the mounts (folders to 8 levels below the mounted one,
// hidden entries skipped, and pack indexes), sorted byte-wise without
// repeats. Writes at most max of them, each cut to stride - 1 characters, at
// out, out + stride, ...; returns how many there are.
uint32_t mvl_assets_list(mvl_assets* a, char* out, uint32_t max, uint32_t stride);

// Models imported successfully since creation: list again when it moves.
uint32_t mvl_assets_revision(mvl_assets* a);
uint32_t mvl_assets_tracked(mvl_assets* a);  // assets the registry holds
uint32_t mvl_assets_ready(mvl_assets* a);
uint32_t mvl_assets_failed(mvl_assets* a);   // failures since creation
uint32_t mvl_assets_loading(mvl_assets* a);  // queued or read, not yet imported
// "" for a null front end.
const char* mvl_assets_last_error(mvl_assets* a);
// The error of the reference's asset: "not found in any mounted source" for a
// file nothing holds, "finalize failed" for a failed import (the importer's
// own text is in the last error), "" when it has none or no slot. Valid until
// the next call.
const char* mvl_assets_error_of(mvl_assets* a, const char* ref);
