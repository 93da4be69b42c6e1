// The box pile of the threaded contact suite and the solver benchmarks: a
// cube of n × n × n boxes of half extent 0.5 with centres 0.99 apart (so
// each box presses into its neighbours), every box turned a little by a
// rotation from a fixed linear congruential sequence, on a static ground.
//
//   PhysicsSystem world;  world.Init(1100, nullptr, nullptr);
//   physics_test::BuildBoxPile(world, 10);              // 1000 boxes
//   physics_test::RunPilePasses(world, jobs);          // the passes once
#pragma once

#include <cstdint>

#include "physics/body/BodyCreationSettings.h"
#include "physics/core/Trig.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSystem.h"

namespace physics_test {

// Numerical Recipes' constants; the top 24 bits as a float in [0, 1).
class PileLcg {
 public:
  explicit PileLcg(uint32_t seed) : mState(seed) {}
  float Next() {
    mState = mState * 1664525u + 1013904223u;
    return float(mState >> 8) * (1.0f / 16777216.0f);
  }

 private:
  uint32_t mState;
};

inline void BuildBoxPile(Qorvik::PhysicsSystem& world, uint32_t n) {
  using namespace Qorvik;
  Ref<Shape> box = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
  world.CreateAndAddBody(BodyCreationSettings(new BoxShape(Vec3(60.0f, 0.5f, 60.0f), 0.05f, 1000.0f),
                                              Vec3(0, -0.5f, 0), Quat::sIdentity(), EMotionType::Static, 0),
                         true);
  PileLcg lcg(42);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t z = 0; z < n; ++z)
      for (uint32_t x = 0; x < n; ++x) {
        // An axis from the sequence and an angle up to 0.1 rad.
        Vec3 axis(lcg.Next() - 0.5f, lcg.Next() - 0.5f, lcg.Next() - 0.5f);
        axis = axis.Normalized();
        float s = 0.0f, c = 1.0f;
        SinCos(0.05f * lcg.Next(), s, c);
        const Quat q = Quat(axis.x * s, axis.y * s, axis.z * s, c).Normalized();
        const Vec3 at(0.99f * float(x), 0.49f + 0.99f * float(y), 0.99f * float(z));
        BodyCreationSettings settings(box.GetPtr(), at, q, EMotionType::Dynamic, 0);
        world.CreateAndAddBody(settings, true);
      }
}

// The passes of one collision step over the pile: narrow phase, contact
// stage, colours, velocity integration, warm start, eight velocity passes
// (biased and relax in turn) with the position integration after the
// fourth, position iterations. check(name) runs after
// each pass.
template <class Check>
void RunPilePasses(Qorvik::PhysicsSystem& world, Qorvik::JobSystem* jobs, Check check) {
  const float h = 1.0f / 240.0f;
  world.OptimizeBroadPhase();
  world.FindCollisions(4.0f * h, jobs);
  check("FindCollisions");
  world.ProcessContacts(h);
  check("ProcessContacts");
  world.BuildConstraintColors();
  check("BuildConstraintColors");
  world.IntegrateVelocities(h, jobs);
  world.WarmStartContacts(jobs);
  check("WarmStartContacts");
  for (int i = 0; i < 8; ++i) {
    world.SolveVelocitySubstep(h, i % 2 == 0, jobs);
    if (i == 3) world.IntegratePositions(h, jobs);
  }
  check("SolveVelocitySubstep");
  world.SolvePositions(jobs);
  check("SolvePositions");
}

}  // namespace physics_test
