// The qor_query_ functions: the closest ray with its normal, every hit of a
// ray in fraction and id order, points, boxes (bounds only), placed shapes
// reported once per body, the closest sweep, and their refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/DecoratedShape.h"
#include "tests/physics/api/qor_test_world.h"

using namespace Qorvik;
using qor_test::QorWorldTest;

namespace {

class QorQueries : public QorWorldTest {
 protected:
  static void CollectIds(uint32_t id, void* user) { static_cast<std::vector<uint32_t>*>(user)->push_back(id); }
  static void CollectHits(const qor_raycast_hit* hit, void* user) {
    static_cast<std::vector<qor_raycast_hit>*>(user)->push_back(*hit);
  }
};

}  // namespace

TEST_F(QorQueries, ClosestRayHitsTheTopFace) {
  const uint32_t box = AddBox(qor_vec3{0, 0, 0}, 0, qor_vec3{1, 1, 1});
  qor_raycast_hit hit;
  ASSERT_EQ(qor_query_raycast_closest(world_, qor_vec3{0, 5, 0}, qor_vec3{0, -10, 0}, &hit), 1);
  EXPECT_EQ(hit.body_id, box);
  EXPECT_NEAR(hit.fraction, 0.4f, 1e-6f);
  EXPECT_NEAR(hit.point.y, 1.0f, 1e-5f);
  EXPECT_EQ(hit.point.x, 0.0f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-6f);
  EXPECT_NEAR(hit.normal.x, 0.0f, 1e-6f);

  // A miss resets everything the last hit left.
  ASSERT_EQ(qor_query_raycast_closest(world_, qor_vec3{5, 5, 0}, qor_vec3{0, -10, 0}, &hit), 0);
  EXPECT_EQ(hit.body_id, 0xFFFFFFFFu);
  EXPECT_EQ(hit.fraction, 0.0f);
  EXPECT_EQ(hit.point.y, 0.0f);
  EXPECT_EQ(hit.normal.y, 0.0f);
  EXPECT_EQ(hit.sub_shape_id, 0u);
}

TEST_F(QorQueries, NormalOfARotatedScaledBodyWithItsCentreOfMassAway) {
  // A box shifted off its centre of mass and turned a quarter about z: the
  // shape-space transform must take both into account.
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  const qor_quat turn = qor_quat_from_axis_angle(qor_vec3{0, 0, 1}, 1.5707964f);
  const uint32_t id = qor_test::AddShape(world_, new OffsetCenterOfMassShape(box.GetPtr(), Vec3(0.5f, 0, 0)),
                                         qor_vec3{3, 0, 0}, 2, Quat(turn.x, turn.y, turn.z, turn.w));
  ASSERT_NE(id, 0xFFFFFFFFu);
  qor_raycast_hit hit;
  ASSERT_EQ(qor_query_raycast_closest(world_, qor_vec3{3, 5, 0}, qor_vec3{0, -10, 0}, &hit), 1);
  EXPECT_NEAR(hit.point.y, 1.0f, 1e-4f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f);
  ASSERT_EQ(qor_query_raycast_closest(world_, qor_vec3{10, 0.25f, 0.25f}, qor_vec3{-10, 0, 0}, &hit), 1);
  EXPECT_NEAR(hit.point.x, 4.0f, 1e-4f);
  EXPECT_NEAR(hit.normal.x, 1.0f, 1e-5f);
}

TEST_F(QorQueries, AllHitsOfARayInFractionThenIdOrder) {
  // Two boxes side by side under the ray's line at the same height, a third
  // above: the equal fractions come in id order, a null callback still counts.
  const uint32_t a = AddBox(qor_vec3{0, 0, 0}, 0, qor_vec3{1, 1, 1});
  const uint32_t b = AddBox(qor_vec3{0, 0, 0}, 0, qor_vec3{1, 1, 1});
  const uint32_t top = AddBox(qor_vec3{0, 3, 0}, 0, qor_vec3{0.5f, 0.5f, 0.5f});
  std::vector<qor_raycast_hit> hits;
  EXPECT_EQ(qor_query_raycast_all(world_, qor_vec3{0, 10, 0}, qor_vec3{0, -20, 0}, CollectHits, &hits), 3u);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].body_id, top);
  EXPECT_EQ(hits[1].body_id, a);
  EXPECT_EQ(hits[2].body_id, b);
  EXPECT_EQ(hits[1].fraction, hits[2].fraction);
  EXPECT_NEAR(hits[1].point.y, 1.0f, 1e-5f);
  EXPECT_EQ(hits[1].normal.y, 0.0f);  // all-hit records carry no normal
  EXPECT_EQ(qor_query_raycast_all(world_, qor_vec3{0, 10, 0}, qor_vec3{0, -20, 0}, nullptr, nullptr), 3u);

  // From inside a sphere: a hit at fraction 0.
  const uint32_t ball = AddSphere(qor_vec3{20, 0, 0}, 0, 1.0f);
  hits.clear();
  EXPECT_EQ(qor_query_raycast_all(world_, qor_vec3{20, 0, 0}, qor_vec3{0, 0, 5}, CollectHits, &hits), 1u);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].body_id, ball);
  EXPECT_EQ(hits[0].fraction, 0.0f);
}

TEST_F(QorQueries, PointsBoxesAndPlacedShapes) {
  const uint32_t sphere = AddSphere(qor_vec3{0, 0, 0}, 0, 1.0f);
  std::vector<uint32_t> ids;
  // Bounds overlap but the shape does not: the box query finds it, the
  // point query does not.
  const qor_aabox box{{0.8f, 0.8f, 0.8f}, {0.95f, 0.95f, 0.95f}};
  EXPECT_EQ(qor_query_collide_aabox(world_, &box, CollectIds, &ids), 1u);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], sphere);
  EXPECT_TRUE(world_->system.IsBroadPhaseUpToDate());
  ids.clear();
  EXPECT_EQ(qor_query_collide_point(world_, qor_vec3{0.9f, 0.9f, 0.9f}, CollectIds, &ids), 0u);
  EXPECT_EQ(qor_query_collide_point(world_, qor_vec3{0.5f, 0, 0}, CollectIds, &ids), 1u);

  // A compound of two overlapping children: a point in both reports its
  // body twice, a placed shape across both reports it once.
  Ref<Shape> ballShape = new SphereShape(1.0f);
  const qor_shape* child = qor::FromShape(ballShape.GetPtr());
  Ref<MutableCompoundShape> pair = new MutableCompoundShape();
  pair->AddShape(Vec3(-0.5f, 0, 0), Quat::sIdentity(), ballShape.GetPtr());
  pair->AddShape(Vec3(0.5f, 0, 0), Quat::sIdentity(), ballShape.GetPtr());
  const uint32_t twin = qor_test::AddShape(world_, pair.GetPtr(), qor_vec3{10, 0, 0}, 0);
  ids.clear();
  EXPECT_EQ(qor_query_collide_point(world_, qor_vec3{10, 0, 0}, CollectIds, &ids), 2u);
  EXPECT_EQ(ids, (std::vector<uint32_t>{twin, twin}));
  ids.clear();
  EXPECT_EQ(qor_query_collide_shape(world_, child, qor_vec3{10, 0.5f, 0}, qor_quat{0, 0, 0, 0}, CollectIds, &ids),
            1u);
  EXPECT_EQ(ids, (std::vector<uint32_t>{twin}));
  // Without a callback the count stays; a shape between the two bodies
  // touching neither finds nothing.
  EXPECT_EQ(qor_query_collide_shape(world_, child, qor_vec3{0.5f, 0, 0}, qor_quat_identity(), nullptr, nullptr), 1u);
  EXPECT_EQ(qor_query_collide_shape(world_, child, qor_vec3{5, 0, 0}, qor_quat_identity(), nullptr, nullptr), 0u);
}

TEST_F(QorQueries, ClosestSweep) {
  const uint32_t box = AddBox(qor_vec3{0, 0, 0}, 0, qor_vec3{1, 1, 1});
  Ref<Shape> sphere = new SphereShape(0.5f);
  const qor_shape* ball = qor::FromShape(sphere.GetPtr());
  qor_raycast_hit hit;
  ASSERT_EQ(qor_query_cast_shape_closest(world_, ball, qor_vec3{0, 5, 0}, qor_quat_identity(), qor_vec3{0, -10, 0},
                                         &hit),
            1);
  EXPECT_EQ(hit.body_id, box);
  EXPECT_NEAR(hit.fraction, 0.35f, 1e-3f);
  EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
  ASSERT_EQ(qor_query_cast_shape_closest(world_, ball, qor_vec3{5, 5, 0}, qor_quat_identity(), qor_vec3{0, -10, 0},
                                         &hit),
            0);
  EXPECT_EQ(hit.body_id, 0xFFFFFFFFu);
  EXPECT_EQ(hit.fraction, 0.0f);
}

TEST_F(QorQueries, RefusalsAndTheGuard) {
  Ref<Shape> sphere = new SphereShape(0.5f);
  const qor_shape* ball = qor::FromShape(sphere.GetPtr());
  static qor_raycast_hit hit;
  static const qor_aabox box{{0, 0, 0}, {1, 1, 1}};
  static const qor_vec3 o{0, 0, 0};
  static const qor_quat q{0, 0, 0, 1};
  struct Case {
    const char* expected;
    uint32_t (*run)(qor_world* w, const qor_shape* s);
  } cases[] = {
      {"qor_query_raycast_closest: NULL",
       [](qor_world*, const qor_shape*) { return uint32_t(qor_query_raycast_closest(nullptr, o, o, &hit)); }},
      {"qor_query_raycast_closest: NULL",
       [](qor_world* w, const qor_shape*) { return uint32_t(qor_query_raycast_closest(w, o, o, nullptr)); }},
      {"qor_query_raycast_all: NULL",
       [](qor_world*, const qor_shape*) { return qor_query_raycast_all(nullptr, o, o, nullptr, nullptr); }},
      {"qor_query_collide_point: NULL",
       [](qor_world*, const qor_shape*) { return qor_query_collide_point(nullptr, o, nullptr, nullptr); }},
      {"qor_query_collide_aabox: NULL",
       [](qor_world*, const qor_shape*) { return qor_query_collide_aabox(nullptr, &box, nullptr, nullptr); }},
      {"qor_query_collide_aabox: NULL",
       [](qor_world* w, const qor_shape*) { return qor_query_collide_aabox(w, nullptr, nullptr, nullptr); }},
      {"qor_query_cast_shape_closest: NULL",
       [](qor_world* w, const qor_shape*) {
         return uint32_t(qor_query_cast_shape_closest(w, nullptr, o, q, o, &hit));
       }},
      {"qor_query_cast_shape_closest: NULL",
       [](qor_world* w, const qor_shape* s) { return uint32_t(qor_query_cast_shape_closest(w, s, o, q, o, nullptr)); }},
      {"qor_query_collide_shape: NULL",
       [](qor_world*, const qor_shape* s) { return qor_query_collide_shape(nullptr, s, o, q, nullptr, nullptr); }},
      {"qor_query_collide_shape: NULL",
       [](qor_world* w, const qor_shape*) { return qor_query_collide_shape(w, nullptr, o, q, nullptr, nullptr); }},
  };
  for (const Case& c : cases) {
    qor_clear_last_error();
    EXPECT_EQ(c.run(world_, ball), 0u) << c.expected;
    EXPECT_EQ(LastError(), c.expected);
  }

  // The box query rebuilds the trees the step walks; the others only read.
  AddBox(qor_vec3{0, 0, 0}, 0, qor_vec3{1, 1, 1});
  world_->inStep = true;
  qor_clear_last_error();
  EXPECT_EQ(qor_query_collide_aabox(world_, &box, nullptr, nullptr), 0u);
  EXPECT_EQ(LastError(), Guarded("qor_query_collide_aabox"));
  qor_clear_last_error();
  EXPECT_EQ(qor_query_collide_point(world_, qor_vec3{0, 0, 0}, nullptr, nullptr), 1u);
  EXPECT_EQ(LastError(), "");
  world_->inStep = false;
}
