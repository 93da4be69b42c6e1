// The scenes of the held-joint table side by side with Bullet in one process:
// the same bodies at the same poses and speeds, densities 1000 kg/m³,
// friction 0.6 as Qorvik combines it (Bullet multiplies the two bodies'
// values, so each gets the square root), no restitution, each engine's own
// default damping; Bullet's discrete world steps 1/60 s in four substeps of
// 1/240 s with its default ten iterations. Each benchmark runs its scene once
// and reports its figure beside the target, and the time per step. Bullet
// has no rigid distance joint, so the rod runs in Qorvik alone. Built only
// where Debian's libbullet-dev is installed.
//   BM_HeldJoint<Scene>/0: Qorvik; /1: Bullet. BM_HeldJointChainMidway is the
//   harder chain, joined midway between the centres.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/physics/constraints/held_joint_scenes.h"

namespace {

using namespace physics_test::held_scene;

constexpr float kDensity = 1000.0f;
const float kBulletFriction = std::sqrt(0.6f);

struct BulletWorld {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;

  BulletWorld() { world.setGravity(btVector3(0, -9.81f, 0)); }
  ~BulletWorld() {
    for (auto& j : joints) world.removeConstraint(j.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }

  // A body of the shape at `at`; static when volume is 0.
  btRigidBody* Add(btCollisionShape* shape, float volume, const btVector3& at, const btVector3& velocity = btVector3(0, 0, 0),
                   const btVector3& spin = btVector3(0, 0, 0)) {
    const float mass = kDensity * volume;
    btVector3 inertia(0, 0, 0);
    if (mass > 0.0f) shape->calculateLocalInertia(mass, inertia);
    states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
    btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
    info.m_friction = kBulletFriction;
    info.m_restitution = 0.0f;
    bodies.push_back(std::make_unique<btRigidBody>(info));
    btRigidBody* body = bodies.back().get();
    body->setLinearVelocity(velocity);
    body->setAngularVelocity(spin);
    body->setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(body);
    return body;
  }
  btCollisionShape* Keep(btCollisionShape* shape) {
    shapes.emplace_back(shape);
    return shape;
  }
  void Join(btTypedConstraint* joint) {
    joints.emplace_back(joint);
    world.addConstraint(joint);
  }
  void Step() { world.stepSimulation(kTick, 4, kTick / 4.0f); }
};

float BoxVolume(float half) { return 8.0f * half * half * half; }
float SphereVolume(float r) { return 4.0f / 3.0f * 3.14159265f * r * r * r; }

btVector3 Point(const btRigidBody& body, const btVector3& local) { return body.getWorldTransform() * local; }

struct Figures {
  float figure = 0.0f, angle = 0.0f;
  double msPerStep = 0.0;
};

Figures BulletWeld() {
  Figures f;
  for (float height : kWeldHeights) {
    BulletWorld w;
    w.Add(w.Keep(new btBoxShape(btVector3(kFloorHalf, 0.5f, kFloorHalf))), 0.0f, btVector3(0, -0.5f, 0));
    btCollisionShape* box = w.Keep(new btBoxShape(btVector3(kWeldHalf, kWeldHalf, kWeldHalf)));
    const btVector3 spin(0, 0, kWeldSpin), offset(kWeldHalf, 0, 0), speed(kWeldSpeed, 0, 0);
    btRigidBody* a = w.Add(box, BoxVolume(kWeldHalf), btVector3(-kWeldHalf, height, 0), speed + spin.cross(-offset), spin);
    btRigidBody* b = w.Add(box, BoxVolume(kWeldHalf), btVector3(kWeldHalf, height, 0), speed + spin.cross(offset), spin);
    btTransform inA(btQuaternion::getIdentity(), offset), inB(btQuaternion::getIdentity(), -offset);
    w.Join(new btFixedConstraint(*a, *b, inA, inB));
    const btVector3 along = a->getWorldTransform().getBasis().transpose() * (b->getCenterOfMassPosition() - a->getCenterOfMassPosition());
    for (int step = 0; step < kWeldSteps; ++step) {
      w.Step();
      const btMatrix3x3 basisA = a->getWorldTransform().getBasis();
      const btVector3 now = basisA.transpose() * (b->getCenterOfMassPosition() - a->getCenterOfMassPosition());
      f.figure = std::max(f.figure, float((now - along).length()));
      const btQuaternion relative = a->getOrientation().inverse() * b->getOrientation();
      const float vector = std::min(1.0f, float(btVector3(relative.x(), relative.y(), relative.z()).length()));
      f.angle = std::max(f.angle, 2.0f * std::asin(vector));
    }
  }
  return f;
}

Figures BulletSlider() {
  Figures f;
  BulletWorld w;
  btRigidBody* anchor = w.Add(w.Keep(new btSphereShape(0.1f)), 0.0f, btVector3(0, kSliderAnchorY, 0));
  btRigidBody* box = w.Add(w.Keep(new btBoxShape(btVector3(kSliderHalf, kSliderHalf, kSliderHalf))),
                           BoxVolume(kSliderHalf), btVector3(0, 0, 0), btVector3(0, kSliderSpeed, 0));
  // Bullet slides along its frames' x: turned onto +y, at the midpoint.
  const btQuaternion xToY(btVector3(0, 0, 1), 1.5707963f);
  const float mid = 0.5f * kSliderAnchorY;
  btTransform inA(xToY, btVector3(0, mid - kSliderAnchorY, 0)), inB(xToY, btVector3(0, mid, 0));
  auto* slider = new btSliderConstraint(*anchor, *box, inA, inB, true);
  slider->setLowerLinLimit(-kSliderLimit);
  slider->setUpperLinLimit(kSliderLimit);
  slider->setLowerAngLimit(0.0f);
  slider->setUpperAngLimit(0.0f);
  w.Join(slider);
  f.figure = -kSliderLimit;
  for (int step = 0; step < kSliderSteps; ++step) {
    w.Step();
    f.figure = std::max(f.figure, float(box->getCenterOfMassPosition().y()));
  }
  return f;
}

Figures BulletChain(physics_test::ChainJoints joints) {
  Figures f;
  BulletWorld w;
  btCollisionShape* sphere = w.Keep(new btSphereShape(kChainRadius));
  btRigidBody* previous = w.Add(sphere, 0.0f, btVector3(0, kChainHeight, 0));
  struct Link {
    btRigidBody *a, *b;
    btVector3 inA, inB;
  };
  std::vector<Link> links;
  // From the centre of the one above, or midway between the two.
  const bool midway = joints == physics_test::ChainJoints::Midway;
  const btVector3 inA(midway ? 0.5f * kChainSpacing : 0.0f, 0, 0), inB(inA.x() - kChainSpacing, 0, 0);
  for (int i = 1; i <= kChainLinks; ++i) {
    btRigidBody* link = w.Add(sphere, SphereVolume(kChainRadius), btVector3(kChainSpacing * float(i), kChainHeight, 0));
    w.Join(new btPoint2PointConstraint(*previous, *link, inA, inB));
    links.push_back({previous, link, inA, inB});
    previous = link;
  }
  for (int step = 0; step < kChainSteps; ++step) {
    w.Step();
    for (const Link& l : links) f.figure = std::max(f.figure, float((Point(*l.b, l.inB) - Point(*l.a, l.inA)).length()));
  }
  return f;
}

// A scene's figures, and its time per step over the whole scene: its worlds
// built, stepped and measured, for both engines alike (Qorvik's scenes are
// the test table's, which build, step and measure in one call).
template <class Scene>
Figures TimedScene(Scene scene, int steps) {
  const auto t0 = std::chrono::steady_clock::now();
  Figures f = scene();
  f.msPerStep = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / steps;
  return f;
}

template <class Run>
Figures QorvikScene(Run run) {
  const physics_test::HeldJointRun r = run(nullptr);
  Figures f;
  f.figure = r.figure;
  f.angle = r.angle;
  return f;
}

void Report(benchmark::State& state, const Figures& f, float target) {
  state.counters["figure"] = f.figure;
  if (f.angle > 0.0f) state.counters["angle_rad"] = f.angle;
  state.counters["target"] = target;
  state.counters["ms_per_step"] = f.msPerStep;
}

void BM_HeldJointWeld(benchmark::State& state) {
  for (auto _ : state) {
    const int steps = kWeldSteps * int(std::size(kWeldHeights));
    const Figures f = state.range(0) == 0 ? TimedScene([] { return QorvikScene(physics_test::RunWeldScene); }, steps)
                                          : TimedScene(BulletWeld, steps);
    Report(state, f, 0.005f);
  }
}
void BM_HeldJointSlider(benchmark::State& state) {
  for (auto _ : state)
    Report(state,
           state.range(0) == 0 ? TimedScene([] { return QorvikScene(physics_test::RunSliderScene); }, kSliderSteps)
                               : TimedScene(BulletSlider, kSliderSteps),
           0.505f);
}
void Chain(benchmark::State& state, physics_test::ChainJoints joints) {
  for (auto _ : state)
    Report(state,
           state.range(0) == 0
               ? TimedScene(
                     [&] {
                       return QorvikScene(
                           [&](Qorvik::JobSystem* jobs) { return physics_test::RunChainScene(jobs, joints); });
                     },
                     kChainSteps)
               : TimedScene([&] { return BulletChain(joints); }, kChainSteps),
           0.02f);
}
void BM_HeldJointChain(benchmark::State& state) { Chain(state, physics_test::ChainJoints::AtCentres); }
// The harder chain, joined midway: not a row of the table.
void BM_HeldJointChainMidway(benchmark::State& state) { Chain(state, physics_test::ChainJoints::Midway); }
void BM_HeldJointRod(benchmark::State& state) {
  for (auto _ : state)
    Report(state, TimedScene([] { return QorvikScene(physics_test::RunRodScene); }, kRodSteps), 0.001f);
}
BENCHMARK(BM_HeldJointWeld)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldJointSlider)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldJointChain)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldJointChainMidway)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldJointRod)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
