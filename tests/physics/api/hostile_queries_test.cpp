// Hostile queries: a NaN or an infinity in every ray, point, box and pose a
// query takes, each refused with the argument's name (it used to report a
// hit at fraction 0 on body 0 with a NaN point). And rays of any finite
// length: one of length 1e19 or more used to miss a sphere in its path and
// report the body behind it, since b² − 4ac overflowed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/physics/api/hostile_calls.h"

namespace {

using namespace qor_test;

const qor_quat kUnit{0, 0, 0, 1};

TEST(QorHostileQueries, RaysPointsBoxesAndPosesThatAreNotFiniteAreRefused) {
  static qor_raycast_hit hit;
  auto noHit = [] { return hit.body_id == QOR_INVALID_BODY_ID && hit.fraction == 0.0f; };
  const std::vector<HostileCall> rows = {
      {"closest ray origin",
       {},
       [=](Hostile& h) {
         return qor_query_raycast_closest(h.world, V(kNaN, 5, 0), V(0, -10, 0), &hit) == 0 && noHit();
       },
       "qor_query_raycast_closest: origin (nan,5,0) ungueltig"},
      {"closest ray direction",
       {},
       [=](Hostile& h) { return qor_query_raycast_closest(h.world, V(0, 5, 0), V(0, -kInf, 0), &hit) == 0 && noHit(); },
       "qor_query_raycast_closest: direction (0,-inf,0) ungueltig"},
      {"all rays origin",
       {},
       [](Hostile& h) { return qor_query_raycast_all(h.world, V(0, kInf, 0), V(0, -10, 0), nullptr, nullptr) == 0; },
       "qor_query_raycast_all: origin (0,inf,0) ungueltig"},
      {"all rays direction",
       {},
       [](Hostile& h) { return qor_query_raycast_all(h.world, V(0, 5, 0), V(kNaN, -10, 0), nullptr, nullptr) == 0; },
       "qor_query_raycast_all: direction (nan,-10,0) ungueltig"},
      {"point",
       {},
       [](Hostile& h) { return qor_query_collide_point(h.world, V(0, kNaN, 0), nullptr, nullptr) == 0; },
       "qor_query_collide_point: point (0,nan,0) ungueltig"},
      {"box minimum",
       {},
       [](Hostile& h) {
         const qor_aabox b{{-kInf, -1, -1}, {1, 1, 1}};
         return qor_query_collide_aabox(h.world, &b, nullptr, nullptr) == 0;
       },
       "qor_query_collide_aabox: min (-inf,-1,-1) ungueltig"},
      {"box maximum",
       {},
       [](Hostile& h) {
         const qor_aabox b{{-1, -1, -1}, {1, kNaN, 1}};
         return qor_query_collide_aabox(h.world, &b, nullptr, nullptr) == 0;
       },
       "qor_query_collide_aabox: max (1,nan,1) ungueltig"},
      {"sweep position",
       {},
       [=](Hostile& h) {
         return qor_query_cast_shape_closest(h.world, h.sphere, V(0, kNaN, 0), kUnit, V(0, -5, 0), &hit) == 0 &&
                noHit();
       },
       "qor_query_cast_shape_closest: position (0,nan,0) ungueltig"},
      {"sweep rotation",
       {},
       [=](Hostile& h) {
         return qor_query_cast_shape_closest(h.world, h.sphere, V(0, 5, 0), qor_quat{kNaN, 0, 0, 1}, V(0, -5, 0),
                                             &hit) == 0 &&
                noHit();
       },
       "qor_query_cast_shape_closest: rotation (nan,0,0,1) ungueltig"},
      {"sweep direction",
       {},
       [=](Hostile& h) {
         return qor_query_cast_shape_closest(h.world, h.sphere, V(0, 5, 0), kUnit, V(0, -kInf, 0), &hit) == 0 &&
                noHit();
       },
       "qor_query_cast_shape_closest: direction (0,-inf,0) ungueltig"},
      {"placed shape position",
       {},
       [](Hostile& h) {
         return qor_query_collide_shape(h.world, h.sphere, V(kInf, 0, 0), kUnit, nullptr, nullptr) == 0;
       },
       "qor_query_collide_shape: position (inf,0,0) ungueltig"},
      {"placed shape rotation",
       {},
       [](Hostile& h) {
         return qor_query_collide_shape(h.world, h.sphere, V(0, 0, 0), qor_quat{0, 0, 0, kNaN}, nullptr, nullptr) == 0;
       },
       "qor_query_collide_shape: rotation (0,0,0,nan) ungueltig"},
  };
  ExpectRefused(rows);
}

// A ball on the ray's path and a wall behind it: the ball is hit first
// however long the ray, for the sphere, the capsule and the cylinder.
TEST(QorHostileQueries, RaysOfAnyFiniteLengthHitWhatIsInTheirPath) {
  struct Round {
    const char* what;
    std::function<qor_shape*()> make;
  } rounds[] = {
      {"sphere", [] { return qor_shape_sphere(0.5f); }},
      {"capsule", [] { return qor_shape_capsule(0.5f, 0.5f); }},
      {"cylinder", [] { return qor_shape_cylinder(0.5f, 0.5f, 0.0f); }},
  };
  for (const Round& r : rounds) {
    World w;
    Reports reports;
    qor_shape* round = r.make();
    qor_shape* wall = qor_shape_box(V(0.5f, 5, 5), 0.0f);
    const qor_vec3 at = V(10, 0, 0), behind = V(30, 0, 0);
    qor_body_settings s;
    qor_body_settings_init(&s, round, &at, 0, 0);
    const uint32_t ball = qor_body_create(w, &s, 0);
    qor_body_settings_init(&s, wall, &behind, 0, 0);
    const uint32_t back = qor_body_create(w, &s, 0);
    for (const float length : {40.0f, 1e18f, 1e19f, 1e20f, 1e30f, 3e38f}) {
      qor_raycast_hit hit;
      ASSERT_EQ(qor_query_raycast_closest(w, V(0, 0, 0), V(length, 0, 0), &hit), 1) << r.what << " " << length;
      EXPECT_EQ(hit.body_id, ball) << r.what << " " << length;
      EXPECT_NEAR(hit.point.x, 9.5f, 1e-3f) << r.what << " " << length;
      EXPECT_NEAR(hit.fraction * (length / 9.5f), 1.0f, 1e-5f) << r.what << " " << length;
      std::vector<uint32_t> all;
      qor_query_raycast_all(
          w, V(0, 0, 0), V(length, 0, 0),
          [](const qor_raycast_hit* one, void* user) {
            static_cast<std::vector<uint32_t>*>(user)->push_back(one->body_id);
          },
          &all);
      EXPECT_EQ(all, (std::vector<uint32_t>{ball, back})) << r.what << " " << length;
    }
    // From behind, against the ray, and from far out on the axis.
    qor_raycast_hit hit;
    ASSERT_EQ(qor_query_raycast_closest(w, V(20, 0, 0), V(-1e25f, 0, 0), &hit), 1) << r.what;
    EXPECT_EQ(hit.body_id, ball) << r.what;
    EXPECT_NEAR(hit.point.x, 10.5f, 1e-3f) << r.what;
    qor_shape_release(round);
    qor_shape_release(wall);
    EXPECT_EQ(reports.size(), 0u) << reports.last();
  }
}

}  // namespace
