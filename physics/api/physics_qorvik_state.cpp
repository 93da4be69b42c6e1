// The Qorvik backend's state blob and its restore. The blob holds what the
// backend keeps beside the engine's snapshot (gravity, each body's engine id,
// sliding state and origin record, each joint's serial, creation poses,
// measuring frame and motor) and then the snapshot itself, packed. Restoring
// makes the engine hold the saved bodies under their saved ids and the saved
// joints in the saved order before it hands the snapshot back, so a seek or
// a rollback continues exactly as the saved run did.
//
// Layout, little-endian:
//   header (40 bytes): magic, version 2, body count, joint count, u64 length
//     of the engine's snapshot, the joint serial counter, gravity (3 f32)
//   per used body slot in slot order, in packed groups (physics_qorvik_pack.h):
//     slot (from the last slot + 1), engine id (from the last id + 1),
//     sliding; origin (from the last origin); its rotation (w from 1); the
//     centre-of-mass pose the origin made (from the origin and its rotation)
//   per used joint slot in engine order (164 bytes): slot, serial, type,
//     body slots a and b, both bodies' centre-of-mass poses when first made
//     (2 x 7 f32), local axis (3), initial rotation (4), initial offset (1),
//     world anchor (3), motor (u32 mode, 9 f32, u32 flag)
//   the engine's snapshot, packed, to the end of the blob
#include <algorithm>
#include <cstring>

#include "physics/api/QorInternal.h"
#include "physics/api/QorJointTypes.h"
#include "physics/api/physics_qorvik_internal.h"
#include "physics/api/physics_qorvik_pack.h"
#include "platform/mvl_bytes.h"

namespace mvl::qorvik {
namespace {

constexpr uint32_t kMagic = 0x42565151u;  // "QQVB"
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderSize = 40;
constexpr size_t kBodyGroups = 5;  // the fewest bytes a packed body record takes
constexpr size_t kJointRecordSize = 164;
constexpr uint32_t kMaxJointSlots = 1u << 20;

struct BlobBody {
  uint32_t slot = 0;
  uint32_t id = kNoBody;
  bool sliding = false;
  qor_vec3 origin{};
  qor_quat origin_rotation{};
  qor_vec3 written_center{};
  qor_quat written_rotation{};
};

struct BlobJoint {
  uint32_t slot = 0;
  uint32_t serial = 0;
  uint32_t type = 0;
  uint32_t body_a = kNoSlot;
  uint32_t body_b = kNoSlot;
  Pose made_a, made_b;
  qor_vec3 local_axis{};
  qor_quat initial_rotation{};
  float initial_offset = 0.0f;
  qor_vec3 anchor{};
  qor_motor_settings motor{};
  bool left_out = false;  // its slot or a body of it is not in the world now
};

struct Blob {
  uint32_t next_serial = 0;
  qor_vec3 gravity{};
  std::vector<BlobBody> bodies;  // slot order
  std::vector<BlobJoint> joints;  // engine order
  std::vector<uint8_t> engine;    // the snapshot, unpacked
};

// ---- Writing --------------------------------------------------------------

template <class Writer>
void put(Writer& w, qor_vec3 v) {
  w.f32le(v.x);
  w.f32le(v.y);
  w.f32le(v.z);
}
template <class Writer>
void put(Writer& w, qor_quat q) {
  w.f32le(q.x);
  w.f32le(q.y);
  w.f32le(q.z);
  w.f32le(q.w);
}
template <class Writer>
void put(Writer& w, const Pose& p) {
  put(w, p.position);
  put(w, p.rotation);
}
template <class Writer>
void put(Writer& w, const qor_motor_settings& m) {
  w.u32le(m.mode);
  for (float f : {m.spring_frequency, m.spring_damping, m.spring_stiffness, m.min_force, m.max_force, m.min_torque,
                  m.max_torque, m.target_velocity, m.target_position})
    w.f32le(f);
  w.u32le(m.flag);
}

// ---- Body records, packed -------------------------------------------------

using pack::Kind;
using pack::kNarrow;
using pack::PackReader;
using pack::PackWriter;

constexpr uint32_t kOne = 0x3F800000u;  // 1.0f

void bits_of(qor_vec3 v, uint32_t* out) {
  out[0] = pack::float_bits(v.x);
  out[1] = pack::float_bits(v.y);
  out[2] = pack::float_bits(v.z);
}
void bits_of(qor_quat q, uint32_t* out) {
  out[0] = pack::float_bits(q.x);
  out[1] = pack::float_bits(q.y);
  out[2] = pack::float_bits(q.z);
  out[3] = pack::float_bits(q.w);
}
qor_vec3 vec_of(const uint32_t* b) { return qor_vec3{pack::bits_float(b[0]), pack::bits_float(b[1]), pack::bits_float(b[2])}; }
qor_quat quat_of(const uint32_t* b) {
  return qor_quat{pack::bits_float(b[0]), pack::bits_float(b[1]), pack::bits_float(b[2]), pack::bits_float(b[3])};
}

// What a body record is predicted from: the record before it.
struct LastBody {
  uint32_t slot = 0xFFFFFFFFu;  // so that slot 0 comes as 0
  uint32_t id = 0xFFFFFFFFu;
  uint32_t origin[3] = {};
};

// The predictions of a rotation: x, y, z from 0, w from 1, or all from
// another rotation.
void rotation_residuals(const uint32_t* q, const uint32_t* from, uint32_t* r) {
  for (int c = 0; c < 4; ++c)
    r[c] = from != nullptr ? pack::residual(Kind::FloatDiff, q[c], from[c])
           : c < 3         ? pack::residual(Kind::FloatDiff, q[c], 0)
                           : pack::residual(Kind::SignMag, q[c], kOne);
}
void rotation_values(const uint32_t* r, const uint32_t* from, uint32_t* q) {
  for (int c = 0; c < 4; ++c)
    q[c] = from != nullptr ? pack::value(Kind::FloatDiff, r[c], from[c])
           : c < 3         ? pack::value(Kind::FloatDiff, r[c], 0)
                           : pack::value(Kind::SignMag, r[c], kOne);
}

void put_body(PackWriter& w, LastBody& last, uint32_t slot, const BackendBodySlot& b) {
  w.room(5 * 17);
  uint32_t r[4];
  r[0] = pack::residual(Kind::Diff, slot, last.slot + 1);
  r[1] = pack::residual(Kind::Diff, b.body_id, last.id + 1);
  r[2] = b.sliding ? 1u : 0u;
  w.group<kNarrow>(r, 3);
  uint32_t origin[3], rotation[4], center[3], written[4];
  bits_of(b.origin, origin);
  bits_of(b.origin_rotation, rotation);
  bits_of(b.written_center, center);
  bits_of(b.written_rotation, written);
  for (int c = 0; c < 3; ++c) r[c] = pack::residual(Kind::FloatDiff, origin[c], last.origin[c]);
  w.group<kNarrow>(r, 3);
  rotation_residuals(rotation, nullptr, r);
  w.group<kNarrow>(r, 4);
  for (int c = 0; c < 3; ++c) r[c] = pack::residual(Kind::FloatDiff, center[c], origin[c]);
  w.group<kNarrow>(r, 3);
  rotation_residuals(written, rotation, r);
  w.group<kNarrow>(r, 4);
  last.slot = slot;
  last.id = b.body_id;
  std::memcpy(last.origin, origin, sizeof(origin));
}

bool take_body(PackReader& rd, LastBody& last, BlobBody& body) {
  uint32_t r[4];
  rd.group<kNarrow>(r, 3);
  body.slot = pack::value(Kind::Diff, r[0], last.slot + 1);
  body.id = pack::value(Kind::Diff, r[1], last.id + 1);
  if (r[2] > 1) return false;
  body.sliding = r[2] != 0;
  uint32_t origin[3], rotation[4], center[3], written[4];
  rd.group<kNarrow>(r, 3);
  for (int c = 0; c < 3; ++c) origin[c] = pack::value(Kind::FloatDiff, r[c], last.origin[c]);
  rd.group<kNarrow>(r, 4);
  rotation_values(r, nullptr, rotation);
  rd.group<kNarrow>(r, 3);
  for (int c = 0; c < 3; ++c) center[c] = pack::value(Kind::FloatDiff, r[c], origin[c]);
  rd.group<kNarrow>(r, 4);
  rotation_values(r, rotation, written);
  body.origin = vec_of(origin);
  body.origin_rotation = quat_of(rotation);
  body.written_center = vec_of(center);
  body.written_rotation = quat_of(written);
  last.slot = body.slot;
  last.id = body.id;
  std::memcpy(last.origin, origin, sizeof(origin));
  return !rd.failed();
}

// ---- Reading --------------------------------------------------------------

qor_vec3 vec(ByteReader& r) {
  qor_vec3 v;
  v.x = r.f32le();
  v.y = r.f32le();
  v.z = r.f32le();
  return v;
}
qor_quat quat(ByteReader& r) {
  qor_quat q;
  q.x = r.f32le();
  q.y = r.f32le();
  q.z = r.f32le();
  q.w = r.f32le();
  return q;
}
Pose pose(ByteReader& r) {
  Pose p;
  p.position = vec(r);
  p.rotation = quat(r);
  return p;
}
qor_motor_settings motor(ByteReader& r) {
  qor_motor_settings m{};
  m.mode = r.u32le();
  for (float* f : {&m.spring_frequency, &m.spring_damping, &m.spring_stiffness, &m.min_force, &m.max_force,
                   &m.min_torque, &m.max_torque, &m.target_velocity, &m.target_position})
    *f = r.f32le();
  m.flag = r.u32le();
  return m;
}

// Every field is checked before anything is kept or allocated: counts
// against the bytes left, slots against the tables, and the exact length.
bool parse(const Tables& t, const StateBlob& bytes, Blob& b) {
  ByteReader r(bytes.data(), bytes.size());
  if (!r.has(kHeaderSize) || r.u32le() != kMagic || r.u32le() != kVersion) return false;
  const uint32_t body_count = r.u32le();
  const uint32_t joint_count = r.u32le();
  const uint64_t engine_size = r.u64le();
  b.next_serial = r.u32le();
  b.gravity = vec(r);
  if (!r.ok() || body_count > r.remaining() / kBodyGroups) return false;
  b.bodies.resize(body_count);
  PackReader bodies(bytes.data() + r.pos(), r.remaining());
  LastBody last;
  for (uint32_t i = 0; i < body_count; ++i) {
    BlobBody& body = b.bodies[i];
    if (!take_body(bodies, last, body)) return false;
    if (body.slot >= t.max_bodies || (body.id & 0x00800000u) != 0) return false;
    if (i > 0 && body.slot <= b.bodies[i - 1].slot) return false;  // slot order, each slot once
  }
  r.skip(uint64_t(bodies.position() - (bytes.data() + r.pos())));
  if (!r.ok() || joint_count > r.remaining() / kJointRecordSize) return false;
  b.joints.resize(joint_count);
  for (BlobJoint& j : b.joints) {
    j.slot = r.u32le();
    j.serial = r.u32le();
    j.type = r.u32le();
    j.body_a = r.u32le();
    j.body_b = r.u32le();
    j.made_a = pose(r);
    j.made_b = pose(r);
    j.local_axis = vec(r);
    j.initial_rotation = quat(r);
    j.initial_offset = r.f32le();
    j.anchor = vec(r);
    j.motor = motor(r);
    if (j.slot >= kMaxJointSlots || j.body_a >= t.max_bodies) return false;
    if (j.body_b != kNoSlot && j.body_b >= t.max_bodies) return false;
  }
  if (!r.ok()) return false;
  std::vector<uint32_t> slots(joint_count);
  for (uint32_t i = 0; i < joint_count; ++i) slots[i] = b.joints[i].slot;
  std::sort(slots.begin(), slots.end());
  if (std::adjacent_find(slots.begin(), slots.end()) != slots.end()) return false;
  // The snapshot's claimed size is held against what its packed bytes can
  // stand for before anything is allocated for it.
  const size_t packed = size_t(r.remaining());
  if (engine_size == 0 || engine_size > pack::kMaxUnpackRatio * uint64_t(packed)) return false;
  b.engine.resize(size_t(engine_size));
  return pack::unpack_engine_state(bytes.data() + r.pos(), packed, b.engine.data(), b.engine.size());
}

const BlobBody* blob_body(const Blob& b, uint32_t slot) {
  const auto at = std::lower_bound(b.bodies.begin(), b.bodies.end(), slot,
                                   [](const BlobBody& body, uint32_t s) { return body.slot < s; });
  return at != b.bodies.end() && at->slot == slot ? &*at : nullptr;
}

bool used_now(const Tables& t, uint32_t slot) { return slot != kNoSlot && used_body(t, slot) != nullptr; }

// Whether the blob fits the world's bodies and joints as they are now: each
// one used now must be in it, a joint between the same bodies. Entries the
// world could not bring back (a body whose slot was taken since, the joints
// of such a body) are marked left out.
bool fits(const Tables& t, Blob& b) {
  bool fits = true;
  t.bodies.each([&](uint32_t slot, const BackendBodySlot& body) {
    if (body.used && blob_body(b, slot) == nullptr) fits = false;
  });
  if (!fits) return false;
  std::vector<std::pair<uint32_t, uint32_t>> by_slot;  // joint slot, blob index
  by_slot.reserve(b.joints.size());
  for (uint32_t i = 0; i < b.joints.size(); ++i) by_slot.emplace_back(b.joints[i].slot, i);
  std::sort(by_slot.begin(), by_slot.end());
  for (uint32_t slot = 0; slot < t.joints.size(); ++slot) {
    const JointSlot& j = t.joints[slot];
    if (!j.used) continue;
    const auto at = std::lower_bound(by_slot.begin(), by_slot.end(), std::make_pair(slot, 0u));
    if (at == by_slot.end() || at->first != slot) return false;
    const BlobJoint& saved = b.joints[at->second];
    if (saved.body_a != j.body_a || saved.body_b != j.body_b) return false;
  }
  for (BlobJoint& j : b.joints) {
    j.left_out = j.slot >= t.joints.size() || !t.joints[j.slot].used || !used_now(t, j.body_a) ||
                 (j.body_b != kNoSlot && !used_now(t, j.body_b));
  }
  return true;
}

// Destroys the engine joints of a body's slot (the engine takes them with
// the body) without freeing the slots: they are made again afterwards.
void drop_engine_joints_of(Tables& t, uint32_t body_slot) {
  for (uint32_t j = 0; j < t.joints.size(); ++j) {
    JointSlot& joint = t.joints[j];
    if (!joint.used || joint.constraint == nullptr) continue;
    if (joint.body_a != body_slot && joint.body_b != body_slot) continue;
    forget_joint(t, j);
    joint.constraint = nullptr;
  }
}

// A stand-in of a joint's kind between the anchor and itself, switched off:
// it takes the state block of a joint the world could not bring back, so
// the blocks after it reach their own joints.
qor_constraint* placeholder(const Tables& t, uint32_t scene_type) {
  if (t.anchor == kNoBody) return nullptr;
  qor_constraint_settings s;
  qor_constraint_settings_init(&s, qor::FlatTypeOfSceneJoint(scene_type));
  qor_constraint* c = qor_constraint_create(t.world, t.anchor, t.anchor, &s);
  if (c != nullptr) qor_constraint_set_enabled(c, 0);
  return c;
}

struct Placeholders {
  const Tables& t;
  std::vector<qor_constraint*> made;
  ~Placeholders() {
    for (qor_constraint* c : made) qor_constraint_destroy(t.world, c);
  }
};

bool apply(Tables& t, const Blob& b) {
  // Bodies under other engine ids than saved: all go first, then all are
  // made again, since one's saved id may be the slot another holds now.
  std::vector<const BlobBody*> rekeyed;
  for (const BlobBody& saved : b.bodies) {
    BackendBodySlot* body = used_body(t, saved.slot);
    if (body == nullptr || body->body_id == saved.id) continue;
    rekeyed.push_back(&saved);
    drop_engine_joints_of(t, saved.slot);
    if (body->body_id != kNoBody) {
      t.id_map.erase(body->body_id);
      qor_body_destroy(t.world, body->body_id);
      body->body_id = kNoBody;
    }
  }
  for (const BlobBody* saved : rekeyed) {
    BackendBodySlot& body = *used_body(t, saved->slot);
    const uint32_t id = qor_body_create_with_id(t.world, &body.settings, saved->id, body.settings.motion_type != 0);
    if (id == kNoBody) return false;
    body.body_id = id;
    t.id_map[id] = saved->slot;
  }

  // Joints: the engine's list as saved, from the first place it differs.
  size_t same = 0;
  while (same < t.joint_order.size() && same < b.joints.size()) {
    const BlobJoint& want = b.joints[same];
    const uint32_t have = t.joint_order[same];
    if (want.left_out || want.slot != have || t.joints[have].serial != want.serial) break;
    ++same;
  }
  for (size_t k = same; k < t.joint_order.size(); ++k) {
    JointSlot& j = t.joints[t.joint_order[k]];
    qor_constraint_destroy(t.world, j.constraint);
    j.constraint = nullptr;
  }
  t.joint_order.resize(same);
  Placeholders placeholders{t, {}};
  for (size_t k = same; k < b.joints.size(); ++k) {
    const BlobJoint& want = b.joints[k];
    if (want.left_out) {
      qor_constraint* stand_in = placeholder(t, want.type);
      if (stand_in == nullptr) return false;
      placeholders.made.push_back(stand_in);
      continue;
    }
    JointSlot& j = t.joints[want.slot];
    const uint32_t id_a = t.bodies[j.body_a].body_id;
    const uint32_t id_b = j.body_b != kNoSlot ? t.bodies[j.body_b].body_id : t.anchor;
    j.constraint = qor_constraint_create_at(t.world, id_a, id_b, &j.settings, want.made_a.position,
                                            want.made_a.rotation, want.made_b.position, want.made_b.rotation);
    if (j.constraint == nullptr) return false;
    t.joint_order.push_back(want.slot);
  }

  // The engine's snapshot has records of the bodies the world could not
  // bring back: the engine skips those (their slots the next body made
  // under an id takes); otherwise every record must fit.
  bool left_out = false;
  for (const BlobBody& saved : b.bodies) left_out = left_out || used_body(t, saved.slot) == nullptr;
  const auto rule = left_out ? Qorvik::PhysicsSystem::ERestoreBodies::SkipMissing
                             : Qorvik::PhysicsSystem::ERestoreBodies::RequireMatching;
  if (qor::RestoreWorldState(t.world, b.engine.data(), b.engine.size(), rule) == 0) return false;

  t.gravity = b.gravity;
  qor_world_set_gravity(t.world, b.gravity);
  for (const BlobJoint& saved : b.joints) {
    if (saved.left_out) continue;
    JointSlot& j = t.joints[saved.slot];
    j.serial = saved.serial;
    j.made_a = saved.made_a;
    j.made_b = saved.made_b;
    j.local_axis = saved.local_axis;
    j.initial_rotation = saved.initial_rotation;
    j.initial_offset = saved.initial_offset;
    j.anchor = saved.anchor;
    j.motor = saved.motor;
    if (j.type == 1 || j.type == 2) qor_constraint_set_motor(j.constraint, &j.motor);
  }
  for (const BlobBody& saved : b.bodies) {
    BackendBodySlot* body = used_body(t, saved.slot);
    if (body == nullptr) continue;  // left out
    body->sliding = saved.sliding;
    qor_body_set_friction(t.world, body->body_id, saved.sliding ? body->dynamic_friction : body->static_friction);
    body->origin = saved.origin;
    body->origin_rotation = saved.origin_rotation;
    body->written_center = saved.written_center;
    body->written_rotation = saved.written_rotation;
  }
  t.next_serial = b.next_serial;
  return true;
}

}  // namespace

void save_blob(const Tables& t, StateBlob& out) {
  std::vector<uint8_t>& engine = t.saved_engine;
  const size_t size = qor_world_save_state(t.world, nullptr, 0);
  if (engine.size() < size) engine.resize(size);
  if (size != 0) qor_world_save_state(t.world, engine.data(), size);

  // Written from the start of the working room, which only grows.
  PackWriter w(t.packed, 0);
  w.room(kHeaderSize);
  w.u32le(kMagic);
  w.u32le(kVersion);
  w.u32le(0);  // bodies, counted below
  w.u32le(uint32_t(t.joint_order.size()));
  w.u64le(size);
  w.u32le(t.next_serial);
  put(w, t.gravity);
  uint32_t bodies = 0;
  LastBody last;
  t.bodies.each([&](uint32_t slot, const BackendBodySlot& b) {
    if (!b.used) return;
    ++bodies;
    put_body(w, last, slot, b);
  });
  pack::store32(t.packed.data() + 8, bodies);
  for (uint32_t slot : t.joint_order) {
    const JointSlot& j = t.joints[slot];
    w.room(kJointRecordSize);
    w.u32le(slot);
    w.u32le(j.serial);
    w.u32le(j.type);
    w.u32le(j.body_a);
    w.u32le(j.body_b);
    put(w, j.made_a);
    put(w, j.made_b);
    put(w, j.local_axis);
    put(w, j.initial_rotation);
    w.f32le(j.initial_offset);
    put(w, j.anchor);
    put(w, j.motor);
  }
  pack::pack_engine_state(engine.data(), size, w);
  // Copied out at its size: the world keeps the blob for long, and a string
  // grown to the working room would keep that room.
  out.assign(t.packed.begin(), t.packed.begin() + std::ptrdiff_t(w.size()));
}

// Whether the restore makes or destroys engine bodies or joints: without,
// only the engine's own restore can refuse, and it changes nothing then.
bool remakes(const Tables& t, const Blob& b) {
  for (const BlobBody& saved : b.bodies) {
    const BackendBodySlot* body = used_body(t, saved.slot);
    if (body != nullptr && body->body_id != saved.id) return true;
  }
  if (t.joint_order.size() != b.joints.size()) return true;
  for (size_t k = 0; k < b.joints.size(); ++k) {
    const BlobJoint& want = b.joints[k];
    if (want.left_out || want.slot != t.joint_order[k] || t.joints[want.slot].serial != want.serial) return true;
  }
  return false;
}

bool restore_blob(Tables& t, const StateBlob& blob) {
  if (t.world == nullptr || blob.empty()) return false;
  Blob b;
  if (!parse(t, blob, b) || !fits(t, b)) return false;
  if (!remakes(t, b)) return apply(t, b);
  // From here the engine changes: a failure on the way puts back the state
  // of before the call.
  StateBlob before;
  save_blob(t, before);
  if (apply(t, b)) return true;
  Blob back;
  if (parse(t, before, back) && fits(t, back)) apply(t, back);
  return false;
}

}  // namespace mvl::qorvik
