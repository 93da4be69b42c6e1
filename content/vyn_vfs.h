// The virtual file system of an asset registry: an ordered list of mounts,
// folders on disk and open pack files (vyn_pack.h), answering a normalised
// path (vyn_path.h) from the first mount that holds it. Mounts are searched
// by priority, highest first, and among equal priorities the later mount
// first. The mount list lives in the registry and is guarded by its mutex;
// every function may be called from any thread, and unmounting is safe while
// reads are in flight (they keep the pack they resolved to alive).
//
//   vyn_mount_dir(r, "project/assets", 0);
//   vyn_mount_pack(r, "patch.pack", 5);          // answers first
//   char where[256];
//   vyn_resolve(r, "models/car.glb", where, sizeof where);  // "patch.pack:models/car.glb"
//   uint64_t size = vyn_read_file(r, "models/car.glb", nullptr, 0);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/vyn_pack.h"
#include "content/vyn_registry.h"

// 0; -1 null argument; -3 when `folder` is not a directory (last error
// "not a directory: " + folder). Trailing '/' are dropped from the stored folder.
int32_t vyn_mount_dir(vyn_registry* r, const char* folder, int32_t priority);
// 0 with the pack kept open; -1 null argument; -5 with the last error
// "cannot mount " + path + ": " + the reader's message or "cannot open".
int32_t vyn_mount_pack(vyn_registry* r, const char* pack_path, int32_t priority);
// Removes every mount and closes every pack; loaded assets stay as they are.
void vyn_unmount_all(vyn_registry* r);
// Writes where `path` is found into `buf` (cut to size - 1): folder + "/" +
// path, or pack path + ":" + path; "" when nothing holds it. Returns `buf`, or
// a static "" without writing for a null argument or a size of 0.
const char* vyn_resolve(vyn_registry* r, const char* path, char* buf, size_t size);
// 1 when some mount holds the path, else 0.
int32_t vyn_exists(vyn_registry* r, const char* path);
// Reads the whole file, copies its first min(size, cap) bytes to `dst` when
// given, and returns its full size. 0 on failure, with the reason as the
// registry's last error (an empty file also gives 0, without one).
uint64_t vyn_read_file(vyn_registry* r, const char* path, void* dst, size_t cap);

// --- Inside the asset storage library -------------------------------------

namespace vyn {

struct Mount {
  uint8_t is_pack = 0;
  int32_t priority = 0;
  uint32_t order = 0;            // from the registry's mount counter; later mounts win ties
  std::string folder;            // empty for a pack
  std::shared_ptr<Pack> pack;    // null for a folder
};

// What a lookup found; every field filled on success.
struct Lookup {
  std::string display;           // folder + "/" + path, or pack path + ":" + path
  std::string file_path;         // a folder hit's path on disk
  std::shared_ptr<Pack> pack;    // a pack hit's pack
  PackEntry entry;               // and its entry
  uint64_t mtime = 0;            // a folder hit's modification time; 0 in a pack
};

// The lookup of an already normalised path; the caller holds the registry
// mutex. `out` may be null.
bool resolve_locked(vyn_registry* r, const std::string& path, Lookup* out);
// Resolves under the registry mutex, then reads without it. False with the
// reason in `error` (when given); `out` is then undefined. Never throws.
bool read_bytes(vyn_registry* r, const std::string& path, std::vector<uint8_t>* out, std::string* error);
// The modification time the lookup reports, 0 when nothing holds the path or
// it lies in a pack. The _locked form expects the registry mutex held.
uint64_t mtime_locked(vyn_registry* r, const std::string& path);
uint64_t mtime_of(vyn_registry* r, const std::string& path);
// Puts the mount list in search order; the caller holds the registry mutex.
void sort_mounts(vyn_registry* r);

}  // namespace vyn
