// Expectations shared by the render scene and synchroniser tests.
#pragma once

#include <gtest/gtest.h>

// Component-wise comparison of an mvl_vec3 with a small tolerance.
#define EXPECT_VEC3_NEAR(v, ex, ey, ez) \
  do {                                  \
    EXPECT_NEAR((v).x, (ex), 1e-5f);    \
    EXPECT_NEAR((v).y, (ey), 1e-5f);    \
    EXPECT_NEAR((v).z, (ez), 1e-5f);    \
  } while (0)
