// Compound shapes: derived data against worked values and a double-precision
// parallel-axis oracle, the factory's refusals, scale rules, child-index ids
// through nested compounds and decorated shapes, the queries, binary state
// and hash.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes3.h"
#include "physics/shapes/DecoratedShape.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

// sin 45° and cos 45°: half of a 90° turn, as a unit quaternion stores it in x, y, z, w order. The
// turn about Y takes +z to +x, the one about Z takes +x to +y and +y to -x. The constant is
// rounded, so results that pass through these turns are mostly compared with a small tolerance,
// not bit for bit.
const float kHalfSqrt2 = 0.70710678f;
const Quat kQuarterTurnY(0, kHalfSqrt2, 0, kHalfSqrt2);
const Quat kQuarterTurnZ(0, 0, kHalfSqrt2, kHalfSqrt2);

using SubShapes = std::vector<CompoundShape::SubShape>;

// Only for lists the factory accepts: EXPECT_ records a failure but does not stop, and the cast
// and the caller's use follow regardless. The count lives in the shape itself, so the new Ref may
// be built from the raw pointer; it takes its reference before the local result drops its own.
Ref<CompoundShape> Make(const SubShapes& parts) {
  const Result<Ref<Shape>> made = StaticCompoundShape::sCreate(parts);
  EXPECT_FALSE(made.HasError()) << made.GetMessage();
  return Ref<CompoundShape>(static_cast<CompoundShape*>(made.Get().GetPtr()));
}

// With half = 0.5 the volume is 1, so the last argument, the density, is also the mass: 1000. The
// worked masses and inertias below rest on this.
Ref<Shape> Cube(float half) { return new BoxShape(Vec3::sReplicate(half), 0.0f, 1000.0f); }

// The bool-like outcome of the cast is not passed on: after a miss the caller gets the
// default-constructed result, so use this where a hit is expected and check the fraction or the
// id.
RayCastResult ClosestHit(const Shape& shape, const RayCast& ray, const SubShapeIDCreator& creator) {
  RayCastResult hit;
  shape.CastRay(ray, creator, hit);
  return hit;
}

// Rotation matrix of a unit quaternion, in double.
struct Mat3d {
  // Row first, then column: m[i][j] is how much of local axis j ends up on outer axis i.
  double m[3][3];
};

// Written out here instead of taken from the engine's maths, so that the oracle shares neither its
// code nor its float rounding. The form is right for unit quaternions alone. Check: kQuarterTurnZ
// has z = w = sqrt(1/2), so m[1][0] = 2zw = 1 and m[0][1] = -1, which takes +x to +y.
Mat3d Rotation(const Quat& q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

}  // namespace

// A case small enough to work by hand. The children share one box, which must still count twice in
// volume and mass. Positions and extents are exact in float and symmetric about the origin, hence
// the comparisons without tolerance.
TEST(PhysicsCompoundShape, TwoBoxes) {
  Ref<Shape> box = Cube(0.5f);
  Ref<CompoundShape> pair = Make({{box, Vec3(-1, 0, 0)}, {box, Vec3(1, 0, 0)}});
  EXPECT_EQ(pair->GetType(), EShapeType::Compound);
  EXPECT_EQ(pair->GetVolume(), 2.0f);
  const MassProperties m = pair->GetMassProperties();
  EXPECT_EQ(m.mMass, 2000.0f);
  EXPECT_VEC3_BITS(pair->GetCenterOfMass(), Vec3(0, 0, 0));
  EXPECT_VEC3_BITS(pair->GetLocalBounds().min, Vec3(-1.5f, -0.5f, -0.5f));
  EXPECT_VEC3_BITS(pair->GetLocalBounds().max, Vec3(1.5f, 0.5f, 0.5f));
  // Each unit cube has 1000 * (1 + 1) / 12 = 166.667 about its own axes. About x the offsets add
  // nothing, giving 333.333; about y and z each cube adds 1000 * 1² more, giving 2333.33.
  EXPECT_NEAR(m.mInertia(0, 0), 333.333f, 1e-3f);
  EXPECT_NEAR(m.mInertia(1, 1), 2333.33f, 1e-2f);
  EXPECT_EQ(m.mInertia(1, 1), m.mInertia(2, 2));
  // The offsets lie on the x axis, so no product of inertia may appear. The 3x3 tensor sits in a
  // 4x4 matrix whose last row and column stay those of the identity.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      if (r != c) {
        EXPECT_EQ(m.mInertia(r, c), 0.0f) << r << "," << c;
      }
    }
  EXPECT_EQ(m.mInertia(3, 3), 1.0f);
  EXPECT_EQ(pair->GetInnerRadius(), 0.5f);
  EXPECT_EQ(pair->GetSubShapeIndexBits(), 1u);
  EXPECT_EQ(pair->GetSubShapeIDBitsRecursive(), 1u);
  // 14 bytes of header and 4 of count, then 36 for each child's position, rotation and user data
  // make 90; the box data takes the other 76. BinaryStateAndHash checks the layout itself.
  EXPECT_EQ(BinaryState(*pair).size(), 166u);
}

TEST(PhysicsCompoundShape, TurnedChildBounds) {
  // The turn swaps the box's x and y half extents, (2, 1, 1) to (1, 2, 1); around (3, 0, 0) that
  // spans 2 to 4, -2 to 2 and -1 to 1.
  Ref<CompoundShape> one = Make({{new BoxShape(Vec3(2, 1, 1), 0.0f, 1000.0f), Vec3(3, 0, 0), kQuarterTurnZ}});
  EXPECT_VEC3_NEAR(one->GetLocalBounds().min, Vec3(2, -2, -1), 1e-6f);
  EXPECT_VEC3_NEAR(one->GetLocalBounds().max, Vec3(4, 2, 1), 1e-6f);
  EXPECT_VEC3_NEAR(one->GetCenterOfMass(), Vec3(3, 0, 0), 1e-6f);
  // The smallest child's inner radius, not a sphere about the centre.
  Ref<CompoundShape> mixed = Make({{Cube(0.5f), Vec3(0, 0, 0)}, {new SphereShape(2.0f), Vec3(10, 0, 0)}});
  EXPECT_EQ(mixed->GetInnerRadius(), 0.5f);
}

// Random compounds against the same quantities summed in double. The seed is fixed, so a failing
// round can be repeated, and SCOPED_TRACE names it.
TEST(PhysicsCompoundShape, DerivedDataAgainstParallelAxes) {
  TestRandom random(3127);
  for (int round = 0; round < 60; ++round) {
    SubShapes parts;
    // One to eight children, so a single child, where the centre is simply the child's own, comes
    // up too.
    const int n = 1 + int(random.Next() % 8);
    for (int i = 0; i < n; ++i) {
      Ref<Shape> child;
      if (random.Next() % 2)
        child = new BoxShape(random.InRange(0.1f, 1.0f), 0.0f, random.Uniform(100, 3000));
      else
        child = new SphereShape(random.Uniform(0.1f, 1.5f));
      const Vec3 position = random.InBox(4);
      parts.push_back({child, position, random.Rotation()});
    }
    Ref<CompoundShape> compound = Make(parts);

    double mass = 0, centre[3] = {0, 0, 0}, volume = 0, lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    std::vector<Mat3d> rotations;
    std::vector<std::array<double, 3>> centres;
    // Reads the children back from the compound, not from parts: rotations are normalised on
    // creation, and the oracle has to use the ones the compound really works with.
    for (const CompoundShape::SubShape& s : compound->GetSubShapes()) {
      const Mat3d r = Rotation(s.mRotation);
      const AABox b = s.mShape->GetLocalBounds();
      std::array<double, 3> c;
      for (int i = 0; i < 3; ++i) {
        c[i] = s.mPosition[i];  // boxes and spheres have their centre at the origin
        double e = 0;
        // Half extent of a turned box along axis i: the sum of |r[i][j]| times the local half
        // extents. A sphere is treated as its bounding box as well, so a turned sphere gets looser
        // bounds than its radius; a tight sphere bound in the compound would fail here.
        for (int j = 0; j < 3; ++j) e += std::fabs(r.m[i][j]) * (double(b.max[j]) - b.min[j]) * 0.5;
        lo[i] = std::fmin(lo[i], c[i] - e);
        hi[i] = std::fmax(hi[i], c[i] + e);
      }
      const double m = s.mShape->GetMassProperties().mMass;
      mass += m;
      for (int i = 0; i < 3; ++i) centre[i] += m * c[i];
      volume += s.mShape->GetVolume();
      rotations.push_back(r);
      centres.push_back(c);
    }
    // Up to here centre holds mass times position. It must be divided before the inertia loop,
    // which measures offsets from the finished centre; that is why the children are walked twice.
    for (double& c : centre) c /= mass;
    double inertia[3][3] = {};
    for (size_t k = 0; k < compound->GetSubShapes().size(); ++k) {
      const MassProperties child = compound->GetSubShapes()[k].mShape->GetMassProperties();
      const Mat3d& r = rotations[k];
      double d[3], dd = 0;
      for (int i = 0; i < 3; ++i) {
        d[i] = centres[k][i] - centre[i];
        dd += d[i] * d[i];
      }
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          // R * I * R^T, the child's inertia about its own centre turned into the compound's axes.
          double rir = 0;
          for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) rir += r.m[i][a] * double(child.mInertia(a, b)) * r.m[j][b];
          // Parallel axes: mass times (|d|² on the diagonal minus d d^T). For the cube at (1, 0,
          // 0) in TwoBoxes that is 1000 * (1 - 1) = 0 for xx and 1000 for yy and zz.
          inertia[i][j] += rir + child.mMass * ((i == j ? dd : 0.0) - d[i] * d[j]);
        }
    }

    SCOPED_TRACE(round);
    const MassProperties got = compound->GetMassProperties();
    EXPECT_NEAR(got.mMass, mass, 1e-5 * mass);
    EXPECT_NEAR(compound->GetVolume(), volume, 1e-5 * volume);
    // Off-diagonal terms can cancel to nearly zero, where an error relative to themselves means
    // nothing, so all nine entries are measured against the largest diagonal one.
    const double scale = std::fmax(std::fmax(inertia[0][0], inertia[1][1]), inertia[2][2]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(compound->GetCenterOfMass()[i], centre[i], 1e-4);
      EXPECT_NEAR(compound->GetLocalBounds().min[i], lo[i], 1e-4);
      EXPECT_NEAR(compound->GetLocalBounds().max[i], hi[i], 1e-4);
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.mInertia(i, j), inertia[i][j], 2e-5 * scale) << i << "," << j;
    }
  }
}

TEST(PhysicsCompoundShape, MasslessChildren) {
  // Triangles have no mass: the centre is the middle of the bounds.
  Ref<Shape> a = new TriangleShape(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), 0.0f, 1000.0f);
  // The first triangle covers x 2 to 3 at y = 0, the second x -1 to 0 at y = 3, both z 0 to 1. The
  // bounds run from (-1, 0, 0) to (3, 3, 1), with their middle at (1, 1.5, 0.5). A mass-weighted
  // mean would divide by zero here.
  Ref<CompoundShape> flat = Make({{a, Vec3(2, 0, 0)}, {a, Vec3(-1, 3, 0)}});
  EXPECT_VEC3_BITS(flat->GetCenterOfMass(), flat->GetLocalBounds().GetCenter());
  EXPECT_VEC3_BITS(flat->GetCenterOfMass(), Vec3(1, 1.5f, 0.5f));
  EXPECT_EQ(flat->GetMassProperties().mMass, 0.0f);
  EXPECT_MAT44_BITS(flat->GetMassProperties().mInertia, Mat44::sScale(Vec3::sZero()));
  // Beside a box they add nothing but bounds.
  Ref<CompoundShape> mixed = Make({{a, Vec3(5, 0, 0)}, {Cube(0.5f), Vec3(0, 1, 0)}});
  EXPECT_VEC3_BITS(mixed->GetCenterOfMass(), Vec3(0, 1, 0));
  EXPECT_EQ(mixed->GetMassProperties().mMass, 1000.0f);
  // The box alone sets the centre, so its offset from it is zero and the parallel-axis term
  // vanishes, although it stands at y = 1.
  EXPECT_MAT44_BITS(mixed->GetMassProperties().mInertia, Cube(0.5f)->GetMassProperties().mInertia);
}

TEST(PhysicsCompoundShape, NestedCompoundIsReadFromItsCache) {
  Ref<CompoundShape> inner = Make({{Cube(0.5f), Vec3(-1, 0, 0), kQuarterTurnY}, {new SphereShape(1.0f), Vec3(2, 1, 0)}});
  Ref<CompoundShape> outer = Make({{inner, Vec3(0, 0, 0)}});
  // Unturned and at the origin the wrapping changes no bit of the mass data
  // (the bounds go through a box transform, which rounds).
  EXPECT_VEC3_BITS(outer->GetCenterOfMass(), inner->GetCenterOfMass());
  EXPECT_EQ(outer->GetMassProperties().mMass, inner->GetMassProperties().mMass);
  EXPECT_MAT44_BITS(outer->GetMassProperties().mInertia, inner->GetMassProperties().mInertia);
  EXPECT_VEC3_NEAR(outer->GetLocalBounds().min, inner->GetLocalBounds().min, 1e-6f);
  EXPECT_EQ(outer->GetVolume(), inner->GetVolume());
  const Shape::Stats stats = outer->GetStats();
  // The outer compound, the inner one and its two leaves: a compound counts itself and everything
  // below it.
  EXPECT_EQ(stats.mNumShapes, 4u);
}

TEST(PhysicsCompoundShape, FactoryRefusals) {
  Ref<Shape> ball = new SphereShape(1.0f);
  // 65537 is one child too many. The list of nulls breaks two rules and must report the count,
  // which fixes the order of the checks: size before contents.
  const struct {
    const char* name;
    SubShapes parts;
    EError code;
    const char* message;
  } cases[] = {
      {"empty", {}, EError::InvalidArgument, "Compound braucht mindestens ein Sub-Shape"},
      {"65537 nulls", SubShapes(65537), EError::TooManyPoints, "mehr als 2^16 Sub-Shapes"},
      {"65537 spheres", SubShapes(65537, {ball, Vec3()}), EError::TooManyPoints, "mehr als 2^16 Sub-Shapes"},
      {"a null child", {{ball, Vec3()}, {nullptr, Vec3(1, 0, 0)}}, EError::InvalidArgument, "Sub-Shape ist null"},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, because the lists in the table hold references to the ball
    // themselves. The result is still alive at the comparison, so it may not hold one either.
    const uint32_t references = ball->GetRefCount();
    const Result<Ref<Shape>> made = StaticCompoundShape::sCreate(c.parts);
    EXPECT_EQ(ball->GetRefCount(), references) << c.name;  // a refusal keeps nothing
    EXPECT_EQ(made.GetError(), c.code) << c.name;
    EXPECT_STREQ(made.GetMessage(), c.message) << c.name;
    EXPECT_FALSE(made.Get()) << c.name;
  }

  // Exactly 2^16 children are allowed: the last index, 65535, just fits in 16 bits.
  const Result<Ref<Shape>> most = StaticCompoundShape::sCreate(SubShapes(65536, {ball, Vec3()}));
  ASSERT_TRUE(most.IsValid());
  EXPECT_STREQ(most.GetMessage(), "");
  const auto& compound = static_cast<const CompoundShape&>(*most.Get());
  EXPECT_EQ(compound.GetSubShapeIndexBits(), 16u);
  EXPECT_EQ(compound.GetSubShapeIDBitsRecursive(), 16u);
  EXPECT_EQ(compound.GetSubType(), EShapeSubType::StaticCompound);
}

TEST(PhysicsCompoundShape, IndexBits) {
  Ref<Shape> ball = new SphereShape(1.0f);
  // Enough bits for the highest index, children - 1, and at least one. Five children need index 4,
  // binary 100, so 3 bits; eight still fit with index 7, and nine need a fourth bit for index 8. A
  // lone child gets one bit, not zero.
  const struct {
    size_t children;
    uint32_t bits;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {1000, 10}};
  for (const auto& c : cases) EXPECT_EQ(Make(SubShapes(c.children, {ball, Vec3()}))->GetSubShapeIndexBits(), c.bits);
}

TEST(PhysicsCompoundShape, RotationsAreStoredNormalised) {
  // The zero quaternion has no direction to normalise and must become the identity, not NaN. The
  // second has length 2 and shows the ordinary division.
  Ref<CompoundShape> c = Make({{Cube(1), Vec3(), Quat(0, 0, 0, 0)}, {Cube(1), Vec3(), Quat(0, 0, 0, 2)}});
  EXPECT_QUAT_BITS(c->GetSubShapes()[0].mRotation, Quat(0, 0, 0, 1));
  EXPECT_QUAT_BITS(c->GetSubShapes()[1].mRotation, Quat(0, 0, 0, 1));
}

TEST(PhysicsCompoundShape, ScaleRules) {
  Ref<Shape> box = Cube(1);
  Ref<CompoundShape> straight = Make({{box, Vec3(1, 0, 0)}, {box, Vec3(-1, 0, 0)}});
  // A quarter turn maps axes onto axes, yet uneven scales are still refused for this compound:
  // being turned is what counts, not whether the axes happen to line up.
  Ref<CompoundShape> turned = Make({{box, Vec3(1, 0, 0)}, {box, Vec3(-1, 0, 0), kQuarterTurnZ}});
  Ref<CompoundShape> ball = Make({{new SphereShape(1.0f), Vec3(1, 0, 0)}});
  const float inf = std::numeric_limits<float>::infinity();
  // Unturned boxes take uneven scales; the turned child and the sphere need equal magnitudes.
  // Signs may differ, as (-2, 2, 2) shows, but a zero or infinite component is refused by all
  // three.
  const struct {
    Vec3 scale;
    bool straight, turned, ball;
  } cases[] = {
      {Vec3(1, 2, 1), true, false, false},   {Vec3(2, 2, 2), true, true, true},
      {Vec3(-2, 2, 2), true, true, true},    {Vec3(0, 1, 1), false, false, false},
      {Vec3(1, inf, 1), false, false, false}, {Vec3(0, 0, 0), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale.x << "," << c.scale.y << "," << c.scale.z);
    EXPECT_EQ(straight->IsValidScale(c.scale), c.straight);
    EXPECT_EQ(turned->IsValidScale(c.scale), c.turned);
    EXPECT_EQ(ball->IsValidScale(c.scale), c.ball);
    // The repair is always accepted.
    for (const CompoundShape* s : {straight.GetPtr(), turned.GetPtr(), ball.GetPtr()})
      EXPECT_TRUE(s->IsValidScale(s->MakeScaleValid(c.scale)));
  }
  EXPECT_VEC3_BITS(straight->MakeScaleValid(Vec3(1, 2, 1)), Vec3(1, 2, 1));
  // The repair spreads the largest magnitude over all axes, while a scale that is already valid
  // comes back unchanged. For (-1, 2, 0) the result is -2 throughout, so the sign does not follow
  // the component that supplied the size.
  EXPECT_VEC3_BITS(turned->MakeScaleValid(Vec3(1, 2, 1)), Vec3(2, 2, 2));
  EXPECT_VEC3_BITS(turned->MakeScaleValid(Vec3(-1, 2, 0)), Vec3(-2, -2, -2));
  EXPECT_VEC3_BITS(ball->MakeScaleValid(Vec3(1, 3, 1)), Vec3(3, 3, 3));
}

TEST(PhysicsCompoundShape, ChildIndexIds) {
  Ref<PhysicsMaterial> ice = new PhysicsMaterial("ice", 4, MaterialCoefficients(), Color::sWhite());
  Ref<BoxShape> slab = new BoxShape(Vec3(0.5f, 0.5f, 1.0f), 0.0f, 1000.0f);
  slab->SetMaterial(ice.GetPtr());
  // Three children, two bits; the last is turned so that its long side faces +x.
  Ref<CompoundShape> row = Make({{Cube(0.5f), Vec3(-3, 0, 0)}, {Cube(0.5f), Vec3(0, 0, 0)}, {slab, Vec3(3, 0, 0), kQuarterTurnY}});
  // Starts from an id of zero bits, so bits no child writes stay 0 and ids can be compared with
  // small numbers.
  const SubShapeIDCreator zero(0, 0);
  const RayCast fromRight{Vec3(10, 0, 0), Vec3(-20, 0, 0)}, fromLeft{Vec3(-10, 0, 0), Vec3(20, 0, 0)};
  RayCastResult hit = ClosestHit(*row, fromRight, zero);
  // The turned slab reaches from x = 2 to 4, so the ray from x = 10 meets it after 6 of its 20
  // units. Unturned it would end at 3.5 and give 0.325.
  EXPECT_NEAR(hit.mFraction, 0.3f, 1e-6f);
  EXPECT_EQ(hit.mSubShapeID2.GetValue(), 2u);
  EXPECT_EQ(ClosestHit(*row, fromLeft, zero).mSubShapeID2.GetValue(), 0u);
  EXPECT_EQ(row->GetMaterial(SubShapeID(2)), ice.GetPtr());
  EXPECT_VEC3_NEAR(row->GetSurfaceNormal(SubShapeID(2), Vec3(4, 0, 0)), Vec3(1, 0, 0), 1e-6f);
  // Index 3 is past the last child.
  EXPECT_EQ(row->GetMaterial(SubShapeID(3)), PhysicsMaterial::sDefault());
  // Two bits can express index 3 although there are three children. Such an id must yield the
  // default material and an upward normal instead of reading beyond the list.
  EXPECT_VEC3_BITS(row->GetSurfaceNormal(SubShapeID(3), Vec3(4, 0, 0)), Vec3(0, 1, 0));

  // Nested as child 1 of two: the outer index in bit 0, the inner above it.
  Ref<CompoundShape> outer = Make({{new SphereShape(1.0f), Vec3(0, 10, 0)}, {row, Vec3(0, 0, 0)}});
  // One bit for the outer index plus the two of the deepest child; the sphere beside it needs
  // none.
  EXPECT_EQ(outer->GetSubShapeIDBitsRecursive(), 3u);
  hit = ClosestHit(*outer, fromRight, zero);
  // Value 5, binary 101: the lowest bit picks row, the next two pick the slab. The sphere sits at
  // y = 10, out of the ray's way.
  EXPECT_EQ(hit.mSubShapeID2.GetValue(), 1u | (2u << 1));
  EXPECT_EQ(outer->GetMaterial(hit.mSubShapeID2), ice.GetPtr());
  EXPECT_VEC3_NEAR(outer->GetSurfaceNormal(hit.mSubShapeID2, Vec3(4, 0, 0)), Vec3(1, 0, 0), 1e-6f);
  // From a default creator the unused bits are ones, and reading back fills
  // ones in from the top: the same leaf.
  hit = ClosestHit(*outer, fromRight, SubShapeIDCreator());
  EXPECT_EQ(hit.mSubShapeID2.GetValue(), 0xFFFFFFFDu);
  EXPECT_EQ(outer->GetMaterial(hit.mSubShapeID2), ice.GetPtr());

  // Decorated shapes add no bits.
  RotatedTranslatedShape lifted(outer.GetPtr(), Vec3(0, 5, 0), Quat::sIdentity());
  EXPECT_EQ(lifted.GetSubShapeIDBitsRecursive(), 3u);
  // The ray is raised by 5 along with the shape, so it reaches the same leaf under the same id.
  EXPECT_EQ(ClosestHit(lifted, {Vec3(10, 5, 0), Vec3(-20, 0, 0)}, zero).mSubShapeID2.GetValue(), 5u);
  EXPECT_EQ(ScaledShape(outer.GetPtr(), Vec3(2, 2, 2)).GetMaterial(SubShapeID(5)), ice.GetPtr());
  EXPECT_EQ(OffsetCenterOfMassShape(outer.GetPtr(), Vec3(0, 1, 0)).GetMaterial(SubShapeID(5)), ice.GetPtr());
}

TEST(PhysicsCompoundShape, CollectorsAndPoints) {
  Ref<CompoundShape> row = Make({{Cube(0.5f), Vec3(-3, 0, 0)}, {Cube(0.5f), Vec3(0, 0, 0)}, {Cube(0.5f), Vec3(3, 0, 0)}});
  const RayCast fromRight{Vec3(10, 0, 0), Vec3(-20, 0, 0)};
  AllHitCollisionCollector<RayCastResult> all;
  // The context has to be set before the cast: each hit carries it as its mBodyID.
  all.SetContext(42);
  row->CastRay(fromRight, RayCastSettings(), SubShapeIDCreator(0, 0), all);
  ASSERT_EQ(all.mHits.size(), 3u);
  // Hits arrive in child order, not by distance: child 2 is nearest to the ray's start but is
  // reported last.
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(all.mHits[i].mSubShapeID2.GetValue(), i);
    EXPECT_EQ(all.mHits[i].mBodyID, 42u);
  }
  // The closest-hit collector lowers its early-out as it goes, and every
  // child is still visited: the nearest, last in the list, wins.
  ClosestHitCollisionCollector<RayCastResult> closest;
  row->CastRay(fromRight, RayCastSettings(), SubShapeIDCreator(0, 0), closest);
  ASSERT_TRUE(closest.HadHit());
  EXPECT_EQ(closest.GetHit().mSubShapeID2.GetValue(), 2u);
  // The nearest cube ends at x = 3.5, so 6.5 of 20 units.
  EXPECT_NEAR(closest.GetHit().mFraction, 0.325f, 1e-6f);

  // Child 0 covers x from -0.5 to 0.5 and child 1 from 0 to 1, so 0.25 lies in both and 0.9 in the
  // second only.
  Ref<CompoundShape> overlapping = Make({{Cube(0.5f), Vec3(0, 0, 0)}, {Cube(0.5f), Vec3(0.5f, 0, 0), kQuarterTurnZ}});
  AllHitCollisionCollector<CollidePointResult> points;
  overlapping->CollidePoint(Vec3(0.25f, 0, 0), SubShapeIDCreator(0, 0), points);
  ASSERT_EQ(points.mHits.size(), 2u);
  EXPECT_EQ(points.mHits[0].mSubShapeID2.GetValue(), 0u);
  EXPECT_EQ(points.mHits[1].mSubShapeID2.GetValue(), 1u);
  // Drops the two earlier hits, which would otherwise be counted with the next query's.
  points.Reset();
  overlapping->CollidePoint(Vec3(0.9f, 0, 0), SubShapeIDCreator(0, 0), points);
  ASSERT_EQ(points.mHits.size(), 1u);
  EXPECT_EQ(points.mHits[0].mSubShapeID2.GetValue(), 1u);
}

TEST(PhysicsCompoundShape, DebugTrianglesAndStats) {
  Ref<Shape> box = new BoxShape(Vec3(1, 2, 3), 0.0f, 1000.0f);
  Ref<Shape> ball = new SphereShape(1.0f);
  Ref<CompoundShape> c = Make({{box, Vec3(1, 2, 3), kQuarterTurnZ}, {ball, Vec3(-4, 0, 0)}});
  std::vector<Vec3> boxTriangles, ballTriangles, got;
  box->GetTrianglesForDebug(boxTriangles, Vec3(1, 1, 1));
  ball->GetTrianglesForDebug(ballTriangles, Vec3(1, 1, 1));
  // An uneven, mirroring scale shows up a wrong order of steps. The children give unscaled
  // triangles, which are turned, moved and only then scaled: (1, 0, 0) turns to (0, 1, 0) and
  // stays so, while scaling first would give (0, 2, 0).
  c->GetTrianglesForDebug(got, Vec3(2, 1, -1));
  ASSERT_EQ(got.size(), boxTriangles.size() + ballTriangles.size());
  // The stored rotation, since normalising may change the last bits and the comparison is exact.
  const Quat q = c->GetSubShapes()[0].mRotation;
  for (size_t i = 0; i < boxTriangles.size(); ++i)
    EXPECT_VEC3_BITS(got[i], (q * boxTriangles[i] + Vec3(1, 2, 3)) * Vec3(2, 1, -1));
  EXPECT_VEC3_BITS(got.back(), (ballTriangles.back() + Vec3(-4, 0, 0)) * Vec3(2, 1, -1));

  const Shape::Stats stats = c->GetStats(), boxStats = box->GetStats(), ballStats = ball->GetStats();
  // The compound object, its list of two entries, then what each child reports for itself.
  EXPECT_EQ(stats.mSizeBytes, sizeof(CompoundShape) + 2 * sizeof(CompoundShape::SubShape) + boxStats.mSizeBytes +
                                  ballStats.mSizeBytes);
  EXPECT_EQ(stats.mNumTriangles, boxStats.mNumTriangles + ballStats.mNumTriangles);
  EXPECT_EQ(stats.mNumShapes, 3u);
}

TEST(PhysicsCompoundShape, BinaryStateAndHash) {
  Ref<Shape> box = Cube(0.5f);
  Ref<CompoundShape> one = Make({{box, Vec3(1, 2, 3), Quat::sIdentity(), 7}});
  one->SetUserData(9);
  const std::vector<uint8_t> state = BinaryState(*one), boxState = BinaryState(*box);
  // Header, child count, position, rotation, the child's user data, then the child's own state.
  // The offsets 14, 18, 34, 50 and 54 below are running sums of these sizes.
  ASSERT_EQ(state.size(), 14u + 4 + 16 + 16 + 4 + boxState.size());
  // The last eight bytes are the compound's own user data, 9, lowest byte first; it is separate
  // from the 7 stored with the child.
  const uint8_t header[14] = {0x00, 0x03, 0x00, 0x00, 0x01, 0x08, 9, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(state.data(), header, 14), 0);
  const uint32_t count = 1, userData = 7;
  // Position takes four floats, and the fourth must be written as zero so that equal compounds
  // give equal bytes.
  const float position[4] = {1, 2, 3, 0}, rotation[4] = {0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(state.data() + 14, &count, 4), 0);
  EXPECT_EQ(std::memcmp(state.data() + 18, position, 16), 0);
  EXPECT_EQ(std::memcmp(state.data() + 34, rotation, 16), 0);
  EXPECT_EQ(std::memcmp(state.data() + 50, &userData, 4), 0);
  EXPECT_EQ(std::memcmp(state.data() + 54, boxState.data(), boxState.size()), 0);

  // User data is saved but not hashed; -0.0 hashes as +0.0; order counts.
  Ref<Shape> ball = new SphereShape(1.0f);
  const auto hash = [&](const SubShapes& parts) { return Make(parts)->GetContentHash(); };
  EXPECT_EQ(hash({{box, Vec3(1, 0, 0), Quat::sIdentity(), 1}}), hash({{box, Vec3(1, 0, 0), Quat::sIdentity(), 2}}));
  EXPECT_NE(BinaryState(*Make({{box, Vec3(), Quat::sIdentity(), 1}})), BinaryState(*Make({{box, Vec3(), Quat::sIdentity(), 2}})));
  EXPECT_EQ(hash({{box, Vec3(0, -0.0f, 0)}}), hash({{box, Vec3(0, 0, 0)}}));
  // The same numbers on other axes must give another hash, so swapped components cannot pass
  // unnoticed.
  EXPECT_NE(hash({{box, Vec3(0, 1, 0)}}), hash({{box, Vec3(0, 0, 1)}}));
  EXPECT_NE(hash({{box, Vec3()}, {ball, Vec3()}}), hash({{ball, Vec3()}, {box, Vec3()}}));
  EXPECT_NE(hash({{box, Vec3(), kQuarterTurnY}}), hash({{box, Vec3(), kQuarterTurnZ}}));
  // Pinned, so a change of field order or seed shows.
  EXPECT_EQ(hash({{box, Vec3(-1, 0, 0)}, {box, Vec3(1, 0, 0)}}), 0xe13e1bf5cf15ada5ull);
}
