// Joints: creation, destruction, motors and states.
#include <cstring>
#include <new>

#include "engine/world_internal.h"

namespace mvl {

// Manages joints in a table of reusable slots, applying each change to the backend first and
// logging it afterwards for replay. Destruction, also when it comes from a dying body, stamps the
// died tick, kills the joint and then logs it. Joints name their bodies by slot inside the world
// and by handle in the caller's description.
void destroy_joint(mvl_world* w, uint32_t slot) {
  w->joints[slot].died_tick = w->tick;
  kill_joint(w, slot);
  Command c;
  c.kind = kCmdDestroyJoint;
  c.slot = slot;
  log_command(w, c);
}

}  // namespace mvl

using namespace mvl;

uint32_t mvl_joint_create(mvl_world* world, const mvl_joint_desc* desc) {
  if (!world || !desc) return 0;
  const uint32_t a = body_slot_of(world, desc->body_a);
  if (a == kNoSlot) {
    set_error(world, "joint body a is invalid");
    return 0;
  }
  uint32_t b = kNoSlot;
  // A zero second body is allowed and leaves `b` at kNoSlot, whereas a stale handle is an error.
  if (desc->body_b != 0) {
    b = body_slot_of(world, desc->body_b);
    if (b == kNoSlot) {
      set_error(world, "joint body b is invalid");
      return 0;
    }
  }
  uint32_t slot = kNoSlot;
  for (uint32_t i = 0; i < world->joints.size(); ++i) {
    if (!world->joints[i].alive) {
      slot = i;
      break;
    }
  }
  if (slot == kNoSlot) {
    set_error(world, "joint limit reached");
    return 0;
  }
  try {
    JointSlot& j = world->joints[slot];
    // The description keeps the caller's handles; the resolved slots are stored beside it.
    j.desc = *desc;
    j.body_a = a;
    j.body_b = b;
    j.born_tick = world->tick;
    j.died_tick = kNever;
    if (!spawn_joint(world, slot)) {
      set_error(world, "joint could not be created");
      return 0;
    }
    if (logging(world)) {
      Command c;
      c.kind = kCmdCreateJoint;
      c.slot = slot;
      // Here the command's words hold the two body slots, not float bits.
      c.a[0] = a;
      c.a[1] = b;
      c.pool = world->joint_pool.push(j.desc);
      log_command(world, c);
    }
  } catch (const std::bad_alloc&) {
    set_error(world, "out of memory");
    return 0;
  }
  return mvl_handle_make(slot, world->joints[slot].generation);
}

int mvl_joint_destroy(mvl_world* world, uint32_t joint) {
  if (!world) return MVL_ERR_ARGUMENT;
  const uint32_t slot = joint_slot_of(world, joint);
  if (slot == kNoSlot) return MVL_ERR_HANDLE;
  destroy_joint(world, slot);
  return MVL_OK;
}

int mvl_joint_set_motor(mvl_world* world, uint32_t joint, int32_t mode, float value) {
  if (!world) return MVL_ERR_ARGUMENT;
  const uint32_t slot = joint_slot_of(world, joint);
  if (slot == kNoSlot) return MVL_ERR_HANDLE;
  world->backend->set_motor(slot, mode, value);
  Command c;
  c.kind = kCmdMotor;
  c.slot = slot;
  // The mode travels as float bits like the value beside it, so whoever replays the command must
  // convert it back from a float.
  const float m = float(mode);
  std::memcpy(&c.a[0], &m, 4);
  std::memcpy(&c.a[1], &value, 4);
  log_command(world, c);
  return MVL_OK;
}

int mvl_joint_get(mvl_world* world, uint32_t joint, float* state) {
  if (!world || !state) return MVL_ERR_ARGUMENT;
  const uint32_t slot = joint_slot_of(world, joint);
  if (slot == kNoSlot) return MVL_ERR_HANDLE;
  float a = 0.0f, b = 0.0f;
  if (!world->backend->get_joint_state(slot, a, b)) return MVL_ERR_HANDLE;
  // The caller's array must have room for two floats.
  state[0] = a;
  state[1] = b;
  return MVL_OK;
}
