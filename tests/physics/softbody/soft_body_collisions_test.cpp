// Soft body collisions: a vertex pushed out of a dynamic box and the box
// pushed back, friction against a floor, what never couples or collides,
// the candidates gathered before and between steps, bounds that touch
// without the shape, the smallest collision sphere, restitution, and a
// pressure box resting on the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "physics/body/MotionProperties.h"
#include "physics/softbody/SoftBody.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/softbody/soft_body_worlds.h"

using namespace Qorvik;
using physics_test::AddBox;
using physics_test::AddGround;
using physics_test::MakeSoftBody;
using physics_test::MakeWorld;
using physics_test::MotionOf;
using physics_test::PointSettings;
using physics_test::Valid;
using physics_test::WorldPosition;
using Settings = SoftBodySharedSettings;

namespace {

// One free vertex at a world position, one substep, no gravity, no damping.
SoftBodyCreationSettings OneSubstep() {
  SoftBodyCreationSettings cs;
  cs.mNumSubSteps = 1;
  cs.mGravityFactor = 0.0f;
  return cs;
}

Ref<SoftBody> Vertex(PhysicsSystem& world, const Vec3& at, const Vec3& velocity,
                     SoftBodyCreationSettings cs = OneSubstep()) {
  Ref<SoftBody> body = MakeSoftBody(world, PointSettings({Vec3()}), at, false, cs);
  body->SetLinearVelocity(velocity);
  return body;
}

uint32_t Contacts(const SoftBody& body) {
  uint32_t n = 0;
  for (const SoftBodyVertex& v : body.GetVertices()) n += v.mContactCount;
  return n;
}

}  // namespace

TEST(SoftBodyCollisions, VertexLandsOnADynamicBoxAndPushesItDown) {
  auto world = MakeWorld();
  const BodyID box = AddBox(*world, Vec3(), EMotionType::Dynamic, 0.5f, Quat::sIdentity(), 10.0f);
  Ref<SoftBody> body = Vertex(*world, Vec3(0, 0.515f, 0), Vec3(0, -1, 0));
  body->Update(0.01f);
  ASSERT_TRUE(Valid(*body));
  ASSERT_EQ(body->GetCollisionCandidates().size(), 1u);
  EXPECT_NEAR(WorldPosition(*body, 0).y, 0.51f, 1e-4f);
  EXPECT_NEAR(body->GetVertices()[0].mVelocity.y, -0.5f, 1e-4f);
  EXPECT_NEAR(MotionOf(*world, box).GetLinearVelocity().y, -0.1f, 1e-4f);
  EXPECT_NEAR(MotionOf(*world, box).GetAngularVelocity().Length(), 0.0f, 1e-4f);
  EXPECT_EQ(body->GetVertices()[0].mContactCount, 1u);
  EXPECT_VEC3_NEAR(body->GetContactNormals()[0], Vec3(0, 1, 0), 1e-4f);

  // Off the centre the push turns the box too, about -z for a hit at +x.
  auto other = MakeWorld();
  const BodyID turned = AddBox(*other, Vec3(), EMotionType::Dynamic, 0.5f, Quat::sIdentity(), 10.0f);
  Ref<SoftBody> side = Vertex(*other, Vec3(0.3f, 0.515f, 0), Vec3(0, -1, 0));
  side->Update(0.01f);
  EXPECT_NEAR(MotionOf(*other, turned).GetLinearVelocity().y, -0.1f, 1e-4f);
  EXPECT_LT(MotionOf(*other, turned).GetAngularVelocity().z, -1e-3f);
}

TEST(SoftBodyCollisions, FrictionUndoesShortDriftAndShortensLongDrift) {
  struct Row {
    Vec3 drift;  // tangential travel over the substep
    float kept;  // the part of it left after the push
  };
  // Depth 0.005 (radius 0.01 centred 0.005 above the floor), friction 0.5:
  // drifts shorter than 0.0025 go, longer ones lose 0.0025.
  const Row rows[] = {{Vec3(0.001f, 0, 0.001f), 0.0f}, {Vec3(0.006f, 0, 0.008f), 0.75f}};
  for (const Row& row : rows) {
    auto world = MakeWorld();
    AddGround(*world);
    Ref<SoftBody> body = Vertex(*world, Vec3(0, 0.005f, 0), Vec3());
    body->CollectCandidates(0.01f);
    body->GetVerticesForTest()[0].mPreviousPosition = -row.drift;
    body->SolveCollisions(0.01f);
    const Vec3 p = body->GetVertices()[0].mPosition;
    EXPECT_NEAR(p.x, -row.drift.x + row.drift.x * row.kept, 1e-6f) << row.kept;
    EXPECT_NEAR(p.z, -row.drift.z + row.drift.z * row.kept, 1e-6f) << row.kept;
    EXPECT_NEAR(p.y, 0.005f, 1e-5f);
    EXPECT_EQ(body->GetVertices()[0].mContactCount, 1u);
  }
}

TEST(SoftBodyCollisions, EveryCandidateTestsTheVertexWhereItStarted) {
  // Two floors with one top face: each is queried at the vertex's position
  // before any push, so each pushes it by the full depth, the second (the
  // higher id) last.
  auto world = MakeWorld();
  AddGround(*world);
  AddGround(*world);
  Ref<SoftBody> body = Vertex(*world, Vec3(0, 0.005f, 0), Vec3());
  body->CollectCandidates(0.01f);
  ASSERT_EQ(body->GetCollisionCandidates().size(), 2u);
  body->GetVerticesForTest()[0].mPreviousPosition = Vec3();
  body->SolveCollisions(0.01f);
  EXPECT_NEAR(WorldPosition(*body, 0).y, 0.015f, 1e-5f);
  EXPECT_EQ(body->GetVertices()[0].mContactCount, 2u);
}

TEST(SoftBodyCollisions, WhatNeverCouplesOrCollides) {
  struct Row {
    const char* what;
    EMotionType type;
    bool coupling;
    bool sensor;
    bool pushed;
  };
  const Row rows[] = {
      {"coupling off", EMotionType::Dynamic, false, false, true},
      {"kinematic", EMotionType::Kinematic, true, false, true},
      {"sensor", EMotionType::Dynamic, true, true, false},
  };
  for (const Row& row : rows) {
    auto world = MakeWorld();
    const BodyID box = AddBox(*world, Vec3(), row.type, 0.5f, Quat::sIdentity(), 10.0f);
    physics_test::BodyOf(*world, box).SetIsSensor(row.sensor);
    MotionOf(*world, box).SetLinearVelocity(Vec3(0.3f, 0.1f, 0));
    MotionOf(*world, box).SetAngularVelocity(Vec3(0, 0.2f, 0));
    SoftBodyCreationSettings cs = OneSubstep();
    cs.mTwoWayCoupling = row.coupling;
    Ref<SoftBody> body = Vertex(*world, Vec3(0, 0.515f, 0), Vec3(0, -1, 0), cs);
    body->Update(0.01f);
    EXPECT_VEC3_BITS(MotionOf(*world, box).GetLinearVelocity(), Vec3(0.3f, 0.1f, 0)) << row.what;
    EXPECT_VEC3_BITS(MotionOf(*world, box).GetAngularVelocity(), Vec3(0, 0.2f, 0)) << row.what;
    EXPECT_EQ(Contacts(*body), row.pushed ? 1u : 0u) << row.what;
    if (!row.pushed) {
      EXPECT_NEAR(WorldPosition(*body, 0).y, 0.505f, 1e-6f) << row.what;
    }
  }
}

TEST(SoftBodyCollisions, FarAwayOrOnlyInsideTheBoundsIsNoContact) {
  auto world = MakeWorld();
  const BodyID ball =
      physics_test::AddBody(*world, new SphereShape(0.5f), Vec3(), EMotionType::Static);
  ASSERT_FALSE(ball.IsInvalid());
  Ref<SoftBody> far = Vertex(*world, Vec3(10, 10, 10), Vec3(0, -1, 0));
  far->Update(0.01f);
  EXPECT_TRUE(far->GetCollisionCandidates().empty());
  EXPECT_EQ(Contacts(*far), 0u);

  // In the ball's box corner, 0.78 from its centre: the bounds touch, the
  // shape does not.
  Ref<SoftBody> corner = Vertex(*world, Vec3(0.45f, 0.45f, 0.45f), Vec3());
  corner->Update(0.01f);
  EXPECT_EQ(corner->GetCollisionCandidates().size(), 1u);
  EXPECT_EQ(Contacts(*corner), 0u);
  EXPECT_VEC3_NEAR(WorldPosition(*corner, 0), Vec3(0.45f, 0.45f, 0.45f), 1e-6f);
}

TEST(SoftBodyCollisions, TheSmallestSphereStillCollides) {
  // Radius 0 collides as 0.001; a negative radius did shrink the query box
  // below the vertex itself and found no body at all.
  for (float radius : {0.0f, -1.0f}) {
    auto world = MakeWorld();
    AddGround(*world);
    SoftBodyCreationSettings cs = OneSubstep();
    cs.mVertexRadius = radius;
    Ref<SoftBody> body = Vertex(*world, Vec3(0, 0.0005f, 0), Vec3(), cs);
    body->Update(0.01f);
    EXPECT_EQ(body->GetCollisionCandidates().size(), 1u) << radius;
    EXPECT_EQ(Contacts(*body), 1u) << radius;
    EXPECT_NEAR(WorldPosition(*body, 0).y, 0.001f, 1e-5f) << radius;
  }
}

TEST(SoftBodyCollisions, RestitutionReflectsTheNormalVelocity) {
  auto world = MakeWorld();
  AddGround(*world);
  SoftBodyCreationSettings cs = OneSubstep();
  cs.mRestitution = 0.5f;
  Ref<SoftBody> body = Vertex(*world, Vec3(0, 0.015f, 0), Vec3(0, -2, 0), cs);
  body->Update(0.01f);
  // Pushed from -0.005 to 0.01: -0.5 through the positions, then reflected.
  EXPECT_NEAR(WorldPosition(*body, 0).y, 0.01f, 1e-5f);
  EXPECT_NEAR(body->GetVertices()[0].mVelocity.y, 0.25f, 1e-3f);
}

TEST(SoftBodyCollisions, BodiesCreatedBeforeTheFirstStepAreFound) {
  auto world = MakeWorld();
  Ref<SoftBody> body = MakeSoftBody(*world, Settings::sCreateCloth(3, 3, 0.5f, 0, 0, 0), Vec3(0, 0.005f, 0));
  AddGround(*world);
  ASSERT_EQ(world->GetTick(), 0u);
  ASSERT_FALSE(world->IsBroadPhaseUpToDate());
  body->Update(1.0f / 60.0f);
  EXPECT_EQ(body->GetCollisionCandidates().size(), 1u);
  EXPECT_GT(Contacts(*body), 0u);
}

TEST(SoftBodyCollisions, BodiesCreatedBetweenStepsAreFound) {
  auto world = MakeWorld();
  Ref<SoftBody> body = MakeSoftBody(*world, Settings::sCreateCloth(3, 3, 0.5f, 0, 0, 0), Vec3(0, 0.3f, 0));
  world->Update(1.0f / 60.0f, 1, nullptr, nullptr);
  ASSERT_EQ(world->GetTick(), 1u);
  EXPECT_TRUE(body->GetCollisionCandidates().empty());
  // After a step the trees are the last step's and lack the new ground.
  AddGround(*world, 0.25f);
  body->Update(1.0f / 60.0f);
  EXPECT_EQ(body->GetCollisionCandidates().size(), 1u);
  EXPECT_TRUE(Valid(*body));
}

TEST(SoftBodyCollisions, PressureBoxRestsOnTheGroundNearItsVolume) {
  auto world = MakeWorld();
  AddGround(*world);
  SoftBodyCreationSettings cs;
  cs.mPressure = 1.0f;
  Ref<SoftBody> box = MakeSoftBody(*world, Settings::sCreateBox(Vec3(0.5f, 0.5f, 0.5f), 1e-4f, 1e-4f), Vec3(0, 0.6f, 0),
                                   true, cs);
  for (int i = 0; i < 120; ++i) {
    physics_test::StepWorld(*world, 1.0f / 60.0f);
    ASSERT_TRUE(Valid(*box)) << i;
  }
  EXPECT_NEAR(box->GetVolume(), 1.0f, 0.1f);
  EXPECT_GT(box->GetWorldBounds().min.y, -0.05f);
  EXPECT_LT(box->GetWorldBounds().min.y, 0.05f);
  EXPECT_LT(box->GetCenterOfMassVelocity().Length(), 0.1f);
}
