// Bodies: creation and destruction (also by split and merge), impulses,
// velocities, teleports, poses, ray casts and contacts.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/mvl_math_internal.h"
#include "engine/world_internal.h"

namespace mvl {
namespace {

// Turns body handles into table slots, applies each request to the physics backend at once, and
// keeps the body table in step with it. Creations, destructions, impulses, velocity changes and
// gravity are also appended to the command log, after they took effect, so that a re-simulated
// tick can repeat them. Splitting and merging are built from the same create and destroy steps, so
// they reach the log as ordinary commands. Pose queries read the poses cached in the slots, while
// splitting and merging ask the backend. Handles go stale once their body is destroyed, and 0
// stands for no body.
Command command(uint8_t kind, uint32_t slot) {
  Command c;
  c.kind = kind;
  c.slot = slot;
  return c;
}

// Keeps the exact float bits in the command's integer words, so a replay gets the very same vector
// and not a rounded one.
void put_vec(uint32_t (&a)[3], mvl_vec3 v) {
  std::memcpy(&a[0], &v.x, 4);
  std::memcpy(&a[1], &v.y, 4);
  std::memcpy(&a[2], &v.z, 4);
}

// Recognises a rotation left at zero in a cleared description, which is no valid rotation;
// create_body replaces it with the identity.
bool is_zero_quat(mvl_quat q) { return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 0.0f; }

// Body slot for a new body: the first dead slot that no held snapshot can
// still need, else the first dead slot of all; kNoSlot when every slot lives.
// Two hints keep repeated creations linear: no dead slot lies below
// `first_dead_hint`, and no clean one below `clean_hint` while the oldest
// held tick stays `clean_hint_oldest` (a destroy never makes a clean slot).
uint32_t choose_body_slot(mvl_world* w) {
  const uint64_t o = oldest_tick(w);
  const uint32_t n = w->bodies.size();
  // Slots that were still needed may have become clean when the oldest tick moved, and they can
  // lie below the hint, so the search starts over from 0.
  if (w->clean_hint_oldest != o) {
    w->clean_hint = 0;
    w->clean_hint_oldest = o;
  }
  // A slot of a page no body has used is fresh, so clean.
  const uint32_t clean = w->bodies.find(std::max(w->clean_hint, w->first_dead_hint), true, [o](const BodySlot& s) {
    // With an oldest held tick of 100, a slot that died at 99 is clean, but one that died at 100
    // is not: the snapshot of tick 100 may still contain its body.
    return !s.alive && (s.died_tick == kNever || s.died_tick < o);
  });
  if (clean < n) {
    w->clean_hint = clean;
    return clean;
  }
  // Every slot beyond the table is fresh, so clean: the first of them is the
  // choice when none inside the table is.
  if (n < w->config.max_bodies && ensure_body_slot(w, n)) {
    w->clean_hint = n;
    return n;
  }
  // Nothing clean was found in the whole table, so the next call with the same oldest tick skips
  // that search. From here on a slot is taken even though a held snapshot may need it.
  w->clean_hint = n;
  const uint32_t dead = w->bodies.find(w->first_dead_hint, true, [](const BodySlot& s) { return !s.alive; });
  // The hint may only rise to a slot that a search from the old hint has found. Code that frees a
  // lower slot has to bring it down again.
  w->first_dead_hint = dead;
  return dead < n ? dead : kNoSlot;
}

// Counts the slots beyond the table as well, since it starts from the configured maximum and not
// from the table size.
uint32_t dead_body_slots(const mvl_world* w) { return w->config.max_bodies - uint32_t(w->live_bodies); }

float shape_volume(uint32_t shape, mvl_vec3 s) {
  switch (shape) {
    case 1: return 4.18879f * s.x * s.x * s.x;
    case 2: return 4.18879f * s.x * s.x * s.x + 3.14159f * s.x * s.x * (2.0f * s.y);
    case 4: return 3.14159f * s.x * s.x * (2.0f * s.y);
    default: return 8.0f * s.x * s.y * s.z;
  }
}

}  // namespace

// Fills a free slot from the description, spawns it in the backend and logs it. Returns the new
// handle, or 0 with the error text set. It can throw std::bad_alloc, which the callers in the flat
// interface catch.
uint32_t create_body(mvl_world* w, const mvl_body_desc& desc) {
  const uint32_t slot = choose_body_slot(w);
  if (slot == kNoSlot) {
    set_error(w, "max_bodies reached");
    return 0;
  }
  BodySlot& s = w->bodies.edit(slot);
  s.desc = desc;
  if (is_zero_quat(s.desc.rotation)) s.desc.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  // Zero means "not given" for these fields. The order matters for dynamic friction, which follows
  // the static value after that got its own default: 0 and 0 become 0.6 and 0.6, while 0.3 and 0
  // become 0.3 and 0.3.
  if (s.desc.density == 0.0f) s.desc.density = 1000.0f;
  if (s.desc.friction == 0.0f) s.desc.friction = 0.6f;
  if (s.desc.dynamic_friction == 0.0f) s.desc.dynamic_friction = s.desc.friction;
  // A reused slot still holds the parts of its former body.
  s.parts.clear();
  if (desc.shape == 3 && desc.parts && desc.part_count) {
    // Parts beyond kMaxParts are dropped without an error; mvl_body_merge checks the total
    // beforehand so that it never loses one here.
    const uint32_t n = desc.part_count < kMaxParts ? desc.part_count : kMaxParts;
    s.parts.assign(desc.parts, desc.parts + n);
  }
  // The copied description still points at the caller's part array, which need not outlive this
  // call. It must point at the slot's own list before the backend sees it.
  repoint_parts(s);
  s.born_tick = w->tick;
  s.died_tick = kNever;
  if (!spawn_body(w, slot)) {
    set_error(w, "body could not be created (invalid shape?)");
    return 0;
  }
  if (logging(w)) {
    // The log needs a copy of its own, because the slot may be given to another body before the
    // command is replayed. The part pointer is cleared since it would refer to the slot's list.
    PooledBody pooled;
    pooled.desc = s.desc;
    pooled.desc.parts = nullptr;
    pooled.parts = s.parts;
    Command c = command(kCmdCreateBody, slot);
    c.pool = w->body_pool.push(std::move(pooled));
    log_command(w, c);
  }
  // The handle carries the slot's generation, which is what tells this body from earlier users of
  // the slot.
  return body_handle(w, slot);
}

// Destroys a live body, first destroying (and logging) every live joint on it
// so that no backend ever holds a constraint on a dead body.
void destroy_body(mvl_world* w, uint32_t slot) {
  // The live count is tested again on each turn, so the scan ends as soon as the last live joint
  // is gone, and a world without joints skips it.
  for (uint32_t j = 0; w->live_joints > 0 && j < w->joints.size(); ++j) {
    const JointSlot& js = w->joints[j];
    // Joint destructions enter the log ahead of the body's own, so a replay takes things apart in
    // the same order.
    if (js.alive && (js.body_a == slot || js.body_b == slot)) destroy_joint(w, j);
  }
  // kill_body leaves the died tick to its caller. choose_body_slot relies on it to tell whether a
  // snapshot may still need the slot.
  w->bodies.edit(slot).died_tick = w->tick;
  kill_body(w, slot);
  log_command(w, command(kCmdDestroyBody, slot));
}

}  // namespace mvl

using namespace mvl;

uint32_t mvl_body_create(mvl_world* world, const mvl_body_desc* desc) {
  if (!world || !desc) return 0;
  try {
    return create_body(world, *desc);
  } catch (const std::bad_alloc&) {
    set_error(world, "out of memory");
    return 0;
  }
}

int mvl_body_destroy(mvl_world* world, uint32_t body) {
  if (!world) return MVL_ERR_ARGUMENT;
  const uint32_t slot = body_slot_of(world, body);
  if (slot == kNoSlot) return MVL_ERR_HANDLE;
  destroy_body(world, slot);
  return MVL_OK;
}

int mvl_body_add_impulse(mvl_world* world, uint32_t body, mvl_vec3 impulse) {
  if (!world) return MVL_ERR_ARGUMENT;
  const uint32_t slot = body_slot_of(world, body);
  if (slot == kNoSlot) return MVL_ERR_HANDLE;
  // Takes effect in the backend now; the command only serves a later replay of this tick.
  world->backend->add_impulse(slot, impulse);
  Command c = command(kCmdImpulse, slot);
  put_vec(c.a, impulse);
  log_command(world, c);
  return MVL_OK;
}

int mvl_body_set_velocity(mvl_world* world, uint32_t body, mvl_vec3 linear, mvl_vec3 angular) {
  if (!world) return MVL_ERR_ARGUMENT;
  const uint32_t slot = body_slot_of(world, body);
  if (slot == kNoSlot) return MVL_ERR_HANDLE;
  world->backend->set_velocity(slot, linear, angular);
  Command c = command(kCmdVelocity, slot);
  put_vec(c.a, linear);
  // A command has one field of raw words and one vector, so the linear part travels as bits in `a`
  // and the angular part in `b`.
  c.b = angular;
  log_command(world, c);
  return MVL_OK;
}

int mvl_body_get_velocity(mvl_world* world, uint32_t body, mvl_vec3* linear, mvl_vec3* angular) {
  if (!world) return MVL_ERR_ARGUMENT;
  const uint32_t slot = body_slot_of(world, body);
  if (slot == kNoSlot) return MVL_ERR_HANDLE;
  mvl_vec3 l, a;
  world->backend->get_velocity(slot, l, a);
  // Either output may be null when the caller wants only the other one.
  if (linear) *linear = l;
  if (angular) *angular = a;
  return MVL_OK;
}

int mvl_body_set_transform(mvl_world* world, uint32_t body, mvl_vec3 position, mvl_quat rotation) {
  if (!world) return MVL_ERR_ARGUMENT;
  const uint32_t slot = body_slot_of(world, body);
  if (slot == kNoSlot) return MVL_ERR_HANDLE;
  world->backend->set_transform(slot, position, rotation);
  BodySlot& s = world->bodies.edit(slot);
  // Previous and current pose are set together so that mvl_get_transforms does not blend across
  // the jump: a body moved from x = 0 to x = 100 would otherwise be shown at 50 for an alpha of
  // 0.5.
  s.prev_position = s.position = position;
  s.prev_rotation = s.rotation = rotation;
  return MVL_OK;
}

int mvl_body_get(mvl_world* world, uint32_t body, mvl_transform* out) {
  if (!world || !out) return MVL_ERR_ARGUMENT;
  const uint32_t slot = body_slot_of(world, body);
  if (slot == kNoSlot) return MVL_ERR_HANDLE;
  // Reads the cached pose, without blending and without asking the backend.
  const BodySlot& s = world->bodies[slot];
  out->body = body;
  out->position = s.position;
  out->rotation = s.rotation;
  out->user_tag = s.desc.user_tag;
  return MVL_OK;
}

uint32_t mvl_body_part_count(mvl_world* world, uint32_t body) {
  const uint32_t slot = body_slot_of(world, body);
  if (slot == kNoSlot) return 0;
  const size_t n = world->bodies[slot].parts.size();
  // An empty part list means a simple body, which counts as one part; 0 is left for a bad handle.
  return n ? static_cast<uint32_t>(n) : 1u;
}

uint32_t mvl_body_split(mvl_world* world, uint32_t body, uint32_t* out, uint32_t max) {
  const uint32_t slot = body_slot_of(world, body);
  if (slot == kNoSlot) return 0;
  try {
    mvl_vec3 p, v, wv;
    mvl_quat r;
    world->backend->get_transform(slot, p, r);
    world->backend->get_velocity(slot, v, wv);
    const BodySlot& old = world->bodies[slot];
    // A simple body is not rebuilt: it keeps its handle and is reported as the single result.
    if (old.parts.empty()) {
      if (out && max > 0) out[0] = body;
      return 1;
    }
    // The parts need their slots; the body's own slot comes free on destroy.
    if (dead_body_slots(world) + 1 < old.parts.size()) {
      // Refused before anything is destroyed. With 2 dead slots, a body of 3 parts still fits
      // because its own slot is the third, but one of 4 does not.
      set_error(world, "max_bodies reached");
      return 0;
    }
    // Both are copies, because the first new body may take over the slot that `old` refers to.
    const mvl_body_desc base = old.desc;
    const PartList parts = old.parts;
    destroy_body(world, slot);
    uint32_t made = 0;
    for (const mvl_compound_part& part : parts) {
      mvl_body_desc d;
      std::memset(&d, 0, sizeof d);
      // Part poses are relative to the body, so the offset is turned into world space before it is
      // added to the body's position.
      const mvl_vec3 offset = q_rotate(r, part.position);
      d.shape = part.shape;
      d.motion = base.motion;
      d.size = part.size;
      d.position = v_add(p, offset);
      d.rotation = q_mul(r, part.rotation);
      d.linear_velocity = base.linear_velocity;
      d.angular_velocity = base.angular_velocity;
      d.density = base.density;
      d.friction = base.friction;
      d.dynamic_friction = base.dynamic_friction;
      d.restitution = base.restitution;
      d.linear_damping = base.linear_damping;
      d.angular_damping = base.angular_damping;
      d.no_sleep = base.no_sleep;
      d.sensor = base.sensor;
      d.user_tag = base.user_tag;
      const uint32_t h = create_body(world, d);
      if (!h) break;
      // Each piece gets the velocity its centre had in the turning body: with a spin of (0, 0, 2)
      // and an offset of (1, 0, 0), the cross product adds (0, 2, 0). Static bodies, motion 0, are
      // left alone. The call also logs the velocity.
      if (base.motion != 0) mvl_body_set_velocity(world, h, v_add(v, v_cross(wv, offset)), wv);
      // Only the first `max` handles are written, yet the return value counts every piece made.
      if (out && made < max) out[made] = h;
      ++made;
    }
    return made;
  } catch (const std::bad_alloc&) {
    set_error(world, "out of memory");
    return 0;
  }
}

uint32_t mvl_body_merge(mvl_world* world, const uint32_t* bodies, uint32_t count, uint32_t user_tag) {
  if (!world || !bodies || count == 0) return 0;
  try {
    struct Member {
      uint32_t slot;
      mvl_vec3 position, velocity, angular;
      mvl_quat rotation;
      float mass;
    };
    std::vector<Member> members;
    members.reserve(count);
    bool any_static = false;
    uint64_t total_parts = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t slot = body_slot_of(world, bodies[i]);
      // Checked also for a single member: a stale handle is refused like any other.
      if (slot == kNoSlot) {
        set_error(world, "mvl_body_merge: stale body handle");
        return 0;
      }
      // A body named twice would be weighed twice and destroyed twice, so a repeated handle is
      // refused as well.
      for (const Member& m : members) {
        if (m.slot == slot) {
          set_error(world, "mvl_body_merge: stale body handle");
          return 0;
        }
      }
      Member m;
      m.slot = slot;
      world->backend->get_transform(slot, m.position, m.rotation);
      world->backend->get_velocity(slot, m.velocity, m.angular);
      const BodySlot& s = world->bodies[slot];
      float volume = 0.0f;
      if (s.parts.empty()) {
        volume = shape_volume(s.desc.shape, s.desc.size);
        total_parts += 1;
      } else {
        // A compound weighs the sum of its parts; where parts overlap, the shared volume counts
        // more than once.
        for (const mvl_compound_part& part : s.parts) volume += shape_volume(part.shape, part.size);
        total_parts += s.parts.size();
      }
      m.mass = volume * (s.desc.density > 0.0f ? s.desc.density : 1000.0f);
      // One static member is enough to make the merged body static.
      if (s.desc.motion == 0) any_static = true;
      members.push_back(m);
    }
    // A single member comes back untouched, with its own handle and tag.
    if (count == 1) return bodies[0];
    // Checked while all members still exist, so a refusal changes nothing.
    if (total_parts > kMaxParts) {
      set_error(world, "mvl_body_merge: too many parts");
      return 0;
    }
    float total_mass = 0.0f;
    mvl_vec3 c = {0, 0, 0}, lv = {0, 0, 0};
    // Position and velocity become averages weighted by mass: masses of 1 and 3 at x = 0 and x = 4
    // give a centre at 12 / 4 = 3.
    for (const Member& m : members) {
      total_mass += m.mass;
      c = v_add(c, v_scale(m.position, m.mass));
      lv = v_add(lv, v_scale(m.velocity, m.mass));
    }
    // Guards the division when no member has any volume.
    if (total_mass > 0.0f) {
      c = v_scale(c, 1.0f / total_mass);
      lv = v_scale(lv, 1.0f / total_mass);
    }
    // The merged body takes over the first member's orientation. The conjugate undoes that
    // rotation, which brings world positions and rotations into the new body's frame.
    const mvl_quat R = members[0].rotation;
    const mvl_quat k = q_conj(R);
    PartList parts;
    parts.reserve(size_t(total_parts));
    for (const Member& m : members) {
      const BodySlot& s = world->bodies[m.slot];
      const mvl_vec3 d = q_rotate(k, v_sub(m.position, c));
      if (s.parts.empty()) {
        parts.push_back({s.desc.shape, s.desc.size, d, q_mul(k, m.rotation)});
      } else {
        // The member's rotation as seen from the merged body; its parts are turned by it first and
        // then moved by the member's offset `d`.
        const mvl_quat L = q_mul(k, m.rotation);
        for (const mvl_compound_part& part : s.parts)
          parts.push_back({part.shape, part.size, v_add(d, q_rotate(L, part.position)), q_mul(L, part.rotation)});
      }
    }
    const mvl_body_desc& first = world->bodies[members[0].slot].desc;
    mvl_body_desc merged;
    std::memset(&merged, 0, sizeof merged);
    merged.shape = 3;
    merged.motion = any_static ? 0 : 2;
    merged.position = c;
    merged.rotation = R;
    // Material and damping come from the first member alone. They have to be read before the
    // members are destroyed, as `first` refers into the table.
    merged.density = first.density;
    merged.friction = first.friction;
    merged.dynamic_friction = first.dynamic_friction;
    merged.restitution = first.restitution;
    merged.linear_damping = first.linear_damping;
    merged.angular_damping = first.angular_damping;
    merged.no_sleep = first.no_sleep;
    merged.user_tag = user_tag;
    merged.parts = parts.data();
    merged.part_count = static_cast<uint32_t>(parts.size());
    const mvl_vec3 angular = members[0].angular;
    // All members go before the merged body is made, so even a full table has a slot for it.
    // Joints on the members are destroyed along with them.
    for (const Member& m : members) destroy_body(world, m.slot);
    const uint32_t h = create_body(world, merged);
    // The linear velocity is the weighted mean, while the spin is the first member's.
    if (h && !any_static) mvl_body_set_velocity(world, h, lv, angular);
    return h;
  } catch (const std::bad_alloc&) {
    set_error(world, "out of memory");
    return 0;
  }
}

int mvl_raycast(mvl_world* world, mvl_vec3 origin, mvl_vec3 direction, float max_distance, mvl::RayHit* out) {
  if (!world || !out) return 0;
  RayHit hit;
  std::memset(&hit, 0, sizeof hit);
  // Starts as no slot, so that a hit for which the backend names no body is not taken for slot 0.
  hit.body = kNoSlot;
  if (!world->backend->raycast(origin, direction, max_distance, hit)) return 0;
  // The backend speaks in slots. A hit on something that is not a live body still returns 1 with
  // its distance, point and normal, but with body 0.
  const bool live = body_alive(world, hit.body);
  out->body = live ? body_handle(world, hit.body) : 0;
  out->distance = hit.distance;
  out->point = hit.point;
  out->normal = hit.normal;
  return 1;
}

uint32_t mvl_get_transforms(mvl_world* world, mvl_transform* out, uint32_t max, float alpha) {
  if (!world || !out || max == 0) return 0;
  if (alpha < 0.0f) alpha = 0.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  uint32_t n = 0;
  const auto live = [](const BodySlot& s) { return s.alive != 0; };
  const uint32_t end = world->bodies.size();
  // Visits live slots in rising order and stops at the table's end or when `out` is full.
  for (uint32_t i = world->bodies.find(0, false, live); i < end && n < max; i = world->bodies.find(i + 1, false, live)) {
    const BodySlot& s = world->bodies[i];
    mvl_transform& t = out[n++];
    t.body = body_handle(world, i);
    // Blends from the previous pose to the current one: x going from 2 to 4 with an alpha of 0.25
    // gives 2.5.
    t.position = v_lerp(s.prev_position, s.position, alpha);
    t.rotation = q_nlerp(s.prev_rotation, s.rotation, alpha);
    t.user_tag = s.desc.user_tag;
  }
  return n;
}

uint32_t mvl_poll_contacts(mvl_world* world, mvl::ContactEvent* out, uint32_t max) {
  if (!world) return 0;
  // The first call only asks for the number of events, so that the scratch buffer can be sized to
  // hold them all.
  const uint32_t count = world->backend->poll_contacts(nullptr, 0);
  if (!out || max == 0) return count;
  try {
    world->scratch.resize(count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  world->backend->poll_contacts(world->scratch.data(), count);
  const uint32_t n = count < max ? count : max;
  // Events name bodies by slot; a slot whose body has died since becomes 0, not a handle to
  // nothing.
  auto to_handle = [world](uint32_t slot) -> uint32_t {
    return body_alive(world, slot) ? body_handle(world, slot) : 0u;
  };
  for (uint32_t i = 0; i < n; ++i) {
    out[i] = world->scratch[i];
    out[i].body_a = to_handle(world->scratch[i].body_a);
    out[i].body_b = to_handle(world->scratch[i].body_b);
  }
  // Returns the full count, which may exceed `max`; a caller can tell from it that events were
  // left out.
  return count;
}

int mvl_set_gravity(mvl_world* world, mvl_vec3 gravity) {
  if (!world) return MVL_ERR_ARGUMENT;
  world->backend->set_gravity(gravity);
  // Gravity belongs to no body, so the command's slot is a mere 0.
  Command c = command(kCmdGravity, 0);
  put_vec(c.a, gravity);
  log_command(world, c);
  return MVL_OK;
}
