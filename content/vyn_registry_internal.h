// What the registry's own files share: the registry object, its slots, types
// and job queue. One mutex guards all of it; callbacks run without it (the
// size callback excepted), and a pack's mutex is never held together with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "content/vyn_pack.h"
#include "content/vyn_registry.h"
#include "content/vyn_vfs.h"

namespace vyn {

inline constexpr uint32_t kNoType = 0xFFFFFFFFu;
inline constexpr uint32_t kDefaultMaxAssets = 8192;
// Reloads reach dependents this many links away from where they start.
inline constexpr uint32_t kReloadDepth = 16;

// The callbacks of a type, copied out under the mutex so they can be called
// without it (and without copying the type's texts).
struct Callbacks {
  int (*load)(const char*, const void*, size_t, void**, void*) = nullptr;
  int (*finalize)(void*, void*) = nullptr;
  void (*free)(void*, void*) = nullptr;
  uint64_t (*size)(const void*, void*) = nullptr;
  void* user = nullptr;
};

struct TypeEntry {
  std::string name;
  std::vector<std::string> extensions;  // lower case, no dots
  Callbacks cb;
};

struct Asset {
  uint64_t id = 0;
  std::string path;   // normalised
  std::string error;  // emptied whenever a load is queued
  int32_t generation = 1;
  uint32_t type = kNoType;
  int32_t version = 0;
  int32_t refs = 0;
  uint8_t alive = 0;
  uint32_t state = VYN_UNLOADED;
  void* object = nullptr;   // the ready object, or after a failed reload the previous one
  uint64_t size = 0;        // bytes charged for `object`
  void* pending = nullptr;  // loaded, not yet finalised
  uint64_t mtime = 0;       // of the file when last read; 0 = unknown or in a pack
  uint64_t last_use = 0;
  uint8_t reload_pending = 0;
  // Set while this slot's job or finalize runs on the owner thread, so a
  // poll or wait entered from that callback leaves the slot alone.
  uint8_t job_running = 0;
  uint8_t finalizing = 0;
  std::vector<uint32_t> dependents;  // handles reloaded with this asset
};

// Slot index in the low 32 bits, generation in the high 32.
using Job = uint64_t;
inline Job make_job(uint32_t slot, int32_t generation) { return uint64_t(uint32_t(generation)) << 32 | slot; }
inline uint32_t job_slot(Job j) { return uint32_t(j); }
inline int32_t job_generation(Job j) { return int32_t(uint32_t(j >> 32)); }

// First in, first out, in a ring that always has room for one job per slot
// (a slot never has two queued), so queueing never allocates.
class JobQueue {
 public:
  // Room for `slots` jobs; may throw, and is called before a slot is added.
  void reserve(size_t slots);
  void push(Job j);
  Job pop();
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  void clear() { head_ = count_ = 0; }

 private:
  std::vector<Job> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace vyn

struct vyn_registry {
  vyn_config cfg{};
  std::mutex mutex;

  std::vector<vyn::Asset> slots;
  std::unordered_map<uint64_t, uint32_t> ids;  // path id -> slot
  std::vector<vyn::TypeEntry> types;
  std::unordered_map<std::string, uint32_t> extensions;  // -> type index

  // The virtual file system.
  std::vector<vyn::Mount> mounts;  // in search order
  std::vector<std::shared_ptr<vyn::Pack>> packs;  // in mount order
  uint32_t mount_counter = 0;

  vyn::JobQueue queue;
  std::condition_variable work;  // idle workers sleep on it
  std::condition_variable done;  // signalled after every finished job
  std::vector<std::thread> workers;
  bool stop = false;
  // No slot below this one is loaded (state 2) but for those whose finalize
  // is running, so the poll's search for the lowest loaded slot starts here.
  uint32_t loaded_from = 0;

  uint64_t clock = 0;  // use clock; stamps start at 1
  uint64_t budget = 0;
  uint64_t bytes = 0;
  uint32_t failures = 0;
  uint64_t jobs_done = 0;
  uint64_t cache_hits = 0;
  uint64_t evictions = 0;
  uint64_t reloads = 0;
  std::string last_error;
};

namespace vyn {

// Checks every link and count of the registry: the id map against the slots,
// the bytes in use against the sizes held, the queue (one job per queued
// slot, none for another), the loaded-slot search start and the dependency
// lists. False with the first broken rule in `why`. Takes the mutex; for
// tests and fuzz targets.
bool validate(vyn_registry* r, std::string* why);

// Handle of slot `slot` of `r`.
uint32_t handle_of(const vyn_registry* r, uint32_t slot);
// The slot of a valid handle, else null; the caller holds the mutex.
Asset* slot_of(vyn_registry* r, uint32_t h);
// Next stamp of the use clock; the caller holds the mutex.
inline uint64_t stamp(vyn_registry* r) { return ++r->clock; }
// Assigns a text; without memory for it the target is left empty instead.
void set_text(std::string& target, const std::string& text) noexcept;
void set_text(std::string& target, const char* text) noexcept;
// The registry's last error; takes the mutex.
void set_last_error(vyn_registry* r, const std::string& text) noexcept;

// The lower-case bytes after the last '.' of a normalised path when no '/'
// follows it, else "".
std::string extension_of(const std::string& path);
// Hands `object` to the free callback of `cb`; nothing for a null object. A
// callback that throws has still been given the object.
void free_with(const Callbacks& cb, void* object) noexcept;
// Frees `object` with the free callback of type `type`; nothing for a null
// object or an unknown type. Takes the mutex to look the type up, so the
// caller must not hold it.
void destroy_object(vyn_registry* r, uint32_t type, void* object) noexcept;

// Takes the object out of a ready slot (state unloaded, its bytes uncharged,
// one eviction counted) and returns it for freeing; the caller holds the mutex.
void* evict_locked(vyn_registry* r, uint32_t slot);
// Queues a load of `slot` (state queued, error emptied) and wakes a worker;
// the caller holds the mutex.
void enqueue(vyn_registry* r, uint32_t slot);
// Reloads `slot` and its dependents below kReloadDepth links; a slot whose
// load is in flight remembers the reload instead. The caller holds the mutex.
void queue_reload_locked(vyn_registry* r, uint32_t slot, uint32_t depth);
void worker_main(vyn_registry* r);
void run_job(vyn_registry* r, Job job) noexcept;
// The registry has no worker threads: jobs run inside the poll.
inline bool no_workers(const vyn_registry* r) { return r->cfg.threads < 2; }

}  // namespace vyn
