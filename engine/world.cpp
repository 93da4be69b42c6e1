// World creation and destruction, the slot tables and handles, and the
// world's small queries.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/world_internal.h"
#include "platform/mvl_errbuf.h"

namespace mvl {

// Builds and tears down worlds and keeps their bodies and joints in slot tables, where a handle
// names a slot plus its generation. The spawn and kill helpers keep three things in step: the
// slot's alive flag, the backend's object and the live count. Killing raises the generation, so
// handles to the old object stop resolving in `slot_of`, which the validity queries go through.
// Creation settles the configuration first, then starts the backend, sizes the tables and saves
// the first snapshot.
void set_error(mvl_world* w, const char* text) { format_error(w->last_error, sizeof w->last_error, "%s", text); }

namespace {

// The slot a handle names when it is valid: below the table, alive, and of
// the slot's generation; kNoSlot otherwise.
template <typename Table>
uint32_t slot_of(const Table& table, uint32_t handle) {
  if (handle == 0) return kNoSlot;
  const uint32_t slot = mvl_handle_slot(handle);
  if (slot >= table.size()) return kNoSlot;
  const auto& s = table[slot];
  return s.alive && s.generation == mvl_handle_generation(handle) ? slot : kNoSlot;
}

}  // namespace

uint32_t body_slot_of(const mvl_world* w, uint32_t handle) { return w ? slot_of(w->bodies, handle) : kNoSlot; }

uint32_t joint_slot_of(const mvl_world* w, uint32_t handle) { return w ? slot_of(w->joints, handle) : kNoSlot; }

// The description must point at the slot's own part list, whose storage moves when the list grows
// or the slot is copied; call this after such a change.
void repoint_parts(BodySlot& s) {
  s.desc.parts = s.parts.empty() ? nullptr : s.parts.data();
  s.desc.part_count = static_cast<uint32_t>(s.parts.size());
}

bool ensure_body_slot(mvl_world* w, uint32_t slot) {
  if (slot >= w->config.max_bodies) return false;
  w->bodies.edit(slot);
  return true;
}

namespace {

// Previous and current pose are made equal, so a body just placed shows no movement between the
// two.
void read_pose(mvl_world* w, uint32_t slot, BodySlot& s) {
  w->backend->get_transform(slot, s.position, s.rotation);
  s.prev_position = s.position;
  s.prev_rotation = s.rotation;
}

}  // namespace

void cache_pose(mvl_world* w, uint32_t slot) { read_pose(w, slot, w->bodies.edit(slot)); }

void cache_live_poses(mvl_world* w) {
  w->bodies.each([w](uint32_t slot, BodySlot& s) {
    if (s.alive) read_pose(w, slot, s);
  });
}

// The slot's description and parts must be filled in beforehand. If the backend refuses, neither
// the alive flag nor the count changes. The pose is read last because it comes from the backend's
// new body.
bool spawn_body(mvl_world* w, uint32_t slot) {
  BodySlot& s = w->bodies.edit(slot);
  repoint_parts(s);
  if (!w->backend->create_body(slot, s.desc, s.parts)) return false;
  s.alive = 1;
  cache_pose(w, slot);
  ++w->live_bodies;
  return true;
}

bool spawn_joint(mvl_world* w, uint32_t slot) {
  JointSlot& j = w->joints[slot];
  if (!w->backend->create_joint(slot, j.desc, j.body_a, j.body_b)) return false;
  j.alive = 1;
  ++w->live_joints;
  return true;
}

// Only for a live slot, as the count drops without a check.
void kill_body(mvl_world* w, uint32_t slot) {
  BodySlot& s = w->bodies.edit(slot);
  w->backend->destroy_body(slot);
  // Eight bits wide, so 255 is followed by 0.
  s.generation = uint8_t(s.generation + 1);
  s.alive = 0;
  --w->live_bodies;
  // Keeps the hint from staying above a slot that has just become free.
  if (slot < w->first_dead_hint) w->first_dead_hint = slot;
}

void kill_joint(mvl_world* w, uint32_t slot) {
  JointSlot& j = w->joints[slot];
  w->backend->destroy_joint(slot);
  j.generation = uint8_t(j.generation + 1);
  j.alive = 0;
  --w->live_joints;
}

// With a ring of 64, tick 100 gives 37, as ticks 37 to 100 fill the ring; up to tick 63 the answer
// is 0, which also avoids unsigned wrap.
uint64_t oldest_tick(const mvl_world* w) {
  const uint64_t span = uint64_t(w->ring) - 1;
  return w->tick > span ? w->tick - span : 0;
}

namespace {

int create_world(const mvl_config* config, mvl_world** out) {
  if (config && config->max_bodies > MVL_HANDLE_MAX_SLOTS) return MVL_ERR_ARGUMENT;
  // Owned here until the release at the end, so every early return frees the half-built world.
  std::unique_ptr<mvl_world> w(new mvl_world());
  if (config) w->config = *config;
  mvl_config& c = w->config;
  // Zero in these settings means the default. The rate must be settled before the divisions below.
  if (c.tick_rate == 0) c.tick_rate = 60;
  w->tick_f32 = 1.0f / float(c.tick_rate);
  w->tick_f64 = 1.0 / double(c.tick_rate);
  if (c.max_bodies == 0) c.max_bodies = 8192;
  if (c.snapshot_ring == 0) c.snapshot_ring = 64;
  if (c.velocity_iterations == 0) c.velocity_iterations = 10;
  if (c.position_iterations == 0) c.position_iterations = 2;
  // Computed in 64 bits, since a ring of 0x40000000 times 4 would wrap to 0 in 32.
  const uint64_t input_ticks = uint64_t(c.snapshot_ring) * 4u;
  if (input_ticks > 0xFFFFFFFFu) return MVL_ERR_ARGUMENT;
  // At least 256 ticks: a ring of 10 would give only 40.
  w->input_ring = input_ticks < 256 ? 256u : uint32_t(input_ticks);
  w->ring = c.snapshot_ring;
  seed_random(w.get(), c.seed);

  w->backend.reset(create_backend(c.backend));
  if (!w->backend) return MVL_ERR_CREATE;
  char err[192] = {};
  if (!w->backend->init(c, err, sizeof err)) return MVL_ERR_BACKEND;

  w->joints.resize(kJointSlots);
  w->snapshots.resize(w->ring);
  w->inputs.resize(size_t(w->input_ring) * kPlayers);

  if (c.audio_bank && c.audio_bank[0]) {
    char aerr[192] = {};
    w->audio = mvl_audio_open(c.audio_bank, c.audio_context, c.audio_parameter, aerr, sizeof aerr);
    // Missing audio does not fail the creation; the world runs silent and the reason stays in the
    // last error.
    if (!w->audio) set_error(w.get(), aerr[0] ? aerr : "audio bank could not be opened");
  }
  // Comes last because it needs the seeded generator, the running backend and the sized ring.
  save_snapshot(w.get());
  *out = w.release();
  return MVL_OK;
}

}  // namespace
}  // namespace mvl

int mvl_create(const mvl_config* config, mvl_world** out) {
  if (!out) return MVL_ERR_ARGUMENT;
  *out = nullptr;
  try {
    return mvl::create_world(config, out);
  } catch (const std::bad_alloc&) {
    return MVL_ERR_CREATE;
  }
}

void mvl_destroy(mvl_world* world) {
  // Destroying a world from its own tick callback would pull the record out
  // from under the step that is running.
  if (!world || world->in_callback) return;
  if (world->backend) {
    // Joints go before the bodies they connect.
    for (uint32_t j = 0; j < world->joints.size(); ++j)
      if (world->joints[j].alive) world->backend->destroy_joint(j);
    world->bodies.each([world](uint32_t b, const mvl::BodySlot& s) {
      if (s.alive) world->backend->destroy_body(b);
    });
  }
  if (world->audio) mvl_audio_close(world->audio);
  delete world;
}

const char* mvl_last_error(const mvl_world* world) { return world ? world->last_error : "no world"; }

const char* mvl_backend_name(const mvl_world* world) {
  return world && world->backend ? world->backend->name() : "none";
}

const char* mvl_version() { return "morvelan 0.2.0 (backends: external, qorvik, null)"; }

void mvl_get_stats(const mvl_world* world, mvl_stats* out) {
  if (!world || !out) return;
  std::memset(out, 0, sizeof *out);
  out->live_bodies = static_cast<uint32_t>(world->live_bodies);
  // No null check is needed: creation hands out no world without a backend.
  out->active_bodies = world->backend->active_bodies();
  out->steps = world->steps;
  out->resimulated_steps = world->resimulated_steps;
  out->rollbacks = static_cast<uint32_t>(world->rollbacks);
  out->last_step_ms = world->last_step_ms;
  // The average covers repeated steps too: 90 steps and 10 repeated ones taking 50 ms in all give
  // 0.5 ms.
  const uint64_t n = world->steps + world->resimulated_steps;
  out->average_step_ms = n ? world->total_step_ms / double(n) : 0.0;
  out->audio_voices = world->audio ? mvl_audio_voices(world->audio) : 0;
}

int mvl_body_valid(const mvl_world* world, uint32_t handle) {
  return mvl::body_slot_of(world, handle) != mvl::kNoSlot ? 1 : 0;
}

int mvl_joint_valid(const mvl_world* world, uint32_t handle) {
  return mvl::joint_slot_of(world, handle) != mvl::kNoSlot ? 1 : 0;
}

uint32_t mvl_joint_count(const mvl_world* world) { return world ? static_cast<uint32_t>(world->live_joints) : 0; }
