// A scene of the path and coupling joints for the determinism suites and the
// joint benchmarks: 64 path followers on two shared splines (an open one
// and a looping one, read by every worker at once), 64 gear pairs, 64 racks
// with their pinions and 64 pairs of loads over pulleys, every joint with
// dynamic bodies of its own (so the joint driver may run the passes in
// parallel batches), all on one static ground. It is made either in a body
// manager of its own, for the joint driver, or in a world beside what else
// the world holds, for the step (there its bodies are weightless, as in the
// driver, which has no gravity, and its joints are the world's).
//
//   physics_test::PathCouplingScene scene;
//   physics_test::StepJoints(scene.bodies, scene.joints, PhysicsSettings(), 1.0f / 60.0f, &jobs, 16);
//   std::vector<uint32_t> bits = scene.Bits();   // poses, velocities, joint states
//
//   physics_test::PathCouplingPile pile(10, 10, 10);   // then pile.world.Update(...)
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/GearConstraint.h"
#include "physics/constraints/PathConstraint.h"
#include "physics/constraints/PulleyConstraint.h"
#include "physics/constraints/RackAndPinionConstraint.h"
#include "physics/core/CoreStreams.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/constraint_driver.h"
#include "tests/physics/system/box_pile.h"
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
    Build(Vec3::sZero());
  }
  // In `world`, the ground at `origin` and every joint added to the world;
  // the world needs room for 8 * kEach + 1 more bodies.
  PathCouplingScene(PhysicsSystem& world, const Vec3& origin) : mWorld(&world) { Build(origin); }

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
  void Build(const Vec3& origin) {
    ground = Make(UnitBoxSettings(EMotionType::Static, origin));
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

    // Every draw from the sequence in a statement of its own: the order in
    // which a call's arguments are evaluated is the compiler's choice. The
    // order here is the one GCC took when the scene was written (the later
    // argument first).
    TestRandom random(46);
    for (int i = 0; i < kEach; ++i) {
      const float z = 4.0f * float(i);
      // A path follower.
      PathConstraintSettings p;
      p.mPath = i % 2 == 0 ? open : loop;
      p.mPathPosition = Vec3(0, 0, z);  // in the ground's space
      p.mPathRotation = random.Rotation();
      p.mRotationMode = i % 3 == 0 ? 5 : 0;
      p.mMaxFrictionForce = i % 4 == 0 ? random.Uniform(0.5f, 3.0f) : 0.0f;
      p.mPositionMotor.mMode = uint8_t(i % 3);
      p.mPositionMotor.mTargetVelocity = random.Uniform(-2.0f, 2.0f);
      p.mPositionMotor.mTargetPosition = random.Uniform(0.0f, 3.0f);
      p.mPositionMotor.mMaxForce = 50.0f;
      p.mPositionMotor.mMinForce = -50.0f;
      Body* cart = Dynamic(origin + p.mPathRotation * Vec3(1.5f, 0, 0) + Vec3(0, 0, z) + random.InBox(0.3f), random);
      Add(new PathConstraint(*ground, *cart, p));

      // A gear pair.
      GearConstraintSettings g;
      g.mHingeAxis1 = random.InBox(1.0f);
      g.mHingeAxis2 = random.InBox(1.0f);
      g.mRatio = random.Uniform(-3.0f, 3.0f);
      Body* gear2 = Dynamic(origin + Vec3(12, 0, z), random);
      Body* gear1 = Dynamic(origin + Vec3(10, 0, z), random);
      Add(new GearConstraint(*gear1, *gear2, g));

      // A rack and its pinion.
      RackAndPinionConstraintSettings r;
      r.mHingeAxis1 = random.InBox(1.0f);
      r.mSliderAxis2 = random.InBox(1.0f);
      r.mRatio = random.Uniform(-2.0f, 2.0f);
      Body* rack = Dynamic(origin + Vec3(20, -1, z), random);
      Body* pinion = Dynamic(origin + Vec3(20, 0, z), random);
      Add(new RackAndPinionConstraint(*pinion, *rack, r));

      // Two loads over a pulley.
      Body* load1 = Dynamic(origin + Vec3(29, -1, z), random);
      Body* load2 = Dynamic(origin + Vec3(31, -2, z), random);
      PulleyConstraintSettings u;
      u.mPoint1 = load1->GetPosition() + random.InBox(0.4f);
      u.mPoint2 = load2->GetPosition() + random.InBox(0.4f);
      u.mFixedPoint1 = origin + Vec3(29, 3, z);
      u.mFixedPoint2 = origin + Vec3(31, 3, z);
      u.mRatio = random.Uniform(0.5f, 2.0f);
      u.mMinLength = i % 5 == 0 ? 2.0f : 0.0f;
      Add(new PulleyConstraint(*load1, *load2, u));
    }
  }
  Body* Make(const BodyCreationSettings& s) {
    if (mWorld == nullptr) {
      Body* body = bodies.AllocateBody(s);
      if (body != nullptr && !bodies.AddBody(body)) body = nullptr;
      return body;
    }
    Body* body = mWorld->CreateBody(s);
    if (body != nullptr) mWorld->AddBody(body, true);
    return body;
  }
  Body* Dynamic(const Vec3& at, TestRandom& random) {
    const Quat rotation = random.Rotation();
    const float mass = random.Uniform(0.5f, 3.0f);
    BodyCreationSettings s = UnitBoxSettings(EMotionType::Dynamic, at, mass, EAllowedDOFs::All, rotation);
    if (mWorld != nullptr) s.mGravityFactor = 0.0f;
    Body* body = Make(s);
    body->GetMotionProperties()->SetLinearVelocity(random.InBox(1.0f));
    body->GetMotionProperties()->SetAngularVelocity(random.InBox(2.0f));
    moving.push_back(body);
    return body;
  }
  void Add(Constraint* joint) {
    held.push_back(joint);
    joints.push_back(joint);
    if (mWorld != nullptr) mWorld->AddConstraint(joint);
  }

  PhysicsSystem* mWorld = nullptr;
};

// The scene in one world with the falling pile of nx × ny × nz boxes over
// the origin (box_pile.h), the joints beside it and clear of it: their
// ground 16 m along z, their weightless bodies 1 to 4 m up.
struct PathCouplingPile {
  PathCouplingPile(uint32_t nx, uint32_t ny, uint32_t nz) {
    world.Init(nx * ny * nz + 1 + 8 * PathCouplingScene::kEach + 1, nullptr, nullptr);
    BuildFallingPile(world, nx, ny, nz);
    joints = std::make_unique<PathCouplingScene>(world, Vec3(0, 3, 16));
    world.OptimizeBroadPhase();
  }
  PhysicsSystem world;
  std::unique_ptr<PathCouplingScene> joints;
};

}  // namespace physics_test
