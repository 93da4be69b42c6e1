// The editor's start-up scene played on the in-house engine: the crates
// fall onto the Ground slab and rest there, each below where it started;
// the world saved at rest loads into a world with the same checksum and the
// same poses and velocities, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/editor/editor_fixture.h"
#include "tests/support/test_support.h"

namespace {

using mvl_test::EditorRig;

// Node ids in the default scene: the ground is 1 and the four crates are 2 to 5.
constexpr uint32_t kGround = 1;
constexpr uint32_t kFirstCrate = 2;

float length(mvl_vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Compares raw bytes, so unlike == it tells 0.0 from -0.0 and lets a NaN match its own bit
// pattern. Padding in T would be compared too.
template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(EditorOnQorvik, TheDefaultSceneComesToRestOnTheGround) {
  EditorRig rig(mvl_test::kDefaultScene);
  // The resting heights below are bounds for this engine, so another backend ends the test here.
  ASSERT_STREQ(mvl_backend_name(rig.world), "qorvik");
  const mvl_transform ground = rig.pose(kGround);
  mvl_vec3 start[4];
  for (uint32_t i = 0; i < 4; ++i) start[i] = rig.pose(kFirstCrate + i).position;
  mvl_editor_play(rig.ed);
  rig.play_ticks(180);
  ASSERT_EQ(mvl_current_tick(rig.world), 180u);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t id = kFirstCrate + i;
    const mvl_transform t = rig.pose(id);
    // The centre may rest up to 0.006 below 0.6 but not above it, so a crate still in the air or
    // stacked on another fails.
    EXPECT_GE(t.position.y, 0.594f) << "crate" << i;
    EXPECT_LE(t.position.y, 0.6f) << "crate" << i;
    EXPECT_NEAR(t.position.x, start[i].x, 0.01f) << "crate" << i;
    EXPECT_NEAR(t.position.z, start[i].z, 0.01f) << "crate" << i;
    // Starting from 9 makes an output left unwritten fail the speed check, as length({9, 9, 9}) is
    // about 15.6.
    mvl_vec3 v{9, 9, 9}, w{9, 9, 9};
    ASSERT_EQ(mvl_body_get_velocity(rig.world, rig.body_of(id), &v, &w), MVL_OK);
    EXPECT_LT(length(v), 0.01f) << "crate" << i;
  }
  const mvl_transform still = rig.pose(kGround);
  EXPECT_TRUE(same_bits(still.position, ground.position));
  EXPECT_TRUE(same_bits(still.rotation, ground.rotation));
}

TEST(EditorOnQorvik, TheWorldSavedAtRestLoadsTheSame) {
  EditorRig rig(mvl_test::kDefaultScene);
  mvl_editor_play(rig.ed);
  rig.play_ticks(180);
  mvl_test::TempDir dir;
  const std::string path = dir.file("rest.world");
  ASSERT_EQ(mvl_world_save(rig.world, path.c_str()), MVL_OK);
  mvl_config c = {};
  c.backend = 2;
  c.max_bodies = 4096;
  c.snapshot_ring = 120;
  c.seed = 1;
  mvl_world* loaded = nullptr;
  ASSERT_EQ(mvl_world_load(&c, path.c_str(), &loaded), MVL_OK);
  EXPECT_EQ(mvl_checksum(loaded), mvl_checksum(rig.world));
  // Ids 1 to 5. The checksum covers the comparison as a whole, while this loop names the node that
  // differs.
  for (uint32_t id = kGround; id < kFirstCrate + 4; ++id) {
    // The handle is looked up through the rig and used in both worlds, so loading has to preserve
    // body handles.
    const uint32_t body = rig.body_of(id);
    mvl_transform saved{}, back{};
    ASSERT_EQ(mvl_body_get(rig.world, body, &saved), MVL_OK);
    ASSERT_EQ(mvl_body_get(loaded, body, &back), MVL_OK) << "the same handle in the loaded world";
    EXPECT_TRUE(same_bits(back.position, saved.position)) << id;
    EXPECT_TRUE(same_bits(back.rotation, saved.rotation)) << id;
    mvl_vec3 v0, w0, v1, w1;
    ASSERT_EQ(mvl_body_get_velocity(rig.world, body, &v0, &w0), MVL_OK);
    ASSERT_EQ(mvl_body_get_velocity(loaded, body, &v1, &w1), MVL_OK);
    EXPECT_TRUE(same_bits(v0, v1) && same_bits(w0, w1)) << id;
  }
  // The rig holds only its own world, so the test must destroy this one itself.
  mvl_destroy(loaded);
}

}  // namespace
