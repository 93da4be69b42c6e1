// Motion properties: mass and inertia from mass properties under masks, the
// world-space inverse inertia, the degree-of-freedom mask, and the 168-byte
// motion state record.
#include "physics/body/MotionProperties.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "physics/core/CoreStreams.h"
#include "physics/shapes/Shape.h"
#include "tests/physics/physics_expect.h"

using namespace Qorvik;

namespace {

// Feeds hand-made mass properties and velocities into MotionProperties and checks the derived
// values against worked results. The helper here fills only the upper 3x3 of the inertia and
// leaves the rest as identity. SetMassProperties splits such a tensor into a principal rotation
// and inverse moments, which the world-space functions put together again under the
// degree-of-freedom mask. The last tests write the motion state to a stream, check it by byte
// offset and read it back.
MassProperties Inertia(float mass, const float rows[3][3]) {
  MassProperties mp;
  mp.mMass = mass;
  mp.mInertia = Mat44::sIdentity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) mp.mInertia(r, c) = rows[r][c];
  return mp;
}

// The x-y block has moment 1 along (1, -1, 0) and 3 along (1, 1, 0), and z adds another 3. The
// principal moments are therefore 1, 3, 3, with axes turned 45 degrees from the body's.
const float kCoupled[3][3] = {{2, 1, 0}, {1, 2, 0}, {0, 0, 3}};

}  // namespace

TEST(MotionProperties, PrincipalAxesOfACoupledInertia) {
  MotionProperties mp;
  mp.SetMassProperties(EAllowedDOFs::All, Inertia(1.0f, kCoupled));
  // The expected value is a turn of -45 degrees about z: sin(22.5) = 0.382683 and cos(22.5) =
  // 0.923880. It takes x to (1, -1, 0) / sqrt(2), the axis with moment 1. As the other two moments
  // are equal, other rotations would describe the same tensor, and the test pins this one.
  const Quat q = mp.GetInertiaRotation();
  EXPECT_NEAR(q.x, 0.0f, 1e-6f);
  EXPECT_NEAR(q.y, 0.0f, 1e-6f);
  EXPECT_NEAR(q.z, -0.382683f, 1e-5f);
  EXPECT_NEAR(q.w, 0.923880f, 1e-5f);
  EXPECT_NEAR(q.Length(), 1.0f, 1e-6f);
  EXPECT_VEC3_NEAR(mp.GetInverseInertiaDiagonal(), Vec3(1.0f, 1.0f / 3.0f, 1.0f / 3.0f), 1e-5f);
  EXPECT_EQ(mp.GetInverseInertiaDiagonal().w, 0.0f);
  EXPECT_EQ(mp.GetInverseMass(), 1.0f);

  // Both forms of the world-space inverse inertia give the inverse tensor,
  // 1/3 [[2, -1, 0], [-1, 2, 0], [0, 0, 1]], at the identity rotation.
  EXPECT_VEC3_NEAR(mp.MultiplyWorldSpaceInverseInertiaByVector(Quat::sIdentity(), Vec3(1, 0, 0)),
                   Vec3(0.666667f, -0.333333f, 0.0f), 1e-5f);
  const Mat44 inv = mp.GetInverseInertiaForRotation(Mat44::sIdentity());
  const float expected[3][3] = {{2.0f / 3, -1.0f / 3, 0}, {-1.0f / 3, 2.0f / 3, 0}, {0, 0, 1.0f / 3}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(inv(r, c), expected[r][c], 1e-5f) << r << "," << c;
  // The tensor fills only the 3x3 part, and the fourth row and column stay those of an identity
  // matrix.
  EXPECT_EQ(inv(3, 3), 1.0f);
  EXPECT_EQ(inv(0, 3), 0.0f);

  // Turning the body turns the tensor: R I⁻¹ Rᵀ v equals R (I⁻¹ (Rᵀ v)).
  const Quat turn = Quat(0.3f, -0.2f, 0.5f, 0.8f).Normalized();
  const Vec3 v(0.4f, -1.5f, 2.0f);
  // One side builds the full matrix and the other turns the vector into the principal frame and
  // back. Comparing them under a general rotation catches a transposed or reversed rotation, which
  // the identity above cannot show.
  EXPECT_VEC3_NEAR(mp.GetInverseInertiaForRotation(Mat44::sRotation(turn)).Multiply3x3(v),
                   mp.MultiplyWorldSpaceInverseInertiaByVector(turn, v), 1e-5f);
}

TEST(MotionProperties, MassAndMomentsThatAreNotPositive) {
  // A moment of 4 inverts to 0.25, while 0 and -1 both give 0, with no infinity or negative
  // inverse. Zero and negative mass are treated the same way below.
  const float flat[3][3] = {{4, 0, 0}, {0, 0, 0}, {0, 0, -1}};
  MotionProperties mp;
  mp.SetMassProperties(EAllowedDOFs::All, Inertia(0.0f, flat));
  EXPECT_EQ(mp.GetInverseMass(), 0.0f);
  EXPECT_VEC3_NEAR(mp.GetInverseInertiaDiagonal(), Vec3(0.25f, 0.0f, 0.0f), 0.0f);
  // No turn about the axes whose moment is not positive.
  EXPECT_VEC3_NEAR(mp.MultiplyWorldSpaceInverseInertiaByVector(Quat::sIdentity(), Vec3(0, 3, 5)), Vec3(0, 0, 0), 0.0f);
  mp.SetMassProperties(EAllowedDOFs::All, Inertia(-2.0f, flat));
  EXPECT_EQ(mp.GetInverseMass(), 0.0f);
}

TEST(MotionProperties, MasksOnMassAndInertia) {
  MotionProperties rotateOnly;
  // 0x38 sets only the three rotation bits. With no translation allowed the inverse mass itself
  // becomes 0, so the mass of 5 has no effect.
  rotateOnly.SetMassProperties(0x38, Inertia(5.0f, kCoupled));
  EXPECT_EQ(rotateOnly.GetInverseMass(), 0.0f);
  EXPECT_NE(rotateOnly.GetInverseInertiaDiagonal().x, 0.0f);

  // Translation only keeps the inertia but lets no angular change through.
  MotionProperties translateOnly;
  translateOnly.SetMassProperties(0x07, Inertia(5.0f, kCoupled));
  // 1 / 5 = 0.2. Mass and inertia are masked at different places: the inverse moments stay stored
  // in full, and the angular mask acts when they are multiplied by a vector.
  EXPECT_EQ(translateOnly.GetInverseMass(), 0.2f);
  EXPECT_VEC3_NEAR(translateOnly.GetInverseInertiaDiagonal(), Vec3(1.0f, 1.0f / 3.0f, 1.0f / 3.0f), 1e-5f);
  EXPECT_VEC3_BITS(translateOnly.MultiplyWorldSpaceInverseInertiaByVector(Quat::sIdentity(), Vec3(1, 2, 3)), Vec3(0, 0, 0));

  // One rotation bit: only that component survives.
  MotionProperties aboutY;
  // 0x17 is binary 010111: all translation, and rotation about y. Without a mask the inverse
  // tensor takes (1, 2, 3) to about (0, 1, 1), so it is the z component that shows the mask at
  // work.
  aboutY.SetMassProperties(0x17, Inertia(5.0f, kCoupled));
  const Vec3 w = aboutY.MultiplyWorldSpaceInverseInertiaByVector(Quat::sIdentity(), Vec3(1, 2, 3));
  EXPECT_EQ(w.x, 0.0f);
  EXPECT_NE(w.y, 0.0f);
  EXPECT_EQ(w.z, 0.0f);
}

TEST(MotionProperties, DOFMaskZeroesOnlyWhatItForbids) {
  const Vec3 v(1.5f, -2.0f, 3.25f), w(-0.5f, 0.75f, -4.0f);
  struct Case {
    uint8_t mask;
    Vec3 linear, angular;
  };
  // In 0x2A, binary 101010, bit 1 keeps linear y and bits 3 and 5 keep angular x and z. The
  // comparison is bitwise, so a forbidden component must become +0: multiplying -2 by 0 would
  // leave -0 and fail.
  const Case cases[] = {
      {0x3B, Vec3(1.5f, -2.0f, 0.0f), w},
      {0x07, v, Vec3(0, 0, 0)},
      {0x38, Vec3(0, 0, 0), w},
      {0x2A, Vec3(0.0f, -2.0f, 0.0f), Vec3(-0.5f, 0.0f, -4.0f)},
      {0x00, Vec3(0, 0, 0), Vec3(0, 0, 0)},
  };
  for (const Case& c : cases) {
    MotionProperties mp;
    mp.SetMassProperties(c.mask, Inertia(1.0f, kCoupled));
    mp.SetLinearVelocity(v);
    mp.SetAngularVelocity(w);
    mp.ApplyDOFMask();
    EXPECT_VEC3_BITS(mp.GetLinearVelocity(), c.linear) << int(c.mask);
    EXPECT_VEC3_BITS(mp.GetAngularVelocity(), c.angular) << int(c.mask);
  }

  // The full mask touches nothing, not even a negative zero or a NaN payload.
  MotionProperties all;
  // 1e-45f rounds to the smallest subnormal float, which is lost if arithmetic flushes subnormals
  // to zero. No mass properties are set on this object, so the full mask is also the default.
  const Vec3 odd(-0.0f, std::bit_cast<float>(0x7FC01234u), 1e-45f);
  all.SetLinearVelocity(odd);
  all.SetAngularVelocity(odd);
  all.ApplyDOFMask();
  EXPECT_VEC3_BITS(all.GetLinearVelocity(), odd);
  EXPECT_VEC3_BITS(all.GetAngularVelocity(), odd);
}

TEST(MotionProperties, StateRecordLayoutAndRoundTrip) {
  MotionProperties mp;
  mp.SetLinearVelocity(Vec3(1, 2, 3));
  mp.SetAngularVelocity(Vec3(4, 5, 6));
  mp.AddForce(Vec3(7, 8, 9));
  mp.AddTorque(Vec3(10, 11, 12));
  // Has to follow the velocity setters, because it copies the current values. The record repeats
  // them at offsets 64 and 80.
  mp.StorePreviousVelocities();
  mp.SetSleepTimer(0.25f);
  for (int i = 0; i < 3; ++i) {
    mp.GetSleepTestSphere(i).mCenter = Vec3(float(20 + i), float(30 + i), float(40 + i));
    mp.GetSleepTestSphere(i).mRadius = float(i) + 0.5f;
  }
  mp.SetIslandIndex(77);

  StreamOutBuffer out;
  mp.SaveState(out);
  const std::vector<uint8_t>& bytes = out.GetData();
  // ASSERT stops the test on a wrong size, before the readers below copy from fixed offsets.
  ASSERT_EQ(bytes.size(), size_t(MotionProperties::cStateSize));
  ASSERT_EQ(bytes.size(), 168u);
  auto f32 = [&bytes](size_t at) {
    float f;
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
  };
  auto u32 = [&bytes](size_t at) {
    uint32_t u;
    std::memcpy(&u, bytes.data() + at, 4);
    return u;
  };
  struct Field {
    size_t offset;
    float value;
  };
  // Six vectors of 16 bytes fill 0 to 95 and the sleep timer follows at 96. Three spheres of 20
  // bytes, centre then radius, start at 100, 120 and 140, and two indices end the record: 96 + 4 +
  // 60 + 8 = 168. That leaves no room for mass, damping or the mask. Offsets 12 and 112 check that
  // fourth lanes are written as 0.
  const Field fields[] = {{0, 1},    {4, 2},     {8, 3},     {12, 0},   {16, 4},   {32, 7},   {48, 10},
                          {64, 1},   {80, 4},    {96, 0.25f}, {100, 20}, {108, 40}, {112, 0},  {116, 0.5f},
                          {120, 21}, {136, 1.5f}, {140, 22},  {156, 2.5f}};
  for (const Field& f : fields) EXPECT_EQ(f32(f.offset), f.value) << "offset " << f.offset;
  EXPECT_EQ(u32(160), 0xFFFFFFFFu);  // not active
  EXPECT_EQ(u32(164), 77u);

  MotionProperties back;
  StreamInBuffer in(bytes.data(), bytes.size());
  back.RestoreState(in);
  EXPECT_FALSE(in.IsFailed());
  StreamOutBuffer again;
  back.SaveState(again);
  // Comparing the whole buffer also covers the bytes that the field table leaves out, such as the
  // y of each sphere centre.
  EXPECT_EQ(again.GetData(), bytes);
}

TEST(MotionProperties, RestoredVectorsKeepTheirFourthLaneZero) {
  // Every lane of the record set to 1.0f: the fourth lanes must not follow.
  std::vector<uint8_t> bytes(168);
  for (size_t at = 0; at < bytes.size(); at += 4) {
    const float one = 1.0f;
    std::memcpy(bytes.data() + at, &one, 4);
  }
  MotionProperties mp;
  StreamInBuffer in(bytes.data(), bytes.size());
  mp.RestoreState(in);
  EXPECT_VEC3_BITS(mp.GetLinearVelocity(), Vec3(1, 1, 1));
  EXPECT_VEC3_BITS(mp.GetAngularVelocity(), Vec3(1, 1, 1));
  EXPECT_VEC3_BITS(mp.GetAccumulatedForce(), Vec3(1, 1, 1));
  EXPECT_VEC3_BITS(mp.GetAccumulatedTorque(), Vec3(1, 1, 1));
  EXPECT_VEC3_BITS(mp.GetPreviousLinearVelocity(), Vec3(1, 1, 1));
  EXPECT_VEC3_BITS(mp.GetPreviousAngularVelocity(), Vec3(1, 1, 1));
  for (int i = 0; i < 3; ++i) EXPECT_VEC3_BITS(mp.GetSleepTestSphere(i).mCenter, Vec3(1, 1, 1));
  EXPECT_EQ(mp.GetSleepTimer(), 1.0f);
  // The index is read as raw bits, so the pattern of 1.0f comes back unchanged, neither converted
  // to the integer 1 nor checked against a range.
  EXPECT_EQ(mp.GetActiveIndex(), std::bit_cast<uint32_t>(1.0f));
}
