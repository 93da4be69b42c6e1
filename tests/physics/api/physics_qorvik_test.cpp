// The Qorvik backend's world and bodies: initialisation (workers, the
// anchor, the body capacity), the shapes made from descriptions, the slots
// and the id map, the ray cast, the reported origins and the state blob.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/mvl_engine.h"
#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes2.h"
#include "tests/physics/api/qorvik_backend_rig.h"

namespace {

using mvl::qorvik::engine_worker_threads;
using mvl::qorvik::set_hardware_threads;
using qorvik_test::box;
using qorvik_test::config;
using qorvik_test::Rig;

// Drives the Qorvik backend through a fresh rig in nearly every test and checks it from two sides:
// what the backend's own calls return, and what its slot tables and the engine's world hold.
// Callers address bodies by slot; the slot's record gives the engine id, which leads to the engine
// body, and the id map leads back from an id to its slot. The engine world also holds the anchor,
// a body without a slot, so engine body counts run one above the number of filled slots. Calls
// follow the order init, create, step, then query.
template <typename T>
bool same_bits(const T& a, const T& b) {
  // Comparing bytes is stricter than comparing floats: -0.0 differs from 0.0, and a value rounded
  // in its last bit fails.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(QorvikInit, WorkerThreadsFollowTheConfiguration) {
  struct Case {
    uint32_t configured, hardware, workers;
  };
  // A configured count wins over the hardware count, and 0 falls back to the hardware. The
  // stepping thread takes one share, so 4 configured on 2 hardware threads gives 3 workers, and 0
  // on 8 gives 7.
  const Case cases[] = {{4, 2, 3}, {1, 8, 0}, {8, 1, 7}, {0, 8, 7}, {0, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(engine_worker_threads(c.configured, c.hardware), c.workers) << c.configured << " " << c.hardware;
    // The count must be in place before the rig is built, because init sizes the job system from
    // it. It goes back to 0 straight afterwards so that later tests do not inherit it.
    set_hardware_threads(c.hardware);
    Rig rig(config(16, c.configured));
    set_hardware_threads(0);
    // The engine's concurrency counts the stepping thread beside its workers.
    EXPECT_EQ(rig.world()->jobSystem->GetMaxConcurrency(), c.workers + 1) << c.configured << " " << c.hardware;
  }
  EXPECT_EQ(engine_worker_threads(0, 0), 0u) << "no hardware count counts as one thread";
  // The cap of 256 applies to the worker count whichever source it came from: 1000 configured
  // would otherwise give 999, and 4096 hardware threads 4095.
  EXPECT_EQ(engine_worker_threads(1000, 8), 256u);
  EXPECT_EQ(engine_worker_threads(0, 4096), 256u);
}

TEST(QorvikInit, TheAnchorIsTheOnlyBodyAndTakesNoSceneSlot) {
  Rig rig(config(2));
  EXPECT_STREQ(rig.b->name(), "qorvik");
  EXPECT_EQ(qor_world_get_num_bodies(rig.world()), 1u);
  EXPECT_NE(rig.t->anchor, mvl::qorvik::kNoBody);
  // The anchor's user data is all ones, which is no slot number in this world.
  EXPECT_EQ(qor_body_get_user_data(rig.world(), rig.t->anchor), 0xFFFFFFFFu);
  EXPECT_EQ(rig.t->joints.size(), 512u);
  EXPECT_EQ(rig.b->poll_contacts(nullptr, 0), 0u);
  // Two scene slots hold two bodies beside the anchor.
  EXPECT_TRUE(rig.b->create_body(0, box({0, 1, 0}), {}));
  EXPECT_TRUE(rig.b->create_body(1, box({0, 3, 0}), {}));
  // The refusal must also leave nothing behind in the engine: the count below is two bodies plus
  // the anchor.
  EXPECT_FALSE(rig.b->create_body(2, box({0, 5, 0}), {}));
  EXPECT_EQ(qor_world_get_num_bodies(rig.world()), 3u);
}

TEST(QorvikInit, TheWorldNamesTheBackendAndRefusesWhatNoEngineWorldHolds) {
  // Selector 2 names this backend outright; 0 and 5 have to end up at the same one.
  for (uint32_t selector : {2u, 0u, 5u}) {
    mvl_config c = {};
    c.backend = selector;
    // Exactly as many as are created below, so the second creation would fail if the anchor used
    // up one of the world's bodies.
    c.max_bodies = 2;
    mvl_world* w = nullptr;
    ASSERT_EQ(mvl_create(&c, &w), MVL_OK) << selector;
    EXPECT_STREQ(mvl_backend_name(w), "qorvik") << selector;
    mvl_body_desc d = {};
    d.motion = 2;
    d.size = {0.5f, 0.5f, 0.5f};
    EXPECT_NE(mvl_body_create(w, &d), 0u);
    d.position.y = 3.0f;
    EXPECT_NE(mvl_body_create(w, &d), 0u) << "the world's last body";
    mvl_destroy(w);
  }
  // No rig is used here, so the recorder, which also initialises the interface, is made by hand
  // before the backend.
  qor_test::Reports reports;
  std::unique_ptr<mvl::PhysicsBackend> b(mvl::create_qorvik_backend());
  char err[192] = {};
  // One above the limit of 8388607 (2^23 - 1). Calling init directly gives access to the error
  // text; the world below shows only a result code.
  EXPECT_FALSE(b->init(config(8388608), err, sizeof err));
  EXPECT_STREQ(err, "max_bodies 8388608 above 8388607");
  mvl_config c = config(8388608);
  mvl_world* w = reinterpret_cast<mvl_world*>(0x1);
  EXPECT_EQ(mvl_create(&c, &w), MVL_ERR_BACKEND);
}

// The index in the table doubles as the slot, so the checks below depend on the order of the
// cases.
TEST(QorvikBodies, ShapesFromDescriptions) {
  Rig rig;
  struct Case {
    const char* what;
    mvl_body_desc desc;
    mvl::PartList parts;
  };
  // A compound description with an empty part list still carries a size, which the fallback box
  // takes as its half extents.
  mvl_body_desc compound = qorvik_test::body(3, {0.4f, 0.3f, 0.2f}, {0, 1, 0});
  const Case cases[] = {
      {"box (2, 0, 1)", qorvik_test::body(0, {2.0f, 0.0f, 1.0f}, {0, 1, 0}), {}},
      {"cylinder (0.2, 0.4, 0)", qorvik_test::body(4, {0.2f, 0.4f, 0.0f}, {5, 1, 0}), {}},
      {"sphere", qorvik_test::body(1, {0.3f, 9.0f, 9.0f}, {10, 1, 0}), {}},
      {"capsule", qorvik_test::body(2, {0.25f, 0.5f, 9.0f}, {15, 1, 0}), {}},
      {"empty compound", compound, {}},
      {"shape 9", qorvik_test::body(9, {0.1f, 0.2f, 0.3f}, {25, 1, 0}), {}},
  };
  for (uint32_t i = 0; i < std::size(cases); ++i) ASSERT_TRUE(rig.b->create_body(i, cases[i].desc, cases[i].parts))
                                                     << cases[i].what;
  // The cast gives null for any other shape class, so the assertion settles the type before the
  // dimensions are read.
  const auto* wide = dynamic_cast<const Qorvik::BoxShape*>(rig.body(0)->GetShape());
  ASSERT_NE(wide, nullptr);
  // The zero half extent in y was replaced by 0.5; the other two pass through unchanged.
  EXPECT_EQ(wide->GetHalfExtent(), Qorvik::Vec3(2.0f, 0.5f, 1.0f));
  EXPECT_FLOAT_EQ(wide->GetConvexRadius(), 0.05f);
  // The full box is 4 x 1 x 2 = 8 cubic metres, at a density of 1000. The replaced half extent
  // therefore counts towards the mass as well.
  EXPECT_FLOAT_EQ(qor_body_get_mass(rig.world(), rig.id(0)), 8000.0f);
  EXPECT_FLOAT_EQ(rig.t->bodies[0].inverse_mass, 1.0f / 8000.0f);

  const auto* cylinder = dynamic_cast<const Qorvik::CylinderShape*>(rig.body(1)->GetShape());
  ASSERT_NE(cylinder, nullptr);
  // For a cylinder, size.x is the radius and size.y the half height. The zero in size.z is unused
  // and is not replaced as it was for the box.
  EXPECT_FLOAT_EQ(cylinder->GetRadius(), 0.2f);
  EXPECT_FLOAT_EQ(cylinder->GetHalfHeight(), 0.4f);
  EXPECT_FLOAT_EQ(cylinder->GetConvexRadius(), 0.01f);

  const auto* sphere = dynamic_cast<const Qorvik::SphereShape*>(rig.body(2)->GetShape());
  ASSERT_NE(sphere, nullptr);
  EXPECT_FLOAT_EQ(sphere->GetRadius(), 0.3f);
  const auto* capsule = dynamic_cast<const Qorvik::CapsuleShape*>(rig.body(3)->GetShape());
  ASSERT_NE(capsule, nullptr);
  EXPECT_FLOAT_EQ(capsule->GetRadius(), 0.25f);
  EXPECT_FLOAT_EQ(capsule->GetHalfHeight(), 0.5f);

  // The compound without parts and the unknown shape number both become boxes instead of failing
  // the creation.
  for (uint32_t slot : {4u, 5u}) {
    const auto* fallback = dynamic_cast<const Qorvik::BoxShape*>(rig.body(slot)->GetShape());
    ASSERT_NE(fallback, nullptr) << cases[slot].what;
    const mvl_vec3 s = cases[slot].desc.size;
    EXPECT_EQ(fallback->GetHalfExtent(), Qorvik::Vec3(s.x, s.y, s.z)) << cases[slot].what;
  }
}

TEST(QorvikBodies, CompoundsSkipPartsWithoutAShape) {
  Rig rig;
  mvl_body_desc d = qorvik_test::body(3, {0.5f, 0.5f, 0.5f}, {0, 2, 0});
  const mvl::PartList parts = {
      {0, {0.5f, 0.25f, 0.25f}, {-1.0f, 0.0f, 0.0f}, {0, 0, 0, 0}},
      {1, {INFINITY, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, {0, 0, 0, 1}},  // refused by the interface
      {4, {0.25f, 0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0, 0, 0.7071068f, 0.7071068f}},
  };
  ASSERT_TRUE(rig.b->create_body(0, d, parts));
  const auto* compound = dynamic_cast<const Qorvik::CompoundShape*>(rig.body(0)->GetShape());
  ASSERT_NE(compound, nullptr);
  // Only the sphere of infinite radius is dropped. The first part stays although its rotation is
  // all zeros, and one bad part does not fail the whole body.
  EXPECT_EQ(compound->GetNumSubShapes(), 2u);
}

TEST(QorvikBodies, SlotsAndTheIdMap) {
  Rig rig;
  ASSERT_TRUE(rig.b->create_body(3, box({0, 1, 0}), {}));
  const uint32_t id = rig.id(3);
  // A used slot is refused and keeps its body.
  EXPECT_FALSE(rig.b->create_body(3, box({4, 1, 0}), {}));
  EXPECT_EQ(rig.id(3), id);
  EXPECT_EQ(qor_world_get_num_bodies(rig.world()), 2u);
  EXPECT_FLOAT_EQ(rig.position(3).x, 0.0f);
  // Beyond the world's slots, nothing.
  EXPECT_FALSE(rig.b->create_body(64, box({0, 1, 0}), {}));

  ASSERT_TRUE(rig.b->create_body(7, box({3, 1, 0}), {}));
  // A used slot is refused, so each round destroys before it creates. The map must lose the old id
  // each time: it holds slots 3 and 7 only, and a leaked entry would push its size above 2.
  for (int i = 0; i < 300; ++i) {
    rig.b->destroy_body(7);
    ASSERT_TRUE(rig.b->create_body(7, box({3, 1, float(i)}), {}));
    ASSERT_EQ(rig.t->id_map.size(), 2u) << i;
  }
  EXPECT_EQ(rig.t->id_map.at(rig.id(7)), 7u);
  rig.b->destroy_body(7);
  EXPECT_EQ(rig.t->id_map.size(), 1u);
  // What remains is the anchor and the body in slot 3.
  EXPECT_EQ(qor_world_get_num_bodies(rig.world()), 2u);

  // A free slot answers harmlessly.
  mvl_vec3 p{1, 1, 1}, v{1, 1, 1}, w{1, 1, 1};
  // The outputs start as ones, so a call that left them untouched would fail the checks for zeros
  // and the identity rotation.
  mvl_quat q{1, 1, 1, 1};
  rig.b->get_transform(7, p, q);
  rig.b->get_velocity(7, v, w);
  EXPECT_TRUE(same_bits(p, mvl_vec3{0, 0, 0}) && same_bits(q, mvl_quat{0, 0, 0, 1}));
  EXPECT_TRUE(same_bits(v, mvl_vec3{0, 0, 0}) && same_bits(w, mvl_vec3{0, 0, 0}));
  EXPECT_FALSE(rig.b->is_sliding(7));
  // These calls return nothing to test, so the sign that they were dropped quietly is the empty
  // report list at the end. The last two destroy a slot already free and one far out of range.
  rig.b->add_impulse(7, {1, 0, 0});
  rig.b->set_velocity(7, {1, 0, 0}, {});
  rig.b->set_transform(7, {1, 0, 0}, {0, 0, 0, 1});
  rig.b->destroy_body(7);
  rig.b->destroy_body(100000);
  EXPECT_TRUE(rig.reports.texts().empty()) << rig.reports.last();
}

TEST(QorvikBodies, AFarSlotCostsOnePage) {
  Rig rig(config(1u << 20));
  const uint32_t far = (1u << 20) - 1;
  ASSERT_TRUE(rig.b->create_body(far, box({0, 1, 0}), {}));
  ASSERT_TRUE(rig.b->create_body(3, box({3, 1, 0}), {}));
  // One page holds the last slot and one holds slot 3, so storage follows the slots in use and not
  // the capacity of 2^20.
  EXPECT_EQ(rig.t->bodies.pages_made(), 2u);
  rig.step(2);
  EXPECT_LT(rig.position(far).y, 1.0f);
  mvl::RayHit hit{};
  // The body in slot 3 stands at x = 3, clear of this ray. The hit must carry the large slot
  // number back unharmed.
  ASSERT_TRUE(rig.b->raycast({0, 5, 0}, {0, -1, 0}, 10.0f, hit));
  EXPECT_EQ(hit.body, far);
}

TEST(QorvikBodies, RayCasts) {
  Rig rig;
  // A static box around the origin has its top face at y = 0.5, which is 5 - 0.5 = 4.5 below the
  // ray's start.
  ASSERT_TRUE(rig.b->create_body(5, box({0, 0, 0}, 0), {}));
  struct Case {
    const char* what;
    mvl_vec3 origin, direction;
    float max;
    bool hit;
  };
  const Case cases[] = {
      {"straight down", {0, 5, 0}, {0, -1, 0}, 10.0f, true},
      {"down, direction not unit", {0, 5, 0}, {0, -7, 0}, 10.0f, true},
      {"too short", {0, 5, 0}, {0, -1, 0}, 4.0f, false},
      {"zero direction", {0, 5, 0}, {0, 0, 0}, 10.0f, false},
      {"maximum 0", {0, 5, 0}, {0, -1, 0}, 0.0f, false},
      {"maximum NaN", {0, 5, 0}, {0, -1, 0}, NAN, false},
  };
  for (const Case& c : cases) {
    mvl::RayHit hit{};
    ASSERT_EQ(rig.b->raycast(c.origin, c.direction, c.max, hit), c.hit) << c.what;
    if (!c.hit) continue;
    EXPECT_EQ(hit.body, 5u) << c.what;
    // The distance is in world units even for the direction of length 7; measured in multiples of
    // that direction it would be about 0.64.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4f) << c.what;
    EXPECT_NEAR(hit.point.y, 0.5f, 1e-4f) << c.what;
    EXPECT_NEAR(hit.normal.x, 0.0f, 1e-5f) << c.what;
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f) << c.what;
    EXPECT_NEAR(hit.normal.z, 0.0f, 1e-5f) << c.what;
  }
  // A ray through the anchor at the origin alone finds nothing.
  rig.b->destroy_body(5);
  mvl::RayHit hit{};
  EXPECT_FALSE(rig.b->raycast({0, 5, 0}, {0, -1, 0}, 10.0f, hit));
  // The flat interface takes the ray as a displacement, here the same 10 units down. Its hit shows
  // that the backend's miss comes from leaving the anchor out, not from an empty world.
  qor_raycast_hit engine{};
  EXPECT_EQ(qor_query_raycast_closest(rig.world(), {0, 5, 0}, {0, -10, 0}, &engine), 1) << "the anchor is there";
  EXPECT_EQ(engine.body_id, rig.t->anchor);
}

// A compound whose centre of mass lies (0.3, 0.7, -0.2) off its origin: two
// equal boxes either side of that point.
mvl::PartList offset_parts() {
  // With equal masses the centre is the midpoint: x = (-0.2 + 0.8) / 2 = 0.3, while y and z are
  // the same in both parts.
  return {{0, {0.2f, 0.2f, 0.2f}, {-0.2f, 0.7f, -0.2f}, {0, 0, 0, 1}},
          {0, {0.2f, 0.2f, 0.2f}, {0.8f, 0.7f, -0.2f}, {0, 0, 0, 1}}};
}

TEST(QorvikBodies, BodiesReportTheirOriginAsWritten) {
  Rig rig;
  mvl_body_desc d = qorvik_test::body(3, {0.5f, 0.5f, 0.5f}, {1.1f, 2.3f, -0.7f});
  // An eighth of a turn about y, so the offset is rotated in x and z but keeps its height.
  d.rotation = {0.0f, 0.3826834f, 0.0f, 0.9238795f};
  ASSERT_TRUE(rig.b->create_body(0, d, offset_parts()));
  const qor_vec3 c = rig.t->bodies[0].center_offset;
  EXPECT_NEAR(c.x, 0.3f, 1e-6f);
  EXPECT_NEAR(c.y, 0.7f, 1e-6f);
  EXPECT_NEAR(c.z, -0.2f, 1e-6f);
  mvl_vec3 p;
  mvl_quat q;
  rig.b->get_transform(0, p, q);
  // Exact bits are required: working the origin out again from the centre of mass could round, so
  // a pose just written must come back as given.
  EXPECT_TRUE(same_bits(p, d.position));
  EXPECT_TRUE(same_bits(q, d.rotation));
  const qor_vec3 center = qor_body_get_position(rig.world(), rig.id(0));
  // The centre lies at y = 2.3 + 0.7 = 3.0, so the gap to the origin is about 0.7.
  EXPECT_GT(std::fabs(center.y - p.y), 0.6f) << "the engine's position is the centre of mass";

  const mvl_vec3 to{-3.3f, 0.9f, 4.1f};
  const mvl_quat turned{0.2705981f, 0.6532815f, 0.2705981f, 0.6532815f};
  rig.b->set_transform(0, to, turned);
  rig.b->get_transform(0, p, q);
  EXPECT_TRUE(same_bits(p, to));
  EXPECT_TRUE(same_bits(q, turned));

  // Once the body moves, the origin is the centre of mass less the turned
  // offset.
  rig.step(20);
  rig.b->get_transform(0, p, q);
  const qor_vec3 now = qor_body_get_position(rig.world(), rig.id(0));
  const qor_vec3 arm = qor_quat_rotate(qor_body_get_rotation(rig.world(), rig.id(0)), c);
  // Shows that the body really fell; if it had stayed put, the checks below would say nothing
  // about the derived origin.
  EXPECT_LT(p.y, to.y - 0.1f);
  // From here the origin is computed, so the comparison allows for float rounding where the
  // written pose had to match in every bit.
  EXPECT_FLOAT_EQ(p.x, now.x - arm.x);
  EXPECT_FLOAT_EQ(p.y, now.y - arm.y);
  EXPECT_FLOAT_EQ(p.z, now.z - arm.z);
}

TEST(QorvikBodies, SavedStateRestoresTheSameHash) {
  Rig rig;
  ASSERT_TRUE(rig.b->create_body(0, box({0, -0.5f, 0}, 0, {5, 0.5f, 5}), {}));
  // Each box sits 0.2 above the one below and 0.1 to the side, so the boxes start apart and fall
  // as a leaning stack.
  for (uint32_t i = 1; i < 6; ++i) ASSERT_TRUE(rig.b->create_body(i, box({0.1f * i, 1.2f * i, 0}), {}));
  rig.step(30);
  mvl::StateBlob blob;
  rig.b->save_state(blob);
  const uint64_t hash = qor_world_get_state_hash(rig.world());
  rig.step(30);
  // The extra steps must change the state, or the matching hash after the restore would prove
  // nothing.
  ASSERT_NE(qor_world_get_state_hash(rig.world()), hash);
  ASSERT_TRUE(rig.b->restore_state(blob));
  EXPECT_EQ(qor_world_get_state_hash(rig.world()), hash);
  EXPECT_FALSE(rig.b->restore_state({}));

  // This backend is never initialised and so has no world. Saving must leave the caller's blob
  // alone, and even a blob accepted above is refused.
  std::unique_ptr<mvl::PhysicsBackend> bare(mvl::create_qorvik_backend());
  mvl::StateBlob untouched{1, 2, 3};
  bare->save_state(untouched);
  EXPECT_EQ(untouched, (mvl::StateBlob{1, 2, 3}));
  EXPECT_FALSE(bare->restore_state(blob));
  EXPECT_EQ(bare->active_bodies(), 0u);
  EXPECT_EQ(bare->poll_contacts(nullptr, 0), 0u);
}

}  // namespace
