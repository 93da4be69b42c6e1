// Small worlds for the character suites: a world with a floor, boxes placed
// in one call, the character's and the world's checks as assertions, and an
// update that checks the character after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/character/CharacterVirtual.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/system/world_builders.h"

namespace character_test {

using namespace Qorvik;

inline const Vec3 kGravity(0.0f, -9.81f, 0.0f);
constexpr float kDt = 1.0f / 60.0f;
// The default capsule's origin over its lowest point.
constexpr float kStandHeight = 1.2f;

inline testing::AssertionResult Valid(const CharacterVirtual& c) {
  std::string why;
  if (c.validate(&why)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << why;
}

using physics_test::Valid;  // the world's

// A box of half extent `half` centred at `centre`.
inline BodyID AddBox(PhysicsSystem& world, const Vec3& half, const Vec3& centre,
                     EMotionType type = EMotionType::Static, const Quat& rotation = Quat::sIdentity(),
                     bool sensor = false) {
  BodyCreationSettings s(new BoxShape(half, 0.0f, 1000.0f), centre, rotation, type,
                         type == EMotionType::Static ? 0 : 1);
  s.mIsSensor = sensor ? 1 : 0;
  return world.CreateAndAddBody(s, true);
}

// A world whose floor is the plane y = 0 (a thick static box).
class CharacterWorld : public testing::Test {
 protected:
  void SetUp() override {
    world.Init(256, nullptr, nullptr);
    floor = AddBox(world, Vec3(50, 0.5f, 50), Vec3(0, -0.5f, 0));
  }

  // One update at 60 Hz under gravity, and the character's check.
  void Tick(CharacterVirtual& c, float dt = kDt) {
    c.Update(dt, kGravity);
    ASSERT_TRUE(Valid(c));
  }
  // The wish set before each of n updates.
  void Walk(CharacterVirtual& c, const Vec3& velocity, int n) {
    for (int i = 0; i < n; ++i) {
      c.SetDesiredVelocity(velocity, false, 0.0f);
      Tick(c);
    }
  }

  PhysicsSystem world;
  BodyID floor;
};

}  // namespace character_test
