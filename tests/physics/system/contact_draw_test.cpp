// Drawing the last step's contacts: what each switch adds, the colours by
// sliding, the cache text and when it is left out, its place in DrawAll,
// and that a destroyed body's contacts are drawn no more.
#include <gtest/gtest.h>

#include "tests/physics/physics_expect.h"
#include "tests/physics/recording_renderer.h"
#include "tests/physics/system/contact_worlds.h"

namespace physics_test {
namespace {

// A box on the ground with one two-point contact in the world's list and
// its cache entry.
struct TwoPoints {
  std::unique_ptr<PhysicsSystem> world = MakeWorld();
  BodyID ground = AddGround(*world);
  BodyID box = AddBox(*world, Vec3(0, 0.49f, 0));

  TwoPoints() {
    ContactConstraint c =
        MakeContact(*world, box, ground, MakeManifold(Vec3(0, -1, 0), {Vec3(-0.5f, 0, 0), Vec3(0.5f, 0, 0)}, -0.01f));
    c.mCacheIndex = 0;
    c.mPoints[0].mNormalImpulse = 2.0f;
    c.mPoints[0].mTangent1Impulse = 1.0f;
    world->GetContactConstraints().push_back(c);
    CachedContact e;
    e.mKey = {box, ground, SubShapeID(0), SubShapeID(0)};
    world->GetContactCache().push_back(e);
  }
  Vec3 Point(uint32_t i) {
    const ContactConstraint& c = world->GetContactConstraints()[0];
    return c.mBody1->GetPosition() + c.mBody1->GetRotation() * c.mPoints[i].mLocalAnchor1;
  }
};

TEST(ContactDraw, MarkersNormalsAndTheCacheText) {
  TwoPoints t;
  ContactDrawSettings s;
  s.mDrawNormals = 1;
  s.mDrawCacheText = 1;
  RecordingRenderer r;
  t.world->DrawContacts(&r, s);
  ASSERT_EQ(r.tags.size(), 1u);
  EXPECT_EQ(r.tags[0].a, t.box.GetIndex());
  EXPECT_EQ(r.tags[0].b, 0xFFFFFFFFu);
  // Per point a marker (three lines) and an arrow (shaft and four head lines).
  EXPECT_EQ(r.order, "G" + std::string(16, 'L') + "X");
  EXPECT_VEC3_NEAR(r.lines[8].from, t.Point(1) - Vec3(0.02f, 0, 0), 1e-6f);
  EXPECT_EQ(r.lines[0].color, Color(0xFF00FFFFu));
  EXPECT_VEC3_NEAR(r.lines[3].to, t.Point(0) + Vec3(0, -0.15f, 0), 1e-6f);
  EXPECT_EQ(r.lines[3].color, Color(0xFFFFFFFFu));
  ASSERT_EQ(r.texts.size(), 1u);
  EXPECT_EQ(r.texts[0].text, "#0 age=0 stick");
  EXPECT_VEC3_BITS(r.texts[0].position, t.Point(0));
  EXPECT_EQ(r.texts[0].color, Color(0xFF00FFFFu));
  EXPECT_EQ(r.texts[0].height, 0.08f);
}

TEST(ContactDraw, EverySwitchAndTheSlidingColours) {
  for (uint8_t sliding : {uint8_t(0), uint8_t(1)}) {
    TwoPoints t;
    t.world->GetContactConstraints()[0].mSliding = sliding;
    t.world->GetContactCache()[0].mAge = 3;
    ContactDrawSettings s;
    s.mDrawNormals = s.mDrawPenetration = s.mDrawImpulses = s.mDrawCacheText = s.mColorBySliding = 1;
    s.mImpulseScale = 0.5f;
    RecordingRenderer r;
    t.world->DrawContacts(&r, s);
    const Color color(sliding ? 0xFF0000FFu : 0xFF00FF00u);
    EXPECT_EQ(r.lines[0].color, color);
    // Point 0: marker, normal, penetration line, normal impulse, friction
    // impulse; point 1 has no impulses, so its normal impulse arrow is a
    // bare shaft and it has no friction arrow.
    EXPECT_EQ(r.lines.size(), size_t(3 + 5 + 1 + 5 + 5 + 3 + 5 + 1 + 1));
    EXPECT_VEC3_NEAR(r.lines[8].to, t.Point(0) + Vec3(0, 0.01f, 0), 1e-6f);
    EXPECT_EQ(r.lines[8].color, Color(0xFF0000FFu));
    EXPECT_VEC3_NEAR(r.lines[9].to, t.Point(0) + Vec3(0, -1.0f, 0), 1e-6f);
    EXPECT_EQ(r.lines[14].color, Color(0xFFFFFF00u));
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0].text, sliding ? "#0 age=3 slide" : "#0 age=3 stick");
    EXPECT_EQ(r.texts[0].color, color);
  }
}

TEST(ContactDraw, NoTextWithoutACacheEntry) {
  TwoPoints t;
  t.world->GetContactConstraints()[0].mCacheIndex = 0xFFFFFFFFu;
  ContactDrawSettings s;
  s.mDrawCacheText = 1;
  RecordingRenderer r;
  t.world->DrawContacts(&r, s);
  EXPECT_TRUE(r.texts.empty());
  EXPECT_EQ(r.lines.size(), 6u);
  t.world->DrawContacts(nullptr, s);
}

TEST(ContactDraw, DrawAllDrawsContactsAfterTheConstraints) {
  TwoPoints t;
  RecordingRenderer r;
  t.world->DrawAll(&r);
  ASSERT_EQ(r.texts.size(), 1u);
  EXPECT_EQ(r.texts[0].text, "#0 age=0 stick");
  // The contact's tag comes between the two tags that close bodies and
  // constraints and open the broad phase.
  size_t contactTag = 0;
  for (size_t i = 0; i < r.tags.size(); ++i)
    if (r.tags[i].a == t.box.GetIndex() && r.tags[i].b == 0xFFFFFFFFu) contactTag = i;
  ASSERT_GT(contactTag, 0u);
  EXPECT_EQ(r.tags[contactTag - 1].a, 0xFFFFFFFFu);
  ASSERT_LT(contactTag + 1, r.tags.size());
  EXPECT_EQ(r.tags[contactTag + 1].a, 0xFFFFFFFFu);
}

TEST(ContactDraw, ADestroyedBodysContactsAreGone) {
  for (int which = 0; which < 2; ++which) {
    TwoPoints t;
    t.world->DestroyBody(which == 0 ? t.box : t.ground);
    EXPECT_TRUE(t.world->GetContactConstraints().empty());
    EXPECT_TRUE(t.world->GetContactCache().empty());
    EXPECT_TRUE(Valid(*t.world));
    RecordingRenderer r;
    ContactDrawSettings s;
    s.mDrawCacheText = s.mDrawNormals = 1;
    t.world->DrawContacts(&r, s);
    EXPECT_EQ(r.Primitives(), 0u);
    // The next stage matches nothing of it.
    t.world->OptimizeBroadPhase();
    t.world->FindCollisions(1.0f / 60.0f, nullptr);
    t.world->ProcessContacts(1.0f / 240.0f);
    EXPECT_EQ(t.world->GetNumContactsMatchedByFeature() + t.world->GetNumContactsMatchedByPosition(), 0u);
  }
}

}  // namespace
}  // namespace physics_test
