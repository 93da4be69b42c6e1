// Hostile soft-body calls: NaN and infinite positions, velocities and
// densities, sizes whose lengths or volumes overflow (a box of half extents
// 1e30 used to leave NaN vertices that were saved and restored), densities
// whose masses overflow, vertex indices out of range and inverse masses that
// are no inverse mass. Each is refused with its text; a blob with a NaN
// vertex is refused too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "physics/softbody/SoftBody.h"
#include "tests/physics/api/hostile_calls.h"

namespace {

using namespace qor_test;

TEST(QorHostileSoftBodies, ValuesTheEngineCannotComputeAreRefused) {
  auto cloth = [](Hostile& h, float spacing, qor_vec3 at, float density) {
    return qor_softbody_create_cloth(h.world, 3, 3, spacing, at, 0, density) == nullptr;
  };
  auto box = [](Hostile& h, qor_vec3 half, qor_vec3 at, float density) {
    return qor_softbody_create_box(h.world, half, at, density) == nullptr;
  };
  const std::vector<HostileCall> rows = {
      {"cloth position",
       {},
       [&](Hostile& h) { return cloth(h, 0.5f, V(kNaN, 0, 0), 1); },
       "qor_softbody_create_cloth: position (nan,0,0) ungueltig"},
      {"cloth density NaN",
       {},
       [&](Hostile& h) { return cloth(h, 0.5f, V(0, 2, 0), kNaN); },
       "qor_softbody_create_cloth: areal_density nan ungueltig"},
      {"cloth density inf",
       {},
       [&](Hostile& h) { return cloth(h, 0.5f, V(0, 2, 0), kInf); },
       "qor_softbody_create_cloth: areal_density inf ungueltig"},
      {"cloth whose masses overflow",
       {},
       [&](Hostile& h) { return cloth(h, 1e10f, V(0, 2, 0), 1e30f); },
       "qor_softbody_create_cloth: areal_density 1e+30 ungueltig"},
      {"cloth whose edges overflow",
       {},
       [&](Hostile& h) { return cloth(h, 1e30f, V(0, 2, 0), 1); },
       "qor_softbody_create_cloth: spacing 1e+30 ungueltig"},
      {"box position",
       {},
       [&](Hostile& h) { return box(h, V(1, 1, 1), V(0, kInf, 0), 1); },
       "qor_softbody_create_box: position (0,inf,0) ungueltig"},
      {"box density",
       {},
       [&](Hostile& h) { return box(h, V(1, 1, 1), V(0, 2, 0), kNaN); },
       "qor_softbody_create_box: density nan ungueltig"},
      {"box of half extents 1e30",
       {},
       [&](Hostile& h) { return box(h, V(1e30f, 1e30f, 1e30f), V(0, 2, 0), 1); },
       "qor_softbody_create_box: half_extents (1e+30,1e+30,1e+30) ungueltig"},
      {"box of half extents 1e15",
       {},
       [&](Hostile& h) { return box(h, V(1e15f, 1e15f, 1e15f), V(0, 2, 0), 1); },
       "qor_softbody_create_box: half_extents (1e+15,1e+15,1e+15) ungueltig"},
      {"box whose masses overflow",
       {},
       [&](Hostile& h) { return box(h, V(1e10f, 1e10f, 1e10f), V(0, 2, 0), 1e20f); },
       "qor_softbody_create_box: density 1e+20 ungueltig"},
      {"vertex index",
       {},
       [](Hostile& h) { return qor_softbody_set_vertex_inv_mass(h.cloth, 9, 1), true; },
       "qor_softbody_set_vertex_inv_mass: Index 9 >= 9"},
      {"vertex index far out",
       {},
       [](Hostile& h) { return qor_softbody_set_vertex_inv_mass(h.cloth, 0xFFFFFFFFu, 1), true; },
       "qor_softbody_set_vertex_inv_mass: Index 4294967295 >= 9"},
      {"inverse mass NaN",
       {},
       [](Hostile& h) { return qor_softbody_set_vertex_inv_mass(h.cloth, 4, kNaN), true; },
       "qor_softbody_set_vertex_inv_mass: inv_mass nan ungueltig"},
      {"inverse mass below 0",
       {},
       [](Hostile& h) { return qor_softbody_set_vertex_inv_mass(h.cloth, 4, -1), true; },
       "qor_softbody_set_vertex_inv_mass: inv_mass -1 ungueltig"},
      {"velocity",
       {},
       [](Hostile& h) { return qor_softbody_set_linear_velocity(h.cloth, V(0, kNaN, 0)), true; },
       "qor_softbody_set_linear_velocity: velocity (0,nan,0) ungueltig"},
  };
  ExpectRefused(rows);
}

// What is accepted stays finite through a second of steps: the largest box
// the checks let through, a tiny one, a heavy cloth.
TEST(QorHostileSoftBodies, WhatIsAcceptedStaysFinite) {
  Hostile h;
  Reports reports;
  qor_softbody* bodies[] = {
      qor_softbody_create_box(h.world, V(1e11f, 1e11f, 1e11f), V(0, 3e11f, 0), 1),
      qor_softbody_create_box(h.world, V(1e-10f, 1e-10f, 1e-10f), V(8, 3, 0), 1),
      qor_softbody_create_cloth(h.world, 4, 4, 0.5f, V(-8, 3, 0), 0, 1e6f),
  };
  for (qor_softbody* s : bodies) ASSERT_NE(s, nullptr) << reports.last();
  for (int i = 0; i < 60; ++i) qor_world_step(h.world, 1.0f / 60.0f, 1);
  for (qor_softbody* s : bodies) {
    std::vector<float> v(3 * qor_softbody_get_vertex_count(s));
    qor_softbody_get_vertices(s, v.data(), uint32_t(v.size() / 3));
    for (float f : v) ASSERT_TRUE(std::isfinite(f));
  }
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

// A blob whose cloth vertex is NaN (as a world with a broken cloth would
// have saved it) is refused and the world keeps its state.
TEST(QorHostileSoftBodies, ABlobWithANaNVertexIsRefused) {
  Hostile h;
  Reports reports;
  const std::vector<uint8_t> blob = SaveBlob(h.world);
  // The cloth's record is the blob's tail: count, position, then per vertex
  // position, previous position, velocity (16 bytes each) and inverse mass.
  const size_t vertices = qor_softbody_get_vertex_count(h.cloth);
  const size_t record = 4 + 16 + vertices * 52;
  ASSERT_GT(blob.size(), record);
  for (size_t field : {size_t(0), size_t(16), size_t(32)}) {
    std::vector<uint8_t> bad = blob;
    std::memcpy(bad.data() + blob.size() - record + 20 + 52 * 4 + field, &kNaN, 4);
    EXPECT_EQ(qor_world_restore_state(h.world, bad.data(), bad.size()), 0) << field;
    EXPECT_EQ(reports.last(), "qor_world_restore_state: Soft-Body-Zustand nicht lesbar");
    EXPECT_EQ(SaveBlob(h.world), blob);
  }
  std::vector<uint8_t> bad = blob;
  std::memcpy(bad.data() + blob.size() - record + 4, &kInf, 4);  // the cloth's own position
  EXPECT_EQ(qor_world_restore_state(h.world, bad.data(), bad.size()), 0);
  EXPECT_EQ(SaveBlob(h.world), blob);
}

}  // namespace
