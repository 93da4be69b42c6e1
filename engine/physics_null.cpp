#include "engine/physics_null.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace mvl {
namespace {

NullBody fresh_body() {
  NullBody b;
  std::memset(&b, 0, sizeof b);
  b.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  b.size = {0.5f, 0.5f, 0.5f};
  return b;
}

NullJoint fresh_joint() {
  NullJoint j;
  std::memset(&j, 0, sizeof j);
  return j;
}

class NullBackend final : public PhysicsBackend {
 public:
  const char* name() const override { return "null"; }

  // The body array grows with the highest slot in use, up to max bodies: a
  // world with room for millions of bodies costs nothing until they come.
  bool init(const mvl_config& config, char*, size_t) override {
    capacity_ = config.max_bodies ? config.max_bodies : 8192u;
    bodies_.clear();
    joints_.assign(512, fresh_joint());
    gravity_ = {0.0f, -9.81f, 0.0f};
    return true;
  }

  bool create_body(uint32_t slot, const mvl_body_desc& desc, const PartList&) override {
    if (slot >= capacity_) return false;
    if (slot >= bodies_.size()) {
      // Doubling keeps a run of creations linear.
      size_t grown = std::max<size_t>({size_t(slot) + 1, bodies_.size() * 2, 64});
      bodies_.resize(std::min<size_t>(grown, capacity_), fresh_body());
    }
    NullBody& b = bodies_[slot];
    b.alive = 1;
    b.dynamic = desc.motion == 2 ? 1 : 0;
    b.position = desc.position;
    b.rotation = desc.rotation;
    b.linear_velocity = desc.linear_velocity;
    b.angular_velocity = desc.angular_velocity;
    b.size = desc.size;
    b.restitution = desc.restitution;
    b.linear_damping = desc.linear_damping;
    return true;
  }

  void destroy_body(uint32_t slot) override {
    if (slot < bodies_.size()) bodies_[slot].alive = 0;
  }

  void add_impulse(uint32_t slot, mvl_vec3 impulse) override {
    if (slot >= bodies_.size() || !bodies_[slot].dynamic) return;
    mvl_vec3& v = bodies_[slot].linear_velocity;
    v.x += impulse.x;
    v.y += impulse.y;
    v.z += impulse.z;
  }

  void set_velocity(uint32_t slot, mvl_vec3 linear, mvl_vec3 angular) override {
    if (slot >= bodies_.size()) return;
    bodies_[slot].linear_velocity = linear;
    bodies_[slot].angular_velocity = angular;
  }

  void set_gravity(mvl_vec3 gravity) override { gravity_ = gravity; }

  void step(float dt) override {
    events_.clear();
    for (NullJoint& j : joints_) {
      if (j.alive && j.motor_mode == 1) j.state = j.state + j.motor_value * dt;
    }
    const uint32_t count = static_cast<uint32_t>(bodies_.size());
    for (uint32_t i = 0; i < count; ++i) {
      NullBody& b = bodies_[i];
      if (!b.alive || !b.dynamic) continue;
      mvl_vec3& v = b.linear_velocity;
      v.x = v.x + gravity_.x * dt;
      v.y = v.y + gravity_.y * dt;
      v.z = v.z + gravity_.z * dt;
      if (b.linear_damping > 0.0f) {
        float k = 1.0f - b.linear_damping * dt;
        if (k < 0.0f) k = 0.0f;
        v.x *= k;
        v.y *= k;
        v.z *= k;
      }
      b.position.x = b.position.x + v.x * dt;
      b.position.y = b.position.y + v.y * dt;
      b.position.z = b.position.z + v.z * dt;
      const float h = b.size.y > 0.0f ? b.size.y : 0.0f;
      if (!(b.position.y - h < 0.0f)) continue;
      b.position.y = h;
      if (v.y < 0.0f) {
        if (events_.size() < kNullMaxEvents) {
          ContactEvent e;
          std::memset(&e, 0, sizeof e);
          e.body_a = i;
          e.body_b = kNoSlot;
          e.point = {b.position.x, 0.0f, b.position.z};
          e.normal = {0.0f, 1.0f, 0.0f};
          e.impulse = -v.y;
          events_.push_back(e);
        }
        v.y = -v.y * b.restitution;
        v.x *= 0.7f;
        v.z *= 0.7f;
      }
    }
  }

  void get_transform(uint32_t slot, mvl_vec3& position, mvl_quat& rotation) const override {
    if (slot < bodies_.size() && bodies_[slot].alive) {
      position = bodies_[slot].position;
      rotation = bodies_[slot].rotation;
    } else {
      position = {0.0f, 0.0f, 0.0f};
      rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    }
  }

  void set_transform(uint32_t slot, mvl_vec3 position, mvl_quat rotation) override {
    if (slot >= bodies_.size() || !bodies_[slot].alive) return;
    bodies_[slot].position = position;
    bodies_[slot].rotation = rotation;
  }

  void get_velocity(uint32_t slot, mvl_vec3& linear, mvl_vec3& angular) const override {
    if (slot < bodies_.size() && bodies_[slot].alive) {
      linear = bodies_[slot].linear_velocity;
      angular = bodies_[slot].angular_velocity;
    } else {
      linear = {0.0f, 0.0f, 0.0f};
      angular = {0.0f, 0.0f, 0.0f};
    }
  }

  bool is_sliding(uint32_t) const override { return false; }

  bool raycast(mvl_vec3 origin, mvl_vec3 direction, float max_distance, RayHit& hit) const override {
    if (direction.y >= 0.0f || origin.y <= 0.0f) return false;
    const float t = -origin.y / direction.y;
    if (t > max_distance) return false;
    hit.body = kGroundHit;
    hit.distance = t;
    hit.point = {origin.x + t * direction.x, 0.0f, origin.z + t * direction.z};
    hit.normal = {0.0f, 1.0f, 0.0f};
    return true;
  }

  uint32_t poll_contacts(ContactEvent* out, uint32_t max) override {
    const uint32_t count = static_cast<uint32_t>(events_.size());
    if (out) {
      const uint32_t n = count < max ? count : max;
      if (n) std::memcpy(out, events_.data(), n * sizeof(ContactEvent));
    }
    return count;
  }

  bool create_joint(uint32_t joint_slot, const mvl_joint_desc& desc, uint32_t, uint32_t) override {
    if (joint_slot >= joints_.size()) joints_.resize(size_t(joint_slot) + 64, fresh_joint());
    NullJoint& j = joints_[joint_slot];
    j.alive = 1;
    j.type = desc.type;
    j.motor_mode = 0;
    j.motor_value = 0.0f;
    j.state = 0.0f;
    return true;
  }

  void destroy_joint(uint32_t joint_slot) override {
    if (joint_slot < joints_.size()) joints_[joint_slot].alive = 0;
  }

  void set_motor(uint32_t joint_slot, int32_t mode, float value) override {
    if (joint_slot >= joints_.size() || !joints_[joint_slot].alive) return;
    joints_[joint_slot].motor_mode = static_cast<uint32_t>(mode);
    joints_[joint_slot].motor_value = value;
  }

  bool get_joint_state(uint32_t joint_slot, float& a, float& b) const override {
    a = 0.0f;
    b = 0.0f;
    if (joint_slot >= joints_.size()) return false;
    const NullJoint& j = joints_[joint_slot];
    if (j.alive) {
      a = j.state;
      b = j.motor_mode == 1 ? j.motor_value : 0.0f;
    }
    return j.alive != 0;
  }

  // The body array, the joint array, then their lengths (two u32), so a blob
  // taken before either array grew still restores.
  void save_state(StateBlob& out) const override {
    const size_t body_bytes = bodies_.size() * sizeof(NullBody);
    const size_t joint_bytes = joints_.size() * sizeof(NullJoint);
    out.resize(body_bytes + joint_bytes + kCountBytes);
    if (body_bytes) std::memcpy(out.data(), bodies_.data(), body_bytes);
    if (joint_bytes) std::memcpy(out.data() + body_bytes, joints_.data(), joint_bytes);
    const uint32_t counts[2] = {uint32_t(bodies_.size()), uint32_t(joints_.size())};
    std::memcpy(out.data() + body_bytes + joint_bytes, counts, kCountBytes);
  }

  bool restore_state(const StateBlob& blob) override {
    if (blob.size() < kCountBytes) return false;
    uint32_t counts[2];
    std::memcpy(counts, blob.data() + blob.size() - kCountBytes, kCountBytes);
    const uint64_t body_bytes = uint64_t(counts[0]) * sizeof(NullBody);
    const uint64_t joint_bytes = uint64_t(counts[1]) * sizeof(NullJoint);
    if (body_bytes + joint_bytes + kCountBytes != blob.size() || counts[0] > capacity_) return false;
    // What grew since the blob was taken was dead then.
    if (bodies_.size() < counts[0]) bodies_.resize(counts[0]);
    if (joints_.size() < counts[1]) joints_.resize(counts[1]);
    if (body_bytes) std::memcpy(bodies_.data(), blob.data(), size_t(body_bytes));
    std::fill(bodies_.begin() + counts[0], bodies_.end(), fresh_body());
    if (joint_bytes) std::memcpy(joints_.data(), blob.data() + body_bytes, size_t(joint_bytes));
    std::fill(joints_.begin() + counts[1], joints_.end(), fresh_joint());
    return true;
  }

  uint32_t active_bodies() const override {
    uint32_t n = 0;
    for (const NullBody& b : bodies_) n += (b.alive && b.dynamic) ? 1u : 0u;
    return n;
  }

 private:
  static constexpr size_t kCountBytes = 2 * sizeof(uint32_t);

  uint32_t capacity_ = 0;  // max bodies
  std::vector<NullBody> bodies_;
  std::vector<NullJoint> joints_;
  std::vector<ContactEvent> events_;
  mvl_vec3 gravity_ = {0.0f, 0.0f, 0.0f};
};

}  // namespace

PhysicsBackend* create_null_backend() { return new (std::nothrow) NullBackend(); }

}  // namespace mvl
