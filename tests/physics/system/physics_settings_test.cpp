// The world's settings record and the process-wide length scale.
#include "physics/system/PhysicsSettings.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qorvik;

TEST(PhysicsSettings, LengthScaleTakesOnlyFinitePositiveValues) {
  EXPECT_EQ(GetLengthScale(), 1.0f);
  struct Case {
    float in, stored;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{2.5f, 2.5f},   {0.0f, 1.0f},        {-3.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                        {1e-30f, 1e-30f}, {inf, 1.0f}, {-inf, 1.0f}, {3e38f, 3e38f}};
  for (const Case& c : cases) {
    SetLengthScale(c.in);
    EXPECT_EQ(GetLengthScale(), c.stored) << c.in;
  }
  SetLengthScale(1.0f);
}

TEST(PhysicsSettings, RecordHoldsItsFieldsInOrder) {
  // The flat interface and the snapshot read fields by name, but the order
  // is the record's contract: spot-check its ends and the broad phase's pair.
  const PhysicsSettings s;
  EXPECT_LT(offsetof(PhysicsSettings, mNumSubSteps), offsetof(PhysicsSettings, mNumVelocitySteps));
  EXPECT_LT(offsetof(PhysicsSettings, mBroadPhaseMargin), offsetof(PhysicsSettings, mBroadPhaseVelocityExpansion));
  EXPECT_LT(offsetof(PhysicsSettings, mContactLimit), offsetof(PhysicsSettings, mGravity));
  EXPECT_EQ(s.mNumSubSteps, 4u);
  EXPECT_EQ(s.mBroadPhaseMargin, 0.1f);
  EXPECT_EQ(s.mBroadPhaseVelocityExpansion, 4.0f);
  EXPECT_EQ(s.mNumColors, 24u);
  EXPECT_EQ(s.mContactLimit, 32768u);
  EXPECT_EQ(s.mGravity, Vec3(0.0f, -9.81f, 0.0f));
}
