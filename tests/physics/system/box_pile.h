// The box piles of the threaded suites, the pile tool and the benchmarks.
// The pressed pile: a cube of n × n × n boxes of half extent 0.5 with
// centres 0.99 apart (so each box presses into its neighbours), for the
// contact passes. The falling pile: nx × ny × nz boxes of half extent 0.5
// with centres 1.1 apart, the lowest layer 1 m above the ground, for whole
// steps. In both every box is turned a little by a rotation from a fixed
// linear congruential sequence, over a static ground whose top is y = 0.
//
//   PhysicsSystem world;  world.Init(1100, nullptr, nullptr);
//   physics_test::BuildBoxPile(world, 10);              // 1000 boxes
//   physics_test::RunPilePasses(world, jobs);          // the passes once
//   physics_test::BuildFallingPile(other, 10, 10, 10);  // then other.Update(...)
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
  // A unit axis of three draws in [-0.5, 0.5), one per statement and z
  // first: the order in which a call's arguments are evaluated is the
  // compiler's choice, and the piles' hashes were made with z, y, x.
  Qorvik::Vec3 NextAxis() {
    const float z = Next() - 0.5f;
    const float y = Next() - 0.5f;
    const float x = Next() - 0.5f;
    return Qorvik::Vec3(x, y, z).Normalized();
  }

 private:
  uint32_t mState;
};

// nx × ny × nz unit boxes, x fastest, then z, then y, each at at(x, y, z)
// and turned about an axis from the sequence by up to 0.1 rad (or square to
// the axes when not `turned`); first the static ground, 120 wide, its top
// at y = 0.
template <class At>
void BuildPile(Qorvik::PhysicsSystem& world, uint32_t nx, uint32_t ny, uint32_t nz, const At& at, uint32_t seed = 42,
               bool turned = true) {
  using namespace Qorvik;
  Ref<Shape> box = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
  world.CreateAndAddBody(BodyCreationSettings(new BoxShape(Vec3(60.0f, 0.5f, 60.0f), 0.05f, 1000.0f),
                                              Vec3(0, -0.5f, 0), Quat::sIdentity(), EMotionType::Static, 0),
                         true);
  PileLcg lcg(seed);
  for (uint32_t y = 0; y < ny; ++y)
    for (uint32_t z = 0; z < nz; ++z)
      for (uint32_t x = 0; x < nx; ++x) {
        const Vec3 axis = lcg.NextAxis();
        float s = 0.0f, c = 1.0f;
        SinCos(0.05f * lcg.Next(), s, c);
        const Quat q = turned ? Quat(axis.x * s, axis.y * s, axis.z * s, c).Normalized() : Quat::sIdentity();
        BodyCreationSettings settings(box.GetPtr(), at(float(x), float(y), float(z)), q, EMotionType::Dynamic, 0);
        world.CreateAndAddBody(settings, true);
      }
}

inline void BuildBoxPile(Qorvik::PhysicsSystem& world, uint32_t n) {
  BuildPile(world, n, n, n, [](float x, float y, float z) {
    return Qorvik::Vec3(0.99f * x, 0.49f + 0.99f * y, 0.99f * z);
  });
}

// Where the falling pile's boxes start and how they are turned: the centres'
// spacing across and up, the lowest centre's height, a shift along x per
// layer (a leaning pile), the rotations' seed and whether there are any. The
// defaults give the pile of the suites and benchmarks.
struct FallingPileLayout {
  float pitch = 1.1f;
  float layer = 1.1f;
  float lift = 1.5f;
  float lean = 0.0f;
  uint32_t seed = 42;
  bool turned = true;
};

// The falling pile, centred over the origin, ny layers high: (10, 10, 10)
// is the thousand-box scene, (20, 10, 20) the four-thousand-box one of 20 by
// 20 boxes in 10 layers. The world needs room for nx · ny · nz + 1 bodies.
inline void BuildFallingPile(Qorvik::PhysicsSystem& world, uint32_t nx, uint32_t ny, uint32_t nz,
                             const FallingPileLayout& layout = {}) {
  const float x0 = -0.5f * layout.pitch * float(nx - 1), z0 = -0.5f * layout.pitch * float(nz - 1);
  BuildPile(
      world, nx, ny, nz,
      [x0, z0, &layout](float x, float y, float z) {
        return Qorvik::Vec3(x0 + layout.pitch * x + layout.lean * y, layout.lift + layout.layer * y,
                            z0 + layout.pitch * z);
      },
      layout.seed, layout.turned);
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
  world.ProcessContacts(h, jobs);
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
