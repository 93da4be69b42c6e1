// The Qorvik backend's joints (made from scene joint descriptions, their
// motors and the two state values the world reads back), and its step: one
// collision step, the engine's contacts as the world's events with an
// estimated impulse, and each dynamic body's switch between its static and
// its dynamic friction.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "physics/api/QorJointTypes.h"
#include "physics/api/physics_qorvik_internal.h"
#include "physics/core/Trig.h"

namespace mvl::qorvik {
namespace {

constexpr uint32_t kHinge = 1;
constexpr uint32_t kSlider = 2;
constexpr uint32_t kDistance = 4;
// Far beyond any joint table the world keeps: a slot number up there is a
// mistake, not a reason to allocate gigabytes.
constexpr uint32_t kMaxJointSlots = 1u << 20;
constexpr float kPi = 3.14159265f;

const qor_vec3 kAxisY{0.0f, 1.0f, 0.0f};

qor_vec3 unit_or(qor_vec3 v, qor_vec3 fallback) {
  const float length = v_length(v);
  return length >= 1e-6f ? v_scale(v, 1.0f / length) : fallback;
}

// A normal made from the axis alone: the axis crossed with the unit vector
// of its smallest component.
qor_vec3 normal_from_axis(qor_vec3 axis) {
  const float ax = std::fabs(axis.x), ay = std::fabs(axis.y), az = std::fabs(axis.z);
  const qor_vec3 e = ax <= ay && ax <= az ? qor_vec3{1.0f, 0.0f, 0.0f}
                     : ay <= az           ? qor_vec3{0.0f, 1.0f, 0.0f}
                                          : qor_vec3{0.0f, 0.0f, 1.0f};
  return unit_or(v_cross(axis, e), kAxisY);
}

// The description's normal made perpendicular to the axis; a normal that is
// missing or nearly along the axis is made from the axis.
qor_vec3 joint_normal(qor_vec3 given, qor_vec3 axis) {
  const float length = v_length(given);
  if (!(length >= 1e-6f)) return normal_from_axis(axis);
  const qor_vec3 n = v_scale(given, 1.0f / length);
  const float along = v_dot(n, axis);
  if (!(std::fabs(along) <= 0.99f)) return normal_from_axis(axis);
  const qor_vec3 across = v_sub(n, v_scale(axis, along));
  const float across_length = v_length(across);
  return across_length >= 1e-6f ? v_scale(across, 1.0f / across_length) : normal_from_axis(axis);
}

qor_constraint_settings joint_settings(const mvl_joint_desc& desc, qor_vec3 axis, qor_vec3 normal) {
  qor_constraint_settings s;
  qor_constraint_settings_init(&s, qor::FlatTypeOfSceneJoint(desc.type));
  s.point1 = s.point2 = to_qor(desc.anchor);
  s.axis1 = s.axis2 = axis;
  s.normal1 = s.normal2 = normal;
  s.max_friction = desc.friction;
  s.user_data = desc.backend_word;
  if (desc.type == kDistance) {
    s.point2 = to_qor(desc.normal);  // a distance joint's second anchor
    s.min_distance = desc.min_distance;
    s.max_distance = desc.max_distance;
  } else if (desc.limits_on != 0) {
    s.limit_min = desc.limit_min;
    s.limit_max = desc.limit_max;
  } else if (desc.type == kSlider) {
    // The record's default range is an angle's; a slider would stop at it.
    s.limit_min = -FLT_MAX;
    s.limit_max = FLT_MAX;
  }
  const float strength = desc.motor_strength;
  if (strength > 0.0f) {
    s.motor.mode = 0;
    s.motor.min_force = s.motor.min_torque = -strength;
    s.motor.max_force = s.motor.max_torque = strength;
  }
  return s;
}

Pose pose_of(const Tables& t, uint32_t body_id) {
  return Pose{qor_body_get_position(t.world, body_id), qor_body_get_rotation(t.world, body_id)};
}

// The velocity of a body's material point p, from the values it had before
// the step; zero for a body that is not dynamic.
qor_vec3 point_velocity(const BackendBodySlot* b, qor_vec3 p) {
  if (b == nullptr || !b->dynamic) return qor_vec3{0.0f, 0.0f, 0.0f};
  return v_add(b->pre_linear, v_cross(b->pre_angular, v_sub(p, b->pre_position)));
}

// What a contact took to stop the bodies' approach along the normal, with
// the bouncier body's restitution.
float estimated_impulse(const BackendBodySlot* a, const BackendBodySlot* b, const qor_contact_event& e) {
  const float ma = a != nullptr ? a->inverse_mass : 0.0f;
  const float mb = b != nullptr ? b->inverse_mass : 0.0f;
  if (!(ma + mb > 0.0f)) return 0.0f;
  const qor_vec3 relative = v_sub(point_velocity(a, e.point), point_velocity(b, e.point));
  const float approach = v_dot(e.normal, relative);
  if (!(approach > 0.0f)) return 0.0f;
  const float ea = a != nullptr ? a->restitution : 0.0f;
  const float eb = b != nullptr ? b->restitution : 0.0f;
  return (1.0f + std::max(ea, eb)) * approach / (ma + mb);
}

const BackendBodySlot* slot_record(const Tables& t, uint32_t slot) {
  return slot < t.bodies.size() ? &t.bodies[slot] : nullptr;
}

}  // namespace

bool make_joint(Tables& t, uint32_t joint_slot, const mvl_joint_desc& desc, uint32_t body_slot_a,
                uint32_t body_slot_b) {
  if (t.world == nullptr || joint_slot >= kMaxJointSlots) return false;
  if (joint_slot >= t.joints.size()) t.joints.resize(size_t(joint_slot) + kJointSlotGrowth);
  if (t.joints[joint_slot].used) return false;
  const BackendBodySlot* a = used_body(t, body_slot_a);
  if (a == nullptr) return false;
  const BackendBodySlot* b = used_body(t, body_slot_b);
  const uint32_t id_b = b != nullptr ? b->body_id : t.anchor;
  if (id_b == kNoBody) return false;
  const qor_vec3 axis = unit_or(to_qor(desc.axis), kAxisY);
  const qor_vec3 normal = joint_normal(to_qor(desc.normal), axis);
  const qor_constraint_settings s = joint_settings(desc, axis, normal);
  const Pose pa = pose_of(t, a->body_id);
  const Pose pb_made = pose_of(t, id_b);
  qor_constraint* constraint = qor_constraint_create_at(t.world, a->body_id, id_b, &s, pa.position, pa.rotation,
                                                        pb_made.position, pb_made.rotation);
  if (constraint == nullptr) return false;
  // A joint on the world measures from its anchor point, the world unturned.
  const Pose pb = b != nullptr ? pb_made : Pose{to_qor(desc.anchor), kIdentity};
  JointSlot& j = t.joints[joint_slot];
  j = JointSlot{};
  j.used = true;
  j.type = desc.type;
  j.constraint = constraint;
  j.body_a = body_slot_a;
  j.body_b = b != nullptr ? body_slot_b : kNoSlot;
  j.local_axis = qor_quat_rotate(conjugate(pa.rotation), axis);
  j.initial_rotation = qor_quat_multiply(conjugate(pa.rotation), pb.rotation);
  j.initial_offset = v_dot(v_sub(pb.position, pa.position), axis);
  j.anchor = to_qor(desc.anchor);
  j.motor = s.motor;
  j.serial = t.next_serial++;
  j.settings = s;
  j.made_a = pa;
  j.made_b = pb_made;
  t.joint_order.push_back(joint_slot);
  return true;
}

void remove_joint(Tables& t, uint32_t joint_slot) {
  if (t.world == nullptr || joint_slot >= t.joints.size() || !t.joints[joint_slot].used) return;
  qor_constraint_destroy(t.world, t.joints[joint_slot].constraint);
  forget_joint(t, joint_slot);
  t.joints[joint_slot] = JointSlot{};
}

void forget_joint(Tables& t, uint32_t joint_slot) {
  const auto at = std::find(t.joint_order.begin(), t.joint_order.end(), joint_slot);
  if (at != t.joint_order.end()) t.joint_order.erase(at);
}

void drive_joint(Tables& t, uint32_t joint_slot, int32_t mode, float value) {
  if (t.world == nullptr || joint_slot >= t.joints.size()) return;
  JointSlot& j = t.joints[joint_slot];
  if (!j.used || (j.type != kHinge && j.type != kSlider)) return;
  // A target the engine refuses must not stay in the record that later
  // calls send.
  if ((mode == 1 || mode == 2) && !std::isfinite(value)) return;
  qor_motor_settings& m = j.motor;
  // A joint made without a strength drives with the engine's unbounded
  // range: the record's zero bounds leave that range as it is.
  if (mode == 1) {
    m.mode = 1;
    m.target_velocity = value;
  } else if (mode == 2) {
    m.mode = 2;
    m.target_position = value;
  } else {
    m.mode = 0;
  }
  qor_constraint_set_motor(j.constraint, &m);
}

bool read_joint(const Tables& t, uint32_t joint_slot, float& a, float& b) {
  a = 0.0f;
  b = 0.0f;
  if (t.world == nullptr || joint_slot >= t.joints.size() || !t.joints[joint_slot].used) return false;
  const JointSlot& j = t.joints[joint_slot];
  if (j.type != kHinge && j.type != kSlider) return true;
  const BackendBodySlot* body_a = used_body(t, j.body_a);
  if (body_a == nullptr) return false;
  const BackendBodySlot* body_b = j.body_b != kNoSlot ? used_body(t, j.body_b) : nullptr;
  const Pose pa = pose_of(t, body_a->body_id);
  const qor_vec3 axis = qor_quat_rotate(pa.rotation, j.local_axis);
  if (j.type == kHinge) {
    const qor_quat qb = body_b != nullptr ? qor_body_get_rotation(t.world, body_b->body_id) : kIdentity;
    const qor_quat delta =
        qor_quat_multiply(qor_quat_multiply(conjugate(pa.rotation), qb), conjugate(j.initial_rotation));
    // The engine's own arc tangent: the platform's differs in its last bit
    // between libraries, and the angle goes into the world's checksum.
    float angle = 2.0f * Qorvik::ATan2(v_dot(qor_vec3{delta.x, delta.y, delta.z}, j.local_axis), delta.w);
    if (angle > kPi) angle -= 2.0f * kPi;
    if (angle < -kPi) angle += 2.0f * kPi;
    const qor_vec3 wa = qor_body_get_angular_velocity(t.world, body_a->body_id);
    const qor_vec3 wb =
        body_b != nullptr ? qor_body_get_angular_velocity(t.world, body_b->body_id) : qor_vec3{0.0f, 0.0f, 0.0f};
    a = angle;
    b = v_dot(v_sub(wb, wa), axis);
    return true;
  }
  const qor_vec3 va = qor_body_get_linear_velocity(t.world, body_a->body_id);
  if (body_b != nullptr) {
    const qor_vec3 pb = qor_body_get_position(t.world, body_b->body_id);
    const qor_vec3 vb = qor_body_get_linear_velocity(t.world, body_b->body_id);
    a = v_dot(v_sub(pb, pa.position), axis) - j.initial_offset;
    b = v_dot(v_sub(vb, va), axis);
  } else {
    // The world is a body at rest holding the anchor.
    a = v_dot(v_sub(j.anchor, pa.position), axis) - j.initial_offset;
    b = -v_dot(va, axis);
  }
  return true;
}

void step_world(Tables& t, float dt) {
  if (t.world == nullptr) return;
  t.events.clear();
  // Read before the step: the impulse estimate needs the velocities that
  // ran into the contact, not the ones the solver left.
  t.bodies.each([&](uint32_t, BackendBodySlot& b) {
    if (!b.used || !b.dynamic) return;
    b.pre_position = qor_body_get_position(t.world, b.body_id);
    b.pre_linear = qor_body_get_linear_velocity(t.world, b.body_id);
    b.pre_angular = qor_body_get_angular_velocity(t.world, b.body_id);
  });
  qor_world_step(t.world, dt, 1);
  const uint32_t count = qor_world_get_num_contact_events(t.world);
  const qor_contact_event* engine_events = qor_world_get_contact_events(t.world);
  if (engine_events != nullptr) {
    t.events.reserve(std::min(count, kMaxEvents));
    for (uint32_t i = 0; i < count && t.events.size() < kMaxEvents; ++i) {
      const qor_contact_event& e = engine_events[i];
      if (e.kind == 2) continue;  // removed contacts are not the world's events
      const uint32_t slot_a = slot_of_body(t, e.body1);
      const uint32_t slot_b = slot_of_body(t, e.body2);
      if (slot_a == kNoSlot || slot_b == kNoSlot) continue;
      ContactEvent event{};
      event.body_a = slot_a;
      event.body_b = slot_b;
      event.point = to_mvl(e.point);
      event.normal = to_mvl(e.normal);
      event.impulse = estimated_impulse(slot_record(t, slot_a), slot_record(t, slot_b), e);
      t.events.push_back(event);
    }
  }
  // Stable, so the order within a pair is the engine's on every platform.
  std::stable_sort(t.events.begin(), t.events.end(), [](const ContactEvent& x, const ContactEvent& y) {
    return x.body_a != y.body_a ? x.body_a < y.body_a : x.body_b < y.body_b;
  });
  t.bodies.each([&](uint32_t, BackendBodySlot& b) {
    if (!b.used || !b.dynamic || b.static_friction == b.dynamic_friction) return;
    const float speed = v_length(qor_body_get_linear_velocity(t.world, b.body_id));
    if (b.sliding && !(speed > kSlideStopSpeed)) {
      b.sliding = false;
      qor_body_set_friction(t.world, b.body_id, b.static_friction);
    } else if (!b.sliding && speed > kSlideStartSpeed) {
      b.sliding = true;
      qor_body_set_friction(t.world, b.body_id, b.dynamic_friction);
    }
  });
}

}  // namespace mvl::qorvik
