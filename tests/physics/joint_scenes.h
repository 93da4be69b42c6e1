// A scene of the path and coupling joints for the determinism suite and the
// joint benchmarks: 64 path followers on two shared splines (an open one
// and a looping one, read by every worker at once), 64 gear pairs, 64 racks
// with their pinions and 64 pairs of loads over pulleys, every joint with
// dynamic bodies of its own (so the joint driver may run the passes in
// parallel batches), all on one static ground.
//
//   physics_test::PathCouplingScene scene;
//   physics_test::StepJoints(scene.bodies, scene.joints, PhysicsSettings(), 1.0f / 60.0f, &jobs, 16);
//   std::vector<uint32_t> bits = scene.Bits();   // poses, velocities, joint states
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/GearConstraint.h"
#include "physics/constraints/PathConstraint.h"
#include "physics/constraints/PulleyConstraint.h"
#include "physics/constraints/RackAndPinionConstraint.h"
#include "physics/core/CoreStreams.h"
#include "tests/physics/constraint_driver.h"
#include "tests/physics/test_shapes.h"

namespace physics_test {

using namespace Qorvik;

inline void AppendFloatBits(std::vector<uint32_t>& out, const float* lanes, int n) {
  for (int i = 0; i < n; ++i) out.push_back(std::bit_cast<uint32_t>(lanes[i]));
}

struct BodyState {
  Vec3 position, linear, angular;
  Quat rotation;
};

class PathCouplingScene {
 public:
  static constexpr int kEach = 64;

  PathCouplingScene() {
    bodies.Init(8 * kEach + 2);
    ground = MakeBody(bodies, EMotionType::Static, Vec3(0, 0, 0));
    open = new PathSpline;
    for (int i = 0; i < 4; ++i)
      open->AddPoint(Vec3(float(i), 0.3f * float(i % 2), 0), Vec3(1, 0.2f, 0), Vec3(0, 1, 0));
    loop = new PathSpline;
    for (int i = 0; i < 5; ++i) {
      const float a = 1.2566371f * float(i);
      loop->AddPoint(Vec3(2.0f * std::cos(a), 0, 2.0f * std::sin(a)), Vec3(-std::sin(a), 0.1f, std::cos(a)) * 2.5f,
                     Vec3(0, 1, 0));
    }
    loop->SetLooping(true);

    TestRandom random(46);
    for (int i = 0; i < kEach; ++i) {
      const float z = 4.0f * float(i);
      // A path follower.
      PathConstraintSettings p;
      p.mPath = i % 2 == 0 ? open : loop;
      p.mPathPosition = Vec3(0, 0, z);
      p.mPathRotation = random.Rotation();
      p.mRotationMode = i % 3 == 0 ? 5 : 0;
      p.mMaxFrictionForce = i % 4 == 0 ? random.Uniform(0.5f, 3.0f) : 0.0f;
      p.mPositionMotor.mMode = uint8_t(i % 3);
      p.mPositionMotor.mTargetVelocity = random.Uniform(-2.0f, 2.0f);
      p.mPositionMotor.mTargetPosition = random.Uniform(0.0f, 3.0f);
      p.mPositionMotor.mMaxForce = 50.0f;
      p.mPositionMotor.mMinForce = -50.0f;
      Body* cart = Dynamic(p.mPathRotation * Vec3(1.5f, 0, 0) + Vec3(0, 0, z) + random.InBox(0.3f), random);
      Add(new PathConstraint(*ground, *cart, p));

      // A gear pair.
      GearConstraintSettings g;
      g.mHingeAxis1 = random.InBox(1.0f);
      g.mHingeAxis2 = random.InBox(1.0f);
      g.mRatio = random.Uniform(-3.0f, 3.0f);
      Add(new GearConstraint(*Dynamic(Vec3(10, 0, z), random), *Dynamic(Vec3(12, 0, z), random), g));

      // A rack and its pinion.
      RackAndPinionConstraintSettings r;
      r.mHingeAxis1 = random.InBox(1.0f);
      r.mSliderAxis2 = random.InBox(1.0f);
      r.mRatio = random.Uniform(-2.0f, 2.0f);
      Add(new RackAndPinionConstraint(*Dynamic(Vec3(20, 0, z), random), *Dynamic(Vec3(20, -1, z), random), r));

      // Two loads over a pulley.
      Body* load1 = Dynamic(Vec3(29, -1, z), random);
      Body* load2 = Dynamic(Vec3(31, -2, z), random);
      PulleyConstraintSettings u;
      u.mPoint1 = load1->GetPosition() + random.InBox(0.4f);
      u.mPoint2 = load2->GetPosition() + random.InBox(0.4f);
      u.mFixedPoint1 = Vec3(29, 3, z);
      u.mFixedPoint2 = Vec3(31, 3, z);
      u.mRatio = random.Uniform(0.5f, 2.0f);
      u.mMinLength = i % 5 == 0 ? 2.0f : 0.0f;
      Add(new PulleyConstraint(*load1, *load2, u));
    }
  }

  std::vector<uint32_t> Bits() const {
    std::vector<uint32_t> bits;
    for (const Body* body : moving) {
      AppendFloatBits(bits, &body->GetPosition().x, 3);
      AppendFloatBits(bits, &body->GetRotation().x, 4);
      AppendFloatBits(bits, &body->GetMotionProperties()->GetLinearVelocity().x, 3);
      AppendFloatBits(bits, &body->GetMotionProperties()->GetAngularVelocity().x, 3);
    }
    for (const Constraint* joint : joints) {
      StreamOutBuffer out;
      joint->SaveState(out);
      for (uint8_t byte : out.GetData()) bits.push_back(byte);
    }
    return bits;
  }

  std::vector<BodyState> SaveBodies() const {
    std::vector<BodyState> states;
    for (const Body* body : moving)
      states.push_back({body->GetPosition(), body->GetMotionProperties()->GetLinearVelocity(),
                        body->GetMotionProperties()->GetAngularVelocity(), body->GetRotation()});
    return states;
  }
  void RestoreBodies(const std::vector<BodyState>& states) {
    for (size_t i = 0; i < moving.size(); ++i) {
      moving[i]->SetPosition(states[i].position);
      moving[i]->SetRotation(states[i].rotation);
      moving[i]->GetMotionProperties()->SetLinearVelocity(states[i].linear);
      moving[i]->GetMotionProperties()->SetAngularVelocity(states[i].angular);
    }
  }

  BodyManager bodies;
  Body* ground = nullptr;
  Ref<PathSpline> open, loop;
  std::vector<Body*> moving;
  std::vector<Ref<Constraint>> held;
  std::vector<Constraint*> joints;

 private:
  Body* Dynamic(const Vec3& at, TestRandom& random) {
    Body* body = MakeBody(bodies, EMotionType::Dynamic, at, random.Uniform(0.5f, 3.0f), EAllowedDOFs::All,
                          random.Rotation());
    body->GetMotionProperties()->SetLinearVelocity(random.InBox(1.0f));
    body->GetMotionProperties()->SetAngularVelocity(random.InBox(2.0f));
    moving.push_back(body);
    return body;
  }
  void Add(Constraint* joint) {
    held.push_back(joint);
    joints.push_back(joint);
  }
};

}  // namespace physics_test
