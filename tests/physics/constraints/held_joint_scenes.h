// The four scenes in which a joint has to hold as a user expects, each built
// in a world of its own with the default settings (60 Hz steps of four
// substeps, densities 1000 kg/m³, the bodies' default damping) and stepped
// through Update, each giving its figure: the test table checks them against
// their targets, the side-by-side benchmark builds the same scenes in Bullet.
//
//   weld:   two boxes of half extent 0.25 welded side by side by a fixed
//           joint, thrown spinning (1 m/s along x, 2 rad/s about z, as one
//           body) from 1 to 5 m above a floor; the worst error of their
//           relative pose over 300 steps, in metres and radians, over all
//           five throws;
//   slider: a box of half extent 0.25 on a slider along +y from a static
//           anchor, limits [-0.5, 0.5], thrown up at 6 m/s; the highest
//           position over 120 steps;
//   chain:  20 spheres of radius 0.1, 0.25 apart, hung by point joints
//           from a static anchor, each from the centre of the one above
//           (or, the harder chain, joined midway between two centres), and
//           released straight out sideways; the widest gap at a joint over
//           600 steps;
//   rod:    a sphere of radius 0.1 on a 1.5 m distance joint to a static
//           anchor, released level with it at 3 m/s sideways; the worst
//           length error over 600 steps.
//
//   physics_test::HeldJointRun run = physics_test::RunWeldScene(jobs);
//   run.figure;  run.angle;  run.snapshot;   // the world's bytes at the end
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/constraints/BasicConstraints.h"
#include "physics/core/CoreStreams.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSystem.h"

namespace physics_test {

namespace held_scene {

constexpr float kTick = 1.0f / 60.0f;

// Weld.
constexpr float kWeldHalf = 0.25f;
constexpr float kWeldHeights[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
constexpr float kWeldSpeed = 1.0f;  // along x
constexpr float kWeldSpin = 2.0f;   // about z
constexpr int kWeldSteps = 300;
constexpr float kFloorHalf = 20.0f;

// Slider.
constexpr float kSliderHalf = 0.25f;
constexpr float kSliderAnchorY = -3.0f;  // well clear of the box
constexpr float kSliderLimit = 0.5f;
constexpr float kSliderSpeed = 6.0f;
constexpr int kSliderSteps = 120;

// Chain.
constexpr int kChainLinks = 20;
constexpr float kChainRadius = 0.1f;
constexpr float kChainSpacing = 0.25f;
constexpr float kChainHeight = 10.0f;
constexpr int kChainSteps = 600;

// Rod.
constexpr float kRodRadius = 0.1f;
constexpr float kRodLength = 1.5f;
constexpr float kRodSpeed = 3.0f;  // along z, the rod along x
constexpr float kRodHeight = 10.0f;
constexpr int kRodSteps = 600;

}  // namespace held_scene

// A scene's figure (the weld's also its angle) and the world's snapshot
// bytes at the end.
struct HeldJointRun {
  float figure = 0.0f;
  float angle = 0.0f;
  std::vector<uint8_t> snapshot;
};

namespace held_detail {

using namespace Qorvik;

inline Body* Add(PhysicsSystem& world, const Shape* shape, const Vec3& at, EMotionType type,
                 const Vec3& velocity = Vec3::sZero(), const Vec3& spin = Vec3::sZero()) {
  BodyCreationSettings s(shape, at, Quat::sIdentity(), type, 0);
  s.mLinearVelocity = velocity;
  s.mAngularVelocity = spin;
  return world.GetBodyManager().TryGetBody(world.CreateAndAddBody(s, true));
}

inline std::vector<uint8_t> Snapshot(const PhysicsSystem& world) {
  StreamOutBuffer out;
  world.SaveState(out);
  return out.GetData();
}

// The angle of a unit rotation, from its vector part (acos of w loses
// everything below a milliradian).
inline float AngleOf(const Quat& q) { return 2.0f * std::asin(std::min(1.0f, q.GetXYZ().Length())); }

inline Vec3 AnchorOf(const Body& body, const Vec3& local) { return body.GetPosition() + body.GetRotation() * local; }

}  // namespace held_detail

inline HeldJointRun RunWeldScene(Qorvik::JobSystem* jobs) {
  using namespace Qorvik;
  using namespace held_scene;
  using namespace held_detail;
  HeldJointRun run;
  for (float height : kWeldHeights) {
    PhysicsSystem world;
    world.Init(8, nullptr, nullptr);
    Add(world, new BoxShape(Vec3(kFloorHalf, 0.5f, kFloorHalf), 0.05f, 1000.0f), Vec3(0, -0.5f, 0),
        EMotionType::Static);
    Ref<Shape> box = new BoxShape(Vec3::sReplicate(kWeldHalf), 0.05f, 1000.0f);
    // Thrown as one body: each box moves with the pair's spin about their
    // midpoint.
    const Vec3 spin(0, 0, kWeldSpin), offset(kWeldHalf, 0, 0);
    Body* a = Add(world, box.GetPtr(), Vec3(-kWeldHalf, height, 0), EMotionType::Dynamic,
                  Vec3(kWeldSpeed, 0, 0) + spin.Cross(-offset), spin);
    Body* b = Add(world, box.GetPtr(), Vec3(kWeldHalf, height, 0), EMotionType::Dynamic,
                  Vec3(kWeldSpeed, 0, 0) + spin.Cross(offset), spin);
    FixedConstraintSettings weld;
    weld.mAutoDetectPoint = true;
    world.AddConstraint(new FixedConstraint(*a, *b, weld));
    const Quat relative = a->GetRotation().Conjugated() * b->GetRotation();
    const Vec3 along = a->GetRotation().InverseRotate(b->GetPosition() - a->GetPosition());
    for (int step = 0; step < kWeldSteps; ++step) {
      world.Update(kTick, 1, nullptr, jobs);
      const Vec3 now = a->GetRotation().InverseRotate(b->GetPosition() - a->GetPosition());
      run.figure = std::max(run.figure, (now - along).Length());
      run.angle = std::max(run.angle, AngleOf(relative.Conjugated() * (a->GetRotation().Conjugated() * b->GetRotation())));
    }
    const std::vector<uint8_t> bytes = Snapshot(world);
    run.snapshot.insert(run.snapshot.end(), bytes.begin(), bytes.end());
  }
  return run;
}

inline HeldJointRun RunSliderScene(Qorvik::JobSystem* jobs) {
  using namespace Qorvik;
  using namespace held_scene;
  using namespace held_detail;
  HeldJointRun run;
  PhysicsSystem world;
  world.Init(4, nullptr, nullptr);
  Body* anchor = Add(world, new SphereShape(0.1f), Vec3(0, kSliderAnchorY, 0), EMotionType::Static);
  Body* box = Add(world, new BoxShape(Vec3::sReplicate(kSliderHalf), 0.05f, 1000.0f), Vec3::sZero(),
                  EMotionType::Dynamic, Vec3(0, kSliderSpeed, 0));
  SliderConstraintSettings s;
  s.mAutoDetectPoint = true;
  s.mSliderAxis1 = s.mSliderAxis2 = Vec3(0, 1, 0);
  s.mNormalAxis1 = s.mNormalAxis2 = Vec3(1, 0, 0);
  s.mLimitsMin = -kSliderLimit;
  s.mLimitsMax = kSliderLimit;
  Ref<SliderConstraint> slider = new SliderConstraint(*anchor, *box, s);
  world.AddConstraint(slider.GetPtr());
  run.figure = -kSliderLimit;
  for (int step = 0; step < kSliderSteps; ++step) {
    world.Update(kTick, 1, nullptr, jobs);
    run.figure = std::max(run.figure, slider->ComputeCurrentPosition());
  }
  run.snapshot = Snapshot(world);
  return run;
}

// Where the chain's point joints sit.
enum class ChainJoints { AtCentres, Midway };

inline HeldJointRun RunChainScene(Qorvik::JobSystem* jobs, ChainJoints joints = ChainJoints::AtCentres) {
  using namespace Qorvik;
  using namespace held_scene;
  using namespace held_detail;
  HeldJointRun run;
  PhysicsSystem world;
  world.Init(kChainLinks + 1, nullptr, nullptr);
  Ref<Shape> sphere = new SphereShape(kChainRadius);
  Body* previous = Add(world, sphere.GetPtr(), Vec3(0, kChainHeight, 0), EMotionType::Static);
  std::vector<Ref<PointConstraint>> links;
  for (int i = 1; i <= kChainLinks; ++i) {
    Body* link = Add(world, sphere.GetPtr(), Vec3(kChainSpacing * float(i), kChainHeight, 0), EMotionType::Dynamic);
    PointConstraintSettings s;
    const float at = joints == ChainJoints::Midway ? float(i) - 0.5f : float(i - 1);
    s.mPoint1 = s.mPoint2 = Vec3(kChainSpacing * at, kChainHeight, 0);
    links.push_back(new PointConstraint(*previous, *link, s));
    world.AddConstraint(links.back().GetPtr());
    previous = link;
  }
  for (int step = 0; step < kChainSteps; ++step) {
    world.Update(kTick, 1, nullptr, jobs);
    for (const Ref<PointConstraint>& link : links) {
      Body *b1 = nullptr, *b2 = nullptr;
      link->GetBodies(b1, b2);
      run.figure = std::max(
          run.figure, (AnchorOf(*b2, link->GetLocalPoint2()) - AnchorOf(*b1, link->GetLocalPoint1())).Length());
    }
  }
  run.snapshot = Snapshot(world);
  return run;
}

inline HeldJointRun RunRodScene(Qorvik::JobSystem* jobs) {
  using namespace Qorvik;
  using namespace held_scene;
  using namespace held_detail;
  HeldJointRun run;
  PhysicsSystem world;
  world.Init(4, nullptr, nullptr);
  Ref<Shape> sphere = new SphereShape(kRodRadius);
  const Vec3 pivot(0, kRodHeight, 0), start(kRodLength, kRodHeight, 0);
  Body* anchor = Add(world, sphere.GetPtr(), pivot, EMotionType::Static);
  Body* ball = Add(world, sphere.GetPtr(), start, EMotionType::Dynamic, Vec3(0, 0, kRodSpeed));
  DistanceConstraintSettings s;
  s.mPoint1 = pivot;
  s.mPoint2 = start;
  world.AddConstraint(new DistanceConstraint(*anchor, *ball, s));
  for (int step = 0; step < kRodSteps; ++step) {
    world.Update(kTick, 1, nullptr, jobs);
    run.figure = std::max(run.figure, std::fabs((ball->GetPosition() - pivot).Length() - kRodLength));
  }
  run.snapshot = Snapshot(world);
  return run;
}

}  // namespace physics_test
