// The scene runtime's physics backend over Qorvik: one engine world behind
// the world's body and joint slots, reached only through the flat interface.
// This file holds the backend object, its initialisation and teardown, the
// body operations, the ray cast and the state blob; joints, the step and the
// contact events are in physics_qorvik_joints.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "physics/api/physics_qorvik_internal.h"
#include "platform/mvl_errbuf.h"

namespace mvl {
namespace qorvik {
namespace {

uint32_t g_hardware_threads = 0;  // 0: ask the machine

// The standard library may report 0 when it cannot tell the count; engine_worker_threads then
// counts the machine as having one thread.
uint32_t hardware_threads() {
  return g_hardware_threads != 0 ? g_hardware_threads : std::thread::hardware_concurrency();
}

// A size component the description leaves at 0 or below (or NaN) is 0.5.
float size_or_half(float v) { return v > 0.0f ? v : 0.5f; }

// Only the components a shape uses matter: a sphere reads x, a capsule and a cylinder x and y, a
// box all three. The last cylinder and box arguments are kept small against the shape: a cylinder
// with x 0.5 and y 1 gets 0.05 * 0.5 = 0.025, and a box with a component of 0.02 gets 0.02 instead
// of 0.05. A size of (0, 2, 0) makes a box of (0.5, 2, 0.5).
qor_shape* make_primitive(uint32_t shape, mvl_vec3 size) {
  const float x = size_or_half(size.x), y = size_or_half(size.y), z = size_or_half(size.z);
  switch (shape) {
    case 1: return qor_shape_sphere(x);
    case 2: return qor_shape_capsule(y, x);
    case 4: return qor_shape_cylinder(y, x, 0.05f * std::min({x, y, 1.0f}));
    default: return qor_shape_box(qor_vec3{x, y, z}, std::min({0.05f, x, y, z}));
  }
}

// A static compound of the parts that yield a shape; a box of the body's
// size when none does or the compound cannot be made. A part cannot itself
// be a compound: its code 3 is built as a box, like any other unknown code.
qor_shape* make_compound(const mvl_body_desc& desc, const PartList& parts) {
  std::vector<qor_compound_child> children;
  children.reserve(parts.size());
  for (const mvl_compound_part& part : parts) {
    qor_shape* shape = make_primitive(part.shape == 3 ? 0 : part.shape, part.size);
    // A part that yields no shape is left out and the remaining parts still make the compound, so
    // children can be shorter than parts.
    if (shape == nullptr) continue;
    qor_compound_child child{};
    child.shape = shape;
    child.position = to_qor(part.position);
    child.rotation = unit_or_identity(to_qor(part.rotation));
    children.push_back(child);
  }
  qor_shape* compound = children.empty() ? nullptr : qor_shape_compound(children.data(), uint32_t(children.size()));
  // Gives up the reference taken for each part above, whether or not the compound was made; past
  // this point only the compound itself is held.
  for (const qor_compound_child& child : children) qor_shape_release(child.shape);
  return compound != nullptr ? compound : make_primitive(0, desc.size);
}

// The caller owns one reference to the result. For a body, that reference passes to the slot's
// settings and is given back in destroy_body.
qor_shape* make_shape(const mvl_body_desc& desc, const PartList& parts) {
  return desc.shape == 3 ? make_compound(desc, parts) : make_primitive(desc.shape, desc.size);
}

// Holds one Tables and passes it to the free functions that do the joints, the step and the state
// blob. A world pointer of null means not initialised: body, joint and ray calls then do nothing
// or report failure, zeros or the identity. Slots are chosen by the caller; engine ids stay inside
// the tables.
class QorvikBackend final : public PhysicsBackend {
 public:
  // Tears down in order of dependence: joints while both their bodies still exist, then the
  // scene's bodies with their shape references, then the anchor that world joints hang on, and the
  // world last because every call before it needs it.
  ~QorvikBackend() override {
    Tables& t = tables_;
    if (t.world != nullptr) {
      for (uint32_t j = 0; j < t.joints.size(); ++j)
        if (t.joints[j].used) destroy_joint(j);
      t.bodies.each([&](uint32_t slot, const BackendBodySlot& b) {
        if (b.used) destroy_body(slot);
      });
      if (t.anchor != kNoBody) qor_body_destroy(t.world, t.anchor);
      qor_world_destroy(t.world);
      t.world = nullptr;
    }
  }

  const char* name() const override { return "qorvik"; }

  // Succeeds once per object. The tables are filled only after the engine world exists, so a
  // failed call leaves the world pointer null and init may be called again.
  bool init(const mvl_config& config, char* err, size_t err_size) override {
    if (tables_.world != nullptr) {
      format_error(err, err_size, "qorvik backend already initialised");
      return false;
    }
    if (qor_init(QOR_VERSION) == 0) {
      const char* library = qor_get_version_string();
      format_error(err, err_size, "qorvik version mismatch: header %s, library %s", "0.3.0",
                   library != nullptr && library[0] != '\0' ? library : "?");
      return false;
    }
    // A configured 0 means 8192 scene bodies. The largest accepted value, 8388607, becomes 8388608
    // with the anchor, which is the engine's own ceiling.
    const uint32_t max_bodies = config.max_bodies != 0 ? config.max_bodies : 8192u;
    if (max_bodies > kMaxSceneBodies) {
      format_error(err, err_size, "max_bodies %u above %u", max_bodies, kMaxSceneBodies);
      return false;
    }
    qor_world_settings settings;
    qor_world_settings_init(&settings);
    settings.max_bodies = max_bodies + 1;  // the anchor takes a slot of its own
    settings.worker_threads = engine_worker_threads(config.worker_threads, hardware_threads());
    settings.position_iterations = config.position_iterations;
    settings.gravity = qor_vec3{0.0f, -9.81f, 0.0f};
    settings.contact_events = 3;  // added and persisted contacts
    // Cleared first so that a message read after a failed creation belongs to that creation and
    // not to an earlier call.
    qor_clear_last_error();
    qor_world* world = qor_world_create(&settings);
    if (world == nullptr) {
      const char* why = qor_get_last_error();
      format_error(err, err_size, "qor_world_create failed: %s", why[0] != '\0' ? why : "unknown");
      return false;
    }
    Tables& t = tables_;
    t.world = world;
    t.max_bodies = max_bodies;
    t.bodies = SlotPages<BackendBodySlot>();
    // Joint slots exist from the start, unlike body pages; make_joint enlarges the table when a
    // higher slot is asked for.
    t.joints.assign(kFirstJointSlots, JointSlot{});
    t.joint_order.clear();
    t.next_serial = 0;
    t.gravity = settings.gravity;
    t.id_map.clear();
    // A failed anchor does not fail init. It leaves kNoBody here, and make_joint then refuses
    // joints on the world while joints between two bodies still work.
    t.anchor = make_anchor(world);
    return true;
  }

  bool create_body(uint32_t slot, const mvl_body_desc& desc, const PartList& parts) override {
    Tables& t = tables_;
    if (t.world == nullptr || slot >= t.max_bodies) return false;
    // An occupied slot is refused and not replaced: its record owns a shape reference and an
    // engine body that only destroy_body gives back.
    if (t.bodies[slot].used) return false;
    qor_shape* shape = make_shape(desc, parts);
    if (shape == nullptr) return false;
    // Any motion code other than 1 or 2 makes a static body.
    const uint32_t motion = desc.motion == 2 ? 2u : desc.motion == 1 ? 1u : 0u;
    const qor_vec3 position = to_qor(desc.position);
    qor_body_settings s;
    qor_body_settings_init(&s, shape, &position, motion, motion != 0 ? 1u : 0u);
    s.rotation = unit_or_identity(to_qor(desc.rotation));
    s.linear_velocity = to_qor(desc.linear_velocity);
    s.angular_velocity = to_qor(desc.angular_velocity);
    // slot_of_body falls back on this value when the id map has no entry for the body.
    s.user_data = slot;
    s.allow_sleeping = desc.no_sleep != 0 ? 0u : 1u;
    s.is_sensor = desc.sensor != 0 ? 1u : 0u;
    s.friction = desc.friction;
    s.restitution = desc.restitution;
    s.linear_damping = desc.linear_damping;
    s.angular_damping = desc.angular_damping;
    if (motion == 2) {
      s.motion_quality = 1;  // continuous collision detection by linear cast
      // The density counts for dynamic bodies only. Without a positive density, or with a shape
      // that reports no mass, mass_override stays as qor_body_settings_init left it.
      if (desc.density > 0.0f) {
        const float mass = qor_shape_get_mass(shape, desc.density);
        if (mass > 0.0f) s.mass_override = mass;
      }
    }
    const qor_vec3 center = qor_shape_get_center_of_mass(shape);
    const uint32_t id = qor_body_create(t.world, &s, motion != 0 ? 1 : 0);
    if (id == kNoBody) {
      qor_shape_release(shape);
      return false;
    }
    // The record is written only once the engine has accepted the body, so each failure above
    // leaves the slot unused.
    BackendBodySlot& b = t.bodies.edit(slot);
    b = BackendBodySlot{};
    b.used = true;
    b.body_id = id;
    b.static_friction = desc.friction;
    // A dynamic friction of 0 or below means none was given. With friction 0.6 and dynamic
    // friction 0 both become 0.6, and step_world skips the sliding switch for a body whose two
    // values are equal.
    b.dynamic_friction = desc.dynamic_friction > 0.0f ? desc.dynamic_friction : desc.friction;
    b.dynamic = motion == 2;
    b.pre_position = position;
    b.pre_linear = s.linear_velocity;
    b.pre_angular = s.angular_velocity;
    // The mass is read back from the engine, which has the final say on it; 4 gives an inverse of
    // 0.25. Other bodies keep 0, which the impulse estimate treats as immovable.
    if (b.dynamic) {
      const float mass = qor_body_get_mass(t.world, id);
      b.inverse_mass = mass > 0.0f ? 1.0f / mass : 0.0f;
    }
    b.restitution = desc.restitution;
    b.center_offset = center;
    b.settings = s;  // keeps the creation's shape reference
    // Takes the caller's rotation, not the normalised one in the settings, so that get_transform
    // can return it unchanged.
    record_origin(t, b, position, to_qor(desc.rotation));
    t.id_map[id] = slot;
    return true;
  }

  // An empty slot is ignored. The record is cleared last because it holds the engine id and the
  // shape pointer that the steps before it need.
  void destroy_body(uint32_t slot) override {
    Tables& t = tables_;
    BackendBodySlot* b = used_body(t, slot);
    if (b == nullptr) return;
    // The engine takes the body's joints with it; their slots must not keep
    // the pointers.
    for (uint32_t j = 0; j < t.joints.size(); ++j) {
      const JointSlot& joint = t.joints[j];
      if (joint.used && (joint.body_a == slot || joint.body_b == slot)) {
        forget_joint(t, j);
        t.joints[j] = JointSlot{};
      }
    }
    // slot_of_body believes the map before it asks the engine, so an entry left behind would go on
    // answering for a body that is gone.
    t.id_map.erase(b->body_id);
    qor_body_destroy(t.world, b->body_id);
    qor_shape_release(b->settings.shape);
    *b = BackendBodySlot{};
  }

  void add_impulse(uint32_t slot, mvl_vec3 impulse) override {
    if (BackendBodySlot* b = used_body(tables_, slot)) qor_body_add_impulse(tables_.world, b->body_id, to_qor(impulse));
  }

  void set_velocity(uint32_t slot, mvl_vec3 linear, mvl_vec3 angular) override {
    if (BackendBodySlot* b = used_body(tables_, slot)) {
      qor_body_set_linear_velocity(tables_.world, b->body_id, to_qor(linear));
      qor_body_set_angular_velocity(tables_.world, b->body_id, to_qor(angular));
    }
  }

  // A call before init is dropped, and init then starts from -9.81 along y.
  void set_gravity(mvl_vec3 gravity) override {
    if (tables_.world == nullptr) return;
    tables_.gravity = to_qor(gravity);
    qor_world_set_gravity(tables_.world, tables_.gravity);
  }

  void step(float dt) override { step_world(tables_, dt); }

  // Reports the body's origin, while the engine keeps the centre of mass. An unused slot reads as
  // the zero position with the identity rotation.
  void get_transform(uint32_t slot, mvl_vec3& position, mvl_quat& rotation) const override {
    const BackendBodySlot* b = used_body(tables_, slot);
    if (b == nullptr) {
      position = mvl_vec3{0.0f, 0.0f, 0.0f};
      rotation = mvl_quat_identity();
      return;
    }
    const qor_vec3 center = qor_body_get_position(tables_.world, b->body_id);
    const qor_quat r = qor_body_get_rotation(tables_.world, b->body_id);
    // Both position and rotation must match to the bit; a tolerance would hide small movements.
    // While they match, the caller's own values come back: a rotation written as (0, 0, 0, 2)
    // reads as such, although the engine was given (0, 0, 0, 1).
    if (same_bits(center, b->written_center) && same_bits(r, b->written_rotation)) {
      position = to_mvl(b->origin);
      rotation = to_mvl(b->origin_rotation);
      return;
    }
    position = to_mvl(origin_of(*b, center, r));
    rotation = to_mvl(r);
  }

  // Moves the body without setting its velocities. record_origin has to follow the engine call,
  // since it reads back the pose that call produced.
  void set_transform(uint32_t slot, mvl_vec3 position, mvl_quat rotation) override {
    Tables& t = tables_;
    BackendBodySlot* b = used_body(t, slot);
    if (b == nullptr) return;
    const qor_vec3 p = to_qor(position);
    qor_body_set_transform(t.world, b->body_id, p, unit_or_identity(to_qor(rotation)), b->dynamic ? 1 : 0);
    record_origin(t, *b, p, to_qor(rotation));
  }

  void get_velocity(uint32_t slot, mvl_vec3& linear, mvl_vec3& angular) const override {
    const BackendBodySlot* b = used_body(tables_, slot);
    if (b == nullptr) {
      linear = angular = mvl_vec3{0.0f, 0.0f, 0.0f};
      return;
    }
    linear = to_mvl(qor_body_get_linear_velocity(tables_.world, b->body_id));
    angular = to_mvl(qor_body_get_angular_velocity(tables_.world, b->body_id));
  }

  // The flag is kept by step_world with a gap between its thresholds: a body starts sliding above
  // a speed of 0.2 and grips again at 0.05 or below, so a speed of 0.1 leaves it as it was.
  bool is_sliding(uint32_t slot) const override {
    const BackendBodySlot* b = used_body(tables_, slot);
    return b != nullptr && b->sliding;
  }

  // The direction need not be a unit vector. With direction (0, 0, 2) and max_distance 10 the cast
  // vector is (0, 0, 10), and a hit at fraction 0.25 lies at distance 2.5. On false, hit is left
  // untouched.
  bool raycast(mvl_vec3 origin, mvl_vec3 direction, float max_distance, RayHit& hit) const override {
    const Tables& t = tables_;
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // distances; the length test below does the same.
    if (t.world == nullptr || !(max_distance > 0.0f)) return false;
    const qor_vec3 d = to_qor(direction);
    const float length = v_length(d);
    if (!(length >= 1e-6f)) return false;
    qor_raycast_hit h{};
    if (qor_query_raycast_closest(t.world, to_qor(origin), v_scale(d, max_distance / length), &h) == 0) return false;
    if (h.body_id == kNoBody) return false;
    const uint32_t slot = slot_of_body(t, h.body_id);
    if (slot == kNoSlot) return false;  // the anchor among others
    hit.body = slot;
    hit.distance = max_distance * h.fraction;
    hit.point = to_mvl(h.point);
    hit.normal = to_mvl(h.normal);
    return true;
  }

  // Returns how many events there are, not how many were copied: with 10 events and max 4, four
  // are written and 10 is returned. A null out just asks for the count. Polling does not consume
  // the events; step_world clears them when the next step begins.
  uint32_t poll_contacts(ContactEvent* out, uint32_t max) override {
    const std::vector<ContactEvent>& events = tables_.events;
    const uint32_t count = uint32_t(events.size());
    if (out != nullptr) std::copy_n(events.begin(), std::min(count, max), out);
    return count;
  }

  bool create_joint(uint32_t joint_slot, const mvl_joint_desc& desc, uint32_t body_slot_a,
                    uint32_t body_slot_b) override {
    return make_joint(tables_, joint_slot, desc, body_slot_a, body_slot_b);
  }

  void destroy_joint(uint32_t joint_slot) override { remove_joint(tables_, joint_slot); }

  void set_motor(uint32_t joint_slot, int32_t mode, float value) override {
    drive_joint(tables_, joint_slot, mode, value);
  }

  bool get_joint_state(uint32_t joint_slot, float& a, float& b) const override {
    return read_joint(tables_, joint_slot, a, b);
  }

  // Without a world, out is left as the caller passed it.
  void save_state(StateBlob& out) const override {
    if (tables_.world != nullptr) save_blob(tables_, out);
  }

  bool restore_state(const StateBlob& blob) override { return restore_blob(tables_, blob); }

  uint32_t active_bodies() const override {
    return tables_.world != nullptr ? uint32_t(qor_world_get_num_active_bodies(tables_.world)) : 0u;
  }

  const Tables& tables() const { return tables_; }

 private:
  // A static sensor at the origin with user data 0xFFFFFFFF, which maps to
  // no world slot: rays and contacts never report it.
  static uint32_t make_anchor(qor_world* world) {
    qor_shape* box = qor_shape_box(qor_vec3{0.01f, 0.01f, 0.01f}, 0.0f);
    if (box == nullptr) return kNoBody;
    const qor_vec3 origin{0.0f, 0.0f, 0.0f};
    qor_body_settings s;
    qor_body_settings_init(&s, box, &origin, 0, 0);
    s.is_sensor = 1;
    s.user_data = 0xFFFFFFFFu;
    const uint32_t id = qor_body_create(world, &s, 0);
    // Released at once, whether or not the body was made: unlike a scene body, the anchor has no
    // slot record that would need the shape again.
    qor_shape_release(box);
    return id;
  }

  // Keeps the origin as written, with the rotation the caller gave (the
  // identity when it is too short to stand for one), beside the pose the
  // engine made of it.
  static void record_origin(const Tables& t, BackendBodySlot& b, qor_vec3 origin, qor_quat rotation) {
    b.origin = origin;
    b.origin_rotation = squared_length(rotation) < 1e-8f ? kIdentity : rotation;
    // Read back from the engine and not computed here, because get_transform compares bits and a
    // pose worked out separately could differ by rounding.
    b.written_center = qor_body_get_position(t.world, b.body_id);
    b.written_rotation = qor_body_get_rotation(t.world, b.body_id);
  }

  Tables tables_;
};

}  // namespace

uint32_t slot_of_body(const Tables& t, uint32_t body_id) {
  const auto it = t.id_map.find(body_id);
  if (it != t.id_map.end()) return it->second;
  if (t.world == nullptr || qor_body_is_valid(t.world, body_id) == 0) return kNoSlot;
  const uint64_t user = qor_body_get_user_data(t.world, body_id);
  // Compared at 64 bits before narrowing, so a large value cannot wrap round to a real slot; the
  // anchor's 0xFFFFFFFF fails the test as well.
  return user < t.bodies.size() ? uint32_t(user) : kNoSlot;
}

qor_vec3 origin_of(const BackendBodySlot& b, qor_vec3 center, qor_quat r) {
  const qor_vec3 c = b.center_offset;
  // With no offset the centre is the origin, returned exactly and without the cost of a rotation.
  // Otherwise a centre at (0, 3, 0) with offset (0, 1, 0) and no turn gives the origin (0, 2, 0).
  if (c.x == 0.0f && c.y == 0.0f && c.z == 0.0f) return center;
  return v_sub(center, qor_quat_rotate(r, c));
}

// The count is at least 1 before the subtraction, so it cannot wrap below zero. Configured 0 on 8
// hardware threads gives 7 workers, configured 1 gives none, and 1000 is cut to 256.
uint32_t engine_worker_threads(uint32_t configured, uint32_t hardware) {
  const uint32_t threads = configured != 0 ? configured : (hardware != 0 ? hardware : 1u);
  return std::min(threads - 1u, 256u);  // the calling thread steps as well
}

// Read only while init runs, so a world that already exists keeps its workers.
void set_hardware_threads(uint32_t count) { g_hardware_threads = count; }

// A null backend gives null too. The pointer refers to the backend's own member and is valid only
// as long as the backend lives.
const Tables* tables_of(const PhysicsBackend* backend) {
  const auto* qorvik = dynamic_cast<const QorvikBackend*>(backend);
  return qorvik != nullptr ? &qorvik->tables() : nullptr;
}

}  // namespace qorvik

// The caller owns the object and must call init before it can hold bodies; deleting it tears down
// the engine world.
PhysicsBackend* create_qorvik_backend() { return new qorvik::QorvikBackend(); }

}  // namespace mvl
