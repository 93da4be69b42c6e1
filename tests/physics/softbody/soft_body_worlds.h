// Soft bodies for the soft-body suites: settings built vertex by vertex, a
// soft body on a world in one call, the soft body's check as an assertion,
// a recorder of reported errors, and one collision step of the world.
//
//   auto world = physics_test::MakeWorld();
//   Ref<SoftBody> body = physics_test::MakeSoftBody(*world, SoftBodySharedSettings::sCreateCloth(2, 2, 1, 0, 0, 0));
//   physics_test::StepWorld(*world, 1.0f / 60.0f);
//   EXPECT_TRUE(physics_test::Valid(*body));
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "physics/core/CoreErrors.h"
#include "physics/softbody/SoftBody.h"
#include "tests/physics/system/contact_worlds.h"

namespace physics_test {

using namespace Qorvik;

inline testing::AssertionResult Valid(const SoftBody& body) {
  std::string why;
  if (body.validate(&why)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << why;
}

// Free vertices (inverse mass 1) at the given rest positions, nothing else.
inline Ref<SoftBodySharedSettings> PointSettings(std::initializer_list<Vec3> positions) {
  Ref<SoftBodySharedSettings> s = new SoftBodySharedSettings();
  for (const Vec3& p : positions) s->AddVertex(p, 1.0f);
  return s;
}

// No damping, otherwise the defaults; added to the world when asked.
inline Ref<SoftBody> MakeSoftBody(PhysicsSystem& world, const Ref<SoftBodySharedSettings>& shared,
                                  const Vec3& position = Vec3(), bool add = true,
                                  SoftBodyCreationSettings cs = SoftBodyCreationSettings()) {
  cs.mSharedSettings = shared;
  cs.mPosition = position;
  cs.mLinearDamping = 0.0f;
  Ref<SoftBody> body = new SoftBody(cs, world);
  if (add) body->AddToPhysicsSystem();
  return body;
}

inline Vec3 WorldPosition(const SoftBody& body, uint32_t i) { return body.GetPosition() + body.GetVertices()[i].mPosition; }

// One collision step of the world: its step listeners (the soft bodies),
// then the rigid pipeline.
inline void StepWorld(PhysicsSystem& world, float dt, JobSystem* jobs = nullptr) { world.Update(dt, 1, nullptr, jobs); }

// Collects the categorised reports while it lives.
class ErrorRecorder {
 public:
  ErrorRecorder() {
    SetErrorCallback(
        [](EErrorCategory category, const char* message, void* user) {
          static_cast<ErrorRecorder*>(user)->mReports.push_back({category, message});
        },
        this);
  }
  ~ErrorRecorder() { SetErrorCallback(nullptr, nullptr); }
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;

  struct Report {
    EErrorCategory category;
    std::string message;
  };
  std::vector<Report> mReports;
};

}  // namespace physics_test
