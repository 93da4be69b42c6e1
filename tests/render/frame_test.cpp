// Frames on the software driver, read back pixel by pixel: the clear colour,
// UI quads and their textures, blending, lighting and shadows, with one and
// four samples; the shadow cache seen through the draw count; culling and
// batching statistics; the uniform block after a frame; frame copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mvl_scene.h"
#include "platform/mvl_fs.h"
#include "render/frame_internal.h"
#include "render/mvl_image.h"
#include "render/mvl_render.h"
#include "render/mvl_vertex.h"
#include "render/rhi_vulkan_internal.h"
#include "tests/support/test_support.h"
#include "tests/render/ui_quad.h"
#include "ui/mvl_ui.h"

namespace {

constexpr uint32_t kW = 128;
constexpr uint32_t kH = 96;

// Uses EXPECT because ASSERT can't be used in a function that returns a value. On failure the null
// pointer goes back to the caller, so each test asserts on it before going on.
mvl_renderer* make_renderer(int msaa, uint32_t w = kW, uint32_t h = kH, int shadow_size = 1024) {
  mvl_render_desc d{};
  d.width = w;
  d.height = h;
  d.msaa = msaa;
  d.shadow_size = shadow_size;
  char err[256] = "";
  mvl_renderer* r = mvl_render_create(&d, err, sizeof err);
  EXPECT_NE(r, nullptr) << err;
  return r;
}

// One renderer per sample count, shared by the suite.
mvl_renderer* shared(int msaa) {
  // The statics outlive the tests, so a renderer is made on the first request and reused
  // afterwards. Slot 0 is for one sample, slot 1 for any other count. Binding `r` as a reference
  // to the slot makes the assignment stick; after a failed creation the slot stays null and the
  // next call tries again.
  static mvl_renderer* renderers[2] = {nullptr, nullptr};
  mvl_renderer*& r = renderers[msaa == 1 ? 0 : 1];
  if (!r) r = make_renderer(msaa);
  return r;
}
// GoogleTest runs this TearDown once, after the last test, so no test may destroy a renderer it
// got from shared().
struct DestroyShared : ::testing::Environment {
  void TearDown() override {
    mvl_render_destroy(shared(1));
    mvl_render_destroy(shared(4));
  }
};
// Registration has to happen before RUN_ALL_TESTS, which initialising a namespace-scope constant
// ensures. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const kDestroyShared = ::testing::AddGlobalTestEnvironment(new DestroyShared);

// Back to the renderer defaults the tests rely on: plain clear, no sky, no UI,
// no lights, the default camera.
void reset(mvl_renderer* r) {
  mvl_render_sky(r, 0);
  mvl_render_clear_color(r, 0.0f, 0.0f, 0.0f);
  mvl_render_ui(r, nullptr, 0, nullptr, nullptr, 0);
  mvl_render_lights(r, nullptr, 0);
  mvl_render_particles(r, nullptr, 0);
  mvl_render_culling(r, 1);
  mvl_render_world_clip(r, 0, 0, 0, 0);
  mvl_render_camera(r, {8, 6, 12}, {0, 1, 0}, {0, 1, 0}, 55.0f, 0.1f, 500.0f);
  mvl_render_sun(r, {0.35f, 0.8f, 0.45f}, {1.0f, 0.96f, 0.9f}, 1.3f);
  mvl_render_fog(r, 0.0f, {0.5f, 0.5f, 0.5f});
}

// A frame as tightly packed RGBA bytes, four per pixel, without padding between rows. Row 0 is the
// top of the picture, as the UI quad test pins down.
struct Image {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> px;
  // In a 128-pixel-wide image the pixel (12, 5) starts at byte (5 * 128 + 12) * 4 = 2608. Nothing
  // checks the range, so callers must stay inside w and h.
  const uint8_t* at(uint32_t x, uint32_t y) const { return &px[(size_t(y) * w + x) * 4]; }
  // The weights add up to 1, so the result stays on the 0 to 255 scale of the bytes and a margin
  // such as 20 can be read as grey levels.
  float luma(uint32_t x, uint32_t y) const {
    const uint8_t* p = at(x, y);
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
  }
};

// Draws one frame and reads it back. The size comes from the renderer rather than from kW and kH,
// and the buffer is filled with zeros first, so after a failed call the image still has its full
// size and the pixel lookups stay in range. An empty list is a valid frame of no instances.
Image frame(mvl_renderer* r, const std::vector<mvl_render_instance>& inst) {
  EXPECT_EQ(mvl_render_frame(r, inst.data(), uint32_t(inst.size())), MVL_OK);
  Image img;
  img.w = mvl_render_width(r);
  img.h = mvl_render_height(r);
  img.px.assign(size_t(img.w) * img.h * 4, 0);
  EXPECT_EQ(mvl_render_readback(r, img.px.data(), img.px.size()), MVL_OK);
  return img;
}

// The defaults go in first and only then the three given values, so a test that needs flags, a
// material or colour sets them on the result. The tests here use mesh 0 as the box, 1 as the
// sphere and 5 as the plane.
mvl_render_instance instance(uint32_t mesh, mvl_vec3 pos, mvl_vec3 scale = {1, 1, 1}) {
  mvl_render_instance i;
  mvl_render_instance_default(&i);
  i.mesh = mesh;
  i.position = pos;
  i.scale = scale;
  return i;
}

// A quad of two triangles over the pixel rectangle [x0, x1) x [y0, y1).
using mvl_test::quad;

// Where a world point lands on the target, with the renderer's camera.
void project(const mvl_renderer* r, mvl_vec3 p, uint32_t* px, uint32_t* py) {
  // Built from the renderer's own camera fields, so it has to be called after mvl_render_camera
  // and while that camera is still set. The point must be in front of the camera and on the
  // target: converting a negative float to uint32_t is undefined, and Image::at checks nothing.
  const mvl::Mat4 vp = mvl::mat_mul(
      mvl::mat_perspective(r->fov, float(r->width) / float(r->height), r->near_dist, r->far_dist),
      mvl::mat_look_at(r->eye, r->target, r->up));
  // Matrices are column-major, with the translation in m[12] to m[14]. The depth row is left out
  // because only the pixel position is wanted. Dividing by w gives -1 to 1, which is mapped to 0
  // to width or height, so 0 lands on column 64 of 128. Y needs no flip here, as the projection
  // already points it down the image.
  const float* m = vp.m;
  const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  *px = uint32_t((x / w * 0.5f + 0.5f) * float(r->width));
  *py = uint32_t((y / w * 0.5f + 0.5f) * float(r->height));
}

// The parameter is the sample count, so each TEST_P below runs once per count on the matching
// shared renderer.
class Frame : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    r_ = shared(GetParam());
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use r_ without
    // a check. It has to come before reset(), which would otherwise get the null pointer.
    ASSERT_NE(r_, nullptr);
    reset(r_);
  }
  mvl_renderer* r_ = nullptr;
};

TEST_P(Frame, ClearColourReadsBackExactly) {
  // 0.2, 0.4 and 0.6 times 255 are exactly 51, 102 and 153, so no tolerance is needed, and a gamma
  // conversion on the way would show. Alpha must read 255 although the call takes only three
  // components.
  mvl_render_clear_color(r_, 0.2f, 0.4f, 0.6f);
  const Image img = frame(r_, {});
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      const uint8_t* p = img.at(x, y);
      // ASSERT stops at the first wrong pixel; EXPECT could print 12,288 failures for a single
      // fault.
      ASSERT_TRUE(p[0] == 51 && p[1] == 102 && p[2] == 153 && p[3] == 255)
          << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3]);
    }
  }
}

TEST_P(Frame, UiQuadLandsAtItsPixelsWithoutFlipOrSwap) {
  std::vector<mvl_ui_vertex> v;
  // Colours hold red in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque red.
  // With red and blue swapped, the 255 would turn up in in[2] instead of in[0].
  quad(v, 8, 4, 24, 8, 0xFF0000FFu);  // near the top: a Y flip would put it near the bottom
  // Counts and textures run in parallel, one entry per draw: this is one draw of six vertices, two
  // triangles, with texture 0.
  const uint32_t counts[] = {6};
  const uint32_t textures[] = {0};
  mvl_render_ui(r_, v.data(), uint32_t(v.size()), counts, textures, 1);
  const Image img = frame(r_, {});
  const uint8_t* in = img.at(12, 5);
  EXPECT_EQ(in[0], 255);
  EXPECT_EQ(in[1], 0);
  EXPECT_EQ(in[2], 0);
  EXPECT_EQ(in[3], 255);
  // Rows 3 and 8 lie just outside the half-open range 4 to 8. Row kH - 6 = 90 is where row 5 would
  // land in a flipped image, 95 - 5.
  for (uint32_t y : {3u, 8u, kH - 6}) EXPECT_EQ(img.at(12, y)[0], 0) << "row " << y;
  for (uint32_t x : {7u, 24u}) EXPECT_EQ(img.at(x, 5)[0], 0) << "column " << x;

  // Growth: 5,000 vertices take the buffer from 4,096 to 8,192.
  std::vector<mvl_ui_vertex> many(5000, v[0]);
  const uint32_t many_counts[] = {5000};
  mvl_render_ui(r_, many.data(), 5000, many_counts, textures, 1);
  // Checked before any frame is drawn: the buffer grows during the hand-over itself.
  EXPECT_EQ(r_->ui_vertex_capacity, 8192u);
  // Each hand-over replaces the one before, so the next frame has to show the quad from the grown
  // buffer and nothing of the 5,000 vertices.
  mvl_render_ui(r_, v.data(), uint32_t(v.size()), counts, textures, 1);

  // The UI stays for the next frame, and an empty hand-over removes it.
  EXPECT_EQ(frame(r_, {}).at(12, 5)[0], 255);
  // Zero vertices are enough to clear the UI, even though the call still lists one draw of six.
  mvl_render_ui(r_, v.data(), 0, counts, textures, 1);
  EXPECT_EQ(frame(r_, {}).at(12, 5)[0], 0);
}

TEST_P(Frame, SkippedDrawsStillUseUpTheirVertices) {
  uint8_t px[4 * 4 * 4];
  std::memset(px, 255, sizeof px);
  const uint32_t doomed = mvl_render_texture_create(r_, px, 4, 4, 0);
  ASSERT_NE(doomed, 0u);
  // The number in `doomed` now names a texture that is gone. A draw with it is skipped, while one
  // with a number beyond the table is still drawn.
  mvl_render_texture_destroy(r_, doomed);

  // Draw 0 owns vertices 0 to 5, draw 1 owns 6 to 17 and draw 2 owns 18 to 23. If the skipped draw
  // 1 did not move the start along, draw 2 would begin at vertex 6 and paint a green quad at (32,
  // 0) instead of the blue one.
  std::vector<mvl_ui_vertex> v;
  quad(v, 0, 0, 16, 16, 0xFF0000FFu);                // draw 0: red, white texture
  quad(v, 32, 0, 48, 16, 0xFF00FF00u);               // draw 1: green, destroyed texture
  quad(v, 32, 32, 48, 48, 0xFF00FF00u);              //         (12 vertices)
  quad(v, 64, 0, 80, 16, 0xFFFF0000u);               // draw 2: blue, texture beyond the table
  const uint32_t counts[] = {6, 12, 6};
  const uint32_t textures[] = {0, doomed, 999};
  mvl_render_ui(r_, v.data(), uint32_t(v.size()), counts, textures, 3);
  Image img = frame(r_, {});
  EXPECT_EQ(img.at(8, 8)[0], 255);
  EXPECT_EQ(img.at(40, 8)[1], 0);
  EXPECT_EQ(img.at(40, 40)[1], 0);
  EXPECT_EQ(img.at(72, 8)[2], 255);
  EXPECT_EQ(img.at(72, 8)[0], 0);

  // Counts adding up to more than the vertices handed over stop at the end.
  const uint32_t long_counts[] = {6, 600};
  const uint32_t plain[] = {0, 0};
  // Only 12 of the 24 vertices are handed over, so the draw of 600 is cut to the six that are
  // left, the green quad at (32, 0). Its neighbour at (32, 32) starts at vertex 12; green there
  // would mean that the renderer read past the count it was given.
  mvl_render_ui(r_, v.data(), 12, long_counts, plain, 2);
  img = frame(r_, {});
  EXPECT_EQ(img.at(8, 8)[0], 255);
  EXPECT_EQ(img.at(40, 8)[1], 255);
  EXPECT_EQ(img.at(40, 40)[1], 0);
}

TEST_P(Frame, HalfTransparentWhiteOverBlackIsHalfGrey) {
  std::vector<mvl_ui_vertex> v;
  // Alpha 0x80 is 128 of 255, so white over black gives 255 * 128 / 255 = 128. The colour is not
  // multiplied by alpha beforehand; a blend that expected that would give 255. The target's own
  // alpha has to stay opaque.
  quad(v, 0, 0, float(kW), float(kH), 0x80FFFFFFu);
  const uint32_t counts[] = {6};
  const uint32_t textures[] = {0};
  mvl_render_ui(r_, v.data(), 6, counts, textures, 1);
  const Image img = frame(r_, {});
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(img.at(kW / 2, kH / 2)[c], 128, 2);
  EXPECT_EQ(img.at(kW / 2, kH / 2)[3], 255);
}

TEST_P(Frame, LitBoxIsBrighterOnItsSunlitFaceAndShadowsThePlane) {
  // The camera stands on the -x side and above the box, so the top, the face turned from the sun
  // and the shadow are all in view.
  mvl_render_camera(r_, {-4, 6, 10}, {0, 1, 0}, {0, 1, 0}, 55.0f, 0.1f, 100.0f);
  mvl_render_sun(r_, {0.5f, 1.0f, 0.0f}, {1, 1, 1}, 1.5f);
  mvl_render_ambient(r_, {0.2f, 0.36f, 0.72f}, {0.28f, 0.26f, 0.24f}, 0.3f);
  // The box reaches one unit each way from its centre, so at y = 2 it fills y from 1 to 3 and
  // floats above the plane. From (-1.5, 0, 0) the ray along (0.5, 1, 0) meets it at (-1, 1, 0) and
  // leaves through the top at (0, 3, 0), so that spot is in shadow. From (2.5, 0, 3) the ray stays
  // at z = 3 and misses it.
  const std::vector<mvl_render_instance> scene = {instance(5, {0, 0, 0}, {10, 1, 10}),
                                                  instance(0, {0, 2, 0})};
  const Image img = frame(r_, scene);
  uint32_t x, y;
  project(r_, {0.0f, 3.0f, 0.0f}, &x, &y);  // top face, facing the sun
  const float top = img.luma(x, y);
  project(r_, {-1.0f, 2.0f, 0.0f}, &x, &y);  // the face turned away from it
  const float away = img.luma(x, y);
  EXPECT_GT(top, away + 20.0f);
  // The sun (towards +x, up) throws the box's shadow towards -x.
  project(r_, {-1.5f, 0.0f, 0.0f}, &x, &y);
  const float shadowed = img.luma(x, y);
  project(r_, {2.5f, 0.0f, 3.0f}, &x, &y);
  const float open = img.luma(x, y);
  EXPECT_GT(open, shadowed + 20.0f);

  // Without casters the same spot is lit.
  std::vector<mvl_render_instance> no_cast = scene;
  // The box is still drawn but no longer casts. The spot is projected again because x and y now
  // hold the open one.
  no_cast[1].flags = MVL_RENDER_NO_SHADOW;
  project(r_, {-1.5f, 0.0f, 0.0f}, &x, &y);
  EXPECT_GT(frame(r_, no_cast).luma(x, y), shadowed + 20.0f);
}

TEST_P(Frame, UnknownMeshIsTheBoxAndDestroyedMaterialIsTheDefault) {
  std::vector<mvl_render_instance> scene = {instance(0, {0, 1, 0})};
  const Image box = frame(r_, scene);
  scene[0].mesh = 99;
  const Image unknown = frame(r_, scene);
  // Whole images are compared byte by byte, so the mesh number must change nothing else, and the
  // driver must repeat a frame exactly.
  EXPECT_EQ(box.px, unknown.px);

  mvl_material_desc md;
  mvl_material_desc_default(&md);
  md.base_color[1] = md.base_color[2] = 0.0f;  // red
  const uint32_t red = mvl_render_material_create(r_, &md);
  ASSERT_NE(red, 0u);
  scene[0].material = red;
  const Image tinted = frame(r_, scene);
  EXPECT_NE(tinted.px, box.px);
  // The instance keeps the number of the destroyed material, and drawing with it has to fall back
  // to the default instead of failing.
  mvl_render_material_destroy(r_, red);
  EXPECT_EQ(frame(r_, scene).px, box.px);
}

INSTANTIATE_TEST_SUITE_P(Samples, Frame, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& p) { return "msaa" + std::to_string(p.param); });

// The shadow cache through the draw count: cascades re-rendered plus batches.
TEST(FrameShadowCache, ReRendersOnlyWhenCastersLightOrCameraChange) {
  mvl_renderer* r = shared(1);
  ASSERT_NE(r, nullptr);
  reset(r);
  // The renderer is shared, so its cache may still hold another test's cascades. The odd params
  // value below makes the first count certain to include all three. The flag on the third instance
  // keeps it apart from the first box, which gives three batches instead of two.
  std::vector<mvl_render_instance> scene = {instance(0, {0, 1, 0}), instance(1, {2, 1, 0}),
                                            instance(0, {-2, 1, 0})};
  scene[2].flags = MVL_RENDER_NO_SHADOW;  // sorts after both casters
  scene[0].params[0] = 0.125f;             // unlike any other test's casters
  // Batches: box, sphere (the casters), box.
  const uint32_t batches = 3;
  auto draws = [&] {
    EXPECT_EQ(mvl_render_frame(r, scene.data(), uint32_t(scene.size())), MVL_OK);
    return mvl_render_last_draws(r);
  };
  EXPECT_EQ(draws(), 3 + batches);
  EXPECT_EQ(draws(), batches);
  scene[1].position.x += 0.01f;  // a caster moves
  EXPECT_EQ(draws(), 3 + batches);
  scene[2].position.y += 0.5f;  // the non-caster moves
  EXPECT_EQ(draws(), batches);
  mvl_render_camera(r, {8, 6, 12.5f}, {0, 1, 0}, {0, 1, 0}, 55.0f, 0.1f, 500.0f);
  // GT leaves open how many of the three cascades change with the camera; the next frame must then
  // be fully cached again.
  EXPECT_GT(draws(), batches);  // the cascades follow the camera
  EXPECT_EQ(draws(), batches);
  mvl_render_sun(r, {0.3f, 1.0f, 0.2f}, {1, 1, 1}, 1.3f);
  EXPECT_EQ(draws(), 3 + batches);

  // Joint matrices only matter to skinned casters; a mesh-table change to any.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // No caster is skinned yet, so new joint matrices leave the cache alone. After joint_count is
  // set they count, and handing over the very same identity matrix again still re-renders: the
  // cache goes by the hand-over, not by a comparison of the matrices.
  mvl_render_joints(r, identity, 1);
  EXPECT_EQ(draws(), batches);
  scene[0].joint_count = 1;
  EXPECT_EQ(draws(), 3 + batches);
  mvl_render_joints(r, identity, 1);
  EXPECT_EQ(draws(), 3 + batches);
  EXPECT_EQ(draws(), batches);
  // No instance uses this triangle. Creating it, and later destroying it, is enough to make the
  // cascades out of date.
  mvl_vertex tri[3] = {};
  tri[1].position[0] = tri[2].position[1] = 1.0f;
  const uint32_t mesh = mvl_render_mesh_create(r, tri, 3, nullptr, 0);
  ASSERT_NE(mesh, 0u);
  EXPECT_EQ(draws(), 3 + batches);
  mvl_render_mesh_destroy(r, mesh);
  EXPECT_EQ(draws(), 3 + batches);

  // No casters at all: the cascades are cleared once, then left alone; the
  // two boxes now form one batch.
  for (auto& i : scene) i.flags = MVL_RENDER_NO_SHADOW;
  EXPECT_EQ(draws(), 3 + 2);
  EXPECT_EQ(draws(), 2u);
  float mode;
  // The float at byte 428 is the shadow mode: 0 without casters, 1 with shadows on, 2 when the
  // debug variable is set.
  std::memcpy(&mode, mvl::render_uniform_bytes(r) + 428, 4);
  EXPECT_EQ(mode, 0.0f);
}

TEST(FrameStatistics, CullingBatchingAndInstanceGrowth) {
  mvl_renderer* r = shared(1);
  ASSERT_NE(r, nullptr);
  reset(r);
  // The first box is about 1,000 units away, beyond the far distance of 500, and must be culled;
  // the other three are in view.
  std::vector<mvl_render_instance> scene = {instance(0, {1000, 0, 0}), instance(0, {0, 0, 0}),
                                            instance(0, {1, 0, 0}), instance(0, {0, 0, 1})};
  ASSERT_EQ(mvl_render_frame(r, scene.data(), 4), MVL_OK);
  EXPECT_EQ(mvl_render_last_culled(r), 1u);
  EXPECT_EQ(mvl_render_last_visible(r), 3u);
  // The same frame again, so that the cascades come from the cache and the draw count holds the
  // batches alone.
  ASSERT_EQ(mvl_render_frame(r, scene.data(), 4), MVL_OK);
  EXPECT_EQ(mvl_render_last_draws(r), 1u);  // one batch, no cascade
  mvl_render_culling(r, 0);
  ASSERT_EQ(mvl_render_frame(r, scene.data(), 4), MVL_OK);
  EXPECT_EQ(mvl_render_last_culled(r), 0u);
  EXPECT_EQ(mvl_render_last_visible(r), 4u);
  EXPECT_GT(mvl_render_last_ms(r), 0.0);

  // A model far larger than the unit box, its origin well off screen but its
  // body across it, is kept: culling uses the mesh's own extent.
  mvl_vertex wide[3] = {};
  wide[0].position[0] = -400.0f;
  wide[1].position[0] = 400.0f;
  wide[2].position[2] = 400.0f;
  const uint32_t big = mvl_render_mesh_create(r, wide, 3, nullptr, 0);
  ASSERT_NE(big, 0u);
  std::vector<mvl_render_instance> far_away = {instance(big, {300, 0, 0})};
  mvl_render_culling(r, 1);
  ASSERT_EQ(mvl_render_frame(r, far_away.data(), 1), MVL_OK);
  EXPECT_EQ(mvl_render_last_culled(r), 0u);
  far_away[0].mesh = 0;
  ASSERT_EQ(mvl_render_frame(r, far_away.data(), 1), MVL_OK);
  EXPECT_EQ(mvl_render_last_culled(r), 1u);
  mvl_render_mesh_destroy(r, big);

  std::vector<mvl_render_instance> many(5000, instance(0, {0, 0, 0}));
  ASSERT_EQ(mvl_render_frame(r, many.data(), 5000), MVL_OK);
  // 8,192 is the smallest power of two that holds 5,000 instances.
  EXPECT_EQ(r->instance_capacity, 8192u);
  // A null list is an error only with a count above zero; with a count of 0 it is an ordinary
  // empty frame.
  EXPECT_EQ(mvl_render_frame(r, nullptr, 3), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_render_frame(nullptr, many.data(), 1), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_render_frame(r, nullptr, 0), MVL_OK);
}

TEST(FrameUniform, BlockAfterAFrame) {
  mvl_renderer* r = shared(1);
  ASSERT_NE(r, nullptr);
  reset(r);
  const mvl_light lights[2] = {mvl_light_point({0, 2, 0}, {1, 1, 1}, 1, 5),
                               mvl_light_point({1, 2, 0}, {1, 1, 1}, 1, 5)};
  mvl_render_lights(r, lights, 2);
  const std::vector<mvl_render_instance> scene = {instance(0, {0, 1, 0})};
  // The expected values fit half the far distance held between 60 and 400: 50 is raised to 60, 250
  // stays, and 1,000 is cut to 400.
  struct Case {
    float far_dist;
    float last_split;
  } cases[] = {{100, 60}, {500, 250}, {2000, 400}};
  for (const Case& c : cases) {
    mvl_render_camera(r, {8, 6, 12}, {0, 1, 0}, {0, 1, 0}, 55.0f, 0.1f, c.far_dist);
    ASSERT_EQ(mvl_render_frame(r, scene.data(), 1), MVL_OK);
    const uint8_t* u = mvl::render_uniform_bytes(r);
    const mvl::Mat4 view = mvl::mat_look_at(r->eye, r->target, r->up);
    // Rebuilt with the same helpers in the same order as the renderer, so that the floats match
    // bit for bit and memcmp can be used. A regrouped product could differ in the last bits.
    const mvl::Mat4 vp = mvl::mat_mul(mvl::mat_perspective(55.0f, float(kW) / kH, 0.1f, c.far_dist), view);
    EXPECT_EQ(std::memcmp(u, vp.m, 64), 0);
    mvl::CascadeInputs ci{r->eye, r->target, 55.0f, float(kW) / kH, c.far_dist, 30.0f, r->sun_dir, 1024, 3};
    mvl::Cascades want{};
    mvl::fit_cascades(ci, &want);
    // The three cascade matrices take 64 bytes each from byte 128, which puts the split distances
    // right behind them at 320.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::memcmp(u + 128 + 64 * k, want.matrices[k].m, 64), 0) << k;
    float f[4];
    std::memcpy(f, u + 320, 16);
    EXPECT_EQ(f[0], want.splits[1]);
    EXPECT_EQ(f[1], want.splits[2]);
    EXPECT_NEAR(f[2], c.last_split, c.last_split * 1e-6f);
    EXPECT_EQ(f[3], 2.0f);
    // One texel of the 1,024-pixel shadow map, as a fraction of its side.
    std::memcpy(f, u + 364, 4);
    EXPECT_EQ(f[0], 1.0f / 1024.0f);
    std::memcpy(f, u + 428, 4);
    EXPECT_EQ(f[0], 1.0f);  // shadows on, a caster present
  }
  {
    mvl_test::ScopedEnv env;
    // The frame has to be drawn while the variable is set. The uniform block keeps what that frame
    // wrote, so it can be read after the scope has ended.
    env.set("MVL_DEBUG_SHADOW", "1");  // set at all
    ASSERT_EQ(mvl_render_frame(r, scene.data(), 1), MVL_OK);
  }
  float mode;
  std::memcpy(&mode, mvl::render_uniform_bytes(r) + 428, 4);
  EXPECT_EQ(mode, 2.0f);
}

TEST(FrameCopies, ReadbackAndFilesFollowTheFrame) {
  // Needs a renderer of its own, because it starts before any frame exists, turns shadows off with
  // -1 and changes the size.
  mvl_renderer* r = make_renderer(1, 64, 64, -1);
  ASSERT_NE(r, nullptr);
  mvl_test::TempDir dir;
  std::vector<uint8_t> px(64 * 64 * 4);
  EXPECT_EQ(mvl_render_readback(r, px.data(), px.size()), MVL_ERR_BACKEND);
  EXPECT_EQ(mvl_render_write_png(r, dir.file("early.png").c_str()), MVL_ERR_BACKEND);
  EXPECT_FALSE(mvl::platform::is_regular_file(dir.file("early.png").c_str()));

  // Shadows off: one cascade, cleared on the first frame.
  ASSERT_EQ(mvl_render_frame(r, nullptr, 0), MVL_OK);
  EXPECT_EQ(mvl_render_last_draws(r), 1u);
  // One byte too few is refused outright rather than filled as far as it goes.
  EXPECT_EQ(mvl_render_readback(r, px.data(), px.size() - 1), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_render_readback(r, nullptr, px.size()), MVL_ERR_ARGUMENT);
  ASSERT_EQ(mvl_render_readback(r, px.data(), px.size()), MVL_OK);

  ASSERT_EQ(mvl_render_write_ppm(r, dir.file("f.ppm").c_str()), MVL_OK);
  // 64 * 64 * 3 = 12,288 bytes of pixels behind the 13-byte header "P6\n64 64\n255\n".
  EXPECT_EQ(mvl_test::read_bytes(dir.file("f.ppm")).size(), 12301u);
  ASSERT_EQ(mvl_render_write_png(r, dir.file("f.png").c_str()), MVL_OK);
  std::vector<uint8_t> back;
  uint32_t w = 0, h = 0;
  char err[256] = "";
  ASSERT_TRUE(mvlimg::read_png_file(dir.file("f.png").c_str(), back, w, h, err, sizeof err)) << err;
  ASSERT_EQ(w, 64u);
  ASSERT_EQ(h, 64u);
  EXPECT_EQ(back, px);
  EXPECT_EQ(mvl_render_write_png(r, dir.file("missing/f.png").c_str()), MVL_ERR_FILE);
  EXPECT_EQ(mvl_render_write_ppm(r, nullptr), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_render_write_ppm(nullptr, dir.file("x.ppm").c_str()), MVL_ERR_ARGUMENT);

  ASSERT_EQ(mvl_render_resize(r, 48, 32), MVL_OK);
  // The buffer is more than large enough, so the error is about the frame: a resize drops the old
  // one, and nothing can be read until another is drawn.
  EXPECT_EQ(mvl_render_readback(r, px.data(), px.size()), MVL_ERR_BACKEND);
  ASSERT_EQ(mvl_render_frame(r, nullptr, 0), MVL_OK);
  EXPECT_EQ(mvl_render_readback(r, px.data(), 48 * 32 * 4), MVL_OK);
  mvl_render_destroy(r);
}

TEST(FramePicture, SmallSceneForAPerson) {
  mvl_renderer* r = make_renderer(4, 320, 180, 1024);
  ASSERT_NE(r, nullptr);
  mvl_render_camera(r, {7, 5, 9}, {0, 0.8f, 0}, {0, 1, 0}, 55.0f, 0.1f, 200.0f);
  mvl_render_sun(r, {-0.5f, 0.75f, -0.1f}, {1.0f, 0.96f, 0.9f}, 1.3f);  // shadows fall towards the camera
  const mvl_light light = mvl_light_point({-1.5f, 2.5f, 2.0f}, {1.0f, 0.6f, 0.3f}, 6.0f, 8.0f);
  mvl_render_lights(r, &light, 1);
  // Each object's height equals its scale, so it rests on the plane at y = 0.
  std::vector<mvl_render_instance> scene = {instance(5, {0, 0, 0}, {8, 1, 8}), instance(0, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}),
                                            instance(0, {2, 0.75f, -1}, {0.75f, 0.75f, 0.75f}),
                                            instance(1, {-2, 0.6f, 1}, {0.6f, 0.6f, 0.6f}),
                                            instance(1, {1.2f, 0.4f, 2}, {0.4f, 0.4f, 0.4f})};
  scene[1].color = {0.85f, 0.35f, 0.25f};
  scene[2].color = {0.30f, 0.55f, 0.80f};
  scene[3].color = {0.45f, 0.70f, 0.35f};
  scene[4].color = {0.88f, 0.72f, 0.28f};
  scene[4].roughness = 0.3f;
  // A quaternion in the order x, y, z, w: sin and cos of 22.5 degrees, which turns the box by 45
  // degrees about the y axis.
  scene[2].rotation = {0.0f, 0.3826834f, 0.0f, 0.9238795f};
  ASSERT_EQ(mvl_render_frame(r, scene.data(), uint32_t(scene.size())), MVL_OK);
  const std::string path = mvl_test::output_dir() + "/frame_scene.png";
  // Only the calls are checked here; whether the picture looks right is for whoever opens the
  // file.
  EXPECT_EQ(mvl_render_write_png(r, path.c_str()), MVL_OK);
  mvl_render_destroy(r);
}

}  // namespace
