// The decorated shapes: what each wrapper changes about its inner shape and
// what it passes through unchanged (ids, material, the state's header).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/DecoratedShape.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

// Sine and cosine of 45°, the half angle of a quarter turn. With components in x, y, z, w order,
// kQuarterTurnZ turns +x onto +y about z. The constant is rounded, so results that pass through it
// are mostly compared with a tolerance instead of bit for bit.
const float kHalfSqrt2 = 0.70710678f;
const Quat kQuarterTurnZ(0, 0, kHalfSqrt2, kHalfSqrt2);

// The tolerance scales with the expected value, so one factor such as 2e-6 serves both a volume
// near 33 and an inertia near 53616. An expected value of 0 would demand an exact match, and a NaN
// fails because the comparison is false.
testing::AssertionResult Relative(double got, double want, double tol) {
  if (std::fabs(got - want) <= tol * std::fabs(want)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << got << " against " << want;
}

// The return value of CastRay is dropped: a miss leaves the fraction at its starting value just
// above 1, which equals none of the fractions expected here. Two misses therefore compare equal.
RayCastResult ClosestHit(const Shape& shape, const RayCast& ray, const SubShapeIDCreator& creator = {}) {
  RayCastResult hit;
  shape.CastRay(ray, creator, hit);
  return hit;
}

}  // namespace

// Expected numbers for radius 2 at density 1000: volume 4/3 · π · 8 = 33.5103, mass 33510.3, and
// moment 2/5 · m · r² = 0.4 · 33510.3 · 4 = 53616.5.
TEST(PhysicsDecoratedShape, ScaledSphere) {
  Ref<Shape> sphere = new SphereShape(1.0f);
  ScaledShape scaled(sphere.GetPtr(), Vec3(2, 2, 2));
  EXPECT_VEC3_BITS(scaled.GetCenterOfMass(), Vec3::sZero());
  EXPECT_VEC3_BITS(scaled.GetLocalBounds().min, Vec3(-2, -2, -2));
  EXPECT_VEC3_BITS(scaled.GetLocalBounds().max, Vec3(2, 2, 2));
  EXPECT_EQ(scaled.GetInnerRadius(), 2.0f);
  EXPECT_TRUE(Relative(scaled.GetVolume(), 33.5103, 2e-6));
  const MassProperties m = scaled.GetMassProperties();
  EXPECT_TRUE(Relative(m.mMass, 33510.3, 2e-6));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Relative(m.mInertia(i, i), 53616.5, 2e-6)) << i;
  // Powers of two: exactly 8 and 32 times the sphere's.
  EXPECT_EQ(scaled.GetVolume(), 8.0f * sphere->GetVolume());
  EXPECT_EQ(m.mMass, 8.0f * sphere->GetMassProperties().mMass);
  // The moment grows by 8 for the mass and by 4 for the squared distance, so by 32. The corner
  // element (3, 3) is no moment and has to stay 1.
  EXPECT_EQ(m.mInertia(0, 0), 32.0f * sphere->GetMassProperties().mInertia(0, 0));
  EXPECT_EQ(m.mInertia(3, 3), 1.0f);
}

TEST(PhysicsDecoratedShape, MirroredScale) {
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  ScaledShape mirrored(box.GetPtr(), Vec3(-1, 1, 1));
  EXPECT_VEC3_BITS(mirrored.GetLocalBounds().min, Vec3(-1, -1, -1));
  EXPECT_VEC3_BITS(mirrored.GetLocalBounds().max, Vec3(1, 1, 1));
  // The product of the scale is -1; volume and mass must use its magnitude, giving 2 · 2 · 2 = 8
  // and 8 · 1000 = 8000 instead of negative values.
  EXPECT_EQ(mirrored.GetVolume(), 8.0f);
  EXPECT_EQ(mirrored.GetMassProperties().mMass, 8000.0f);
  // The ray travels 4 of its 10 units from x = -5 to the face at x = -1.
  EXPECT_EQ(ClosestHit(mirrored, {Vec3(-5, 0.5f, 0), Vec3(10, 0, 0)}).mFraction, 0.4f);

  // An off-centre inner shape: the mirror image is hit at the mirrored point,
  // with the fraction the mirrored ray has against the original.
  Ref<Shape> offCentre = new RotatedTranslatedShape(new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f),
                                                    Vec3(1, 0, 0), Quat::sIdentity());
  ScaledShape image(offCentre.GetPtr(), Vec3(-1, 1, 1));
  // The inner box spans x from 0.5 to 1.5. Multiplying by -1 swaps the ends, so the bounds must be
  // put in order again to give -1.5 to -0.5.
  EXPECT_VEC3_BITS(image.GetLocalBounds().min, Vec3(-1.5f, -0.5f, -0.5f));
  EXPECT_VEC3_BITS(image.GetCenterOfMass(), Vec3(-1, 0, 0));
  const RayCast ray{Vec3(-5, 0.25f, 0), Vec3(10, 0, 0)};
  const float fraction = ClosestHit(image, ray).mFraction;
  // From x = -5 to the mirrored face at -1.5 is 3.5 of 10 units. The fraction carries over from
  // the inner shape without conversion, because origin and direction are scaled alike.
  EXPECT_EQ(fraction, 0.35f);
  EXPECT_EQ(fraction, ClosestHit(*offCentre, {Vec3(5, 0.25f, 0), Vec3(-10, 0, 0)}).mFraction);
  EXPECT_VEC3_NEAR(image.GetSurfaceNormal(SubShapeID(), Vec3(-1.5f, 0.25f, 0)), Vec3(-1, 0, 0), 1e-6f);
}

TEST(PhysicsDecoratedShape, ScaledNormalsAndScales) {
  Ref<Shape> sphere = new SphereShape(1.0f);
  ScaledShape ellipsoid(sphere.GetPtr(), Vec3(2, 1, 1));
  // On the ellipsoid x²/4 + y² = 1 at 45° of the unit sphere the normal is
  // (1/2, 1)/|..|; multiplying by the scale instead would give (2, 1)/|..|.
  const Vec3 p(2 * kHalfSqrt2, kHalfSqrt2, 0);
  EXPECT_VEC3_NEAR(ellipsoid.GetSurfaceNormal(SubShapeID(), p), Vec3(0.4472136f, 0.8944272f, 0), 1e-6f);
  // The shortest axis limits the inner radius: 1 · min(2, 1, 1) = 1.
  EXPECT_EQ(ellipsoid.GetInnerRadius(), 1.0f);

  // Scales are judged by the inner shape after the stored scale.
  ScaledShape ball(sphere.GetPtr(), Vec3(2, 2, 2));
  // The products the sphere sees are (6, 6, 6), (2, 4, 2), (2, 1, 1) and (1, 1, 1); it accepts
  // just the uniform ones. That is why the ellipsoid refuses even a scale of one.
  EXPECT_TRUE(ball.IsValidScale(Vec3(3, 3, 3)));
  EXPECT_FALSE(ball.IsValidScale(Vec3(1, 2, 1)));
  EXPECT_FALSE(ellipsoid.IsValidScale(Vec3(1, 1, 1)));
  EXPECT_TRUE(ellipsoid.IsValidScale(Vec3(0.5f, 1, 1)));
  // The correction is made on the product and then divided by the stored scale. For the ball, (2,
  // 4, 2) becomes (4, 4, 4) and gives (2, 2, 2); for the ellipsoid, (2, 1, 1) becomes (2, 2, 2)
  // and gives (1, 2, 2).
  EXPECT_VEC3_BITS(ball.MakeScaleValid(Vec3(1, 2, 1)), Vec3(2, 2, 2));
  EXPECT_VEC3_BITS(ellipsoid.MakeScaleValid(Vec3(1, 1, 1)), Vec3(1, 2, 2));
}

TEST(PhysicsDecoratedShape, ScaledQueriesAndTriangles) {
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  ScaledShape wide(box.GetPtr(), Vec3(4, 1, 1));
  AllHitCollisionCollector<RayCastResult> hits;
  // The collector's context has to come back as the body id of the hit, even though the inner
  // shape finds it.
  hits.SetContext(7);
  wide.CastRay({Vec3(-10, 0, 0), Vec3(20, 0, 0)}, RayCastSettings(), SubShapeIDCreator(3, 2), hits);
  ASSERT_EQ(hits.mHits.size(), 1u);
  // The stretched face lies at x = -4, which is 6 of 20 units along the ray. The unscaled box
  // would give 0.45.
  EXPECT_EQ(hits.mHits[0].mFraction, 0.3f);
  EXPECT_EQ(hits.mHits[0].mBodyID, 7u);
  EXPECT_EQ(hits.mHits[0].mSubShapeID2.GetValue(), 3u);

  AllHitCollisionCollector<CollidePointResult> points;
  wide.CollidePoint(Vec3(3.5f, 0, 0), SubShapeIDCreator(), points);
  wide.CollidePoint(Vec3(4.5f, 0, 0), SubShapeIDCreator(), points);
  // Both points go into one collector, so a single hit means one was accepted and one refused.
  // Divided by the scale, x = 3.5 becomes 0.875, inside the unit half extent, and 4.5 becomes
  // 1.125, outside.
  EXPECT_EQ(points.mHits.size(), 1u);

  std::vector<Vec3> got, want;
  // The caller's scale is multiplied with the stored one per axis: (1, 3, 1) · (4, 1, 1) = (4, 3,
  // 1).
  wide.GetTrianglesForDebug(got, Vec3(1, 3, 1));
  box->GetTrianglesForDebug(want, Vec3(4, 3, 1));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_VEC3_BITS(got[i], want[i]);
}

TEST(PhysicsDecoratedShape, RotatedTranslatedBox) {
  Ref<Shape> box = new BoxShape(Vec3(2, 1, 1), 0.0f, 1000.0f);
  RotatedTranslatedShape placed(box.GetPtr(), Vec3(0, 5, 0), kQuarterTurnZ);
  // The long half extent 2 now lies along y, so y runs over 5 ± 2 and x over ±1.
  EXPECT_VEC3_NEAR(placed.GetLocalBounds().min, Vec3(-1, 3, -1), 1e-6f);
  EXPECT_VEC3_NEAR(placed.GetLocalBounds().max, Vec3(1, 7, 1), 1e-6f);
  EXPECT_VEC3_BITS(placed.GetCenterOfMass(), Vec3(0, 5, 0));
  EXPECT_EQ(placed.GetVolume(), box->GetVolume());
  EXPECT_EQ(placed.GetInnerRadius(), 1.0f);

  // The id is the creator's: a decorated shape pushes nothing.
  const RayCastResult hit = ClosestHit(placed, {Vec3(0, 0, 0), Vec3(0, 10, 0)}, SubShapeIDCreator(5, 3));
  EXPECT_NEAR(hit.mFraction, 0.3f, 1e-6f);
  EXPECT_EQ(hit.mSubShapeID2.GetValue(), 5u);
  // The point goes into the inner frame as (2, 0, 0), on the +x face, and that face's normal is
  // turned back to +y.
  EXPECT_VEC3_NEAR(placed.GetSurfaceNormal(SubShapeID(), Vec3(0, 7, 0)), Vec3(0, 1, 0), 1e-6f);

  // Turning swaps the moments about x and y; the mass stays.
  const MassProperties inner = box->GetMassProperties(), turned = placed.GetMassProperties();
  // With mass 16000 the inner moments are about 10667 for x and 26667 for y, far enough apart that
  // a missing turn would show.
  EXPECT_EQ(turned.mMass, inner.mMass);
  EXPECT_TRUE(Relative(turned.mInertia(0, 0), inner.mInertia(1, 1), 1e-6));
  EXPECT_TRUE(Relative(turned.mInertia(1, 1), inner.mInertia(0, 0), 1e-6));
  EXPECT_TRUE(Relative(turned.mInertia(2, 2), inner.mInertia(2, 2), 1e-6));
  // The inertia is taken about the centre of mass, so the position (0, 5, 0) must not leak into
  // the translation column.
  EXPECT_VEC3_BITS(turned.mInertia.GetColumn3(3), Vec3::sZero());
  EXPECT_EQ(turned.mInertia(3, 3), 1.0f);

  AllHitCollisionCollector<CollidePointResult> points;
  placed.CollidePoint(Vec3(0.5f, 6.5f, 0), SubShapeIDCreator(), points);  // inside only once turned
  placed.CollidePoint(Vec3(1.5f, 5, 0), SubShapeIDCreator(), points);     // inside only unturned
  EXPECT_EQ(points.mHits.size(), 1u);
}

TEST(PhysicsDecoratedShape, RotatedTranslatedRaysMatchTheInnerShape) {
  // Casting through the wrapper is casting the moved ray at the inner shape,
  // bit for bit, for every primitive kind that a body puts under it.
  const Ref<Shape> inners[] = {new BoxShape(Vec3(1, 2, 0.5f), 0.1f, 1000.0f), new SphereShape(0.7f),
                               new CapsuleShape(1.0f, 0.4f)};
  TestRandom random(31);
  for (const Ref<Shape>& inner : inners)
    for (int i = 0; i < 200; ++i) {
      const Vec3 position = random.InBox(3);
      const Quat rotation = random.Rotation();
      RotatedTranslatedShape placed(inner.GetPtr(), position, rotation);
      const Vec3 origin = random.InBox(6);
      // Doubling the direction places the target, a point near the shape's position, at fraction
      // 0.5, so that many rays meet the shape well before their end.
      const RayCast ray{origin, (position + random.InBox(1) - origin) * 2.0f};
      // The stored rotation is used because the constructor normalises it, and its bits may differ
      // from those of the argument. For a unit quaternion the conjugate is the inverse; the
      // direction is turned but not shifted.
      const Quat q = placed.GetRotation();
      const RayCast moved{q.Conjugated() * (ray.mOrigin - position), q.Conjugated() * ray.mDirection};
      const RayCastResult a = ClosestHit(placed, ray), b = ClosestHit(*inner, moved);
      EXPECT_EQ(physics_test::Bits(a.mFraction), physics_test::Bits(b.mFraction));
    }
}

TEST(PhysicsDecoratedShape, RotatedTranslatedScaleRules) {
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  RotatedTranslatedShape turned(box.GetPtr(), Vec3(1, 0, 0), kQuarterTurnZ);
  RotatedTranslatedShape moved(box.GetPtr(), Vec3(1, 0, 0), Quat::sIdentity());
  EXPECT_TRUE(moved.IsValidScale(Vec3(1, 2, 1)));
  // Under a quarter turn the wrapper demands equal magnitudes on all axes, while the signs may
  // differ, as (-2, 2, 2) shows. Without a turn the scale goes to the box, which takes (1, 2, 1)
  // but not a zero.
  EXPECT_FALSE(turned.IsValidScale(Vec3(1, 2, 1)));
  EXPECT_TRUE(turned.IsValidScale(Vec3(2, 2, 2)));
  EXPECT_TRUE(turned.IsValidScale(Vec3(-2, 2, 2)));
  EXPECT_FALSE(moved.IsValidScale(Vec3(1, 0, 1)));
  EXPECT_VEC3_BITS(turned.MakeScaleValid(Vec3(1, 2, 1)), Vec3(2, 2, 2));
  // The largest magnitude, 2, is used on every axis, which also removes the zero; here the result
  // is negative throughout.
  EXPECT_VEC3_BITS(turned.MakeScaleValid(Vec3(-1, 2, 0)), Vec3(-2, -2, -2));
  EXPECT_VEC3_BITS(moved.MakeScaleValid(Vec3(1, 2, 1)), Vec3(1, 2, 1));
  // Unturned, the inner shape still has its say.
  RotatedTranslatedShape ball(new SphereShape(1.0f), Vec3(0, 1, 0), Quat::sIdentity());
  EXPECT_FALSE(ball.IsValidScale(Vec3(1, 2, 1)));
  EXPECT_VEC3_BITS(ball.MakeScaleValid(Vec3(1, 2, 1)), Vec3(2, 2, 2));
}

TEST(PhysicsDecoratedShape, RotationIsStoredNormalised) {
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  // A zero quaternion has no direction to normalise, so it must become the identity instead of
  // NaN.
  EXPECT_QUAT_BITS(RotatedTranslatedShape(box.GetPtr(), Vec3(), Quat(0, 0, 0, 0)).GetRotation(), Quat(0, 0, 0, 1));
  EXPECT_QUAT_BITS(RotatedTranslatedShape(box.GetPtr(), Vec3(), Quat(0, 0, 0, 2)).GetRotation(), Quat(0, 0, 0, 1));
}

TEST(PhysicsDecoratedShape, ContentHashes) {
  Ref<Shape> box = new BoxShape(Vec3(1, 2, 3), 0.0f, 1000.0f);
  const auto hash = [&](const Quat& q) { return RotatedTranslatedShape(box.GetPtr(), Vec3(1, 2, 3), q).GetContentHash(); };
  const float s = 0.5f;
  // Each pair differs just by exchanging y and z, so a hash that left out one component or ignored
  // their order would collide.
  EXPECT_NE(hash(Quat(s, s, 0, s)), hash(Quat(s, 0, s, s)));  // y against z
  EXPECT_NE(hash(Quat(0, s, 0, s)), hash(Quat(0, 0, s, s)));
  // Negative and positive zero are equal as numbers but differ in their bits, so the sign of zero
  // must be removed before hashing.
  EXPECT_EQ(hash(Quat(0, 0, 0, 1)), hash(Quat(-0.0f, 0, -0.0f, 1)));

  // The inner shape's hash counts: another box, another hash.
  Ref<Shape> other = new BoxShape(Vec3(1, 2, 4), 0.0f, 1000.0f);
  EXPECT_NE(ScaledShape(box.GetPtr(), Vec3(1, 1, 1)).GetContentHash(),
            ScaledShape(other.GetPtr(), Vec3(1, 1, 1)).GetContentHash());
  EXPECT_NE(ScaledShape(box.GetPtr(), Vec3(1, 1, 2)).GetContentHash(),
            ScaledShape(box.GetPtr(), Vec3(1, 2, 1)).GetContentHash());
  EXPECT_EQ(OffsetCenterOfMassShape(box.GetPtr(), Vec3(0, -0.0f, 0)).GetContentHash(),
            OffsetCenterOfMassShape(box.GetPtr(), Vec3(0, 0, 0)).GetContentHash());
  // Pinned, so a change of field order or seed shows.
  EXPECT_EQ(ScaledShape(box.GetPtr(), Vec3(2, 2, 2)).GetContentHash(), 0x3c005b09efac3a06ull);
  EXPECT_EQ(RotatedTranslatedShape(box.GetPtr(), Vec3(0, 5, 0), kQuarterTurnZ).GetContentHash(), 0xefdff91b3d69f283ull);
  EXPECT_EQ(OffsetCenterOfMassShape(box.GetPtr(), Vec3(0, 1, 0)).GetContentHash(), 0x153322fb18033cd4ull);
}

TEST(PhysicsDecoratedShape, OffsetCentreOfMass) {
  Ref<Shape> sphere = new SphereShape(1.0f);
  OffsetCenterOfMassShape offset(sphere.GetPtr(), Vec3(0, 1, 0));
  EXPECT_VEC3_BITS(offset.GetCenterOfMass(), Vec3(0, 1, 0));
  EXPECT_VEC3_BITS(offset.GetLocalBounds().min, sphere->GetLocalBounds().min);
  EXPECT_VEC3_BITS(offset.GetLocalBounds().max, sphere->GetLocalBounds().max);
  EXPECT_EQ(offset.GetVolume(), sphere->GetVolume());
  EXPECT_EQ(offset.GetInnerRadius(), sphere->GetInnerRadius());
  // Only the reported centre moves. The inertia is passed on bit for bit, with no term added for
  // the shift.
  EXPECT_MAT44_BITS(offset.GetMassProperties().mInertia, sphere->GetMassProperties().mInertia);
  EXPECT_EQ(offset.GetMassProperties().mMass, sphere->GetMassProperties().mMass);
  EXPECT_EQ(ClosestHit(offset, {Vec3(-3, 0, 0), Vec3(6, 0, 0)}).mFraction, 1.0f / 3.0f);
  // The scale goes to the sphere unchanged, so the sphere's rule holds.
  EXPECT_FALSE(offset.IsValidScale(Vec3(1, 2, 1)));
  EXPECT_VEC3_BITS(offset.MakeScaleValid(Vec3(1, 2, 1)), Vec3(2, 2, 2));
}

TEST(PhysicsDecoratedShape, WhatPassesThrough) {
  Ref<PhysicsMaterial> ice = new PhysicsMaterial("ice", 4, MaterialCoefficients(), Color::sWhite());
  Ref<BoxShape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  box->SetMaterial(ice.GetPtr());
  // A value other than 0, so that an inner value leaking through the wrapper would be noticed
  // below.
  box->SetUserData(5);

  const Ref<Shape> decorated[] = {new ScaledShape(box.GetPtr(), Vec3(2, 2, 2)),
                                  new RotatedTranslatedShape(box.GetPtr(), Vec3(0, 1, 0), kQuarterTurnZ),
                                  new OffsetCenterOfMassShape(box.GetPtr(), Vec3(0, 1, 0))};
  for (const Ref<Shape>& d : decorated) {
    SCOPED_TRACE(ShapeSubTypeName(d->GetSubType()));
    EXPECT_EQ(d->GetType(), EShapeType::Decorated);
    EXPECT_EQ(d->GetSubShapeIDBitsRecursive(), 0u);
    EXPECT_EQ(d->GetMaterial(SubShapeID()), ice.GetPtr());
    // User data is the wrapper's own, not the inner shape's.
    EXPECT_EQ(d->GetSubShapeUserData(SubShapeID()), 0u);
    d->SetUserData(99);
    EXPECT_EQ(d->GetSubShapeUserData(SubShapeID()), 99u);

    // The state is the header alone; the inner shape is not written.
    const std::vector<uint8_t> state = BinaryState(*d);
    // Six header bytes, the last of them the sub type, are followed by eight bytes of user data
    // with the lowest byte first, so 99 appears at index 6.
    ASSERT_EQ(state.size(), 14u);
    const uint8_t header[6] = {0x00, 0x03, 0x00, 0x00, 0x02, uint8_t(d->GetSubType())};
    EXPECT_EQ(std::memcmp(state.data(), header, 6), 0);
    EXPECT_EQ(state[6], 99);
    const Shape::Stats stats = d->GetStats();
    // The statistics cover the wrapper alone: the inner box adds neither bytes, triangles nor a
    // second shape.
    EXPECT_EQ(stats.mSizeBytes, 0u);
    EXPECT_EQ(stats.mNumTriangles, 0u);
    EXPECT_EQ(stats.mNumShapes, 1u);
  }
  // The scaled shape with user data 1, byte for byte.
  ScaledShape scaled(box.GetPtr(), Vec3(1, 1, 1));
  scaled.SetUserData(1);
  EXPECT_EQ(BinaryState(scaled), (std::vector<uint8_t>{0x00, 0x03, 0x00, 0x00, 0x02, 0x0B, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PhysicsDecoratedShape, ReleasesTheInnerShape) {
  Ref<Shape> sphere = new SphereShape(1.0f);
  {
    Ref<Shape> scaled = new ScaledShape(sphere.GetPtr(), Vec3(2, 2, 2));
    // One reference is the local variable, the other is held by the wrapper and must go when the
    // wrapper is destroyed at the end of the block.
    EXPECT_EQ(sphere->GetRefCount(), 2u);
  }
  EXPECT_EQ(sphere->GetRefCount(), 1u);
}

TEST(PhysicsDecoratedShape, RotatedTranslatedTriangles) {
  Ref<Shape> box = new BoxShape(Vec3(1, 2, 3), 0.0f, 1000.0f);
  RotatedTranslatedShape placed(box.GetPtr(), Vec3(1, 2, 3), kQuarterTurnZ);
  std::vector<Vec3> inner, got;
  box->GetTrianglesForDebug(inner, Vec3(1, 1, 1));
  placed.GetTrianglesForDebug(got, Vec3(2, 1, -1));
  ASSERT_EQ(got.size(), inner.size());
  // The order is turn, move, then scale. The point (1, 2, 3) turns to (-2, 1, 3), moves to (-1, 3,
  // 6) and scales to (-2, 3, -6). Corners keep their index even under the mirroring scale, so the
  // winding is not reversed.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_VEC3_BITS(got[i], (placed.GetRotation() * inner[i] + Vec3(1, 2, 3)) * Vec3(2, 1, -1));
}
