// The world's debug drawing: what each switch of the body drawing adds, the
// body colours, the constraints, the broad-phase boxes, the CCD sweeps and
// the order of DrawAll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/shapes/DecoratedShape.h"
#include "physics/shapes/MeshShape.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/recording_renderer.h"
#include "tests/physics/system/world_builders.h"

using namespace Qorvik;
using physics_test::AddBody;
using physics_test::DrawnJoint;
using physics_test::RecordingRenderer;
using physics_test::Valid;

namespace {

// Draws small worlds into a recording renderer and checks the recorded lines, colours, tags and
// call order by position. Only yields settings with shape drawing off and one switch on, chosen by
// member pointer, so a line count belongs to that switch. The tests read fixed offsets, such as 12
// lines for a box outline or 4 for a joint, so a change in how a primitive splits into lines
// shifts the expected indices. Later tests cover constraints, tree boxes and sweeps, and the last
// one checks how DrawAll strings these parts together between tags.
BodyDrawSettings Only(uint8_t BodyDrawSettings::* field) {
  BodyDrawSettings s;
  s.mDrawShape = 0;
  s.*field = 1;
  return s;
}

// gtest builds a new fixture for each test, so body slots start again from 0 and the slot numbers
// expected below hold.
class WorldDrawTest : public testing::Test {
 protected:
  void SetUp() override { world.Init(64, nullptr, nullptr); }

  Body& BodyOf(BodyID id) { return *world.GetBodyManager().TryGetBody(id); }

  // The colours of the lines one body's wire shape drew.
  std::vector<uint32_t> ShapeColors(const BodyDrawSettings& extra) {
    RecordingRenderer r;
    // Works on a copy and forces the wire shape on, because settings from Only arrive with the
    // shape off. The extra switch may recolour but must not draw lines of its own, or the caller's
    // stride of 36 lines per body breaks.
    BodyDrawSettings s = extra;
    s.mDrawShape = 1;
    s.mDrawShapeWireframe = 1;
    world.DrawBodies(&r, s);
    std::vector<uint32_t> colors;
    for (const auto& line : r.lines) colors.push_back(line.color.value);
    return colors;
  }

  PhysicsSystem world;
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
};

}  // namespace

TEST_F(WorldDrawTest, EmptyWorldDrawsNothing) {
  RecordingRenderer r;
  world.OptimizeBroadPhase();
  BodyDrawSettings all;
  world.DrawBodies(&r, all);
  world.DrawConstraints(&r);
  world.DrawBroadPhase(&r);
  world.DrawCCDSweeps(&r);
  EXPECT_EQ(r.order, "");
  world.DrawAll(&r);
  // Each G is a tag: DrawAll sends its three closing tags even with nothing to draw.
  EXPECT_EQ(r.order, "GGG");
  for (const auto& tag : r.tags) {
    EXPECT_EQ(tag.a, 0xFFFFFFFFu);
    EXPECT_EQ(tag.b, 0xFFFFFFFFu);
  }
  // A null renderer is no renderer.
  AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  // The box just added gives these calls something to draw, so the null pointer would be used if a
  // call did not return early. Getting through all five is the check.
  world.DrawAll(nullptr);
  world.DrawBodies(nullptr, all);
  world.DrawConstraints(nullptr);
  world.DrawBroadPhase(nullptr);
  world.DrawCCDSweeps(nullptr);
}

// Colour words read alpha, blue, green, red from the high byte down: 0xFFFF0000 is blue. The
// bodies fill slots 0, 1 and 2 as static, sleeping and awake, which is the order of the expected
// lists.
TEST_F(WorldDrawTest, BodyColours) {
  const BodyID ground = AddBody(world, box.GetPtr(), Vec3(0, -5, 0), EMotionType::Static);
  const BodyID sleeper = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  world.DeactivateBody(sleeper);
  const BodyID awake = AddBody(world, box.GetPtr(), Vec3(5, 0, 0), EMotionType::Kinematic);
  auto colorsOf = [&](const BodyDrawSettings& s) {
    // Bodies in slot order, 36 wire lines each.
    const std::vector<uint32_t> lines = ShapeColors(s);
    std::vector<uint32_t> perBody;
    for (size_t i = 0; i < lines.size(); i += 36) perBody.push_back(lines[i]);
    EXPECT_EQ(lines.size(), 3u * 36u);
    return perBody;
  };
  BodyDrawSettings plain;
  EXPECT_EQ(colorsOf(plain), (std::vector<uint32_t>{0xFF808080u, 0xFF00FF00u, 0xFF00FF00u}));
  // Sleeping bodies turn blue; static ones stay grey.
  const BodyDrawSettings sleep = Only(&BodyDrawSettings::mDrawSleepStats);
  EXPECT_EQ(colorsOf(sleep), (std::vector<uint32_t>{0xFF808080u, 0xFFFF0000u, 0xFF00FF00u}));
  // By island: the step never numbers islands, so green stays; a numbered
  // body takes its island's distinct colour.
  const BodyDrawSettings islands = Only(&BodyDrawSettings::mDrawIslands);
  EXPECT_EQ(colorsOf(islands), (std::vector<uint32_t>{0xFF808080u, 0xFF00FF00u, 0xFF00FF00u}));
  // Set by hand on the body in slot 2 and still in place for the tag checks below, where that body
  // carries island 3 and slot 0 carries 0xFFFFFFFF for none.
  BodyOf(awake).GetMotionProperties()->SetIslandIndex(3);
  EXPECT_EQ(colorsOf(islands), (std::vector<uint32_t>{0xFF808080u, 0xFF00FF00u, 0xFF00FFFFu}));
  (void)ground;

  // Each body's primitives come under its slot and island.
  RecordingRenderer r;
  world.DrawBodies(&r, Only(&BodyDrawSettings::mDrawBoundingBox));
  ASSERT_EQ(r.tags.size(), 3u);
  EXPECT_EQ(r.tags[0].a, 0u);
  EXPECT_EQ(r.tags[0].b, 0xFFFFFFFFu);
  EXPECT_EQ(r.tags[2].a, 2u);
  EXPECT_EQ(r.tags[2].b, 3u);
  // Each body sends one tag and the 12 lines of its box, so the second tag comes after 12 lines
  // and the order opens with G, twelve L and G, 14 characters.
  EXPECT_EQ(r.tags[1].linesBefore, 12u);
  EXPECT_EQ(r.order.substr(0, 14), "GLLLLLLLLLLLLG");
}

TEST_F(WorldDrawTest, SwitchesOneByOne) {
  Ref<Shape> rounded = new BoxShape(Vec3(1, 1, 1), 0.1f, 1000.0f);
  const BodyID id = AddBody(world, rounded.GetPtr(), Vec3(1, 2, 3), EMotionType::Dynamic);
  const BodyID ground = AddBody(world, box.GetPtr(), Vec3(0, -5, 0), EMotionType::Static);
  (void)ground;
  struct Case {
    const char* name;
    uint8_t BodyDrawSettings::* field;
    size_t lines;
  };
  // One dynamic and one static body explain the totals: bounds are 2 times 12, centre of mass 2
  // times 7, inertia three rings of 24. The convex radius is one wire sphere of 192 lines; the
  // plain box has radius 0 and adds none.
  const Case cases[] = {
      {"convex radius", &BodyDrawSettings::mDrawConvexRadius, 192},  // the rounded box only
      {"bounds", &BodyDrawSettings::mDrawBoundingBox, 24},
      {"centre of mass", &BodyDrawSettings::mDrawCenterOfMassTransform, 14},
      {"inertia", &BodyDrawSettings::mDrawMassAndInertia, 72},  // dynamic only
      {"velocity at rest", &BodyDrawSettings::mDrawVelocity, 0},
      {"active edges of boxes", &BodyDrawSettings::mDrawActiveEdges, 0},
  };
  for (const Case& c : cases) {
    RecordingRenderer r;
    world.DrawBodies(&r, Only(c.field));
    EXPECT_EQ(r.lines.size(), c.lines) << c.name;
    EXPECT_TRUE(r.triangles.empty()) << c.name;
  }

  RecordingRenderer r;
  world.DrawBodies(&r, Only(&BodyDrawSettings::mDrawBoundingBox));
  EXPECT_EQ(r.lines[0].color.value, 0xFF50A0A0u);
  EXPECT_EQ(r.lines[12].color.value, 0xFFA05050u);
  EXPECT_VEC3_BITS(r.lines[0].from, BodyOf(id).GetWorldSpaceBounds().min);

  r.Clear();
  world.DrawBodies(&r, Only(&BodyDrawSettings::mDrawConvexRadius));
  EXPECT_EQ(r.lines[0].color.value, 0xFFFF00FFu);
  EXPECT_VEC3_NEAR(r.lines[0].from, Vec3(1, 2.1f, 3), 1e-6f);  // the top of a 0.1 sphere

  // Velocities: a linear and then an angular arrow, nothing below 1e-4.
  MotionProperties& mp = *BodyOf(id).GetMotionProperties();
  mp.SetLinearVelocity(Vec3(2, 0, 0));
  mp.SetAngularVelocity(Vec3(0, 0, 0.5f));
  r.Clear();
  world.DrawBodies(&r, Only(&BodyDrawSettings::mDrawVelocity));
  ASSERT_EQ(r.lines.size(), 10u);
  EXPECT_VEC3_BITS(r.lines[0].to, Vec3(1, 2, 3) + Vec3(2, 0, 0) * 0.1f);
  EXPECT_EQ(r.lines[0].color.value, 0xFF00FF00u);
  EXPECT_EQ(r.lines[5].color.value, 0xFFFF0080u);
  mp.SetLinearVelocity(Vec3(0.00005f, 0, 0));  // squared 2.5e-9: below 1e-8
  r.Clear();
  world.DrawBodies(&r, Only(&BodyDrawSettings::mDrawVelocity));
  EXPECT_EQ(r.lines.size(), 5u);
}

TEST_F(WorldDrawTest, CentreOfMassMarksBothOrigins) {
  Ref<Shape> offset = new OffsetCenterOfMassShape(box.GetPtr(), Vec3(0, 1, 0));
  AddBody(world, offset.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  RecordingRenderer r;
  world.DrawBodies(&r, Only(&BodyDrawSettings::mDrawCenterOfMassTransform));
  ASSERT_EQ(r.lines.size(), 7u);
  EXPECT_VEC3_BITS(r.lines[0].from, Vec3(-0.05f, 1, 0));
  EXPECT_EQ(r.lines[0].color.value, 0xFF0000FFu);
  EXPECT_VEC3_BITS(r.lines[3].from, Vec3(-0.03f, 0, 0));
  EXPECT_EQ(r.lines[3].color.value, 0xFF00FFFFu);
  EXPECT_VEC3_BITS(r.lines[6].from, Vec3(0, 0, 0));
  EXPECT_VEC3_BITS(r.lines[6].to, Vec3(0, 1, 0));
  EXPECT_EQ(r.lines[6].color.value, 0xFF0080FFu);
}

TEST_F(WorldDrawTest, InertiaEllipsoidOfABox) {
  // A half-(1, 2, 3) box of 48000 kg: half extents √(I / m).
  Ref<Shape> brick = new BoxShape(Vec3(1, 2, 3), 0.0f, 1000.0f);
  const BodyID id = AddBody(world, brick.GetPtr(), Vec3(0, 10, 0), EMotionType::Dynamic);
  ASSERT_FLOAT_EQ(1.0f / BodyOf(id).GetMotionProperties()->GetInverseMass(), 48000.0f);
  RecordingRenderer r;
  world.DrawBodies(&r, Only(&BodyDrawSettings::mDrawMassAndInertia));
  ASSERT_EQ(r.lines.size(), 72u);
  EXPECT_EQ(r.lines[0].color.value, 0xFFFFFF00u);
  // The first point of each ring lies on the x, y and z half axes.
  const Vec3 center(0, 10, 0);
  // For half extents 1, 2, 3 a box has I / m of (4 + 9) / 3, (1 + 9) / 3 and (1 + 4) / 3 about x,
  // y and z; the roots are 2.08167, 1.82574 and 1.29099. Rings of 24 lines start at 0, 24 and 48.
  EXPECT_NEAR((r.lines[0].from - center).Length(), 2.08167f, 1e-4f);
  EXPECT_NEAR((r.lines[24].from - center).Length(), 1.82574f, 1e-4f);
  EXPECT_NEAR((r.lines[48].from - center).Length(), 1.29099f, 1e-4f);

  // Below a microgram the factor stays just under 1000 instead of 1/√m.
  BodyCreationSettings s(brick.GetPtr(), Vec3(0, 0, 0), Quat::sIdentity(), EMotionType::Dynamic, 0);
  // The factor 1/√m passes 1000 once m falls under 1e-6; at 1e-7 it would be about 3162, well
  // beyond the cap.
  s.mMassOverride = 1e-7f;
  PhysicsSystem tiny;
  tiny.Init(4, nullptr, nullptr);
  const BodyID t = tiny.CreateAndAddBody(s, true);
  const MotionProperties& mp = *tiny.GetBodyManager().TryGetBody(t)->GetMotionProperties();
  r.Clear();
  tiny.DrawBodies(&r, Only(&BodyDrawSettings::mDrawMassAndInertia));
  ASSERT_EQ(r.lines.size(), 72u);
  const float expectedX = std::sqrt(1.0f / mp.GetInverseInertiaDiagonal().x) * 999.99994f;
  EXPECT_NEAR(r.lines[0].from.Length(), expectedX, expectedX * 1e-6f);
}

TEST_F(WorldDrawTest, ActiveEdgesOfAMesh) {
  const Vec3 vertices[] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
  IndexedTriangle tri;
  tri.mIdx[0] = 0;
  tri.mIdx[1] = 1;
  tri.mIdx[2] = 2;
  Result<Ref<Shape>> mesh = MeshShape::sCreate(vertices, std::span<const IndexedTriangle>(&tri, 1), {});
  ASSERT_TRUE(mesh.IsValid());
  // The triangle lies in the mesh's plane y = 0 and the body stands at y = 1, so the y of 1
  // checked below shows that the edges were moved into world space.
  AddBody(world, mesh.Get().GetPtr(), Vec3(0, 1, 0), EMotionType::Static);
  RecordingRenderer r;
  world.DrawBodies(&r, Only(&BodyDrawSettings::mDrawActiveEdges));
  ASSERT_EQ(r.lines.size(), 3u);  // a lone triangle's edges are all active
  for (const auto& line : r.lines) {
    EXPECT_EQ(line.color.value, 0xFF0080FFu);
    EXPECT_EQ(line.from.y, 1.0f);
  }
}

TEST_F(WorldDrawTest, ConstraintsDrawInListOrder) {
  const BodyID a = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  const BodyID b = AddBody(world, box.GetPtr(), Vec3(3, 0, 0), EMotionType::Dynamic);
  // The joints name the same bodies in opposite order, so where a line starts tells which joint
  // drew it. These Refs also keep both joints alive after the world drops them.
  Ref<DrawnJoint> first = new DrawnJoint(BodyOf(a), BodyOf(b), Color(0xFF000001u));
  Ref<DrawnJoint> second = new DrawnJoint(BodyOf(b), BodyOf(a), Color(0xFF000002u));
  second->SetEnabled(false);  // drawn all the same
  world.AddConstraint(first.GetPtr());
  world.AddConstraint(second.GetPtr());
  RecordingRenderer r;
  world.DrawConstraints(&r);
  // A marker counts as 3 lines, so a joint takes 4 and the second starts at index 4. Its colour
  // there shows that a joint's line and limits are drawn together before the next joint.
  ASSERT_EQ(r.lines.size(), 8u);  // line, marker; line, marker
  EXPECT_EQ(r.lines[0].color.value, 0xFF000001u);
  EXPECT_VEC3_BITS(r.lines[0].to, Vec3(3, 0, 0));
  EXPECT_EQ(r.lines[1].color.value, 0xFF000001u);
  EXPECT_EQ(r.lines[4].color.value, 0xFF000002u);
  EXPECT_VEC3_BITS(r.lines[4].from, Vec3(3, 0, 0));

  // A joint whose body was destroyed leaves the list; everything drawn and
  // torn down afterwards touches no freed body.
  world.DestroyBody(a);
  r.Clear();
  world.DrawAll(&r);
  EXPECT_TRUE(world.GetConstraints().empty());
  EXPECT_TRUE(first->IsDetached());
  // The Ref keeps the joint alive past its body, and DrawConstraint returns on IsDetached before
  // it reads either body pointer.
  first->DrawConstraint(&r);
  EXPECT_TRUE(Valid(world));
}

TEST_F(WorldDrawTest, BroadPhaseNodeBoxesByDepth) {
  for (int i = 0; i < 20; ++i) AddBody(world, box.GetPtr(), Vec3(float(i) * 3, 0, 0), EMotionType::Dynamic);
  for (int i = 0; i < 3; ++i) AddBody(world, box.GetPtr(), Vec3(float(i) * 3, -5, 0), EMotionType::Static);
  world.OptimizeBroadPhase();
  std::vector<AABox> dynamicBoxes, staticBoxes;
  std::vector<uint32_t> dynamicDepths, staticDepths;
  world.GetBroadPhase().GetDynamicTree().GetNodeBoxes(dynamicBoxes, dynamicDepths);
  world.GetBroadPhase().GetStaticTree().GetNodeBoxes(staticBoxes, staticDepths);
  // Were there only a root, every dynamic box would have depth 0 and the colour-by-depth check
  // below would see a single colour.
  ASSERT_GT(*std::max_element(dynamicDepths.begin(), dynamicDepths.end()), 0u);

  RecordingRenderer r;
  world.DrawBroadPhase(&r);
  ASSERT_EQ(r.lines.size(), 12u * (dynamicBoxes.size() + staticBoxes.size()));
  for (size_t i = 0; i < dynamicBoxes.size(); ++i) {
    EXPECT_VEC3_BITS(r.lines[12 * i].from, dynamicBoxes[i].min) << i;
    EXPECT_EQ(r.lines[12 * i].color, Color::sGetDistinctColor(dynamicDepths[i])) << i;
  }
  for (size_t i = 0; i < staticBoxes.size(); ++i) {
    // Static boxes follow all the dynamic ones, 12 lines a box, and stay grey whatever their
    // depth.
    const size_t line = 12 * (dynamicBoxes.size() + i);
    EXPECT_VEC3_BITS(r.lines[line].from, staticBoxes[i].min) << i;
    EXPECT_EQ(r.lines[line].color.value, 0xFF808080u) << i;
  }
}

TEST_F(WorldDrawTest, CCDSweepsFromTheirStarts) {
  Ref<Shape> ball = new SphereShape(0.5f);
  const BodyID mirrored = AddBody(world, ball.GetPtr(), Vec3(4, 0, 0), EMotionType::Dynamic, Quat::sIdentity(),
                                  Vec3(-2, -2, -2));
  Ref<Shape> sheet = new BoxShape(Vec3(0.005f, 1, 1), 0.0f, 1000.0f);
  const BodyID flat = AddBody(world, sheet.GetPtr(), Vec3(0, 4, 0), EMotionType::Dynamic);
  const BodyID gone = AddBody(world, ball.GetPtr(), Vec3(0, 0, 9), EMotionType::Dynamic);
  world.DestroyBody(gone);
  // The three lists run in parallel. The destroyed body sits in the middle with its own start, (1,
  // 1, 1), so its start must be skipped along with it, or the flat body would sweep from the wrong
  // place.
  world.SetCCDCandidatesForTest({mirrored, gone, flat}, {Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(0, 0, 0)},
                                {Quat::sIdentity(), Quat::sIdentity(), Quat::sIdentity()});
  RecordingRenderer r;
  world.DrawCCDSweeps(&r);
  // A sweep is two wire spheres of 192 lines plus 4 lines joining them, 388 in all, so the joining
  // lines begin at 384 and run from the given start to the body's present position.
  ASSERT_EQ(r.lines.size(), 2u * 388u);  // the destroyed body's entry is skipped
  // Radius 0.5 times the largest scale by magnitude: 1, not -2 or 0.5.
  EXPECT_VEC3_NEAR(r.lines[0].from, Vec3(0, 1, 0), 1e-6f);
  EXPECT_VEC3_NEAR(r.lines[384].from, Vec3(0, 0, -1), 1e-6f);
  EXPECT_VEC3_NEAR(r.lines[384].to, Vec3(4, 0, -1), 1e-6f);
  EXPECT_EQ(r.lines[0].color.value, 0xFFFF00FFu);
  // A sheet of inner radius 0.005 is swept at 0.01.
  EXPECT_VEC3_NEAR(r.lines[388].from, Vec3(0, 0.01f, 0), 1e-7f);
}

TEST_F(WorldDrawTest, DrawAllInItsOrder) {
  const BodyID a = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  const BodyID b = AddBody(world, box.GetPtr(), Vec3(3, 0, 0), EMotionType::Static);
  Ref<DrawnJoint> joint = new DrawnJoint(BodyOf(a), BodyOf(b), Color(0xFF000001u));
  world.AddConstraint(joint.GetPtr());
  world.OptimizeBroadPhase();
  world.SetCCDCandidatesForTest({a}, {Vec3(-1, 0, 0)}, {Quat::sIdentity()});
  RecordingRenderer r;
  world.DrawAll(&r);
  // Two body tags, then the three closing tags around the constraints and
  // the broad phase with the sweeps.
  ASSERT_EQ(r.tags.size(), 5u);
  EXPECT_EQ(r.tags[0].a, 0u);
  EXPECT_EQ(r.tags[1].a, 1u);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(r.tags[i].a, 0xFFFFFFFFu);
  // The third tag closes the bodies, so its line count is also the index of the first line drawn
  // after them.
  const size_t afterBodies = r.tags[2].linesBefore;
  EXPECT_EQ(r.lines[afterBodies].color.value, 0xFF000001u);      // the joint
  EXPECT_EQ(r.tags[3].linesBefore, afterBodies + 4u);              // its line and marker
  EXPECT_EQ(r.lines.back().color.value, 0xFFFF00FFu);             // a sweep ends it
  // The tag after the sweeps is the final call, which leaves the renderer on the values that name
  // no body.
  EXPECT_EQ(r.order.back(), 'G');
  EXPECT_TRUE(r.triangles.empty());                                // all wire
}
