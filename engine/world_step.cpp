// The fixed-step loop, the command log and its replay, player inputs and the
// PCG32 random generator.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/world_internal.h"
#include "platform/mvl_clock.h"

namespace mvl {
namespace {

// Advances the world one fixed tick at a time and keeps a command log from which past ticks can be
// run again. Commands issued between steps enter through log_command. A live step first drops an
// abandoned future, while a replayed one applies the tick's logged commands; then both run the
// callback, step the backend, refresh poses, advance the tick, save a snapshot and trim the log.
// Inputs sit in their own ring, and a late one that changes a past tick leads to resimulate_to.
// The generator state is saved with each snapshot, so a restore rewinds it too.
constexpr uint64_t kPcgMultiplier = 0x5851f42d4c957f2dull;

// Copies bit patterns without converting values, so a replay gets exactly the floats that were
// logged: the word 0x3f800000 reads as 1.0.
mvl_vec3 get_vec(const uint32_t (&a)[3]) {
  mvl_vec3 v;
  std::memcpy(&v.x, &a[0], 4);
  std::memcpy(&v.y, &a[1], 4);
  std::memcpy(&v.z, &a[2], 4);
  return v;
}

// Shortens the pools at the same end as the log, so that the two stay in step. A negative index
// marks a command without a pool entry. Widening to 64 bits keeps the + 1 from overflowing.
void forget_pool_entry(mvl_world* w, const Command& c, bool from_back) {
  if (c.pool < 0) return;
  if (c.kind == kCmdCreateBody) {
    from_back ? w->body_pool.drop_from(c.pool) : w->body_pool.drop_before(int64_t(c.pool) + 1);
  } else if (c.kind == kCmdCreateJoint) {
    from_back ? w->joint_pool.drop_from(c.pool) : w->joint_pool.drop_before(int64_t(c.pool) + 1);
  }
}

// Removes the pool entry of the logged creation at log position `at`, and
// closes the gap in the indices of the creations logged after it.
template <typename T>
void erase_pool_entry(mvl_world* w, Pool<T>& pool, size_t at, uint8_t kind) {
  const int32_t index = w->log[at].pool;
  // Pool indices count from pool.base, not from the start of items: with base 10, index 12 is
  // items[2].
  if (index < pool.base || index - pool.base >= int64_t(pool.items.size())) return;
  pool.items.erase(pool.items.begin() + (index - pool.base));
  for (size_t i = at + 1; i < w->log.size(); ++i) {
    Command& c = w->log[i];
    if (c.kind == kind && c.pool > index) --c.pool;
  }
}

// A body or joint created and destroyed again within the current tick leaves
// nothing a replay needs: cancel the pair instead of logging the destroy, so
// an editor that respawns bodies every frame without stepping keeps the log
// and the pools bounded. Only the latest commands are searched, which covers
// respawning and keeps a long run of destroys linear. True when the destroy
// was absorbed.
constexpr size_t kCancelWindow = 256;

bool cancel_same_tick_pair(mvl_world* w, const Command& destroy) {
  const bool body = destroy.kind == kCmdDestroyBody;
  const uint8_t create_kind = body ? kCmdCreateBody : kCmdCreateJoint;
  std::vector<size_t> between;  // commands on the doomed slot, latest first
  size_t found = w->log.size();
  const size_t stop = w->log.size() > kCancelWindow ? w->log.size() - kCancelWindow : 0;
  for (size_t i = w->log.size(); i-- > stop;) {
    const Command& c = w->log[i];
    // A creation from an earlier tick is already in a snapshot, so its destroy has to be logged.
    if (c.tick != w->tick) return false;
    if (c.kind == create_kind && c.slot == destroy.slot) {
      found = i;
      break;
    }
    const bool on_slot = body ? ((c.kind == kCmdImpulse || c.kind == kCmdVelocity) && c.slot == destroy.slot)
                              : (c.kind == kCmdMotor && c.slot == destroy.slot);
    if (on_slot) {
      between.push_back(i);
      continue;
    }
    const bool refers = body ? ((c.kind == kCmdDestroyBody && c.slot == destroy.slot) ||
                                (c.kind == kCmdCreateJoint && (c.a[0] == destroy.slot || c.a[1] == destroy.slot)))
                             : ((c.kind == kCmdDestroyJoint || c.kind == kCmdCreateJoint) && c.slot == destroy.slot);
    // An earlier destroy on this slot, or a joint created on the body, still depends on the order
    // of the logged commands, so the pair must stay.
    if (refers) return false;
  }
  if (found == w->log.size()) return false;
  // The pool entry goes first, because its index is read from the log entry that is erased below.
  if (body) {
    erase_pool_entry(w, w->body_pool, found, kCmdCreateBody);
  } else {
    erase_pool_entry(w, w->joint_pool, found, kCmdCreateJoint);
  }
  // Latest positions first, so the earlier positions stay put.
  for (size_t at : between) w->log.erase(w->log.begin() + ptrdiff_t(at));
  // The creation lies before all positions in between, so erasing those has not moved it.
  w->log.erase(w->log.begin() + ptrdiff_t(found));
  return true;
}

}  // namespace

// Commands from the tick callback stay out of the log because a replayed step runs the callback
// again; logging them too would apply them twice.
bool logging(const mvl_world* w) { return !w->replaying && !w->in_callback; }

// After a seek back, the log still holds the old future, so seeking forward can replay it. The
// first new command or live step drops it, including commands of the current tick, which came
// after the restored snapshot.
void settle_branch(mvl_world* w) {
  if (!w->branch_pending || w->replaying) return;
  while (!w->log.empty() && w->log.back().tick >= w->tick) {
    forget_pool_entry(w, w->log.back(), true);
    w->log.pop_back();
  }
  w->branch_pending = 0;
}

void trim_log(mvl_world* w) {
  // Also keeps the unsigned subtraction below from wrapping. With ring 60 at tick 100, commands of
  // tick 39 and older are dropped.
  if (w->tick <= w->ring) return;
  const uint64_t keep_from = w->tick - w->ring;
  while (!w->log.empty() && w->log.front().tick < keep_from) {
    forget_pool_entry(w, w->log.front(), false);
    w->log.pop_front();
  }
}

void log_command(mvl_world* w, Command c) {
  if (!logging(w)) return;
  // Must come before the push: old commands with later ticks would otherwise precede the new one
  // and break the tick order that the replay's binary search needs.
  settle_branch(w);
  c.tick = w->tick;
  if ((c.kind == kCmdDestroyBody || c.kind == kCmdDestroyJoint) && cancel_same_tick_pair(w, c)) return;
  w->log.push_back(c);
  trim_log(w);
}

void replay_commands(mvl_world* w, uint64_t tick) {
  auto it = std::lower_bound(w->log.begin(), w->log.end(), tick,
                             [](const Command& c, uint64_t t) { return c.tick < t; });
  // Applying a command never touches the log while replaying, so the
  // iterator stays valid.
  for (; it != w->log.end() && it->tick == tick; ++it) {
    const Command& c = *it;
    switch (c.kind) {
      case kCmdCreateBody: {
        if (c.slot >= w->bodies.size() || w->bodies[c.slot].alive) break;
        BodySlot& s = w->bodies.edit(c.slot);
        // The slot may have been reused since, so the description comes from the pool. Without a
        // pool entry the body keeps the slot's own description, whereas a joint is not created at
        // all.
        if (const PooledBody* p = w->body_pool.get(c.pool)) {
          s.desc = p->desc;
          s.parts = p->parts;
        }
        repoint_parts(s);
        // restore_to compares this with its target tick to decide whether the body existed then.
        s.born_tick = w->tick;
        s.died_tick = kNever;
        spawn_body(w, c.slot);
        break;
      }
      case kCmdDestroyBody:
        if (body_alive(w, c.slot)) destroy_body(w, c.slot);
        break;
      case kCmdImpulse:
        if (body_alive(w, c.slot)) w->backend->add_impulse(c.slot, get_vec(c.a));
        break;
      case kCmdVelocity:
        if (body_alive(w, c.slot))
          w->backend->set_velocity(c.slot, get_vec(c.a), c.b);
        break;
      case kCmdGravity:
        w->backend->set_gravity(get_vec(c.a));
        break;
      case kCmdCreateJoint: {
        if (c.slot >= w->joints.size() || w->joints[c.slot].alive) break;
        const mvl_joint_desc* d = w->joint_pool.get(c.pool);
        if (!d) break;
        JointSlot& j = w->joints[c.slot];
        j.desc = *d;
        j.body_a = c.a[0];
        j.body_b = c.a[1];
        j.born_tick = w->tick;
        j.died_tick = kNever;
        spawn_joint(w, c.slot);
        break;
      }
      case kCmdDestroyJoint:
        if (c.slot < w->joints.size() && w->joints[c.slot].alive) destroy_joint(w, c.slot);
        break;
      case kCmdMotor:
        if (c.slot < w->joints.size() && w->joints[c.slot].alive) {
          const mvl_vec3 v = get_vec(c.a);
          // The integer argument travels as a float in the first component and is converted back
          // here.
          w->backend->set_motor(c.slot, int32_t(v.x), v.y);
        }
        break;
      default:
        break;
    }
  }
}

void seed_random(mvl_world* w, uint64_t seed) {
  if (seed == 0) {
    w->rng_state = 0xb47da8e44dcf0ef9ull;
    w->rng_inc = 0x3c6ef372fe94f82bull;
    return;
  }
  // Doubling and adding one makes the increment odd, which the generator needs for its full
  // period; seed 1 gives 3.
  w->rng_inc = 2 * seed + 1;
  w->rng_state = (0x853c49e6748fea9bull + w->rng_inc) * kPcgMultiplier + w->rng_inc;
}

int step_once(mvl_world* w) {
  const uint64_t start = platform::steady_ns();
  if (w->replaying) {
    replay_commands(w, w->tick);
  } else {
    settle_branch(w);
  }
  if (w->callback) {
    w->in_callback = 1;
    w->callback(w, w->tick, w->callback_user);
    w->in_callback = 0;
  }
  w->backend->step(w->tick_f32);
  w->bodies.each([w](uint32_t i, BodySlot& s) {
    if (!s.alive) return;
    s.prev_position = s.position;
    s.prev_rotation = s.rotation;
    w->backend->get_transform(i, s.position, s.rotation);
  });
  // Advancing before saving means that the snapshot of tick t holds the state before any command
  // logged at t, which is why a replay applies those commands first.
  ++w->tick;
  save_snapshot(w);
  trim_log(w);
  const double ms = double(platform::steady_ns() - start) / 1e6;
  w->last_step_ms = ms;
  w->total_step_ms += ms;
  if (w->replaying) {
    ++w->resimulated_steps;
  } else {
    ++w->steps;
  }
  return MVL_OK;
}

}  // namespace mvl

using namespace mvl;

int mvl_step(mvl_world* world) {
  // Stepping from inside the world's own tick callback would re-enter the
  // step that is running.
  if (!world || world->in_callback) return MVL_ERR_ARGUMENT;
  try {
    return step_once(world);
  } catch (const std::bad_alloc&) {
    // The exception may have come out of the callback; a flag left set would make later steps
    // fail.
    world->in_callback = 0;
    set_error(world, "out of memory");
    return MVL_ERR_CREATE;
  }
}

uint32_t mvl_advance(mvl_world* world, double frame_seconds, float* alpha) {
  if (!world || world->in_callback) return 0;
  const double T = world->tick_f64;
  world->accumulator += frame_seconds;
  uint32_t n = 0;
  while (world->accumulator >= T) {
    // At most eight steps run per call, and the remaining backlog is discarded so that a slow
    // frame cannot pile up work. With T = 0.25, a frame of 0.625 from an empty accumulator runs
    // two steps and leaves alpha 0.5; a frame of 3.0 runs eight and leaves 0.
    if (n == 8) {
      world->accumulator = 0.0;
      break;
    }
    if (mvl_step(world) != MVL_OK) break;
    world->accumulator -= T;
    ++n;
  }
  if (alpha) *alpha = float(world->accumulator / T);
  return n;
}

uint64_t mvl_current_tick(mvl_world* world) { return world ? world->tick : 0; }

double mvl_tick_seconds(mvl_world* world) { return world ? double(world->tick_f32) : 0.0; }

void mvl_set_tick_callback(mvl_world* world, mvl_tick_callback callback, void* user) {
  if (!world) return;
  world->callback = callback;
  world->callback_user = callback ? user : nullptr;
}

namespace {

// Ticks that lie input_ring apart share an entry, so readers must compare the stored tick. The
// caller checks player, as a larger value would land in another tick's row.
InputRec& input_entry(mvl_world* w, uint32_t player, uint64_t tick) {
  return w->inputs[size_t(tick % w->input_ring) * kPlayers + player];
}

}  // namespace

int mvl_set_input(mvl_world* world, uint32_t player, uint64_t tick, const mvl_input* input) {
  if (!world || !input || player >= kPlayers) return MVL_ERR_ARGUMENT;
  InputRec& r = input_entry(world, player, tick);
  r.input = *input;
  r.valid = 1;
  r.tick = tick;
  return MVL_OK;
}

int mvl_get_input(mvl_world* world, uint32_t player, uint64_t tick, mvl_input* out) {
  if (!world || !out || player >= kPlayers) return MVL_ERR_ARGUMENT;
  const InputRec& r = input_entry(world, player, tick);
  if (!r.valid || r.tick != tick) {
    std::memset(out, 0, sizeof *out);
    return MVL_ERR_HANDLE;
  }
  *out = r.input;
  return MVL_OK;
}

int mvl_apply_remote_input(mvl_world* world, uint32_t player, uint64_t tick, const mvl_input* input) {
  if (!world || !input || player >= kPlayers || world->in_callback) return MVL_ERR_ARGUMENT;
  mvl_input old;
  // The result is ignored on purpose: a missing input reads as zeros, so a late input of all zeros
  // counts as unchanged and causes no rollback.
  mvl_get_input(world, player, tick, &old);
  // Stored before resimulating, so the callback sees the new input when the past ticks run again.
  mvl_set_input(world, player, tick, input);
  if (tick >= world->tick) return 0;
  if (std::memcmp(old.bytes, input->bytes, sizeof old.bytes) == 0) return 0;
  const uint64_t c = world->tick;
  if (resimulate_to(world, tick) != MVL_OK) return MVL_ERR_ARGUMENT;
  // The result is the number of ticks run again, capped to fit an int: input for tick 97 arriving
  // at tick 100 gives 3.
  const uint64_t n = c - tick;
  return n > 0x7FFFFFFFu ? 0x7FFFFFFF : int(n);
}

uint32_t mvl_random(mvl_world* world) {
  if (!world) return 0;
  const uint64_t old = world->rng_state;
  world->rng_state = old * kPcgMultiplier + world->rng_inc;
  const uint32_t x = uint32_t(((old >> 18) ^ old) >> 27);
  const uint32_t r = uint32_t(old >> 59);
  // Rotates x right by r, which is 0 to 31. The mask turns the left shift of 32 at r = 0, which
  // would be undefined, into 0.
  return (x >> r) | (x << ((32u - r) & 31u));
}

float mvl_random_float(mvl_world* world) {
  if (!world) return 0.0f;
  // Keeps 24 bits, which a float holds exactly, so the largest result is 16777215/16777216.
  // Converting all 32 bits could round up to 1.0.
  return float(mvl_random(world) >> 8) * (1.0f / 16777216.0f);
}
