// Nanoseconds per joint and operation of the basic joints, 10,000 of them
// in four kinds of 2,500: a point chain and a hinge chain hanging from a
// static body, welded pairs and ropes from a static body to their loads.
// Each operation (set-up, warm start, biased velocity iteration, position
// iteration) runs over one kind in the world's way: the joints in two
// colours (even and odd, so no two joints of a colour share a dynamic body),
// the colours in turn as the world's passes run them (ParallelPhases), on
// 1 thread or on 8 (the caller and 7 workers). Arg(1) and Arg(8) give the
// thread count. A whole tick of the passes over all of them, on 1 to 8
// threads, shows the scaling of a real step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/BasicConstraints.h"
#include "physics/core/CoreJobs.h"
#include "tests/physics/constraint_driver.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;

namespace {

constexpr int kPerKind = 2500;
constexpr float kDt = 1.0f / 240.0f;

enum Kind { kPointChain, kHingeChain, kWelds, kRopes, kKinds };

struct Joints {
  BodyManager bodies;
  std::vector<Ref<Constraint>> held;
  std::vector<Constraint*> kinds[kKinds];

  Joints() {
    bodies.Init(4 * 2 * kPerKind + 8);
    physics_test::TestRandom random(10000);
    auto body = [&](EMotionType type, const Vec3& at) {
      return physics_test::MakeBody(bodies, type, at, random.Uniform(0.5f, 3.0f), EAllowedDOFs::All,
                                    random.Rotation());
    };
    for (int kind = 0; kind < kKinds; ++kind) {
      const float x = float(kind) * 20.0f;
      Body* top = body(EMotionType::Static, Vec3(x, 0, 0));
      Body* previous = top;
      for (int i = 0; i < kPerKind; ++i) {
        const Vec3 at(x + float(i % 50) * 0.01f, -1.0f - float(i) * 1.0f, float(i / 50) * 0.01f);
        Constraint* joint = nullptr;
        switch (kind) {
          case kPointChain: {
            Body* link = body(EMotionType::Dynamic, at);
            PointConstraintSettings s;
            s.mPoint1 = s.mPoint2 = at + Vec3(0, 0.5f, 0);
            joint = new PointConstraint(*previous, *link, s);
            previous = link;
            break;
          }
          case kHingeChain: {
            Body* link = body(EMotionType::Dynamic, at);
            HingeConstraintSettings s;
            s.mPoint1 = s.mPoint2 = at + Vec3(0, 0.5f, 0);
            s.mHingeAxis1 = s.mHingeAxis2 = Vec3(0, 0, 1);
            s.mLimitsMin = -0.5f;
            s.mLimitsMax = 0.5f;
            s.mMaxFrictionTorque = 0.1f;
            joint = new HingeConstraint(*previous, *link, s);
            previous = link;
            break;
          }
          case kWelds: {
            Body* a = body(EMotionType::Dynamic, at);
            Body* b = body(EMotionType::Dynamic, at + Vec3(1, 0, 0));
            FixedConstraintSettings s;
            s.mAutoDetectPoint = true;
            joint = new FixedConstraint(*a, *b, s);
            break;
          }
          default: {
            Body* load = body(EMotionType::Dynamic, at + random.InBox(0.5f));
            DistanceConstraintSettings s;
            s.mPoint1 = top->GetPosition();
            s.mPoint2 = load->GetPosition();
            s.mMinDistance = 0.0f;
            s.mMaxDistance = float(i) * 0.999f + 0.5f;  // most of them taut
            joint = new DistanceConstraint(*top, *load, s);
          }
        }
        held.push_back(joint);
        kinds[kind].push_back(joint);
      }
    }
    // A few ticks so that motion, impulses and active limits are typical.
    std::vector<Constraint*> all;
    for (const auto& k : kinds) all.insert(all.end(), k.begin(), k.end());
    PhysicsSettings settings;
    for (int tick = 0; tick < 3; ++tick) physics_test::StepJoints(bodies, all, settings);
  }
};

Joints& World() {
  static Joints joints;
  return joints;
}

// fn over the joints of one kind, even ones first, then odd ones.
template <class Fn>
void InColours(const std::vector<Constraint*>& joints, JobSystem* jobs, Fn fn) {
  const uint32_t sizes[2] = {uint32_t(joints.size() + 1) / 2, uint32_t(joints.size()) / 2};
  ParallelPhases(jobs, sizes, 2, 256, [&](uint32_t colour, uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) fn(*joints[2 * i + colour]);
  });
}

template <class Fn>
void Run(benchmark::State& state, Kind kind, Fn fn) {
  const std::vector<Constraint*>& joints = World().kinds[kind];
  std::unique_ptr<JobSystemThreadPool> pool;
  if (state.range(0) > 1) pool = std::make_unique<JobSystemThreadPool>(uint32_t(state.range(0) - 1));
  for (auto _ : state) InColours(joints, pool.get(), fn);
  state.counters["ns_per_joint"] = benchmark::Counter(double(state.iterations()) * double(joints.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Setup(benchmark::State& state, Kind kind) {
  Run(state, kind, [](Constraint& j) { j.SetupVelocityConstraint(kDt); });
}
void WarmStart(benchmark::State& state, Kind kind) {
  // The ratio 1 would add the impulses up iteration after iteration; -1
  // flips them, so every other warm start takes back what the last applied.
  Run(state, kind, [](Constraint& j) { j.WarmStartVelocityConstraint(-1.0f); });
}
void SolveVelocity(benchmark::State& state, Kind kind) {
  Run(state, kind, [](Constraint& j) { benchmark::DoNotOptimize(j.SolveVelocityConstraint(kDt, true)); });
}
void SolvePosition(benchmark::State& state, Kind kind) {
  Run(state, kind, [](Constraint& j) { benchmark::DoNotOptimize(j.SolvePositionConstraint(1.0f / 60.0f, 0.2f)); });
}

#define JOINT_BENCHMARKS(name, kind)                                                                  \
  void BM_##name##Setup(benchmark::State& s) { Setup(s, kind); }                                     \
  void BM_##name##WarmStart(benchmark::State& s) { WarmStart(s, kind); }                             \
  void BM_##name##SolveVelocity(benchmark::State& s) { SolveVelocity(s, kind); }                     \
  void BM_##name##SolvePosition(benchmark::State& s) { SolvePosition(s, kind); }                     \
  BENCHMARK(BM_##name##Setup)->Arg(1)->Arg(8)->UseRealTime();                                         \
  BENCHMARK(BM_##name##WarmStart)->Arg(1)->Arg(8)->UseRealTime();                                     \
  BENCHMARK(BM_##name##SolveVelocity)->Arg(1)->Arg(8)->UseRealTime();                                 \
  BENCHMARK(BM_##name##SolvePosition)->Arg(1)->Arg(8)->UseRealTime();

// One tick of the joint passes over all 10,000 joints as the world runs
// them: set-ups spread over the threads, then per substep a warm start, a
// biased and a relax iteration, then three position iterations, each pass
// over the two colours of all four kinds together (bodies are not moved).
void BM_AllJointsTick(benchmark::State& state) {
  Joints& world = World();
  std::vector<Constraint*> all;
  for (const auto& kind : world.kinds) all.insert(all.end(), kind.begin(), kind.end());
  std::unique_ptr<JobSystemThreadPool> pool;
  if (state.range(0) > 1) pool = std::make_unique<JobSystemThreadPool>(uint32_t(state.range(0) - 1));
  for (auto _ : state) {
    physics_test::driver_detail::ForEachJoint(all, pool.get(), 64, [](Constraint& j) { j.SetupVelocityConstraint(kDt); });
    for (int substep = 0; substep < 4; ++substep) {
      InColours(all, pool.get(), [](Constraint& j) { j.WarmStartVelocityConstraint(1.0f); });
      InColours(all, pool.get(), [](Constraint& j) { j.SolveVelocityConstraint(kDt, true); });
      InColours(all, pool.get(), [](Constraint& j) { j.SolveVelocityConstraint(kDt, false); });
    }
    for (int i = 0; i < 3; ++i)
      InColours(all, pool.get(), [](Constraint& j) { j.SolvePositionConstraint(1.0f / 60.0f, 0.2f); });
  }
  state.counters["ns_per_joint"] = benchmark::Counter(double(state.iterations()) * double(all.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AllJointsTick)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

JOINT_BENCHMARKS(PointChain, kPointChain)
JOINT_BENCHMARKS(HingeChain, kHingeChain)
JOINT_BENCHMARKS(Weld, kWelds)
JOINT_BENCHMARKS(Rope, kRopes)

}  // namespace
