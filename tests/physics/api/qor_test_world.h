// The fixture of the joint, query, character and state suites: a world made
// through the interface, every report recorded, and bodies put in through
// the engine (boxes, spheres, any shape) so that these suites test their own
// group and nothing of the body functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "physics/shapes/ConvexShapes.h"
#include "tests/physics/api/qor_scenes.h"
#include "tests/physics/api/qor_test_support.h"

namespace qor_test {

class QorWorldTest : public testing::Test {
 protected:
  void SetUp() override { world_ = qor_world_create(nullptr); }
  void TearDown() override { qor_world_destroy(world_); }

  uint32_t AddBox(const qor_vec3& at, uint32_t motion, const qor_vec3& half = qor_vec3{0.5f, 0.5f, 0.5f}) {
    return AddShape(world_, new Qorvik::BoxShape(Qorvik::Vec3(half.x, half.y, half.z), 0.0f, 1000.0f), at, motion);
  }
  uint32_t AddSphere(const qor_vec3& at, uint32_t motion, float radius) {
    return AddShape(world_, new Qorvik::SphereShape(radius), at, motion);
  }
  static std::string LastError() { return qor_get_last_error(); }
  static std::string Hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", v);
    return text;
  }
  static std::string Guarded(const std::string& fn) {
    return fn + ": waehrend qor_world_step() verboten (\xC2\xA7" "15.2)";
  }

  Reports reports_;  // first: the handler is in place before the world
  qor_world* world_ = nullptr;
};

}  // namespace qor_test
