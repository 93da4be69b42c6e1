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
float Heading(const Quat& q) {
  // A turn by t about +Y takes X to (cos t, 0, -sin t), hence the minus on z. A quarter turn gives
  // (0, 0, -1) and so a heading of pi / 2.
  const Vec3 x = q * Vec3(1, 0, 0);
  return ATan2(-x.z, x.x);
}

TEST_F(CharacterWorld, DesiredVelocityJumpsOnlyFromWalkableGround) {
  CharacterVirtual standing(CharacterSettings(), Vec3(0, kStandHeight, 0), &world);
  // The jump is decided by the ground state kept from the last update, so one update has to come
  // first.
  Tick(standing);
  ASSERT_EQ(standing.GetGroundState(), Ground::OnGround);
  standing.SetDesiredVelocity(Vec3(1, 5, 0), true, 3.0f);
  // The wanted velocity's own y of 5 is dropped, and the jump speed of 3 takes its place.
  EXPECT_EQ(standing.GetLinearVelocity(), Vec3(1, 3, 0));
  EXPECT_EQ(standing.GetDesiredHorizontalVelocity(), Vec3(1, 0, 0));

  CharacterVirtual flying(CharacterSettings(), Vec3(0, 10, 0), nullptr);
  flying.SetLinearVelocity(Vec3(0, -2, 0));
  flying.SetDesiredVelocity(Vec3(1, 5, 0), true, 3.0f);
  // In the air the jump is ignored and the fall of -2 is kept, while the horizontal part is still
  // taken over.
  EXPECT_EQ(flying.GetLinearVelocity(), Vec3(1, -2, 0));
}

TEST_F(CharacterWorld, FallsUnderGravityAndLandsOnTheFloor) {
  CharacterVirtual c(CharacterSettings(), Vec3(0, kStandHeight + 1.0f, 0), &world);
  float previousVy = 0.0f;
  int updates = 0;
  // Relies on a new character starting as InAir. The limit of 120 ends the loop if it never lands.
  while (c.GetGroundState() == Ground::InAir && updates < 120) {
    Tick(c);
    ++updates;
    if (c.GetGroundState() == Ground::InAir) {
      // 0.1635 is 9.81 / 60, one update's gravity. The landing update is left out because the
      // vertical speed is stopped there.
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
  // The resting height may lie anywhere within 0.02 of touching, since that much penetration is
  // left uncorrected.
  EXPECT_GE(gap, -0.02f);
  EXPECT_LE(gap, 0.02f);
}

TEST_F(CharacterWorld, UpdateOfNoTimeChangesNothing) {
  CharacterVirtual c(CharacterSettings(), Vec3(0, 3, 0), &world);
  c.SetDesiredVelocity(Vec3(1, 0, 0), false, 0.0f);
  // Taken after the velocity is set, so the hash covers the state exactly as the rejected updates
  // find it.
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
  // The last case has no obstacle at all, so only the missing slide iterations can keep the
  // character in place.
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
    // The wall's near face is at x = 1, so a capsule of radius 0.3 has to stop at 0.7.
    if (k.wallAngle >= 0.0f) AddBox(w, Vec3(0.5f, 2, 5), Vec3(1.5f, 2, 0));
    if (k.stepTop > 0.0f) AddBox(w, Vec3(2, k.stepTop * 0.5f, 5), Vec3(3, k.stepTop * 0.5f, 0));
    CharacterSettings s;
    s.stepHeight = k.stepHeight;
    s.maxSlideIterations = k.slideIterations;
    CharacterVirtual c(s, Vec3(0, kStandHeight, 0), &w);
    // Settles the character on the floor first, so that `start` holds its resting height.
    Tick(c);
    const Vec3 start = c.GetPosition();
    float lastDx = 0.0f;
    // 90 updates are 1.5 s, enough for 3 m at 2 m/s and thus to reach any of the obstacles.
    for (int i = 0; i < 90; ++i) {
      const float x = c.GetPosition().x;
      c.SetDesiredVelocity(Vec3(2, 0, 0), false, 0.0f);
      Tick(c);
      lastDx = c.GetPosition().x - x;
    }
    const Vec3 end = c.GetPosition();
    // The order of the branches matters: the last case and the wall case both have a step top of
    // 0, which the climbing test further down would take for a climbed step.
    if (k.slideIterations == 0) {
      EXPECT_EQ(end, start);
    } else if (k.wallAngle >= 0.0f) {
      EXPECT_LT(std::fabs(lastDx), 1e-3f);
      EXPECT_LT(end.x, 1.0f - 0.3f + 1e-3f);
    } else if (k.stepTop <= k.stepHeight) {
      EXPECT_NEAR(end.y, start.y + k.stepTop, 0.02f);
      // Well past the step's edge at x = 1, so the character stands on it and is not merely lifted
      // in front of it.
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
  // The wall is 0.7 away for the capsule's side, about 30 updates at 1.414 m/s along x. The
  // remaining updates let the slide become steady before it is measured.
  Walk(c, Vec3(d, 0, d), 60);
  const float z = c.GetPosition().z;
  Walk(c, Vec3(d, 0, d), 30);
  // The part of the velocity along the wall has to survive: 2 / sqrt(2) = 1.414 m/s, within 5
  // percent.
  EXPECT_NEAR((c.GetPosition().z - z) / (30 * kDt), 1.414f, 1.414f * 0.05f);
  EXPECT_LT(c.GetPosition().x, 0.7f + 1e-3f);
}

// A slope through the origin rising toward +x at `angle`; the character
// rests on it at x = 0, `lift` above touching.
Vec3 OnSlope(PhysicsSystem& w, float angle, float lift) {
  float sine, cosine;
  SinCos(angle, sine, cosine);
  const Vec3 normal(-sine, cosine, 0);
  // A quaternion holds the sine and cosine of half the angle, so both are computed again once the
  // normal has used the full angle.
  SinCos(0.5f * angle, sine, cosine);
  // The box is centred half its thickness below the surface along the normal, which puts its top
  // face through the origin.
  AddBox(w, Vec3(20, 0.5f, 20), normal * -0.5f, EMotionType::Static, Quat(0, 0, sine, cosine));
  // The capsule's lower sphere touches when its centre is 0.3 from the plane along the normal, or
  // 0.3 / cos(angle) straight up. At 0.78 that is about 0.42, plus 0.9 up to the capsule's centre.
  return Vec3(0, 0.3f / normal.y + 0.9f + lift, 0);
}

TEST(CharacterSlope, WalkableUpToTheSlopeLimitAndGravityBeyond) {
  struct Case {
    float angle;
    CharacterVirtual::EGroundState expected;
  };
  // The two angles lie on either side of 45 degrees, which is about 0.785 radians.
  for (const Case& k : {Case{0.78f, Ground::OnGround}, Case{0.79f, Ground::OnSteepGround}}) {
    SCOPED_TRACE(k.angle);
    PhysicsSystem w;
    w.Init(16, nullptr, nullptr);
    CharacterVirtual c(CharacterSettings(), OnSlope(w, k.angle, 0.001f), &w);
    c.Update(kDt, kGravity);
    ASSERT_TRUE(Valid(c));
    EXPECT_EQ(c.GetGroundState(), k.expected);
    const Vec3 before = c.GetPosition();
    c.SetDesiredVelocity(Vec3::sZero(), false, 0.0f);  // standing still
    c.Update(kDt, kGravity);
    ASSERT_TRUE(Valid(c));
    if (k.expected == Ground::OnGround) {
      EXPECT_EQ(c.GetLinearVelocity().y, 0.0f);
      // Gravity must not make a standing character creep down a slope it can walk on.
      EXPECT_NEAR((c.GetPosition() - before).Length(), 0.0f, 1e-4f);
    } else {
      EXPECT_LT(c.GetLinearVelocity().y, 0.0f);
      EXPECT_LT(c.GetPosition().x, before.x);  // down the slope
      EXPECT_LT(c.GetPosition().y, before.y);
    }
  }
}

TEST_F(CharacterWorld, ALiftedCapsuleMovesAsTheBareOneOffset) {
  AddBox(world, Vec3(0.5f, 3, 20), Vec3(2.5f, 3, 0));
  CharacterSettings lifted;
  lifted.shape = new RotatedTranslatedShape(new CapsuleShape(0.9f, 0.3f), Vec3(0, 1, 0), Quat::sIdentity());
  // The shape sits 1 above the position, so 0.7 here and 1.7 for the bare capsule put both
  // capsules in the same place, 0.5 above the floor.
  CharacterVirtual a(lifted, Vec3(0, 0.7f, 0), &world);
  CharacterVirtual b(CharacterSettings(), Vec3(0, 1.7f, 0), &world);
  for (int i = 0; i < 120; ++i) {
    for (CharacterVirtual* c : {&a, &b}) {
      c->SetDesiredVelocity(Vec3(2, 0, 1), false, 0.0f);
      Tick(*c);
    }
    // Checked after every update, through the fall, the landing and the slide, so a failure names
    // the first update at which the two part.
    ASSERT_NEAR((b.GetPosition() - a.GetPosition() - Vec3(0, 1, 0)).Length(), 0.0f, 1e-4f) << "update " << i;
    ASSERT_EQ(a.GetGroundState(), b.GetGroundState());
  }
  EXPECT_EQ(a.GetGroundState(), Ground::OnGround);
  EXPECT_LT(a.GetPosition().x, 1.7f + 1e-3f);  // against the wall
  EXPECT_GT(a.GetPosition().z, 1.5f);          // and along it
}

TEST_F(CharacterWorld, ShapeChangesAreCheckedAgainstTheWorldOnlyWhenAsked) {
  AddBox(world, Vec3(0.5f, 2, 5), Vec3(0.8f, 2, 0));  // face 0.3 from the character's axis
  // The small lift makes room for the slimmer shape, whose extra 0.01 of radius also reaches down.
  // The wider one would go 0.04 into the floor as well as into the wall.
  CharacterVirtual c(CharacterSettings(), Vec3(0, kStandHeight + 0.01f, 0), &world);
  const Shape* original = c.GetShape();
  EXPECT_FALSE(c.SetShape(nullptr, false));
  EXPECT_FALSE(c.SetShape(nullptr, true));
  EXPECT_EQ(c.GetShape(), original);
  Ref<Shape> wider = new CapsuleShape(0.9f, 0.35f);  // 0.05 into the wall
  EXPECT_FALSE(c.SetShape(wider.GetPtr(), true));
  // A refused change leaves the old shape in place.
  EXPECT_EQ(c.GetShape(), original);
  Ref<Shape> slimmer = new CapsuleShape(0.9f, 0.31f);  // 0.01 in: tolerated
  EXPECT_TRUE(c.SetShape(slimmer.GetPtr(), true));
  // The very shape refused above is taken once the check is left out.
  EXPECT_TRUE(c.SetShape(wider.GetPtr(), false));
  EXPECT_EQ(c.GetShape(), wider.GetPtr());
  CharacterVirtual alone(CharacterSettings(), Vec3(0.8f, 2, 0), nullptr);
  EXPECT_TRUE(alone.SetShape(wider.GetPtr(), true));  // no world to overlap
}

// The world steps the kinematic platform by its angular velocity between the
// character's updates, as a game does; the character follows the pose the
// step gives the platform.
TEST(CharacterPlatform, ATurningPlatformCarriesAndTurnsTheCharacter) {
  for (bool follow : {true, false}) {
    SCOPED_TRACE(follow);
    PhysicsSystem w;
    w.Init(16, nullptr, nullptr);
    const Vec3 centre(0, 0.75f, 0);
    const BodyID platform = AddBox(w, Vec3(4, 0.25f, 4), centre, EMotionType::Kinematic);
    w.GetBodyManager().TryGetBody(platform)->GetMotionProperties()->SetAngularVelocity(Vec3(0, 1, 0));
    CharacterSettings s;
    s.followGroundRotation = follow;
    CharacterVirtual c(s, Vec3(1, 1 + kStandHeight, 0), &w);
    // This must come before the platform first moves: the character is carried by the difference
    // between the pose kept here and the one found at the next update.
    c.Update(kDt, kGravity);  // settles and keeps the platform's pose
    ASSERT_TRUE(Valid(c));
    ASSERT_EQ(c.GetGroundState(), Ground::OnGround);
    ASSERT_TRUE(c.IsGroundTransformValid());
    for (int step = 1; step <= 60; ++step) {
      // The world goes first, so that the character's update sees the platform's new pose and
      // follows it within the same step.
      w.Update(kDt, 1, nullptr, nullptr);
      c.Update(kDt, kGravity);
      ASSERT_TRUE(Valid(c));
    }
    const Body& deck = *w.GetBodyManager().TryGetBody(platform);
    EXPECT_EQ(deck.GetPosition(), centre);
    // One second at 1 rad/s, as the step integrates it.
    const float turned = Heading(deck.GetRotation());
    // 60 steps of 1/60 s at 1 rad/s make one radian.
    EXPECT_NEAR(turned, 1.0f, 1e-3f);
    EXPECT_EQ(c.GetGroundState(), Ground::OnGround);
    EXPECT_EQ(c.GetGroundBodyID(), platform);
    if (follow)
      EXPECT_NEAR(Heading(c.GetRotation()), turned, 1e-4f);
    else
      EXPECT_EQ(c.GetRotation(), Quat::sIdentity());
    // Carried on its circle of radius 1 about the platform's axis, where the
    // platform's turn put its starting point.
    float sine, cosine;
    SinCos(turned, sine, cosine);
    // The starting point (1, 0) in x and z turned about +Y, roughly (0.54, -0.84) after one
    // radian. Using the measured turn keeps the world's integration error out of the comparison.
    const Vec3 expected(cosine, 1 + kStandHeight, -sine);
    EXPECT_NEAR((c.GetPosition() - expected).Length(), 0.0f, 1e-3f);
  }
}

TEST_F(CharacterWorld, AnOriginShiftMovesTheStoredGroundPoseToo) {
  CharacterVirtual c(CharacterSettings(), Vec3(3, kStandHeight, 2), &world);
  Tick(c);
  Tick(c);
  ASSERT_TRUE(c.IsGroundTransformValid());
  const Vec3 offset(100, 0, 0);
  const Vec3 before = c.GetPosition();
  // The world and the character are shifted separately and need the same offset. Positions lose
  // the offset, so x goes from about 3 to -97.
  world.ShiftWorld(offset);
  c.ShiftOrigin(offset);
  EXPECT_EQ(c.GetPosition(), before - offset);
  Tick(c);
  // Had the stored ground pose stayed behind, the floor would seem to have moved by -100 and would
  // carry the character along with it.
  EXPECT_NEAR((c.GetPosition() - (before - offset)).Length(), 0.0f, 1e-4f);
  EXPECT_EQ(c.GetGroundState(), Ground::OnGround);

  const uint64_t hash = c.GetStateHash();
  c.ShiftOrigin(Vec3::sZero());
  // A zero or non-finite offset has to leave the whole hashed state as it was.
  c.ShiftOrigin(Vec3(std::nanf(""), 0, 0));
  EXPECT_EQ(c.GetStateHash(), hash);
}

}  // namespace
