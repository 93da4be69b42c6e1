// The snapshot ring: one snapshot per tick in slot tick mod R, restoring a
// past tick, seeking along the timeline and rolling back.
#include <new>
#include <vector>

#include "engine/world_internal.h"

namespace mvl {
namespace {

// One slot change of a restore, kept so that a restore the backend refuses
// can be undone completely.
struct SlotChange {
  enum Kind : uint8_t { joint_removed, body_revived, body_removed, joint_revived } kind;
  uint32_t slot;
  uint8_t generation;
  uint64_t died_tick;
  mvl_vec3 prev_position, position;
  mvl_quat prev_rotation, rotation;
};

SlotChange body_change(const BodySlot& s, SlotChange::Kind kind, uint32_t slot) {
  return {kind, slot, s.generation, s.died_tick, s.prev_position, s.position, s.prev_rotation, s.rotation};
}

SlotChange joint_change(const JointSlot& j, SlotChange::Kind kind, uint32_t slot) {
  return {kind, slot, j.generation, j.died_tick, {}, {}, {}, {}};
}

void undo_changes(mvl_world* w, const std::vector<SlotChange>& changes, const StateBlob& before) {
  for (size_t i = changes.size(); i-- > 0;) {
    const SlotChange& c = changes[i];
    switch (c.kind) {
      case SlotChange::joint_revived: {
        JointSlot& j = w->joints[c.slot];
        if (j.alive) {
          w->backend->destroy_joint(c.slot);
          j.alive = 0;
          --w->live_joints;
        }
        j.generation = c.generation;
        j.died_tick = c.died_tick;
        break;
      }
      case SlotChange::body_removed:
        w->bodies.edit(c.slot).generation = c.generation;
        spawn_body(w, c.slot);
        break;
      case SlotChange::body_revived: {
        BodySlot& s = w->bodies.edit(c.slot);
        if (s.alive) {
          w->backend->destroy_body(c.slot);
          s.alive = 0;
          --w->live_bodies;
          if (c.slot < w->first_dead_hint) w->first_dead_hint = c.slot;
        }
        s.generation = c.generation;
        s.died_tick = c.died_tick;
        break;
      }
      case SlotChange::joint_removed:
        w->joints[c.slot].generation = c.generation;
        spawn_joint(w, c.slot);
        break;
    }
    if (c.kind == SlotChange::body_removed || c.kind == SlotChange::body_revived) {
      BodySlot& s = w->bodies.edit(c.slot);
      s.prev_position = c.prev_position;
      s.position = c.position;
      s.prev_rotation = c.prev_rotation;
      s.rotation = c.rotation;
    }
  }
  w->backend->restore_state(before);
}

}  // namespace

void save_snapshot(mvl_world* w) {
  Snapshot& s = w->snapshots[w->tick % w->ring];
  w->backend->save_state(s.blob);
  s.rng_state = w->rng_state;
  s.rng_inc = w->rng_inc;
  s.used = 1;
  s.tick = w->tick;
}

int restore_to(mvl_world* w, uint64_t a) {
  if (a > w->tick) return MVL_ERR_ARGUMENT;
  if (a == w->tick) return MVL_OK;
  if (a < oldest_tick(w)) {
    set_error(w, "rollback target outside the snapshot ring");
    return MVL_ERR_ROLLBACK;
  }
  const Snapshot& snap = w->snapshots[a % w->ring];
  if (!snap.used || snap.tick != a) {
    set_error(w, "snapshot slot was overwritten");
    return MVL_ERR_ROLLBACK;
  }
  // The backend may still refuse the blob; keep what is needed to put
  // everything back, so a refusal changes nothing.
  StateBlob before;
  w->backend->save_state(before);
  w->clean_hint = 0;  // removed bodies leave slots that are clean again
  std::vector<SlotChange> changes;
  std::vector<uint32_t> stale_joints;

  const uint32_t joint_count = static_cast<uint32_t>(w->joints.size());
  for (uint32_t j = 0; j < joint_count; ++j) {
    JointSlot& js = w->joints[j];
    if (js.alive && js.born_tick >= a) {
      changes.push_back(joint_change(js, SlotChange::joint_removed, j));
      kill_joint(w, j);
    }
  }
  // Spawning and killing a slot only touches its own made page, so the walk
  // may do both.
  w->bodies.each([&](uint32_t i, BodySlot& s) {
    if (!s.alive && s.died_tick != kNever && s.died_tick >= a && s.born_tick < a) {
      changes.push_back(body_change(s, SlotChange::body_revived, i));
      s.generation = uint8_t(s.generation - 1);
      s.died_tick = kNever;
      spawn_body(w, i);
    }
  });
  w->bodies.each([&](uint32_t i, BodySlot& s) {
    if (s.alive && s.born_tick >= a) {
      changes.push_back(body_change(s, SlotChange::body_removed, i));
      kill_body(w, i);
    }
  });
  for (uint32_t j = 0; j < joint_count; ++j) {
    JointSlot& js = w->joints[j];
    if (!js.alive && js.died_tick != kNever && js.died_tick >= a && js.born_tick < a) {
      // A joint whose body could not come back (its slot was taken since)
      // stays dead: no backend may hold a constraint on a dead body.
      const bool a_alive = body_alive(w, js.body_a);
      const bool b_alive = js.body_b == kNoSlot || body_alive(w, js.body_b);
      if (!a_alive || !b_alive) {
        stale_joints.push_back(j);
        continue;
      }
      changes.push_back(joint_change(js, SlotChange::joint_revived, j));
      js.generation = uint8_t(js.generation - 1);
      js.died_tick = kNever;
      spawn_joint(w, j);
    }
  }
  if (!w->backend->restore_state(snap.blob)) {
    undo_changes(w, changes, before);
    set_error(w, "backend restore_state failed (body set mismatch)");
    return MVL_ERR_BACKEND;
  }
  // The blob may still hold what the world could not bring back (a body whose
  // slot was taken since, its joints): drop those from the backend too, so it
  // simulates exactly the world's set.
  for (const SlotChange& c : changes) {
    if (c.kind == SlotChange::body_removed) w->backend->destroy_body(c.slot);
    if (c.kind == SlotChange::joint_removed) w->backend->destroy_joint(c.slot);
  }
  for (uint32_t j : stale_joints) w->backend->destroy_joint(j);
  w->tick = a;
  w->rng_state = snap.rng_state;
  w->rng_inc = snap.rng_inc;
  cache_live_poses(w);
  drop_sounds_from(w, a);
  return MVL_OK;
}

int resimulate_to(mvl_world* w, uint64_t target) {
  const uint64_t c = w->tick;
  // Commands logged at the current tick were applied after its snapshot was
  // taken; re-simulating up to c does not reach them, so they are replayed
  // once more at the end, and the slots they made keep their handles.
  struct Kept {
    bool joint;
    uint32_t slot;
    uint8_t alive, generation;
  };
  std::vector<Kept> kept;
  const bool replay_tail = target < c && !w->branch_pending;
  if (replay_tail) {
    for (size_t i = w->log.size(); i-- > 0 && w->log[i].tick == c;) {
      const Command& cmd = w->log[i];
      if (cmd.kind == kCmdCreateBody || cmd.kind == kCmdDestroyBody) {
        const BodySlot& s = w->bodies[cmd.slot];
        kept.push_back({false, cmd.slot, s.alive, s.generation});
      } else if (cmd.kind == kCmdCreateJoint || cmd.kind == kCmdDestroyJoint) {
        const JointSlot& j = w->joints[cmd.slot];
        kept.push_back({true, cmd.slot, j.alive, j.generation});
      }
    }
  }
  const int r = restore_to(w, target);
  if (r != MVL_OK) return r;
  ++w->rollbacks;
  w->replaying = 1;
  while (w->tick < c) step_once(w);
  if (replay_tail) {
    replay_commands(w, c);
    for (const Kept& k : kept) {
      if (k.joint) {
        JointSlot& j = w->joints[k.slot];
        if (j.alive == k.alive) j.generation = k.generation;
      } else {
        BodySlot& s = w->bodies.edit(k.slot);
        if (s.alive == k.alive) s.generation = k.generation;
      }
    }
  }
  w->replaying = 0;
  return MVL_OK;
}

}  // namespace mvl

using namespace mvl;

uint64_t mvl_oldest_snapshot(const mvl_world* world) { return world ? oldest_tick(world) : 0; }

int mvl_seek_to(mvl_world* world, uint64_t tick) {
  // Seeking from inside the tick callback would rewind the step that is running.
  if (!world || world->in_callback) return MVL_ERR_ARGUMENT;
  if (tick == world->tick) return MVL_OK;
  try {
    if (tick < world->tick) {
      ++world->rollbacks;
      const int r = restore_to(world, tick);
      if (r == MVL_OK) world->branch_pending = 1;
      return r;
    }
    world->replaying = 1;
    while (world->tick < tick) step_once(world);
    world->replaying = 0;
    return MVL_OK;
  } catch (const std::bad_alloc&) {
    world->replaying = 0;
    set_error(world, "out of memory");
    return MVL_ERR_CREATE;
  }
}

int mvl_rollback_to(mvl_world* world, uint64_t tick) {
  if (!world || world->in_callback || tick > world->tick) return MVL_ERR_ARGUMENT;
  try {
    if (tick == world->tick) {
      ++world->rollbacks;
      return MVL_OK;
    }
    return resimulate_to(world, tick);
  } catch (const std::bad_alloc&) {
    world->replaying = 0;
    set_error(world, "out of memory");
    return MVL_ERR_CREATE;
  }
}
