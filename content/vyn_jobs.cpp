// How a queued asset becomes ready: jobs read files and run load callbacks on
// the workers (or inside the poll without workers); the owner thread's poll
// finalises, reloads changed files and evicts over budget. No exception
// leaves a worker or the poll: every callback and allocation on the way is
// caught and turns into the asset's failure.
#include <chrono>

#include "content/vyn_registry_internal.h"
#include "engine/mvl_types.h"

namespace vyn {

namespace {

// The lowest loaded slot whose finalize is not running, marked as running;
// kNoType when there is none. The caller holds the mutex.
uint32_t take_loaded_locked(vyn_registry* r) {
  for (uint32_t s = r->loaded_from; s < r->slots.size(); ++s) {
    Asset& a = r->slots[s];
    if (a.alive && a.state == VYN_LOADED && !a.finalizing) {
      a.finalizing = 1;
      r->loaded_from = s + 1;
      return s;
    }
  }
  r->loaded_from = uint32_t(r->slots.size());
  return kNoType;
}

void run_queued(vyn_registry* r) {
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      if (r->queue.empty()) return;
      job = r->queue.pop();
    }
    run_job(r, job);
  }
}

uint32_t finalize_loaded(vyn_registry* r) {
  uint32_t count = 0;
  for (;;) {
    uint32_t slot;
    void* pending;
    Callbacks cb;
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      slot = take_loaded_locked(r);
      if (slot == kNoType) break;
      pending = r->slots[slot].pending;
      cb = r->types[r->slots[slot].type].cb;
    }
    int rc = 0;
    if (cb.finalize) {
      try {
        rc = cb.finalize(pending, cb.user);
      } catch (...) {
        rc = -1;
      }
    }
    void* unused = nullptr;  // freed after the mutex is released
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      Asset& a = r->slots[slot];
      a.finalizing = 0;
      a.pending = nullptr;
      if (rc != 0) {
        // An object of an earlier version stays, charged but not served.
        a.state = VYN_FAILED;
        set_text(a.error, "finalize failed");
        ++r->failures;
        unused = pending;
      } else {
        unused = a.object;
        r->bytes -= a.size;
        a.object = pending;
        a.size = 0;
        if (cb.size) {
          try {
            a.size = cb.size(pending, cb.user);
          } catch (...) {
            a.size = 0;
          }
        }
        r->bytes += a.size;
        ++a.version;
        a.state = VYN_READY;
        a.last_use = stamp(r);
      }
      if (a.reload_pending) {
        a.reload_pending = 0;
        queue_reload_locked(r, slot, 0);
      }
    }
    free_with(cb, unused);
    ++count;
  }
  return count;
}

// Ready folder assets whose file time moved, in either direction, reload.
uint32_t reload_changed(vyn_registry* r) {
  uint32_t count = 0;
  try {
    std::vector<uint32_t> watched;
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      for (uint32_t s = 0; s < r->slots.size(); ++s) {
        const Asset& a = r->slots[s];
        if (a.alive && a.state == VYN_READY && a.mtime != 0) watched.push_back(s);
      }
    }
    for (uint32_t s : watched) {
      std::string path;
      uint64_t stored;
      {
        std::lock_guard<std::mutex> lock(r->mutex);
        path = r->slots[s].path;
        stored = r->slots[s].mtime;
      }
      const uint64_t now = mtime_of(r, path);
      if (now == 0 || now == stored) continue;  // gone, or in a pack now: never reloaded this way
      std::lock_guard<std::mutex> lock(r->mutex);
      r->slots[s].mtime = now;
      queue_reload_locked(r, s, 0);
      ++count;
    }
  } catch (...) {
    // No memory for the list or a path: the rest waits for the next poll.
  }
  return count;
}

// Oldest use first, the lowest slot on equal stamps; referenced assets never.
uint32_t evict_over_budget(vyn_registry* r) {
  uint32_t count = 0;
  for (;;) {
    void* object;
    Callbacks cb;
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      if (r->budget == 0 || r->bytes <= r->budget) break;
      uint32_t pick = kNoType;
      for (uint32_t s = 0; s < r->slots.size(); ++s) {
        const Asset& a = r->slots[s];
        if (!a.alive || a.state != VYN_READY || a.refs > 0) continue;
        if (pick == kNoType || a.last_use < r->slots[pick].last_use) pick = s;
      }
      if (pick == kNoType) break;
      cb = r->types[r->slots[pick].type].cb;
      object = evict_locked(r, pick);
    }
    free_with(cb, object);
    ++count;
  }
  return count;
}

}  // namespace

void enqueue(vyn_registry* r, uint32_t slot) {
  Asset& a = r->slots[slot];
  a.state = VYN_QUEUED;
  a.error.clear();
  r->queue.push(make_job(slot, a.generation));
  r->work.notify_one();
}

void queue_reload_locked(vyn_registry* r, uint32_t slot, uint32_t depth) {
  Asset& a = r->slots[slot];
  if (!a.alive || a.type == kNoType) return;
  if (a.state == VYN_QUEUED || a.state == VYN_LOADED) {
    // One job per slot: the reload starts once this load is finalised, and
    // reaches the dependents then.
    a.reload_pending = 1;
    return;
  }
  ++r->reloads;
  enqueue(r, slot);
  if (depth == kReloadDepth) return;
  for (uint32_t h : a.dependents) {
    if (slot_of(r, h)) queue_reload_locked(r, mvl_handle_slot(h), depth + 1);
  }
}

void worker_main(vyn_registry* r) {
  std::unique_lock<std::mutex> lock(r->mutex);
  for (;;) {
    // With the stop flag set, the queue is still emptied first.
    while (r->queue.empty()) {
      if (r->stop) return;
      r->work.wait(lock);
    }
    const Job job = r->queue.pop();
    lock.unlock();
    run_job(r, job);
    lock.lock();
  }
}

void run_job(vyn_registry* r, Job job) noexcept {
  const uint32_t slot = job_slot(job);
  const int32_t generation = job_generation(job);
  std::string path;
  uint32_t type;
  bool copied = true;
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    if (slot >= r->slots.size()) return;
    Asset& a = r->slots[slot];
    if (!a.alive || a.generation != generation || a.state != VYN_QUEUED) return;
    try {
      path = a.path;
    } catch (...) {
      copied = false;
    }
    type = a.type;
    a.job_running = 1;
  }

  std::vector<uint8_t> bytes;
  std::string error;
  bool read_ok = false;
  if (copied) {
    read_ok = read_bytes(r, path, &bytes, &error);
  } else {
    set_text(error, "out of memory");
  }
  void* object = nullptr;
  Callbacks cb;
  if (read_ok) {
    bool have_type = false;
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      if (type < r->types.size()) {
        cb = r->types[type].cb;
        have_type = true;
      }
    }
    if (have_type && cb.load) {
      int rc;
      try {
        rc = cb.load(path.c_str(), bytes.data(), bytes.size(), &object, cb.user);
      } catch (...) {
        rc = -1;  // out of memory inside the loader, or any other throw
      }
      if (rc != 0) {
        object = nullptr;  // a refusal hands out nothing, whatever was written
        set_text(error, "loader rejected the file");
      }
    } else {
      set_text(error, "no loader registered");
    }
  }
  std::vector<uint8_t>().swap(bytes);  // the job's bytes end with it

  bool handed = false;
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    Asset& a = r->slots[slot];
    a.job_running = 0;
    if (a.alive && a.generation == generation) {
      if (read_ok && object) {
        a.pending = object;
        handed = true;
        try {
          a.mtime = mtime_locked(r, a.path);
        } catch (...) {
          a.mtime = 0;
        }
        a.state = VYN_LOADED;
        if (slot < r->loaded_from) r->loaded_from = slot;
      } else {
        set_text(a.error, error);
        a.state = read_ok ? VYN_FAILED : VYN_UNREADABLE;
        ++r->failures;
        // A reload asked for while this load ran waits for no finalisation
        // that will come: it starts now.
        if (a.reload_pending) {
          a.reload_pending = 0;
          queue_reload_locked(r, slot, 0);
        }
      }
      ++r->jobs_done;
    }
    r->done.notify_all();
  }
  if (!handed) free_with(cb, object);
}

}  // namespace vyn

using vyn::Asset;

uint32_t vyn_poll(vyn_registry* r) {
  if (!r) return 0;
  if (vyn::no_workers(r)) vyn::run_queued(r);
  uint32_t count = vyn::finalize_loaded(r);
  if (r->cfg.watch) count += vyn::reload_changed(r);
  count += vyn::evict_over_budget(r);
  return count;
}

uint32_t vyn_wait(vyn_registry* r, uint32_t h) {
  if (!r) return 0;
  std::unique_lock<std::mutex> lock(r->mutex);
  for (;;) {
    const Asset* a = vyn::slot_of(r, h);
    if (!a) return 0;
    switch (a->state) {
      case VYN_READY:
      case VYN_FAILED:
      case VYN_UNREADABLE:
        return a->state;
      case VYN_UNLOADED:
        return 0;  // nothing loads it, and waiting does not queue it
      default:
        break;
    }
    // Its own finalize, or without workers its own job, is further up this
    // thread: no poll from here could finish it.
    if (a->finalizing || (a->state == VYN_QUEUED && a->job_running && vyn::no_workers(r))) return 0;
    if (a->state == VYN_QUEUED && !vyn::no_workers(r)) {
      r->done.wait_for(lock, std::chrono::milliseconds(2));
      continue;
    }
    lock.unlock();
    vyn_poll(r);
    lock.lock();
  }
}

uint32_t vyn_load_blocking(vyn_registry* r, const char* path) {
  const uint32_t h = vyn_load(r, path);
  return h ? vyn_wait(r, h) : VYN_UNREADABLE;
}

int32_t vyn_reload(vyn_registry* r, uint32_t h) {
  if (!r) return -1;
  std::lock_guard<std::mutex> lock(r->mutex);
  Asset* a = vyn::slot_of(r, h);
  if (!a) return -3;
  if (a->type == vyn::kNoType) return -6;
  vyn::queue_reload_locked(r, mvl_handle_slot(h), 0);
  return 0;
}
