// The poses and velocities of a few bodies as bytes, for the joint fuzz
// targets' check that an inert part or joint leaves every body bit for bit
// as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/body/Body.h"
#include "physics/body/MotionProperties.h"

namespace physics_fuzz {

inline std::vector<uint8_t> BodySnapshot(const Qorvik::Body* const* bodies, size_t count) {
  std::vector<uint8_t> bytes;
  auto put = [&bytes](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  for (size_t i = 0; i < count; ++i) {
    const Qorvik::Body* body = bodies[i];
    put(&body->GetPosition(), sizeof(Qorvik::Vec3));
    put(&body->GetRotation(), sizeof(Qorvik::Quat));
    if (const Qorvik::MotionProperties* mp = body->GetMotionProperties()) {
      put(&mp->GetLinearVelocity(), sizeof(Qorvik::Vec3));
      put(&mp->GetAngularVelocity(), sizeof(Qorvik::Vec3));
    }
  }
  return bytes;
}

}  // namespace physics_fuzz
