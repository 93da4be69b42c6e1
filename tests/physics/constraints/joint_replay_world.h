// A world of many joints for the determinism suites: moving bodies and the
// joints a suite builds on them, stepped by the joint driver (its passes in
// ParallelFor batches when given a job system) with every joint validated
// after every tick, and its state saved, restored and read as bits.
//
//   ReplayWorld world(2 * kJoints + 1, Vec3(0, 10, 0));
//   Body* b = world.Moving(at, random);
//   world.Add(new SliderConstraint(*world.Anchor(), *b, s));
//   std::vector<uint32_t> bits = RunReplayed(world, jobs, 300, 100, true);
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "tests/physics/constraints/joint_test_support.h"

namespace physics_test {

// How long the determinism suites replay their world: 300 ticks saved at 100
// where the code runs at full speed; the checking flavours, several times
// slower, run a shorter stretch of the same world.
#if defined(MVL_SANITIZER_THREAD)
constexpr int kReplayTicks = 30;
constexpr int kReplaySaveTick = 10;
#elif defined(MVL_SANITIZER_ADDRESS)
constexpr int kReplayTicks = 60;
constexpr int kReplaySaveTick = 20;
#else
constexpr int kReplayTicks = 300;
constexpr int kReplaySaveTick = 100;
#endif

class ReplayWorld {
 public:
  // The bodies' motion and the joints' state blocks at one moment.
  struct Snapshot {
    struct Pose {
      Vec3 position, linear, angular;
      Quat rotation;
    };
    std::vector<Pose> poses;
    std::vector<std::vector<uint8_t>> joints;
  };

  ReplayWorld(uint32_t maxBodies, const Vec3& anchorAt) {
    bodies_.Init(maxBodies);
    anchor_ = MakeBody(bodies_, EMotionType::Static, anchorAt);
  }

  // The one static body, shared by as many joints as the suite likes.
  Body* Anchor() const { return anchor_; }
  // A dynamic body at `at` with a random mass, rotation and velocities.
  Body* Moving(const Vec3& at, TestRandom& random) {
    Body* body = MakeBody(bodies_, EMotionType::Dynamic, at, random.Uniform(0.5f, 4.0f), EAllowedDOFs::All,
                          random.Rotation());
    body->GetMotionProperties()->SetLinearVelocity(random.InBox(2.0f));
    body->GetMotionProperties()->SetAngularVelocity(random.InBox(3.0f));
    moving_.push_back(body);
    return body;
  }
  void Add(Constraint* joint) {
    held_.push_back(joint);
    joints_.push_back(joint);
  }
  const std::vector<Constraint*>& Joints() const { return joints_; }
  BodyManager& Bodies() { return bodies_; }
  PhysicsSettings& Settings() { return settings_; }

  void Step(JobSystem* jobs) {
    StepJoints(bodies_, joints_, settings_, 1.0f / 60.0f, jobs, 16);
    for (const Constraint* joint : joints_) {
      std::string why;
      ASSERT_TRUE(ValidateJoint(*joint, &why)) << why;
    }
  }

  Snapshot Save() const {
    Snapshot s;
    for (const Body* body : moving_)
      s.poses.push_back({body->GetPosition(), body->GetMotionProperties()->GetLinearVelocity(),
                         body->GetMotionProperties()->GetAngularVelocity(), body->GetRotation()});
    for (const Constraint* joint : joints_) s.joints.push_back(SavedState(*joint));
    return s;
  }
  void Restore(const Snapshot& s) {
    for (size_t i = 0; i < moving_.size(); ++i) {
      moving_[i]->SetPosition(s.poses[i].position);
      moving_[i]->SetRotation(s.poses[i].rotation);
      moving_[i]->GetMotionProperties()->SetLinearVelocity(s.poses[i].linear);
      moving_[i]->GetMotionProperties()->SetAngularVelocity(s.poses[i].angular);
    }
    for (size_t i = 0; i < joints_.size(); ++i) ASSERT_TRUE(RestoreFrom(*joints_[i], s.joints[i]));
  }

  // Every moving body's pose and velocities, every joint's state bytes and
  // the static body's position.
  std::vector<uint32_t> Bits() const {
    std::vector<uint32_t> bits;
    auto append = [&bits](const float* lanes, int n) {
      for (int i = 0; i < n; ++i) bits.push_back(std::bit_cast<uint32_t>(lanes[i]));
    };
    for (const Body* body : moving_) {
      append(&body->GetPosition().x, 3);
      append(&body->GetRotation().x, 4);
      append(&body->GetMotionProperties()->GetLinearVelocity().x, 3);
      append(&body->GetMotionProperties()->GetAngularVelocity().x, 3);
    }
    for (const Constraint* joint : joints_)
      for (uint8_t byte : SavedState(*joint)) bits.push_back(byte);
    append(&anchor_->GetPosition().x, 3);  // never moved by anyone
    return bits;
  }

 private:
  BodyManager bodies_;
  PhysicsSettings settings_;
  Body* anchor_ = nullptr;
  std::vector<Body*> moving_;
  std::vector<Ref<Constraint>> held_;
  std::vector<Constraint*> joints_;
};

// The world's bits after `ticks` on `jobs` (null: the caller's thread
// alone). With `replay`, the state of tick `saveTick` is then restored and
// the world run to `ticks` again, which must give the same bits.
inline std::vector<uint32_t> RunReplayed(ReplayWorld& world, JobSystem* jobs, int ticks, int saveTick, bool replay) {
  ReplayWorld::Snapshot saved;
  for (int tick = 1; tick <= ticks; ++tick) {
    world.Step(jobs);
    if (tick == saveTick) saved = world.Save();
  }
  const std::vector<uint32_t> bits = world.Bits();
  if (replay) {
    world.Restore(saved);
    for (int tick = saveTick + 1; tick <= ticks; ++tick) world.Step(jobs);
    EXPECT_EQ(world.Bits(), bits) << "the replay from tick " << saveTick << " differs";
  }
  return bits;
}

}  // namespace physics_test
