// The shape base: sub-shape ids, materials, mass properties, scale rules, state
// header and hash.
#include "physics/shapes/Shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

// A shape that hashes one float of its own after the base seed.
class OneFloatShape : public PlainShape {
 public:
  explicit OneFloatShape(float value) : PlainShape(EShapeType::Convex, EShapeSubType::Sphere), mValue(value) {}
  uint64_t GetContentHash() const override {
    ShapeHasher h(GetSubType());
    h.Float(mValue);
    return h.Value();
  }
  float mValue;
};

MassProperties BoxMass(float mass, const Vec3& inertiaDiagonal) {
  MassProperties m;
  m.mMass = mass;
  m.mInertia = Mat44::sScale(inertiaDiagonal);
  return m;
}

}  // namespace

TEST(PhysicsShape, SubTypeNames) {
  const struct {
    int value;
    const char* name;
  } cases[] = {{0, "Sphere"},         {1, "Box"},         {7, "ConvexHull"},          {8, "StaticCompound"},
               {10, "RotatedTranslated"}, {12, "OffsetCenterOfMass"}, {16, "Empty"}, {17, "?"}, {255, "?"}};
  for (const auto& c : cases) EXPECT_STREQ(ShapeSubTypeName(EShapeSubType(c.value)), c.name) << c.value;
}

TEST(PhysicsShape, SubShapeIDPushes) {
  const SubShapeIDCreator zero(0, 0);
  const SubShapeIDCreator five = zero.PushID(5, 3);
  EXPECT_EQ(five.GetID().GetValue(), 5u);
  EXPECT_EQ(five.GetNumBitsWritten(), 3u);
  EXPECT_EQ(five.PushID(2, 2).GetID().GetValue(), 21u);
  EXPECT_EQ(five.PushID(2, 2).GetNumBitsWritten(), 5u);
  // Indices wider than their bits are masked.
  EXPECT_EQ(zero.PushID(0xFF, 3).GetID().GetValue(), 7u);

  const SubShapeIDCreator fresh;
  EXPECT_TRUE(fresh.GetID().IsEmpty());
  EXPECT_EQ(fresh.PushID(5, 3).GetID().GetValue(), 0xFFFFFFFDu);
  EXPECT_EQ(fresh.PushID(0x12345678, 32).GetID().GetValue(), 0x12345678u);
  EXPECT_EQ(fresh.PushID(0x12345678, 40).GetID().GetValue(), 0x12345678u);

  // Forty bits of pushes: the fifth byte has no room left and is dropped;
  // the shifts stay defined (UBSan halts on a shift by 32 or more).
  SubShapeIDCreator c(0, 0);
  for (uint32_t i = 1; i <= 5; ++i) c = c.PushID(0x10 + i, 8);
  EXPECT_EQ(c.GetID().GetValue(), 0x14131211u);
  EXPECT_EQ(c.GetNumBitsWritten(), 40u);
  // A push straddling bit 31 keeps the bits that fit.
  EXPECT_EQ(SubShapeIDCreator(0, 30).PushID(0xF, 4).GetID().GetValue(), 0xC0000000u);
  EXPECT_EQ(SubShapeIDCreator(0, 0xFFFFFFF0u).PushID(1, 0x20).GetNumBitsWritten(), 0xFFFFFFFFu);
}

TEST(PhysicsShape, SubShapeIDPopsWhatWasPushed) {
  const SubShapeIDCreator c = SubShapeIDCreator().PushID(5, 3).PushID(2, 2);
  SubShapeID rest;
  EXPECT_EQ(c.GetID().PopID(3, rest), 5u);
  EXPECT_EQ(rest.GetValue(), 0xFFFFFFFEu);  // 2 in the low bits, ones above
  SubShapeID last;
  EXPECT_EQ(rest.PopID(2, last), 2u);
  EXPECT_TRUE(last.IsEmpty());

  EXPECT_EQ(SubShapeID(0x1234).PopID(0, rest), 0u);
  EXPECT_EQ(rest.GetValue(), 0x1234u);
  EXPECT_EQ(SubShapeID(0x1234).PopID(32, rest), 0x1234u);
  EXPECT_TRUE(rest.IsEmpty());
  EXPECT_EQ(SubShapeID(0x1234).PopID(45, rest), 0x1234u);
}

TEST(PhysicsShape, MaterialCombination) {
  MaterialPairTable table;
  const MaterialCoefficients defaults = table.Combine(nullptr, nullptr);
  const float expectDefault[] = {0.6f, 0.4f, 0.05f, 0.02f, 0, 0, 0};
  const float* got = &defaults.mStaticFriction;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Bits(got[i]), Bits(expectDefault[i])) << i;

  Ref<PhysicsMaterial> seven = new PhysicsMaterial("seven", 7, {0.9f, 0.5f, 0.1f, 0.01f, 0.2f, 0.3f, 0.4f}, Color(0xFF0000FFu));
  Ref<PhysicsMaterial> three = new PhysicsMaterial("three", 3, {0.4f, 0.2f, 0.05f, 0.02f, 0.8f, 0.3f, 0.1f}, Color(0xFF00FF00u));
  const float expect[] = {0.6f, 0.316228f, 0.1f, 0.01f, 0.4f, 0.3f, 0.4f};
  for (const auto& c : {table.Combine(seven.GetPtr(), three.GetPtr()), table.Combine(three.GetPtr(), seven.GetPtr())}) {
    const float* v = &c.mStaticFriction;
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(v[i], expect[i], 1e-6f) << i;
  }
  EXPECT_EQ(table.Combine(seven.GetPtr(), three.GetPtr()), table.Combine(three.GetPtr(), seven.GetPtr()));

  // An entry is keyed by the ordered pair; the first match wins.
  const MaterialCoefficients stored{1, 2, 3, 4, 5, 6, 7};
  table.mEntries.push_back({7, 3, MaterialCoefficients{9, 9, 9, 9, 9, 9, 9}});  // never matches: not ordered
  table.mEntries.push_back({3, 7, stored});
  table.mEntries.push_back({3, 7, MaterialCoefficients{8, 8, 8, 8, 8, 8, 8}});
  EXPECT_EQ(table.Combine(seven.GetPtr(), three.GetPtr()), stored);
  EXPECT_EQ(table.Combine(three.GetPtr(), seven.GetPtr()), stored);
  // A null material is the default one, id 0.
  table.mEntries.push_back({0, 3, MaterialCoefficients{0.5f, 0.5f, 0, 0, 0, 0, 0}});
  EXPECT_EQ(table.Combine(nullptr, three.GetPtr()).mStaticFriction, 0.5f);
}

TEST(PhysicsShape, DefaultMaterialIsPermanent) {
  PhysicsMaterial* d = PhysicsMaterial::sDefault();
  EXPECT_EQ(d, PhysicsMaterial::sDefault());
  EXPECT_EQ(d->GetName(), "default");
  EXPECT_EQ(d->GetID(), 0u);
  EXPECT_EQ(d->GetDebugColor().value, 0xFFCCCCCCu);
  const uint32_t before = d->GetRefCount();
  EXPECT_GE(before, 1u);
  { Ref<PhysicsMaterial> held = d; }  // dropping the last user reference must not delete it
  EXPECT_EQ(d->GetRefCount(), before);
  EXPECT_EQ(d->GetName(), "default");
}

TEST(PhysicsShape, ConvexShapeMaterialAndRelease) {
  Ref<PhysicsMaterial> m = new PhysicsMaterial("rubber", 4, MaterialCoefficients{}, Color(0xFF123456u));
  {
    Ref<TestSphere> s = new TestSphere(1.0f);
    EXPECT_EQ(s->GetMaterial(SubShapeID()), PhysicsMaterial::sDefault());
    EXPECT_EQ(s->GetAssignedMaterial(), nullptr);
    s->SetMaterial(m.GetPtr());
    EXPECT_EQ(s->GetMaterial(SubShapeID()), m.GetPtr());
    EXPECT_EQ(m->GetRefCount(), 2u);
  }
  EXPECT_EQ(m->GetRefCount(), 1u);
}

TEST(PhysicsShape, MassScaling) {
  // A half-0.5 box at density 1000: mass 1000, moments 1000 / 6.
  const float moment = 1000.0f / 6.0f;
  MassProperties m = BoxMass(1000, Vec3::sReplicate(moment));
  m.Scale(Vec3(2, 1, 1));
  EXPECT_FLOAT_EQ(m.mMass, 2000);
  EXPECT_VEC3_NEAR(Vec3(m.mInertia(0, 0), m.mInertia(1, 1), m.mInertia(2, 2)), Vec3(333.333f, 833.333f, 833.333f), 1e-3f);
  EXPECT_EQ(m.mInertia(3, 3), 1.0f);
  EXPECT_EQ(m.mInertia(0, 3), 0.0f);
  EXPECT_EQ(m.mInertia(3, 0), 0.0f);

  m = BoxMass(1000, Vec3::sReplicate(moment));
  m.Scale(Vec3(2, 2, 2));
  EXPECT_FLOAT_EQ(m.mMass, 8000);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(m.mInertia(i, i), moment * 32);

  // Mirroring x flips the two products of inertia that involve x.
  MassProperties p = BoxMass(10, Vec3(4, 5, 6));
  p.mInertia(0, 1) = p.mInertia(1, 0) = 0.5f;
  p.mInertia(0, 2) = p.mInertia(2, 0) = -0.25f;
  p.mInertia(1, 2) = p.mInertia(2, 1) = 0.125f;
  MassProperties q = p;
  q.Scale(Vec3(-1, 1, 1));
  EXPECT_EQ(q.mMass, 10.0f);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(q.mInertia(i, i), p.mInertia(i, i));
  EXPECT_FLOAT_EQ(q.mInertia(0, 1), -0.5f);
  EXPECT_FLOAT_EQ(q.mInertia(1, 0), -0.5f);
  EXPECT_FLOAT_EQ(q.mInertia(0, 2), 0.25f);
  EXPECT_FLOAT_EQ(q.mInertia(1, 2), 0.125f);
}

TEST(PhysicsShape, PrincipalMoments) {
  MassProperties m;
  const float a[3][3] = {{2, 1, 0}, {1, 2, 0}, {0, 0, 3}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.mInertia(r, c) = a[r][c];
  Mat44 rotation;
  Vec3 moments;
  EXPECT_TRUE(m.DecomposePrincipalMomentsOfInertia(rotation, moments));
  EXPECT_VEC3_NEAR(moments, Vec3(1, 3, 3), 1e-6f);
  EXPECT_VEC3_NEAR(rotation.GetColumn3(0), Vec3(0.707107f, -0.707107f, 0), 1e-6f);
  EXPECT_VEC3_NEAR(rotation.GetColumn3(1), Vec3(0.707107f, 0.707107f, 0), 1e-6f);
  EXPECT_VEC3_NEAR(rotation.GetColumn3(2), Vec3(0, 0, 1), 1e-6f);
  EXPECT_VEC3_BITS(rotation.GetColumn3(3), Vec3(0, 0, 0));
  EXPECT_EQ(rotation(3, 3), 1.0f);

  // A diagonal inertia comes back as it is, with the identity.
  const MassProperties diagonal = BoxMass(1, Vec3(5, 7, 2));
  EXPECT_TRUE(diagonal.DecomposePrincipalMomentsOfInertia(rotation, moments));
  EXPECT_MAT44_BITS(rotation, Mat44::sIdentity());
  EXPECT_VEC3_BITS(moments, Vec3(5, 7, 2));

  // All zero: nothing to rotate, nothing divided by zero.
  MassProperties empty;
  EXPECT_TRUE(empty.DecomposePrincipalMomentsOfInertia(rotation, moments));
  EXPECT_MAT44_BITS(rotation, Mat44::sIdentity());
  EXPECT_VEC3_BITS(moments, Vec3(0, 0, 0));
}

TEST(PhysicsShape, PrincipalMomentsOfASmallRotatedBody) {
  // A 1 mm box at density 1000 (moments about 1.7e-13, unequal), turned
  // about a skew axis: its products of inertia are far below the absolute
  // thresholds, yet they must be rotated away like a large body's.
  const float s = 0.001f;
  const float mass = s * s * s * 1000.0f * 2.0f;
  const Vec3 diag(mass * (4 + 9) * s * s / 12, mass * (1 + 9) * s * s / 12, mass * (1 + 4) * s * s / 12);
  const Mat44 r = Mat44::sRotation(Quat(0.3f, 0.5f, 0.1f, 0.8f).Normalized());
  MassProperties m;
  m.mMass = mass;
  m.mInertia = r * Mat44::sScale(diag) * r.Transposed3x3();
  m.mInertia(3, 3) = 1.0f;
  ASSERT_GT(std::fabs(m.mInertia(0, 1)), 1e-3f * diag.x);

  Mat44 rotation;
  Vec3 moments;
  m.DecomposePrincipalMomentsOfInertia(rotation, moments);
  // The moments are the box's own, in some order.
  float got[3] = {moments.x, moments.y, moments.z}, want[3] = {diag.x, diag.y, diag.z};
  std::sort(got, got + 3);
  std::sort(want, want + 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i] / want[i], 1.0f, 1e-4f) << i;
  // And Vᵀ I V is diagonal.
  const Mat44 d = rotation.Transposed3x3() * m.mInertia * rotation;
  EXPECT_LT(std::fabs(d(0, 1)), 1e-5f * diag.z);
  EXPECT_LT(std::fabs(d(0, 2)), 1e-5f * diag.z);
  EXPECT_LT(std::fabs(d(1, 2)), 1e-5f * diag.z);
}

TEST(PhysicsShape, ScaleRules) {
  const PlainShape shape(EShapeType::Convex, EShapeSubType::Box);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(shape.IsValidScale(Vec3(1, 0, 1)));
  EXPECT_FALSE(shape.IsValidScale(Vec3(1, inf, 1)));
  EXPECT_FALSE(shape.IsValidScale(Vec3(nan, 1, 1)));
  EXPECT_FALSE(shape.IsValidScale(Vec3(1, 1, -0.0f)));
  EXPECT_TRUE(shape.IsValidScale(Vec3(-2, 1, 0.5f)));

  // The nearest accepted scale: bad components become 1, good ones stay.
  const struct {
    Vec3 in, out;
  } cases[] = {{Vec3(-2, 1, 0.5f), Vec3(-2, 1, 0.5f)}, {Vec3(0, 3, -0.0f), Vec3(1, 3, 1)},
               {Vec3(inf, -inf, nan), Vec3(1, 1, 1)},  {Vec3(1e-30f, 2, 2), Vec3(1e-30f, 2, 2)}};
  for (const auto& c : cases) {
    const Vec3 made = shape.MakeScaleValid(c.in);
    EXPECT_VEC3_BITS(made, c.out);
    EXPECT_TRUE(shape.IsValidScale(made));
  }
}

TEST(PhysicsShape, BinaryStateHeader) {
  PlainShape scaled(EShapeType::Decorated, EShapeSubType::Scaled);
  scaled.SetUserData(1);
  StreamOutBuffer out;
  scaled.SaveBinaryState(out);
  const std::vector<uint8_t> expect = {0x00, 0x03, 0x00, 0x00, 0x02, 0x0B, 0x01, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(out.GetData(), expect);
  EXPECT_EQ(scaled.GetSubShapeUserData(SubShapeID(7)), 1u);

  PlainShape other(EShapeType::Mesh, EShapeSubType::Mesh);
  other.SetUserData(0x0102030405060708ull);
  StreamOutBuffer out2;
  other.SaveBinaryState(out2);
  const std::vector<uint8_t> expect2 = {0x00, 0x03, 0x00, 0x00, 0x03, 0x0D, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(out2.GetData(), expect2);
}

TEST(PhysicsShape, ContentHash) {
  EXPECT_EQ(PlainShape(EShapeType::Convex, EShapeSubType::Sphere).GetContentHash(), 0x4d25767f9dce13f5ull);
  EXPECT_EQ(ShapeHasher(EShapeSubType::Sphere).Value(), 0x4d25767f9dce13f5ull);
  EXPECT_NE(PlainShape(EShapeType::Convex, EShapeSubType::Box).GetContentHash(), 0x4d25767f9dce13f5ull);
  // -0.0 hashes as +0.0; other values do not collide with it.
  EXPECT_EQ(OneFloatShape(-0.0f).GetContentHash(), OneFloatShape(0.0f).GetContentHash());
  EXPECT_NE(OneFloatShape(1.0f).GetContentHash(), OneFloatShape(0.0f).GetContentHash());
  // Floats go in as their four little-endian bytes after the seed.
  ShapeHasher h(EShapeSubType::Sphere);
  h.Float(1.0f);
  mvl::Fnv1a64 raw(mvl::kFnvPublishedBasis);
  raw.u32(0);
  raw.u32(0x3F800000u);
  EXPECT_EQ(h.Value(), raw.value());
  // A child continues the hash as its own 64-bit hash, little-endian.
  const OneFloatShape child(2.5f);
  ShapeHasher parent(EShapeSubType::Scaled);
  parent.Child(child);
  mvl::Fnv1a64 rawParent(mvl::kFnvPublishedBasis);
  rawParent.u32(11);
  rawParent.u64(child.GetContentHash());
  EXPECT_EQ(parent.Value(), rawParent.value());
}

TEST(PhysicsShape, BaseBehaviour) {
  const PlainShape shape(EShapeType::Convex, EShapeSubType::Box);
  EXPECT_VEC3_BITS(shape.GetCenterOfMass(), Vec3(0, 0, 0));
  EXPECT_EQ(shape.GetSubShapeIDBitsRecursive(), 0u);
  EXPECT_EQ(shape.GetConvexRadiusForDebug(), 0.0f);
  EXPECT_EQ(shape.GetMaterial(SubShapeID()), PhysicsMaterial::sDefault());
  EXPECT_EQ(shape.GetUserData(), 0u);
  const Shape::Stats stats = shape.GetStats();
  EXPECT_EQ(stats.mSizeBytes, 0u);
  EXPECT_EQ(stats.mNumTriangles, 0u);
  EXPECT_EQ(stats.mNumShapes, 1u);
  std::vector<Vec3> edges = {Vec3(1, 2, 3)};
  shape.GetActiveEdgesForDebug(edges, Vec3(1, 1, 1));
  EXPECT_TRUE(edges.empty());

  // Bounds: scaled per axis with each axis re-sorted, then transformed.
  const AABox b = shape.GetWorldSpaceBounds(Mat44::sTranslation(Vec3(10, 0, 0)), Vec3(-2, 1, 0.5f));
  EXPECT_VEC3_BITS(b.min, Vec3(8, -2, -1.5f));
  EXPECT_VEC3_BITS(b.max, Vec3(12, 2, 1.5f));

  const TestSphere sphere(0.25f);
  EXPECT_EQ(sphere.GetConvexRadiusForDebug(), 0.25f);
  EXPECT_EQ(sphere.GetDensity(), 1000.0f);
  EXPECT_EQ(sphere.GetType(), EShapeType::Convex);
  EXPECT_EQ(sphere.GetPolyhedron(), nullptr);
}

TEST(PhysicsShape, RayQueryRecords) {
  const RayCastResult fresh;
  EXPECT_EQ(Bits(fresh.mFraction), 0x3F800008u);
  EXPECT_EQ(fresh.mBodyID, 0xFFFFFFFFu);
  EXPECT_TRUE(fresh.mSubShapeID2.IsEmpty());
  const CollidePointResult point;
  EXPECT_EQ(point.mBodyID, 0xFFFFFFFFu);
  EXPECT_TRUE(point.mSubShapeID2.IsEmpty());

  // A ray that just reaches the surface at fraction 1 still hits a fresh result.
  const TestBox box(Vec3(1, 1, 1));
  RayCastResult hit;
  ASSERT_TRUE(box.CastRay(RayCast{Vec3(-3, 0, 0), Vec3(2, 0, 0)}, SubShapeIDCreator(), hit));
  EXPECT_NEAR(hit.mFraction, 1.0f, 1e-4f);
}

TEST(PhysicsShape, Collectors) {
  AllHitCollisionCollector<RayCastResult> all;
  EXPECT_EQ(Bits(all.GetEarlyOutFraction()), 0x7149F2CAu);
  EXPECT_FALSE(all.ShouldEarlyOut());
  all.ForceEarlyOut();
  all.UpdateEarlyOutFraction(0.5f);
  all.AddHit(RayCastResult{0.7f, 1, SubShapeID(2)});
  all.AddHit(RayCastResult{0.2f, 3, SubShapeID(4)});
  ASSERT_EQ(all.mHits.size(), 2u);
  EXPECT_EQ(all.mHits[1].mBodyID, 3u);
  EXPECT_EQ(all.GetEarlyOutFraction(), 0.5f);  // the all-hit collector never lowers it
  all.Reset();
  EXPECT_TRUE(all.mHits.empty());
  EXPECT_FALSE(all.ShouldEarlyOut());
  EXPECT_EQ(Bits(all.GetEarlyOutFraction()), 0x7149F2CAu);

  // The closest hit: ties go to the lower body id, then the lower sub-shape
  // id, as unsigned values, whatever the order of the reports.
  const RayCastResult hits[] = {{0.5f, 9, SubShapeID(1)}, {0.5f, 4, SubShapeID(0xFFFFFFF0u)},
                                {0.5f, 4, SubShapeID(3)}, {0.6f, 0, SubShapeID(0)}, {0.5f, 0x80000000u, SubShapeID(0)}};
  const int orders[][5] = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}};
  for (const auto& order : orders) {
    ClosestHitCollisionCollector<RayCastResult> closest;
    EXPECT_FALSE(closest.HadHit());
    for (int i : order) closest.AddHit(hits[i]);
    ASSERT_TRUE(closest.HadHit());
    EXPECT_EQ(closest.GetHit().mBodyID, 4u);
    EXPECT_EQ(closest.GetHit().mSubShapeID2.GetValue(), 3u);
    EXPECT_EQ(closest.GetEarlyOutFraction(), 0.5f);
  }

  // A NaN is never kept, first or later: kept first, it would become the
  // early-out fraction and every later hit would compare false against it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ClosestHitCollisionCollector<RayCastResult> closest;
  closest.AddHit(RayCastResult{nan, 0, SubShapeID(0)});
  EXPECT_FALSE(closest.HadHit());
  EXPECT_EQ(Bits(closest.GetEarlyOutFraction()), 0x7149F2CAu);
  closest.AddHit(RayCastResult{0.5f, 1, SubShapeID(1)});
  closest.AddHit(RayCastResult{nan, 0, SubShapeID(0)});
  EXPECT_EQ(closest.GetHit().mFraction, 0.5f);
  closest.AddHit(RayCastResult{0.25f, 7, SubShapeID(1)});
  EXPECT_EQ(closest.GetHit().mBodyID, 7u);
  closest.SetContext(12);
  closest.Reset();
  EXPECT_FALSE(closest.HadHit());
  EXPECT_EQ(Bits(closest.GetEarlyOutFraction()), 0x7149F2CAu);
  EXPECT_EQ(closest.GetContext(), 12u);

  // Shapes copy the context into their hits and respect the early-out fraction.
  const TestBox box(Vec3(1, 1, 1));
  AllHitCollisionCollector<RayCastResult> rays;
  rays.SetContext(42);
  box.CastRay(RayCast{Vec3(-3, 0, 0), Vec3(4, 0, 0)}, RayCastSettings(), SubShapeIDCreator(0, 0), rays);
  ASSERT_EQ(rays.mHits.size(), 1u);
  EXPECT_EQ(rays.mHits[0].mBodyID, 42u);
  EXPECT_EQ(rays.mHits[0].mSubShapeID2.GetValue(), 0u);
  EXPECT_NEAR(rays.mHits[0].mFraction, 0.5f, 1e-4f);
  rays.Reset();
  rays.UpdateEarlyOutFraction(0.4f);
  box.CastRay(RayCast{Vec3(-3, 0, 0), Vec3(4, 0, 0)}, RayCastSettings(), SubShapeIDCreator(0, 0), rays);
  EXPECT_TRUE(rays.mHits.empty());
}
