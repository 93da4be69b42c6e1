// The Qorvik backend's state blob and its restore. The blob holds what the
// backend keeps beside the engine's snapshot (gravity, each body's engine id,
// sliding state and origin record, each joint's serial, creation poses,
// measuring frame and motor) and then the snapshot itself. Restoring makes
// the engine hold the saved bodies under their saved ids and the saved
// joints in the saved order before it hands the snapshot back, so a seek or
// a rollback continues exactly as the saved run did.
//
// Layout, little-endian, field by field:
//   header (40 bytes): magic, version 1, body count, joint count, u64 length
//     of the engine part, the joint serial counter, gravity (3 f32)
//   per used body slot in slot order (65 bytes): slot, engine id, sliding
//     (u8), origin (3 f32), its rotation (4 f32), the centre-of-mass pose the
//     origin made (3 + 4 f32)
//   per used joint slot in engine order (164 bytes): slot, serial, type,
//     body slots a and b, both bodies' centre-of-mass poses when first made
//     (2 x 7 f32), local axis (3), initial rotation (4), initial offset (1),
//     world anchor (3), motor (u32 mode, 9 f32, u32 flag)
//   the engine part: the engine's snapshot
#include <algorithm>
#include <cstring>

#include "physics/api/QorJointTypes.h"
#include "physics/api/physics_qorvik_internal.h"
#include "platform/mvl_bytes.h"

namespace mvl::qorvik {
namespace {

constexpr uint32_t kMagic = 0x42565151u;  // "QQVB"
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 40;
constexpr size_t kBodyRecordSize = 65;
constexpr size_t kJointRecordSize = 164;
constexpr size_t kEngineLengthAt = 16;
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
  const uint8_t* engine = nullptr;
  size_t engine_size = 0;
};

// ---- Writing --------------------------------------------------------------

void put(ByteWriter& w, qor_vec3 v) {
  w.f32le(v.x);
  w.f32le(v.y);
  w.f32le(v.z);
}
void put(ByteWriter& w, qor_quat q) {
  w.f32le(q.x);
  w.f32le(q.y);
  w.f32le(q.z);
  w.f32le(q.w);
}
void put(ByteWriter& w, const Pose& p) {
  put(w, p.position);
  put(w, p.rotation);
}
void put(ByteWriter& w, const qor_motor_settings& m) {
  w.u32le(m.mode);
  for (float f : {m.spring_frequency, m.spring_damping, m.spring_stiffness, m.min_force, m.max_force, m.min_torque,
                  m.max_torque, m.target_velocity, m.target_position})
    w.f32le(f);
  w.u32le(m.flag);
}

void patch_u32(StateBlob& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void patch_u64(StateBlob& out, size_t at, uint64_t v) {
  patch_u32(out, at, uint32_t(v));
  patch_u32(out, at + 4, uint32_t(v >> 32));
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
  if (!r.ok() || body_count > r.remaining() / kBodyRecordSize) return false;
  b.bodies.resize(body_count);
  for (uint32_t i = 0; i < body_count; ++i) {
    BlobBody& body = b.bodies[i];
    body.slot = r.u32le();
    body.id = r.u32le();
    const uint8_t sliding = r.u8();
    body.origin = vec(r);
    body.origin_rotation = quat(r);
    body.written_center = vec(r);
    body.written_rotation = quat(r);
    if (sliding > 1 || body.slot >= t.max_bodies || (body.id & 0x00800000u) != 0) return false;
    if (i > 0 && body.slot <= b.bodies[i - 1].slot) return false;  // slot order, each slot once
    body.sliding = sliding != 0;
  }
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
  if (engine_size == 0 || engine_size != r.remaining()) return false;
  b.engine = bytes.data() + r.pos();
  b.engine_size = size_t(engine_size);
  return true;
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

  if (qor_world_restore_state(t.world, b.engine, b.engine_size) == 0) return false;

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
  out.clear();
  ByteWriter w(out);
  w.u32le(kMagic);
  w.u32le(kVersion);
  w.u32le(0);  // bodies, counted below
  w.u32le(uint32_t(t.joint_order.size()));
  w.u64le(0);  // the engine part's length, once written
  w.u32le(t.next_serial);
  put(w, t.gravity);
  uint32_t bodies = 0;
  t.bodies.each([&](uint32_t slot, const BackendBodySlot& b) {
    if (!b.used) return;
    ++bodies;
    w.u32le(slot);
    w.u32le(b.body_id);
    w.u8(b.sliding ? 1 : 0);
    put(w, b.origin);
    put(w, b.origin_rotation);
    put(w, b.written_center);
    put(w, b.written_rotation);
  });
  patch_u32(out, 8, bodies);
  for (uint32_t slot : t.joint_order) {
    const JointSlot& j = t.joints[slot];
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
  const size_t at = out.size();
  const size_t size = qor_world_save_state(t.world, nullptr, 0);
  out.resize(at + size);
  if (size != 0) qor_world_save_state(t.world, out.data() + at, size);
  patch_u64(out, kEngineLengthAt, size);
}

bool restore_blob(Tables& t, const StateBlob& blob) {
  if (t.world == nullptr || blob.empty()) return false;
  Blob b;
  if (!parse(t, blob, b) || !fits(t, b)) return false;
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
