/*
 * Covers the render scene: entities made by mvl_scene_spawn with a body, by mvl_scene_spawn_render
 * without one, or by mvl_scene_attach for a body made elsewhere, and the draw records that
 * mvl_scene_instances writes for them. SceneFixture provides a fresh world, a scene on it and a
 * record buffer; a test changes entities, calls frame() and inspects the first records of out.
 * Bound entities take their pose from the world at the given alpha, the others carry their own.
 * The world must outlive the scene, and destroying the scene leaves the bodies in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"
#include "tests/engine/scene_expect.h"

namespace {

// A null-backend world: bodies fall under gravity and nothing else happens.
mvl_world* make_world(uint32_t max_bodies = 256) {
  mvl_config cfg{};
  cfg.backend = 1;
  cfg.max_bodies = max_bodies;
  // EXPECT does not stop the function, so a failed create is reported and the caller still gets w.
  // The caller has to pass the world to mvl_destroy.
  mvl_world* w = nullptr;
  EXPECT_EQ(mvl_create(&cfg, &w), 0);
  return w;
}

struct SceneFixture : ::testing::Test {
  // Declaration order matters: scene is initialised from world, so world must stay above it.
  mvl_world* world = make_world();
  mvl_scene* scene = mvl_scene_create(world);
  std::vector<mvl_render_instance> out = std::vector<mvl_render_instance>(64);

  ~SceneFixture() override {
    // The scene goes first because it still refers to the world.
    mvl_scene_destroy(scene);
    mvl_destroy(world);
  }
  // Returns the number of records written; entries of out beyond it keep what an earlier call
  // left. An alpha of 1 draws the newest tick, and at most 64 records fit unless a test resizes
  // out.
  uint32_t frame(float alpha = 1.0f) { return mvl_scene_instances(scene, out.data(), uint32_t(out.size()), alpha); }
};

// Starts from the defaults: motion 0, so the body stays where it is put, size 0.5, identity
// rotation, and mesh -1, which leaves the choice of mesh to the shape.
mvl_entity_desc desc_at(float x, float y, float z) {
  mvl_entity_desc d;
  mvl_entity_desc_default(&d);
  d.body.position = {x, y, z};
  return d;
}

// A quaternion holds the sine and cosine of half its angle, so (0, kHalf, 0, kHalf) turns 90
// degrees about +Y, taking +X to -Z and +Z to +X.
constexpr float kHalf = 0.70710678f;  // sin and cos of 45 degrees

}  // namespace

TEST(RenderSceneRecords, LayoutAndDefaults) {
  mvl_render_instance r;
  // Filled with junk first, so a field the default function leaves out does not pass as zero.
  std::memset(&r, 0x5A, sizeof(r));
  ASSERT_EQ(mvl_render_instance_default(&r), &r);
  // Pins the record's layout: a field added or moved ahead of mesh or params shifts these byte
  // offsets.
  EXPECT_EQ(offsetof(mvl_render_instance, mesh), 52u);
  EXPECT_EQ(offsetof(mvl_render_instance, params), 84u);
  EXPECT_VEC3_NEAR(r.position, 0, 0, 0);
  EXPECT_EQ(r.rotation.w, 1.0f);
  EXPECT_VEC3_NEAR(r.scale, 1, 1, 1);
  EXPECT_VEC3_NEAR(r.color, 0.8f, 0.8f, 0.8f);
  EXPECT_EQ(r.roughness, 1.0f);
  EXPECT_EQ(r.mesh | r.flags | r.material | r.joint_base | r.joint_count, 0u);
  EXPECT_EQ(r.params[3], 0.0f);

  mvl_entity_desc d;
  std::memset(&d, 0x5A, sizeof(d));
  mvl_entity_desc_default(&d);
  EXPECT_VEC3_NEAR(d.body.size, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(d.body.rotation.w, 1.0f);
  EXPECT_EQ(d.body.motion, 0u);
  EXPECT_EQ(d.body.parts, nullptr);
  EXPECT_EQ(d.mesh, -1);
  EXPECT_EQ(d.roughness, 1.0f);
  EXPECT_EQ(d.name, nullptr);
  EXPECT_EQ(mvl_render_instance_default(nullptr), nullptr);
  EXPECT_EQ(mvl_entity_desc_default(nullptr), nullptr);
}


using RenderScene = SceneFixture;

// Freed ids form a stack, and the automatic colour depends on the id alone, so a recycled id gets
// its old colour back.
TEST_F(RenderScene, IdsComeBackLastRemovedFirstWithTheirAutomaticColour) {
  const mvl_entity_desc d = desc_at(0, 0, 0);
  // Body 0 stands for no body: the entity is tied to nothing in the world.
  EXPECT_EQ(mvl_scene_attach(scene, 0, &d), 1u);
  EXPECT_EQ(mvl_scene_remove(scene, 1), 0);
  EXPECT_EQ(mvl_scene_remove(scene, 1), MVL_ERR_HANDLE);
  ASSERT_EQ(mvl_scene_attach(scene, 0, &d), 1u);
  mvl_vec3 c;
  ASSERT_EQ(mvl_scene_color(scene, 1, &c), 0);
  EXPECT_VEC3_NEAR(c, 0.30f, 0.55f, 0.80f);

  // Ids 2..9: the colour table wraps after eight entries.
  for (uint32_t i = 2; i <= 9; ++i) ASSERT_EQ(mvl_scene_spawn_render(scene, &d), i);
  // The table index is (id - 1) % 8: id 8 takes the last entry and id 9 the first again, the
  // colour id 1 had.
  ASSERT_EQ(mvl_scene_color(scene, 8, &c), 0);
  EXPECT_VEC3_NEAR(c, 0.85f, 0.35f, 0.25f);
  ASSERT_EQ(mvl_scene_color(scene, 9, &c), 0);
  EXPECT_VEC3_NEAR(c, 0.30f, 0.55f, 0.80f);

  mvl_scene_remove(scene, 3);
  mvl_scene_remove(scene, 6);
  EXPECT_EQ(mvl_scene_count(scene), 7u);
  // Removed in the order 3, 6, so 6 is handed out first, then 3. Only with the stack empty does a
  // new id, 10, follow.
  EXPECT_EQ(mvl_scene_attach(scene, 0, &d), 6u);
  EXPECT_EQ(mvl_scene_attach(scene, 0, &d), 3u);
  EXPECT_EQ(mvl_scene_attach(scene, 0, &d), 10u);

  // Any non-zero component keeps the caller's colour.
  mvl_entity_desc red = d;
  red.color = {0.0f, 0.0f, 0.25f};
  const uint32_t e = mvl_scene_attach(scene, 0, &red);
  ASSERT_EQ(mvl_scene_color(scene, e, &c), 0);
  EXPECT_VEC3_NEAR(c, 0.0f, 0.0f, 0.25f);
}

// Name, parts and the hidden flag must not leak into the next owner of the id: a leftover would
// show as part mesh 7, a second record or no record at all.
TEST_F(RenderScene, ReusedIdStartsFromAClearSlate) {
  mvl_entity_desc d = desc_at(0, 0, 0);
  d.name = "old";
  const uint32_t e = mvl_scene_spawn_render(scene, &d);
  const mvl_render_part parts[2] = {{7, 3, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
                                    {8, 3, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}};
  ASSERT_EQ(mvl_scene_set_parts(scene, e, parts, 2), 0);
  mvl_scene_set_visible(scene, e, 0);
  mvl_scene_remove(scene, e);
  EXPECT_EQ(mvl_scene_find(scene, "old"), 0u);

  const mvl_entity_desc fresh = desc_at(0, 0, 0);
  ASSERT_EQ(mvl_scene_spawn_render(scene, &fresh), e);
  EXPECT_EQ(mvl_scene_part_count(scene, e), 0u);
  ASSERT_EQ(frame(), 1u);
  EXPECT_EQ(out[0].mesh, 0u);
}

TEST_F(RenderScene, ShapeDecidesMeshScaleAndStretch) {
  struct Case {
    uint32_t shape;
    mvl_vec3 size;
    uint32_t mesh;
    mvl_vec3 scale;
    float stretch;
  };
  // Shapes 1 and 2 scale evenly by size.x, shape 2 passes size.y on as the stretch, and shape 4
  // uses size.x for both x and z. Shape 9 gets the same treatment as shape 0.
  const Case cases[] = {
      {0, {1.0f, 2.0f, 3.0f}, 0, {1.0f, 2.0f, 3.0f}, 0.0f},
      {1, {0.7f, 2.0f, 3.0f}, 1, {0.7f, 0.7f, 0.7f}, 0.0f},
      {2, {0.5f, 1.0f, 0.0f}, 2, {0.5f, 0.5f, 0.5f}, 1.0f},
      {4, {0.4f, 1.5f, 9.0f}, 3, {0.4f, 1.5f, 0.4f}, 0.0f},
      // A compound's size is ignored: its parts carry the sizes.
      {3, {0.0f, 0.0f, 0.0f}, 0, {1.0f, 1.0f, 1.0f}, 0.0f},
      {9, {1.0f, 2.0f, 3.0f}, 0, {1.0f, 2.0f, 3.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    mvl_entity_desc d = desc_at(0, 0, 0);
    d.body.shape = c.shape;
    d.body.size = c.size;
    const uint32_t e = mvl_scene_spawn_render(scene, &d);
    ASSERT_EQ(frame(), 1u);
    EXPECT_EQ(out[0].mesh, c.mesh) << c.shape;
    EXPECT_VEC3_NEAR(out[0].scale, c.scale.x, c.scale.y, c.scale.z);
    EXPECT_EQ(out[0].stretch, c.stretch) << c.shape;
    mvl_scene_remove(scene, e);
  }

  // The caller's mesh and render scale win over the shape's.
  mvl_entity_desc d = desc_at(0, 0, 0);
  d.body.shape = 2;
  d.body.size = {0.5f, 1.0f, 0.0f};
  d.mesh = 9;
  // One non-zero component is enough for the render scale to count, and its zeros are then used as
  // they are. The stretch still comes from size.y.
  d.render_scale = {0.0f, 2.0f, 0.0f};
  mvl_scene_spawn_render(scene, &d);
  ASSERT_EQ(frame(), 1u);
  EXPECT_EQ(out[0].mesh, 9u);
  EXPECT_VEC3_NEAR(out[0].scale, 0.0f, 2.0f, 0.0f);
  EXPECT_EQ(out[0].stretch, 1.0f);
}

TEST_F(RenderScene, RenderPartsFollowTheBodyPoseAndScale) {
  // At (1, 0, 0), turned 90 degrees about +Y, render scale 2: a part at
  // (1, 0, 0) is drawn at (1, 0, -2).
  mvl_entity_desc d = desc_at(1, 0, 0);
  d.body.rotation = {0.0f, kHalf, 0.0f, kHalf};
  d.render_scale = {2.0f, 2.0f, 2.0f};
  d.color = {0.1f, 0.2f, 0.3f};
  d.roughness = 0.4f;
  d.emissive = 2.0f;
  d.render_flags = MVL_RENDER_NO_SHADOW;
  d.material = 5;
  const uint32_t e = mvl_scene_spawn(scene, &d);
  ASSERT_NE(e, 0u);
  const mvl_render_part parts[2] = {
      {11, 21, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.5f, 1.0f}},
      {12, 22, {0.0f, 1.0f, 0.0f}, {0.0f, kHalf, 0.0f, kHalf}, {1.0f, 1.0f, 1.0f}},
  };
  ASSERT_EQ(mvl_scene_set_parts(scene, e, parts, 2), 0);
  EXPECT_EQ(mvl_scene_part_count(scene, e), 2u);

  ASSERT_EQ(frame(), 2u);
  EXPECT_VEC3_NEAR(out[0].position, 1.0f, 0.0f, -2.0f);
  // The part's own scale times the render scale: (1, 0.5, 1) * 2.
  EXPECT_VEC3_NEAR(out[0].scale, 2.0f, 1.0f, 2.0f);
  EXPECT_EQ(out[0].mesh, 11u);
  EXPECT_EQ(out[0].material, 21u);  // the part's, not the entity's
  EXPECT_VEC3_NEAR(out[0].color, 0.1f, 0.2f, 0.3f);
  EXPECT_EQ(out[0].roughness, 0.4f);
  EXPECT_EQ(out[0].emissive, 2.0f);
  EXPECT_EQ(out[0].flags, MVL_RENDER_NO_SHADOW);
  EXPECT_EQ(out[0].stretch, 0.0f);
  EXPECT_NEAR(out[0].rotation.y, kHalf, 1e-6f);
  EXPECT_NEAR(out[0].rotation.w, kHalf, 1e-6f);
  EXPECT_VEC3_NEAR(out[1].position, 1.0f, 2.0f, 0.0f);
  // Two quarter turns about +Y make a half turn.
  EXPECT_NEAR(out[1].rotation.y, 1.0f, 1e-6f);
  EXPECT_NEAR(out[1].rotation.w, 0.0f, 1e-6f);
  EXPECT_EQ(out[1].joint_count, 0u);

  // A null array with a count is refused and the old parts stay; with a count of 0 it clears them.
  EXPECT_EQ(mvl_scene_set_parts(scene, e, nullptr, 1), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_scene_part_count(scene, e), 2u);
  EXPECT_EQ(mvl_scene_set_parts(scene, e, nullptr, 0), 0);
  EXPECT_EQ(mvl_scene_part_count(scene, e), 0u);
}

// The render scale enlarges compound parts but not their offsets, unlike parts set with
// mvl_scene_set_parts. Part 0 at (2, 0, 0) turns to (0, 0, -2) and lands at (0, 5, -2), drawn at 2
// * (0.5, 1, 1.5).
TEST_F(RenderScene, CompoundPartsAreDrawnBySizeAtUnscaledPositions) {
  const mvl_compound_part parts[3] = {
      {0, {0.5f, 1.0f, 1.5f}, {2.0f, 0.0f, 0.0f}, {0, 0, 0, 1}},
      {1, {0.3f, 9.0f, 9.0f}, {0.0f, 1.0f, 0.0f}, {0, 0, 0, 1}},
      {2, {0.2f, 0.6f, 0.0f}, {0.0f, 0.0f, 1.0f}, {kHalf, 0, 0, kHalf}},
  };
  mvl_entity_desc d = desc_at(0, 5, 0);
  d.body.shape = 3;
  d.body.parts = parts;
  d.body.part_count = 3;
  d.body.rotation = {0.0f, kHalf, 0.0f, kHalf};
  d.render_scale = {2.0f, 2.0f, 2.0f};
  ASSERT_NE(mvl_scene_spawn(scene, &d), 0u);

  ASSERT_EQ(frame(), 3u);
  EXPECT_VEC3_NEAR(out[0].position, 0.0f, 5.0f, -2.0f);
  EXPECT_EQ(out[0].mesh, 0u);
  EXPECT_VEC3_NEAR(out[0].scale, 1.0f, 2.0f, 3.0f);
  EXPECT_VEC3_NEAR(out[1].position, 0.0f, 6.0f, 0.0f);
  EXPECT_EQ(out[1].mesh, 1u);
  EXPECT_VEC3_NEAR(out[1].scale, 0.6f, 0.6f, 0.6f);
  EXPECT_VEC3_NEAR(out[2].position, 1.0f, 5.0f, 0.0f);
  EXPECT_EQ(out[2].mesh, 2u);
  EXPECT_VEC3_NEAR(out[2].scale, 0.4f, 0.4f, 0.4f);
  // The stretch is size.y as given; the render scale of 2 does not make it 1.2.
  EXPECT_EQ(out[2].stretch, 0.6f);
}

TEST_F(RenderScene, RenderOffsetMovesTheMeshOfABoundEntityInItsFrame) {
  mvl_entity_desc d = desc_at(0, 7, 0);
  d.body.rotation = {0.0f, kHalf, 0.0f, kHalf};
  // Turned with the body: (2, -2, 0) becomes (0, -2, -2), which is added to (0, 7, 0).
  d.render_offset = {2.0f, -2.0f, 0.0f};
  ASSERT_NE(mvl_scene_spawn(scene, &d), 0u);
  ASSERT_EQ(frame(), 1u);
  EXPECT_VEC3_NEAR(out[0].position, 0.0f, 5.0f, -2.0f);
  EXPECT_NEAR(out[0].rotation.y, kHalf, 1e-6f);
}

TEST_F(RenderScene, RenderOnlyEntitiesComeFirstThenBodiesInSlotOrder) {
  // Entity ids and body slots are made to disagree: the recycled entity id 1
  // gets a body in a later slot than entity 3's.
  mvl_entity_desc d = desc_at(0, 0, 0);
  d.mesh = 100;
  const uint32_t a = mvl_scene_spawn(scene, &d);
  d.mesh = 101;
  const uint32_t b = mvl_scene_spawn(scene, &d);
  d.mesh = 102;
  const uint32_t c = mvl_scene_spawn(scene, &d);
  d.mesh = 200;
  mvl_scene_spawn_render(scene, &d);  // id 4
  d.mesh = 201;
  mvl_scene_spawn_render(scene, &d);  // id 5
  // b goes first so that a's id is on top of the stack and the next spawn gets it.
  ASSERT_EQ(mvl_scene_remove(scene, b), 0);
  ASSERT_EQ(mvl_scene_remove(scene, a), 0);
  d.mesh = 103;
  ASSERT_EQ(mvl_scene_spawn(scene, &d), a);
  d.mesh = 202;
  ASSERT_EQ(mvl_scene_spawn_render(scene, &d), b);  // id 2, render-only
  const uint32_t slot_a = mvl_handle_slot(mvl_scene_body(scene, a));
  const uint32_t slot_c = mvl_handle_slot(mvl_scene_body(scene, c));
  // Without this the last check could not tell slot order from id order.
  ASSERT_GT(slot_a, slot_c);

  ASSERT_EQ(frame(), 5u);
  // Render-only ids 2, 4 and 5 in id order, then the bodies: entity 3 in the lower slot before
  // entity 1.
  const uint32_t expected[5] = {202, 200, 201, 102, 103};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i].mesh, expected[i]) << i;
}

TEST_F(RenderScene, HiddenEntitiesAndTheRecordLimit) {
  mvl_entity_desc d = desc_at(0, 0, 0);
  d.hidden = 1;
  const uint32_t e = mvl_scene_spawn(scene, &d);
  EXPECT_EQ(frame(), 0u);
  // Any non-zero value shows the entity, not just 1.
  ASSERT_EQ(mvl_scene_set_visible(scene, e, 7), 0);
  EXPECT_EQ(frame(), 1u);
  mvl_scene_set_visible(scene, e, 0);
  EXPECT_EQ(frame(), 0u);
  mvl_scene_set_visible(scene, e, 1);

  std::vector<mvl_render_part> parts(5, mvl_render_part{4, 0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}});
  ASSERT_EQ(mvl_scene_set_parts(scene, e, parts.data(), 5), 0);
  const mvl_entity_desc plain = desc_at(0, 0, 0);
  mvl_scene_spawn_render(scene, &plain);
  // One render-only record first, then the limit cuts the parts short.
  out.assign(8, mvl_render_instance{});
  // Record 0 is the render-only entity. The two left go to parts 0 and 1 of the bound one, and
  // nothing is written past out[2].
  EXPECT_EQ(mvl_scene_instances(scene, out.data(), 3, 1.0f), 3u);
  EXPECT_EQ(out[0].mesh, 0u);
  EXPECT_EQ(out[2].mesh, 4u);
  EXPECT_EQ(out[3].mesh, 0u);  // untouched
  EXPECT_EQ(mvl_scene_instances(scene, out.data(), 1, 1.0f), 1u);
  EXPECT_EQ(mvl_scene_instances(scene, out.data(), 0, 1.0f), 0u);
  EXPECT_EQ(mvl_scene_instances(scene, nullptr, 8, 1.0f), 0u);
}

TEST_F(RenderScene, RenderOnlyEntityDrawsItsPartsAtItsOwnPose) {
  mvl_entity_desc d = desc_at(3, 0, 0);
  d.render_offset = {0.0f, 10.0f, 0.0f};  // only bodies have a collider centre
  const uint32_t e = mvl_scene_spawn_render(scene, &d);
  ASSERT_EQ(frame(), 1u);
  EXPECT_VEC3_NEAR(out[0].position, 3.0f, 0.0f, 0.0f);

  // No render scale is set, so the shape's size of 0.5 scales the part's offset as well.
  const mvl_render_part part{6, 2, {0.0f, 0.0f, 1.0f}, {0, 0, 0, 1}, {1, 1, 1}};
  mvl_scene_set_parts(scene, e, &part, 1);
  ASSERT_EQ(mvl_scene_set_transform(scene, e, {0.0f, 1.0f, 0.0f}, {0.0f, kHalf, 0.0f, kHalf}), 0);
  ASSERT_EQ(frame(), 1u);
  EXPECT_EQ(out[0].mesh, 6u);
  EXPECT_VEC3_NEAR(out[0].position, 0.5f, 1.0f, 0.0f);  // (0, 0, 1) * 0.5 turned to +X
}

TEST_F(RenderScene, SetTransformTeleportsTheBodyOfABoundEntity) {
  const mvl_entity_desc d = desc_at(0, 0, 0);
  const uint32_t e = mvl_scene_spawn(scene, &d);
  const uint32_t body = mvl_scene_body(scene, e);
  ASSERT_NE(body, 0u);
  ASSERT_EQ(mvl_scene_set_transform(scene, e, {4.0f, 5.0f, 6.0f}, {0, 0, 0, 1}), 0);
  mvl_transform t;
  ASSERT_EQ(mvl_body_get(world, body, &t), 0);
  EXPECT_VEC3_NEAR(t.position, 4.0f, 5.0f, 6.0f);
  // An alpha of 0 asks for the pose of the tick before, so the teleport must have replaced that
  // one too; otherwise the body would still be drawn at its old place.
  ASSERT_EQ(frame(0.0f), 1u);
  EXPECT_VEC3_NEAR(out[0].position, 4.0f, 5.0f, 6.0f);

  // A body destroyed behind the scene's back is simply not drawn, and the
  // teleport reports the world's refusal.
  mvl_body_destroy(world, body);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(mvl_scene_set_transform(scene, e, {0, 0, 0}, {0, 0, 0, 1}), MVL_ERR_HANDLE);
}

// mvl_scene_remove takes the body along, unlike mvl_scene_destroy.
TEST_F(RenderScene, RemoveDestroysTheBody) {
  const mvl_entity_desc d = desc_at(0, 0, 0);
  const uint32_t e = mvl_scene_spawn(scene, &d);
  const uint32_t body = mvl_scene_body(scene, e);
  ASSERT_EQ(mvl_body_valid(world, body), 1);
  ASSERT_EQ(mvl_scene_remove(scene, e), 0);
  EXPECT_EQ(mvl_body_valid(world, body), 0);
  EXPECT_EQ(mvl_scene_count(scene), 0u);
}

TEST_F(RenderScene, SetRenderKeepsMeshForMinusOneAndMendsRoughness) {
  mvl_entity_desc d = desc_at(0, 0, 0);
  d.mesh = 5;
  d.roughness = -2.0f;
  const uint32_t e = mvl_scene_spawn_render(scene, &d);
  ASSERT_EQ(frame(), 1u);
  EXPECT_EQ(out[0].roughness, 1.0f);

  struct Case {
    int32_t mesh;
    float roughness;
    uint32_t mesh_after;
    float roughness_after;
  };
  // The rows build on each other: the third keeps mesh 7 from the second. Mesh 0 is a real index,
  // so it cannot mean keep, and a roughness that is zero, negative or NAN becomes 1.
  const Case cases[] = {
      {-1, 0.0f, 5, 1.0f}, {7, 0.25f, 7, 0.25f}, {-1, NAN, 7, 1.0f}, {0, -0.5f, 0, 1.0f}};
  for (const Case& c : cases) {
    ASSERT_EQ(mvl_scene_set_render(scene, e, c.mesh, c.roughness, 3.0f, 1u), 0);
    ASSERT_EQ(frame(), 1u);
    EXPECT_EQ(out[0].mesh, c.mesh_after) << c.mesh;
    EXPECT_EQ(out[0].roughness, c.roughness_after) << c.mesh;
    EXPECT_EQ(out[0].emissive, 3.0f);
    EXPECT_EQ(out[0].flags, 1u);
  }
  ASSERT_EQ(mvl_scene_set_material(scene, e, 12), 0);
  ASSERT_EQ(mvl_scene_set_color(scene, e, {0.5f, 0.5f, 0.0f}), 0);
  ASSERT_EQ(frame(), 1u);
  EXPECT_EQ(out[0].material, 12u);
  EXPECT_VEC3_NEAR(out[0].color, 0.5f, 0.5f, 0.0f);
}

// The search compares whole names, so crat finds nothing, and it skips removed ids: once 1 is
// gone, crate means 2.
TEST_F(RenderScene, FindReturnsTheLowestLiveIdOfAName) {
  mvl_entity_desc d = desc_at(0, 0, 0);
  d.name = "crate";
  mvl_scene_spawn_render(scene, &d);  // 1
  mvl_scene_spawn_render(scene, &d);  // 2
  d.name = nullptr;
  mvl_scene_spawn_render(scene, &d);  // 3, unnamed
  EXPECT_EQ(mvl_scene_find(scene, "crate"), 1u);
  mvl_scene_remove(scene, 1);
  EXPECT_EQ(mvl_scene_find(scene, "crate"), 2u);
  EXPECT_EQ(mvl_scene_find(scene, "crat"), 0u);
  EXPECT_EQ(mvl_scene_find(scene, ""), 3u);
  // A null name clears the old one, so no crate is left to find.
  ASSERT_EQ(mvl_scene_set_name(scene, 2, nullptr), 0);
  EXPECT_EQ(mvl_scene_find(scene, "crate"), 0u);
  EXPECT_EQ(mvl_scene_find(scene, ""), 2u);
  EXPECT_EQ(mvl_scene_find(scene, nullptr), 0u);
}

TEST_F(RenderScene, EveryLiveBodyIsDrawnHoweverManyBodiesTheWorldHolds) {
  // Many bodies without entities in front of the one that has one: the
  // frame must still reach it.
  std::vector<uint32_t> bodies;
  // One hundred bodies against 64 records in out: the record limit must not be taken as a limit on
  // the bodies looked at.
  for (int i = 0; i < 100; ++i) {
    const mvl_entity_desc d = desc_at(float(i), 0, 0);
    bodies.push_back(mvl_body_create(world, &d.body));
  }
  const mvl_entity_desc d = desc_at(0, 0, 0);
  // Attaching uses the existing body, so the record shows that body's x = 99 and not the
  // description's 0.
  ASSERT_NE(mvl_scene_attach(scene, bodies.back(), &d), 0u);
  ASSERT_EQ(frame(), 1u);
  EXPECT_VEC3_NEAR(out[0].position, 99.0f, 0.0f, 0.0f);
}

TEST_F(RenderScene, PosesAreInterpolatedBetweenTicks) {
  mvl_entity_desc d = desc_at(0, 10, 0);
  d.body.motion = 2;
  const uint32_t e = mvl_scene_spawn(scene, &d);
  for (int i = 0; i < 3; ++i) mvl_step(world);
  std::vector<mvl_transform> t(1);
  ASSERT_EQ(mvl_get_transforms(world, t.data(), 1, 0.0f), 1u);
  const float previous = t[0].position.y;
  mvl_get_transforms(world, t.data(), 1, 1.0f);
  const float current = t[0].position.y;
  // A falling body provides the gap; with equal poses any alpha would pass.
  ASSERT_LT(current, previous);
  for (float alpha : {0.0f, 0.25f, 1.0f}) {
    ASSERT_EQ(frame(alpha), 1u);
    EXPECT_NEAR(out[0].position.y, previous + alpha * (current - previous), 1e-5f) << alpha;
  }
  EXPECT_EQ(mvl_scene_body(scene, e), t[0].body);
}

TEST(RenderSceneErrors, NullSceneInvalidIdsAndRefusedBodies) {
  mvl_world* world = make_world(1);
  mvl_scene* s = mvl_scene_create(world);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(mvl_scene_create(nullptr), nullptr);
  EXPECT_EQ(mvl_scene_world(s), world);

  mvl_entity_desc d;
  mvl_entity_desc_default(&d);
  ASSERT_EQ(mvl_scene_spawn(s, &d), 1u);
  // The world has room for one body: the second spawn attaches nothing.
  EXPECT_EQ(mvl_scene_spawn(s, &d), 0u);
  EXPECT_EQ(mvl_scene_count(s), 1u);
  EXPECT_EQ(mvl_scene_spawn(s, nullptr), 0u);
  EXPECT_EQ(mvl_scene_attach(s, 0, nullptr), 0u);
  EXPECT_EQ(mvl_scene_spawn_render(s, nullptr), 0u);

  mvl_vec3 c;
  const mvl_render_part part{};
  for (mvl_scene* scene : {s, static_cast<mvl_scene*>(nullptr)}) {
    // 0 is no id, 2 was not handed out because the second spawn failed, and 1000 is far beyond the
    // ids in use. The null scene must give the same answers.
    for (uint32_t e : {0u, 2u, 1000u}) {
      EXPECT_EQ(mvl_scene_remove(scene, e), MVL_ERR_HANDLE);
      EXPECT_EQ(mvl_scene_set_transform(scene, e, {0, 0, 0}, {0, 0, 0, 1}), MVL_ERR_HANDLE);
      EXPECT_EQ(mvl_scene_set_color(scene, e, {1, 1, 1}), MVL_ERR_HANDLE);
      EXPECT_EQ(mvl_scene_color(scene, e, &c), MVL_ERR_HANDLE);
      EXPECT_EQ(mvl_scene_set_visible(scene, e, 1), MVL_ERR_HANDLE);
      EXPECT_EQ(mvl_scene_set_render(scene, e, 1, 1, 1, 1), MVL_ERR_HANDLE);
      EXPECT_EQ(mvl_scene_set_parts(scene, e, &part, 1), MVL_ERR_HANDLE);
      EXPECT_EQ(mvl_scene_set_material(scene, e, 1), MVL_ERR_HANDLE);
      EXPECT_EQ(mvl_scene_set_name(scene, e, "x"), MVL_ERR_HANDLE);
      EXPECT_EQ(mvl_scene_body(scene, e), 0u);
      EXPECT_EQ(mvl_scene_part_count(scene, e), 0u);
    }
  }
  // Id 1 is alive here; the missing output pointer gives the same error.
  EXPECT_EQ(mvl_scene_color(s, 1, nullptr), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_scene_count(nullptr), 0u);
  EXPECT_EQ(mvl_scene_find(nullptr, "x"), 0u);
  EXPECT_EQ(mvl_scene_world(nullptr), nullptr);
  mvl_render_instance r;
  EXPECT_EQ(mvl_scene_instances(nullptr, &r, 1, 1.0f), 0u);
  EXPECT_EQ(mvl_scene_spawn(nullptr, &d), 0u);
  mvl_scene_destroy(nullptr);

  // Destroying the scene leaves the world's bodies alone.
  const uint32_t body = mvl_scene_body(s, 1);
  mvl_scene_destroy(s);
  EXPECT_EQ(mvl_body_valid(world, body), 1);
  mvl_destroy(world);
}
