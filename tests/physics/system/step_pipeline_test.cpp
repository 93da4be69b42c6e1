// The step pipeline through Update: time steps it refuses, collision steps,
// substeps and what the joints are set up with, the wake-up through joints
// (and a sleeper it reaches too late, which the solve only reads),
// the three velocity clamps, forces per first collision step, status bits
// and profiler counters; then simulated checks against closed forms: free
// fall, a restituting bounce, a box resting and sliding on a slope, a ball
// slowed by rolling friction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "physics/constraints/PointConstraint.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/Trig.h"
#include "physics/shapes/ConvexShapes.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/system/contact_worlds.h"

namespace {

using namespace physics_test;

constexpr float kDt = 1.0f / 60.0f;

// Records what the world tells it, and (when asked) pushes one body by 100
// m/s along x in one phase of the solve, reading that body's speed at every
// call: a clamp that is missing shows as a speed above the limit at the
// next call.
class RecordingJoint : public TwoBodyConstraint {
 public:
  enum Phase { None, Biased, Relax, Position };

  RecordingJoint(Body& b1, Body& b2) : TwoBodyConstraint(b1, b2, ConstraintSettings(), EConstraintSubType::Point) {}

  void SetupVelocityConstraint(float dt) override {
    mSetups.push_back(dt);
    mSetupFrequency = GetFrequency();
    mSetupDamping = GetDamping();
    mSetupRefresh = GetRefreshEveryIteration();
  }
  void WarmStartVelocityConstraint(float ratio) override { mWarmStarts.push_back(ratio); }
  bool SolveVelocityConstraint(float, bool useBias) override {
    Visit(useBias ? Biased : Relax);
    ++(useBias ? mBiasedSolves : mRelaxSolves);
    return false;
  }
  bool SolvePositionConstraint(float dt, float baumgarte) override {
    Visit(Position);
    mPositionArgs.push_back({dt, baumgarte});
    return false;
  }
  void Break() { mBroken = true; }

  std::vector<float> mSetups;
  float mSetupFrequency = 0.0f, mSetupDamping = 0.0f;
  bool mSetupRefresh = true;
  std::vector<float> mWarmStarts;
  int mBiasedSolves = 0, mRelaxSolves = 0;
  std::vector<std::pair<float, float>> mPositionArgs;

  Body* mPushed = nullptr;
  Phase mPushPhase = None;
  std::vector<float> mSpeedsSeen;  // of the pushed body, at every call

 private:
  void Visit(Phase phase) {
    if (mPushed == nullptr) return;
    MotionProperties& mp = *mPushed->GetMotionProperties();
    mSpeedsSeen.push_back(mp.GetLinearVelocity().Length());
    if (phase == mPushPhase) mp.SetLinearVelocity(mp.GetLinearVelocity() + Vec3(100, 0, 0));
  }
};

class CountingListener : public StepListener {
 public:
  void OnStep(float dt, PhysicsSystem& world) override {
    mSteps.push_back(dt);
    mTicks.push_back(world.GetTick());
  }
  std::vector<float> mSteps;
  std::vector<uint32_t> mTicks;
};

// Gravity off, two free boxes far apart: the joint's bodies.
struct JointWorld {
  JointWorld() : world(MakeWorld()) {
    world->GetSettings().mGravity = Vec3::sZero();
    a = AddBox(*world, Vec3(0, 5, 0));
    b = AddBox(*world, Vec3(10, 5, 0));
    joint = new RecordingJoint(BodyOf(*world, a), BodyOf(*world, b));
    world->AddConstraint(joint.GetPtr());
  }
  std::unique_ptr<PhysicsSystem> world;
  BodyID a, b;
  Ref<RecordingJoint> joint;
};

TEST(StepPipeline, TimeStepsThatAreNotPositiveAndFiniteChangeNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float dt;
    uint32_t steps;
  } cases[] = {{0.0f, 1}, {-kDt, 1}, {kDt, 0}, {std::nanf(""), 1}, {inf, 1}, {-inf, 1}};
  for (const Case& c : cases) {
    JointWorld w;
    CountingListener listener;
    w.world->AddStepListener(&listener);
    MotionOf(*w.world, w.a).SetLinearVelocity(Vec3(1, 0, 0));
    ASSERT_EQ(w.world->Update(kDt, 1, nullptr, nullptr), 0u);
    const uint64_t hash = w.world->GetStateHash();
    const size_t setups = w.joint->mSetups.size();
    EXPECT_EQ(w.world->Update(c.dt, c.steps, nullptr, nullptr), 0u) << c.dt << " " << c.steps;
    EXPECT_EQ(w.world->GetTick(), 1u) << c.dt;
    EXPECT_EQ(listener.mSteps.size(), 1u) << c.dt;
    EXPECT_EQ(w.joint->mSetups.size(), setups) << c.dt;
    EXPECT_EQ(w.world->GetStateHash(), hash) << c.dt;
    EXPECT_TRUE(Valid(*w.world));
  }
}

TEST(StepPipeline, CollisionStepsSubstepsAndTheJointSetUp) {
  struct Case {
    float dt;
    uint32_t steps, substeps;
    float jointFrequency;
    float subLength, frequency;  // expected at set-up
  } cases[] = {
      {kDt, 2, 4, 60.0f, 1.0f / 480.0f, 60.0f},  // 0.25 / (1/480) = 120 is above the setting
      {kDt, 1, 2, 60.0f, 1.0f / 120.0f, 30.0f},  // the substep caps it
      {kDt, 1, 0, 60.0f, 1.0f / 60.0f, 15.0f},   // 0 substeps count as 1
      {kDt, 3, 1, 5.0f, 1.0f / 180.0f, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.steps << " steps of " << c.substeps << " substeps");
    JointWorld w;
    PhysicsSettings& s = w.world->GetSettings();
    s.mNumSubSteps = c.substeps;
    s.mJointFrequency = c.jointFrequency;
    s.mJointDampingRatio = 0.7f;
    s.mJointRefresh = 0;
    CountingListener listener;
    w.world->AddStepListener(&listener);
    EXPECT_EQ(w.world->Update(c.dt, c.steps, nullptr, nullptr), 0u);

    EXPECT_EQ(w.world->GetTick(), c.steps);
    ASSERT_EQ(listener.mSteps.size(), c.steps);
    for (uint32_t i = 0; i < c.steps; ++i) {
      EXPECT_FLOAT_EQ(listener.mSteps[i], c.dt / float(c.steps));
      EXPECT_EQ(listener.mTicks[i], i);  // before the step's own tick
    }
    const RecordingJoint& j = *w.joint;
    ASSERT_EQ(j.mSetups.size(), c.steps);
    for (float sub : j.mSetups) EXPECT_FLOAT_EQ(sub, c.subLength);
    EXPECT_FLOAT_EQ(j.mSetupFrequency, c.frequency);
    EXPECT_FLOAT_EQ(j.mSetupDamping, 0.7f);
    EXPECT_FALSE(j.mSetupRefresh);
    const uint32_t substeps = c.substeps == 0 ? 1 : c.substeps;
    EXPECT_EQ(j.mWarmStarts, std::vector<float>(c.steps * substeps, 1.0f));
    EXPECT_EQ(j.mBiasedSolves, int(c.steps * substeps * s.mNumVelocitySteps));
    EXPECT_EQ(j.mRelaxSolves, int(c.steps * substeps * s.mNumRelaxSteps));
    ASSERT_EQ(j.mPositionArgs.size(), c.steps * s.mNumPositionSteps);
    for (const auto& [dt, baumgarte] : j.mPositionArgs) {
      EXPECT_EQ(dt, 1.0f / 60.0f);  // whatever the step length
      EXPECT_EQ(baumgarte, s.mBaumgarte);
    }
    EXPECT_TRUE(Valid(*w.world));
  }
}

TEST(StepPipeline, OnlyAnEnabledWholeJointWakesItsBodyAndIsSolved) {
  struct Case {
    bool enabled, broken;
  } cases[] = {{true, false}, {false, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << ", broken " << c.broken);
    JointWorld w;
    w.world->DeactivateBody(w.b);
    w.joint->SetEnabled(c.enabled);
    if (c.broken) w.joint->Break();
    w.world->Update(kDt, 1, nullptr, nullptr);
    const bool live = c.enabled && !c.broken;
    EXPECT_EQ(BodyOf(*w.world, w.b).IsActive(), live);
    EXPECT_EQ(w.joint->mSetups.size(), live ? 1u : 0u);
    EXPECT_EQ(w.joint->mBiasedSolves, live ? 4 : 0);
    EXPECT_EQ(w.joint->mPositionArgs.size(), live ? 3u : 0u);
    EXPECT_TRUE(Valid(*w.world));
  }
}

TEST(StepPipeline, ABodyWokenByItsJointHasNoContactsOrSweepThatStep) {
  auto world = MakeWorld();
  AddGround(*world);
  const BodyID awake = AddBox(*world, Vec3(-3, 5, 0));
  BodyCreationSettings s(new BoxShape(Vec3::sReplicate(0.5f), 0.05f, 1000.0f), Vec3(0, 0.5f, 0),
                         Quat::sIdentity(), EMotionType::Dynamic, 0);
  s.mMotionQuality = EMotionQuality::LinearCast;
  const BodyID sleeper = world->CreateAndAddBody(s, false);
  Ref<RecordingJoint> joint = new RecordingJoint(BodyOf(*world, awake), BodyOf(*world, sleeper));
  world->AddConstraint(joint.GetPtr());

  auto touches = [&](const BodyID& id) {
    for (const ContactConstraint& c : world->GetContactConstraints())
      if (c.mBody1->GetID() == id || c.mBody2->GetID() == id) return true;
    return false;
  };
  auto swept = [&](const BodyID& id) {
    const std::vector<BodyID>& ids = world->GetCCDBodies();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  world->Update(kDt, 1, nullptr, nullptr);
  EXPECT_TRUE(BodyOf(*world, sleeper).IsActive());
  EXPECT_FALSE(touches(sleeper));
  EXPECT_FALSE(swept(sleeper));
  world->Update(kDt, 1, nullptr, nullptr);
  EXPECT_TRUE(touches(sleeper));
  EXPECT_TRUE(swept(sleeper));
  EXPECT_TRUE(Valid(*world));
}

// A chain C - B - A of point joints listed C's first: A moves, B and C
// sleep. The wake-up reaches B through the second joint after it passed the
// first, so C sleeps through the step while its joint is solved against the
// woken B. A sleeping body is only read: C keeps every bit of its pose and
// its zero speed (moved, it would rest with a speed, or away from its box),
// and B is held to it as to a fixed body. The next step wakes C.
TEST(StepPipeline, ABodyTheWakeUpReachesTooLateIsOnlyReadThatStep) {
  auto world = MakeWorld();
  world->GetSettings().mGravity = Vec3::sZero();
  const BodyID c = AddBox(*world, Vec3(0, 5, 0));
  const BodyID b = AddBox(*world, Vec3(1.2f, 5, 0));
  const BodyID a = AddBox(*world, Vec3(2.4f, 5, 0));
  auto joint = [&](const BodyID& first, const BodyID& second) {
    PointConstraintSettings s;
    s.mPoint1 = s.mPoint2 = (BodyOf(*world, first).GetPosition() + BodyOf(*world, second).GetPosition()) * 0.5f;
    world->AddConstraint(new PointConstraint(BodyOf(*world, first), BodyOf(*world, second), s));
  };
  joint(b, c);
  joint(a, b);
  world->DeactivateBody(b);
  world->DeactivateBody(c);
  BodyOf(*world, a).GetMotionProperties()->SetLinearVelocity(Vec3(0, 3, 0));

  const Body& sleeper = BodyOf(*world, c);
  const Vec3 position = sleeper.GetPosition();
  const Quat rotation = sleeper.GetRotation();
  world->Update(kDt, 1, nullptr, nullptr);
  ASSERT_TRUE(BodyOf(*world, b).IsActive());
  ASSERT_FALSE(sleeper.IsActive());
  EXPECT_VEC3_BITS(sleeper.GetPosition(), position);
  EXPECT_QUAT_BITS(sleeper.GetRotation(), rotation);
  EXPECT_VEC3_BITS(sleeper.GetMotionProperties()->GetLinearVelocity(), Vec3::sZero());
  EXPECT_VEC3_BITS(sleeper.GetMotionProperties()->GetAngularVelocity(), Vec3::sZero());
  // Held to a body that did not give, B moved less than A pulled it.
  EXPECT_GT(BodyOf(*world, b).GetPosition().y, 5.0f);
  EXPECT_TRUE(Valid(*world));

  world->Update(kDt, 1, nullptr, nullptr);
  EXPECT_TRUE(sleeper.IsActive());
  EXPECT_GT(sleeper.GetPosition().y, 5.0f);
  EXPECT_TRUE(Valid(*world));
}

TEST(StepPipeline, AKinematicBodyMovesAtItsMaximumSpeed) {
  for (uint8_t clamp : {uint8_t(1), uint8_t(0)}) {
    auto world = MakeWorld();
    world->GetSettings().mClampVelocities = clamp;
    const BodyID id = AddBox(*world, Vec3(0, 5, 0), EMotionType::Kinematic);
    MotionOf(*world, id).SetMaxLinearVelocity(10.0f);
    MotionOf(*world, id).SetLinearVelocity(Vec3(100, 0, 0));
    world->Update(kDt, 1, nullptr, nullptr);
    EXPECT_NEAR(BodyOf(*world, id).GetPosition().x, clamp ? 0.16667f : 1.6667f, 1.0e-4f);
  }
}

TEST(StepPipeline, EachClampHoldsWhatTheSolveBeforeItPushed) {
  // The push's phase, and the speed the next call sees: after the biased
  // solve the clamp before the position integration, after the relax solve
  // the one at the substep's end, after the position solve the one after
  // restitution (seen after Update).
  for (RecordingJoint::Phase phase : {RecordingJoint::Biased, RecordingJoint::Relax, RecordingJoint::Position}) {
    for (uint8_t clamp : {uint8_t(1), uint8_t(0)}) {
      SCOPED_TRACE(testing::Message() << "phase " << phase << ", clamping " << int(clamp));
      JointWorld w;
      w.world->GetSettings().mClampVelocities = clamp;
      const BodyID pushed = AddBox(*w.world, Vec3(0, 20, 0), EMotionType::Kinematic);
      MotionOf(*w.world, pushed).SetMaxLinearVelocity(10.0f);
      MotionOf(*w.world, pushed).SetLinearVelocity(Vec3(10, 0, 0));
      w.joint->mPushed = &BodyOf(*w.world, pushed);
      w.joint->mPushPhase = phase;
      w.world->Update(kDt, 1, nullptr, nullptr);
      // Every speed seen after the first push; the position iterations
      // follow each other with no clamp between them, so for them only the
      // speed the step ends with.
      std::vector<float> seen = w.joint->mSpeedsSeen;
      if (phase == RecordingJoint::Position) seen.clear();
      seen.push_back(MotionOf(*w.world, pushed).GetLinearVelocity().Length());
      float fastest = 0.0f;
      for (size_t i = phase == RecordingJoint::Position ? 0 : 1; i < seen.size(); ++i)
        fastest = std::max(fastest, seen[i]);
      if (clamp)
        EXPECT_LE(fastest, 10.0f + 1.0e-4f);
      else
        EXPECT_GT(fastest, 100.0f);
    }
  }
}

TEST(StepPipeline, AForceActsThroughTheFirstCollisionStepOnly) {
  auto world = MakeWorld();
  world->GetSettings().mGravity = Vec3::sZero();
  const BodyID id = AddBox(*world, Vec3(0, 5, 0), EMotionType::Dynamic, 0.5f, Quat::sIdentity(), 1.0f);
  MotionOf(*world, id).AddForce(Vec3(1, 0, 0));
  world->Update(kDt, 2, nullptr, nullptr);
  EXPECT_NEAR(MotionOf(*world, id).GetLinearVelocity().x, 1.0f / 120.0f, 1.0e-7f);
  EXPECT_EQ(MotionOf(*world, id).GetAccumulatedForce(), Vec3::sZero());
  world->Update(kDt, 2, nullptr, nullptr);
  EXPECT_NEAR(MotionOf(*world, id).GetLinearVelocity().x, 1.0f / 120.0f, 1.0e-7f);
}

TEST(StepPipeline, StatusBitsAndProfilerCounters) {
  auto world = MakeWorld();
  AddGround(*world);
  AddBox(*world, Vec3(0, 0.5f, 0));
  world->GetSettings().mContactLimit = 0;
  Profiler::ResetCounters();
  TempAllocatorImpl small(64);
  void* block = small.Allocate(1024);  // beyond its buffer
  EXPECT_EQ(world->Update(kDt, 2, &small, nullptr),
            PhysicsSystem::cStatusContactLimitExceeded | PhysicsSystem::cStatusTempAllocatorOverflow);
  small.Free(block, 1024);
  EXPECT_EQ(Profiler::GetCounter(Profiler::ActiveBodies), 1u);
  EXPECT_EQ(Profiler::GetCounter(Profiler::Manifolds), 1u);
  EXPECT_EQ(Profiler::GetCounter(Profiler::ContactPoints), 4u);
  EXPECT_EQ(Profiler::GetCounter(Profiler::SolverIterations), 2u * (4u * (1u + 1u) + 3u));
  EXPECT_EQ(Profiler::GetCounter(Profiler::CCDHits), 0u);
  EXPECT_LE(Profiler::GetCounter(Profiler::Allocations), GetAllocationCount());

  world->GetSettings().mContactLimit = 1;
  EXPECT_EQ(world->Update(kDt, 1, nullptr, nullptr), 0u);
  EXPECT_EQ(world->GetStatusFlags(), 0u);
}

TEST(StepPipeline, FreeFallMatchesTheSubstepsClosedForm) {
  auto world = MakeWorld();
  const BodyID id = AddBox(*world, Vec3(0, 100, 0));
  for (int i = 0; i < 60; ++i) {
    world->Update(kDt, 1, nullptr, nullptr);
    ASSERT_TRUE(Valid(*world)) << "step " << i;
  }
  // 240 substeps, semi-implicit: the drop is g h² (1 + 2 + ... + 240).
  EXPECT_NEAR(MotionOf(*world, id).GetLinearVelocity().y, -9.81f, 1.0e-4f);
  EXPECT_NEAR(BodyOf(*world, id).GetPosition().y - 100.0f, -4.92544f, 1.0e-3f);
}

TEST(StepPipeline, AFullyRestitutingBallReboundsAtItsImpactSpeed) {
  auto world = MakeWorld();
  AddGround(*world);
  BodyCreationSettings s(new SphereShape(0.5f), Vec3(0, 1.75f, 0), Quat::sIdentity(), EMotionType::Dynamic, 0);
  s.mRestitution = 1.0f;
  s.mLinearDamping = s.mAngularDamping = 0.0f;
  const BodyID ball = world->CreateAndAddBody(s, true);
  // Impact at sqrt(2 g 1.25) = 4.95 m/s.
  float rebound = 0.0f;
  for (int i = 0; i < 60; ++i) {
    world->Update(kDt, 1, nullptr, nullptr);
    rebound = std::max(rebound, MotionOf(*world, ball).GetLinearVelocity().y);
  }
  EXPECT_GE(rebound, 4.4f);
  EXPECT_TRUE(Valid(*world));
}

// A box resting on a 30° slope of the given friction (both bodies); a
// listener that changes nothing must change nothing.
struct Slope {
  explicit Slope(float friction, ContactListener* listener = nullptr) : world(MakeWorld()) {
    float sine = 0.0f, cosine = 1.0f;
    SinCos(0.5f * 0.5235988f, sine, cosine);
    const Quat tilt(0, 0, sine, cosine);  // 30° about z: downhill is -x
    down = tilt * Vec3(-1, 0, 0);
    const Vec3 up = tilt * Vec3(0, 1, 0);
    BodyCreationSettings ground(new BoxShape(Vec3(20, 0.5f, 20), 0.05f, 1000.0f), -up * 0.5f, tilt,
                                EMotionType::Static, 0);
    ground.mFriction = friction;
    world->CreateAndAddBody(ground, true);
    BodyCreationSettings box(new BoxShape(Vec3::sReplicate(0.5f), 0.05f, 1000.0f), up * 0.5f, tilt,
                             EMotionType::Dynamic, 0);
    box.mFriction = friction;
    box.mLinearDamping = box.mAngularDamping = 0.0f;
    id = world->CreateAndAddBody(box, true);
    world->SetContactListener(listener);
  }
  float Along() { return BodyOf(*world, id).GetPosition().Dot(down); }
  std::unique_ptr<PhysicsSystem> world;
  Vec3 down;
  BodyID id;
};

TEST(StepPipeline, ABoxOnASlopeStaysOrSlidesByItsFriction) {
  ContactListener noOp;
  for (ContactListener* listener : {static_cast<ContactListener*>(nullptr), &noOp}) {
    SCOPED_TRACE(listener ? "with a listener" : "without a listener");
    Slope sticky(0.6f, listener);  // above tan 30° = 0.577
    for (int i = 0; i < 20; ++i) sticky.world->Update(kDt, 1, nullptr, nullptr);
    const float settled = sticky.Along();
    for (int i = 20; i < 300; ++i) sticky.world->Update(kDt, 1, nullptr, nullptr);
    EXPECT_LT(std::abs(sticky.Along() - settled), 1.0e-3f);
    EXPECT_TRUE(Valid(*sticky.world));
  }
  // g (sin 30° - 0.5 cos 30°) = 0.657 m/s².
  Slope slippery(0.5f);
  for (int i = 0; i < 30; ++i) slippery.world->Update(kDt, 1, nullptr, nullptr);
  const float v0 = MotionOf(*slippery.world, slippery.id).GetLinearVelocity().Dot(slippery.down);
  for (int i = 30; i < 90; ++i) slippery.world->Update(kDt, 1, nullptr, nullptr);
  const float v1 = MotionOf(*slippery.world, slippery.id).GetLinearVelocity().Dot(slippery.down);
  EXPECT_NEAR(v1 - v0, 0.657f, 0.657f * 0.05f);
}

TEST(StepPipeline, RollingFrictionSlowsARollingBall) {
  MaterialCoefficients rolling;
  rolling.mRollingFriction = 0.1f;
  Ref<PhysicsMaterial> material = new PhysicsMaterial("rolling", 1, rolling, Color::sWhite());
  auto world = MakeWorld();
  auto* planeShape = new BoxShape(Vec3(100, 0.5f, 100), 0.05f, 1000.0f);
  auto* ballShape = new SphereShape(0.5f);
  planeShape->SetMaterial(material.GetPtr());
  ballShape->SetMaterial(material.GetPtr());
  Ref<Shape> plane = planeShape, ball = ballShape;
  world->CreateAndAddBody(BodyCreationSettings(plane.GetPtr(), Vec3(0, -0.5f, 0), Quat::sIdentity(),
                                               EMotionType::Static, 0),
                          true);
  BodyCreationSettings s(ball.GetPtr(), Vec3(-40, 0.5f, 0), Quat::sIdentity(), EMotionType::Dynamic, 0);
  s.mLinearVelocity = Vec3(2, 0, 0);
  s.mAngularVelocity = Vec3(0, 0, -4);  // rolling without slipping: v / r
  s.mLinearDamping = s.mAngularDamping = 0.0f;
  const BodyID id = world->CreateAndAddBody(s, true);
  for (int i = 0; i < 10; ++i) world->Update(kDt, 1, nullptr, nullptr);
  const float v0 = MotionOf(*world, id).GetLinearVelocity().x;
  for (int i = 10; i < 70; ++i) world->Update(kDt, 1, nullptr, nullptr);
  const float v1 = MotionOf(*world, id).GetLinearVelocity().x;
  // A solid ball: 0.1 g / (1 + 2/5).
  EXPECT_NEAR(v0 - v1, 0.1f * 9.81f / 1.4f, 0.07f);
  EXPECT_TRUE(Valid(*world));
}

}  // namespace
