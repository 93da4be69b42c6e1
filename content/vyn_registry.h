// The asset registry: one slot per distinct asset path, addressed by asset
// handles, with loader types chosen by file extension or by name, reference
// counts, a byte budget and hot reload. A load is split in two: a job reads
// the file through the registry's virtual file system (vyn_vfs.h) and runs the
// type's load callback on a worker thread (inside the poll when there are no
// workers); the owner thread's vyn_poll finalises, reloads changed files and
// evicts over budget. Any thread may load, reload, query, mount and set links
// or the budget; only the owner thread polls, waits, trims and destroys.
//
//   vyn_registry* r = vyn_create(nullptr);  // 8192 slots, hardware threads - 1
//   vyn_type_desc t = {"model", "glb,gltf", model_load, model_finalize, model_free, model_size, me};
//   vyn_register_type(r, &t);
//   vyn_mount_dir(r, "project/assets", 0);
//   uint32_t h = vyn_load(r, "models/car.glb");
//   vyn_poll(r);  // once per frame; vyn_get(r, h) once vyn_state_of(r, h) == VYN_READY
#pragma once

#include <cstddef>
#include <cstdint>

struct vyn_registry;

// A null record means all defaults; a zero field means its default.
struct vyn_config {
  uint32_t max_assets;    // 0 = 8192; at most 16,777,215 (a handle's slot field)
  uint32_t threads;       // 0 = hardware threads - 1, at least 1; workers only above 1
  uint64_t budget_bytes;  // 0 = none; over it the poll evicts ready, unreferenced assets
  uint32_t watch;         // non-zero: the poll reloads ready folder assets whose file changed
};

// A loader type. load runs on a worker (or in the poll without workers) with
// no lock held; finalize and free run on the owner thread, unlocked, and may
// call into the registry; size runs with the registry locked and must not.
struct vyn_type_desc {
  const char* name;        // required, compared byte for byte
  const char* extensions;  // separated by spaces or commas, dots ignored, any case; may be null
  int (*load)(const char* path, const void* data, size_t size, void** out_object, void* user);  // required
  int (*finalize)(void* object, void* user);                // may be null
  void (*free)(void* object, void* user);                   // required
  uint64_t (*size)(const void* object, void* user);         // may be null: 0 bytes
  void* user;
};

// States of an asset.
enum : uint32_t {
  VYN_UNLOADED = 0,    // no object: evicted or trimmed
  VYN_QUEUED = 1,      // a load job is queued or running
  VYN_LOADED = 2,      // loaded, waiting for the poll to finalise it
  VYN_READY = 3,
  VYN_FAILED = 4,      // no loader, the loader refused, or finalisation failed
  VYN_UNREADABLE = 5,  // the file was not found or could not be read
};

struct vyn_stats {
  uint32_t live;      // slots
  uint32_t ready;
  uint32_t loading;   // queued or loaded
  uint32_t failed;    // failures since creation, reloads included; never decreases
  uint64_t bytes;     // charged by the size callbacks of the objects held
  uint64_t budget;
  uint64_t jobs_done;
  uint64_t cache_hits;
  uint64_t evictions;
  uint64_t reloads;
};

// Null only when memory (or a thread) cannot be had.
vyn_registry* vyn_create(const vyn_config* cfg);
// Stops the workers (they finish every queued job first; without workers the
// queue is dropped), frees every object and closes every pack.
void vyn_destroy(vyn_registry* r);
// 0; -1 for a null argument or a missing name, load or free; -2 out of memory.
// A type of an existing name is replaced in place and keeps its index.
int32_t vyn_register_type(vyn_registry* r, const vyn_type_desc* d);

// The handle of the asset of the normalised path, its slot made and its load
// queued when new (or when it was unloaded). Each call takes one reference.
// 0 for a null or empty path or a full table ("asset table is full").
uint32_t vyn_load(vyn_registry* r, const char* path);
// As vyn_load, but a new slot gets the type named `type_name`.
uint32_t vyn_load_as(vyn_registry* r, const char* path, const char* type_name);
// The handle of the slot with that path id, 0 if none; no reference, no load.
uint32_t vyn_find(vyn_registry* r, uint64_t id);
// The object of a ready asset, else null. Valid until the next poll, wait,
// blocking load, trim or destroy: fetch it again after each.
void* vyn_get(vyn_registry* r, uint32_t h);
void vyn_retain(vyn_registry* r, uint32_t h);
// Never below 0; an asset without references is only eligible for eviction.
void vyn_release(vyn_registry* r, uint32_t h);

// Queries; an invalid handle gives 0 or "". The texts are copied at once by
// the caller: the next load may move them, a job may change the error.
uint32_t vyn_state_of(vyn_registry* r, uint32_t h);
uint64_t vyn_id_of(vyn_registry* r, uint32_t h);
const char* vyn_path_of(vyn_registry* r, uint32_t h);
const char* vyn_error_of(vyn_registry* r, uint32_t h);
uint32_t vyn_version_of(vyn_registry* r, uint32_t h);  // successful finalisations
// The registry's last-error text as a copy of this thread's (its first 1023
// bytes), valid until this thread asks again; "" for a null registry.
const char* vyn_last_error(vyn_registry* r);
void vyn_get_stats(vyn_registry* r, vyn_stats* out);

// From now on every reload of `depends_on` also reloads `asset`. 0 (also for
// an existing link); -1 for asset == depends_on or a link closing a cycle; -3
// for an invalid handle; -2 out of memory.
int32_t vyn_add_dependency(vyn_registry* r, uint32_t asset, uint32_t depends_on);
// 0 = none; takes effect at the next poll.
void vyn_set_budget(vyn_registry* r, uint64_t bytes);
// Evicts every ready asset without references; returns how many.
uint32_t vyn_trim(vyn_registry* r);

// Runs the queued jobs when there are no workers, finalises every loaded
// asset, reloads changed files when watching, evicts over budget. Returns the
// assets finalised (ready or failed) + the reloads of changed files + the
// evictions.
uint32_t vyn_poll(vyn_registry* r);
// Polls until the asset is ready (3), failed (4) or unreadable (5) and
// returns that; 0 for an invalid handle, an unloaded asset, or an asset whose
// own finalize (or load, without workers) is the caller.
uint32_t vyn_wait(vyn_registry* r, uint32_t h);
// vyn_load then vyn_wait; 5 when the load gave no handle. The reference stays.
uint32_t vyn_load_blocking(vyn_registry* r, const char* path);
// Reloads the asset and its dependents (up to 16 links away). 0 when queued
// or remembered for after the load in flight; -1 null registry; -3 invalid
// handle; -6 an asset without a loader type.
int32_t vyn_reload(vyn_registry* r, uint32_t h);
