// The registry's slots, types, handles and references; its jobs and the poll
// are in vyn_jobs.cpp, its file system in vyn_vfs.cpp.
#include <algorithm>
#include <thread>

#include "content/vyn_path.h"
#include "content/vyn_registry_internal.h"
#include "engine/mvl_types.h"
#include "platform/mvl_errbuf.h"

namespace vyn {

// Grows the ring to at least double its size and copies the jobs out oldest first, so the head
// starts again at 0. With 4 places, the head at 3 and 2 jobs, places 3 and 0 become 0 and 1. The
// allocation comes before any member changes, so a throw leaves the queue as it was.
void JobQueue::reserve(size_t slots) {
  if (slots <= ring_.size()) return;
  std::vector<Job> grown(std::max(slots, ring_.size() * 2));
  // On a ring with no places yet the count is 0, so the modulo by zero is never evaluated.
  for (size_t i = 0; i < count_; ++i) grown[i] = ring_[(head_ + i) % ring_.size()];
  ring_.swap(grown);
  head_ = 0;
}

void JobQueue::push(Job j) {
  if (count_ == ring_.size()) reserve(count_ + 1);  // never reached: one job per slot at most
  ring_[(head_ + count_) % ring_.size()] = j;
  ++count_;
}

// The queue must not be empty: the count would wrap below 0. Callers test empty() first, under the
// same lock when they pop the registry's own queue.
Job JobQueue::pop() {
  const Job j = ring_[head_];
  head_ = (head_ + 1) % ring_.size();
  --count_;
  return j;
}

// Only the low 8 bits of the generation go into the handle. The caller holds the mutex.
uint32_t handle_of(const vyn_registry* r, uint32_t slot) {
  return mvl_handle_make(slot, uint8_t(r->slots[slot].generation));
}

// Null for a handle with an empty slot field, a slot past the table, or another generation. The
// caller holds the mutex and keeps it while using the pointer, because a load that adds a slot can
// move the whole table.
Asset* slot_of(vyn_registry* r, uint32_t h) {
  if ((h & MVL_HANDLE_MAX_SLOTS) == 0) return nullptr;
  const uint32_t slot = mvl_handle_slot(h);
  if (slot >= r->slots.size()) return nullptr;
  Asset& a = r->slots[slot];
  if (!a.alive || a.generation != mvl_handle_generation(h)) return nullptr;
  return &a;
}

void set_text(std::string& target, const std::string& text) noexcept {
  try {
    target = text;
  } catch (...) {
    target.clear();
  }
}

// Taking the plain characters keeps the allocation inside the try. A std::string built for the
// other overload would be allocated in the caller, and a throw there would end the program inside
// the noexcept run_job.
void set_text(std::string& target, const char* text) noexcept {
  try {
    target = text;
  } catch (...) {
    target.clear();
  }
}

// Takes the mutex itself, so a caller that already holds it, as load does, must use set_text
// instead.
void set_last_error(vyn_registry* r, const std::string& text) noexcept {
  std::lock_guard<std::mutex> lock(r->mutex);
  set_text(r->last_error, text);
}

// The lowered text after the last dot of the last segment: "a/Car.tar.GZ" gives "gz", ".png" gives
// "png", while "a.b/car" and "car." give nothing. Lowering matches the keys made by
// extension_tokens.
std::string extension_of(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::string();
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return ext;
}

// Called with the mutex released, since the callback is foreign code that may take long or call
// the registry. A null object is accepted, so callers need not test what they hold.
void free_with(const Callbacks& cb, void* object) noexcept {
  if (!object || !cb.free) return;
  try {
    cb.free(object, cb.user);
  } catch (...) {
  }
}

// Copies the callbacks under the mutex and frees after releasing it; the caller must not hold the
// mutex. A type outside the table frees nothing.
void destroy_object(vyn_registry* r, uint32_t type, void* object) noexcept {
  if (!object) return;
  Callbacks cb;
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    if (type >= r->types.size()) return;
    cb = r->types[type].cb;
  }
  free_with(cb, object);
}

// The caller holds the mutex, has picked a ready slot, and frees the returned object after
// unlocking. The slot, its id and its handles survive, so a later load of the same path queues it
// again under the same handle.
void* evict_locked(vyn_registry* r, uint32_t slot) {
  Asset& a = r->slots[slot];
  void* object = a.object;
  a.object = nullptr;
  r->bytes -= a.size;
  a.size = 0;
  a.state = VYN_UNLOADED;
  ++r->evictions;
  return object;
}

// Checks under one lock the rules the other functions rely on and reports the first broken one.
// The queue is drained as a copy, so the real jobs stay in place.
bool validate(vyn_registry* r, std::string* why) {
  auto broken = [why](const std::string& rule) {
    if (why) *why = rule;
    return false;
  };
  std::lock_guard<std::mutex> lock(r->mutex);
  uint64_t bytes = 0;
  std::vector<uint8_t> queued(r->slots.size(), 0);
  JobQueue copy = r->queue;
  while (!copy.empty()) {
    const Job j = copy.pop();
    const uint32_t s = job_slot(j);
    if (s >= r->slots.size()) return broken("a job for no slot");
    // The test sees the count before the increment: a slot's first job reads 0 and passes, a
    // second reads 1 and is reported.
    if (queued[s]++) return broken("two jobs for slot " + std::to_string(s));
    if (r->slots[s].state != VYN_QUEUED) return broken("a job for slot " + std::to_string(s) + " not queued");
  }
  for (uint32_t s = 0; s < r->slots.size(); ++s) {
    const Asset& a = r->slots[s];
    const auto it = r->ids.find(a.id);
    if (it == r->ids.end() || r->slots[it->second].id != a.id) return broken("slot " + std::to_string(s) + " not mapped");
    if (!a.alive || a.generation != 1) return broken("slot " + std::to_string(s) + " not alive at generation 1");
    if (a.state > VYN_UNREADABLE) return broken("slot " + std::to_string(s) + " in no state");
    if (a.type != kNoType && a.type >= r->types.size()) return broken("slot " + std::to_string(s) + " of no type");
    if (a.type == kNoType && a.state != VYN_FAILED) return broken("slot " + std::to_string(s) + " without a type loads");
    // run_job sets the pending object and the loaded state under one lock, and finalize_loaded
    // ends both under another, so neither is ever seen without the other.
    if ((a.state == VYN_LOADED) != (a.pending != nullptr)) return broken("slot " + std::to_string(s) + " pending");
    if (a.state == VYN_READY && !a.object) return broken("slot " + std::to_string(s) + " ready without object");
    // The reverse is allowed: an object may have size 0, and a slot that is reloading or failed
    // may still hold and be charged for an earlier version.
    if (!a.object && a.size != 0) return broken("slot " + std::to_string(s) + " charged for nothing");
    if (a.refs < 0) return broken("slot " + std::to_string(s) + " below 0 references");
    // take_loaded_locked searches upwards from loaded_from, so a loaded slot below it would never
    // be finalised. One being finalised is below it rightly, as the search start has already moved
    // past it.
    if (a.state == VYN_LOADED && s < r->loaded_from && !a.finalizing) {
      return broken("slot " + std::to_string(s) + " loaded below the search start");
    }
    // A queued slot has its job in the queue or running (a worker may also
    // hold it between taking it and starting it).
    if (a.state == VYN_QUEUED && !queued[s] && !a.job_running && no_workers(r)) {
      return broken("slot " + std::to_string(s) + " queued without a job");
    }
    for (uint32_t h : a.dependents) {
      if (!slot_of(r, h)) return broken("slot " + std::to_string(s) + " has an invalid dependent");
    }
    bytes += a.size;
  }
  // The other direction of the mapping check above; with the equal sizes tested next, ids and
  // slots pair up one to one.
  for (const auto& [id, s] : r->ids) {
    if (s >= r->slots.size() || r->slots[s].id != id) return broken("id map entry for no slot");
  }
  if (r->ids.size() != r->slots.size()) return broken("id map and slots differ in size");
  // Eviction compares this running total with the budget, so it must equal the sum of the slots'
  // sizes.
  if (bytes != r->bytes) return broken("bytes in use " + std::to_string(r->bytes) + ", held " + std::to_string(bytes));
  return true;
}

namespace {

// The flag is set under the mutex so that a worker between testing it and starting to wait cannot
// miss the wake-up. The joins run without the mutex, which the workers need to empty the queue and
// leave.
void stop_workers(vyn_registry* r) {
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->stop = true;
  }
  r->work.notify_all();
  for (std::thread& t : r->workers) t.join();
  r->workers.clear();
}

// '. GLB ,gltf,,' gives glb and gltf: spaces and commas end a token, dots are
// dropped wherever they stand, A to Z are lowered.
std::vector<std::string> extension_tokens(const char* text) {
  std::vector<std::string> tokens;
  if (!text) return tokens;
  std::string token;
  for (const char* p = text;; ++p) {
    const char c = *p;
    // The terminating NUL counts as a separator, so the last token is stored before the loop ends.
    if (c == '\0' || c == ' ' || c == ',') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      if (c == '\0') break;
    } else if (c != '.') {
      token.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
  }
  return tokens;
}

// Returns a handle at once; the file is read later by a job. Lookup and insertion share one lock,
// so two threads asking for one new path get one slot. 0 means a null or empty path, a full table
// or no memory; a missing type still gives a handle, to a failed asset.
uint32_t load(vyn_registry* r, const char* path, const char* type_name) {
  if (!r || !path) return 0;
  try {
    const std::string norm = normalize_path(path);
    if (norm.empty()) return 0;
    const uint64_t id = id_of_normal(norm);
    std::lock_guard<std::mutex> lock(r->mutex);
    if (auto known = r->ids.find(id); known != r->ids.end()) {
      Asset& a = r->slots[known->second];
      // The count stops at the maximum, as overflowing a signed integer is undefined.
      if (a.refs < INT32_MAX) ++a.refs;
      a.last_use = stamp(r);
      ++r->cache_hits;
      // Only an evicted asset is queued again. A failed or unreadable one is returned as it
      // stands, and a type name given for a known path has no effect.
      if (a.state == VYN_UNLOADED) enqueue(r, known->second);
      return handle_of(r, known->second);
    }
    // Tested after the lookup, so a full table still serves known paths. Eviction keeps the slot
    // and therefore makes no room here.
    if (r->slots.size() >= r->cfg.max_assets) {
      set_text(r->last_error, "asset table is full");
      return 0;
    }
    uint32_t type = kNoType;
    const std::string ext = extension_of(norm);
    // A given name that matches no type leaves the asset without one; the extension is not tried
    // instead.
    if (type_name) {
      for (size_t i = 0; i < r->types.size(); ++i) {
        if (r->types[i].name == type_name) {
          type = uint32_t(i);
          break;
        }
      }
    } else if (auto mapped = r->extensions.find(ext); mapped != r->extensions.end()) {
      type = mapped->second;
    }
    Asset a;
    a.id = id;
    a.path = norm;
    a.type = type;
    a.alive = 1;
    a.refs = 1;
    if (type == kNoType) {
      a.state = VYN_FAILED;
      a.error = "no loader for extension '" + ext + "'";
    }
    // Everything that can run out of memory comes before the slot exists.
    const uint32_t slot = uint32_t(r->slots.size());
    // Room for one job per slot, the new one included, means the push in enqueue allocates
    // nothing. With 64 slots and 64 places, asking for 65 gives 128.
    r->queue.reserve(r->slots.size() + 1);
    r->ids.emplace(id, slot);
    try {
      r->slots.push_back(std::move(a));
    } catch (...) {
      // Without this the id would lead to a slot that was never made.
      r->ids.erase(id);
      throw;
    }
    Asset& made = r->slots[slot];
    made.last_use = stamp(r);
    if (type == kNoType) {
      // Counted here because no job will run for this slot and count it.
      ++r->failures;
    } else {
      enqueue(r, slot);
    }
    return handle_of(r, slot);
  } catch (...) {
    return 0;  // out of memory: nothing was added
  }
}

}  // namespace

}  // namespace vyn

using vyn::Asset;

vyn_registry* vyn_create(const vyn_config* cfg) {
  vyn_registry* r = nullptr;
  try {
    r = new vyn_registry;
    if (cfg) r->cfg = *cfg;
    if (r->cfg.max_assets == 0) r->cfg.max_assets = vyn::kDefaultMaxAssets;
    // A handle keeps 24 bits for slot + 1.
    r->cfg.max_assets = std::min(r->cfg.max_assets, MVL_HANDLE_MAX_SLOTS);
    if (r->cfg.threads == 0) {
      // The count may be 0 when unknown, which gives 1 here; 2 also gives 1, and 8 gives 7.
      const unsigned hw = std::thread::hardware_concurrency();
      r->cfg.threads = hw >= 2 ? hw - 1 : 1;
    }
    r->budget = r->cfg.budget_bytes;
    r->slots.reserve(64);
    r->queue.reserve(64);
    // With a single thread no worker is started. Workers start last, once the slots and the queue
    // they use are set up.
    if (r->cfg.threads > 1) {
      r->workers.reserve(r->cfg.threads);
      for (uint32_t i = 0; i < r->cfg.threads; ++i) r->workers.emplace_back(vyn::worker_main, r);
    }
    return r;
  } catch (...) {
    // Workers already started still use the registry, and destroying a thread that was not joined
    // would end the program.
    if (r) vyn::stop_workers(r);
    delete r;
    return nullptr;
  }
}

void vyn_destroy(vyn_registry* r) {
  if (!r) return;
  // Workers finish every queued job before they end; without workers the
  // queue is dropped.
  vyn::stop_workers(r);
  r->queue.clear();
  for (const Asset& a : r->slots) {
    // A slot can hold both: the version in service and a reloaded one not yet finalised.
    vyn::destroy_object(r, a.type, a.object);
    vyn::destroy_object(r, a.type, a.pending);
  }
  vyn_unmount_all(r);
  delete r;
}

// Registering a known name replaces its entry in place, so the type indexes kept by slots stay
// valid. finalize and size may be null. Assets that failed for lack of a type are not revisited.
int32_t vyn_register_type(vyn_registry* r, const vyn_type_desc* d) {
  if (!r || !d || !d->name || !d->load || !d->free) return -1;
  try {
    vyn::TypeEntry t;
    t.name = d->name;
    t.extensions = vyn::extension_tokens(d->extensions);
    t.cb = {d->load, d->finalize, d->free, d->size, d->user};
    std::lock_guard<std::mutex> lock(r->mutex);
    uint32_t index = uint32_t(r->types.size());
    for (size_t i = 0; i < r->types.size(); ++i) {
      if (r->types[i].name == t.name) index = uint32_t(i);
    }
    // Copied because the entry is moved into the table before the extensions are mapped.
    const std::vector<std::string> tokens = t.extensions;
    if (index == r->types.size()) {
      r->types.push_back(std::move(t));
    } else {
      r->types[index] = std::move(t);
    }
    // An extension claimed by two types goes to the one registered last.
    for (const std::string& ext : tokens) r->extensions.insert_or_assign(ext, index);
    return 0;
  } catch (...) {
    return -2;
  }
}

uint32_t vyn_load(vyn_registry* r, const char* path) { return vyn::load(r, path, nullptr); }

uint32_t vyn_load_as(vyn_registry* r, const char* path, const char* type_name) {
  return vyn::load(r, path, type_name);  // no name: the extension's type
}

// Finds assets in any state, evicted and failed ones included, without adding a reference, marking
// a use or starting a load.
uint32_t vyn_find(vyn_registry* r, uint64_t id) {
  if (!r || id == 0) return 0;
  std::lock_guard<std::mutex> lock(r->mutex);
  const auto it = r->ids.find(id);
  return it == r->ids.end() ? 0 : vyn::handle_of(r, it->second);
}

// Null while a reload is under way, even though the earlier object is still held. A reference
// keeps the object from eviction, but a finalised reload frees it, so fetch the pointer again
// after a poll.
void* vyn_get(vyn_registry* r, uint32_t h) {
  if (!r) return nullptr;
  std::lock_guard<std::mutex> lock(r->mutex);
  Asset* a = vyn::slot_of(r, h);
  if (!a || a->state != VYN_READY) return nullptr;
  a->last_use = vyn::stamp(r);
  return a->object;
}

void vyn_retain(vyn_registry* r, uint32_t h) {
  if (!r) return;
  std::lock_guard<std::mutex> lock(r->mutex);
  if (Asset* a = vyn::slot_of(r, h)) {
    if (a->refs < INT32_MAX) ++a->refs;
    a->last_use = vyn::stamp(r);
  }
}

// Reaching 0 frees nothing by itself; it only lets vyn_trim, or a poll over budget, evict the
// asset.
void vyn_release(vyn_registry* r, uint32_t h) {
  if (!r) return;
  std::lock_guard<std::mutex> lock(r->mutex);
  if (Asset* a = vyn::slot_of(r, h); a && a->refs > 0) --a->refs;
}

uint32_t vyn_state_of(vyn_registry* r, uint32_t h) {
  if (!r) return 0;
  std::lock_guard<std::mutex> lock(r->mutex);
  const Asset* a = vyn::slot_of(r, h);
  return a ? a->state : 0;
}

uint64_t vyn_id_of(vyn_registry* r, uint32_t h) {
  if (!r) return 0;
  std::lock_guard<std::mutex> lock(r->mutex);
  const Asset* a = vyn::slot_of(r, h);
  return a ? a->id : 0;
}

const char* vyn_path_of(vyn_registry* r, uint32_t h) {
  if (!r) return "";
  std::lock_guard<std::mutex> lock(r->mutex);
  const Asset* a = vyn::slot_of(r, h);
  return a ? a->path.c_str() : "";
}

const char* vyn_error_of(vyn_registry* r, uint32_t h) {
  if (!r) return "";
  std::lock_guard<std::mutex> lock(r->mutex);
  const Asset* a = vyn::slot_of(r, h);
  return a ? a->error.c_str() : "";
}

// Rises by one with each successful finalisation, so a changed number tells a caller that the
// object was replaced.
uint32_t vyn_version_of(vyn_registry* r, uint32_t h) {
  if (!r) return 0;
  std::lock_guard<std::mutex> lock(r->mutex);
  const Asset* a = vyn::slot_of(r, h);
  return a ? uint32_t(a->version) : 0;
}

const char* vyn_last_error(vyn_registry* r) {
  if (!r) return "";
  // A copy of this thread's own, made under the mutex: another thread may
  // replace the registry's text at any moment. A plain buffer, not a
  // string: a thread_local object with a destructor is destroyed, on the
  // Windows runtime, after the thread's thread-local storage was freed, so
  // a thread that had asked, as it ended, read the text's buffer from freed
  // memory to free it.
  thread_local char copy[1024];
  std::lock_guard<std::mutex> lock(r->mutex);
  mvl::copy_error(copy, sizeof copy, r->last_error.c_str());
  return copy;
}

void vyn_get_stats(vyn_registry* r, vyn_stats* out) {
  if (!r || !out) return;
  vyn_stats s{};
  std::lock_guard<std::mutex> lock(r->mutex);
  for (const Asset& a : r->slots) {
    if (!a.alive) continue;
    ++s.live;
    if (a.state == VYN_READY) ++s.ready;
    if (a.state == VYN_QUEUED || a.state == VYN_LOADED) ++s.loading;
  }
  // Counts failures, not failed assets: one asset failing twice adds 2.
  s.failed = r->failures;
  s.bytes = r->bytes;
  s.budget = r->budget;
  s.jobs_done = r->jobs_done;
  s.cache_hits = r->cache_hits;
  s.evictions = r->evictions;
  s.reloads = r->reloads;
  *out = s;
}

// Records the asset among the dependents of its source, so that a reload of the source also queues
// the asset.
int32_t vyn_add_dependency(vyn_registry* r, uint32_t asset, uint32_t depends_on) {
  if (!r) return -1;
  try {
    std::lock_guard<std::mutex> lock(r->mutex);
    Asset* dependent = vyn::slot_of(r, asset);
    Asset* source = vyn::slot_of(r, depends_on);
    if (!dependent || !source) return -3;
    // The search below never compares its own starting slot with the target, so a link to itself
    // must be caught here.
    if (asset == depends_on) return -1;
    // Whatever reloads with `asset` already must not reach `depends_on`, or
    // the new link would close a cycle. Breadth first, each slot once.
    const uint32_t target = mvl_handle_slot(depends_on);
    std::vector<uint8_t> seen(r->slots.size(), 0);
    std::vector<uint32_t> frontier{mvl_handle_slot(asset)};
    seen[frontier[0]] = 1;
    // The list grows while it is walked, hence the index. If B already depends on A, asking for A
    // to depend on B starts at A, meets B among its dependents and returns -1.
    for (size_t i = 0; i < frontier.size(); ++i) {
      for (uint32_t h : r->slots[frontier[i]].dependents) {
        if (!vyn::slot_of(r, h)) continue;
        const uint32_t s = mvl_handle_slot(h);
        if (s == target) return -1;
        if (!seen[s]) {
          seen[s] = 1;
          frontier.push_back(s);
        }
      }
    }
    std::vector<uint32_t>& list = source->dependents;
    // Repeating a link succeeds and adds nothing. A second entry would find the asset already
    // queued and mark it for one more reload.
    if (std::find(list.begin(), list.end(), asset) == list.end()) list.push_back(asset);
    return 0;
  } catch (...) {
    return -2;
  }
}

void vyn_set_budget(vyn_registry* r, uint64_t bytes) {
  if (!r) return;
  std::lock_guard<std::mutex> lock(r->mutex);
  // Nothing is evicted here; the next poll applies the new budget, and 0 means no limit.
  r->budget = bytes;
}

// Evicts every ready, unreferenced asset it finds, whatever the budget. The mutex is released
// around each free, so slots may change between rounds.
uint32_t vyn_trim(vyn_registry* r) {
  if (!r) return 0;
  uint32_t count = 0;
  // The slots before `from` held no candidate when last looked at; one more
  // pass from the start catches those another thread released meanwhile.
  size_t from = 0;
  bool rescanned = false;
  for (;;) {
    void* object = nullptr;
    uint32_t type = vyn::kNoType;
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      size_t slot = from;
      while (slot < r->slots.size()) {
        const Asset& a = r->slots[slot];
        if (a.alive && a.state == VYN_READY && a.refs <= 0) break;
        ++slot;
      }
      if (slot == r->slots.size()) {
        // A scan that began at 0 has seen the whole table. Otherwise one restart is allowed, so
        // the loop ends even if other threads keep releasing. With 3 slots and only slot 1 free to
        // go, it evicts 1, looks at 2, scans once from 0 and returns 1.
        if (rescanned || from == 0) break;
        from = 0;
        rescanned = true;
        continue;
      }
      from = slot + 1;
      type = r->slots[slot].type;
      object = vyn::evict_locked(r, uint32_t(slot));
    }
    vyn::destroy_object(r, type, object);
    ++count;
  }
  return count;
}
