/*
 * Stands in for a real physics engine with the least motion a world needs: bodies fall under
 * gravity and bounce on an endless ground plane at y = 0, without touching one another. Bodies
 * live in a paged table and joints in a plain array, both indexed by the world's slots. A step
 * advances joint motors, then moves the dynamic bodies and collects ground contacts, which stay
 * readable until the next step. Saving copies the raw records of both tables into one blob;
 * restoring checks the whole blob before it changes either table.
 */
#include "engine/physics_null.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "engine/slot_pages.h"

namespace mvl {
namespace {

// The blank record for the table and for pages cleared by restore_state: dead, unrotated, with
// every field not set here at zero.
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

  // The body table is made a page at a time as slots are used, up to max
  // bodies: a world with room for millions of bodies pays only for the pages
  // its bodies are in.
  bool init(const mvl_config& config, char*, size_t) override {
    // A max_bodies of 0 means 8192 slots. Both create_body and restore_state hold bodies to this
    // limit.
    capacity_ = config.max_bodies ? config.max_bodies : 8192u;
    bodies_ = Table(fresh_body());
    joints_.assign(512, fresh_joint());
    gravity_ = {0.0f, -9.81f, 0.0f};
    return true;
  }

  bool create_body(uint32_t slot, const mvl_body_desc& desc, const PartList&) override {
    if (slot >= capacity_) return false;
    NullBody& b = bodies_.edit(slot);
    b.alive = 1;
    // Only motion 2 makes a body that step moves and impulses affect; a body of another motion
    // stays where it is placed, though it still stores a velocity.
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
    // Only the flag is cleared: the other values stay in the record until create_body overwrites
    // them.
    if (live(slot)) bodies_.edit(slot).alive = 0;
  }

  void add_impulse(uint32_t slot, mvl_vec3 impulse) override {
    // The impulse is added to the velocity as it is, with no division by a mass: an impulse of 3
    // along x adds 3 to v.x.
    if (!live(slot) || !bodies_[slot].dynamic) return;
    mvl_vec3& v = bodies_.edit(slot).linear_velocity;
    v.x += impulse.x;
    v.y += impulse.y;
    v.z += impulse.z;
  }

  void set_velocity(uint32_t slot, mvl_vec3 linear, mvl_vec3 angular) override {
    if (!live(slot)) return;
    NullBody& b = bodies_.edit(slot);
    b.linear_velocity = linear;
    b.angular_velocity = angular;
  }

  void set_gravity(mvl_vec3 gravity) override { gravity_ = gravity; }

  void step(float dt) override {
    events_.clear();
    for (NullJoint& j : joints_) {
      // Only mode 1 moves the state: a motor value of 2 over a dt of 0.5 adds 1. The state acts on
      // no body.
      if (j.alive && j.motor_mode == 1) j.state = j.state + j.motor_value * dt;
    }
    bodies_.each([this, dt](uint32_t i, NullBody& b) {
      if (!b.alive || !b.dynamic) return;
      mvl_vec3& v = b.linear_velocity;
      // Velocity is updated before position, so the move already uses the new velocity: from rest
      // with dt 0.1 and default gravity, v.y becomes -0.981 and the body drops 0.0981. Rotation is
      // never advanced.
      v.x = v.x + gravity_.x * dt;
      v.y = v.y + gravity_.y * dt;
      v.z = v.z + gravity_.z * dt;
      if (b.linear_damping > 0.0f) {
        float k = 1.0f - b.linear_damping * dt;
        // Without this floor a strong damping would reverse the motion: damping 3 with dt 0.5
        // gives -0.5.
        if (k < 0.0f) k = 0.0f;
        v.x *= k;
        v.y *= k;
        v.z *= k;
      }
      b.position.x = b.position.x + v.x * dt;
      b.position.y = b.position.y + v.y * dt;
      b.position.z = b.position.z + v.z * dt;
      // size.y serves as the half height whatever the shape; a negative or NaN size counts as 0.
      const float h = b.size.y > 0.0f ? b.size.y : 0.0f;
      if (!(b.position.y - h < 0.0f)) return;
      b.position.y = h;
      // A body below the plane but not moving down is only lifted back, with no contact and no
      // bounce.
      if (v.y < 0.0f) {
        // The cap limits reporting only; bodies past it still bounce.
        if (events_.size() < kNullMaxEvents) {
          ContactEvent e;
          std::memset(&e, 0, sizeof e);
          e.body_a = i;
          e.body_b = kNoSlot;
          e.point = {b.position.x, 0.0f, b.position.z};
          e.normal = {0.0f, 1.0f, 0.0f};
          // Taken before the bounce changes v.y: landing at -4 with restitution 0.5 reports 4 and
          // leaves at 2.
          e.impulse = -v.y;
          events_.push_back(e);
        }
        v.y = -v.y * b.restitution;
        v.x *= 0.7f;
        v.z *= 0.7f;
      }
    });
  }

  void get_transform(uint32_t slot, mvl_vec3& position, mvl_quat& rotation) const override {
    if (live(slot)) {
      position = bodies_[slot].position;
      rotation = bodies_[slot].rotation;
    } else {
      position = {0.0f, 0.0f, 0.0f};
      rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    }
  }

  void set_transform(uint32_t slot, mvl_vec3 position, mvl_quat rotation) override {
    if (!live(slot)) return;
    NullBody& b = bodies_.edit(slot);
    b.position = position;
    b.rotation = rotation;
  }

  void get_velocity(uint32_t slot, mvl_vec3& linear, mvl_vec3& angular) const override {
    if (live(slot)) {
      linear = bodies_[slot].linear_velocity;
      angular = bodies_[slot].angular_velocity;
    } else {
      linear = {0.0f, 0.0f, 0.0f};
      angular = {0.0f, 0.0f, 0.0f};
    }
  }

  bool is_sliding(uint32_t) const override { return false; }

  bool raycast(mvl_vec3 origin, mvl_vec3 direction, float max_distance, RayHit& hit) const override {
    // The ground is the only thing a ray can hit, so one that is level, rising or starting at or
    // below it misses.
    if (direction.y >= 0.0f || origin.y <= 0.0f) return false;
    // Counted in lengths of direction: from y = 5 with direction.y = -0.5, t is 10.
    const float t = -origin.y / direction.y;
    if (t > max_distance) return false;
    hit.body = kGroundHit;
    hit.distance = t;
    hit.point = {origin.x + t * direction.x, 0.0f, origin.z + t * direction.z};
    hit.normal = {0.0f, 1.0f, 0.0f};
    return true;
  }

  uint32_t poll_contacts(ContactEvent* out, uint32_t max) override {
    // The full count is returned even when fewer are copied: with 40 events and max 16, 16 are
    // copied and 40 returned. Nothing is removed, so polling again gives the same events.
    const uint32_t count = static_cast<uint32_t>(events_.size());
    if (out) {
      const uint32_t n = count < max ? count : max;
      if (n) std::memcpy(out, events_.data(), n * sizeof(ContactEvent));
    }
    return count;
  }

  bool create_joint(uint32_t joint_slot, const mvl_joint_desc& desc, uint32_t, uint32_t) override {
    // Grows with room to spare: slot 600 in a table of 512 makes it 664 long.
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

  // The made pages of the body table in order, each as its index (u32) and
  // its records, then the joint array, then the two counts (u32): a blob
  // holds the pages bodies use, however far apart they are.
  void save_state(StateBlob& out) const override {
    // Pages are counted first so that the blob is sized once, before the copying.
    uint32_t pages = 0;
    for (size_t p = 0; p < bodies_.page_count(); ++p) pages += bodies_.page(p) ? 1u : 0u;
    const size_t body_bytes = size_t(pages) * kPageEntry;
    const size_t joint_bytes = joints_.size() * sizeof(NullJoint);
    out.resize(body_bytes + joint_bytes + kCountBytes);
    uint8_t* at = out.data();
    for (size_t p = 0; p < bodies_.page_count(); ++p) {
      const NullBody* page = bodies_.page(p);
      if (!page) continue;
      const uint32_t index = uint32_t(p);
      std::memcpy(at, &index, sizeof index);
      std::memcpy(at + sizeof index, page, kPageBytes);
      at += kPageEntry;
    }
    if (joint_bytes) std::memcpy(at, joints_.data(), joint_bytes);
    const uint32_t counts[2] = {pages, uint32_t(joints_.size())};
    std::memcpy(at + joint_bytes, counts, kCountBytes);
  }

  bool restore_state(const StateBlob& blob) override {
    if (blob.size() < kCountBytes) return false;
    uint32_t counts[2];
    std::memcpy(counts, blob.data() + blob.size() - kCountBytes, kCountBytes);
    const uint64_t body_bytes = uint64_t(counts[0]) * kPageEntry;
    const uint64_t joint_bytes = uint64_t(counts[1]) * sizeof(NullJoint);
    // The size must match exactly; this keeps every later read, including index_at, inside the
    // blob.
    if (body_bytes + joint_bytes + kCountBytes != blob.size()) return false;
    // Every page is checked before anything changes: in order, and one whose
    // live bodies this backend may hold.
    auto index_at = [&](uint32_t i) {
      uint32_t index;
      std::memcpy(&index, blob.data() + size_t(i) * kPageEntry, sizeof index);
      return index;
    };
    uint64_t next = 0;
    for (uint32_t i = 0; i < counts[0]; ++i) {
      const uint32_t index = index_at(i);
      // Requiring rising indices also refuses duplicates, and the single forward walk over the
      // pages below depends on it.
      if (index < next || uint64_t(index) * Table::kPageSlots >= capacity_) return false;
      const uint8_t* records = blob.data() + size_t(i) * kPageEntry + sizeof index;
      for (uint32_t k = 0; k < Table::kPageSlots; ++k) {
        const bool alive = records[size_t(k) * sizeof(NullBody) + offsetof(NullBody, alive)] != 0;
        if (alive && uint64_t(index) * Table::kPageSlots + k >= capacity_) return false;
      }
      next = uint64_t(index) + 1;
    }
    // A page made since the blob was taken was all dead then.
    uint32_t i = 0;
    // Both sequences rise, so i never has to go back. Pages absent from the blob are blanked, not
    // freed; the others are overwritten by the next loop.
    for (size_t p = 0; p < bodies_.page_count(); ++p) {
      while (i < counts[0] && index_at(i) < p) ++i;
      if (bodies_.page(p) && !(i < counts[0] && index_at(i) == p))
        std::fill_n(bodies_.make_page(p), Table::kPageSlots, fresh_body());
    }
    for (i = 0; i < counts[0]; ++i)
      std::memcpy(bodies_.make_page(index_at(i)), blob.data() + size_t(i) * kPageEntry + sizeof(uint32_t), kPageBytes);
    if (joints_.size() < counts[1]) joints_.resize(counts[1]);
    if (joint_bytes) std::memcpy(joints_.data(), blob.data() + body_bytes, size_t(joint_bytes));
    // Joints made beyond the saved count must not survive: with 664 slots and 512 saved, 512 to
    // 663 are reset.
    std::fill(joints_.begin() + counts[1], joints_.end(), fresh_joint());
    return true;
  }

  uint32_t active_bodies() const override {
    uint32_t n = 0;
    // Nothing sleeps here, so every live dynamic body counts as active.
    bodies_.each([&](uint32_t, const NullBody& b) { n += (b.alive && b.dynamic) ? 1u : 0u; });
    return n;
  }

 private:
  static constexpr size_t kCountBytes = 2 * sizeof(uint32_t);
  using Table = SlotPages<NullBody>;
  static constexpr size_t kPageBytes = Table::kPageSlots * sizeof(NullBody);
  static constexpr size_t kPageEntry = sizeof(uint32_t) + kPageBytes;

  // A slot of a missing page, or beyond the table, reads as dead.
  bool live(uint32_t slot) const { return bodies_[slot].alive != 0; }

  // Stays 0 until init, so create_body refuses every slot before then.
  uint32_t capacity_ = 0;  // max bodies
  Table bodies_{fresh_body()};
  std::vector<NullJoint> joints_;
  std::vector<ContactEvent> events_;
  // Neither gravity nor the collected contacts are part of the blob; restore_state leaves both as
  // they are.
  mvl_vec3 gravity_ = {0.0f, 0.0f, 0.0f};
};

}  // namespace

PhysicsBackend* create_null_backend() { return new (std::nothrow) NullBackend(); }

}  // namespace mvl
