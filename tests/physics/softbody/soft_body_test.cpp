// Soft body simulation: gravity and prediction, each constraint pass on a
// crafted state, the update's edge cases, recentring, masses and pinning,
// skinning, the state record and hash, drawing, and the refusals of bad
// settings, bad steps and bad records.
#include "physics/softbody/SoftBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "physics/core/DebugRenderer.h"
#include "physics/core/Trig.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/softbody/soft_body_worlds.h"

using namespace Qorvik;
using physics_test::ErrorRecorder;
using physics_test::MakeSoftBody;
using physics_test::MakeWorld;
using physics_test::PointSettings;
using physics_test::Valid;
using physics_test::WorldPosition;
using Settings = SoftBodySharedSettings;

namespace {

constexpr float kPi = 3.14159265f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::vector<uint8_t> Saved(const SoftBody& body) {
  StreamOutBuffer out;
  body.SaveState(out);
  return out.GetData();
}

// Two vertices 2 apart on x, one edge of rest length 1.
Ref<Settings> StretchedEdge(float compliance) {
  Ref<Settings> s = PointSettings({Vec3(0, 0, 0), Vec3(2, 0, 0)});
  s->AddEdge(0, 1, compliance);
  s->mEdges[0].mRestLength = 1.0f;
  return s;
}

float EdgeLength(const SoftBody& body) {
  return (body.GetVertices()[0].mPosition - body.GetVertices()[1].mPosition).Length();
}

// The angle the bend pass measures between the faces (0, 1, 2) and (0, 1, 3).
float BendAngle(const SoftBody& body) {
  const auto& v = body.GetVertices();
  const Vec3 e1 = v[1].mPosition - v[0].mPosition;
  const Vec3 n1 = e1.Cross(v[2].mPosition - v[0].mPosition).Normalized();
  const Vec3 n2 = e1.Cross(v[3].mPosition - v[0].mPosition).Normalized();
  return ACos(n1.Dot(n2));
}

float SixVolume(const SoftBody& body) {
  const auto& v = body.GetVertices();
  const Vec3 x0 = v[0].mPosition;
  return (v[1].mPosition - x0).Cross(v[2].mPosition - x0).Dot(v[3].mPosition - x0);
}

}  // namespace

TEST(SoftBodyPasses, FreeVertexGainsGravityEverySubstep) {
  auto world = MakeWorld();
  Ref<SoftBody> body = MakeSoftBody(*world, PointSettings({Vec3()}));
  body->OnStep(1.0f / 60.0f, *world);
  ASSERT_TRUE(Valid(*body));
  EXPECT_NEAR(body->GetVertices()[0].mVelocity.y, -0.1635f, 1e-6f);
  EXPECT_NEAR(WorldPosition(*body, 0).y, -0.001635f, 1e-6f);
  // The one free vertex is the centre of mass: the origin follows it.
  EXPECT_VEC3_BITS(body->GetVertices()[0].mPosition, Vec3());

  SoftBodyCreationSettings capped;
  capped.mMaxLinearVelocity = 1.0f;
  Ref<SoftBody> slow = MakeSoftBody(*world, PointSettings({Vec3(), Vec3(3, 0, 0)}), Vec3(), true, capped);
  for (int i = 0; i < 60; ++i) slow->Update(1.0f / 60.0f);
  for (const SoftBodyVertex& v : slow->GetVertices()) EXPECT_LE(v.mVelocity.Length(), 1.0f + 1e-6f);
}

TEST(SoftBodyPasses, ZeroSubstepsAndIterationsCountAsOne) {
  auto world = MakeWorld();
  Ref<Settings> cloth = Settings::sCreateCloth(3, 3, 0.5f, 1e-4f, 1e-3f, 1);
  auto run = [&](uint32_t substeps, uint32_t iterations) {
    SoftBodyCreationSettings cs;
    cs.mNumSubSteps = substeps;
    cs.mNumIterations = iterations;
    Ref<SoftBody> body = MakeSoftBody(*world, cloth, Vec3(), false, cs);
    body->SetLinearVelocity(Vec3(0.3f, 1.0f, -0.2f));
    for (int i = 0; i < 10; ++i) body->Update(1.0f / 60.0f);
    return body->GetStateHash();
  };
  EXPECT_EQ(run(0, 1), run(1, 1));
  EXPECT_EQ(run(1, 0), run(1, 1));
  EXPECT_NE(run(2, 1), run(1, 1));
}

TEST(SoftBodyPasses, SolveEdgesMovesBothEndsByTheirShare) {
  struct Row {
    float compliance, h, length;
  };
  for (const Row& row : {Row{0.0f, 1.0f / 60.0f, 1.0f}, Row{1e-4f, 1.0f / 300.0f, 1.818182f}}) {
    auto world = MakeWorld();
    Ref<SoftBody> body = MakeSoftBody(*world, StretchedEdge(row.compliance), Vec3(), false);
    body->ResetMultipliers();
    body->SolveEdges(row.h);
    EXPECT_NEAR(EdgeLength(*body), row.length, 1e-5f) << row.compliance;
    // Equal masses share the correction: the midpoint stays.
    EXPECT_NEAR(body->GetVertices()[0].mPosition.x + body->GetVertices()[1].mPosition.x, 2.0f, 1e-6f);
  }
}

TEST(SoftBodyPasses, InverseMassesThatCannotBeTrustedPin) {
  // A negative inverse mass would push x0 the wrong way; NaN and infinity
  // would spread through every pass. All three are stored as 0.
  for (float bad : {-1.0f, kNaN, kInf, -kInf}) {
    auto world = MakeWorld();
    Ref<Settings> s = StretchedEdge(0.0f);
    s->mVertices[0].mInvMass = bad;
    Ref<SoftBody> body = MakeSoftBody(*world, s, Vec3(), false);
    EXPECT_EQ(body->GetVertices()[0].mInvMass, 0.0f) << bad;
    EXPECT_TRUE(body->HasPinnedVertex());
    body->ResetMultipliers();
    body->SolveEdges(1.0f / 60.0f);
    EXPECT_VEC3_BITS(body->GetVertices()[0].mPosition, Vec3(0, 0, 0));
    EXPECT_NEAR(body->GetVertices()[1].mPosition.x, 1.0f, 1e-6f);

    Ref<SoftBody> later = MakeSoftBody(*world, StretchedEdge(0.0f), Vec3(), false);
    later->SetVertexInvMass(0, bad);
    EXPECT_EQ(later->GetVertices()[0].mInvMass, 0.0f) << bad;
    EXPECT_TRUE(later->HasPinnedVertex());
    EXPECT_TRUE(Valid(*later));
  }
}

TEST(SoftBodyPasses, SolveBendUnfoldsTowardTheRestAngle) {
  auto world = MakeWorld();
  const float s = std::sin(0.3f), c = std::cos(0.3f);
  Ref<Settings> fold = PointSettings({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5f, s, c), Vec3(0.5f, s, -c)});
  Settings::DihedralBend bend;
  bend.mVertex[0] = 0;
  bend.mVertex[1] = 1;
  bend.mVertex[2] = 2;
  bend.mVertex[3] = 3;
  bend.mRestAngle = kPi;
  fold->mDihedralBends.push_back(bend);
  Ref<SoftBody> body = MakeSoftBody(*world, fold, Vec3(), false);
  EXPECT_NEAR(BendAngle(*body), 2.541593f, 1e-5f);
  body->ResetMultipliers();
  body->SolveBend(1.0f / 60.0f);
  EXPECT_NEAR(BendAngle(*body), 3.1333f, 1e-3f);

  // A flat sheet is at its rest angle and nearly straight: every bend is
  // skipped, nothing moves.
  Ref<SoftBody> flat = MakeSoftBody(*world, Settings::sCreateCloth(4, 4, 0.5f, 0, 0, 0), Vec3(), false);
  const std::vector<uint8_t> before = Saved(*flat);
  flat->ResetMultipliers();
  flat->SolveBend(1.0f / 60.0f);
  EXPECT_EQ(Saved(*flat), before);
}

TEST(SoftBodyPasses, SolveVolumesPullsTheTetrahedronToItsRestVolume) {
  auto world = MakeWorld();
  Ref<Settings> tet = PointSettings({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 0.5f)});
  tet->AddTetrahedron(0, 1, 2, 3, 0.0f);
  tet->mVolumes[0].mSixRestVolume = 1.0f;
  Ref<SoftBody> body = MakeSoftBody(*world, tet, Vec3(), false);
  EXPECT_NEAR(SixVolume(*body), 0.5f, 1e-6f);
  body->ResetMultipliers();
  body->SolveVolumes(1.0f / 60.0f);
  EXPECT_NEAR(SixVolume(*body), 1.098380f, 1e-5f);
  body->ResetMultipliers();
  body->SolveVolumes(1.0f / 60.0f);
  EXPECT_NEAR(SixVolume(*body), 1.002510f, 1e-5f);
}

// The farthest any vertex of `body` is from where `before` had it.
float LargestMove(const SoftBody& body, const std::vector<SoftBodyVertex>& before) {
  float largest = 0.0f;
  for (size_t i = 0; i < before.size(); ++i)
    largest = std::fmax(largest, (body.GetVertices()[i].mPosition - before[i].mPosition).Length());
  return largest;
}

// A nearly collapsed element divides by a gradient sum just above its
// threshold: the correction is cut so that no vertex moves further in one
// pass than the element's own size (the longest edge of the tetrahedron, the
// diagonal of the body's bounds, now or at rest).
TEST(SoftBodyPasses, NearlyCollapsedElementsAreNotFlung) {
  auto world = MakeWorld();
  {
    Ref<Settings> tet = PointSettings({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)});
    tet->AddTetrahedron(0, 1, 2, 3, 0.0f);
    ASSERT_FLOAT_EQ(tet->mVolumes[0].mSixRestVolume, 1.0f);
    Ref<SoftBody> body = MakeSoftBody(*world, tet, Vec3(), false);
    for (SoftBodyVertex& v : body->GetVerticesForTest()) v.mPosition = v.mPosition * 1e-3f;
    const std::vector<SoftBodyVertex> before = body->GetVertices();
    body->ResetMultipliers();
    body->SolveVolumes(1.0f / 60.0f);
    EXPECT_LE(LargestMove(*body, before), std::sqrt(2.0f) * 1.0001f);
    EXPECT_GT(LargestMove(*body, before), 0.1f);  // it does grow back
    EXPECT_GT(SixVolume(*body), 1e-9f);
    EXPECT_TRUE(Valid(*body));
  }
  {
    Ref<Settings> box = Settings::sCreateBox(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 0.0f);
    box->mVolumes.clear();
    SoftBodyCreationSettings cs;
    cs.mPressure = 1.0f;
    Ref<SoftBody> body = MakeSoftBody(*world, box, Vec3(), false, cs);
    for (SoftBodyVertex& v : body->GetVerticesForTest()) v.mPosition = v.mPosition * 1e-3f;
    const std::vector<SoftBodyVertex> before = body->GetVertices();
    body->ResetMultipliers();
    body->SolvePressure(1.0f / 60.0f);
    EXPECT_LE(LargestMove(*body, before), std::sqrt(3.0f) * 1.0001f);
    EXPECT_GT(LargestMove(*body, before), 0.1f);
    EXPECT_GT(body->GetVolume(), 1e-9f);
    EXPECT_TRUE(Valid(*body));
  }
}

TEST(SoftBodyPasses, PressureInflatesToTheTargetVolume) {
  // A box without volume constraints, squashed, in no gravity: pressure 2
  // blows it up to about twice its rest volume.
  auto world = MakeWorld();
  world->GetSettings().mGravity = Vec3();
  Ref<Settings> box = Settings::sCreateBox(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 0.0f);
  box->mVolumes.clear();
  for (Settings::Edge& e : box->mEdges) e.mCompliance = 1e-2f;
  SoftBodyCreationSettings cs;
  cs.mPressure = 2.0f;
  Ref<SoftBody> body = MakeSoftBody(*world, box, Vec3(), false, cs);
  EXPECT_NEAR(body->GetRestVolume(), 1.0f, 1e-6f);
  for (int i = 0; i < 60; ++i) {
    body->Update(1.0f / 60.0f);
    ASSERT_TRUE(Valid(*body));
  }
  EXPECT_GT(body->GetVolume(), 1.5f);
  EXPECT_LT(body->GetVolume(), 2.2f);
}

TEST(SoftBodyUpdate, StepsThatChangeNothing) {
  auto world = MakeWorld();
  Ref<SoftBody> body = MakeSoftBody(*world, Settings::sCreateCloth(3, 3, 0.5f, 0, 0, 0));
  body->SetLinearVelocity(Vec3(1, 2, 3));
  body->GetVerticesForTest()[4].mContactCount = 7;  // left by some earlier update
  const std::vector<uint8_t> before = Saved(*body);
  // Zero, negative, NaN and infinite steps: the step pipeline refuses the
  // first two, but a soft body may be updated directly.
  for (float dt : {0.0f, -1.0f / 60.0f, kNaN, kInf}) {
    body->Update(dt);
    EXPECT_EQ(Saved(*body), before) << dt;
    EXPECT_EQ(body->GetVertices()[4].mContactCount, 7u) << dt;
  }

  Ref<SoftBody> empty = MakeSoftBody(*world, new Settings());
  empty->Update(1.0f / 60.0f);
  EXPECT_EQ(empty->GetVolume(), 0.0f);
  EXPECT_FALSE(empty->GetLocalBounds().IsValid());
  EXPECT_TRUE(Valid(*empty));
  Ref<SoftBody> none = MakeSoftBody(*world, nullptr, Vec3(1, 2, 3));
  none->Update(1.0f / 60.0f);
  EXPECT_VEC3_BITS(none->GetPosition(), Vec3(1, 2, 3));
  EXPECT_TRUE(Valid(*none));
}

// A positive step whose substep squared is below the smallest float: every
// compliance term would be infinite or NaN. The update changes nothing and
// says so once; a step just long enough still runs and stays finite, and a
// pass handed such a substep directly corrects nothing rather than NaN.
TEST(SoftBodyUpdate, SubstepsTooShortForFloatsChangeNothingAndSaySoOnce) {
  auto world = MakeWorld();
  Ref<Settings> cloth = Settings::sCreateCloth(3, 3, 0.5f, 0.0f, 0.0f, 0);
  for (Settings::Vertex& v : cloth->mVertices) v.mPosition.y += 0.1f * v.mPosition.x;  // not at rest
  Ref<SoftBody> body = MakeSoftBody(*world, cloth);
  body->SetLinearVelocity(Vec3(1, 2, 3));
  body->Update(1.0f / 60.0f);
  body->GetVerticesForTest()[4].mContactCount = 7;
  const std::vector<uint8_t> before = Saved(*body);
  ErrorRecorder errors;
  for (float dt : {1e-30f, 1e-25f, std::numeric_limits<float>::denorm_min()}) {
    body->Update(dt);
    physics_test::StepWorld(*world, dt);
    EXPECT_EQ(Saved(*body), before) << dt;
    EXPECT_EQ(body->GetVertices()[4].mContactCount, 7u) << dt;
  }
  EXPECT_EQ(errors.mReports.size(), 1u);
  EXPECT_TRUE(Valid(*body));

  body->Update(1e-18f);  // five substeps of 2e-19 s: 1 / h² is 2.5e37
  EXPECT_NE(Saved(*body), before);
  for (const SoftBodyVertex& v : body->GetVertices()) {
    EXPECT_TRUE(v.mPosition.IsFinite());
    EXPECT_TRUE(v.mVelocity.IsFinite());
  }

  Ref<SoftBody> stretched = MakeSoftBody(*world, StretchedEdge(0.0f), Vec3(), false);
  const std::vector<uint8_t> held = Saved(*stretched);
  stretched->ResetMultipliers();
  stretched->SolveEdges(1e-30f);
  EXPECT_EQ(Saved(*stretched), held);
  Ref<SoftBody> soft = MakeSoftBody(*world, StretchedEdge(kInf), Vec3(), false);
  soft->ResetMultipliers();
  soft->SolveEdges(1.0f / 60.0f);
  EXPECT_EQ(EdgeLength(*soft), 2.0f);  // infinitely soft: no pull at all
}

TEST(SoftBodyUpdate, PinnedVerticesHoldTheBodyAndTheOrigin) {
  auto world = MakeWorld();
  Ref<Settings> cloth = Settings::sCreateCloth(4, 4, 0.25f, 1e-5f, 1e-3f, 4);
  Ref<SoftBody> body = MakeSoftBody(*world, cloth, Vec3(0, 3, 0));
  ASSERT_TRUE(body->HasPinnedVertex());
  body->SetLinearVelocity(Vec3(5, 5, 5));
  for (int i = 0; i < 30; ++i) {
    body->Update(1.0f / 60.0f);
    ASSERT_TRUE(Valid(*body));
    EXPECT_VEC3_BITS(body->GetPosition(), Vec3(0, 3, 0));
    for (uint32_t j = 0; j < 4; ++j) {
      EXPECT_VEC3_NEAR(body->GetVertices()[j].mPosition, cloth->mVertices[j].mPosition, 0.0f);
      EXPECT_VEC3_BITS(body->GetVertices()[j].mVelocity, Vec3());
    }
  }
  // The free rows hang below the pinned one.
  EXPECT_LT(body->GetVertices()[15].mPosition.y, -0.1f);

  Ref<SoftBody> fixed = MakeSoftBody(*world, PointSettings({Vec3(1, 0, 0), Vec3(0, 1, 0)}), Vec3(), false);
  fixed->SetVertexInvMass(0, 0.0f);
  fixed->SetVertexInvMass(1, 0.0f);
  EXPECT_VEC3_BITS(fixed->GetCenterOfMass(), Vec3());
  EXPECT_VEC3_BITS(fixed->GetCenterOfMassVelocity(), Vec3());
}

TEST(SoftBodyUpdate, TheOriginFollowsTheCentreOfMass) {
  auto world = MakeWorld();
  Ref<Settings> cloth = Settings::sCreateCloth(3, 3, 1.0f, 1e-4f, 1e-3f, 0);
  cloth->CalculateMassFromArea(2.0f);
  cloth->mVertices[0].mInvMass = 5.0f;  // uneven, so the weighting shows
  Ref<SoftBody> body = MakeSoftBody(*world, cloth, Vec3(4, 5, 6));
  body->SetLinearVelocity(Vec3(1, 0, 0));
  body->Update(1.0f / 60.0f);
  ASSERT_TRUE(Valid(*body));
  EXPECT_LT(body->GetCenterOfMass().Length(), 1e-6f);
  EXPECT_GT(body->GetPosition().x, 4.0f);

  // Recentring moves no vertex in the world: the same body with the origin
  // left alone ends at the same world positions.
  SoftBodyCreationSettings still;
  still.mUpdatePosition = false;
  Ref<SoftBody> other = MakeSoftBody(*world, cloth, Vec3(4, 5, 6), false, still);
  other->SetLinearVelocity(Vec3(1, 0, 0));
  other->Update(1.0f / 60.0f);
  EXPECT_VEC3_BITS(other->GetPosition(), Vec3(4, 5, 6));
  for (uint32_t i = 0; i < 9; ++i) EXPECT_VEC3_NEAR(WorldPosition(*body, i), WorldPosition(*other, i), 1e-5f);

  // The previous and skinned positions move with the vertices: velocities
  // of the next update stay as they would be unrecentred.
  body->Update(1.0f / 60.0f);
  other->Update(1.0f / 60.0f);
  for (uint32_t i = 0; i < 9; ++i)
    EXPECT_VEC3_NEAR(body->GetVertices()[i].mVelocity, other->GetVertices()[i].mVelocity, 1e-3f);
}

TEST(SoftBodyUpdate, VelocitiesAndMassesOfPinnedAndFreeVertices) {
  auto world = MakeWorld();
  Ref<SoftBody> body = MakeSoftBody(*world, PointSettings({Vec3(), Vec3(1, 0, 0), Vec3(2, 0, 0)}), Vec3(), false);
  EXPECT_FALSE(body->HasPinnedVertex());
  body->SetVertexInvMass(1, -1.0f);
  EXPECT_EQ(body->GetVertices()[1].mInvMass, 0.0f);
  EXPECT_TRUE(body->HasPinnedVertex());
  body->SetVertexInvMass(3, 0.0f);  // at the count: ignored
  body->SetVertexInvMass(0xFFFFFFFFu, 0.0f);
  EXPECT_EQ(body->GetVertices()[0].mInvMass, 1.0f);
  EXPECT_EQ(body->GetVertices()[2].mInvMass, 1.0f);

  body->SetLinearVelocity(Vec3(1, 2, 3));
  body->AddLinearVelocity(Vec3(1, 1, 1));
  EXPECT_VEC3_BITS(body->GetVertices()[0].mVelocity, Vec3(2, 3, 4));
  EXPECT_VEC3_BITS(body->GetVertices()[1].mVelocity, Vec3());
  EXPECT_VEC3_BITS(body->GetCenterOfMassVelocity(), Vec3(2, 3, 4));
  body->SetVertexInvMass(1, 2.0f);
  EXPECT_FALSE(body->HasPinnedVertex());
  EXPECT_TRUE(Valid(*body));
}

TEST(SoftBodyUpdate, SkinningPlacesAndHoldsVertices) {
  auto world = MakeWorld();
  Ref<Settings> s = PointSettings({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0)});
  Settings::SkinnedVertex held;
  held.mVertex = 0;
  held.mNumWeights = 1;
  held.mWeights[0] = {0, 1.0f};
  Settings::SkinnedVertex leashed = held;
  leashed.mVertex = 1;
  leashed.mMaxDistance = 0.1f;
  Settings::SkinnedVertex halves;  // two weights summing to 2: divided by it
  halves.mVertex = 2;
  halves.mNumWeights = 2;
  halves.mWeights[0] = {0, 1.0f};
  halves.mWeights[1] = {1, 1.0f};
  Settings::SkinnedVertex stray = held;
  stray.mVertex = 99;
  s->mSkinnedVertices = {held, leashed, halves};
  SoftBodyCreationSettings cs;
  cs.mGravityFactor = 0.0f;
  Ref<SoftBody> body = MakeSoftBody(*world, s, Vec3(), false, cs);
  // Construction refuses a record past the vertices; one added later is
  // skipped by the skinning and the skin constraints.
  s->mSkinnedVertices.push_back(stray);

  // No joint below numJoints: every skinned position is the current one.
  const Mat44 joints[2] = {Mat44::sTranslation(Vec3(0, 1, 0)), Mat44::sTranslation(Vec3(0, 3, 0))};
  body->SkinVertices(joints, 0, false);
  ASSERT_EQ(body->GetSkinnedPositions().size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_VEC3_BITS(body->GetSkinnedPositions()[i], body->GetVertices()[i].mPosition);

  body->SkinVertices(joints, 2, false);
  EXPECT_VEC3_BITS(body->GetSkinnedPositions()[0], Vec3(0, 1, 0));
  EXPECT_VEC3_BITS(body->GetSkinnedPositions()[1], Vec3(1, 1, 0));
  EXPECT_VEC3_NEAR(body->GetSkinnedPositions()[2], Vec3(2, 2, 0), 1e-6f);
  EXPECT_VEC3_BITS(body->GetVertices()[0].mPosition, Vec3(0, 0, 0));  // soft skinning moves nothing yet

  body->ResetMultipliers();
  body->SolveSkinConstraints();
  EXPECT_VEC3_BITS(body->GetVertices()[0].mPosition, Vec3(0, 1, 0));   // held on its skinned position
  EXPECT_VEC3_NEAR(body->GetVertices()[1].mPosition, Vec3(1, 0.9f, 0), 1e-6f);  // pulled to 0.1 from it
  EXPECT_VEC3_NEAR(body->GetVertices()[2].mPosition, Vec3(2, 2, 0), 1e-6f);  // no leash: held

  body->SetLinearVelocity(Vec3(1, 1, 1));
  body->SkinVertices(joints, 2, true);
  EXPECT_VEC3_NEAR(body->GetVertices()[2].mPosition, Vec3(2, 2, 0), 1e-6f);
  EXPECT_VEC3_BITS(body->GetVertices()[2].mVelocity, Vec3());
  EXPECT_VEC3_BITS(body->GetVertices()[2].mPreviousPosition, body->GetVertices()[2].mPosition);
  EXPECT_TRUE(Valid(*body));
}

TEST(SoftBodyState, RecordRoundTripsAndRefusesOtherCounts) {
  auto world = MakeWorld();
  Ref<SoftBody> cloth = MakeSoftBody(*world, Settings::sCreateCloth(2, 2, 1, 0, 0, 0), Vec3(1, 2, 3));
  cloth->SetLinearVelocity(Vec3(0, 1, 0));
  cloth->Update(1.0f / 60.0f);
  const std::vector<uint8_t> record = Saved(*cloth);
  ASSERT_EQ(record.size(), 228u);
  uint32_t count;
  std::memcpy(&count, record.data(), 4);
  EXPECT_EQ(count, 4u);

  Ref<SoftBody> copy = MakeSoftBody(*world, Settings::sCreateCloth(2, 2, 1, 0, 0, 0));
  StreamInBuffer in(record.data(), record.size());
  EXPECT_TRUE(copy->RestoreState(in));
  EXPECT_EQ(copy->GetStateHash(), cloth->GetStateHash());
  EXPECT_EQ(Saved(*copy), record);
  cloth->Update(1.0f / 60.0f);
  copy->Update(1.0f / 60.0f);
  EXPECT_EQ(copy->GetStateHash(), cloth->GetStateHash());

  Ref<SoftBody> nine = MakeSoftBody(*world, Settings::sCreateCloth(3, 3, 1, 0, 0, 0));
  const std::vector<uint8_t> nineBefore = Saved(*nine);
  StreamInBuffer other(record.data(), record.size());
  EXPECT_FALSE(nine->RestoreState(other));
  EXPECT_TRUE(other.IsFailed());
  EXPECT_EQ(Saved(*nine), nineBefore);
}

TEST(SoftBodyState, BadRecordsChangeNothingOrAreMadeSafe) {
  auto world = MakeWorld();
  Ref<SoftBody> body = MakeSoftBody(*world, Settings::sCreateCloth(2, 2, 1, 0, 0, 0), Vec3(1, 2, 3));
  body->SetLinearVelocity(Vec3(0, 1, 0));
  const std::vector<uint8_t> record = Saved(*body);
  // Every cut short of the whole record: before, a cut left the vertices
  // read so far restored and zeroed the rest, pinning them at the origin.
  for (size_t cut = 0; cut < record.size(); ++cut) {
    Ref<SoftBody> target = MakeSoftBody(*world, Settings::sCreateCloth(2, 2, 1, 0, 0, 0));
    const std::vector<uint8_t> before = Saved(*target);
    StreamInBuffer in(record.data(), cut);
    EXPECT_FALSE(target->RestoreState(in)) << cut;
    EXPECT_EQ(Saved(*target), before) << cut;
  }
  // A body without vertices has only its position to restore: a cut there
  // moved it to the zeros the stream read past its end.
  Ref<SoftBody> empty = MakeSoftBody(*world, nullptr, Vec3(1, 2, 3));
  Ref<SoftBody> moved = MakeSoftBody(*world, nullptr, Vec3(4, 5, 6));
  const std::vector<uint8_t> emptyRecord = Saved(*moved);
  ASSERT_EQ(emptyRecord.size(), 20u);
  for (size_t cut = 0; cut < emptyRecord.size(); ++cut) {
    StreamInBuffer in(emptyRecord.data(), cut);
    EXPECT_FALSE(empty->RestoreState(in)) << cut;
    EXPECT_VEC3_BITS(empty->GetPosition(), Vec3(1, 2, 3));
  }
  StreamInBuffer whole(emptyRecord.data(), emptyRecord.size());
  EXPECT_TRUE(empty->RestoreState(whole));
  EXPECT_VEC3_BITS(empty->GetPosition(), Vec3(4, 5, 6));

  // Fourth lanes with bits in them come back as 0; untrustworthy inverse
  // masses come back pinned.
  std::vector<uint8_t> odd = record;
  const float junk = 7.0f;
  std::memcpy(odd.data() + 4 + 12, &junk, 4);       // the position's fourth lane
  std::memcpy(odd.data() + 20 + 12, &junk, 4);      // vertex 0's position
  std::memcpy(odd.data() + 20 + 44, &junk, 4);      // vertex 0's velocity
  std::memcpy(odd.data() + 20 + 48, &kNaN, 4);      // vertex 0's inverse mass
  const float negative = -2.0f;
  std::memcpy(odd.data() + 20 + 52 + 48, &negative, 4);  // vertex 1's
  Ref<SoftBody> target = MakeSoftBody(*world, Settings::sCreateCloth(2, 2, 1, 0, 0, 0));
  StreamInBuffer in(odd.data(), odd.size());
  EXPECT_TRUE(target->RestoreState(in));
  EXPECT_TRUE(Valid(*target));
  EXPECT_EQ(target->GetVertices()[0].mInvMass, 0.0f);
  EXPECT_EQ(target->GetVertices()[1].mInvMass, 0.0f);
  EXPECT_TRUE(target->HasPinnedVertex());
}

TEST(SoftBodyState, HashCoversPositionVelocityAndMassOnly) {
  auto world = MakeWorld();
  Ref<Settings> s = Settings::sCreateCloth(2, 2, 1, 0, 0, 0);
  Ref<SoftBody> a = MakeSoftBody(*world, s, Vec3(0, 0, 0), false);
  const uint64_t base = a->GetStateHash();
  Ref<SoftBody> b = MakeSoftBody(*world, s, Vec3(-0.0f, 0, 0), false);
  EXPECT_EQ(b->GetStateHash(), base);  // -0.0 hashes as +0.0
  b->GetVerticesForTest()[2].mPreviousPosition = Vec3(9, 9, 9);
  b->GetVerticesForTest()[2].mContactCount = 3;
  EXPECT_EQ(b->GetStateHash(), base);
  b->SetLinearVelocity(Vec3(0, 0, 1e-7f));
  EXPECT_NE(b->GetStateHash(), base);
  Ref<SoftBody> c = MakeSoftBody(*world, s, Vec3(0, 0, 0), false);
  c->SetVertexInvMass(3, 0.5f);
  EXPECT_NE(c->GetStateHash(), base);
  c->SetVertexInvMass(3, 1.0f);
  c->SetPosition(Vec3(0, 1e-7f, 0));
  EXPECT_NE(c->GetStateHash(), base);
}

namespace {

class Recorder : public DebugRenderer {
 public:
  struct Line {
    Vec3 a, b;
    uint32_t color;
  };
  struct Triangle {
    Vec3 a, b, c;
    uint32_t color;
    ECastShadow shadow;
  };
  void DrawLine(const Vec3& a, const Vec3& b, Color c) override { mLines.push_back({a, b, c.value}); }
  void DrawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, Color color, ECastShadow s) override {
    mTriangles.push_back({a, b, c, color.value, s});
  }
  void DrawText3D(const Vec3&, const std::string&, Color, float) override {}
  uint32_t CountLines(uint32_t color) const {
    uint32_t n = 0;
    for (const Line& l : mLines) n += l.color == color;
    return n;
  }
  std::vector<Line> mLines;
  std::vector<Triangle> mTriangles;
};

}  // namespace

TEST(SoftBodyDraw, FacesEdgesPinnedAndCollidingVertices) {
  auto world = MakeWorld();
  Ref<SoftBody> body = MakeSoftBody(*world, Settings::sCreateCloth(2, 2, 1, 0, 0, 1), Vec3(0, 5, 0), false);
  // Stretch edge (0, 1) by 10 %: drawn red, the other four green.
  body->GetVerticesForTest()[1].mPosition.x += 0.1f;
  body->GetVerticesForTest()[3].mContactCount = 1;

  Recorder all;
  body->Draw(&all, SoftBodyDrawSettings());
  ASSERT_EQ(all.mTriangles.size(), 2u);
  EXPECT_EQ(all.mTriangles[0].color, 0xFFFFFF00u);
  EXPECT_EQ(all.mTriangles[0].shadow, ECastShadow::On);
  EXPECT_VEC3_BITS(all.mTriangles[0].a, WorldPosition(*body, 0));
  EXPECT_VEC3_BITS(all.mTriangles[1].c, WorldPosition(*body, 2));
  EXPECT_EQ(all.CountLines(0xFF0000FFu), 1u);
  EXPECT_EQ(all.CountLines(0xFF00FF00u), 4u);
  EXPECT_EQ(all.CountLines(0xFF00FFFFu), 3u);  // one marker at the pinned vertex 0
  EXPECT_EQ(all.CountLines(0xFFFF00FFu), 3u);  // one at the colliding vertex 3
  EXPECT_EQ(all.mLines.size(), 11u);
  const Recorder::Line& marker = all.mLines[all.mLines.size() - 2];
  EXPECT_VEC3_NEAR((marker.a + marker.b) * 0.5f, WorldPosition(*body, 3), 1e-6f);
  EXPECT_NEAR((marker.b - marker.a).Length(), 0.06f, 1e-6f);

  SoftBodyDrawSettings none{false, false, false, false};
  Recorder nothing;
  body->Draw(&nothing, none);
  EXPECT_TRUE(nothing.mLines.empty() && nothing.mTriangles.empty());
  body->Draw(nullptr, SoftBodyDrawSettings());
}

TEST(SoftBodyRefusals, SettingsWithIndicesPastTheVerticesLeaveItInert) {
  auto world = MakeWorld();
  Ref<Settings> s = Settings::sCreateCloth(2, 2, 1, 0, 0, 0);
  s->AddFace(0, 1, 17);
  ErrorRecorder errors;
  Ref<SoftBody> body = MakeSoftBody(*world, s);
  ASSERT_EQ(errors.mReports.size(), 1u);
  EXPECT_EQ(errors.mReports[0].category, EErrorCategory::InvalidParameter);
  EXPECT_EQ(errors.mReports[0].message, std::string(s->ValidateIndices()));
  EXPECT_EQ(body->GetSharedSettings(), nullptr);
  EXPECT_TRUE(body->GetVertices().empty());
  body->Update(1.0f / 60.0f);
  physics_test::StepWorld(*world, 1.0f / 60.0f);
  EXPECT_EQ(body->GetStateHash(), MakeSoftBody(*world, nullptr, Vec3(), false)->GetStateHash());
  EXPECT_EQ(body->GetVolume(), 0.0f);
  EXPECT_TRUE(Valid(*body));
}

TEST(SoftBodyRefusals, ChangedCountsStopTheUpdateWithOneReport) {
  struct Row {
    const char* what;
    void (*change)(Settings&);
  };
  const Row rows[] = {
      {"vertex", [](Settings& s) { s.AddVertex(Vec3(), 1.0f); }},
      {"edge", [](Settings& s) { s.AddEdge(0, 3, 0.0f); }},
      {"bend", [](Settings& s) { s.mDihedralBends.push_back(s.mDihedralBends[0]); }},
      {"volume", [](Settings& s) { s.AddTetrahedron(0, 1, 2, 3, 0.0f); }},
      {"face", [](Settings& s) { s.mFaces.pop_back(); }},
  };
  for (const Row& row : rows) {
    auto world = MakeWorld();
    Ref<Settings> s = Settings::sCreateCloth(3, 3, 0.5f, 0, 0, 0);
    Ref<SoftBody> body = MakeSoftBody(*world, s);
    body->Update(1.0f / 60.0f);
    row.change(*s);
    ErrorRecorder errors;
    const std::vector<uint8_t> before = Saved(*body);
    for (int i = 0; i < 3; ++i) {
      body->Update(1.0f / 60.0f);
      physics_test::StepWorld(*world, 1.0f / 60.0f);
    }
    EXPECT_EQ(Saved(*body), before) << row.what;
    EXPECT_EQ(errors.mReports.size(), 1u) << row.what;
    EXPECT_TRUE(Valid(*body)) << row.what;
  }
}

TEST(SoftBodyLifetime, ReleasedSoftBodiesLeaveTheStepListeners) {
  auto world = MakeWorld();
  physics_test::AddGround(*world, -2.0f);
  Ref<SoftBody> first = MakeSoftBody(*world, Settings::sCreateCloth(3, 3, 0.5f, 0, 0, 0));
  Ref<SoftBody> second = MakeSoftBody(*world, Settings::sCreateCloth(3, 3, 0.5f, 0, 0, 0), Vec3(3, 0, 0));
  second->AddToPhysicsSystem();  // a second call adds nothing
  ASSERT_EQ(world->GetStepListeners().size(), 2u);
  first = nullptr;
  ASSERT_EQ(world->GetStepListeners().size(), 1u);
  EXPECT_EQ(world->GetStepListeners()[0], static_cast<StepListener*>(second.GetPtr()));
  const uint64_t before = second->GetStateHash();
  for (int i = 0; i < 100; ++i) physics_test::StepWorld(*world, 1.0f / 60.0f);
  EXPECT_NE(second->GetStateHash(), before);
  EXPECT_TRUE(Valid(*second));
  EXPECT_TRUE(physics_test::Valid(*world));

  // Never added: nothing to take out.
  Ref<SoftBody> loose = MakeSoftBody(*world, Settings::sCreateCloth(2, 2, 1, 0, 0, 0), Vec3(), false);
  loose = nullptr;
  EXPECT_EQ(world->GetStepListeners().size(), 1u);
}
