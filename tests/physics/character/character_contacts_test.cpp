// The character's contacts: collection and its order, penetration recovery,
// the ground state with the snap onto the floor, other characters, pushing
// bodies, and sensors, which the character neither touches nor pushes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/PlaneShape.h"
#include "tests/physics/character/character_world.h"

using namespace character_test;

namespace {

using Ground = CharacterVirtual::EGroundState;

// Only the shape departs from the default settings, so tolerances, push strength and snapping stay
// as a plain character has them. A ball reaches equally far in all directions, which lets the
// tests work out depths from a centre and one face.
CharacterSettings Ball(float radius) {
  CharacterSettings s;
  s.shape = new SphereShape(radius);
  return s;
}

// The y and z of the position stay zero, and normal.z is no more than a label that the test reads
// back after sorting.
CharacterContact Contact(uint32_t body, float distance, float x, float normalZ) {
  CharacterContact c;
  c.bodyID = BodyID(body);
  c.distance = distance;
  c.position = Vec3(x, 0, 0);
  c.normal = Vec3(0, 0, normalZ);  // tells equal keys apart
  return c;
}

TEST(CharacterContactOrder, BodyThenDistanceThenXStableAndNaNsLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<CharacterContact> list = {
      Contact(7, -0.1f, 0, 1), Contact(3, 0.0f, 0, 2), Contact(7, -0.3f, 0, 3), Contact(7, nan, 0, 4),
      Contact(7, -0.1f, 0, 5), Contact(0xFFFFFFFF, 0.0f, 0, 6), Contact(7, -0.1f, nan, 7),
      Contact(7, -0.1f, -1, 8), Contact(7, nan, 0, 9),
  };
  // Sorts in place. The input mixes equal keys, NaN distances and a NaN x, so both stability and
  // the handling of unordered floats show in the result.
  CharacterVirtual::SortContacts(list);
  std::vector<float> order;
  for (const CharacterContact& c : list) order.push_back(c.normal.z);
  // Body 3 comes first (2). Body 7 follows with its deepest contact (3), then the three at -0.1 by
  // x: -1 (8), then 0 in input order (1, 5), then NaN (7). Its two NaN distances (4, 9) keep their
  // input order too. The largest id closes the list (6), since the body outranks even a NaN
  // distance.
  EXPECT_EQ(order, (std::vector<float>{2, 3, 8, 1, 5, 7, 4, 9, 6}));
  // No entry may compare less than its predecessor, the NaN pairs included. A plain < on floats
  // would leave NaN equal to everything, which is no valid ordering for a sort.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_FALSE(CharacterVirtual::ContactOrderLess(list[i], list[i - 1]));
}

TEST(CharacterContactOrder, ACollectionComesOutByBodyThenDepth) {
  PhysicsSystem w;
  w.Init(16, nullptr, nullptr);
  // Bodies 3 and 7 touch the ball at the origin, the others are far away.
  BodyID three;
  // Seven boxes are added so that the loop index 3 becomes body 3 and the compound added
  // afterwards becomes body 7. The other six start at x = 50, out of the ball's reach.
  for (int i = 0; i < 7; ++i)
    if (i == 3)
      three = AddBox(w, Vec3(1, 1, 1), Vec3(1.5f - 0.2f, 0, 0));  // 0.2 deep
    else
      AddBox(w, Vec3(0.5f, 0.5f, 0.5f), Vec3(50.0f + 3.0f * float(i), 0, 0));
  // The expected order rests on the ids, so the test stops here if bodies are not numbered from 0
  // in creation order.
  ASSERT_EQ(three.GetIndexAndSequenceNumber(), 3u);
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  // The lower box has its top at y = -0.4 and the one behind has its face at z = -0.2, against a
  // ball surface at 0.5. The shallower child is listed first, so child order alone would not give
  // the depth order expected below.
  const Result<Ref<Shape>> two = StaticCompoundShape::sCreate(
      {{box, Vec3(0, -1.5f + 0.1f, 0)}, {box, Vec3(0, 0, -1.5f + 0.3f)}});  // 0.1 deep below, 0.3 deep behind
  ASSERT_TRUE(two.IsValid());
  const BodyID seven = w.CreateAndAddBody(BodyCreationSettings(two.Get().GetPtr(), Vec3(), Quat::sIdentity(),
                                                               EMotionType::Static, 0),
                                          true);
  ASSERT_EQ(seven.GetIndexAndSequenceNumber(), 7u);

  CharacterVirtual c(Ball(0.5f), Vec3(), &w);
  std::vector<CharacterContact> contacts;
  // The position to test is an argument of its own, apart from the character's stored position;
  // here both are the origin.
  c.CollectContacts(Vec3(), contacts);
  ASSERT_EQ(contacts.size(), 3u);
  EXPECT_EQ(contacts[0].bodyID, three);
  EXPECT_EQ(contacts[1].bodyID, seven);
  EXPECT_EQ(contacts[2].bodyID, seven);
  EXPECT_NEAR(contacts[0].distance, -0.2f, 1e-4f);
  EXPECT_NEAR(contacts[1].distance, -0.3f, 1e-4f);
  EXPECT_NEAR(contacts[2].distance, -0.1f, 1e-4f);
  EXPECT_NEAR(contacts[1].normal.z, 1.0f, 1e-4f);  // from the box behind toward the ball
  EXPECT_NEAR(contacts[2].normal.y, 1.0f, 1e-4f);
  EXPECT_TRUE(contacts[2].walkable);
  // This contact's normal points along -x, so it has no upward part to stand on.
  EXPECT_FALSE(contacts[0].walkable);

  // Without a world nothing is touched.
  CharacterVirtual alone(Ball(0.5f), Vec3(), nullptr);
  // The vector still holds the three contacts from before, so an empty result also shows that the
  // call clears its output.
  alone.CollectContacts(Vec3(), contacts);
  EXPECT_TRUE(contacts.empty());
}

TEST_F(CharacterWorld, PenetrationBeyondTheToleranceIsRemovedInOnePass) {
  struct Case {
    float depth, expectedRise;
  };
  // 0.02 of depth is tolerated. At 0.015 nothing moves, while 0.5 is corrected by 0.5 - 0.02 =
  // 0.48 and keeps the tolerated rest.
  for (const Case& k : {Case{0.015f, 0.0f}, Case{0.5f, 0.48f}}) {
    SCOPED_TRACE(k.depth);
    const Vec3 start(0, kStandHeight - k.depth, 0);
    CharacterVirtual c(CharacterSettings(), start, &world);
    c.ResolvePenetration();
    ASSERT_TRUE(Valid(c));
    EXPECT_EQ(c.GetPosition().x, 0.0f);
    EXPECT_NEAR(c.GetPosition().y - start.y, k.expectedRise, 1e-4f);
    // The list is the last pass's: the one that found nothing left to do.
    ASSERT_EQ(c.GetContacts().size(), 1u);
    // The remaining depth is 0.015 in the first case, left as it was, and 0.02 in the second.
    EXPECT_NEAR(c.GetContacts()[0].distance, -std::fmin(k.depth, 0.02f), 1e-4f);
  }
  // A separated contact (positive distance) moves nothing.
  CharacterVirtual above(CharacterSettings(), Vec3(0, kStandHeight + 0.01f, 0), &world);
  above.ResolvePenetration();
  ASSERT_EQ(above.GetContacts().size(), 1u);
  EXPECT_NEAR(above.GetContacts()[0].distance, 0.01f, 1e-4f);
  // Compared exactly: the contact is listed because it is near, yet it must not change the
  // position even by rounding.
  EXPECT_EQ(above.GetPosition(), Vec3(0, kStandHeight + 0.01f, 0));
}

// Every contact's correction counts, so a capsule's side against a wall,
// which touches at both ends of its side line, is pushed out by both; the
// floor's one contact lifts it by its own.
TEST_F(CharacterWorld, CorrectionsOfAllContactsAddUp) {
  AddBox(world, Vec3(0.5f, 2, 5), Vec3(0.5f + 0.3f - 0.1f, 2, 0));  // 0.1 into the wall at +x
  CharacterVirtual c(CharacterSettings(), Vec3(0, kStandHeight - 0.1f, 0), &world);
  std::vector<CharacterContact> contacts;
  c.CollectContacts(c.GetPosition(), contacts);
  int wall = 0;
  // The wall's normals point to -x, toward the character, while the floor's points up and is not
  // counted.
  for (const CharacterContact& contact : contacts) wall += contact.normal.x < -0.5f;
  ASSERT_EQ(wall, 2);
  c.ResolvePenetration();
  ASSERT_TRUE(Valid(c));
  // Each wall contact is 0.1 deep and asks for 0.1 - 0.02 = 0.08. The two add up to 0.16, which
  // takes the capsule clear of the wall by about 0.06.
  EXPECT_NEAR(c.GetPosition().x, -2 * 0.08f, 2e-3f);
  EXPECT_NEAR(c.GetPosition().y, kStandHeight - 0.02f, 2e-3f);
}

// The ground state of a sphere touching a plane whose contact normal has
// exactly the given up part: the plane's sideways part is nudged a few ulps
// until the collision's normalisations leave the up part's bits alone.
Ground StateOnPlane(float up) {
  // Completes a unit normal for the wanted up part, before any nudging.
  const float side = std::sqrt(1.0f - up * up);
  for (int nudge = 0; nudge < 64; ++nudge) {
    // Tries side, then one step below, one above, two below, two above and so on. 6e-8 is about
    // the spacing of floats just under 1.
    const float x = nudge % 2 == 0 ? side + float(nudge / 2) * 6e-8f : side - float(nudge / 2 + 1) * 6e-8f;
    PhysicsSystem w;
    w.Init(4, nullptr, nullptr);
    const Vec3 normal(-x, up, 0);
    w.CreateAndAddBody(BodyCreationSettings(new PlaneShape(normal, 0.0f, 100.0f), Vec3(), Quat::sIdentity(),
                                            EMotionType::Static, 0),
                       true);
    // The plane runs through the origin, so a ball of radius 0.5 centred at 0.505 along the normal
    // hovers 0.005 off it, near enough to be listed as a contact.
    CharacterVirtual c(Ball(0.5f), normal * 0.505f, &w);
    c.UpdateGroundState();
    EXPECT_TRUE(Valid(c));
    // The comparison is meant to be exact. A value one bit off could fall on the other side of the
    // limit under test, so such a plane is skipped and the next nudge tried.
    if (c.GetContacts().size() != 1 || c.GetContacts()[0].normal.Dot(c.GetUp()) != up) continue;
    return c.GetGroundState();
  }
  ADD_FAILURE() << "no plane gives a contact normal with up part " << up;
  // The test has already failed at this point; the value returned only satisfies the signature.
  return Ground(2);
}

TEST(CharacterGround, AContactMustFaceUpMoreThanAlmostSideways) {
  // The ball has a contact in this case too, yet an up part of 0.05 is too near sideways to count
  // as ground. The limit lies between this value and 0.0625.
  EXPECT_EQ(StateOnPlane(0.05f), Ground::InAir);
  EXPECT_EQ(StateOnPlane(0.0625f), Ground::OnSteepGround);
  EXPECT_EQ(StateOnPlane(1.0f), Ground::OnGround);
}

TEST_F(CharacterWorld, GroundVelocityIsThePointsOwnOnAContactAndLinearOnASnap) {
  const BodyID deck = AddBox(world, Vec3(3, 0.25f, 3), Vec3(0, 1.75f, 0), EMotionType::Kinematic);
  MotionProperties* mp = world.GetBodyManager().TryGetBody(deck)->GetMotionProperties();
  mp->SetLinearVelocity(Vec3(1, 0, 0));
  mp->SetAngularVelocity(Vec3(0, 2, 0));
  // The deck's top is at y = 2. Standing one unit from its axis gives the spin a share in the
  // velocity of the point underfoot.
  const Vec3 onDeck(1, 2 + kStandHeight, 0);
  CharacterVirtual touching(CharacterSettings(), onDeck + Vec3(0, 0.005f, 0), &world);
  touching.UpdateGroundState();
  ASSERT_EQ(touching.GetGroundState(), Ground::OnGround);
  EXPECT_EQ(touching.GetGroundBodyID(), deck);
  // (1, 0, 0) + (0, 2, 0) x (1, 0.25, 0) below the character.
  EXPECT_NEAR((touching.GetGroundVelocity() - Vec3(1, 0, -2)).Length(), 0.0f, 1e-4f);

  struct Case {
    float vy;
    Ground expected;
  };
  // At 0.3 above the deck there is no contact, so only the search downward can find ground. Rising
  // at 1 m/s prevents the snap, as otherwise a jump would be pulled back at once; zero speed still
  // allows it.
  for (const Case& k : {Case{-1.0f, Ground::OnGround}, Case{0.0f, Ground::OnGround}, Case{1.0f, Ground::InAir}}) {
    SCOPED_TRACE(k.vy);
    CharacterVirtual c(CharacterSettings(), onDeck + Vec3(0, 0.3f, 0), &world);
    c.SetLinearVelocity(Vec3(0, k.vy, 0));
    c.UpdateGroundState();
    ASSERT_TRUE(Valid(c));
    EXPECT_EQ(c.GetGroundState(), k.expected);
    if (k.expected == Ground::OnGround) {
      EXPECT_NEAR(c.GetPosition().y, onDeck.y, 1e-3f);
      EXPECT_EQ(c.GetGroundBodyID(), deck);
      // The spin's -2 along z, present in the touching case above, is missing here.
      EXPECT_EQ(c.GetGroundVelocity(), Vec3(1, 0, 0));
    } else {
      EXPECT_EQ(c.GetPosition(), onDeck + Vec3(0, 0.3f, 0));
      EXPECT_TRUE(c.GetGroundBodyID().IsInvalid());
    }
  }
  // Switched off, or with nothing to search, no snap.
  CharacterSettings off;
  off.stickToFloor = false;
  // The same pose at rest did snap above, so the setting alone makes the difference.
  CharacterVirtual c(off, onDeck + Vec3(0, 0.3f, 0), &world);
  c.UpdateGroundState();
  EXPECT_EQ(c.GetGroundState(), Ground::InAir);
}

TEST_F(CharacterWorld, StandingOnAnotherCharacterIsSteepGroundOfNoBody) {
  // At y = 10 the floor is out of reach, and whatever is found must come from the other
  // characters.
  CharacterVirtual below(CharacterSettings(), Vec3(0, 10, 0), &world);
  below.SetLinearVelocity(Vec3(0.5f, 0, 0));
  CharacterVirtual above(CharacterSettings(), Vec3(0, 10 + 2 * kStandHeight + 0.005f, 0), &world);
  // Overlaps `above` almost entirely, so it would surely show up as a contact if it were not
  // skipped.
  CharacterVirtual worldless(CharacterSettings(), above.GetPosition() + Vec3(0, 0.1f, 0), nullptr);
  above.UpdateGroundState();
  EXPECT_EQ(above.GetGroundState(), Ground::InAir);  // no list: characters do not meet

  // The list may hold the character itself, null entries and characters without a world.
  const std::vector<CharacterVirtual*> everyone = {&above, nullptr, &worldless, &below};
  above.SetOtherCharacters(&everyone);
  above.UpdateGroundState();
  ASSERT_TRUE(Valid(above));
  // The normal points straight up, so the slope is not the reason: a character underneath is not
  // accepted as walkable ground.
  EXPECT_EQ(above.GetGroundState(), Ground::OnSteepGround);
  EXPECT_TRUE(above.GetGroundBodyID().IsInvalid());
  ASSERT_EQ(above.GetContacts().size(), 1u);  // not itself, not the one without a world
  const CharacterContact& contact = above.GetContacts()[0];
  EXPECT_FALSE(contact.walkable);
  EXPECT_EQ(contact.velocity, Vec3(0.5f, 0, 0));
  EXPECT_NEAR(contact.normal.y, 1.0f, 1e-4f);
  EXPECT_NEAR(contact.distance, 0.005f, 1e-4f);
}

// A box of half extent 0.5 and mass 10 on the floor, 0.001 ahead along
// `along` of a ball character of radius 0.5 standing at the origin.
BodyID BoxAhead(PhysicsSystem& w, const Vec3& along, EMotionType type, uint8_t dofs = EAllowedDOFs::All) {
  // The near face lies at 1.001 - 0.5 = 0.501 along `along`, and the ball's surface at 0.5.
  BodyCreationSettings s(new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f), along * 1.001f + Vec3(0, 0.5f, 0),
                         Quat::sIdentity(), type, type == EMotionType::Static ? 0 : 1);
  // With a mass of 10, the speed gained is simply the impulse divided by 10.
  s.mMassOverride = 10.0f;
  s.mAllowedDOFs = dofs;
  return w.CreateAndAddBody(s, true);
}

class CharacterPush : public CharacterWorld {
 protected:
  BodyID Box(const Vec3& along, EMotionType type, uint8_t dofs = EAllowedDOFs::All) {
    return BoxAhead(world, along, type, dofs);
  }
  // One update walking into the box at 2 m/s.
  void WalkInto(CharacterVirtual& c, const Vec3& along) {
    // The velocity is set anew on each call, so a second call walks in with the same demand
    // whatever the first update left.
    c.SetDesiredVelocity(along * 2.0f, false, 0.0f);
    Tick(c);
  }
  // The lookup is dereferenced unchecked, so the id must belong to a body that exists.
  const Body& Get(BodyID id) { return *world.GetBodyManager().TryGetBody(id); }
};

TEST_F(CharacterPush, AnAwakeDynamicBoxTakesAtMostTheStrengthPerUpdate) {
  const BodyID box = Box(Vec3(1, 0, 0), EMotionType::Dynamic);
  // The ball's centre is level with the box's, so the push passes through the centre of mass and
  // gives no spin, as the angular check below expects.
  CharacterVirtual c(Ball(0.5f), Vec3(0, 0.5f, 0), &world);
  WalkInto(c, Vec3(1, 0, 0));
  // min(200 / 60, 2 x 70) on a 10 kg box.
  EXPECT_NEAR(Get(box).GetLinearVelocity().x, 200.0f / 60.0f / 10.0f, 1e-5f);
  EXPECT_NEAR(Get(box).GetLinearVelocity().y, 0.0f, 1e-5f);
  EXPECT_NEAR(Get(box).GetAngularVelocity().Length(), 0.0f, 1e-4f);
  WalkInto(c, Vec3(1, 0, 0));
  // Every update brings its own limited impulse: 0.333 m/s after the first, 0.667 after the
  // second.
  EXPECT_NEAR(Get(box).GetLinearVelocity().x, 2.0f * 200.0f / 60.0f / 10.0f, 1e-5f);
}

TEST(CharacterPushNone, StaticKinematicAndSwitchedOffAreNotPushed) {
  struct Case {
    EMotionType type;
    bool push;
  };
  for (const Case& k : {Case{EMotionType::Static, true}, Case{EMotionType::Kinematic, true},
                        Case{EMotionType::Dynamic, false}}) {
    SCOPED_TRACE(int(k.type));
    PhysicsSystem w;
    w.Init(8, nullptr, nullptr);
    AddBox(w, Vec3(50, 0.5f, 50), Vec3(0, -0.5f, 0));
    const BodyID id = BoxAhead(w, Vec3(1, 0, 0), k.type);
    Body& box = *w.GetBodyManager().TryGetBody(id);
    // A velocity toward the character gives the unchanged check something other than zero to
    // compare.
    if (k.type == EMotionType::Kinematic) box.GetMotionProperties()->SetLinearVelocity(Vec3(-0.25f, 0, 0));
    const Vec3 before = box.GetLinearVelocity();
    CharacterSettings s = Ball(0.5f);
    s.pushBodies = k.push;
    CharacterVirtual c(s, Vec3(0, 0.5f, 0), &w);
    c.SetDesiredVelocity(Vec3(2, 0, 0), false, 0.0f);
    c.Update(kDt, kGravity);
    ASSERT_TRUE(Valid(c));
    bool touched = false;
    for (const CharacterContact& contact : c.GetContacts()) touched |= contact.bodyID == id;
    // Without this, the case would pass just as well if the character never reached the box.
    EXPECT_TRUE(touched);
    const Vec3 after = box.GetLinearVelocity();
    // Comparing bits also tells -0 from +0, which == does not, so even a zero impulse written back
    // could be noticed.
    EXPECT_EQ(std::bit_cast<uint32_t>(after.x), std::bit_cast<uint32_t>(before.x));
    EXPECT_EQ(std::bit_cast<uint32_t>(after.y), std::bit_cast<uint32_t>(before.y));
    EXPECT_EQ(std::bit_cast<uint32_t>(after.z), std::bit_cast<uint32_t>(before.z));
    EXPECT_EQ(box.GetAngularVelocity(), Vec3());
  }
}

TEST_F(CharacterPush, ASleepingBoxIsWokenAndMoves) {
  const BodyID box = Box(Vec3(1, 0, 0), EMotionType::Dynamic);
  world.DeactivateBody(box);
  ASSERT_FALSE(Get(box).IsActive());
  CharacterVirtual c(Ball(0.5f), Vec3(0, 0.5f, 0), &world);
  WalkInto(c, Vec3(1, 0, 0));
  EXPECT_TRUE(Get(box).IsActive());
  // The same speed as for the awake box: nothing of the impulse is lost to the waking.
  EXPECT_NEAR(Get(box).GetLinearVelocity().x, 200.0f / 60.0f / 10.0f, 1e-5f);
  EXPECT_TRUE(Valid(world));
}

TEST_F(CharacterPush, ALockedAxisStaysUnpushed) {
  // 0x3B is 111011 in binary, with the bit of value 4 cleared. The box stands along +z, so the
  // whole push falls on the locked axis.
  const BodyID box = Box(Vec3(0, 0, 1), EMotionType::Dynamic, 0x3B);  // no translation along z
  CharacterVirtual c(Ball(0.5f), Vec3(0, 0.5f, 0), &world);
  WalkInto(c, Vec3(0, 0, 1));
  // An exact zero, which a NaN from dividing by a locked mass would fail too.
  EXPECT_EQ(Get(box).GetLinearVelocity().z, 0.0f);
  EXPECT_TRUE(Get(box).IsActive());
}

TEST_F(CharacterPush, NoPushForATimeStepThatIsNotPositiveAndFinite) {
  const BodyID box = Box(Vec3(1, 0, 0), EMotionType::Dynamic);
  CharacterVirtual c(Ball(0.5f), Vec3(0, 0.5f, 0), &world);
  c.SetDesiredVelocity(Vec3(2, 0, 0), false, 0.0f);
  // Fills the contact list without an update, so that PushBodies can be called on its own with
  // time steps of the test's choosing.
  c.UpdateGroundState();
  ASSERT_FALSE(c.GetContacts().empty());
  for (float dt : {0.0f, -1.0f, std::nanf(""), INFINITY}) c.PushBodies(dt);
  EXPECT_EQ(Get(box).GetLinearVelocity(), Vec3());
  // The same contacts do push once the time step is valid, so the refusals above came from dt
  // alone.
  c.PushBodies(kDt);
  EXPECT_GT(Get(box).GetLinearVelocity().x, 0.0f);
}

TEST_F(CharacterWorld, SensorsAreNeitherSolidNorPushed) {
  // A dynamic sensor box across the path.
  const BodyID trigger = AddBox(world, Vec3(0.5f, 2, 5), Vec3(2, 2, 0), EMotionType::Dynamic, Quat::sIdentity(), true);
  CharacterVirtual walker(CharacterSettings(), Vec3(0, kStandHeight, 0), &world);
  for (int i = 0; i < 120; ++i) {
    walker.SetDesiredVelocity(Vec3(2, 0, 0), false, 0.0f);
    Tick(walker);
    for (const CharacterContact& contact : walker.GetContacts()) ASSERT_NE(contact.bodyID, trigger);
  }
  // 120 updates at 2 m/s cover about 4 m, and the sensor spans x from 1.5 to 2.5, so the walker
  // has come out on the far side.
  EXPECT_GT(walker.GetPosition().x, 3.0f);
  EXPECT_EQ(world.GetBodyManager().TryGetBody(trigger)->GetLinearVelocity(), Vec3());

  // A sensor as the only floor.
  PhysicsSystem w;
  w.Init(4, nullptr, nullptr);
  AddBox(w, Vec3(50, 0.5f, 50), Vec3(0, -0.5f, 0), EMotionType::Static, Quat::sIdentity(), true);
  CharacterVirtual faller(CharacterSettings(), Vec3(0, kStandHeight + 0.1f, 0), &w);
  for (int i = 0; i < 60; ++i) Tick(faller);
  // The character's centre has sunk below the sensor's top face at y = 0, which a solid floor
  // would have prevented.
  EXPECT_LT(faller.GetPosition().y, 0.0f);
  EXPECT_EQ(faller.GetGroundState(), Ground::InAir);

  // A shape overlapping only a sensor is taken.
  CharacterVirtual inside(CharacterSettings(), Vec3(2, 2, 0), &world);
  // Centred at y = 2 it reaches down to 0.5, clear of the solid floor, so the sensor is all it
  // overlaps.
  Ref<Shape> fat = new CapsuleShape(0.9f, 0.6f);
  EXPECT_TRUE(inside.SetShape(fat.GetPtr(), true));
}

}  // namespace
