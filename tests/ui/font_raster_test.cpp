// The rasteriser and the curve flattening against the straightforward ones
// kept in the test support, on every default glyph of DejaVu Sans at four
// sizes and on random outlines; and the DejaVu Sans atlases against digests
// of what they held before the rasteriser was made fast.
#include "tests/support/reference_raster.h"
#include "tests/ui/font_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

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

// Both rasterisers on the same outline, box and work budget.
::testing::AssertionResult same_coverage(const std::vector<mvl::font::Contour>& contours, int32_t bx, int32_t by,
                                         int32_t w, int32_t h, uint64_t budget) {
  std::vector<uint8_t> fast, ref;
  uint64_t fast_budget = budget, ref_budget = budget;
  mvl::font::rasterise(contours, bx, by, w, h, fast, fast_budget);
  mvl_ref::rasterise(contours, bx, by, w, h, ref, ref_budget);
  if (fast_budget != ref_budget) return ::testing::AssertionFailure() << "budget " << fast_budget << " against " << ref_budget;
  if (fast != ref) return ::testing::AssertionFailure() << "coverage differs";
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(FontRasterAgainstReference, EveryDefaultGlyphOfDejaVuSans) {
  for (float px : kSizes) {
    char err[256] = "";
    FontPtr f(mvl_font_load(kDejaVu, px, nullptr, 0, err, sizeof err));
    ASSERT_TRUE(f) << err << " (tools/setup.sh installs fonts-dejavu-core)";
    for (uint32_t cp = 32; cp <= 255; ++cp) {
      if (cp > 126 && cp < 160) continue;
      std::vector<mvl::font::Contour> contours;
      mvl::font::Budget points;
      mvl::font::load_contours(*f, mvl::font::glyph_index(*f, cp), contours, 0, points);
      mvl::font::GlyphBitmap b;
      uint64_t work = mvl::font::kMaxRasterWork;
      mvl::font::rasterise_glyph(contours, f->scale, 1024, b, work);  // leaves the contours scaled
      if (b.w == 0) continue;
      ASSERT_TRUE(same_coverage(contours, b.bx, b.by, b.w, b.h, mvl::font::kMaxRasterWork)) << px << " px, " << cp;
      // Boxes cut on any side, so edges start and end outside the bitmap.
      ASSERT_TRUE(same_coverage(contours, b.bx + b.w / 3, b.by + b.h / 4, b.w / 2 + 1, b.h / 2 + 1, 1u << 20))
          << px << " px, " << cp << ", part";
    }
  }
}

TEST(FontRasterAgainstReference, RandomOutlinesBoxesAndBudgets) {
  std::mt19937 rng(31);
  auto coordinate = [&](int32_t size) {
    // Whole, half and quarter-step values land crossings on sample rows and
    // pixel edges; the rest anywhere, some outside the box.
    const float v = static_cast<float>(int32_t(rng() % uint32_t(size * 8 + 1)) - size * 2) / 4.0f;
    return rng() % 3 ? v + static_cast<float>(rng() % 1000) / 997.0f : v;
  };
  for (int round = 0; round < 2000; ++round) {
    const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 40);
    std::vector<mvl::font::Contour> contours(1 + rng() % 4);
    for (mvl::font::Contour& c : contours) {
      c.resize(1 + rng() % 30);
      for (mvl::font::Point& p : c) {
        p.x = coordinate(w);
        p.y = rng() % 8 ? coordinate(h) : c.front().y;  // some horizontal edges
      }
    }
    const uint64_t budget = rng() % 4 ? mvl::font::kMaxRasterWork : rng() % 2000;
    ASSERT_TRUE(same_coverage(contours, int32_t(rng() % 5) - 2, int32_t(rng() % 5) - 2, w, h, budget)) << "round " << round;
  }
}

TEST(FontRasterAgainstReference, FlatteningGivesTheSamePoints) {
  std::mt19937 rng(32);
  for (int round = 0; round < 3000; ++round) {
    std::vector<mvl::font::Point> points(1 + rng() % 12);
    for (mvl::font::Point& p : points) {
      p.x = static_cast<float>(int32_t(rng() % 4001) - 2000);
      p.y = static_cast<float>(int32_t(rng() % 4001) - 2000);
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
