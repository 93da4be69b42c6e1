// The icon atlas: the built-in set, sizes, packing, adding and replacing,
// lookups and the RGBA copy. Leaves the atlas at 16 and 64 pixels as
// pictures in the test output folder.
#include "tests/support/test_support.h"
#include "ui/icons_internal.h"
#include "ui/mvl_icons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace mvl_test;

namespace {

// The deleter sends every release through mvl_icons_free. A unique_ptr never calls its deleter on
// null, so freeing null is tried by hand in the NullAtlas test.
struct IconsFree {
  void operator()(mvl_icons* i) const { mvl_icons_free(i); }
};
using IconsPtr = std::unique_ptr<mvl_icons, IconsFree>;

// The order matters: BuiltinSetAt16 compares these by index with the atlas's own names, and later
// tests lean on the positions, with "plus" at 14 and "file" last at 29.
const char* kNames[30] = {"move",  "rotate", "scale",  "play",     "pause",  "stop",    "undo",          "redo",
                          "copy",  "trash",  "save",   "layout",   "chevron-right", "chevron-down", "plus",
                          "check", "close",  "search", "settings", "box",    "sphere",  "capsule",       "eye",
                          "eye-off", "layers", "sun",  "camera",   "grid",   "folder",  "file"};

// The rectangle fills the whole view box, so an icon made from it is solid right up to its margin
// and single pixels can be checked for 0 or 255.
const char* kSquare = "<svg viewBox=\"0 0 24 24\"><rect width=\"24\" height=\"24\"/></svg>";

// The icon's pixels, read back from the atlas through its rectangle.
std::vector<uint8_t> icon_pixels(mvl_icons* icons, const char* name) {
  float u0, v0, u1, v1;
  // An unknown name gives an empty vector, which callers notice by its size or by comparing it.
  if (!mvl_icons_uv(icons, name, &u0, &v0, &u1, &v1)) return {};
  int32_t w, h;
  const uint8_t* atlas = mvl_icons_atlas(icons, &w, &h);
  // Multiplying by the atlas size turns the fractions back into whole pixels. The added half
  // rounds before the cast cuts, so a product a hair under 17 still gives 17.
  const int x0 = static_cast<int>(u0 * w + 0.5f), y0 = static_cast<int>(v0 * h + 0.5f);
  const int x1 = static_cast<int>(u1 * w + 0.5f), y1 = static_cast<int>(v1 * h + 0.5f);
  std::vector<uint8_t> px;
  // The right and bottom edges are exclusive and rows are stored one after another, so in a
  // 16-pixel icon the pixel at column x, row y is px[y * 16 + x].
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) px.push_back(atlas[y * w + x]);
  return px;
}

}  // namespace

TEST(Icons, BuiltinSetAt16) {
  IconsPtr icons(mvl_icons_create(16));
  ASSERT_TRUE(icons);
  EXPECT_EQ(mvl_icons_size(icons.get()), 16);
  ASSERT_EQ(mvl_icons_count(icons.get()), 30);
  for (uint32_t i = 0; i < 30; ++i) EXPECT_STREQ(mvl_icons_name(icons.get(), i), kNames[i]);
  // An index equal to the count is already out of range and gives null.
  EXPECT_EQ(mvl_icons_name(icons.get(), 30), nullptr);

  int32_t w = 0, h = 0;
  const uint8_t* atlas = mvl_icons_atlas(icons.get(), &w, &h);
  ASSERT_NE(atlas, nullptr);
  // Six cells of 18 pixels need 108 across and five need 90 down; both end up at 128.
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 128);
  float u0, v0, u1, v1;
  ASSERT_EQ(mvl_icons_uv(icons.get(), "move", &u0, &v0, &u1, &v1), 1);
  // The first cell starts at 0 and its icon one pixel further in, so 16 pixels run from 1 to 17.
  // Dividing by 128 is exact in a float, which is why plain equality works here.
  EXPECT_EQ(u0, 1 / 128.0f);
  EXPECT_EQ(v0, 1 / 128.0f);
  EXPECT_EQ(u1, 17 / 128.0f);
  EXPECT_EQ(v1, 17 / 128.0f);
  // Grid of 6 columns and 5 rows of 18-pixel cells: "file" is the last cell.
  ASSERT_EQ(mvl_icons_uv(icons.get(), "file", &u0, &v0, &u1, &v1), 1);
  // Index 29 falls in column 29 % 6 = 5 and row 29 / 6 = 4, so the icon starts at pixel (91, 73).
  EXPECT_EQ(u0, (5 * 18 + 1) / 128.0f);
  EXPECT_EQ(v0, (4 * 18 + 1) / 128.0f);

  // Every icon has ink, and none reaches its cell's border or the margin
  // of one pixel that its drawing keeps.
  for (const char* name : kNames) {
    std::vector<uint8_t> px = icon_pixels(icons.get(), name);
    // This has to stop the test on failure, since the loops below index up to 255.
    ASSERT_EQ(px.size(), 256u) << name;
    int inked = 0;
    for (uint8_t v : px) inked += v > 127;
    EXPECT_GT(inked, 8) << name;
    // One pass covers the top row, bottom row, left column and right column.
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(px[i], 0) << name;
      EXPECT_EQ(px[15 * 16 + i], 0) << name;
      EXPECT_EQ(px[i * 16], 0) << name;
      EXPECT_EQ(px[i * 16 + 15], 0) << name;
    }
  }
  // The transport icons are solid: play's middle is fully covered.
  std::vector<uint8_t> play = icon_pixels(icons.get(), "play");
  EXPECT_EQ(play[8 * 16 + 7], 255);
  std::vector<uint8_t> stop = icon_pixels(icons.get(), "stop");
  EXPECT_EQ(stop[8 * 16 + 8], 255);
  // Outline icons are not: the search glass is hollow.
  std::vector<uint8_t> search = icon_pixels(icons.get(), "search");
  EXPECT_EQ(search[7 * 16 + 7], 0);

  // The picture is written after the checks: a failed EXPECT still leaves it behind, a failed
  // ASSERT does not.
  write_pgm("icons_16.pgm", atlas, w, h);
}

TEST(Icons, AtlasAt64IsLeftAsAPicture) {
  IconsPtr icons(mvl_icons_create(64));
  int32_t w = 0, h = 0;
  const uint8_t* atlas = mvl_icons_atlas(icons.get(), &w, &h);
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(w, 512);  // 6 x 66 = 396
  EXPECT_EQ(h, 512);  // 5 x 66 = 330
  write_pgm("icons_64.pgm", atlas, w, h);
}

TEST(Icons, SizesAreClampedAndRounded) {
  struct Case {
    float requested, size;
  };
  // Sizes are held to 6 through 256 and rounded to the nearest whole pixel. NaN compares false
  // with both limits, yet must still come out as 6.
  for (Case c : {Case{3, 6}, Case{300, 256}, Case{15.5f, 16}, Case{15.4f, 15}, Case{NAN, 6}, Case{-INFINITY, 6},
                 Case{INFINITY, 256}}) {
    IconsPtr icons(mvl_icons_create(c.requested));
    ASSERT_TRUE(icons);
    EXPECT_EQ(mvl_icons_size(icons.get()), c.size) << c.requested;
    EXPECT_EQ(mvl_icons_count(icons.get()), 30);
  }
  IconsPtr tiny(mvl_icons_create(6));
  int32_t w, h;
  mvl_icons_atlas(tiny.get(), &w, &h);
  EXPECT_EQ(w, 64);  // 6 x 8 = 48
  EXPECT_EQ(h, 64);
}

TEST(Icons, AddingAndReplacing) {
  IconsPtr icons(mvl_icons_create(16));
  float before[4], after[4];
  ASSERT_EQ(mvl_icons_uv(icons.get(), "plus", &before[0], &before[1], &before[2], &before[3]), 1);
  std::vector<uint8_t> old_plus = icon_pixels(icons.get(), "plus");

  // Replacing keeps the place and the count; the picture changes.
  ASSERT_EQ(mvl_icons_add(icons.get(), "plus", kSquare), 1);
  EXPECT_EQ(mvl_icons_count(icons.get()), 30);
  EXPECT_STREQ(mvl_icons_name(icons.get(), 14), "plus");
  ASSERT_EQ(mvl_icons_uv(icons.get(), "plus", &after[0], &after[1], &after[2], &after[3]), 1);
  // The bytes are compared, so the rectangle must be identical after the swap and not merely
  // close.
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  std::vector<uint8_t> square = icon_pixels(icons.get(), "plus");
  EXPECT_NE(square, old_plus);
  EXPECT_EQ(square[0], 0);       // the one-pixel margin
  // Index 17 is row 1, column 1, the first pixel inside the margin.
  EXPECT_EQ(square[17], 255);

  // A 31st icon makes a sixth row in the same 128 x 128 atlas.
  ASSERT_EQ(mvl_icons_add(icons.get(), "extra", kSquare), 1);
  EXPECT_EQ(mvl_icons_count(icons.get()), 31);
  EXPECT_STREQ(mvl_icons_name(icons.get(), 30), "extra");
  float u0, v0, u1, v1;
  ASSERT_EQ(mvl_icons_uv(icons.get(), "extra", &u0, &v0, &u1, &v1), 1);
  // Index 30 is column 0 of row 5. Six rows take 108 pixels, so the atlas need not grow.
  EXPECT_EQ(u0, 1 / 128.0f);
  EXPECT_EQ(v0, (5 * 18 + 1) / 128.0f);
  int32_t w, h;
  mvl_icons_atlas(icons.get(), &w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 128);

  // Texts that do not parse change nothing; fill-only lines parse and add
  // an empty icon.
  EXPECT_EQ(mvl_icons_add(icons.get(), "bad", "<svg/>"), 0);
  EXPECT_EQ(mvl_icons_add(icons.get(), "bad", nullptr), 0);
  EXPECT_EQ(mvl_icons_add(icons.get(), nullptr, kSquare), 0);
  EXPECT_EQ(mvl_icons_add(icons.get(), "plus", "not svg"), 0);
  // The failed replacement just above must leave the earlier square in place.
  EXPECT_EQ(icon_pixels(icons.get(), "plus"), square);
  EXPECT_EQ(mvl_icons_count(icons.get()), 31);
  // A line encloses no area and this one has no stroke, so success here means the text parsed, not
  // that anything was drawn.
  ASSERT_EQ(mvl_icons_add(icons.get(), "blank", "<svg><line x1=\"1\" y1=\"1\" x2=\"20\" y2=\"20\"/></svg>"), 1);
  std::vector<uint8_t> blank = icon_pixels(icons.get(), "blank");
  EXPECT_EQ(blank, std::vector<uint8_t>(256, 0));

  // Unknown names find nothing and write nothing; names compare exactly.
  float keep[4] = {7, 7, 7, 7};
  EXPECT_EQ(mvl_icons_uv(icons.get(), "nope", &keep[0], &keep[1], &keep[2], &keep[3]), 0);
  EXPECT_EQ(mvl_icons_uv(icons.get(), "Plus", &keep[0], &keep[1], &keep[2], &keep[3]), 0);
  EXPECT_EQ(mvl_icons_uv(icons.get(), nullptr, &keep[0], &keep[1], &keep[2], &keep[3]), 0);
  for (float k : keep) EXPECT_EQ(k, 7);
  // Each output may be null; the result still tells whether the name exists.
  EXPECT_EQ(mvl_icons_uv(icons.get(), "play", nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(Icons, AddingFromFiles) {
  TempDir dir;
  IconsPtr icons(mvl_icons_create(16));
  ASSERT_TRUE(write_text(dir.file("square.svg"), kSquare));
  ASSERT_TRUE(write_text(dir.file("empty.svg"), ""));
  EXPECT_EQ(mvl_icons_add_file(icons.get(), "sq", dir.file("square.svg").c_str()), 1);
  EXPECT_EQ(mvl_icons_count(icons.get()), 31);
  EXPECT_EQ(mvl_icons_add_file(icons.get(), "e", dir.file("empty.svg").c_str()), 0);
  EXPECT_EQ(mvl_icons_add_file(icons.get(), "m", dir.file("missing.svg").c_str()), 0);
  // A directory is refused just as a missing file is.
  EXPECT_EQ(mvl_icons_add_file(icons.get(), "d", dir.path().c_str()), 0);
  EXPECT_EQ(mvl_icons_add_file(icons.get(), "n", nullptr), 0);
  // One byte over 16 MiB. The text starts with a complete square and the rest is spaces, copied
  // without the terminating NUL, so it is the length that sets this file apart from the accepted
  // one.
  std::string big(16u * 1024 * 1024 + 1, ' ');
  std::memcpy(big.data(), kSquare, std::strlen(kSquare));
  ASSERT_TRUE(write_text(dir.file("big.svg"), big));
  EXPECT_EQ(mvl_icons_add_file(icons.get(), "big", dir.file("big.svg").c_str()), 0);
  // Still 31: only the square was added.
  EXPECT_EQ(mvl_icons_count(icons.get()), 31);
}

TEST(Icons, RgbaCopy) {
  IconsPtr icons(mvl_icons_create(16));
  int32_t w = 0, h = 0;
  const uint8_t* rgba = mvl_icons_atlas_rgba(icons.get(), &w, &h);
  ASSERT_NE(rgba, nullptr);
  ASSERT_EQ(w, 128);
  ASSERT_EQ(h, 128);
  const uint8_t* atlas = mvl_icons_atlas(icons.get(), nullptr, nullptr);
  for (int i = 0; i < w * h; ++i) {
    // Colour is white throughout and coverage sits in alpha. ASSERT stops at the first wrong texel
    // instead of reporting up to 16384 of them.
    ASSERT_EQ(rgba[4 * i], 255);
    ASSERT_EQ(rgba[4 * i + 1], 255);
    ASSERT_EQ(rgba[4 * i + 2], 255);
    ASSERT_EQ(rgba[4 * i + 3], atlas[i]);
  }
  // Asked again without changes: the same bytes, not rebuilt.
  std::vector<uint8_t> first(rgba, rgba + 4 * w * h);
  const uint8_t* again = mvl_icons_atlas_rgba(icons.get(), nullptr, nullptr);
  EXPECT_EQ(again, rgba);
  EXPECT_EQ(std::vector<uint8_t>(again, again + 4 * w * h), first);
  // After an addition it is rebuilt with the new icon's cell.
  ASSERT_EQ(mvl_icons_add(icons.get(), "extra", kSquare), 1);
  const uint8_t* rebuilt = mvl_icons_atlas_rgba(icons.get(), &w, &h);
  ASSERT_NE(rebuilt, nullptr);
  // Eight pixels into the new icon both ways: row 99, column 9. The sixth row was empty before, so
  // alpha goes from 0 to 255.
  const int texel = (5 * 18 + 1 + 8) * w + 1 + 8;
  EXPECT_EQ(first[4 * texel + 3], 0);
  EXPECT_EQ(rebuilt[4 * texel + 3], 255);
}

TEST(Icons, NullAtlas) {
  EXPECT_EQ(mvl_icons_count(nullptr), 0);
  EXPECT_EQ(mvl_icons_name(nullptr, 0), nullptr);
  EXPECT_EQ(mvl_icons_size(nullptr), 0);
  EXPECT_EQ(mvl_icons_add(nullptr, "a", kSquare), 0);
  EXPECT_EQ(mvl_icons_add_file(nullptr, "a", "x"), 0);
  EXPECT_EQ(mvl_icons_uv(nullptr, "play", nullptr, nullptr, nullptr, nullptr), 0);
  int32_t w = 5, h = 5;
  EXPECT_EQ(mvl_icons_atlas(nullptr, &w, &h), nullptr);
  EXPECT_EQ(mvl_icons_atlas_rgba(nullptr, &w, &h), nullptr);
  // Passing means simply returning.
  mvl_icons_free(nullptr);
}
