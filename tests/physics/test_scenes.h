// The physics suites' and benchmarks' standard scenes, as lists of creation
// settings: a settled pile of 1,000 unit boxes (10 x 10 x 10) on a static
// floor, and boxes scattered with random velocities through a 150 m cube, a
// static one in every 256.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/shapes/ConvexShapes.h"
#include "tests/physics/test_shapes.h"

namespace physics_test {

inline std::vector<Qorvik::BodyCreationSettings> PileScene() {
  using namespace Qorvik;
  std::vector<BodyCreationSettings> bodies;
  bodies.emplace_back(new BoxShape(Vec3(50, 0.5f, 50), 0.0f, 1000.0f), Vec3(0, -0.5f, 0), Quat::sIdentity(),
                      EMotionType::Static, 0);
  Ref<Shape> box = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
  for (int y = 0; y < 10; ++y)
    for (int z = 0; z < 10; ++z)
      for (int x = 0; x < 10; ++x)
        bodies.emplace_back(box.GetPtr(), Vec3(float(x) - 4.5f, float(y) + 0.5f, float(z) - 4.5f), Quat::sIdentity(),
                            EMotionType::Dynamic, 1);
  return bodies;
}

inline std::vector<Qorvik::BodyCreationSettings> ScatterScene(uint32_t count = 100000) {
  using namespace Qorvik;
  std::vector<BodyCreationSettings> bodies;
  bodies.reserve(count);
  TestRandom rng(100000);
  Ref<Shape> box = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
  for (uint32_t i = 0; i < count; ++i) {
    const Vec3 position = rng.InBox(75.0f);
    const Vec3 velocity = rng.InBox(3.0f);
    const bool isStatic = i % 256 == 0;
    BodyCreationSettings& s = bodies.emplace_back(box.GetPtr(), position, Quat::sIdentity(),
                                                  isStatic ? EMotionType::Static : EMotionType::Dynamic, isStatic ? 0 : 1);
    s.mLinearVelocity = velocity;
  }
  return bodies;
}

}  // namespace physics_test
