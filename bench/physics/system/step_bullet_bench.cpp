// The falling pile side by side with Bullet in one process (this benchmark
// also holds step_bench.cpp, whose BM_PileStep is our step): the same boxes
// at the same poses over the same ground, friction 0.6, no restitution,
// density 1000, stepped 300 times at 1/60 s with one step each on Bullet's
// single-threaded discrete world, with its sleeping (argument 1) and
// without (argument 0). Built only where Debian's libbullet-dev is
// installed.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "bench/physics/step_timing.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/system/box_pile.h"

namespace {

struct BulletWorld {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
  btBoxShape ground{btVector3(60.0f, 0.5f, 60.0f)};
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  // The pile's bodies as our builder places them, static ones first.
  BulletWorld(uint32_t nx, uint32_t ny, uint32_t nz, bool sleeping) {
    world.setGravity(btVector3(0, -9.81f, 0));
    Qorvik::PhysicsSystem pile;
    pile.Init(nx * ny * nz + 1, nullptr, nullptr);
    physics_test::BuildFallingPile(pile, nx, ny, nz);
    btVector3 inertia(0, 0, 0);
    box.calculateLocalInertia(1000.0f, inertia);
    for (const Qorvik::Body* b : pile.GetBodyManager().GetBodies()) {
      if (b == nullptr) continue;
      const Qorvik::Vec3& p = b->GetPosition();
      const Qorvik::Quat& q = b->GetRotation();
      const bool isStatic = b->IsStatic();
      states.push_back(std::make_unique<btDefaultMotionState>(
          btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z))));
      btRigidBody::btRigidBodyConstructionInfo info(isStatic ? 0.0f : 1000.0f, states.back().get(),
                                                    isStatic ? static_cast<btCollisionShape*>(&ground) : &box,
                                                    isStatic ? btVector3(0, 0, 0) : inertia);
      info.m_friction = 0.6f;
      info.m_restitution = 0.0f;
      bodies.push_back(std::make_unique<btRigidBody>(info));
      if (!sleeping) bodies.back()->setActivationState(DISABLE_DEACTIVATION);
      world.addRigidBody(bodies.back().get());
    }
  }
  ~BulletWorld() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
};

void BM_PileStepBullet(benchmark::State& state) {
  physics_bench::StepTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    auto bullet = std::make_unique<BulletWorld>(10, 10, 10, state.range(0) != 0);
    state.ResumeTiming();
    times.Run(300, [&] { bullet->world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f); });
    state.PauseTiming();
    bullet.reset();
    state.ResumeTiming();
  }
  times.Report(state);
}
BENCHMARK(BM_PileStepBullet)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
