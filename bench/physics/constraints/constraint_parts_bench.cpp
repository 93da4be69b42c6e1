// Nanoseconds per set-up plus one biased velocity solve of each constraint
// part, over 256 pairs of turned, moving dynamic bodies (and the impulse
// application alone of the generic-Jacobian and independent-axis parts).
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdint>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/RotationConstraintParts.h"
#include "tests/physics/constraint_driver.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;

namespace {

constexpr int kPairs = 256;

// Parallel arrays: index i gives the pair's two bodies, arms, unit axis, error and relative
// rotation, so the vectors must stay kPairs long and in step.
struct Pairs {
  BodyManager bodies;
  std::vector<Body*> first, second;
  std::vector<Vec3> arm1, arm2, axis, error;
  std::vector<Quat> relative;

  Pairs() {
    bodies.Init(2 * kPairs);
    // The fixed seed makes the same pairs on each run; a draw added, dropped or moved changes the
    // values drawn after it, and with them what the figures measure.
    physics_test::TestRandom random(7);
    for (int i = 0; i < kPairs; ++i) {
      for (std::vector<Body*>* side : {&first, &second}) {
        // Each draw is its own statement because C++ leaves the evaluation order of call arguments
        // open; drawn inside the MakeBody call, the values could differ between compilers.
        const Vec3 at = random.InBox(10.0f);
        const float mass = random.Uniform(0.5f, 5.0f);
        const Quat rotation = random.Rotation();
        Body* body = physics_test::MakeBody(bodies, EMotionType::Dynamic, at, mass, EAllowedDOFs::All, rotation);
        const Vec3 v = random.InBox(2.0f);
        body->GetMotionProperties()->SetLinearVelocity(v);
        const Vec3 w = random.InBox(2.0f);
        body->GetMotionProperties()->SetAngularVelocity(w);
        side->push_back(body);
      }
      arm1.push_back(random.InBox(0.5f));
      arm2.push_back(random.InBox(0.5f));
      axis.push_back(random.InBox(1.0f).Normalized());
      error.push_back(random.InBox(0.05f));
      relative.push_back(random.Rotation());
    }
  }
};

// Built on the first call and then shared by all the benchmarks. Nothing here integrates
// positions, so the poses stay put, but velocities changed by one benchmark are what the next one
// starts from.
Pairs& World() {
  static Pairs pairs;
  return pairs;
}

const SoftParams kSoft = SoftParamsFromFrequency(60.0f, 2.0f, 1.0f / 240.0f);

template <class Fn>
void Run(benchmark::State& state, Fn fn) {
  Pairs& p = World();
  // One iteration is a sweep over all 256 pairs, which is why the counter below multiplies by
  // kPairs.
  for (auto _ : state)
    for (int i = 0; i < kPairs; ++i) fn(p, i);
  // Rate plus invert gives seconds per part: 1,000 iterations are 256,000 parts, and if they take
  // 0.0256 s the value is 1e-7, which the console prints as 100n.
  state.counters["ns_per_part"] =
      benchmark::Counter(double(state.iterations()) * kPairs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PointPart(benchmark::State& state) {
  // One part serves all the pairs in turn, so each solve relies on the set-up for the same pair
  // just before it.
  PointConstraintPart part;
  Run(state, [&part](Pairs& p, int i) {
    part.CalculateConstraintProperties(p.first[i], p.arm1[i], p.second[i], p.arm2[i]);
    benchmark::DoNotOptimize(part.SolveVelocityConstraint(p.first[i], p.second[i], p.error[i], kSoft, true));
  });
}

void BM_AxisPart(benchmark::State& state) {
  AxisConstraintPart part;
  Run(state, [&part](Pairs& p, int i) {
    part.CalculateConstraintProperties(p.first[i], p.arm1[i], p.second[i], p.arm2[i], p.axis[i], kSoft, p.error[i].x);
    // The widest float range as impulse bounds leaves the solve in effect unclamped, as for a
    // two-sided constraint.
    benchmark::DoNotOptimize(part.SolveVelocityConstraint(p.first[i], p.second[i], -FLT_MAX, FLT_MAX, true));
  });
}

void BM_AxisPartWithSpring(benchmark::State& state) {
  AxisConstraintPart part;
  Run(state, [&part](Pairs& p, int i) {
    // The spring's numbers go in here in place of kSoft; the solve call is the same as in
    // BM_AxisPart, so the two figures can be compared.
    part.CalculateConstraintPropertiesWithSpring(p.first[i], p.arm1[i], p.second[i], p.arm2[i], p.axis[i], 0.0f, 1.0f,
                                                 100.0f, 1.0f / 240.0f, p.error[i].x);
    benchmark::DoNotOptimize(part.SolveVelocityConstraint(p.first[i], p.second[i], -FLT_MAX, FLT_MAX, true));
  });
}

void BM_AnglePart(benchmark::State& state) {
  AngleConstraintPart part;
  Run(state, [&part](Pairs& p, int i) {
    part.CalculateConstraintProperties(p.first[i], p.second[i], p.axis[i], kSoft, p.error[i].x);
    benchmark::DoNotOptimize(part.SolveVelocityConstraint(p.first[i], p.second[i], -FLT_MAX, FLT_MAX, true));
  });
}

void BM_RotationEulerPart(benchmark::State& state) {
  RotationEulerConstraintPart part;
  Run(state, [&part](Pairs& p, int i) {
    part.CalculateConstraintProperties(p.first[i], p.second[i]);
    benchmark::DoNotOptimize(part.SolveVelocityConstraint(p.first[i], p.second[i], p.error[i], kSoft, true));
  });
}

void BM_HingeRotationPart(benchmark::State& state) {
  HingeRotationConstraintPart part;
  Run(state, [&part](Pairs& p, int i) {
    // Tilts the second axis slightly off the first so there is an error to correct: axis (1, 0, 0)
    // with error (0, 0.03, 0) is about 0.03 rad out. This normalisation is inside the timed loop
    // and counts in the figure.
    const Vec3 a2 = (p.axis[i] + p.error[i]).Normalized();
    part.CalculateConstraintProperties(p.first[i], p.axis[i], p.second[i], a2);
    benchmark::DoNotOptimize(part.SolveVelocityConstraint(p.first[i], p.second[i], kSoft, true));
  });
}

// Random relative rotations against tight limits: most set up all three
// angle parts.
void BM_SwingTwistPart(benchmark::State& state) {
  SwingTwistConstraintPart part;
  // Set once, outside the timed loop; only the set-up against these limits is measured.
  part.SetLimits(-0.2f, 0.2f, -0.3f, 0.3f, -0.25f, 0.25f);
  Run(state, [&part](Pairs& p, int i) {
    // The relative rotation is the drawn one, not the one between the two bodies, so the solves do
    // not bring it nearer the limits.
    part.CalculateConstraintProperties(p.first[i], p.second[i], p.relative[i], p.first[i]->GetRotation(), kSoft);
    benchmark::DoNotOptimize(part.SolveVelocityConstraint(p.first[i], p.second[i], true));
  });
}

void BM_GenericJacobianApply(benchmark::State& state) {
  GenericJacobianPart part;
  // Filled in by hand, with no set-up call, so that the loop times ApplyLambda alone.
  part.mLinear1 = Vec3(1, 0, 0);
  part.mLinear2 = Vec3(-1, 0, 0);
  part.mInvI1Angular1 = Vec3(0, 0.1f, 0);
  part.mInvI2Angular2 = Vec3(0, -0.1f, 0);
  // The impulse has the same sign on every pass and nothing takes it back: 1,000 passes add up to
  // 1 per pair, and the speeds stay in the shared world.
  Run(state, [&part](Pairs& p, int i) { part.ApplyLambda(p.first[i], p.second[i], 1e-3f); });
}

void BM_IndependentAxisApply(benchmark::State& state) {
  IndependentAxisConstraintPart part;
  // Unlike the part above, each body has an axis of its own, here at right angles to each other.
  part.mN1 = Vec3(1, 0, 0);
  part.mN2 = Vec3(0, 1, 0);
  part.mInvI1R1xN1 = Vec3(0, 0.1f, 0);
  part.mInvI2R2xN2 = Vec3(0.1f, 0, 0);
  Run(state, [&part](Pairs& p, int i) { part.ApplyLambda(p.first[i], p.second[i], 1e-3f); });
}

}  // namespace

// By default these run in the order registered, so the two apply benchmarks, which keep pushing
// the shared bodies, come after the solving ones.
BENCHMARK(BM_PointPart);
BENCHMARK(BM_AxisPart);
BENCHMARK(BM_AxisPartWithSpring);
BENCHMARK(BM_AnglePart);
BENCHMARK(BM_RotationEulerPart);
BENCHMARK(BM_HingeRotationPart);
BENCHMARK(BM_SwingTwistPart);
BENCHMARK(BM_GenericJacobianApply);
BENCHMARK(BM_IndependentAxisApply);
