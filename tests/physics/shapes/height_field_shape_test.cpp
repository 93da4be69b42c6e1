// The height field shape: creation and its refusals, the cell and triangle
// numbering, holes, bounds, SetHeights, rays on flat and sloped fields, the
// per-id lookups, state and hash, and random fields with holes and mirroring
// scales against brute force over every triangle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "physics/shapes/HeightFieldShape.h"
#include "tests/physics/height_field_oracle.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

constexpr float kHole = HeightFieldShape::kHole;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

Ref<HeightFieldShape> Make(const std::vector<float>& samples, uint32_t n, const Vec3& offset = Vec3(),
                           const Vec3& scale = Vec3(1, 1, 1)) {
  const Result<Ref<Shape>> r = HeightFieldShape::sCreate(samples, n, offset, scale);
  EXPECT_TRUE(r.IsValid()) << r.GetMessage();
  return Ref<HeightFieldShape>(static_cast<HeightFieldShape*>(r.Get().GetPtr()));
}

// A field of n × n samples whose height is f(x, z).
template <class F>
Ref<HeightFieldShape> MakeOf(uint32_t n, F f, const Vec3& offset = Vec3(), const Vec3& scale = Vec3(1, 1, 1)) {
  std::vector<float> samples(size_t(n) * n);
  for (uint32_t z = 0; z < n; ++z)
    for (uint32_t x = 0; x < n; ++x) samples[size_t(z) * n + x] = f(x, z);
  return Make(samples, n, offset, scale);
}

std::vector<TriangleHit> Collect(const HeightFieldShape& field, const AABox& box) {
  std::vector<TriangleHit> out;
  field.CollectTriangles(box, out);
  return out;
}

std::vector<uint32_t> Indices(const std::vector<TriangleHit>& hits) {
  std::vector<uint32_t> out;
  for (const TriangleHit& t : hits) out.push_back(t.mSubShapeIndex);
  return out;
}

const AABox kEverything(Vec3::sReplicate(-1e9f), Vec3::sReplicate(1e9f));

std::vector<TriangleHit> AllTriangles(const HeightFieldShape& f) {
  return BruteForceTriangles(f, AABox(Vec3::sReplicate(-kInf), Vec3::sReplicate(kInf)));
}

struct Hit {
  bool hit = false;
  float fraction = 1.000001f;
  uint32_t index = 0;
};

Hit Cast(const HeightFieldShape& f, const RayCast& ray) {
  RayCastResult r;
  Hit h;
  h.hit = f.CastRay(ray, SubShapeIDCreator(), r);
  h.fraction = r.mFraction;
  // The default creator is all ones; the index sits in the low bits.
  const uint32_t mask = (1u << f.GetSubShapeIDBitsRecursive()) - 1u;
  if (h.hit) {
    EXPECT_EQ(r.mSubShapeID2.GetValue() & ~mask, ~mask);
    h.index = r.mSubShapeID2.GetValue() & mask;
  }
  return h;
}

}  // namespace

TEST(PhysicsHeightField, CreationRefusals) {
  const std::vector<float> nine(9, 0.0f);
  const struct {
    std::vector<float> samples;
    uint32_t n;
    Vec3 scale;
    const char* message;
  } cases[] = {
      {nine, 0, Vec3(1, 1, 1), "HeightField braucht mindestens 2x2 Samples"},
      {nine, 1, Vec3(1, 1, 1), "HeightField braucht mindestens 2x2 Samples"},
      {std::vector<float>(8, 0.0f), 3, Vec3(1, 1, 1), "zu wenige Samples"},
      {{}, 2, Vec3(1, 1, 1), "zu wenige Samples"},
      // Past 46340 the sub-shape indices outgrow 32 bits; 65536 would also
      // wrap n · n to 0 in 32 bits and pass the sample count with none.
      {{}, 46341, Vec3(1, 1, 1), ErrorString(EError::InvalidArgument)},
      {{}, 65536, Vec3(1, 1, 1), ErrorString(EError::InvalidArgument)},
      {nine, 3, Vec3(0, 1, 1), "Scale mit 0"},
      {nine, 3, Vec3(1, -0.0f, 1), "Scale mit 0"},
      {nine, 3, Vec3(1, 1, 0), "Scale mit 0"},
  };
  for (const auto& c : cases) {
    const Result<Ref<Shape>> r = HeightFieldShape::sCreate(c.samples, c.n, Vec3(), c.scale);
    EXPECT_EQ(r.GetError(), EError::InvalidArgument) << c.n;
    EXPECT_STREQ(r.GetMessage(), c.message) << c.n;
    EXPECT_EQ(r.Get().GetPtr(), nullptr);
  }
  // A NaN scale is not refused; the field then finds nothing and survives.
  const Ref<HeightFieldShape> f = Make(nine, 3, Vec3(), Vec3(kNaN, 1, 1));
  EXPECT_TRUE(Collect(*f, kEverything).empty());
  EXPECT_FALSE(Cast(*f, {Vec3(0.5f, 1, 0.5f), Vec3(0, -2, 0)}).hit);
  const Result<Ref<Shape>> ok = HeightFieldShape::sCreate(nine, 3, Vec3(), Vec3(1, 1, 1));
  EXPECT_EQ(ok.GetError(), EError::None);
  EXPECT_STREQ(ok.GetMessage(), "");
}

TEST(PhysicsHeightField, OneCell) {
  const Ref<HeightFieldShape> f = Make({1, 2, 3, 4}, 2, Vec3(10, 20, 30), Vec3(2, 0.5f, 4));
  EXPECT_EQ(f->GetType(), EShapeType::HeightField);
  EXPECT_EQ(f->GetSubType(), EShapeSubType::HeightField);
  EXPECT_EQ(f->GetSubShapeIDBitsRecursive(), 3u);
  EXPECT_VEC3_BITS(f->GetPosition(1, 0), Vec3(12, 21, 30));
  EXPECT_VEC3_BITS(f->GetPosition(0, 1), Vec3(10, 21.5f, 34));
  EXPECT_EQ(f->GetHeight(1, 1), 4.0f);
  EXPECT_EQ(f->GetHeight(2, 0), kHole);
  EXPECT_TRUE(f->IsHole(0, 2));
  EXPECT_FALSE(f->IsHole(1, 1));
  EXPECT_VEC3_BITS(f->GetLocalBounds().min, Vec3(10, 20.5f, 30));
  EXPECT_VEC3_BITS(f->GetLocalBounds().max, Vec3(12, 22, 34));

  const std::vector<TriangleHit> t = Collect(*f, kEverything);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].mSubShapeIndex, 0u);
  EXPECT_EQ(t[0].mActiveEdges, 5);
  EXPECT_VEC3_BITS(t[0].mCorners[0], f->GetPosition(0, 0));
  EXPECT_VEC3_BITS(t[0].mCorners[1], f->GetPosition(0, 1));
  EXPECT_VEC3_BITS(t[0].mCorners[2], f->GetPosition(1, 0));
  EXPECT_EQ(t[1].mSubShapeIndex, 1u);
  EXPECT_EQ(t[1].mActiveEdges, 6);
  EXPECT_VEC3_BITS(t[1].mCorners[0], f->GetPosition(1, 0));
  EXPECT_VEC3_BITS(t[1].mCorners[1], f->GetPosition(0, 1));
  EXPECT_VEC3_BITS(t[1].mCorners[2], f->GetPosition(1, 1));
  EXPECT_EQ(t[0].mMaterialIndex, 0);

  EXPECT_EQ(f->GetInnerRadius(), 0.0f);
  EXPECT_EQ(f->GetVolume(), 0.0f);
  EXPECT_EQ(f->GetMassProperties().mMass, 0.0f);
  EXPECT_MAT44_BITS(f->GetMassProperties().mInertia, Mat44::sIdentity());
  EXPECT_EQ(f->GetMaterial(SubShapeID(1)), PhysicsMaterial::sDefault());
  EXPECT_EQ(f->GetStats().mNumTriangles, 2u);
  EXPECT_EQ(f->GetStats().mNumShapes, 1u);
  EXPECT_EQ(f->GetStats().mSizeBytes, sizeof(HeightFieldShape) + 16);
  AllHitCollisionCollector<CollidePointResult> inside;
  f->CollidePoint(Vec3(11, 0, 31), SubShapeIDCreator(), inside);
  EXPECT_FALSE(inside.HadHit());

  std::vector<Vec3> debug{Vec3(9, 9, 9)};
  f->GetTrianglesForDebug(debug, Vec3(1, -1, 1));
  ASSERT_EQ(debug.size(), 7u);  // appended, not cleared
  EXPECT_VEC3_BITS(debug[6], f->GetPosition(1, 1) * Vec3(1, -1, 1));
}

TEST(PhysicsHeightField, StrideIsN) {
  const Ref<HeightFieldShape> f = MakeOf(3, [](uint32_t, uint32_t) { return 0.0f; });
  EXPECT_EQ(f->GetSubShapeIDBitsRecursive(), 5u);
  EXPECT_EQ(Indices(Collect(*f, kEverything)), (std::vector<uint32_t>{0, 1, 2, 3, 6, 7, 8, 9}));
  EXPECT_EQ(f->GetStats().mNumTriangles, 8u);
}

TEST(PhysicsHeightField, Holes) {
  // The centre sample of a 5 × 5 field touches four cells: eight triangles go.
  const Ref<HeightFieldShape> f = MakeOf(5, [](uint32_t x, uint32_t z) { return x == 2 && z == 2 ? kHole : 0.0f; });
  std::vector<uint32_t> expected;
  for (uint32_t z = 0; z < 4; ++z)
    for (uint32_t x = 0; x < 4; ++x)
      if (!((x == 1 || x == 2) && (z == 1 || z == 2)))
        expected.insert(expected.end(), {2 * (5 * z + x), 2 * (5 * z + x) + 1});
  EXPECT_EQ(expected.size(), 24u);
  EXPECT_EQ(Indices(Collect(*f, kEverything)), expected);
  EXPECT_FALSE(Cast(*f, {Vec3(2, 1, 2), Vec3(0, -2, 0)}).hit);

  // Anything from the largest float up is a hole, and so are NaN and -inf,
  // which would otherwise make NaN triangles and bounds.
  for (const float hole : {kHole, kInf, kNaN, -kInf}) {
    const Ref<HeightFieldShape> holes = MakeOf(4, [&](uint32_t, uint32_t) { return hole; }, Vec3(1, 2, 3));
    EXPECT_TRUE(holes->IsHole(1, 1)) << hole;
    EXPECT_VEC3_BITS(holes->GetLocalBounds().min, Vec3(1, 2, 3));
    EXPECT_VEC3_BITS(holes->GetLocalBounds().max, Vec3(1, 2, 3));
    EXPECT_TRUE(Collect(*holes, kEverything).empty());
    EXPECT_FALSE(Cast(*holes, {Vec3(2, 10, 4), Vec3(0, -20, 0)}).hit);
  }
  EXPECT_FALSE(MakeOf(2, [](uint32_t, uint32_t) { return -kHole; })->IsHole(0, 0));  // the lowest float is ground
}

TEST(PhysicsHeightField, CellRangeReachesOneCellFurther) {
  // A box inside cell (1, 1) of a 4 × 4 flat field, touching nothing else,
  // still gets cell (1, 1)'s triangles; a box touching the cell's corner
  // from outside gets them too (closed intervals).
  const Ref<HeightFieldShape> f = MakeOf(4, [](uint32_t, uint32_t) { return 0.0f; });
  EXPECT_EQ(Indices(Collect(*f, AABox(Vec3(1.2f, -0.1f, 1.6f), Vec3(1.3f, 0.1f, 1.7f)))),
            (std::vector<uint32_t>{10, 11}));
  EXPECT_EQ(Indices(Collect(*f, AABox(Vec3(3, 0, 3), Vec3(4, 1, 4)))), (std::vector<uint32_t>{20, 21}));  // a corner
  EXPECT_TRUE(Collect(*f, AABox(Vec3(1.2f, 0.01f, 1.2f), Vec3(1.3f, 1, 1.3f))).empty());  // above the ground
  // Huge, infinite, inverted and NaN boxes.
  EXPECT_EQ(Collect(*f, AABox(Vec3::sReplicate(-kInf), Vec3::sReplicate(kInf))).size(), 18u);
  EXPECT_EQ(Collect(*f, AABox(Vec3::sReplicate(-3e38f), Vec3::sReplicate(3e38f))).size(), 18u);
  EXPECT_TRUE(Collect(*f, AABox(Vec3::sReplicate(kNaN), Vec3::sReplicate(kNaN))).empty());
  EXPECT_TRUE(Collect(*f, AABox(Vec3(1e20f, -1, 1e20f), Vec3(2e20f, 1, 2e20f))).empty());
  EXPECT_TRUE(Collect(*f, AABox()).empty());
}

TEST(PhysicsHeightField, Rays) {
  const Ref<HeightFieldShape> flat = MakeOf(3, [](uint32_t, uint32_t) { return 0.0f; });
  const Ref<HeightFieldShape> slope = MakeOf(3, [](uint32_t x, uint32_t) { return float(x); });
  const struct {
    const HeightFieldShape* field;
    RayCast ray;
    float fraction;  // 1.000001: no hit
    uint32_t index;
  } cases[] = {
      {flat.GetPtr(), {Vec3(0.25f, 1, 0.25f), Vec3(0, -2, 0)}, 0.5f, 0},
      {flat.GetPtr(), {Vec3(0.75f, 1, 0.75f), Vec3(0, -2, 0)}, 0.5f, 1},
      {flat.GetPtr(), {Vec3(1.25f, 1, 1.5f), Vec3(0, -2, 0)}, 0.5f, 8},
      {flat.GetPtr(), {Vec3(0.25f, -1, 0.25f), Vec3(0, 2, 0)}, 0.5f, 0},   // from below: no culling
      {flat.GetPtr(), {Vec3(0.25f, 1, 0.25f), Vec3(0, -1, 0)}, 1.0f, 0},   // ends on the ground
      {flat.GetPtr(), {Vec3(0.25f, 1, 0.25f), Vec3(0, -0.9f, 0)}, 1.000001f, 0},
      {flat.GetPtr(), {Vec3(-1, 0, 0.5f), Vec3(4, 0, 0)}, 1.000001f, 0},   // in the plane
      {flat.GetPtr(), {Vec3(2.5f, 1, 0.5f), Vec3(0, -2, 0)}, 1.000001f, 0},  // beside the field
      // On the shared diagonal both triangles are hit at 0.5: the lower index stays.
      {flat.GetPtr(), {Vec3(0.5f, 1, 0.5f), Vec3(0, -2, 0)}, 0.5f, 0},
      {slope.GetPtr(), {Vec3(0.5f, 5, 0.5f), Vec3(0, -10, 0)}, 0.45f, 0},
      // Slanted across the slope: meets h = x where 4 - 4t = 0.5 + 2t.
      {slope.GetPtr(), {Vec3(0.5f, 4, 1.5f), Vec3(2, -4, 0)}, 3.5f / 6.0f, 9},
  };
  for (const auto& c : cases) {
    const Hit h = Cast(*c.field, c.ray);
    EXPECT_EQ(h.hit, c.fraction <= 1.0f) << c.ray.mOrigin.x << " " << c.ray.mOrigin.z;
    EXPECT_NEAR(h.fraction, c.fraction, 1e-6f);
    if (h.hit) {
      EXPECT_EQ(h.index, c.index);
    }
  }

  // A closer hit already in the result is kept; the creator's bits go below.
  RayCastResult r;
  r.mFraction = 0.3f;
  EXPECT_FALSE(flat->CastRay({Vec3(0.25f, 1, 0.25f), Vec3(0, -2, 0)}, SubShapeIDCreator(), r));
  r.mFraction = 1.000001f;
  EXPECT_TRUE(flat->CastRay({Vec3(0.75f, 1, 0.75f), Vec3(0, -2, 0)}, SubShapeIDCreator(5, 3), r));
  EXPECT_EQ(r.mSubShapeID2.GetValue(), 5u | (1u << 3));
  EXPECT_EQ(r.mBodyID, 0xFFFFFFFFu);

  // The collector cast: one hit with the context's body id, never at or past
  // 1.000001 and never at or past the early-out fraction.
  AllHitCollisionCollector<RayCastResult> all;
  all.SetContext(42);
  flat->CastRay({Vec3(0.25f, 1, 0.25f), Vec3(0, -1, 0)}, RayCastSettings(), SubShapeIDCreator(), all);
  ASSERT_EQ(all.mHits.size(), 1u);
  EXPECT_EQ(all.mHits[0].mFraction, 1.0f);
  EXPECT_EQ(all.mHits[0].mBodyID, 42u);
  EXPECT_EQ(all.mHits[0].mSubShapeID2.GetValue(), 0xFFFFFFE0u);
  all.Reset();
  flat->CastRay({Vec3(0.25f, 1, 0.25f), Vec3(0, -0.99999f, 0)}, RayCastSettings(), SubShapeIDCreator(), all);
  EXPECT_FALSE(all.HadHit());
  all.UpdateEarlyOutFraction(0.5f);
  flat->CastRay({Vec3(0.25f, 1, 0.25f), Vec3(0, -2, 0)}, RayCastSettings(), SubShapeIDCreator(), all);
  EXPECT_FALSE(all.HadHit());
  all.UpdateEarlyOutFraction(0.50001f);
  flat->CastRay({Vec3(0.25f, 1, 0.25f), Vec3(0, -2, 0)}, RayCastSettings(), SubShapeIDCreator(), all);
  EXPECT_EQ(all.mHits.size(), 1u);
}

TEST(PhysicsHeightField, SurfaceNormals) {
  const Ref<HeightFieldShape> slope = MakeOf(3, [](uint32_t x, uint32_t) { return float(x); });
  const float s = std::sqrt(0.5f);
  const struct {
    uint32_t id;
    Vec3 normal;
  } cases[] = {
      {0, Vec3(-s, s, 0)},
      {9, Vec3(-s, s, 0)},
      {5, Vec3(0, 1, 0)},           // cell 2 is past the row's last cell
      {12, Vec3(0, 1, 0)},          // cell 6 is in the last row
      {0xFFFFFFFFu, Vec3(0, 1, 0)}, // all ones: cell 15
      {0xFFFFFFE1u, Vec3(-s, s, 0)},  // bits above the width are ignored
  };
  for (const auto& c : cases) {
    const Vec3 n = slope->GetSurfaceNormal(SubShapeID(c.id), Vec3(7, 7, 7));
    EXPECT_NEAR(n.x, c.normal.x, 1e-6f) << c.id;
    EXPECT_NEAR(n.y, c.normal.y, 1e-6f) << c.id;
    EXPECT_NEAR(n.z, c.normal.z, 1e-6f) << c.id;
  }
  // Mirroring in x turns the faces down; a field flattened to nothing falls
  // back to +y.
  const Ref<HeightFieldShape> mirrored = MakeOf(2, [](uint32_t, uint32_t) { return 0.0f; }, Vec3(), Vec3(-1, 1, 1));
  EXPECT_VEC3_BITS(mirrored->GetSurfaceNormal(SubShapeID(1), Vec3()), Vec3(0, -1, 0));
  const Ref<HeightFieldShape> tiny =
      MakeOf(2, [](uint32_t, uint32_t) { return 0.0f; }, Vec3(), Vec3(1e-13f, 1, 1e-13f));
  EXPECT_VEC3_BITS(tiny->GetSurfaceNormal(SubShapeID(0), Vec3()), Vec3(0, 1, 0));
}

TEST(PhysicsHeightField, SetHeights) {
  Ref<HeightFieldShape> f = MakeOf(4, [](uint32_t, uint32_t) { return 0.0f; });
  // A 3 × 2 block at (2, 3): only (2, 3) and (3, 3) are inside the grid.
  f->SetHeights(2, 3, 3, 2, std::vector<float>{5, 6, 7, 8, 9, 10});
  EXPECT_EQ(f->GetHeight(2, 3), 5.0f);
  EXPECT_EQ(f->GetHeight(3, 3), 6.0f);
  EXPECT_EQ(f->GetHeight(1, 3), 0.0f);
  EXPECT_EQ(f->GetLocalBounds().max.y, 6.0f);
  EXPECT_NEAR(Cast(*f, {Vec3(2.9f, 10, 2.9f), Vec3(0, -10, 0)}).fraction, 0.47f, 1e-6f);

  // Holes leave the bounds.
  f->SetHeights(3, 3, 1, 1, std::vector<float>{kHole});
  EXPECT_TRUE(f->IsHole(3, 3));
  EXPECT_EQ(Collect(*f, kEverything).size(), 16u);
  EXPECT_EQ(f->GetLocalBounds().max.y, 5.0f);
  f->SetHeights(2, 3, 1, 1, std::vector<float>{kHole});
  EXPECT_EQ(f->GetLocalBounds().max.y, 0.0f);
  f->SetHeights(0, 0, 0, 0, {});
  EXPECT_EQ(f->GetLocalBounds().max.y, 0.0f);

  // Rectangles reaching past 2^32 neither wrap back onto the grid nor walk
  // what lies outside it; a block shorter than the rectangle is not overread.
  f->SetHeights(0xFFFFFFF0u, 1, 0x20u, 1, std::vector<float>(0x20, 3.0f));
  f->SetHeights(1, 0xFFFFFFFFu, 2, 0xFFFFFFFFu, std::vector<float>{3, 3});
  EXPECT_EQ(f->GetLocalBounds().max.y, 0.0f);
  f->SetHeights(0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, std::vector<float>{1, 2});
  EXPECT_EQ(f->GetHeight(0, 1), 1.0f);
  EXPECT_EQ(f->GetHeight(1, 1), 2.0f);
  EXPECT_EQ(f->GetHeight(2, 1), 0.0f);
  EXPECT_EQ(f->GetHeight(0, 2), 0.0f);
  EXPECT_EQ(f->GetLocalBounds().max.y, 2.0f);
}

TEST(PhysicsHeightField, StateAndHash) {
  std::vector<float> samples{1, 2, 3, 4, 99, 99, 99, 99, 99};  // n² + 5: the last five are ignored
  const Ref<HeightFieldShape> f = Make(samples, 2, Vec3(1, 2, 3), Vec3(4, 5, 6));
  const std::vector<uint8_t> state = BinaryState(*f);
  ASSERT_EQ(state.size(), 14u + 4 + 16 + 4 + 16 + 16);
  uint32_t count, n;
  std::memcpy(&count, &state[14], 4);
  std::memcpy(&n, &state[34], 4);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(std::memcmp(&state[18], samples.data(), 16), 0);
  const Vec3 offset(1, 2, 3), scale(4, 5, 6);
  EXPECT_EQ(std::memcmp(&state[38], &offset, 16), 0);
  EXPECT_EQ(std::memcmp(&state[54], &scale, 16), 0);
  EXPECT_EQ(state[5], uint8_t(EShapeSubType::HeightField));

  // The samples and n only: offset and scale are not content, -0 is 0.
  ShapeHasher expected(EShapeSubType::HeightField);
  for (float s : {1.0f, 2.0f, 3.0f, 4.0f}) expected.Float(s);
  expected.U32(2);
  EXPECT_EQ(f->GetContentHash(), expected.Value());
  EXPECT_EQ(Make({1, 2, 3, 4}, 2)->GetContentHash(), expected.Value());
  EXPECT_NE(Make({1, 2, 3, 5}, 2)->GetContentHash(), expected.Value());
  EXPECT_EQ(Make({0, 0, 0, 0}, 2)->GetContentHash(), Make({-0.0f, 0, 0, -0.0f}, 2)->GetContentHash());
}

// Long rays are followed row by row in their own direction, so a ray going
// towards -z meets the higher rows first: a tie on the edge between two rows
// must still go to the lower index.
TEST(PhysicsHeightField, LongRaysFollowTheirPath) {
  const Ref<HeightFieldShape> flat = MakeOf(20, [](uint32_t, uint32_t) { return 0.0f; });
  // Meets y = 0 at t = 0.5 on the edge z = 10 between cells (5, 9) and (5, 10).
  const RayCast towardsMinusZ{Vec3(5.5f, 1, 15), Vec3(0, -2, -10)};
  Hit h = Cast(*flat, towardsMinusZ);
  EXPECT_TRUE(h.hit);
  EXPECT_EQ(h.fraction, 0.5f);
  EXPECT_EQ(h.index, 2u * (9 * 20 + 5) + 1);
  float literal = 1.000001f;
  uint32_t literalIndex = 0;
  EXPECT_TRUE(LiteralCast(*flat, towardsMinusZ, literal, literalIndex));
  EXPECT_EQ(literalIndex, h.index);

  // A diagonal across a 64-cell slope and back: the hit nearest the origin.
  const Ref<HeightFieldShape> slope = MakeOf(65, [](uint32_t x, uint32_t z) { return 0.25f * float(x + z); });
  for (const RayCast& r : {RayCast{Vec3(1, 40, 1), Vec3(62, -40, 62)}, RayCast{Vec3(63, 40, 63), Vec3(-62, -40, -62)},
                           RayCast{Vec3(63, 40, 1), Vec3(-62, -40, 62)}}) {
    float fraction = 1.000001f;
    uint32_t index = 0;
    const bool hit = LiteralCast(*slope, r, fraction, index);
    h = Cast(*slope, r);
    EXPECT_TRUE(hit);
    EXPECT_EQ(h.hit, hit);
    EXPECT_EQ(Bits(h.fraction), Bits(fraction));
    EXPECT_EQ(h.index, index);
  }
}

// Random 65 × 65 fields, some with holes, some mirrored in x or z (or
// flipped in y), against brute force over every triangle: the boxes collect
// exactly the overlapping triangles in ascending index, and rays find the
// smallest fraction with ties to the lowest index, as the list-gathering
// cast does.
TEST(PhysicsHeightField, RandomFieldsAgainstBruteForce) {
  TestRandom rng(35);
  const Vec3 scales[] = {Vec3(1, 1, 1), Vec3(-0.5f, 2, 1), Vec3(0.75f, -1, -1.25f), Vec3(-2, 0.5f, -0.5f)};
  int rayHits = 0, boxHits = 0;
  for (int field = 0; field < 8; ++field) {
    const uint32_t n = 65;
    const Vec3 scale = scales[field % 4];
    const float holeRate = field < 4 ? 0.0f : 0.15f;
    std::vector<float> samples(n * n);
    for (float& s : samples) {
      const float u = rng.Uniform(0, 1);
      s = u < holeRate ? kHole : rng.Uniform(-3, 3);
    }
    // Plateaus of equal heights make ties between neighbouring triangles.
    for (uint32_t z = 0; z < 10; ++z)
      for (uint32_t x = 0; x < 10; ++x) samples[z * n + x] = 1.0f;
    const Vec3 offset = rng.InBox(20);
    const Ref<HeightFieldShape> f = Make(samples, n, offset, scale);
    const std::vector<TriangleHit> all = AllTriangles(*f);
    const AABox bounds = f->GetLocalBounds();
    const Vec3 centre = bounds.GetCenter(), half = bounds.GetExtent();

    for (int i = 0; i < 60; ++i) {
      const Vec3 c = centre + half * rng.InBox(1.1f);
      const Vec3 e = rng.InRange(0, 4) * (i % 3 == 0 ? 0.1f : 1.0f);
      const AABox box(c - e, c + e);
      std::vector<TriangleHit> expected;
      for (const TriangleHit& t : all)
        if (TriangleOverlapsBox(t, box)) expected.push_back(t);
      const std::vector<TriangleHit> got = Collect(*f, box);
      ASSERT_TRUE(SameTriangles(got, expected))
          << field << " box " << i << ": " << got.size() << " vs " << expected.size();
      boxHits += !got.empty();
    }

    for (int i = 0; i < 150; ++i) {
      RayCast ray;
      ray.mOrigin = centre + half * rng.InBox(1.2f);
      if (i % 10 == 0) ray.mOrigin = Vec3(f->GetPosition(3, 4).x, offset.y + 10, f->GetPosition(3, 4).z);  // plateau
      const Vec3 target = centre + half * rng.InBox(1.2f);
      ray.mDirection = i % 3 == 0 ? Vec3(0, target.y - ray.mOrigin.y, 0) : target - ray.mOrigin;
      float bruteFraction = 1.000001f, literalFraction = 1.000001f;
      uint32_t bruteIndex = 0, literalIndex = 0;
      const bool bruteHit = ClosestInList(all, ray, bruteFraction, bruteIndex);
      ASSERT_EQ(LiteralCast(*f, ray, literalFraction, literalIndex), bruteHit);
      const Hit h = Cast(*f, ray);
      ASSERT_EQ(h.hit, bruteHit) << field << " ray " << i;
      ASSERT_EQ(Bits(h.fraction), Bits(bruteFraction)) << field << " ray " << i;
      ASSERT_EQ(Bits(literalFraction), Bits(bruteFraction));
      if (h.hit) {
        ASSERT_EQ(h.index, bruteIndex) << field << " ray " << i;
        ASSERT_EQ(literalIndex, bruteIndex);
      }
      rayHits += h.hit;
    }
  }
  // The draws must exercise both outcomes.
  EXPECT_GT(rayHits, 300);
  EXPECT_LT(rayHits, 1150);
  EXPECT_GT(boxHits, 200);
}

// Queries only read the field: threads casting at once get the same bits as
// one thread alone.
TEST(PhysicsHeightField, SameResultsOnEveryThread) {
  TestRandom rng(7);
  const Ref<HeightFieldShape> f = MakeOf(33, [&](uint32_t, uint32_t) { return rng.Uniform(0, 2); });
  std::vector<RayCast> rays;
  for (int i = 0; i < 200; ++i) rays.push_back({rng.InRange(-1, 33) + Vec3(0, 5, 0), rng.InBox(20) - Vec3(0, 10, 0)});
  auto run = [&](std::vector<uint32_t>& out) {
    for (const RayCast& r : rays) {
      const Hit h = Cast(*f, r);
      out.insert(out.end(), {uint32_t(h.hit), Bits(h.fraction), h.index});
    }
  };
  std::vector<uint32_t> alone;
  run(alone);
  std::vector<std::vector<uint32_t>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { run(r); });
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, alone);
}
