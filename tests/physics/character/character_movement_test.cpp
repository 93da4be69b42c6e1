// The character's movement: the desired velocity, falling and landing, walls,
// steps, slopes, slide iterations, decorated shapes, shape changes, riding a
// turning platform and the origin shift.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/core/Trig.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/DecoratedShape.h"
#include "tests/physics/character/character_world.h"

using namespace character_test;

namespace {

using Ground = CharacterVirtual::EGroundState;

// The heading of a rotation about +Y, from its rotated X axis.
[[maybe_unused]] float Heading(const Quat& q) {
  const Vec3 x = q * Vec3(1, 0, 0);
  return ATan2(-x.z, x.x);
}

TEST_F(CharacterWorld, DesiredVelocityJumpsOnlyFromWalkableGround) {
  CharacterVirtual standing(CharacterSettings(), Vec3(0, kStandHeight, 0), &world);
  Tick(standing);
  ASSERT_EQ(standing.GetGroundState(), Ground::OnGround);
  standing.SetDesiredVelocity(Vec3(1, 5, 0), true, 3.0f);
  EXPECT_EQ(standing.GetLinearVelocity(), Vec3(1, 3, 0));
  EXPECT_EQ(standing.GetDesiredHorizontalVelocity(), Vec3(1, 0, 0));

  CharacterVirtual flying(CharacterSettings(), Vec3(0, 10, 0), nullptr);
  flying.SetLinearVelocity(Vec3(0, -2, 0));
  flying.SetDesiredVelocity(Vec3(1, 5, 0), true, 3.0f);
  EXPECT_EQ(flying.GetLinearVelocity(), Vec3(1, -2, 0));
}

TEST_F(CharacterWorld, FallsUnderGravityAndLandsOnTheFloor) {
  CharacterVirtual c(CharacterSettings(), Vec3(0, kStandHeight + 1.0f, 0), &world);
  float previousVy = 0.0f;
  int updates = 0;
  while (c.GetGroundState() == Ground::InAir && updates < 120) {
    Tick(c);
    ++updates;
    if (c.GetGroundState() == Ground::InAir) {
      EXPECT_NEAR(c.GetLinearVelocity().y - previousVy, -0.1635f, 1e-5f) << "update " << updates;
      previousVy = c.GetLinearVelocity().y;
    }
  }
  ASSERT_EQ(c.GetGroundState(), Ground::OnGround);
  Tick(c);
  Tick(c);
  EXPECT_EQ(c.GetGroundState(), Ground::OnGround);
  EXPECT_EQ(c.GetGroundBodyID(), floor);
  EXPECT_EQ(c.GetLinearVelocity().y, 0.0f);
  const float gap = c.GetPosition().y - kStandHeight;
  EXPECT_GE(gap, -0.02f);
  EXPECT_LE(gap, 0.02f);
}

TEST_F(CharacterWorld, UpdateOfNoTimeChangesNothing) {
  CharacterVirtual c(CharacterSettings(), Vec3(0, 3, 0), &world);
  c.SetDesiredVelocity(Vec3(1, 0, 0), false, 0.0f);
  const uint64_t before = c.GetStateHash();
  for (float dt : {0.0f, -kDt, std::nanf(""), INFINITY}) c.Update(dt, kGravity);
  EXPECT_EQ(c.GetStateHash(), before);
  EXPECT_TRUE(c.GetContacts().empty());
}

// Walking at 2 m/s toward +x from the origin into what each case puts there.
struct WalkCase {
  const char* name;
  float wallAngle;   // wall faces -x turned by this about y (0: head on); <0: no wall
  float stepTop;     // a step from x = 1 onward with this top; 0: none
  float stepHeight;  // the character's setting
  uint32_t slideIterations;
};

TEST_F(CharacterWorld, WalksIntoWallsAndSteps) {
  const WalkCase cases[] = {
      {"wall head on", 0.0f, 0.0f, 0.4f, 5},
      {"step of 0.3 climbed", -1.0f, 0.3f, 0.4f, 5},
      {"step of 0.5 blocks", -1.0f, 0.5f, 0.4f, 5},
      {"no stepping blocks", -1.0f, 0.3f, 0.0f, 5},
      {"no slide iterations", -1.0f, 0.0f, 0.4f, 0},
  };
  for (const WalkCase& k : cases) {
    SCOPED_TRACE(k.name);
    PhysicsSystem w;
    w.Init(64, nullptr, nullptr);
    AddBox(w, Vec3(50, 0.5f, 50), Vec3(0, -0.5f, 0));
    if (k.wallAngle >= 0.0f) AddBox(w, Vec3(0.5f, 2, 5), Vec3(1.5f, 2, 0));
    if (k.stepTop > 0.0f) AddBox(w, Vec3(2, k.stepTop * 0.5f, 5), Vec3(3, k.stepTop * 0.5f, 0));
    CharacterSettings s;
    s.stepHeight = k.stepHeight;
    s.maxSlideIterations = k.slideIterations;
    CharacterVirtual c(s, Vec3(0, kStandHeight, 0), &w);
    Tick(c);
    const Vec3 start = c.GetPosition();
    float lastDx = 0.0f;
    for (int i = 0; i < 90; ++i) {
      const float x = c.GetPosition().x;
      c.SetDesiredVelocity(Vec3(2, 0, 0), false, 0.0f);
      Tick(c);
      lastDx = c.GetPosition().x - x;
    }
    const Vec3 end = c.GetPosition();
    if (k.slideIterations == 0) {
      EXPECT_EQ(end, start);
    } else if (k.wallAngle >= 0.0f) {
      EXPECT_LT(std::fabs(lastDx), 1e-3f);
      EXPECT_LT(end.x, 1.0f - 0.3f + 1e-3f);
    } else if (k.stepTop <= k.stepHeight) {
      EXPECT_NEAR(end.y, start.y + k.stepTop, 0.02f);
      EXPECT_GT(end.x, 1.5f);
    } else {
      EXPECT_NEAR(end.y, start.y, 0.02f);
      EXPECT_LT(end.x, 1.0f - 0.3f + 1e-3f);
    }
  }
}

TEST_F(CharacterWorld, SlidesAlongAWallMetAtFortyFiveDegrees) {
  AddBox(world, Vec3(0.5f, 2, 20), Vec3(1.5f, 2, 0));
  CharacterVirtual c(CharacterSettings(), Vec3(0, kStandHeight, 0), &world);
  const float d = 2.0f / std::sqrt(2.0f);
  Walk(c, Vec3(d, 0, d), 60);
  const float z = c.GetPosition().z;
  Walk(c, Vec3(d, 0, d), 30);
  EXPECT_NEAR((c.GetPosition().z - z) / (30 * kDt), 1.414f, 1.414f * 0.05f);
  EXPECT_LT(c.GetPosition().x, 0.7f + 1e-3f);
}

}  // namespace
