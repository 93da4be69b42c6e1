// The expansion of compounds, decorated shapes and meshes into leaf pairs:
// sub-shape id paths, the caller's order of the two shapes however deep the
// pair was found, culling by the query box, and the active-edge correction
// of triangle manifolds in both argument orders and under scale.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/collision/CollideConvexVsConvex.h"
#include "physics/collision/CollisionDispatch.h"
#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/collision/CollisionDispatchInternal.h"
#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes3.h"
#include "physics/shapes/DecoratedShape.h"
#include "physics/shapes/HeightFieldShape.h"
#include "physics/shapes/MeshShape.h"
#include "physics/shapes/PlaneShape.h"
#include "platform/mvl_hash.h"
#include "tests/physics/mesh_builders.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

const Vec3 kOne(1, 1, 1);

struct Placed {
  const Shape* shape;
  Mat44 transform;
  Vec3 scale = kOne;
};

std::vector<ContactManifold> Dispatch(const Placed& a, const Placed& b, float maxSeparation = 0.0f,
                                      SubShapeIDCreator ca = SubShapeIDCreator(0, 0),
                                      SubShapeIDCreator cb = SubShapeIDCreator(0, 0)) {
  std::vector<ContactManifold> out;
  CollisionDispatch::sCollideShapeVsShape(a.shape, a.transform, a.scale, b.shape, b.transform, b.scale, ca, cb,
                                          maxSeparation, out);
  return out;
}

Ref<Shape> Compound(const std::vector<CompoundShape::SubShape>& children) {
  const Result<Ref<Shape>> r = StaticCompoundShape::sCreate(children);
  EXPECT_TRUE(r.IsValid()) << r.GetMessage();
  return r.Get();
}

// Swapping the arguments swaps the leaves and turns the normals, manifold by
// manifold (the leaf routine itself runs the other way round, so the values
// agree to its rounding).
void ExpectMirrored(const std::vector<ContactManifold>& ab, const std::vector<ContactManifold>& ba) {
  ASSERT_EQ(ab.size(), ba.size());
  for (size_t i = 0; i < ab.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_VEC3_NEAR(ab[i].mNormal, -ba[i].mNormal, 1e-5f);
    EXPECT_EQ(ab[i].mSubShapeID1, ba[i].mSubShapeID2);
    EXPECT_EQ(ab[i].mSubShapeID2, ba[i].mSubShapeID1);
    EXPECT_NEAR(ab[i].mDeepestPenetration, ba[i].mDeepestPenetration, 1e-5f);
  }
}

// Shapes are held by reference, as compounds and decorations hold theirs.
const Ref<Shape> kBox = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f);
const Ref<SphereShape> kBall = new SphereShape(0.5f);

TEST(PhysicsExpansion, CompoundChildrenPushTheirIndexAboveTheCreatorsBits) {
  // Three children along x: only child 2 meets the box at x = 4.
  const Ref<Shape> three =
      Compound({{kBox.GetPtr(), Vec3(0, 0, 0)}, {kBox.GetPtr(), Vec3(2, 0, 0)}, {kBox.GetPtr(), Vec3(4, 0, 0)}});
  const Placed box{kBox.GetPtr(), At(Vec3(4, 0.95f, 0))};
  std::vector<ContactManifold> out = Dispatch({three.GetPtr(), Mat44()}, box);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mSubShapeID1.GetValue(), 2u);
  EXPECT_EQ(out[0].mSubShapeID2.GetValue(), 0u);
  EXPECT_VEC3_NEAR(out[0].mNormal, Vec3(0, 1, 0), 1e-6f);
  // The creator's own bits stay below: {5, 3 bits} gives 5 | 2 << 3.
  out = Dispatch({three.GetPtr(), Mat44()}, box, 0.0f, SubShapeIDCreator(5, 3));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mSubShapeID1.GetValue(), 5u | (2u << 3));

  // A compound nested as child 1 of two: outer index in bit 0, its own above.
  const Ref<Shape> outer = Compound({{kBall.GetPtr(), Vec3(-10, 0, 0)}, {three, Vec3(0, 0, 0)}});
  out = Dispatch(box, {outer.GetPtr(), Mat44()});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mSubShapeID2.GetValue(), 1u | (2u << 1));
  EXPECT_VEC3_NEAR(out[0].mNormal, Vec3(0, -1, 0), 1e-6f);
}

TEST(PhysicsExpansion, TouchingChildBoxesAreCollidedAndOthersCulled) {
  // The child's box touches the query box exactly at x = 1 within the
  // separation: still collided, and the contact is reported at 0 distance.
  const Ref<Shape> pair = Compound({{kBox.GetPtr(), Vec3(0, 0, 0)}, {kBox.GetPtr(), Vec3(0, 0, 10)}});
  const std::vector<ContactManifold> out = Dispatch({pair.GetPtr(), Mat44()}, {kBox.GetPtr(), At(Vec3(1, 0, 0))});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mSubShapeID1.GetValue(), 0u);
  // An empty mutable compound handles the pair and gives nothing.
  const Ref<MutableCompoundShape> none = new MutableCompoundShape();
  EXPECT_TRUE(Dispatch({none.GetPtr(), Mat44()}, {kBox.GetPtr(), Mat44()}).empty());
}

TEST(PhysicsExpansion, DecoratedShapesPassTheirPlacementAndScaleDown) {
  // A rotated-translated box inside a body scaled (2, 1, 1): its position
  // doubles, and the inner box gets the same scale.
  const Ref<Shape> moved = new RotatedTranslatedShape(kBox.GetPtr(), Vec3(3, 0, 0), Quat::sIdentity());
  const Placed body{moved.GetPtr(), Mat44(), Vec3(2, 1, 1)};
  std::vector<ContactManifold> out = Dispatch(body, {kBall.GetPtr(), At(Vec3(6, 0.99f, 0))});
  ASSERT_EQ(out.size(), 1u);  // the inner box spans x in [5, 7], y in [-0.5, 0.5]
  EXPECT_VEC3_NEAR(out[0].mNormal, Vec3(0, 1, 0), 1e-4f);
  EXPECT_TRUE(Dispatch(body, {kBall.GetPtr(), At(Vec3(3, 0.99f, 0))}).empty());

  // Scaled shapes multiply their scale in; decorations push no bits.
  const Ref<Shape> wide = new ScaledShape(kBox.GetPtr(), Vec3(4, 1, 1));
  const Ref<Shape> offset = new OffsetCenterOfMassShape(wide.GetPtr(), Vec3(0, -1, 0));
  out = Dispatch({kBall.GetPtr(), At(Vec3(1.9f, 0.99f, 0))}, {offset.GetPtr(), Mat44()}, 0.0f, SubShapeIDCreator(0, 0),
                 SubShapeIDCreator(6, 3));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mSubShapeID2.GetValue(), 6u);
  EXPECT_VEC3_NEAR(out[0].mNormal, Vec3(0, -1, 0), 1e-4f);
}

TEST(PhysicsExpansion, NegativeScalesKeepTheQueryBoxInOrder) {
  const AABox box = DivideByScale(AABox(Vec3(1, 2, 3), Vec3(2, 4, 6)), Vec3(-1, 2, -3));
  EXPECT_VEC3_BITS(box.min, Vec3(-2, 1, -2));
  EXPECT_VEC3_BITS(box.max, Vec3(-1, 2, -1));
  // A mirrored compound still finds the child that mirrors onto the box.
  const Ref<Shape> pair = Compound({{kBox.GetPtr(), Vec3(3, 0, 0)}, {kBox.GetPtr(), Vec3(-30, 0, 0)}});
  const std::vector<ContactManifold> out =
      Dispatch({pair.GetPtr(), Mat44(), Vec3(-1, 1, 1)}, {kBall.GetPtr(), At(Vec3(-3, 0.99f, 0))});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mSubShapeID1.GetValue(), 0u);
}

TEST(PhysicsExpansion, PlaneAndMeshAgainstCompoundsKeepTheCallersOrder) {
  const Ref<Shape> boxes = Compound({{kBox.GetPtr(), Vec3(-2, 0, 0)}, {kBox.GetPtr(), Vec3(0, 5, 0)}, {kBox.GetPtr(), Vec3(2, 0, 0)}});
  const Placed compound{boxes.GetPtr(), At(Vec3(0, 0.49f, 0))};

  // The plane declines, the compound is expanded swapped: one plane manifold
  // per touching child, the plane first.
  const PlaneShape ground(Vec3(0, 1, 0), 0.0f);
  std::vector<ContactManifold> out = Dispatch({&ground, Mat44()}, compound);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].mSubShapeID2.GetValue(), 0u);
  EXPECT_EQ(out[1].mSubShapeID2.GetValue(), 2u);
  for (const ContactManifold& m : out) {
    EXPECT_VEC3_NEAR(m.mNormal, Vec3(0, 1, 0), 1e-6f);
    EXPECT_EQ(m.mCount, 4u);
  }

  // A flat mesh first: it declines (the other shape is no convex), each
  // child meets it second, and its triangles keep the first place.
  MeshInput quad;
  quad.vertices = {Vec3(-5, 0, -5), Vec3(-5, 0, 5), Vec3(5, 0, 5), Vec3(5, 0, -5)};
  quad.Add(0, 1, 2);
  quad.Add(0, 2, 3);
  const Ref<MeshShape> mesh = MakeMesh(quad);
  out = Dispatch({mesh.GetPtr(), Mat44()}, compound);
  ASSERT_FALSE(out.empty());
  for (const ContactManifold& m : out) {
    EXPECT_VEC3_NEAR(m.mNormal, Vec3(0, 1, 0), 1e-5f);  // from the mesh toward the boxes
    EXPECT_LT(m.mSubShapeID1.GetValue(), 2u);          // a triangle of the mesh
    EXPECT_TRUE(m.mSubShapeID2.GetValue() == 0u || m.mSubShapeID2.GetValue() == 2u);
  }
  ExpectMirrored(out, Dispatch(compound, {mesh.GetPtr(), Mat44()}));

  // Meshes against planes, meshes and meshes' decorations of non-convex
  // shapes give nothing.
  EXPECT_TRUE(Dispatch({mesh.GetPtr(), Mat44()}, {&ground, At(Vec3(0, -0.1f, 0))}).empty());
  EXPECT_TRUE(Dispatch({mesh.GetPtr(), Mat44()}, {mesh.GetPtr(), At(Vec3(0, 0.01f, 0), About(Vec3(1, 0, 0), 30))}).empty());
}

// Two coplanar triangles sharing the diagonal from (-1, 0, -1) to (1, 0, 1),
// which is inactive; every outer edge is active.
Ref<MeshShape> Quad() {
  MeshInput quad;
  quad.vertices = {Vec3(-1, 0, -1), Vec3(-1, 0, 1), Vec3(1, 0, 1), Vec3(1, 0, -1)};
  quad.Add(0, 1, 2);
  quad.Add(0, 2, 3);
  return MakeMesh(quad);
}

TEST(PhysicsExpansion, ContactsNearAnInactiveDiagonalLeaningAwayAreDropped) {
  const Ref<MeshShape> quad = Quad();
  ASSERT_TRUE(quad);
  ASSERT_EQ(quad->GetActiveEdges()[0], 0b011);

  // A box resting flat across the diagonal: both triangles' contacts face up.
  std::vector<ContactManifold> out = Dispatch({quad.GetPtr(), Mat44()}, {kBox.GetPtr(), At(Vec3(0, 0.49f, 0))});
  ASSERT_EQ(out.size(), 2u);
  for (const ContactManifold& m : out) EXPECT_GE(m.mNormal.Dot(Vec3(0, 1, 0)), 0.999f);

  // A ball over triangle 1 just past the diagonal: triangle 0 meets it at
  // the diagonal with a leaning normal, and that manifold is dropped.
  const Placed ball{kBall.GetPtr(), At(Vec3(0.1f, 0.45f, -0.1f))};
  std::vector<ContactManifold> raw;  // what the triangles give uncorrected
  for (uint32_t t = 0; t < 2; ++t) {
    const Vec3* c = &quad->GetVertices()[0];
    const IndexedTriangle& tri = quad->GetTriangles()[t];
    TriangleShape shape(c[tri.mIdx[0]], c[tri.mIdx[1]], c[tri.mIdx[2]], 0.0f, 1000.0f);
    ContactManifold m;
    if (CollideConvexVsConvex(shape, Mat44(), kOne, *kBall, ball.transform, kOne, 0.0f, m)) raw.push_back(m);
  }
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_LT(raw[0].mNormal.Dot(Vec3(0, 1, 0)), 0.999f);
  out = Dispatch({quad.GetPtr(), Mat44()}, ball);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mSubShapeID1.GetValue(), 1u);
  EXPECT_GE(out[0].mNormal.Dot(Vec3(0, 1, 0)), 0.999f);
  ExpectMirrored(out, Dispatch(ball, {quad.GetPtr(), Mat44()}));
}

TEST(PhysicsExpansion, ContactsNearAnActiveEdgeTakeTheFaceNormal) {
  // A ball off the quad's outer edge x = 1 (active): the manifold leans but
  // is kept, its normal turned to the face's, its points unchanged.
  const Ref<MeshShape> quad = Quad();
  const Placed ball{kBall.GetPtr(), At(Vec3(1.3f, 0.3f, 0.5f))};
  const TriangleShape corner(Vec3(-1, 0, -1), Vec3(1, 0, 1), Vec3(1, 0, -1), 0.0f, 1000.0f);
  ContactManifold raw;
  ASSERT_TRUE(CollideConvexVsConvex(corner, Mat44(), kOne, *kBall, ball.transform, kOne, 0.0f, raw));
  ASSERT_LT(raw.mNormal.Dot(Vec3(0, 1, 0)), 0.999f);
  const std::vector<ContactManifold> out = Dispatch({quad.GetPtr(), Mat44()}, ball);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_VEC3_BITS(out[0].mNormal, Vec3(0, 1, 0));
  EXPECT_VEC3_BITS(out[0].mContacts[0].mPointOn1, raw.mContacts[0].mPointOn1);
  EXPECT_EQ(out[0].mDeepestPenetration, raw.mDeepestPenetration);
  const std::vector<ContactManifold> back = Dispatch(ball, {quad.GetPtr(), Mat44()});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_VEC3_BITS(back[0].mNormal, Vec3(-0.0f, -1, -0.0f));

  // A single triangle whose edges are all active is never corrected.
  MeshInput one;
  one.vertices = {Vec3(-1, 0, -1), Vec3(1, 0, 1), Vec3(1, 0, -1)};
  one.Add(0, 1, 2);
  const std::vector<ContactManifold> single = Dispatch({MakeMesh(one).GetPtr(), Mat44()}, ball);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_VEC3_BITS(single[0].mNormal, raw.mNormal);
}

// A 6 x 6 grid of quads on the plane y = x, so every inner edge is flat and
// inactive.
Ref<MeshShape> Slope() {
  MeshInput grid = WavyGrid(6, 1.0f, 0.0f);
  for (Vec3& v : grid.vertices) v = Vec3(v.x - 3.0f, v.x - 3.0f, v.z - 3.0f);
  return MakeMesh(grid);
}

TEST(PhysicsExpansion, ScaledSlopesKeepTheirManifolds) {
  // Scaled (4, 1, 4) the slope rises 1 in 4; a box turned onto it and
  // pressed in over the middle meets several inner triangles. Against the
  // scaled face normal their normals agree, so none is dropped.
  const Ref<MeshShape> slope = Slope();
  const float angle = std::atan(0.25f) * 180.0f / 3.14159265f;
  const Vec3 up = Vec3(-0.25f, 1, 0).Normalized();
  const Placed box{kBox.GetPtr(), At(up * 0.49f, About(Vec3(0, 0, 1), angle))};
  const Placed mesh{slope.GetPtr(), Mat44(), Vec3(4, 1, 4)};
  const std::vector<ContactManifold> out = Dispatch(mesh, box);
  ASSERT_GE(out.size(), 2u);
  for (const ContactManifold& m : out) EXPECT_GE(m.mNormal.Dot(up), 0.999f);
  ExpectMirrored(out, Dispatch(box, mesh));

  // Mirrored in y the slope is a ceiling: from below it keeps them too.
  const Placed ceiling{slope.GetPtr(), Mat44(), Vec3(4, -1, 4)};
  const Vec3 down = Vec3(-0.25f, -1, 0).Normalized();
  const Placed under{kBox.GetPtr(), At(down * 0.49f, About(Vec3(0, 0, 1), -angle))};
  const std::vector<ContactManifold> below = Dispatch(ceiling, under);
  ASSERT_GE(below.size(), 2u);
  for (const ContactManifold& m : below) EXPECT_GE(m.mNormal.Dot(down), 0.999f);
  ExpectMirrored(below, Dispatch(under, ceiling));
}

// A folded grid (valleys and ridges, so edges of both kinds) and balls and
// turned boxes pressed into it at random places.
struct FoldScene {
  Ref<MeshShape> mesh;
  std::vector<Placed> others;

  FoldScene() {
    MeshInput folds = WavyGrid(6, 1.0f, 0.0f);
    for (Vec3& v : folds.vertices) v.y = (int(v.x) % 2 ? 0.3f : 0.0f) + (int(v.z) % 3 ? 0.2f : 0.0f);
    mesh = MakeMesh(folds);
    TestRandom rng(21);
    for (int i = 0; i < 200; ++i) {
      const bool ball = i % 2 == 0;
      const Vec3 at{rng.Uniform(0.5f, 5.5f), rng.Uniform(0.2f, 0.45f), rng.Uniform(0.5f, 5.5f)};
      const float turn = ball ? 0.0f : rng.Uniform(-40.0f, 40.0f);
      others.push_back({ball ? kBall.GetPtr() : kBox.GetPtr(), At(at, About(Vec3(1, 0, 1).Normalized(), turn))});
    }
  }
  Placed Mesh() const { return {mesh.GetPtr(), Mat44(), kOne}; }
};

TEST(PhysicsExpansion, SwappedCallsMirrorUnswappedOnes) {
  // Whichever side the mesh is passed, the same manifolds are kept and
  // dropped.
  const FoldScene scene;
  int kept = 0;
  for (size_t i = 0; i < scene.others.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<ContactManifold> ab = Dispatch(scene.Mesh(), scene.others[i]);
    ExpectMirrored(ab, Dispatch(scene.others[i], scene.Mesh()));
    kept += int(ab.size());
  }
  EXPECT_GT(kept, 200);
}

TEST(PhysicsExpansion, SameBytesOnEveryThread) {
  const FoldScene scene;
  auto digest = [&] {
    mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
    for (const Placed& other : scene.others)
      for (const ContactManifold& m : Dispatch(scene.Mesh(), other, 0.01f)) {
        h.bytes(&m.mNormal, sizeof(Vec3));
        h.bytes(&m.mDeepestPenetration, 4);
        h.u32(m.mCount);
        h.u32(m.mSubShapeID1.GetValue());
        for (uint32_t c = 0; c < m.mCount; ++c) {
          h.bytes(&m.mContacts[c].mPointOn1, sizeof(Vec3));
          h.bytes(&m.mContacts[c].mPointOn2, sizeof(Vec3));
          h.bytes(&m.mContacts[c].mSeparation, 4);
          h.u32(m.mContacts[c].mFeatureID);
        }
      }
    return h.value();
  };
  ExpectSameOnEveryThread(digest);
}

TEST(PhysicsExpansion, HeightFieldsExpandLikeMeshes) {
  // A flat 3 x 3 field: a ball on cell (1, 1) meets triangles 8 and 9 (cell
  // index 4 at stride 3), pushed with the field's 5 bits.
  const float flat[9] = {};
  const Result<Ref<Shape>> field = HeightFieldShape::sCreate(flat, 3, Vec3(), kOne);
  ASSERT_TRUE(field.IsValid());
  const Placed ball{kBall.GetPtr(), At(Vec3(1.5f, 0.45f, 1.5f))};
  std::vector<ContactManifold> out =
      Dispatch({field.Get().GetPtr(), Mat44()}, ball, 0.0f, SubShapeIDCreator(1, 1), SubShapeIDCreator(0, 0));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].mSubShapeID1.GetValue(), 1u | (8u << 1));
  EXPECT_EQ(out[1].mSubShapeID1.GetValue(), 1u | (9u << 1));
  for (const ContactManifold& m : out) EXPECT_VEC3_NEAR(m.mNormal, Vec3(0, 1, 0), 1e-5f);
  ExpectMirrored(out, Dispatch(ball, {field.Get().GetPtr(), Mat44()}, 0.0f, SubShapeIDCreator(0, 0),
                               SubShapeIDCreator(1, 1)));
  // Against a plane or a mesh it declines both ways: nothing.
  const Ref<Shape> ground = new PlaneShape(Vec3(0, 1, 0), 0.0f);
  EXPECT_TRUE(Dispatch({field.Get().GetPtr(), Mat44()}, {ground.GetPtr(), At(Vec3(0, -0.1f, 0))}).empty());

  // The field rising with x, scaled (4, 1, 4) by its body: contacts near
  // the active cell edges take the scaled face normal, the true one.
  float slope[25];
  for (int i = 0; i < 25; ++i) slope[i] = float(i % 5);
  const Result<Ref<Shape>> hill = HeightFieldShape::sCreate(slope, 5, Vec3(), kOne);
  ASSERT_TRUE(hill.IsValid());
  const float angle = std::atan(0.25f) * 180.0f / 3.14159265f;
  const Vec3 up = Vec3(-0.25f, 1, 0).Normalized();
  const Placed box{kBox.GetPtr(), At(Vec3(8, 2, 8) + up * 0.49f, About(Vec3(0, 0, 1), angle))};
  out = Dispatch({hill.Get().GetPtr(), Mat44(), Vec3(4, 1, 4)}, box);
  ASSERT_GE(out.size(), 2u);
  for (const ContactManifold& m : out) EXPECT_GE(m.mNormal.Dot(up), 0.999f);
}

TEST(PhysicsExpansion, TriangleIdsUseTheMeshWidthWithoutAdvancingTheCreator) {
  const Ref<MeshShape> grid = MakeMesh(WavyGrid(8, 1.0f, 0.0f));  // 128 triangles, 7 bits
  const Placed ball{kBall.GetPtr(), At(Vec3(2.5f, 0.45f, 2.5f))};
  const std::vector<ContactManifold> out =
      Dispatch({grid.GetPtr(), Mat44()}, ball, 0.0f, SubShapeIDCreator(3, 2), SubShapeIDCreator(1, 1));
  ASSERT_FALSE(out.empty());
  for (const ContactManifold& m : out) {
    const uint32_t id = m.mSubShapeID1.GetValue();
    EXPECT_EQ(id & 3u, 3u);
    EXPECT_EQ(id >> 9, 0u);
    const uint32_t t = (id >> 2) & 127u;
    EXPECT_TRUE(t == 36u || t == 37u) << t;  // the two triangles of cell (2, 2)
    EXPECT_EQ(m.mSubShapeID2.GetValue(), 1u);
  }
}

}  // namespace
