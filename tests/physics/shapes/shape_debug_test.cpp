// Shape debug drawing and the debug renderer's base operations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "physics/core/DebugRenderer.h"
#include "physics/shapes/Shape.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/recording_renderer.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using physics_test::RecordingRenderer;
using physics_test::TestBox;

namespace {

// Counts batch creations and draws, and keeps the last of each.
class CountingRenderer : public RecordingRenderer {
 public:
  // The request is counted and its contents kept before refuse is looked at, so a refused call
  // still shows up in created, while lastCreated stays at the batch made before it.
  Ref<TriangleBatch> CreateTriangleBatch(const std::vector<DebugVertex>& vertices,
                                         const std::vector<uint32_t>& indices) override {
    ++created;
    lastVertices = vertices;
    lastIndices = indices;
    if (refuse) return nullptr;
    lastCreated = DebugRenderer::CreateTriangleBatch(vertices, indices);
    return lastCreated;
  }
  // Does not call the base drawing, so this renderer's lines and triangles stay empty; tests read
  // the recorded arguments instead.
  void DrawGeometry(const Mat44& model, const AABox& bounds, float lod, Color color, const Ref<TriangleBatch>& batch,
                    ECullMode cull, ECastShadow shadow, EDrawMode mode) override {
    ++drawn;
    lastModel = model;
    lastBounds = bounds;
    lastLod = lod;
    lastColor = color;
    lastDrawnBatch = batch.GetPtr();
    lastCull = cull;
    lastShadow = shadow;
    lastMode = mode;
  }

  // Atomics can be neither copied nor moved, so a vector of these renderers has to be built at its
  // full size, not grown.
  std::atomic<int> created{0}, drawn{0};
  bool refuse = false;
  std::vector<DebugVertex> lastVertices;
  std::vector<uint32_t> lastIndices;
  // Owns a reference, which a test has to drop before it counts the references held by others.
  Ref<TriangleBatch> lastCreated;
  // Compared by address only; it keeps no batch alive and adds nothing to the reference count.
  const TriangleBatch* lastDrawnBatch = nullptr;
  Mat44 lastModel;
  AABox lastBounds;
  float lastLod = 0;
  Color lastColor;
  ECullMode lastCull = ECullMode::Off;
  ECastShadow lastShadow = ECastShadow::On;
  EDrawMode lastMode = EDrawMode::Solid;
};

// A FallbackBatch in a Ref, as CreateTriangleBatch returns it.
Ref<TriangleBatch> Batch(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices) {
  // Only positions are filled in, and indices are not checked against them, so a test can pass an
  // index past the end.
  std::vector<DebugVertex> v(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) v[i].mPosition = positions[i];
  return new DebugRenderer::FallbackBatch(v, indices);
}

// Derives straight from TriangleBatch, not from FallbackBatch, so the default drawing finds no
// vertices in it that it could read.
class ForeignBatch : public TriangleBatch {};

}  // namespace

TEST(PhysicsDebugRenderer, Layouts) {
  // Pins byte positions: normal at 16, colour at 32, 48 in all. Moving either field or widening
  // one of the enums below would still compile but fails here.
  EXPECT_EQ(sizeof(DebugVertex), 48u);
  EXPECT_EQ(offsetof(DebugVertex, mNormal), 16u);
  EXPECT_EQ(offsetof(DebugVertex, mColor), 32u);
  EXPECT_EQ(sizeof(ECullMode), 1u);
  EXPECT_EQ(sizeof(ECastShadow), 1u);
  EXPECT_EQ(sizeof(EDrawMode), 1u);
  // Declared without an initializer, so the zero UVs must come from DebugVertex itself.
  const DebugVertex v;
  EXPECT_EQ(v.mUV[0], 0.0f);
  EXPECT_EQ(v.mUV[1], 0.0f);
}

TEST(PhysicsDebugRenderer, DefaultGeometryDrawing) {
  const std::vector<Vec3> p = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  const Mat44 model = Mat44::sTranslation(Vec3(10, 0, 0));
  const Color red(0xFF0000FFu);
  const AABox anyBounds;

  RecordingRenderer r;
  // Fewer than three indices, a null batch and a batch of another renderer
  // draw nothing.
  r.DrawGeometry(model, anyBounds, 1, red, Batch(p, {0, 1}), ECullMode::Off, ECastShadow::Off, EDrawMode::Wireframe);
  r.DrawGeometry(model, anyBounds, 1, red, nullptr, ECullMode::Off, ECastShadow::Off, EDrawMode::Wireframe);
  r.DrawGeometry(model, anyBounds, 1, red, new ForeignBatch(), ECullMode::Off, ECastShadow::Off, EDrawMode::Solid);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_TRUE(r.triangles.empty());

  // Seven indices: two triangles, the seventh ignored; translation applied.
  r.DrawGeometry(model, anyBounds, 1, red, Batch(p, {0, 1, 2, 1, 2, 3, 0}), ECullMode::Off, ECastShadow::Off,
                 EDrawMode::Wireframe);
  ASSERT_EQ(r.lines.size(), 6u);
  EXPECT_VEC3_BITS(r.lines[0].from, Vec3(10, 0, 0));
  EXPECT_VEC3_BITS(r.lines[0].to, Vec3(11, 0, 0));
  EXPECT_VEC3_BITS(r.lines[2].to, Vec3(10, 0, 0));
  EXPECT_VEC3_BITS(r.lines[5].from, Vec3(10, 0, 1));
  EXPECT_EQ(r.lines[3].color, red);

  r.lines.clear();
  r.DrawGeometry(model, anyBounds, 1, red, Batch(p, {0, 1, 2, 1, 2, 3, 0}), ECullMode::Off, ECastShadow::On,
                 EDrawMode::Solid);
  ASSERT_EQ(r.triangles.size(), 2u);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_VEC3_BITS(r.triangles[1].c, Vec3(10, 0, 1));
  EXPECT_EQ(r.triangles[1].shadow, ECastShadow::On);
  EXPECT_EQ(r.triangles[1].color, red);

  // A triangle naming a vertex past the list is skipped, not read.
  r.triangles.clear();
  // Index 9 is past the four vertices. The bad triangle must not end the loop: (1, 2, 3) is still
  // drawn and starts at vertex 1, moved to (11, 0, 0).
  r.DrawGeometry(model, anyBounds, 1, red, Batch(p, {0, 1, 9, 1, 2, 3}), ECullMode::Off, ECastShadow::Off,
                 EDrawMode::Solid);
  ASSERT_EQ(r.triangles.size(), 1u);
  EXPECT_VEC3_BITS(r.triangles[0].a, Vec3(11, 0, 0));

  r.lines.clear();
  // Takes no model matrix, so the lines run between the points exactly as given.
  r.DrawWireTriangle(p[0], p[1], p[2], red);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_VEC3_BITS(r.lines[1].from, p[1]);
  EXPECT_VEC3_BITS(r.lines[1].to, p[2]);
  EXPECT_VEC3_BITS(r.lines[2].to, p[0]);
}

TEST(PhysicsShapeDebug, CachedBatchAndRebuilds) {
  Ref<TestBox> box = new TestBox(Vec3(1, 2, 3));
  CountingRenderer r, other;
  const Vec3 one(1, 1, 1);
  const Color white = Color::sWhite(), blue(0xFFFF0000u);

  // The second call has the same renderer, scale and wireframe flag, so it reuses the batch: one
  // creation, two draws.
  box->DrawDebug(&r, Mat44::sIdentity(), one, white, false, true);
  box->DrawDebug(&r, Mat44::sIdentity(), one, white, false, true);
  EXPECT_EQ(r.created, 1);
  EXPECT_EQ(r.drawn, 2);
  EXPECT_EQ(r.lastDrawnBatch, r.lastCreated.GetPtr());
  EXPECT_EQ(r.lastMode, EDrawMode::Wireframe);
  EXPECT_EQ(r.lastCull, ECullMode::CullBackFace);
  EXPECT_EQ(r.lastShadow, ECastShadow::Off);
  EXPECT_EQ(r.lastLod, 1.0f);

  // Colour and transform are per draw.
  box->DrawDebug(&r, Mat44::sTranslation(Vec3(5, 0, 0)), one, blue, true, true);
  EXPECT_EQ(r.created, 1);
  EXPECT_EQ(r.lastColor, blue);
  EXPECT_VEC3_BITS(r.lastModel.GetTranslation(), Vec3(5, 0, 0));

  // The wireframe flag, the scale and the renderer rebuild it.
  box->DrawDebug(&r, Mat44::sIdentity(), one, white, false, false);
  EXPECT_EQ(r.created, 2);
  EXPECT_EQ(r.lastMode, EDrawMode::Solid);
  box->DrawDebug(&r, Mat44::sIdentity(), Vec3(1, 1, 2), white, false, false);
  EXPECT_EQ(r.created, 3);
  // The shape caches one batch, not one per renderer. Drawing through other replaces r's batch, so
  // the next draw through r builds its fourth, although scale and flag are those of its third.
  box->DrawDebug(&other, Mat44::sIdentity(), Vec3(1, 1, 2), white, false, false);
  box->DrawDebug(&r, Mat44::sIdentity(), Vec3(1, 1, 2), white, false, false);
  EXPECT_EQ(other.created, 1);
  EXPECT_EQ(r.created, 4);
  EXPECT_EQ(r.drawn, 6);

  // The shape holds one reference to its batch and drops it with itself.
  const Ref<TriangleBatch> held = r.lastCreated;
  // With the renderer's reference gone, held and the shape's cache account for the count of 2;
  // releasing the shape leaves held alone.
  r.lastCreated = nullptr;
  EXPECT_EQ(held->GetRefCount(), 2u);
  box = nullptr;
  EXPECT_EQ(held->GetRefCount(), 1u);

  box = new TestBox(Vec3(1, 1, 1));
  // Nothing is expected afterwards: the test is that the call returns without using the null
  // renderer.
  box->DrawDebug(nullptr, Mat44::sIdentity(), one, white, false, true);  // nothing to draw with
}

TEST(PhysicsShapeDebug, BatchContents) {
  Ref<TestBox> shape = new TestBox(Vec3(1, 1, 1));
  shape->mDebugTriangles = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0),  // normal +z
                            Vec3(2, 2, 2), Vec3(2, 2, 2), Vec3(2, 2, 2),  // degenerate: +y
                            Vec3(5, 5, 5), Vec3(6, 6, 6)};                // incomplete: ignored
  CountingRenderer r;
  shape->DrawDebug(&r, Mat44::sIdentity(), Vec3(-1, 1, 1), Color::sWhite(), false, true);
  // Eight points make two whole triangles and two left over, hence six vertices. Corners are not
  // shared, so the indices simply count up.
  ASSERT_EQ(r.lastVertices.size(), 6u);
  EXPECT_EQ(r.lastIndices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  // Scaled by (-1, 1, 1): the winding turns, so the normal is -z.
  EXPECT_VEC3_BITS(r.lastVertices[1].mPosition, Vec3(-1, 0, 0));
  // The edges from the first corner are (-1, 0, 0) and (0, 1, 0) after scaling; their cross
  // product is (0, 0, -1), and each corner of the triangle gets it.
  EXPECT_VEC3_BITS(r.lastVertices[0].mNormal, Vec3(0, 0, -1));
  EXPECT_VEC3_BITS(r.lastVertices[2].mNormal, Vec3(0, 0, -1));
  EXPECT_VEC3_BITS(r.lastVertices[4].mNormal, Vec3(0, 1, 0));
  for (const DebugVertex& v : r.lastVertices) {
    EXPECT_EQ(v.mColor.value, 0xFFFFFFFFu);
    EXPECT_EQ(v.mUV[0], 0.0f);
  }

  // No triangles still asks for (and caches) a batch.
  shape->mDebugTriangles.clear();
  Ref<TestBox> empty = new TestBox(Vec3(1, 1, 1));
  empty->mDebugTriangles.clear();
  CountingRenderer e;
  empty->DrawDebug(&e, Mat44::sIdentity(), Vec3(1, 1, 1), Color::sWhite(), false, true);
  empty->DrawDebug(&e, Mat44::sIdentity(), Vec3(1, 1, 1), Color::sWhite(), false, true);
  // An empty batch counts as cached, unlike a null one, so the second draw does not ask again.
  EXPECT_EQ(e.created, 1);
  EXPECT_EQ(e.drawn, 2);
  EXPECT_TRUE(e.lastVertices.empty());
}

TEST(PhysicsShapeDebug, NullBatchDrawsNothing) {
  Ref<TestBox> box = new TestBox(Vec3(1, 1, 1));
  CountingRenderer r;
  r.refuse = true;
  box->DrawDebug(&r, Mat44::sIdentity(), Vec3(1, 1, 1), Color::sWhite(), false, true);
  box->DrawDebug(&r, Mat44::sIdentity(), Vec3(1, 1, 1), Color::sWhite(), false, true);
  EXPECT_EQ(r.drawn, 0);
  EXPECT_EQ(r.created, 2);  // nothing cached, so each draw asks again
  r.refuse = false;
  box->DrawDebug(&r, Mat44::sIdentity(), Vec3(1, 1, 1), Color::sWhite(), false, true);
  // The earlier refusals leave nothing behind: once the renderer delivers a batch, the same shape
  // draws.
  EXPECT_EQ(r.drawn, 1);
}

TEST(PhysicsShapeDebug, WorldBoundsHoldEveryCorner) {
  Ref<TestBox> box = new TestBox(Vec3(1, 2, 3));
  CountingRenderer r;
  const Mat44 t = Mat44::sRotationTranslation(Quat(0, 0.38268343f, 0, 0.92387953f), Vec3(4, -1, 2));  // 45° about y
  // A negative factor swaps the low and high side of its axis, so merely scaling min and max would
  // turn the box inside out.
  for (const Vec3& scale : {Vec3(1, 1, 1), Vec3(-1, 1, 1), Vec3(2, -0.5f, 1)}) {
    box->DrawDebug(&r, t, scale, Color::sWhite(), false, true);
    const AABox b = r.lastBounds;
    EXPECT_TRUE(b.IsValid());
    const AABox local = box->GetLocalBounds();
    for (int corner = 0; corner < 8; ++corner) {
      // Each bit of corner picks a side: 5 is binary 101, so max x, min y, max z.
      const Vec3 c((corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                   (corner & 4) ? local.max.z : local.min.z);
      // Scale comes before rotation, along the shape's own axes; the other order would stretch
      // along the world's.
      const Vec3 w = t * (c * scale);
      // The small margin absorbs rounding, since the corner is computed here by a separate route.
      const AABox grown(b.min - Vec3::sReplicate(1e-5f), b.max + Vec3::sReplicate(1e-5f));
      EXPECT_TRUE(grown.Contains(w)) << corner;
    }
    const AABox same = box->GetWorldSpaceBounds(t, scale);
    EXPECT_VEC3_BITS(b.min, same.min);
    EXPECT_VEC3_BITS(b.max, same.max);
  }
}

// Shapes are shared between worlds and threads: threads drawing one shape
// through renderers of their own swap its cache under its lock (ASan and
// TSan see a batch released twice or a torn cache otherwise).
TEST(PhysicsShapeDebug, ThreadsDrawOneShape) {
  Ref<TestBox> box = new TestBox(Vec3(1, 1, 1));
  constexpr int kThreads = 4, kDraws = 300;
  // One renderer per thread leaves the shape as the only object the threads share.
  std::vector<CountingRenderer> renderers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // The flag flips with every draw and the renderer differs between threads, so the cached
      // batch never matches and each draw replaces it, which keeps the swap under constant
      // contention.
      for (int d = 0; d < kDraws; ++d)
        box->DrawDebug(&renderers[i], Mat44::sIdentity(), Vec3(1, 1, 1), Color::sWhite(), false, (d & 1) != 0);
    });
  // The threads hold references to box and renderers, so they must end before the counts are read
  // and these locals go away.
  for (std::thread& t : threads) t.join();
  // A draw whose batch another thread has just replaced in the cache must still reach its own
  // renderer.
  for (const CountingRenderer& r : renderers) EXPECT_EQ(r.drawn, kDraws);
}
