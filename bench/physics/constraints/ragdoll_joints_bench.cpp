// The slider, cone, swing-twist and six-DOF joints at work: 64 ragdolls of
// 16 bodies each hanging from one static body by the head, 16 joints a
// ragdoll (neck, shoulders and hips swing-twist; spine, ankles six-DOF;
// elbows, knees and the hang cone; wrists slider). The joints are coloured
// first-fit so that no two of one colour share a dynamic body. Each ragdoll
// is an island of its own (the hook is static), and on several threads the
// world hands such islands out whole: a thread takes a run of ragdolls
// through the whole tick, their joints in colour order, with no barrier
// between passes. On 1 to 8 threads (the caller and n - 1 workers); Arg
// gives the thread count.
//   BM_RagdollTick: one whole tick as the world runs it (the set-ups, then
//     per substep the velocity integration, warm start, a biased iteration,
//     the position integration and a relax iteration, then three position
//     iterations), island by island on several threads and pass by pass on
//     one: ms per tick and ns per joint.
//   BM_RagdollTickByColour: the same tick pass by pass on every thread
//     count, each pass's colours in turn (ParallelPhases: one wake-up of the
//     threads per pass, a barrier after each colour), as the world ran it
//     before it took islands whole; the same bits.
//   BM_<Kind><Operation>: one pass of one operation over that kind's joints,
//     ns per joint.
//   BM_RagdollsStand: 600 ticks of fresh ragdolls on one thread, the worst
//     joint error seen after any tick (anchors apart, or a wrist off its
//     slide or past its limits), in metres.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/AdvancedConstraints.h"
#include "physics/constraints/BasicConstraints.h"
#include "physics/core/CoreJobs.h"
#include "tests/physics/constraint_driver.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;

namespace {

constexpr int kRagdolls = 64;
constexpr int kBodies = 16;
constexpr float kTick = 1.0f / 60.0f;
constexpr uint32_t kSubSteps = 4;
constexpr float kDt = kTick / float(kSubSteps);

enum Kind { kSlider, kCone, kSwingTwist, kSixDOF, kKinds };

// Body offsets of one ragdoll from its head, and the joints: parent (-1 for
// the static body), child, kind.
const Vec3 cOffsets[kBodies] = {
    {0, -1.6f, 0},     {0, -1.2f, 0},     {0, -0.8f, 0},     {0, 0, 0},        // pelvis, spine, chest, head
    {-0.4f, -0.7f, 0}, {-0.7f, -0.7f, 0}, {-1.0f, -0.7f, 0},                    // left arm
    {0.4f, -0.7f, 0},  {0.7f, -0.7f, 0},  {1.0f, -0.7f, 0},                     // right arm
    {-0.2f, -2.0f, 0}, {-0.2f, -2.5f, 0}, {-0.2f, -2.9f, 0.1f},                 // left leg
    {0.2f, -2.0f, 0},  {0.2f, -2.5f, 0},  {0.2f, -2.9f, 0.1f}};                 // right leg
const struct {
  int parent, child;
  Kind kind;
} cJoints[] = {{-1, 3, kCone},       {0, 1, kSixDOF},      {1, 2, kSixDOF},      {2, 3, kSwingTwist},
               {2, 4, kSwingTwist},  {4, 5, kCone},        {5, 6, kSlider},      {2, 7, kSwingTwist},
               {7, 8, kCone},        {8, 9, kSlider},      {0, 10, kSwingTwist}, {10, 11, kCone},
               {11, 12, kSixDOF},    {0, 13, kSwingTwist}, {13, 14, kCone},      {14, 15, kSixDOF}};
constexpr size_t kJointsPerRagdoll = std::size(cJoints);

Constraint* MakeJoint(Kind kind, Body& parent, Body& child, const Vec3& at, const Vec3& along) {
  switch (kind) {
    case kSlider: {
      SliderConstraintSettings s;
      s.mAutoDetectPoint = true;
      s.mSliderAxis1 = along;
      s.mNormalAxis1 = Vec3(0, 0, 1);
      s.mLimitsMin = -0.05f;
      s.mLimitsMax = 0.05f;
      s.mMaxFrictionForce = 5.0f;
      return new SliderConstraint(parent, child, s);
    }
    case kCone: {
      ConeConstraintSettings s;
      s.mPoint1 = s.mPoint2 = at;
      s.mTwistAxis1 = s.mTwistAxis2 = along;
      s.mHalfConeAngle = 0.6f;
      return new ConeConstraint(parent, child, s);
    }
    case kSwingTwist: {
      SwingTwistConstraintSettings s;
      s.mPoint1 = s.mPoint2 = at;
      s.mTwistAxis1 = s.mTwistAxis2 = along;
      s.mPlaneAxis1 = s.mPlaneAxis2 = Vec3(0, 0, 1);
      s.mNormalHalfConeAngle = 0.8f;
      s.mPlaneHalfConeAngle = 0.5f;
      s.mTwistMinAngle = -0.3f;
      s.mTwistMaxAngle = 0.3f;
      s.mMaxFrictionTorque = 0.5f;
      return new SwingTwistConstraint(parent, child, s);
    }
    default: {
      SixDOFConstraintSettings s;
      s.mPoint1 = s.mPoint2 = at;
      s.mAxisX1 = s.mAxisX2 = along;
      for (int axis = 0; axis < 3; ++axis) s.mAxisModes[axis] = SixDOFConstraintSettings::cFixed;
      for (int axis = 3; axis < 6; ++axis) {
        s.mAxisModes[axis] = SixDOFConstraintSettings::cLimited;
        s.mLimitMin[axis] = -0.4f;
        s.mLimitMax[axis] = 0.4f;
      }
      return new SixDOFConstraint(parent, child, s);
    }
  }
}

struct Ragdolls {
  BodyManager bodies;
  PhysicsSettings settings;
  std::vector<Ref<Constraint>> held;
  std::vector<Constraint*> all;
  std::vector<Constraint*> kinds[kKinds];
  // Joints by colour, within one no two sharing a dynamic body; and the
  // same colours for each kind alone.
  using Colours = std::vector<std::vector<Constraint*>>;
  Colours colours;
  Colours kindColours[kKinds];
  // Ragdoll after ragdoll: its bodies, and its joints in colour order.
  std::vector<Body*> parts;
  std::vector<Constraint*> islandJoints;

  Ragdolls() {
    bodies.Init(kRagdolls * kBodies + 1);
    physics_test::TestRandom random(45);
    Body* hook = physics_test::MakeBody(bodies, EMotionType::Static, Vec3(0, 10, 0));
    for (int r = 0; r < kRagdolls; ++r) {
      const Vec3 head(float(r % 8) * 3.0f, 10.0f, float(r / 8) * 3.0f);
      Body* part[kBodies];
      for (int b = 0; b < kBodies; ++b)
        part[b] = physics_test::MakeBody(bodies, EMotionType::Dynamic, head + cOffsets[b] + random.InBox(0.02f),
                                         random.Uniform(1.0f, 8.0f));
      parts.insert(parts.end(), part, part + kBodies);
      for (const auto& j : cJoints) {
        Body& parent = j.parent < 0 ? *hook : *part[j.parent];
        const Vec3 from = j.parent < 0 ? head + Vec3(0, 0.3f, 0) : part[j.parent]->GetPosition();
        const Vec3 to = part[j.child]->GetPosition();
        const Vec3 at = j.parent < 0 ? from : (from + to) * 0.5f;
        Constraint* joint = MakeJoint(j.kind, parent, *part[j.child], at, (to - from).Normalized());
        held.push_back(joint);
        all.push_back(joint);
        kinds[j.kind].push_back(joint);
      }
    }
    Colour(hook);
    std::map<const Constraint*, size_t> place;
    for (size_t i = 0; i < all.size(); ++i) place[all[i]] = i;
    std::vector<std::vector<Constraint*>> byRagdoll(kRagdolls);
    for (const std::vector<Constraint*>& colour : colours)
      for (Constraint* joint : colour) byRagdoll[place[joint] / kJointsPerRagdoll].push_back(joint);
    for (const std::vector<Constraint*>& joints : byRagdoll)
      islandJoints.insert(islandJoints.end(), joints.begin(), joints.end());
    // A second of hanging, so that motion, impulses and active limits are typical.
    for (int tick = 0; tick < 60; ++tick) Tick(nullptr);
  }

  void Colour(const Body* hook) {
    std::vector<std::vector<const Body*>> used;
    for (Constraint* joint : all) {
      Body *a = nullptr, *b = nullptr;
      joint->GetBodies(a, b);
      size_t c = 0;
      for (; c < colours.size(); ++c) {
        bool clash = false;
        for (const Body* u : used[c]) clash |= (u == a && a != hook) || (u == b && b != hook);
        if (!clash) break;
      }
      if (c == colours.size()) {
        colours.emplace_back();
        used.emplace_back();
      }
      colours[c].push_back(joint);
      used[c].push_back(a);
      used[c].push_back(b);
    }
    for (const std::vector<Constraint*>& colour : colours)
      for (int kind = 0; kind < kKinds; ++kind) {
        kindColours[kind].emplace_back();
        for (Constraint* joint : colour)
          if (joint->GetSubType() == kinds[kind].front()->GetSubType()) kindColours[kind].back().push_back(joint);
      }
  }

  // fn over the joints, colour by colour.
  template <class Fn>
  static void InColours(JobSystem* jobs, const Colours& colours, Fn fn) {
    std::vector<uint32_t> sizes;
    for (const std::vector<Constraint*>& colour : colours) sizes.push_back(uint32_t(colour.size()));
    ParallelPhases(jobs, sizes.data(), uint32_t(sizes.size()), 256, [&](uint32_t c, uint32_t begin, uint32_t end) {
      for (uint32_t i = begin; i < end; ++i) fn(*colours[c][i]);
    });
  }

  void Tick(JobSystem* jobs, bool byIsland = true) {
    if (byIsland && jobs != nullptr && jobs->GetMaxConcurrency() > 1) {
      // Runs of about a quarter of a thread's share.
      const uint32_t run = std::max(1u, uint32_t(kRagdolls) / (4 * jobs->GetMaxConcurrency()));
      jobs->ParallelFor(kRagdolls, run, [this](uint32_t begin, uint32_t end) {
        for (uint32_t r = begin; r < end; ++r) TickRagdoll(r);
      });
      return;
    }
    TickInPasses(jobs);
  }

  // One ragdoll through the whole tick on this thread.
  void TickRagdoll(uint32_t r) {
    using namespace physics_test::driver_detail;
    Body* const* body = parts.data() + size_t(r) * kBodies;
    Constraint* const* begin = islandJoints.data() + size_t(r) * kJointsPerRagdoll;
    Constraint* const* end = begin + kJointsPerRagdoll;
    for (Constraint* const* j = begin; j != end; ++j) {
      (*j)->SetFrequency(60.0f);
      (*j)->SetDamping(2.0f);
      (*j)->SetupVelocityConstraint(kDt);
    }
    for (uint32_t substep = 0; substep < kSubSteps; ++substep) {
      for (int b = 0; b < kBodies; ++b) IntegrateVelocity(*body[b], *body[b]->GetMotionProperties(), settings, kDt);
      for (Constraint* const* j = begin; j != end; ++j) (*j)->WarmStartVelocityConstraint(1.0f);
      for (Constraint* const* j = begin; j != end; ++j) (*j)->SolveVelocityConstraint(kDt, true);
      for (int b = 0; b < kBodies; ++b) IntegratePosition(*body[b], *body[b]->GetMotionProperties(), kDt);
      for (Constraint* const* j = begin; j != end; ++j) (*j)->SolveVelocityConstraint(kDt, false);
    }
    for (int i = 0; i < 3; ++i)
      for (Constraint* const* j = begin; j != end; ++j) (*j)->SolvePositionConstraint(kTick, 0.2f);
  }

  void TickInPasses(JobSystem* jobs) {
    using namespace physics_test::driver_detail;
    // A set-up writes its own joint only: no colours needed.
    ForEachJoint(all, jobs, 32, [](Constraint& joint) {
      joint.SetFrequency(60.0f);
      joint.SetDamping(2.0f);
      joint.SetupVelocityConstraint(kDt);
    });
    for (uint32_t substep = 0; substep < kSubSteps; ++substep) {
      IntegrateVelocities(bodies, settings, kDt);
      InColours(jobs, colours, [](Constraint& j) { j.WarmStartVelocityConstraint(1.0f); });
      InColours(jobs, colours, [](Constraint& j) { j.SolveVelocityConstraint(kDt, true); });
      IntegratePositions(bodies, kDt);
      InColours(jobs, colours, [](Constraint& j) { j.SolveVelocityConstraint(kDt, false); });
    }
    for (int i = 0; i < 3; ++i)
      InColours(jobs, colours, [](Constraint& j) { j.SolvePositionConstraint(kTick, 0.2f); });
  }
};

Vec3 AnchorOf(const Body& body, const Vec3& local) { return body.GetPosition() + body.GetRotation() * local; }

// How far a joint has come apart: its anchors' distance, or for a slider the
// distance off its slide and past its limits.
float JointError(const Constraint& joint) {
  Body *a = nullptr, *b = nullptr;
  joint.GetBodies(a, b);
  switch (joint.GetSubType()) {
    case EConstraintSubType::Slider: {
      const auto& slider = static_cast<const SliderConstraint&>(joint);
      const Vec3 d = AnchorOf(*b, slider.GetLocalAnchor2()) - AnchorOf(*a, slider.GetLocalAnchor1());
      const Vec3 u = a->GetRotation() * slider.GetLocalSliderAxis();
      const float along = u.Dot(d);
      const float past = std::max(0.0f, std::max(slider.GetLimitsMin() - along, along - slider.GetLimitsMax()));
      return std::sqrt((d - u * along).LengthSq() + past * past);
    }
    case EConstraintSubType::Cone: {
      const auto& cone = static_cast<const ConeConstraint&>(joint);
      return (AnchorOf(*b, cone.GetLocalAnchor2()) - AnchorOf(*a, cone.GetLocalAnchor1())).Length();
    }
    case EConstraintSubType::SwingTwist: {
      const auto& st = static_cast<const SwingTwistConstraint&>(joint);
      return (AnchorOf(*b, st.GetLocalPoint2()) - AnchorOf(*a, st.GetLocalPoint1())).Length();
    }
    default: {
      const auto& six = static_cast<const SixDOFConstraint&>(joint);
      return (AnchorOf(*b, six.GetLocalPoint2()) - AnchorOf(*a, six.GetLocalPoint1())).Length();
    }
  }
}

Ragdolls& World() {
  static Ragdolls ragdolls;
  return ragdolls;
}

std::unique_ptr<JobSystemThreadPool> Pool(const benchmark::State& state) {
  if (state.range(0) <= 1) return nullptr;
  return std::make_unique<JobSystemThreadPool>(uint32_t(state.range(0) - 1));
}

void BM_RagdollTick(benchmark::State& state) {
  Ragdolls& world = World();
  const std::unique_ptr<JobSystemThreadPool> pool = Pool(state);
  for (auto _ : state) world.Tick(pool.get());
  state.counters["ns_per_joint"] = benchmark::Counter(double(state.iterations()) * double(world.all.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["colours"] = double(world.colours.size());
}
BENCHMARK(BM_RagdollTick)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RagdollTickByColour(benchmark::State& state) {
  Ragdolls& world = World();
  const std::unique_ptr<JobSystemThreadPool> pool = Pool(state);
  for (auto _ : state) world.Tick(pool.get(), false);
  state.counters["ns_per_joint"] = benchmark::Counter(double(state.iterations()) * double(world.all.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RagdollTickByColour)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RagdollsStand(benchmark::State& state) {
  for (auto _ : state) {
    Ragdolls ragdolls;
    float worst = 0.0f, worstOfKind[kKinds] = {};
    for (int tick = 0; tick < 600; ++tick) {
      ragdolls.Tick(nullptr);
      for (int kind = 0; kind < kKinds; ++kind)
        for (const Constraint* joint : ragdolls.kinds[kind])
          worstOfKind[kind] = std::max(worstOfKind[kind], JointError(*joint));
    }
    const char* names[kKinds] = {"slider_m", "cone_m", "swing_twist_m", "six_dof_m"};
    for (int kind = 0; kind < kKinds; ++kind) {
      worst = std::max(worst, worstOfKind[kind]);
      state.counters[names[kind]] = worstOfKind[kind];
    }
    state.counters["worst_joint_error_m"] = worst;
  }
}
BENCHMARK(BM_RagdollsStand)->Iterations(1)->Unit(benchmark::kMillisecond);

template <class Fn>
void RunKind(benchmark::State& state, Kind kind, Fn fn) {
  Ragdolls& world = World();
  const std::unique_ptr<JobSystemThreadPool> pool = Pool(state);
  for (auto _ : state) Ragdolls::InColours(pool.get(), world.kindColours[kind], fn);
  state.counters["ns_per_joint"] = benchmark::Counter(double(state.iterations()) * double(world.kinds[kind].size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Setup(benchmark::State& s, Kind kind) {
  RunKind(s, kind, [](Constraint& j) { j.SetupVelocityConstraint(kDt); });
}
void WarmStart(benchmark::State& s, Kind kind) {
  // The ratio -1 flips the impulses, so every other warm start takes back
  // what the last one applied and the bodies stay where they are.
  RunKind(s, kind, [](Constraint& j) { j.WarmStartVelocityConstraint(-1.0f); });
}
void SolveVelocity(benchmark::State& s, Kind kind) {
  RunKind(s, kind, [](Constraint& j) { benchmark::DoNotOptimize(j.SolveVelocityConstraint(kDt, true)); });
}
void SolvePosition(benchmark::State& s, Kind kind) {
  RunKind(s, kind, [](Constraint& j) { benchmark::DoNotOptimize(j.SolvePositionConstraint(kTick, 0.2f)); });
}

#define RAGDOLL_JOINT_BENCHMARKS(name, kind)                                       \
  void BM_##name##Setup(benchmark::State& s) { Setup(s, kind); }                  \
  void BM_##name##WarmStart(benchmark::State& s) { WarmStart(s, kind); }          \
  void BM_##name##SolveVelocity(benchmark::State& s) { SolveVelocity(s, kind); }  \
  void BM_##name##SolvePosition(benchmark::State& s) { SolvePosition(s, kind); }  \
  BENCHMARK(BM_##name##Setup)->Arg(1)->Arg(8)->UseRealTime();                      \
  BENCHMARK(BM_##name##WarmStart)->Arg(1)->Arg(8)->UseRealTime();                  \
  BENCHMARK(BM_##name##SolveVelocity)->Arg(1)->Arg(8)->UseRealTime();              \
  BENCHMARK(BM_##name##SolvePosition)->Arg(1)->Arg(8)->UseRealTime();

RAGDOLL_JOINT_BENCHMARKS(Slider, kSlider)
RAGDOLL_JOINT_BENCHMARKS(Cone, kCone)
RAGDOLL_JOINT_BENCHMARKS(SwingTwist, kSwingTwist)
RAGDOLL_JOINT_BENCHMARKS(SixDOF, kSixDOF)

}  // namespace
