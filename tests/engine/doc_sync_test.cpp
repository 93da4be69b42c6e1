/*
 * Checks that edits to a document's nodes reach a render scene and its physics world through
 * mvl_doc_sync_apply, and that mvl_doc_sync_pull carries simulated poses back. The tests edit
 * nodes, apply, then follow a node to its entity and body to see whether the body was kept,
 * replaced or removed. The number apply returns counts the nodes it brought up to date or dropped,
 * so a second apply with no edit between gives 0. SyncFixture gives each test a fresh world,
 * scene, document and synchroniser, while the last test builds its own world with room for one
 * body. An edit shows in the scene only after the apply that follows it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_doc_text.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"
#include "tests/engine/scene_expect.h"
#include "engine/world_internal.h"

// The backend of the suite's worlds: the null backend, unless the build
// names another (the suite is built again over the in-house engine).
#ifndef MVL_TEST_BACKEND
#define MVL_TEST_BACKEND 1
#endif

namespace {

// A quaternion holds the sine and cosine of half the angle, so kHalf in one axis and in w is a
// quarter turn about that axis.
constexpr float kHalf = 0.70710678f;  // sin and cos of 45 degrees

// A world on the suite's backend, its render scene, a document and the
// synchroniser.
struct SyncFixture : ::testing::Test {
  mvl_world* world = nullptr;
  mvl_scene* scene = nullptr;
  // Made by its initialiser, so it exists before the constructor body hands it to the
  // synchroniser.
  mvl_doc* doc = mvl_doc_create();
  mvl_doc_sync* sync = nullptr;
  // Its size, not its capacity, is the limit frame() passes on, so it is filled with 64 records up
  // front and must not be shrunk.
  std::vector<mvl_render_instance> out = std::vector<mvl_render_instance>(64);

  // The order matters: the scene needs the world, and the synchroniser needs both the document and
  // the scene. EXPECT stands in for ASSERT because a constructor cannot use the early return that
  // ASSERT makes.
  SyncFixture() {
    mvl_config cfg{};
    cfg.backend = MVL_TEST_BACKEND;
    cfg.max_bodies = 256;
    EXPECT_EQ(mvl_create(&cfg, &world), 0);
    scene = mvl_scene_create(world);
    sync = mvl_doc_sync_create(doc, scene);
  }
  // Takes things down users first: the synchroniser before the scene and document it refers to,
  // the scene before its world. It frees whatever the members hold at the end, so a test that
  // rebuilds the scene or synchroniser must store the new ones back here.
  ~SyncFixture() override {
    mvl_doc_sync_destroy(sync);
    mvl_scene_destroy(scene);
    mvl_doc_destroy(doc);
    mvl_destroy(world);
  }

  static mvl_node_desc node(const char* name = "", mvl_vec3 pos = {0, 0, 0}) {
    mvl_node_desc d;
    mvl_node_desc_default(&d);
    // A longer name is cut to leave one byte. strncpy writes no terminator in that case, so the
    // last byte has to be zero from the defaults already.
    std::strncpy(d.name, name, sizeof(d.name) - 1);
    d.pos = pos;
    return d;
  }
  // Returns a copy: changing it does nothing to the document until it is handed back through
  // mvl_doc_set.
  mvl_node_desc get(uint32_t id) {
    mvl_node_desc d;
    EXPECT_EQ(mvl_doc_get(doc, id, &d), 0);
    return d;
  }
  // Goes from node to entity to body. A render-only node has an entity but gives 0 here.
  uint32_t body_of(uint32_t id) { return mvl_scene_body(scene, mvl_doc_sync_entity(sync, id)); }
  // The description the world made the body from, defaults applied.
  const mvl_body_desc& body_desc(uint32_t body) {
    EXPECT_EQ(mvl_body_valid(world, body), 1);
    // Reads the world's internal table to see the creation values, which mvl_body_get does not
    // give. The reference points into that table, so use it before the next apply, which may
    // replace the body.
    return world->bodies[mvl_handle_slot(body)].desc;
  }
  // The transform starts zeroed, so a failed read records a failure and returns zeros instead of
  // stale memory.
  mvl_transform pose(uint32_t body) {
    mvl_transform t{};
    EXPECT_EQ(mvl_body_get(world, body, &t), 0);
    return t;
  }
  uint32_t frame() { return mvl_scene_instances(scene, out.data(), uint32_t(out.size()), 1.0f); }
  // The single record drawn for one node: every other entity is hidden for
  // the frame and shown again afterwards.
  mvl_render_instance drawn(uint32_t id) {
    // Entity numbers 1 to 255 are tried blind. Hiding returns 0 only where it worked, and just
    // those entities are remembered and shown again afterwards.
    const uint32_t e = mvl_doc_sync_entity(sync, id);
    mvl_render_instance r{};
    std::vector<uint32_t> hidden;
    for (uint32_t other = 1; other < 256; ++other)
      if (other != e && mvl_scene_set_visible(scene, other, 0) == 0) hidden.push_back(other);
    // Exactly one record is expected, so use this only for a visible node that draws as a single
    // mesh. A node with several asset parts gives one record per part.
    EXPECT_EQ(frame(), 1u);
    // Copied out before returning, since the next frame() overwrites the shared buffer.
    r = out[0];
    for (uint32_t other : hidden) mvl_scene_set_visible(scene, other, 1);
    return r;
  }
};

using DocSync = SyncFixture;

}  // namespace

TEST_F(DocSync, PoseOnlyEditUpdatesInPlace) {
  mvl_node_desc d = node("crate", {0, 5, 0});
  d.motion = 2;
  const uint32_t id = mvl_doc_add(doc, &d);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 1u);
  // With no edit in between there is nothing to visit. Most of the checks on counts below rest on
  // this.
  EXPECT_EQ(mvl_doc_sync_apply(sync), 0u);
  const uint32_t entity = mvl_doc_sync_entity(sync, id);
  const uint32_t body = body_of(id);
  ASSERT_NE(entity, 0u);
  ASSERT_NE(body, 0u);
  EXPECT_EQ(mvl_doc_sync_node(sync, entity), id);
  EXPECT_EQ(mvl_doc_sync_node_of_body(sync, body), id);
  EXPECT_VEC3_NEAR(pose(body).position, 0, 5, 0);

  // The two pose edits are grouped so that they form one undo step; the single undo further down
  // takes back both.
  mvl_doc_begin(doc, "Move");
  ASSERT_EQ(mvl_doc_set_world_position(doc, id, {3, 4, 5}), 0);
  ASSERT_EQ(mvl_doc_set_world_rotation(doc, id, {0, kHalf, 0, kHalf}), 0);
  mvl_doc_commit(doc);
  // One node changed twice still counts once: the count is of nodes, not of edits.
  EXPECT_EQ(mvl_doc_sync_apply(sync), 1u);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 0u);
  EXPECT_EQ(mvl_doc_sync_entity(sync, id), entity);
  // The same handle proves the body was moved, not destroyed and made again, which would drop
  // contacts and change what others hold on to.
  EXPECT_EQ(body_of(id), body);
  const mvl_transform t = pose(body);
  EXPECT_VEC3_NEAR(t.position, 3, 4, 5);
  EXPECT_NEAR(t.rotation.y, kHalf, 1e-6f);

  // Undo is an edit like any other.
  ASSERT_EQ(mvl_doc_undo(doc), 1);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 1u);
  EXPECT_EQ(body_of(id), body);
  EXPECT_VEC3_NEAR(pose(body).position, 0, 5, 0);
}

TEST_F(DocSync, AppearanceEditsUpdateInPlace) {
  mvl_node_desc d = node("lamp");
  d.shape = 1;
  const uint32_t id = mvl_doc_add(doc, &d);
  mvl_doc_sync_apply(sync);
  const uint32_t body = body_of(id);
  // The check functions are plain function pointers, so their lambdas cannot capture. A static
  // local can be used without capture, and the separate assignment below refreshes it each time
  // the test runs.
  static mvl_vec3 automatic;
  automatic = drawn(id).color;

  struct Case {
    const char* what;
    void (*edit)(mvl_node_desc&);
    void (*check)(const mvl_render_instance&);
  };
  // The cases run in order on one node and each starts from what the last one left. The automatic
  // mesh case, for example, proves something only because mesh 4 was set just before it. A
  // roughness of 0 is drawn as 1.
  const Case cases[] = {
      {"colour", [](mvl_node_desc& n) { n.color = {0.1f, 0.2f, 0.3f}; },
       [](const mvl_render_instance& r) { EXPECT_VEC3_NEAR(r.color, 0.1f, 0.2f, 0.3f); }},
      // Back to black is the node's automatic colour again, as a reload
      // would show it.
      {"colour off", [](mvl_node_desc& n) { n.color = {0, 0, 0}; },
       [](const mvl_render_instance& r) { EXPECT_VEC3_NEAR(r.color, automatic.x, automatic.y, automatic.z); }},
      {"render values", [](mvl_node_desc& n) { n.roughness = 0.25f, n.emissive = 4.0f, n.rflags = 1; },
       [](const mvl_render_instance& r) {
         EXPECT_EQ(r.roughness, 0.25f);
         EXPECT_EQ(r.emissive, 4.0f);
         EXPECT_EQ(r.flags, 1u);
       }},
      {"roughness 0", [](mvl_node_desc& n) { n.roughness = 0.0f; },
       [](const mvl_render_instance& r) { EXPECT_EQ(r.roughness, 1.0f); }},
      {"mesh", [](mvl_node_desc& n) { n.mesh = 4; }, [](const mvl_render_instance& r) { EXPECT_EQ(r.mesh, 4u); }},
      // Automatic again: the sphere's own mesh, not the last one.
      {"mesh automatic", [](mvl_node_desc& n) { n.mesh = MVL_NODE_NO_MESH; },
       [](const mvl_render_instance& r) { EXPECT_EQ(r.mesh, 1u); }},
      {"mesh from a missing asset", [](mvl_node_desc& n) { n.mesh = MVL_NODE_ASSET_MESH; },
       [](const mvl_render_instance& r) { EXPECT_EQ(r.mesh, 1u); }},
      {"script and tag", [](mvl_node_desc& n) { std::strcpy(n.script, "a.lua"), std::strcpy(n.tag, "MainCamera"); },
       [](const mvl_render_instance& r) { EXPECT_EQ(r.mesh, 1u); }},
  };
  for (const Case& c : cases) {
    mvl_node_desc n = get(id);
    c.edit(n);
    ASSERT_EQ(mvl_doc_set(doc, id, &n), 0) << c.what;
    EXPECT_EQ(mvl_doc_sync_apply(sync), 1u) << c.what;
    // None of these edits touches the physics, so the body handle taken at the start must survive
    // the whole table.
    EXPECT_EQ(body_of(id), body) << c.what;
    c.check(drawn(id));
  }

  // A hidden node keeps its entity and body and only stops being drawn: frame() gives no records,
  // yet the lookup by name finds the entity under the new name and no longer under the old one.
  mvl_node_desc n = get(id);
  std::strcpy(n.name, "renamed");
  n.hidden = 1;
  mvl_doc_set(doc, id, &n);
  mvl_doc_sync_apply(sync);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(mvl_scene_find(scene, "renamed"), mvl_doc_sync_entity(sync, id));
  EXPECT_EQ(mvl_scene_find(scene, "lamp"), 0u);
  EXPECT_EQ(body_of(id), body);
}

// An automatic colour belongs to the node: a reload that hands out the
// entities in another order (a node deleted before it, the file read into
// a fresh scene) draws every node as before; an explicit colour is kept.
TEST_F(DocSync, AutomaticColoursFollowTheNodeThroughAReload) {
  std::vector<uint32_t> ids;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    mvl_node_desc d = node(name);
    if (std::strcmp(name, "d") == 0) d.color = {0.2f, 0.4f, 0.6f};
    ids.push_back(mvl_doc_add(doc, &d));
  }
  mvl_doc_sync_apply(sync);
  // Removing the first node before saving means the reload has four nodes instead of five to hand
  // entities to, so a colour picked by entity number would shift.
  ASSERT_EQ(mvl_doc_remove(doc, ids[0]), 0);
  mvl_doc_sync_apply(sync);
  std::vector<mvl_vec3> before;
  // Starts at 1 to skip the removed node, so before[i - 1] belongs to ids[i]; before[2] is
  // therefore "d", the one with an explicit colour.
  for (size_t i = 1; i < ids.size(); ++i) before.push_back(drawn(ids[i]).color);
  EXPECT_VEC3_NEAR(before[2], 0.2f, 0.4f, 0.6f);

  // Called twice: the null call gives the length, one byte is added for the terminator, and the
  // second resize cuts the string back to the text alone.
  std::string text(size_t(mvl_doc_to_text(doc, nullptr, 0)) + 1, '\0');
  text.resize(size_t(mvl_doc_to_text(doc, text.data(), text.size())));
  // The synchroniser goes before the scene it refers to. The replacements are stored in the
  // fixture's members so that drawn() looks at the new scene and the destructor frees it.
  mvl_doc_sync_destroy(sync);
  mvl_scene_destroy(scene);
  scene = mvl_scene_create(world);
  sync = mvl_doc_sync_create(doc, scene);
  char err[128] = "";
  ASSERT_EQ(mvl_doc_from_text(doc, text.data(), text.size(), err, sizeof err), 0) << err;
  mvl_doc_sync_apply(sync);
  // The text keeps the node ids, so the ids collected before the save still name the same nodes.
  for (size_t i = 1; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    const mvl_vec3 c = drawn(ids[i]).color;
    EXPECT_VEC3_NEAR(c, before[i - 1].x, before[i - 1].y, before[i - 1].z);
  }
}

TEST_F(DocSync, CollidersAndMeshesAreSizedByTheWorldScale) {
  struct Case {
    int32_t shape;
    mvl_vec3 extent;
    mvl_vec3 scale;
    mvl_vec3 size;       // of the body
    mvl_vec3 drawn;      // render scale
    float stretch;
    uint32_t mesh;
  };
  // The first row is the plain rule: extent times the size of the scale on each axis, 0.5 * 2, 1 *
  // 3 and 1.5 * 4, with the sign of -3 dropped. Shapes 2 and 4 scale x and y and leave z at 0.3.
  // For shape 2 the stretch equals the body's size.y, 1 and then 3, while the drawn scale is its
  // size.x on each axis.
  const Case cases[] = {
      {0, {0.5f, 1.0f, 1.5f}, {2, -3, 4}, {1, 3, 6}, {1, 3, 6}, 0.0f, 0},
      // Only the radius scales, with x.
      {1, {0.5f, 0.7f, 0.9f}, {-2, 3, 4}, {1, 0.7f, 0.9f}, {1, 1, 1}, 0.0f, 1},
      {2, {0.5f, 1.0f, 0.0f}, {1, 1, 1}, {0.5f, 1, 0}, {0.5f, 0.5f, 0.5f}, 1.0f, 2},
      {2, {0.5f, 1.0f, 0.3f}, {2, 3, 4}, {1, 3, 0.3f}, {1, 1, 1}, 3.0f, 2},
      {4, {0.5f, 1.0f, 0.3f}, {2, 3, 4}, {1, 3, 0.3f}, {1, 3, 1}, 0.0f, 3},
  };
  for (const Case& c : cases) {
    // The old node is cleared and applied first, so that the next apply counts the new node alone
    // and the scene holds only its record.
    mvl_doc_clear(doc);
    mvl_doc_sync_apply(sync);
    mvl_node_desc d = node();
    d.shape = c.shape;
    d.extent = c.extent;
    d.scale = c.scale;
    const uint32_t id = mvl_doc_add(doc, &d);
    ASSERT_EQ(mvl_doc_sync_apply(sync), 1u);
    const mvl_body_desc& b = body_desc(body_of(id));
    EXPECT_EQ(b.shape, uint32_t(c.shape));
    EXPECT_VEC3_NEAR(b.size, c.size.x, c.size.y, c.size.z);
    const mvl_render_instance r = drawn(id);
    EXPECT_VEC3_NEAR(r.scale, c.drawn.x, c.drawn.y, c.drawn.z);
    EXPECT_EQ(r.stretch, c.stretch) << c.shape;
    EXPECT_EQ(r.mesh, c.mesh) << c.shape;
  }

  // Render extents replace the drawn size, under the same scale rule.
  struct RCase {
    int32_t shape;
    mvl_vec3 drawn;
  };
  // With render extent (1, 2, 3) and scale (2, 3, 4), shapes 0 and 3 multiply axis by axis to (2,
  // 6, 12). Shapes 1 and 2 use x alone, 1 * 2 on each axis, and shape 4 uses x for both x and z,
  // giving (2, 6, 2).
  const RCase rcases[] = {{0, {2, 6, 12}}, {3, {2, 6, 12}}, {1, {2, 2, 2}}, {2, {2, 2, 2}}, {4, {2, 6, 2}}};
  for (const RCase& c : rcases) {
    mvl_doc_clear(doc);
    mvl_doc_sync_apply(sync);
    mvl_node_desc d = node();
    d.shape = c.shape;
    d.rextent = {1, 2, 3};
    d.scale = {2, 3, 4};
    const uint32_t id = mvl_doc_add(doc, &d);
    mvl_doc_sync_apply(sync);
    const mvl_render_instance r = drawn(id);
    EXPECT_VEC3_NEAR(r.scale, c.drawn.x, c.drawn.y, c.drawn.z);
  }
}

TEST_F(DocSync, ScaleAndPhysicsChangesRespawn) {
  mvl_node_desc d = node("box");
  d.extent = {0.5f, 1.0f, 1.5f};
  d.motion = 2;
  const uint32_t id = mvl_doc_add(doc, &d);
  mvl_doc_sync_apply(sync);

  struct Case {
    const char* what;
    void (*edit)(mvl_node_desc&);
  };
  // Edits pile up on one node, so each case must differ from the state the earlier ones left. The
  // last case depends on this: the centre is already (0, 1, 0), and turning its x into -0 is the
  // whole change.
  const Case cases[] = {
      {"scale", [](mvl_node_desc& n) { n.scale = {2, 2, 2}; }},
      {"extent", [](mvl_node_desc& n) { n.extent = {1, 1, 1}; }},
      {"shape", [](mvl_node_desc& n) { n.shape = 4; }},
      {"motion", [](mvl_node_desc& n) { n.motion = 1; }},
      {"trigger", [](mvl_node_desc& n) { n.trigger = 1; }},
      {"nosleep", [](mvl_node_desc& n) { n.nosleep = 1; }},
      {"center", [](mvl_node_desc& n) { n.center = {0, 1, 0}; }},
      {"rextent", [](mvl_node_desc& n) { n.rextent = {1, 1, 1}; }},
      {"density", [](mvl_node_desc& n) { n.density = 500.0f; }},
      {"friction", [](mvl_node_desc& n) { n.friction = 0.1f; }},
      {"restitution", [](mvl_node_desc& n) { n.restitution = 0.5f; }},
      {"asset", [](mvl_node_desc& n) { std::strcpy(n.asset, "models/crate.glb"); }},
      // -0 and +0 are the same number, but not the same bits.
      {"scale sign of zero", [](mvl_node_desc& n) { n.center = {-0.0f, 1, 0}; }},
  };
  for (const Case& c : cases) {
    // Read anew in each round, because the previous case has already replaced the body.
    const uint32_t before = body_of(id);
    mvl_node_desc n = get(id);
    c.edit(n);
    ASSERT_EQ(mvl_doc_set(doc, id, &n), 0) << c.what;
    EXPECT_EQ(mvl_doc_sync_apply(sync), 1u) << c.what;
    const uint32_t after = body_of(id);
    EXPECT_NE(after, 0u) << c.what;
    EXPECT_NE(after, before) << c.what;
    // A respawn must retire the old handle in both places: the world no longer accepts it, and the
    // synchroniser no longer maps it to the node.
    EXPECT_EQ(mvl_body_valid(world, before), 0) << c.what;
    EXPECT_EQ(mvl_doc_sync_node_of_body(sync, before), 0u) << c.what;
    EXPECT_EQ(mvl_doc_sync_node_of_body(sync, after), id) << c.what;
  }
  // Thirteen respawns leave one entity, so replacing a body does not leave the old entity behind.
  EXPECT_EQ(mvl_scene_count(scene), 1u);

  // The new colliders follow the scale: extent times |scale|.
  mvl_node_desc n = get(id);
  // The cases above left shape 4 and other extents behind, so the box is set again before its size
  // is checked. Density 500 and restitution 0.5 are meant to carry over from those cases.
  n.shape = 0;
  n.extent = {0.5f, 1.0f, 1.5f};
  n.scale = {2, -2, 0.5f};
  mvl_doc_set(doc, id, &n);
  mvl_doc_sync_apply(sync);
  const mvl_body_desc& b = body_desc(body_of(id));
  EXPECT_VEC3_NEAR(b.size, 1.0f, 2.0f, 0.75f);
  EXPECT_EQ(b.density, 500.0f);
  EXPECT_EQ(b.restitution, 0.5f);
}

TEST_F(DocSync, ChildrenFollowTheirParentsPoseAndScale) {
  mvl_node_desc p = node("parent", {0, 2, 0});
  const uint32_t parent = mvl_doc_add(doc, &p);
  mvl_node_desc c = node("child", {1, 0, 0});
  c.parent = parent;
  c.extent = {0.5f, 0.5f, 0.5f};
  const uint32_t child = mvl_doc_add(doc, &c);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 2u);
  const uint32_t child_body = body_of(child);
  EXPECT_VEC3_NEAR(pose(child_body).position, 1, 2, 0);

  // Moving the parent moves the child's body, in place.
  mvl_doc_set_world_position(doc, parent, {0, 4, 0});
  // Only the parent was edited, but the child's world pose changed with it, so both are counted.
  EXPECT_EQ(mvl_doc_sync_apply(sync), 2u);
  EXPECT_EQ(body_of(child), child_body);
  EXPECT_VEC3_NEAR(pose(child_body).position, 1, 4, 0);

  // Scaling the parent changes the child's colliders: a new body sized by
  // the child's new world scale.
  p = get(parent);
  p.scale = {3, 3, 3};
  mvl_doc_set(doc, parent, &p);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 2u);
  EXPECT_NE(body_of(child), child_body);
  EXPECT_EQ(mvl_body_valid(world, child_body), 0);
  const mvl_body_desc& b = body_desc(body_of(child));
  EXPECT_VEC3_NEAR(b.size, 1.5f, 1.5f, 1.5f);
  // The child's local offset is scaled too: 1 * 3 along x from a parent at (0, 4, 0) gives (3, 4,
  // 0).
  EXPECT_VEC3_NEAR(b.position, 3, 4, 0);

  // Deleting the parent forgets the whole subtree.
  const uint32_t parent_body = body_of(parent);
  const uint32_t new_child_body = body_of(child);
  mvl_doc_remove(doc, parent);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 2u);
  EXPECT_EQ(mvl_doc_sync_entity(sync, parent), 0u);
  EXPECT_EQ(mvl_doc_sync_entity(sync, child), 0u);
  EXPECT_EQ(mvl_body_valid(world, parent_body), 0);
  EXPECT_EQ(mvl_body_valid(world, new_child_body), 0);
  EXPECT_EQ(mvl_scene_count(scene), 0u);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 0u);
}

TEST_F(DocSync, ColliderCentreOffsetsTheBodyNotTheMesh) {
  // Node at (0, 5, 0), centre (0, 1, 0), scale 2: the body at (0, 7, 0), the
  // mesh drawn at (0, 5, 0).
  mvl_node_desc d = node("c", {0, 5, 0});
  d.center = {0, 1, 0};
  d.scale = {2, 2, 2};
  d.motion = 2;
  const uint32_t id = mvl_doc_add(doc, &d);
  mvl_doc_sync_apply(sync);
  const uint32_t body = body_of(id);
  EXPECT_VEC3_NEAR(pose(body).position, 0, 7, 0);
  EXPECT_VEC3_NEAR(drawn(id).position, 0, 5, 0);

  // Turned a quarter about +Z, the centre points along -X.
  mvl_doc_set_world_rotation(doc, id, {0, 0, kHalf, kHalf});
  mvl_doc_sync_apply(sync);
  EXPECT_EQ(body_of(id), body);
  // The centre of 1 is scaled by 2 and then turned onto -X, so the body sits 2 to the left of the
  // node at (0, 5, 0), while the mesh does not move.
  EXPECT_VEC3_NEAR(pose(body).position, -2, 5, 0);
  EXPECT_VEC3_NEAR(drawn(id).position, 0, 5, 0);

  // Pulling takes the centre off again.
  ASSERT_EQ(mvl_body_set_transform(world, body, {10, 5, 0}, {0, 0, kHalf, kHalf}), 0);
  EXPECT_EQ(mvl_doc_sync_pull(sync, nullptr), 1u);
  mvl_vec3 p;
  mvl_doc_world_transform(doc, id, &p, nullptr, nullptr);
  // The body was put at x = 10 and its centre lies at -2 from the origin, so the node's origin is
  // 10 - (-2) = 12.
  EXPECT_VEC3_NEAR(p, 12, 5, 0);
  // The pulled pose already matches the body, so pulling must leave no work for the next apply.
  EXPECT_EQ(mvl_doc_sync_apply(sync), 0u);

  // A render-only node has no collider: drawn at its own origin.
  mvl_node_desc r = node("ghost", {0, 5, 0});
  r.center = {0, 1, 0};
  r.nobody = 1;
  const uint32_t ghost = mvl_doc_add(doc, &r);
  mvl_doc_sync_apply(sync);
  EXPECT_EQ(body_of(ghost), 0u);
  EXPECT_VEC3_NEAR(drawn(ghost).position, 0, 5, 0);
}

TEST_F(DocSync, FlagsChooseSensorStaticOrRenderOnly) {
  struct Case {
    int32_t trigger, nobody, nocollider, norigidbody;
    bool has_body;
    uint32_t sensor;
    uint32_t motion;
  };
  // Each row asks for motion 2. A trigger, or a node without a collider, becomes a sensor; a node
  // without a rigid body keeps its collider but gets motion 0. There is no body at all when nobody
  // is set or when collider and rigid body are both turned off.
  const Case cases[] = {
      {0, 0, 0, 0, true, 0, 2},  {1, 0, 0, 0, true, 1, 2},  {0, 0, 1, 0, true, 1, 2},
      {0, 0, 0, 1, true, 0, 0},  {0, 1, 0, 0, false, 0, 0}, {1, 1, 1, 0, false, 0, 0},
      {0, 0, 1, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    mvl_doc_clear(doc);
    mvl_doc_sync_apply(sync);
    mvl_node_desc d = node("n", {0, 5, 0});
    d.motion = 2;
    d.trigger = c.trigger;
    d.nobody = c.nobody;
    d.nocollider = c.nocollider;
    d.norigidbody = c.norigidbody;
    const uint32_t id = mvl_doc_add(doc, &d);
    ASSERT_EQ(mvl_doc_sync_apply(sync), 1u);
    ASSERT_NE(mvl_doc_sync_entity(sync, id), 0u);
    const uint32_t body = body_of(id);
    ASSERT_EQ(body != 0, c.has_body) << c.trigger << c.nobody << c.nocollider << c.norigidbody;
    // Rows without a body stop here, as body_desc would fail on handle 0.
    if (!c.has_body) continue;
    EXPECT_EQ(body_desc(body).sensor, c.sensor) << c.trigger << c.nocollider;
    EXPECT_EQ(body_desc(body).motion, c.motion) << c.norigidbody;
  }

  // A render-only node moves with the next apply.
  mvl_doc_clear(doc);
  mvl_doc_sync_apply(sync);
  mvl_node_desc d = node("ghost", {1, 1, 1});
  d.nobody = 1;
  const uint32_t id = mvl_doc_add(doc, &d);
  mvl_doc_sync_apply(sync);
  const uint32_t entity = mvl_doc_sync_entity(sync, id);
  mvl_doc_set_world_position(doc, id, {4, 0, 0});
  // There is no body to move here, so the entity itself must take the new position and keep its
  // number.
  EXPECT_EQ(mvl_doc_sync_apply(sync), 1u);
  EXPECT_EQ(mvl_doc_sync_entity(sync, id), entity);
  EXPECT_VEC3_NEAR(drawn(id).position, 4, 0, 0);
}

TEST_F(DocSync, SpawnCarriesThePhysicsAndRenderFields) {
  mvl_node_desc d = node("full", {1, 2, 3});
  d.rot = {0, kHalf, 0, kHalf};
  d.motion = 1;
  d.density = 250.0f;
  d.friction = 0.2f;
  d.restitution = 0.7f;
  // Given as 5 to show that the body's flag comes out as 1 and not as the raw number.
  d.nosleep = 5;
  d.user = 77;
  d.mesh = 9;
  d.color = {0.5f, 0.25f, 0.125f};
  d.roughness = 0.3f;
  d.emissive = 1.5f;
  d.rflags = 1;
  const uint32_t id = mvl_doc_add(doc, &d);
  mvl_doc_sync_apply(sync);
  const mvl_body_desc& b = body_desc(body_of(id));
  EXPECT_EQ(b.motion, 1u);
  EXPECT_VEC3_NEAR(b.position, 1, 2, 3);
  EXPECT_NEAR(b.rotation.y, kHalf, 1e-6f);
  EXPECT_EQ(b.density, 250.0f);
  EXPECT_EQ(b.friction, 0.2f);
  EXPECT_EQ(b.restitution, 0.7f);
  EXPECT_EQ(b.no_sleep, 1u);
  EXPECT_EQ(b.user_tag, 77u);
  const mvl_render_instance r = drawn(id);
  EXPECT_EQ(r.mesh, 9u);
  EXPECT_VEC3_NEAR(r.color, 0.5f, 0.25f, 0.125f);
  EXPECT_EQ(r.roughness, 0.3f);
  EXPECT_EQ(r.emissive, 1.5f);
  EXPECT_EQ(r.flags, 1u);
  EXPECT_EQ(mvl_scene_find(scene, "full"), mvl_doc_sync_entity(sync, id));
}

TEST_F(DocSync, ResetPutsBodiesBackAndStopsThem) {
  mvl_node_desc d = node("faller", {0, 20, 0});
  d.motion = 2;
  const uint32_t id = mvl_doc_add(doc, &d);
  mvl_node_desc g = node("ground");
  g.extent = {10, 0.5f, 10};
  mvl_doc_add(doc, &g);
  mvl_doc_sync_apply(sync);
  const uint32_t body = body_of(id);
  for (int i = 0; i < 30; ++i) mvl_step(world);
  mvl_vec3 v{};
  mvl_body_get_velocity(world, body, &v, nullptr);
  // Makes sure the crate is really falling; otherwise the zero velocity after the reset would
  // prove nothing.
  ASSERT_LT(v.y, -1.0f);
  ASSERT_LT(pose(body).position.y, 20.0f);

  mvl_doc_sync_reset(sync);
  // Neither node was edited, yet both count: a reset makes the next apply visit the nodes again.
  EXPECT_EQ(mvl_doc_sync_apply(sync), 2u);
  EXPECT_EQ(body_of(id), body);
  EXPECT_VEC3_NEAR(pose(body).position, 0, 20, 0);
  // Starts at ones so that a call which failed to write the angular velocity would be noticed.
  mvl_vec3 w{1, 1, 1};
  mvl_body_get_velocity(world, body, &v, &w);
  EXPECT_VEC3_NEAR(v, 0, 0, 0);
  EXPECT_VEC3_NEAR(w, 0, 0, 0);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 0u);

  // Without a reset an edit teleports but keeps the velocity.
  mvl_body_set_velocity(world, body, {0, -3, 0}, {0, 0, 0});
  mvl_doc_set_world_position(doc, id, {0, 15, 0});
  mvl_doc_sync_apply(sync);
  mvl_body_get_velocity(world, body, &v, nullptr);
  EXPECT_EQ(v.y, -3.0f);
}

TEST_F(DocSync, RunModeLeavesTheSimulatedPosesToTheWorld) {
  // A falling crate with its collider 1 above its origin, a render-only
  // marker, both at rest in the document.
  mvl_node_desc d = node("crate", {0, 20, 0});
  d.motion = 2;
  d.center = {0, 1, 0};
  const uint32_t id = mvl_doc_add(doc, &d);
  mvl_node_desc m = node("marker", {5, 0, 0});
  m.nobody = 1;
  const uint32_t marker = mvl_doc_add(doc, &m);
  mvl_doc_sync_apply(sync);
  mvl_doc_sync_run(sync, 1);
  for (int i = 0; i < 20; ++i) mvl_step(world);
  const uint32_t body = body_of(id);
  const mvl_transform fallen = pose(body);
  mvl_vec3 v{}, w{};
  // Set after the fall was recorded, and the world is not stepped again, so the poses and
  // velocities below can be compared with fixed values.
  mvl_body_set_velocity(world, body, {1, -3, 0}, {0, 0.5f, 0});

  // In place: colour and pose edits reach the entity, not the body.
  mvl_node_desc n = get(id);
  n.color = {1, 0, 0};
  n.pos = {7, 7, 7};
  mvl_doc_set(doc, id, &n);
  mvl_doc_set_world_position(doc, marker, {6, 0, 0});
  EXPECT_EQ(mvl_doc_sync_apply(sync), 2u);
  EXPECT_EQ(body_of(id), body);
  EXPECT_VEC3_NEAR(pose(body).position, fallen.position.x, fallen.position.y, fallen.position.z);
  mvl_body_get_velocity(world, body, &v, &w);
  EXPECT_VEC3_NEAR(v, 1, -3, 0);
  EXPECT_VEC3_NEAR(w, 0, 0.5f, 0);
  mvl_vec3 c{};
  // Read from the scene directly, because the crate's colour is what matters here and not how it
  // is drawn.
  mvl_scene_color(scene, mvl_doc_sync_entity(sync, id), &c);
  EXPECT_VEC3_NEAR(c, 1, 0, 0);
  EXPECT_VEC3_NEAR(drawn(marker).position, 6, 0, 0);  // render-only follows the document

  // A respawn (scale 2 moves the collider centre to 2 above the origin)
  // keeps the node's origin where the old body had it, and its velocities.
  n = get(id);
  n.scale = {2, 2, 2};
  mvl_doc_set(doc, id, &n);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 1u);
  const uint32_t again = body_of(id);
  ASSERT_NE(again, body);
  EXPECT_EQ(mvl_body_valid(world, body), 0);
  // The old body lay 1 above the origin and the new one lies 2 above it, so keeping the origin in
  // place moves the body up by 2 - 1 = 1.
  EXPECT_VEC3_NEAR(pose(again).position, fallen.position.x, fallen.position.y + 1.0f, fallen.position.z);
  mvl_body_get_velocity(world, again, &v, &w);
  EXPECT_VEC3_NEAR(v, 1, -3, 0);
  EXPECT_VEC3_NEAR(w, 0, 0.5f, 0);

  // A reset asks for the document's poses even in run mode.
  mvl_doc_sync_reset(sync);
  mvl_doc_sync_apply(sync);
  // The document has held (7, 7, 7) since the edit that run mode kept from the body. The centre
  // adds 1 * 2 in y, hence 9.
  EXPECT_VEC3_NEAR(pose(again).position, 7, 9, 7);
  mvl_body_get_velocity(world, again, &v, nullptr);
  EXPECT_VEC3_NEAR(v, 0, 0, 0);

  // Off again: edits teleport as before.
  mvl_doc_sync_run(sync, 0);
  mvl_doc_set_world_position(doc, id, {0, 3, 0});
  mvl_doc_sync_apply(sync);
  EXPECT_VEC3_NEAR(pose(again).position, 0, 5, 0);
  mvl_doc_sync_run(nullptr, 1);
}

TEST_F(DocSync, PullRecordsOneStepOnlyWhenSomethingMoved) {
  mvl_node_desc p = node("parent", {0, 10, 0});
  p.motion = 2;
  const uint32_t parent = mvl_doc_add(doc, &p);
  mvl_node_desc c = node("child", {2, 0, 0});
  c.parent = parent;
  c.motion = 2;
  const uint32_t child = mvl_doc_add(doc, &c);
  mvl_node_desc r = node("ghost", {0, 1, 0});
  r.parent = parent;
  r.nobody = 1;
  const uint32_t ghost = mvl_doc_add(doc, &r);
  mvl_doc_sync_apply(sync);
  const uint32_t depth = mvl_doc_undo_depth(doc);

  // Nothing moved: both bound nodes read, no step.
  EXPECT_EQ(mvl_doc_sync_pull(sync, "Keep"), 2u);
  EXPECT_EQ(mvl_doc_undo_depth(doc), depth);

  for (int i = 0; i < 20; ++i) mvl_step(world);
  const mvl_transform pp = pose(body_of(parent));
  const mvl_transform cp = pose(body_of(child));
  ASSERT_LT(pp.position.y, 10.0f);
  EXPECT_EQ(mvl_doc_sync_pull(sync, nullptr), 2u);
  EXPECT_EQ(mvl_doc_undo_depth(doc), depth + 1);
  // A null name falls back to this label.
  EXPECT_STREQ(mvl_doc_undo_name(doc), "Apply simulation");
  mvl_vec3 wp;
  mvl_doc_world_transform(doc, parent, &wp, nullptr, nullptr);
  EXPECT_VEC3_NEAR(wp, pp.position.x, pp.position.y, pp.position.z);
  mvl_doc_world_transform(doc, child, &wp, nullptr, nullptr);
  EXPECT_VEC3_NEAR(wp, cp.position.x, cp.position.y, cp.position.z);
  // The child is stored relative to its pulled parent.
  EXPECT_VEC3_NEAR(get(child).pos, cp.position.x - pp.position.x, cp.position.y - pp.position.y, 0);

  // The bodies stay where they are; the render-only child follows its parent.
  mvl_body_set_velocity(world, body_of(parent), {0, -2, 0}, {0, 0, 0});
  // The one node counted is the ghost, which has no body of its own and whose world pose changed
  // with its parent's.
  EXPECT_EQ(mvl_doc_sync_apply(sync), 1u);
  mvl_vec3 v{};
  mvl_body_get_velocity(world, body_of(parent), &v, nullptr);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_NEAR(drawn(ghost).position.y, pp.position.y + 1.0f, 1e-4f);

  // One undo takes the whole step back.
  ASSERT_EQ(mvl_doc_undo(doc), 1);
  mvl_doc_world_transform(doc, parent, &wp, nullptr, nullptr);
  EXPECT_VEC3_NEAR(wp, 0, 10, 0);
}

namespace {

struct Resolver {
  int calls = 0;
  int32_t count = 2;
  int32_t filled = 2;  // what the second call claims
  std::vector<std::string> assets;
  // Static so that it fits the plain callback type; the object comes back through the user pointer
  // and must outlive the applies that call it.
  static int32_t call(const char* asset, mvl_render_part* out, uint32_t max, void* user) {
    Resolver* r = static_cast<Resolver*>(user);
    ++r->calls;
    r->assets.push_back(asset);
    if (!out) {
      EXPECT_EQ(max, 0u);
      return r->count;
    }
    EXPECT_EQ(max, uint32_t(r->count));
    // Fills the whole buffer whatever filled claims. Part i gets mesh 20 + i, material 30 + i and
    // position x = i, so the parts can be told apart when drawn.
    for (uint32_t i = 0; i < max; ++i)
      out[i] = {20 + i, 30 + i, {float(i), 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
    return r->filled;
  }
};

}  // namespace

TEST_F(DocSync, AssetPartsComeFromTheResolverInTwoCalls) {
  Resolver res;
  mvl_doc_sync_resolver(sync, &Resolver::call, &res);
  mvl_node_desc d = node("model", {0, 1, 0});
  std::strcpy(d.asset, "models/tree.glb#trunk");
  d.scale = {2, 2, 2};
  d.mesh = MVL_NODE_ASSET_MESH;
  const uint32_t id = mvl_doc_add(doc, &d);
  mvl_node_desc plain = node("plain");
  mvl_doc_add(doc, &plain);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 2u);
  EXPECT_EQ(res.calls, 2);
  EXPECT_EQ(res.assets[0], "models/tree.glb#trunk");
  const uint32_t entity = mvl_doc_sync_entity(sync, id);
  EXPECT_EQ(mvl_scene_part_count(scene, entity), 2u);

  // Parts are drawn at the node's scale, with their own mesh and material.
  mvl_scene_set_visible(scene, mvl_doc_sync_entity(sync, 2), 0);
  ASSERT_EQ(frame(), 2u);
  EXPECT_EQ(out[0].mesh, 20u);
  EXPECT_EQ(out[0].material, 30u);
  EXPECT_VEC3_NEAR(out[0].scale, 2, 2, 2);
  // The second part sits at local x = 1; at scale 2 and with the node at (0, 1, 0) it is drawn at
  // (2, 1, 0).
  EXPECT_VEC3_NEAR(out[1].position, 2, 1, 0);
  EXPECT_EQ(out[1].mesh, 21u);
  mvl_scene_set_visible(scene, mvl_doc_sync_entity(sync, 2), 1);

  // Unchanged stamps cost no resolver calls; a pose edit resolves again and
  // stays in place because the parts are the same.
  mvl_doc_sync_apply(sync);
  EXPECT_EQ(res.calls, 2);
  const uint32_t body = body_of(id);
  mvl_doc_set_world_position(doc, id, {0, 3, 0});
  EXPECT_EQ(mvl_doc_sync_apply(sync), 1u);
  EXPECT_EQ(res.calls, 4);
  EXPECT_EQ(body_of(id), body);

  // A re-installed resolver revisits every node; new parts respawn.
  res.count = 3;
  res.filled = 3;
  // Installing the same function again is how a change in its answers gets noticed: the node
  // itself has not changed, so nothing else would bring it up again.
  mvl_doc_sync_resolver(sync, &Resolver::call, &res);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 2u);
  EXPECT_EQ(res.calls, 6);  // the plain node has no asset
  EXPECT_NE(body_of(id), body);
  EXPECT_EQ(mvl_scene_part_count(scene, mvl_doc_sync_entity(sync, id)), 3u);

  struct Case {
    int32_t count, filled;
    uint32_t kept;
  };
  // A negative count is no parts; a fill that claims more than the count
  // keeps the count; one that gives fewer keeps fewer.
  const Case cases[] = {{-5, 0, 0}, {0, 0, 0}, {2, 7, 2}, {3, 1, 1}, {2, -1, 0}};
  for (const Case& c : cases) {
    res.count = c.count;
    res.filled = c.filled;
    const int before = res.calls;
    mvl_doc_sync_resolver(sync, &Resolver::call, &res);
    mvl_doc_sync_apply(sync);
    // When the first answer is zero or negative there is nothing to fill, so the second call is
    // not made.
    EXPECT_EQ(res.calls - before, c.count > 0 ? 2 : 1) << c.count;
    EXPECT_EQ(mvl_scene_part_count(scene, mvl_doc_sync_entity(sync, id)), c.kept) << c.count << " " << c.filled;
  }
  // Without parts, the asset marker falls back to the shape's mesh.
  res.count = 0;
  mvl_doc_sync_resolver(sync, &Resolver::call, &res);
  mvl_doc_sync_apply(sync);
  mvl_scene_set_visible(scene, mvl_doc_sync_entity(sync, 2), 0);
  ASSERT_EQ(frame(), 1u);
  // The node asks for the asset's mesh but has no parts, so it is drawn with mesh 0, that of its
  // box shape.
  EXPECT_EQ(out[0].mesh, 0u);

  // Removing the resolver drops the parts at the next visit.
  res.count = 2;
  res.filled = 2;
  mvl_doc_sync_resolver(sync, &Resolver::call, &res);
  mvl_doc_sync_apply(sync);
  ASSERT_EQ(mvl_scene_part_count(scene, mvl_doc_sync_entity(sync, id)), 2u);
  // Dropping the resolver also makes the next apply visit the node again. The parts go without a
  // further call to the old function.
  mvl_doc_sync_resolver(sync, nullptr, nullptr);
  const int before = res.calls;
  mvl_doc_sync_apply(sync);
  EXPECT_EQ(res.calls, before);
  EXPECT_EQ(mvl_scene_part_count(scene, mvl_doc_sync_entity(sync, id)), 0u);
}

TEST(DocSyncErrors, NullArgumentsAndFailedSpawns) {
  mvl_config cfg{};
  cfg.backend = MVL_TEST_BACKEND;
  // Room for a single body makes the second spawn fail on purpose, which is why this test does not
  // use the fixture's world.
  cfg.max_bodies = 1;
  mvl_world* world = nullptr;
  ASSERT_EQ(mvl_create(&cfg, &world), 0);
  mvl_scene* scene = mvl_scene_create(world);
  mvl_doc* doc = mvl_doc_create();
  EXPECT_EQ(mvl_doc_sync_create(nullptr, scene), nullptr);
  EXPECT_EQ(mvl_doc_sync_create(doc, nullptr), nullptr);
  mvl_doc_sync* sync = mvl_doc_sync_create(doc, scene);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(mvl_doc_sync_scene(sync), scene);
  EXPECT_EQ(mvl_doc_sync_doc(sync), doc);

  // The world holds one body: the second node gets no record and is tried
  // again when it changes.
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  const uint32_t a = mvl_doc_add(doc, &d);
  const uint32_t b = mvl_doc_add(doc, &d);
  // A node that could not be spawned is not counted and has no entity.
  EXPECT_EQ(mvl_doc_sync_apply(sync), 1u);
  EXPECT_NE(mvl_doc_sync_entity(sync, a), 0u);
  EXPECT_EQ(mvl_doc_sync_entity(sync, b), 0u);
  mvl_doc_remove(doc, a);
  // Only the removal counts. The slot is free now, but the second node has not changed since its
  // failed attempt, so it is not tried again yet.
  EXPECT_EQ(mvl_doc_sync_apply(sync), 1u);
  EXPECT_EQ(mvl_doc_sync_entity(sync, b), 0u);
  // Moving the node is the change that earns it another attempt, and this time there is room.
  d.pos = {1, 0, 0};
  mvl_doc_set(doc, b, &d);
  EXPECT_EQ(mvl_doc_sync_apply(sync), 1u);
  EXPECT_NE(mvl_doc_sync_entity(sync, b), 0u);
  EXPECT_EQ(mvl_doc_sync_entity(sync, a), 0u);

  // 0 means no node, entity or body in the lookups, both as an argument and as an answer.
  EXPECT_EQ(mvl_doc_sync_entity(sync, 0), 0u);
  EXPECT_EQ(mvl_doc_sync_node(sync, 0), 0u);
  EXPECT_EQ(mvl_doc_sync_node_of_body(sync, 0), 0u);
  EXPECT_EQ(mvl_doc_sync_apply(nullptr), 0u);
  EXPECT_EQ(mvl_doc_sync_pull(nullptr, nullptr), 0u);
  EXPECT_EQ(mvl_doc_sync_scene(nullptr), nullptr);
  EXPECT_EQ(mvl_doc_sync_doc(nullptr), nullptr);
  EXPECT_EQ(mvl_doc_sync_entity(nullptr, 1), 0u);
  EXPECT_EQ(mvl_doc_sync_node(nullptr, 1), 0u);
  EXPECT_EQ(mvl_doc_sync_node_of_body(nullptr, 1), 0u);
  mvl_doc_sync_reset(nullptr);
  mvl_doc_sync_resolver(nullptr, nullptr, nullptr);
  mvl_doc_sync_destroy(nullptr);

  // Destroying the synchroniser leaves its entities and bodies alone.
  const uint32_t body = mvl_scene_body(scene, mvl_doc_sync_entity(sync, b));
  mvl_doc_sync_destroy(sync);
  EXPECT_EQ(mvl_scene_count(scene), 1u);
  EXPECT_EQ(mvl_body_valid(world, body), 1);
  mvl_doc_destroy(doc);
  mvl_scene_destroy(scene);
  mvl_destroy(world);
}
