// The null backend: dynamic bodies fall under gravity without rotating and
// bounce off the ground plane y = 0; bodies never meet each other; joints only
// integrate their velocity motor; rays hit only the ground. Its results depend
// on nothing but the calls made, which makes it the ground truth of every
// determinism test.
#pragma once

#include "engine/physics_backend.h"

namespace mvl {

// Raw records whose bytes make the state blob. Padding is spelled out so the
// same state always gives the same bytes.
struct NullBody {
  uint8_t alive;
  uint8_t dynamic;
  uint8_t pad[2];
  mvl_vec3 position;
  mvl_vec3 linear_velocity;
  mvl_vec3 angular_velocity;
  mvl_quat rotation;
  mvl_vec3 size;
  float restitution;
  float linear_damping;
};

struct NullJoint {
  uint8_t alive;
  uint8_t pad[3];
  uint32_t type;
  uint32_t motor_mode;
  float motor_value;
  float state;
};

static_assert(sizeof(NullBody) == 76, "null body record has no hidden padding");
static_assert(sizeof(NullJoint) == 20, "null joint record has no hidden padding");

// Events one step reports at most.
inline constexpr uint32_t kNullMaxEvents = 8192;

}  // namespace mvl
