// The rasteriser and the curve flattening against the straightforward ones
// kept in the test support, on every default glyph of DejaVu Sans at four
// sizes and on outlines of every kind; and the DejaVu Sans atlases against
// digests of what they held before the rasteriser was made fast.
#include "tests/support/reference_raster.h"
#include "tests/ui/font_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/mvl_fs.h"
#include "platform/mvl_hash.h"

using namespace mvl_test;

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const float kSizes[] = {9.0f, 13.0f, 20.0f, 64.0f};

bool same_points(const mvl::font::Contour& a, const mvl::font::Contour& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i].x, &b[i].x, sizeof(float)) != 0 || std::memcmp(&a[i].y, &b[i].y, sizeof(float)) != 0 ||
        a[i].on != b[i].on)
      return false;
  }
  return true;
}

// Both rasterisers on the same outline, box and work budget, the fast one
// with one scratch kept across every call of a test, as a load keeps it.
::testing::AssertionResult same_coverage(const std::vector<mvl::font::Contour>& contours, int32_t bx, int32_t by,
                                         int32_t w, int32_t h, uint64_t budget, mvl::font::RasterScratch& scratch) {
  const std::string differs = mvl_ref::compare_rasterise(contours, bx, by, w, h, budget, scratch);
  if (!differs.empty()) return ::testing::AssertionFailure() << differs;
  return ::testing::AssertionSuccess();
}

using Contours = std::vector<mvl::font::Contour>;

}  // namespace

TEST(FontRasterAgainstReference, EveryDefaultGlyphOfDejaVuSans) {
  mvl::font::RasterScratch scratch;
  for (float px : kSizes) {
    char err[256] = "";
    FontPtr f(mvl_font_load(kDejaVu, px, nullptr, 0, err, sizeof err));
    ASSERT_TRUE(f) << err << " (tools/setup.sh installs fonts-dejavu-core)";
    EXPECT_EQ(mvl_ref::compare_atlas(*f, nullptr, 0), "") << px << " px";
    for (uint32_t cp = 32; cp <= 255; ++cp) {
      if (cp > 126 && cp < 160) continue;
      Contours contours;
      mvl::font::Budget points;
      mvl::font::load_contours(*f, mvl::font::glyph_index(*f, cp), contours, 0, points);
      mvl::font::GlyphBitmap b;
      uint64_t work = mvl::font::kMaxRasterWork;
      mvl::font::rasterise_glyph(contours, f->scale, 1024, b, work);  // leaves the contours scaled
      if (b.w == 0) continue;
      ASSERT_TRUE(same_coverage(contours, b.bx, b.by, b.w, b.h, mvl::font::kMaxRasterWork, scratch)) << px << " px, " << cp;
      // Boxes cut on any side, so edges start and end outside the bitmap.
      ASSERT_TRUE(same_coverage(contours, b.bx + b.w / 3, b.by + b.h / 4, b.w / 2 + 1, b.h / 2 + 1, 1u << 20, scratch))
          << px << " px, " << cp << ", part";
    }
  }
}

// Random outlines of several kinds, each in a random box with a random work
// budget now and then too small for it, all through one scratch.
TEST(FontRasterAgainstReference, RandomOutlinesBoxesAndBudgets) {
  std::mt19937 rng(31);
  mvl::font::RasterScratch scratch;
  const auto unit = [&] { return static_cast<float>(rng() % 1000) / 997.0f; };
  for (int round = 0; round < 1600; ++round) {
    const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 40);
    Contours contours(1 + rng() % 4);
    const int kind = round % 6;
    for (mvl::font::Contour& c : contours) {
      c.resize(1 + rng() % (kind == 5 ? 120 : 30));
      for (size_t i = 0; i < c.size(); ++i) {
        mvl::font::Point& p = c[i];
        // Whole, half and quarter-step values land crossings on sample rows
        // and pixel edges; the rest anywhere, some outside the box.
        p.x = static_cast<float>(int32_t(rng() % uint32_t(w * 8 + 1)) - w * 2) / 4.0f;
        p.y = static_cast<float>(int32_t(rng() % uint32_t(h * 8 + 1)) - h * 2) / 4.0f;
        if (rng() % 3) p.x += unit(), p.y += unit();
        switch (kind) {
          case 1: p.x = p.x * 0.01f + 3.3f, p.y = p.y * 0.01f + 2.1f; break;    // tiny: within a pixel or two
          case 2: p.x = p.x * 900.0f - 9000.0f, p.y *= 700.0f; break;          // huge: far past the box
          case 3: if (i % 3) p = c[i - 1]; break;                             // repeated points
          case 4: p.y = c.front().y + static_cast<float>(i % 2); break;       // level and near-level edges
          case 5: p.y = (i % 2 ? 0.1f : float(h) - 0.1f) + unit() * 0.01f; break;  // a zigzag of many chains
          default: if (rng() % 8 == 0) p.y = c.front().y; break;              // some level edges
        }
      }
    }
    const uint64_t budget = rng() % 4 ? mvl::font::kMaxRasterWork : rng() % 2000;
    ASSERT_TRUE(same_coverage(contours, int32_t(rng() % 5) - 2, int32_t(rng() % 5) - 2, w, h, budget, scratch))
        << "round " << round;
  }
}

// Outlines whose chains cross one another wherever they meet: the fast walk
// takes those rows sample by sample, and must agree on the winding of every
// overlap.
TEST(FontRasterAgainstReference, CrossingAndOverlappingContours) {
  mvl::font::RasterScratch scratch;
  const Contours star = {{{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}}};                 // winding 2 inside
  const Contours bow = {{{0, 0}, {20, 20}, {20, 0}, {0, 20}}};                          // a bow tie
  const Contours layers = {{{0, 0}, {0, 20}, {20, 20}, {20, 0}}, {{2, 2}, {2, 18}, {18, 18}, {18, 2}},
                           {{4, 4}, {4, 16}, {16, 16}, {16, 4}}, {{6, 6}, {14, 6}, {14, 14}, {6, 14}}};
  const Contours touching = {{{0, 0}, {10, 10}, {0, 20}}, {{10, 10}, {20, 0}, {20, 20}}};  // two triangles meeting at a point
  for (const Contours* c : {&star, &bow, &layers, &touching}) {
    for (float dx : {0.0f, 0.3f, 0.5f}) {
      Contours moved = *c;
      for (mvl::font::Contour& k : moved)
        for (mvl::font::Point& p : k) p.x += dx, p.y += dx * 0.5f;
      EXPECT_TRUE(same_coverage(moved, 0, 0, 22, 22, mvl::font::kMaxRasterWork, scratch)) << dx;
    }
  }
}

// Bands: an outline of thousands of chains has its crossings worked out a
// few rows at a time; and a bitmap of over a million rows finds its samples
// by the exact heights.
TEST(FontRasterAgainstReference, ManyChainsAndTallBitmaps) {
  mvl::font::RasterScratch scratch;
  mvl::font::Contour zigzag;
  for (int i = 0; i < 1500; ++i) zigzag.push_back({static_cast<float>(i) * 0.04f, i % 2 ? 0.3f : 59.6f, 1});
  zigzag.push_back({60.0f, -1.0f, 1});
  EXPECT_TRUE(same_coverage({zigzag}, 0, 0, 61, 60, mvl::font::kMaxRasterWork, scratch));
  const int32_t tall = (1 << 20) + 3;
  const Contours sliver = {{{0.2f, 0.1f}, {0.9f, static_cast<float>(tall) - 0.4f}, {0.1f, 900000.3f}}};
  EXPECT_TRUE(same_coverage(sliver, 0, 0, 1, tall, mvl::font::kMaxRasterWork, scratch));
}

TEST(FontRasterAgainstReference, FlatteningGivesTheSamePoints) {
  std::mt19937 rng(32);
  for (int round = 0; round < 3000; ++round) {
    std::vector<mvl::font::Point> points(1 + rng() % 12);
    for (mvl::font::Point& p : points) {
      p.x = static_cast<float>(int32_t(rng() % 4001) - 2000);
      p.y = static_cast<float>(int32_t(rng() % 4001) - 2000);
      // Negative zeros, which no font makes, where a curve's last point
      // is not quite its end.
      if (round % 5 == 0 && rng() % 3 == 0) p.x = -0.0f;
      if (round % 5 == 0 && rng() % 3 == 0) p.y = -0.0f;
      p.on = rng() % 2;
    }
    mvl::font::Contour fast, ref;
    mvl::font::flatten_contour(points.data(), points.size(), fast);
    mvl_ref::flatten_contour(points.data(), points.size(), ref);
    ASSERT_TRUE(same_points(fast, ref)) << "round " << round;
  }
}

// Atlas texels and glyph records of DejaVu Sans 2.37 (Debian 12's
// fonts-dejavu-core) as the first rasteriser drew them.
TEST(FontAtlas, DejaVuSansAtlasesAreThoseDrawnBefore) {
  std::vector<uint8_t> file;
  ASSERT_EQ(mvl::platform::read_file(kDejaVu, 1u << 24, file), mvl::platform::ReadStatus::ok)
      << "(tools/setup.sh installs fonts-dejavu-core)";
  if (mvl::fnv1a64(file.data(), file.size(), mvl::kFnvProgramBasis) != 0x8b16602ae78239d0ull) {
    GTEST_SKIP() << "another DejaVu Sans than the one the digests were taken from";
  }
  const uint64_t digests[] = {0x1732e0f3cca024a5ull, 0x63eb86a95660d4c8ull, 0x5b16f105a282b2ecull,
                              0xd0dbc2fa78ed4052ull};
  for (size_t k = 0; k < 4; ++k) {
    FontPtr f(mvl_font_load(kDejaVu, kSizes[k], nullptr, 0, nullptr, 0));
    ASSERT_TRUE(f);
    int32_t w = 0, h = 0;
    const uint8_t* atlas = mvl_font_atlas(f.get(), &w, &h);
    uint64_t d = mvl::fnv1a64(&w, 4, mvl::kFnvProgramBasis);
    d = mvl::fnv1a64(&h, 4, d);
    d = mvl::fnv1a64(atlas, size_t(w) * size_t(h), d);
    for (uint32_t cp = 32; cp <= 255; ++cp) {
      if (cp > 126 && cp < 160) continue;
      d = mvl::fnv1a64(mvl_font_glyph(f.get(), cp), sizeof(mvl_glyph), d);
    }
    EXPECT_EQ(d, digests[k]) << kSizes[k] << " px";
  }
}
