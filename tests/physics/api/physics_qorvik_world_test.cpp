// The Qorvik backend under a world: the origin of a body whose centre of
// mass lies off it reads back as it was given to the world, through a
// teleport and through the world's save file.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/mvl_engine.h"
#include "tests/support/test_support.h"

namespace {

template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

mvl_config qorvik_config() {
  mvl_config c = {};
  c.backend = 2;
  c.max_bodies = 16;
  c.seed = 1;
  return c;
}

mvl_transform pose(mvl_world* w, uint32_t body) {
  mvl_transform t{};
  EXPECT_EQ(mvl_body_get(w, body, &t), MVL_OK);
  return t;
}

TEST(QorvikWorld, AnOffCentreCompoundKeepsItsOriginThroughTeleportsAndSaveFiles) {
  const mvl_config c = qorvik_config();
  mvl_world* w = nullptr;
  ASSERT_EQ(mvl_create(&c, &w), MVL_OK);
  // Two equal boxes either side of (0.3, 0.7, -0.2), the centre of mass.
  const mvl_compound_part parts[2] = {{0, {0.2f, 0.2f, 0.2f}, {-0.2f, 0.7f, -0.2f}, {0, 0, 0, 1}},
                                      {0, {0.2f, 0.2f, 0.2f}, {0.8f, 0.7f, -0.2f}, {0, 0, 0, 1}}};
  mvl_body_desc d = {};
  d.shape = 3;
  d.motion = 2;
  d.position = {1.1f, 2.3f, -0.7f};
  d.rotation = {0.0f, 0.3826834f, 0.0f, 0.9238795f};
  d.parts = parts;
  d.part_count = 2;
  const uint32_t body = mvl_body_create(w, &d);
  ASSERT_NE(body, 0u);
  EXPECT_TRUE(same_bits(pose(w, body).position, d.position));
  EXPECT_TRUE(same_bits(pose(w, body).rotation, d.rotation));

  const mvl_vec3 to{-3.3f, 0.9f, 4.1f};
  const mvl_quat turned{0.2705981f, 0.6532815f, 0.2705981f, 0.6532815f};
  ASSERT_EQ(mvl_body_set_transform(w, body, to, turned), MVL_OK);
  mvl_test::TempDir dir;
  const std::string path = dir.file("offset.world");
  ASSERT_EQ(mvl_world_save(w, path.c_str()), MVL_OK);
  mvl_world* loaded = nullptr;
  ASSERT_EQ(mvl_world_load(&c, path.c_str(), &loaded), MVL_OK);
  EXPECT_TRUE(same_bits(pose(loaded, body).position, to));
  EXPECT_TRUE(same_bits(pose(loaded, body).rotation, turned));
  EXPECT_EQ(mvl_checksum(loaded), mvl_checksum(w));

  // Round trips after a fall keep the origin too.
  for (int trip = 0; trip < 3; ++trip) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(mvl_step(loaded), MVL_OK);
    const mvl_transform before = pose(loaded, body);
    ASSERT_EQ(mvl_world_save(loaded, path.c_str()), MVL_OK);
    mvl_world* again = nullptr;
    ASSERT_EQ(mvl_world_load(&c, path.c_str(), &again), MVL_OK);
    EXPECT_TRUE(same_bits(pose(again, body).position, before.position)) << trip;
    EXPECT_TRUE(same_bits(pose(again, body).rotation, before.rotation)) << trip;
    EXPECT_EQ(mvl_checksum(again), mvl_checksum(loaded)) << trip;
    mvl_destroy(loaded);
    loaded = again;
  }
  mvl_destroy(loaded);
  mvl_destroy(w);
}

}  // namespace
