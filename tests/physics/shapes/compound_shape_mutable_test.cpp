// The mutable compound: edits and their index rules, reference counts, the
// derived data after every edit (against a static compound rebuilt from the
// same children), merge with its transforms, and pinned hashes and states.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes3.h"
#include "platform/mvl_hash.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

// A random rotation that normalising again leaves as it is, so a compound
// rebuilt from a compound's children sees the same bits.
Quat StableRotation(TestRandom& random) {
  // Draws until one passes, so the number of values taken from the random sequence varies. The
  // sequence is seeded, though, so a run repeats exactly.
  for (;;) {
    const Quat q = random.Rotation();
    if (q.Normalized() == q) return q;
  }
}

// The sine and cosine of 45°, half the turn: a quaternion (0, s, 0, s) in x, y, z, w order turns
// by 90° about y and takes +x to -z.
const float kHalfSqrt2 = 0.70710678f;
const Quat kQuarterTurnY(0, kHalfSqrt2, 0, kHalfSqrt2);

Ref<Shape> Cube(float half) { return new BoxShape(Vec3::sReplicate(half), 0.0f, 1000.0f); }

// Every derived value, bit for bit.
testing::AssertionResult SameDerived(const CompoundShape& a, const CompoundShape& b) {
  const MassProperties ma = a.GetMassProperties(), mb = b.GetMassProperties();
  // The comparison runs a second time on failure because its result already carries the differing
  // lanes, to which the name of the value is added.
  if (!Vec3Bits(a.GetCenterOfMass(), b.GetCenterOfMass())) return Vec3Bits(a.GetCenterOfMass(), b.GetCenterOfMass()) << " centre";
  if (!Vec3Bits(a.GetLocalBounds().min, b.GetLocalBounds().min)) return testing::AssertionFailure() << "bounds min";
  if (!Vec3Bits(a.GetLocalBounds().max, b.GetLocalBounds().max)) return testing::AssertionFailure() << "bounds max";
  // Masses are compared as bits, so +0 and -0 count as different and equal NaNs as the same,
  // unlike with a float comparison.
  if (Bits(ma.mMass) != Bits(mb.mMass)) return testing::AssertionFailure() << "mass " << ma.mMass << " " << mb.mMass;
  if (!Mat44Bits(ma.mInertia, mb.mInertia)) return Mat44Bits(ma.mInertia, mb.mInertia) << " inertia";
  if (Bits(a.GetVolume()) != Bits(b.GetVolume())) return testing::AssertionFailure() << "volume";
  if (Bits(a.GetInnerRadius()) != Bits(b.GetInnerRadius())) return testing::AssertionFailure() << "inner radius";
  return testing::AssertionSuccess();
}

uint64_t StateHash(const Shape& s) {
  // Hashes the whole serialised state, so one pinned number stands for every byte that BinaryState
  // writes.
  const std::vector<uint8_t> state = BinaryState(s);
  mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
  h.bytes(state.data(), state.size());
  return h.value();
}

}  // namespace

TEST(PhysicsMutableCompoundShape, AddAndRemove) {
  Ref<Shape> a = Cube(0.5f), b = Cube(0.25f), c = new SphereShape(1.0f);
  Ref<MutableCompoundShape> m = new MutableCompoundShape();
  EXPECT_EQ(m->GetSubType(), EShapeSubType::MutableCompound);
  // AddShape returns the index of the new child, which is the number of children before the call.
  EXPECT_EQ(m->AddShape(Vec3(0, 0, 0), Quat::sIdentity(), a.GetPtr(), 10), 0u);
  // Rotations are normalised on the way in: w = 2 becomes the identity, and the all-zero
  // quaternion of the next child, which has no direction to keep, becomes the identity too.
  EXPECT_EQ(m->AddShape(Vec3(1, 0, 0), Quat(0, 0, 0, 2), b.GetPtr(), 11), 1u);
  EXPECT_EQ(m->AddShape(Vec3(2, 0, 0), Quat(0, 0, 0, 0), c.GetPtr(), 12), 2u);
  EXPECT_QUAT_BITS(m->GetSubShapes()[1].mRotation, Quat(0, 0, 0, 1));
  EXPECT_QUAT_BITS(m->GetSubShapes()[2].mRotation, Quat(0, 0, 0, 1));
  // Three children have indices 0 to 2, which need two bits. After the removal below, indices 0
  // and 1 fit in one.
  EXPECT_EQ(m->GetSubShapeIndexBits(), 2u);

  // A null shape is refused and changes nothing.
  const std::vector<uint8_t> before = BinaryState(*m);
  // The all-ones index is the sign of refusal. The state taken before the call shows that no
  // half-made child stays behind.
  EXPECT_EQ(m->AddShape(Vec3(), Quat::sIdentity(), nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(m->GetNumSubShapes(), 3u);
  EXPECT_EQ(BinaryState(*m), before);

  // Removal closes the gap and keeps the order: b moves from index 1 to 0 and c from 2 to 1, each
  // with its own position and user data. Indices held by a caller past the removed one are stale
  // afterwards.
  m->RemoveShape(0);
  ASSERT_EQ(m->GetNumSubShapes(), 2u);
  EXPECT_EQ(m->GetSubShapes()[0].mShape.GetPtr(), b.GetPtr());
  EXPECT_EQ(m->GetSubShapes()[0].mUserData, 11u);
  EXPECT_EQ(m->GetSubShapes()[1].mShape.GetPtr(), c.GetPtr());
  EXPECT_VEC3_BITS(m->GetSubShapes()[1].mPosition, Vec3(2, 0, 0));
  EXPECT_EQ(a->GetRefCount(), 1u);  // released
  EXPECT_EQ(m->GetSubShapeIndexBits(), 1u);

  // Removing the last child leaves the values of an empty compound.
  m->RemoveShape(1);
  // Index 1 has to go before index 0. The other way round, the remaining child would have moved to
  // 0 and the second call would be past the end, leaving one child.
  m->RemoveShape(0);
  EXPECT_EQ(m->GetNumSubShapes(), 0u);
  EXPECT_VEC3_BITS(m->GetLocalBounds().min, Vec3(0, 0, 0));
  EXPECT_VEC3_BITS(m->GetLocalBounds().max, Vec3(0, 0, 0));
  EXPECT_VEC3_BITS(m->GetCenterOfMass(), Vec3(0, 0, 0));
  EXPECT_EQ(m->GetMassProperties().mMass, 0.0f);
  EXPECT_MAT44_BITS(m->GetMassProperties().mInertia, Mat44::sScale(Vec3::sZero()));
  EXPECT_EQ(m->GetVolume(), 0.0f);
  EXPECT_EQ(m->GetInnerRadius(), 0.0f);
  // An empty compound still reports one bit, not zero.
  EXPECT_EQ(m->GetSubShapeIDBitsRecursive(), 1u);
  EXPECT_EQ(BinaryState(*m).size(), 18u);
  EXPECT_EQ(m->GetMaterial(SubShapeID(0)), PhysicsMaterial::sDefault());
  EXPECT_VEC3_BITS(m->GetSurfaceNormal(SubShapeID(0), Vec3(1, 0, 0)), Vec3(0, 1, 0));
  RayCastResult hit;
  // The ray runs along x through the origin, where the empty compound's bounds have shrunk to a
  // point, and must still miss.
  EXPECT_FALSE(m->CastRay({Vec3(-1, 0, 0), Vec3(2, 0, 0)}, SubShapeIDCreator(), hit));
}

TEST(PhysicsMutableCompoundShape, IndicesPastTheEndChangeNothing) {
  Ref<Shape> a = Cube(0.5f), b = new SphereShape(1.0f);
  Ref<MutableCompoundShape> m = new MutableCompoundShape();
  m->AddShape(Vec3(1, 0, 0), Quat::sIdentity(), a.GetPtr());
  m->AddShape(Vec3(-1, 2, 0), kQuarterTurnY, b.GetPtr());
  // Built with the same calls but never edited, so it shows what the derived data of m must still
  // be after the refused edits.
  Ref<MutableCompoundShape> reference = new MutableCompoundShape();
  reference->AddShape(Vec3(1, 0, 0), Quat::sIdentity(), a.GetPtr());
  reference->AddShape(Vec3(-1, 2, 0), kQuarterTurnY, b.GetPtr());

  const std::vector<uint8_t> state = BinaryState(*m);
  // With two children, 2 is the first index past the end. The largest index, tried further down,
  // is also what AddShape returns on refusal, so handing that back is harmless.
  m->RemoveShape(2);
  m->ModifyShape(2, Vec3(5, 5, 5), Quat::sIdentity());
  m->ModifyShape(2, Vec3(5, 5, 5), Quat::sIdentity(), a.GetPtr());
  m->RemoveShape(0xFFFFFFFFu);
  m->ModifyShape(0, Vec3(5, 5, 5), Quat::sIdentity(), nullptr);  // a null shape is refused too
  EXPECT_EQ(BinaryState(*m), state);
  EXPECT_TRUE(SameDerived(*m, *reference));
  // One reference is the test's own and one belongs to each compound. The refused replacement with
  // this shape must not have taken a fourth.
  EXPECT_EQ(a->GetRefCount(), 3u);
}

TEST(PhysicsMutableCompoundShape, MovingAndReplacing) {
  Ref<Shape> box = new BoxShape(Vec3(1, 2, 3), 0.0f, 1000.0f);
  Ref<MutableCompoundShape> m = new MutableCompoundShape();
  m->AddShape(Vec3(0, 0, 0), Quat::sIdentity(), box.GetPtr());
  const Vec3 centre = m->GetCenterOfMass();
  const AABox bounds = m->GetLocalBounds();
  const float volume = m->GetVolume(), mass = m->GetMassProperties().mMass;
  m->ModifyShape(0, Vec3(5, 0, 0), Quat::sIdentity());
  // Exact bits can be asked for because these are small whole numbers: the box's lower x bound
  // goes from -1 to 4 without rounding.
  EXPECT_VEC3_BITS(m->GetCenterOfMass(), centre + Vec3(5, 0, 0));
  EXPECT_VEC3_BITS(m->GetLocalBounds().min, bounds.min + Vec3(5, 0, 0));
  EXPECT_VEC3_BITS(m->GetLocalBounds().max, bounds.max + Vec3(5, 0, 0));
  EXPECT_EQ(m->GetVolume(), volume);
  EXPECT_EQ(m->GetMassProperties().mMass, mass);

  // The same shape keeps its count; a new one takes a reference and the old
  // one loses its own.
  EXPECT_EQ(box->GetRefCount(), 2u);
  m->ModifyShape(0, Vec3(5, 0, 0), Quat::sIdentity(), box.GetPtr());
  EXPECT_EQ(box->GetRefCount(), 2u);
  Ref<Shape> ball = new SphereShape(0.5f);
  m->ModifyShape(0, Vec3(0, 1, 0), Quat(0, 0, 0, 3), ball.GetPtr());
  EXPECT_EQ(box->GetRefCount(), 1u);
  EXPECT_EQ(ball->GetRefCount(), 2u);
  EXPECT_QUAT_BITS(m->GetSubShapes()[0].mRotation, Quat(0, 0, 0, 1));
  EXPECT_VEC3_BITS(m->GetCenterOfMass(), Vec3(0, 1, 0));
  // The radius is now the ball's, so nothing derived from the replaced box is left.
  EXPECT_EQ(m->GetInnerRadius(), 0.5f);
}

TEST(PhysicsMutableCompoundShape, EditsMatchAFreshCompound) {
  // After every edit the derived data equals that of a static compound made
  // from the same children: each edit recomputes everything.
  const Ref<Shape> kinds[] = {Cube(0.5f), new BoxShape(Vec3(0.2f, 1, 0.7f), 0.05f, 700.0f), new SphereShape(0.8f),
                              new TriangleShape(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), 0.0f, 1000.0f)};
  TestRandom random(1931);
  Ref<MutableCompoundShape> m = new MutableCompoundShape();
  for (int step = 0; step < 300; ++step) {
    const uint32_t n = m->GetNumSubShapes();
    // Out of ten, 0 to 4 add, 5 and 6 remove, 7 and 8 move and 9 replaces the shape as well.
    // Adding is likelier than removing, so the compound tends to grow.
    const uint64_t pick = random.Next() % 10;
    const Shape* kind = kinds[random.Next() % std::size(kinds)].GetPtr();
    const Vec3 position = random.InBox(5);
    const Quat rotation = StableRotation(random);
    // With four children the index is 0 to 4, so about one edit in five aims past the end and must
    // leave everything matching.
    const uint32_t index = n == 0 ? 0 : uint32_t(random.Next() % (n + 1));  // n itself: past the end
    if (pick < 5 || n == 0)
      m->AddShape(position, rotation, kind, uint32_t(step));
    else if (pick < 7)
      m->RemoveShape(index);
    else if (pick < 9)
      m->ModifyShape(index, position, rotation);
    else
      m->ModifyShape(index, position, rotation, kind);
    // A removal may have taken the last child. The values of an empty compound are checked in
    // AddAndRemove instead.
    if (m->GetNumSubShapes() == 0) continue;
    const Result<Ref<Shape>> fresh = StaticCompoundShape::sCreate(m->GetSubShapes());
    ASSERT_TRUE(fresh.IsValid());
    const auto& reference = static_cast<const CompoundShape&>(*fresh.Get());
    // Stops at the first mismatch, since the same compound goes on into the later steps and would
    // repeat the failure.
    ASSERT_TRUE(SameDerived(*m, reference)) << "step " << step;
    // The states differ in the sub-type byte only.
    std::vector<uint8_t> a = BinaryState(*m), b = BinaryState(reference);
    // Equal sizes are required first, since the whole states are compared once the sub-type byte
    // has been copied across.
    ASSERT_EQ(a.size(), b.size());
    a[5] = b[5];
    EXPECT_EQ(a, b);
  }
}

TEST(PhysicsMutableCompoundShape, Merge) {
  Ref<Shape> box = Cube(0.5f), ball = new SphereShape(1.0f);
  Ref<MutableCompoundShape> first = new MutableCompoundShape();
  first->AddShape(Vec3(1, 0, 0), Quat::sIdentity(), box.GetPtr(), 3);
  Ref<MutableCompoundShape> second = new MutableCompoundShape();
  second->AddShape(Vec3(0, 2, 0), Quat::sIdentity(), ball.GetPtr());
  second->AddShape(Vec3(0, 0, 4), Quat::sIdentity(), box.GetPtr());

  // Turned 90° about y, then moved by (0, 10, 0).
  const Mat44 t = Mat44::sRotationTranslation(kQuarterTurnY, Vec3(0, 10, 0));
  // Transforms pair with compounds by position in the lists, so t applies to the first one only.
  Ref<MutableCompoundShape> merged = MutableCompoundShape::sMerge({first.GetPtr(), second.GetPtr()}, {t});
  ASSERT_EQ(merged->GetNumSubShapes(), 3u);
  const CompoundShape::SubShape& moved = merged->GetSubShapes()[0];
  EXPECT_EQ(moved.mShape.GetPtr(), box.GetPtr());
  EXPECT_EQ(moved.mUserData, 3u);
  // The turn takes (1, 0, 0) to (0, 0, -1) and the move then gives (0, 10, -1). The tolerance
  // covers the rounding in the quaternion and the matrix.
  EXPECT_VEC3_NEAR(moved.mPosition, Vec3(0, 10, -1), 1e-6f);
  EXPECT_NEAR(moved.mRotation.x, 0.0f, 1e-6f);
  EXPECT_NEAR(moved.mRotation.y, kHalfSqrt2, 1e-6f);
  EXPECT_NEAR(moved.mRotation.z, 0.0f, 1e-6f);
  EXPECT_NEAR(moved.mRotation.w, kHalfSqrt2, 1e-6f);
  // The transform list has one entry: the second compound stays as it was.
  EXPECT_VEC3_BITS(merged->GetSubShapes()[1].mPosition, Vec3(0, 2, 0));
  EXPECT_VEC3_BITS(merged->GetSubShapes()[2].mPosition, Vec3(0, 0, 4));
  EXPECT_QUAT_BITS(merged->GetSubShapes()[2].mRotation, Quat::sIdentity());
  EXPECT_EQ(merged->GetSubType(), EShapeSubType::MutableCompound);
  // Merging has to leave the derived data up to date, as single edits do, so the result is checked
  // against a compound built from its children.
  const Ref<Shape> rebuilt = StaticCompoundShape::sCreate(merged->GetSubShapes()).Get();
  EXPECT_TRUE(SameDerived(*merged, static_cast<const CompoundShape&>(*rebuilt)));

  // Null entries and shapes that are not compounds are skipped, keeping the
  // slots of their transforms; static compounds merge too.
  const std::vector<CompoundShape::SubShape> parts = {{box, Vec3(1, 1, 1)}};
  const Ref<Shape> fixed = StaticCompoundShape::sCreate(parts).Get();
  const Mat44 up = Mat44::sTranslation(Vec3(0, 100, 0)), side = Mat44::sTranslation(Vec3(100, 0, 0));
  Ref<MutableCompoundShape> picky =
      MutableCompoundShape::sMerge({nullptr, ball.GetPtr(), fixed.GetPtr(), first.GetPtr()}, {up, up, side});
  ASSERT_EQ(picky->GetNumSubShapes(), 2u);
  // The null entry and the ball use up the two upward moves, so the static compound gets the
  // sideways one: (1, 1, 1) becomes (101, 1, 1). Were skipped entries to give up their slots, it
  // would land at (1, 101, 1). The last compound has no transform left and stays put.
  EXPECT_VEC3_BITS(picky->GetSubShapes()[0].mPosition, Vec3(101, 1, 1));
  EXPECT_VEC3_BITS(picky->GetSubShapes()[1].mPosition, Vec3(1, 0, 0));
  // Merging nothing gives an empty compound, not null.
  EXPECT_EQ(MutableCompoundShape::sMerge({}, {})->GetNumSubShapes(), 0u);
}

TEST(PhysicsMutableCompoundShape, HashesAndStatesArePinned) {
  // The same edits give the same bits on every run and machine.
  Ref<Shape> box = new BoxShape(Vec3(0.5f, 1, 1.5f), 0.05f, 1000.0f), ball = new SphereShape(0.75f);
  Ref<MutableCompoundShape> m = new MutableCompoundShape();
  m->AddShape(Vec3(1, 0, 0), kQuarterTurnY, box.GetPtr(), 1);
  m->AddShape(Vec3(0, 2, 0), Quat(0.1f, 0.2f, 0.3f, 0.9f), ball.GetPtr(), 2);
  m->AddShape(Vec3(-1, 0, 3), Quat::sIdentity(), box.GetPtr(), 3);
  m->RemoveShape(0);
  // After the removal the ball is child 0 and the second box child 1, so this moves the box. Its
  // rotation has length √2 and normalises to 90° about z.
  m->ModifyShape(1, Vec3(-2, 0, 3), Quat(0, 0, 1, 1));
  // These numbers depend on the exact edits above, their order included, and on the float
  // arithmetic and state layout behind them. A deliberate change to any of these needs new values
  // here.
  EXPECT_EQ(m->GetContentHash(), 0x0d87065ef458fb85ull);
  EXPECT_EQ(StateHash(*m), 0xc7501e287af17663ull);
  EXPECT_EQ(Bits(m->GetMassProperties().mInertia(0, 0)), 0x46b4cfa0u);
}
