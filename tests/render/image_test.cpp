/*
 * Checks the image code from both ends: PNG files built in memory are decoded and compared with
 * known pixels, and written files are compared byte by byte or read back. Most reader tests go
 * through decode(), which presets the outputs so that a failure can be seen to leave the size
 * alone. Hand-made files pin down single formats, filters, chunk layouts and error texts, while
 * seeded random and damaged files are judged by same_as_reference(), which wants the same outcome
 * from a second decoder. The rest covers peak allocation, checksums, file paths and failed writes.
 */
#include "render/mvl_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "render/mvl_inflate.h"
#include "tests/render/deflate_writer.h"
#include "tests/render/largest_allocation.h"
#include "tests/render/png_builder.h"
#include "tests/support/reference_inflate.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

using mvl_test::Png;

// What one decode left behind. `w` and `h` start at 7 rather than 0 so that a reader that clears
// them on failure is noticed as well.
struct Decoded {
  bool ok;
  Bytes rgba;
  uint32_t w = 7, h = 7;  // sentinels: failures must leave them alone
  std::string error;
};
Decoded decode(const Bytes& file) {
  Decoded d;
  // The buffer starts with a marker text, so it shows whether the reader wrote to it at all.
  char err[256] = "untouched";
  d.ok = mvlimg::read_png(file.data(), file.size(), d.rgba, d.w, d.h, err, sizeof err);
  d.error = err;
  return d;
}

// The reader against the straightforward one kept in the test support: the
// same verdict, failure text, size and pixels.
::testing::AssertionResult same_as_reference(const Bytes& file) {
  const Decoded fast = decode(file);
  Decoded ref;
  char err[256] = "untouched";
  ref.ok = mvl_ref::read_png(file.data(), file.size(), ref.rgba, ref.w, ref.h, err, sizeof err);
  ref.error = err;
  // The verdict and the text come first, because pixels mean something only when both readers
  // succeeded. What a failed decode leaves in `rgba` is not compared.
  if (fast.ok != ref.ok || fast.error != ref.error) {
    return ::testing::AssertionFailure() << "\"" << fast.error << "\" against \"" << ref.error << "\"";
  }
  if (fast.w != ref.w || fast.h != ref.h) return ::testing::AssertionFailure() << "size differs";
  if (fast.ok && fast.rgba != ref.rgba) {
    const auto diff = std::mismatch(fast.rgba.begin(), fast.rgba.end(), ref.rgba.begin());
    return ::testing::AssertionFailure() << "pixels differ from byte " << (diff.first - fast.rgba.begin());
  }
  return ::testing::AssertionSuccess();
}

// The C++ standard fixes the sequence of std::mt19937, so the constant seeds in the tests give the
// same bytes in each run.
Bytes noise(size_t size, std::mt19937& rng) {
  Bytes v(size);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

// Random rows of the given format, each with a filter byte from `filters`.
Png random_png(std::mt19937& rng, uint8_t colour, uint8_t depth, uint32_t width, uint32_t height) {
  // Samples per pixel, indexed by PNG colour type: grey 1, RGB 3, palette 1, grey with alpha 2,
  // RGBA 4. Types 1 and 5 do not exist and hold 0.
  static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
  // Rows are padded to whole bytes: 5 pixels of 2 bits are 10 bits, and (10 + 7) / 8 gives 2
  // bytes.
  const size_t stride = (size_t(channels[colour]) * depth * width + 7) / 8;
  Png p;
  p.width = width;
  p.height = height;
  p.colour = colour;
  p.depth = depth;
  for (uint32_t y = 0; y < height; ++y) {
    // The filter follows the row number, 0 to 4 and round again, so an image needs at least five
    // rows to use all of them.
    p.raw.push_back(uint8_t(y % 5));
    const Bytes row = noise(stride, rng);
    p.raw.insert(p.raw.end(), row.begin(), row.end());
  }
  if (colour == 3) {
    // Mostly a full palette; sometimes one too short for the indices in use.
    const size_t entries = rng() % 4 ? size_t(1) << depth : 1 + rng() % (size_t(1) << depth);
    // One time in three a stray byte is added, so that the PLTE length is no multiple of three.
    // The tRNS chunk below has anything from no entries to one more than the palette.
    p.plte = noise(entries * 3 + (rng() % 3 == 0 ? 1 : 0), rng);
    p.trns = noise(rng() % (entries + 2), rng);
  }
  p.compress = rng() % 2;
  p.idat_pieces = 1 + int(rng() % 3);
  return p;
}

// Forward row filters, written from the PNG definitions for the tests.
Bytes filter_rows(const Bytes& rows, size_t stride, size_t step, uint32_t height, const std::vector<int>& filters) {
  // Worked in int because a + b - c can run from -255 to 510. Ties go to a first, then b, then c;
  // the decoder has to use the same order or the rows come out different.
  auto paeth = [](int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  Bytes out;
  for (uint32_t y = 0; y < height; ++y) {
    const int f = filters[y % filters.size()];
    out.push_back(uint8_t(f));
    for (size_t i = 0; i < stride; ++i) {
      // Neighbours are read from the plain rows, not from the filtered output, since that is what
      // a decoder has restored by then. Outside the image they count as 0.
      const int x = rows[y * stride + i];
      const int a = i >= step ? rows[y * stride + i - step] : 0;
      const int b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const int c = (y > 0 && i >= step) ? rows[(y - 1) * stride + i - step] : 0;
      const int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
      // The difference wraps at 256: x = 5 with a prediction of 10 is stored as 251, and adding 10
      // again gives 261, which is 5 in a byte.
      out.push_back(uint8_t(x - pred));
    }
  }
  return out;
}

}  // namespace

TEST(PngRead, EveryColourTypeAndDepth) {
  struct Case {
    const char* name;
    uint32_t width;
    uint8_t depth, colour;
    Bytes raw, plte, trns, rgba;
  };
  // Each case is a single row whose first raw byte is filter 0. Sixteen-bit samples keep only
  // their high byte, so 0xA1FF becomes 0xA1. Palette entries without a tRNS value are opaque: with
  // {10, 20}, entries 2 and 3 get 255.
  const Case cases[] = {
      {"rgb 8", 1, 8, 2, {0, 10, 20, 30}, {}, {}, {10, 20, 30, 255}},
      {"rgb 16", 1, 16, 2, {0, 0xA1, 0xFF, 0xB2, 0x00, 0xC3, 0x01}, {}, {}, {0xA1, 0xB2, 0xC3, 255}},
      {"grey 8", 2, 8, 0, {0, 7, 200}, {}, {}, {7, 7, 7, 255, 200, 200, 200, 255}},
      {"grey 16 keeps the high byte", 1, 16, 0, {0, 0x12, 0xAB}, {}, {}, {0x12, 0x12, 0x12, 255}},
      {"grey+alpha 8", 1, 8, 4, {0, 90, 33}, {}, {}, {90, 90, 90, 33}},
      {"grey+alpha 16", 1, 16, 4, {0, 90, 1, 33, 2}, {}, {}, {90, 90, 90, 33}},
      {"rgba 8", 1, 8, 6, {0, 1, 2, 3, 4}, {}, {}, {1, 2, 3, 4}},
      {"rgba 16", 1, 16, 6, {0, 1, 9, 2, 9, 3, 9, 4, 9}, {}, {}, {1, 2, 3, 4}},
      {"grey ignores tRNS", 1, 8, 0, {0, 50}, {}, {0, 50}, {50, 50, 50, 255}},
      // Indices 0 1 2 3 1 packed two bits each, most significant first, in 2 bytes.
      {"palette 2 with tRNS", 5, 2, 3, {0, 0x1B, 0x40}, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {10, 20},
       {1, 1, 1, 10, 2, 2, 2, 20, 3, 3, 3, 255, 4, 4, 4, 255, 2, 2, 2, 20}},
      {"palette 1", 3, 1, 3, {0, 0xA0}, {0, 0, 0, 9, 9, 9}, {}, {9, 9, 9, 255, 0, 0, 0, 255, 9, 9, 9, 255}},
      {"palette 4", 3, 4, 3, {0, 0x21, 0x00}, {5, 5, 5, 6, 6, 6, 7, 7, 7}, {}, {7, 7, 7, 255, 6, 6, 6, 255, 5, 5, 5, 255}},
      {"palette 8", 1, 8, 3, {0, 1}, {0, 0, 0, 40, 50, 60}, {}, {40, 50, 60, 255}},
  };
  for (const Case& k : cases) {
    Png p;
    p.width = k.width;
    p.depth = k.depth;
    p.colour = k.colour;
    p.raw = k.raw;
    p.plte = k.plte;
    p.trns = k.trns;
    const Decoded d = decode(p.build());
    ASSERT_TRUE(d.ok) << k.name << ": " << d.error;
    EXPECT_EQ(d.w, k.width) << k.name;
    EXPECT_EQ(d.h, 1u) << k.name;
    EXPECT_EQ(d.rgba, k.rgba) << k.name;
  }
}

TEST(PngRead, UndoesEveryFilter) {
  // Bytes that make Paeth's signed comparisons matter, on RGBA rows (step 4)
  // and on 1-bit palette rows (step 1 although a pixel is less than a byte).
  struct Case {
    uint8_t depth, colour;
    uint32_t width;
    size_t stride, step;
  };
  // Strides worked out by hand: 9 pixels * 4 bytes = 36, 5 pixels * 6 bytes = 30, and 21 one-bit
  // pixels fill 3 bytes with three bits to spare.
  const Case cases[] = {{8, 6, 9, 36, 4}, {16, 2, 5, 30, 6}, {1, 3, 21, 3, 1}};
  for (const Case& k : cases) {
    const uint32_t height = 10;
    Bytes rows;
    uint32_t x = 99;
    for (size_t i = 0; i < k.stride * height; ++i) {
      x = x * 1664525u + 1013904223u;
      // Every fifth byte lies between 248 and 255, the others take any value. Only the top byte of
      // the generator is used, as the low bits of such a sequence repeat quickly.
      rows.push_back(uint8_t(i % 5 == 0 ? 255 - (x >> 24) % 8 : (x >> 24)));
    }
    if (k.colour == 3) rows.back() &= 0xF8;  // the last row's padding bits
    Bytes plain;
    for (uint32_t y = 0; y < height; ++y) {
      plain.push_back(0);
      plain.insert(plain.end(), rows.begin() + long(y * k.stride), rows.begin() + long((y + 1) * k.stride));
    }
    // Both files hold the same picture. The reference stores each row with filter 0, so there is
    // nothing to undo, and its pixels serve as the expected result for the filtered one.
    Png reference, filtered;
    for (Png* p : {&reference, &filtered}) {
      p->width = k.width;
      p->height = height;
      p->depth = k.depth;
      p->colour = k.colour;
      if (k.colour == 3) p->plte = {0, 0, 0, 255, 255, 255};
    }
    reference.raw = plain;
    // Nine filters over ten rows: types 1 to 4 each appear twice, following different neighbours,
    // and the last row starts the list again with 0.
    filtered.raw = filter_rows(rows, k.stride, k.step, height, {0, 1, 2, 3, 4, 4, 3, 2, 1});
    filtered.compress = true;
    const Decoded a = decode(reference.build());
    const Decoded b = decode(filtered.build());
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(a.rgba, b.rgba) << "depth " << int(k.depth) << " colour " << int(k.colour);
  }
}

TEST(PngRead, ChunkLayoutsThatStillDecode) {
  Png p;
  p.width = 2;
  p.height = 2;
  // Two rows of 7 bytes, each a filter byte of 0 and two RGB pixels.
  p.raw = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12};
  const Bytes expected = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};

  Png split = p;
  split.idat_pieces = 4;
  EXPECT_EQ(decode(split.build()).rgba, expected) << "split IDAT";

  Png open_ended = p;
  open_ended.iend = false;
  EXPECT_EQ(decode(open_ended.build()).rgba, expected) << "no IEND";

  Png extra = p;
  extra.raw.insert(extra.raw.end(), {0, 99, 99});  // beyond the image: ignored
  EXPECT_EQ(decode(extra.build()).rgba, expected) << "extra data";

  // A wrong Adler-32 and a wrong chunk CRC are not checked; bytes after IEND
  // and a stray tail shorter than a chunk header are ignored.
  Bytes file = p.build();
  // The string is built from iterators, so the zero bytes in the file do not cut the search short.
  const size_t idat = std::string(file.begin(), file.end()).find("IDAT");
  // The zlib stream is a 2-byte header, a 5-byte stored-block header, 14 bytes of rows and 4 of
  // Adler-32. The checksum therefore starts at byte 21 of the chunk data and the chunk's CRC at
  // byte 25.
  file[idat + 4 + 21] ^= 0xFF;  // the Adler-32 closing the 25-byte zlib stream
  file[idat + 4 + 25] ^= 0xFF;  // the chunk CRC
  file.insert(file.end(), {1, 2, 3});
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.rgba, expected);
  EXPECT_EQ(d.w, 2u);
  EXPECT_EQ(d.h, 2u);
  for (const Bytes& layout : {split.build(), open_ended.build(), file}) {
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(mvlimg::png_size(layout.data(), layout.size(), w, h));
    // 2 * 100 + 2, which checks both sides in one comparison.
    EXPECT_EQ(w * 100 + h, 202u);
  }
}

TEST(PngRead, ReportsEveryFailure) {
  // Starts from a valid one-pixel RGB file and lets the caller spoil one thing, so each case fails
  // for the reason it names.
  auto with = [](auto change) {
    Png p;
    p.raw = {0, 1, 2, 3};
    change(p);
    return p.build();
  };
  Bytes truncated = with([](Png&) {});
  // 12 bytes of IEND and the last 2 of the IDAT chunk.
  truncated.resize(truncated.size() - 14);  // cuts into the IDAT's CRC
  Bytes wrapping = with([](Png&) {});
  // Offset 33 is where the second chunk starts: 8 bytes of signature and 25 of IHDR. Adding a
  // chunk's own overhead to this length in 32 bits would wrap to a small number and seem to fit.
  wrapping[33 + 0] = wrapping[33 + 1] = wrapping[33 + 2] = wrapping[33 + 3] = 0xFF;  // IDAT length 2^32 - 1
  Bytes short_ihdr = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  mvlimg::chunk(short_ihdr, "IHDR", Bytes(12, 1));
  Bytes only_iend = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  mvlimg::chunk(only_iend, "IEND", {});
  Bytes huge_claim = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  mvlimg::chunk(huge_claim, "IHDR", {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, 6, 0, 0, 0});
  mvlimg::chunk(huge_claim, "IEND", {});
  Bytes garbage_idat = with([](Png&) {});
  garbage_idat[33 + 8 + 2] = 0xFF;  // first block header: type 3
  Bytes dictionary = with([](Png&) {});
  // Sets the preset-dictionary bit and keeps the two header bytes a multiple of 31. 0x7820 is 31 *
  // 992, remainder 0, so 31 is added and 0x783F is 31 * 993. The stream is thus refused for the
  // dictionary and not for its check bits.
  dictionary[33 + 8 + 1] = 0x20 | (31 - (0x7820 % 31));  // check bits still right

  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  };
  // The order of checks shows in the texts: colour type 7 at depth 3 reports the depth, so depth
  // is looked at before colour type. A side of 16,384 still passes the size check and fails only
  // for want of data.
  const Case cases[] = {
      {"seven bytes", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, "not a PNG"},
      {"wrong signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not a PNG"},
      {"chunk past the end", truncated, "truncated chunk"},
      {"length that wraps 32 bits", wrapping, "truncated chunk"},
      {"IHDR of 12 bytes", short_ihdr, "bad IHDR"},
      {"no IHDR", only_iend, "no IHDR"},
      {"zero width", with([](Png& p) { p.width = 0; }), "no IHDR"},
      {"interlaced", with([](Png& p) { p.interlace = 1; }), "interlaced PNG not supported"},
      {"grey at depth 4", with([](Png& p) { p.colour = 0; p.depth = 4; }), "unsupported bit depth"},
      {"palette at depth 16", with([](Png& p) { p.colour = 3; p.depth = 16; }), "unsupported bit depth"},
      {"colour type 5", with([](Png& p) { p.colour = 5; }), "unsupported colour type"},
      {"colour type 7 at depth 3", with([](Png& p) { p.colour = 7; p.depth = 3; }), "unsupported bit depth"},
      {"undecodable stream", garbage_idat, "inflate failed"},
      {"preset dictionary", dictionary, "inflate failed"},
      {"one row short", with([](Png& p) { p.height = 2; }), "not enough image data"},
      {"filter 5", with([](Png& p) { p.raw[0] = 5; }), "bad filter type"},
      {"palette without PLTE", with([](Png& p) { p.colour = 3; p.raw = {0, 0}; }), "palette index out of range"},
      {"index past PLTE", with([](Png& p) { p.colour = 3; p.raw = {0, 2}; p.plte = {1, 2, 3, 4, 5, 6}; }),
       "palette index out of range"},
      // A 45-byte file claiming 65535 x 65535 pixels reserves nothing.
      {"huge claim", huge_claim, "image too large"},
      {"largest side, no data", with([](Png& p) { p.width = p.height = 16384; p.depth = 16; p.colour = 6; }),
       "not enough image data"},
  };
  for (const Case& k : cases) {
    const Decoded d = decode(k.file);
    EXPECT_FALSE(d.ok) << k.name;
    EXPECT_EQ(d.error, k.error) << k.name;
    EXPECT_EQ(d.w, 7u) << k.name;
    EXPECT_EQ(d.h, 7u) << k.name;
    EXPECT_TRUE(same_as_reference(k.file)) << k.name;
    // The size from the header alone is refused exactly where the header is.
    const std::string e = k.error;
    // These four errors come from the image data, which png_size does not look at. It does walk
    // the chunks, though: a file cut inside its IDAT is refused even though its IHDR is whole.
    const bool header_fine = e == "inflate failed" || e == "not enough image data" || e == "bad filter type" ||
                             e == "palette index out of range";
    uint32_t w = 7, h = 7;
    EXPECT_EQ(mvlimg::png_size(k.file.data(), k.file.size(), w, h), header_fine) << k.name;
    if (!header_fine) {
      // Both sentinels of 7 must still be there, so a refusal writes neither value.
      EXPECT_EQ(w * 100 + h, 707u) << k.name;
    }
  }
  // 8 bytes of signature, 25 of IHDR and 12 of IEND.
  EXPECT_EQ(huge_claim.size(), 45u);

  // No error buffer: still refused, nothing written anywhere.
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  EXPECT_FALSE(mvlimg::read_png(only_iend.data(), only_iend.size(), rgba, w, h, nullptr, 0));
  EXPECT_FALSE(mvlimg::read_png(nullptr, 100, rgba, w, h, nullptr, 0));
}

struct Format {
  uint8_t colour, depth;
};
// The combinations the reader takes. Grey at depth 4 is missing because it is refused as an
// unsupported bit depth.
const Format kFormats[] = {{0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2}, {3, 4}, {3, 8},
                           {4, 8}, {4, 16}, {6, 8}, {6, 16}};

TEST(PngAgainstReference, EveryFormatAndFilterAtWidthsOneToSeventeen) {
  std::mt19937 rng(21);
  for (const Format& f : kFormats) {
    // Widths 1 to 17 go past 8 and 16 pixels, so one-bit rows take 1, 2 and 3 bytes and partly
    // filled last bytes occur. Some palettes are too short on purpose; the two readers then have
    // to fail alike.
    for (uint32_t width = 1; width <= 17; ++width) {
      const Png p = random_png(rng, f.colour, f.depth, width, 1 + rng() % 11);
      ASSERT_TRUE(same_as_reference(p.build())) << "colour " << int(f.colour) << " depth " << int(f.depth) << " width "
                                                << width;
    }
  }
}

TEST(PngAgainstReference, WideImagesOfEveryFormat) {
  std::mt19937 rng(22);
  for (const Format& f : kFormats) {
    const Png p = random_png(rng, f.colour, f.depth, 4096, 12);
    ASSERT_TRUE(same_as_reference(p.build())) << "colour " << int(f.colour) << " depth " << int(f.depth);
  }
}

TEST(PngAgainstReference, DamagedFilesFailAlike) {
  std::mt19937 rng(23);
  int failures = 0;
  for (int round = 0; round < 400; ++round) {
    static const uint8_t colours[] = {0, 2, 3, 4, 6};
    const uint8_t colour = colours[rng() % 5];
    // Palette images get depth 1, 2, 4 or 8, the others 8 or 16, so the format itself is valid
    // before the damage.
    const uint8_t depth = colour == 3 ? uint8_t(1u << (rng() % 4)) : uint8_t(8u << (rng() % 2));
    Png p = random_png(rng, colour, depth, 1 + rng() % 40, 1 + rng() % 20);
    // Values from 5 to 255 are no valid filter, but the byte may as well be a pixel, and then the
    // file still decodes.
    if (rng() % 4 == 0) p.raw[rng() % p.raw.size()] = uint8_t(5 + rng() % 251);  // a filter byte, maybe
    if (rng() % 4 == 0) p.raw.resize(rng() % p.raw.size());
    Bytes file = p.build();
    const int hits = int(rng() % 4);
    // Up to three single-bit flips, kept behind the 8-byte signature; a hit there would end the
    // test at "not a PNG" before reaching the rest of the reader.
    for (int h = 0; h < hits; ++h) file[8 + rng() % (file.size() - 8)] ^= uint8_t(1u << (rng() % 8));
    if (rng() % 5 == 0) file.resize(rng() % file.size());
    ASSERT_TRUE(same_as_reference(file)) << "round " << round;
    failures += !decode(file).ok;
  }
  // Both bounds guard the test itself: with almost only good or almost only broken files, one side
  // of the comparison would hardly be exercised.
  EXPECT_GT(failures, 100);  // the damage mostly shows
  EXPECT_LT(failures, 350);
}

TEST(PngRead, AllocatesNoMoreThanTheImageNeeds) {
  // Inflating into an array that doubled as it went asked for twice the
  // image's bytes and then copied them once more; now the raw rows get
  // exactly their size, and 8-bit RGBA rows are unfiltered in the output.
  std::mt19937 rng(24);
  for (uint8_t colour : {uint8_t(6), uint8_t(2), uint8_t(3)}) {
    const uint32_t w = 4096, h = 64;
    Png p = random_png(rng, colour, 8, w, h);
    p.compress = true;
    p.idat_pieces = 1;
    // A full palette of 256 entries, because the random one may be too short for the indices and
    // the decode has to succeed here.
    if (colour == 3) p.plte = Bytes(768, 7);
    const Bytes file = p.build();
    std::vector<uint8_t> rgba;
    uint32_t rw = 0, rh = 0;
    mvl_test::g_largest_allocation = 0;
    // Watching covers the decode alone, so building the file and the comparisons leave no trace in
    // the result.
    mvl_test::g_watch_allocations = true;
    const bool ok = mvlimg::read_png(file.data(), file.size(), rgba, rw, rh, nullptr, 0);
    mvl_test::g_watch_allocations = false;
    ASSERT_TRUE(ok) << int(colour);
    // The bound is the size of raw RGBA rows with one filter byte each, 64 * (4096 * 4 + 1) =
    // 1,048,640 bytes. It is the largest single request that counts, not the sum.
    EXPECT_LE(mvl_test::g_largest_allocation, size_t(w) * h * 4 + h) << "colour " << int(colour);
  }
}

TEST(PngFiles, ReadFromPathsAndReportMissingOnes) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("tile.png");
  Png p;
  p.raw = {0, 4, 5, 6};
  const Bytes file = p.build();
  ASSERT_TRUE(mvl_test::write_bytes(path, file.data(), file.size()));
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  char err[256] = "";
  ASSERT_TRUE(mvlimg::read_png_file(path.c_str(), rgba, w, h, err, sizeof err)) << err;
  EXPECT_EQ(rgba, (Bytes{4, 5, 6, 255}));

  const std::string missing = dir.file("missing.png");
  EXPECT_FALSE(mvlimg::read_png_file(missing.c_str(), rgba, w, h, err, sizeof err));
  EXPECT_EQ(std::string(err), "cannot open " + missing);
  // A folder may open without an error on some systems, yet it must give the same message as a
  // missing file.
  EXPECT_FALSE(mvlimg::read_png_file(dir.path().c_str(), rgba, w, h, err, sizeof err));  // a folder
  EXPECT_EQ(std::string(err), "cannot open " + dir.path());
}

TEST(ImageChecksums, KnownValues) {
  const char* digits = "123456789";
  // 0xCBF43926 is the usual check value of CRC-32 for these nine digits.
  EXPECT_EQ(mvlimg::crc32(reinterpret_cast<const uint8_t*>(digits), 9), 0xCBF43926u);
  const char* wiki = "Wikipedia";
  EXPECT_EQ(mvlimg::adler32(reinterpret_cast<const uint8_t*>(wiki), 9), 0x11E60398u);
  EXPECT_EQ(mvlimg::adler32(nullptr, 0), 1u);
  // Long runs of 0xFF exercise the deferred modulo.
  const Bytes ones(100000, 0xFF);
  // The plain form, with the modulo taken at each byte. 0xFF makes the sums grow fastest, so a
  // fast version that puts the modulo off for too long would overflow here and differ.
  uint64_t a = 1, b = 0;
  for (uint8_t byte : ones) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(mvlimg::adler32(ones.data(), ones.size()), uint32_t(b << 16 | a));
}

TEST(ImageWrite, OnePixelFilesAreExact) {
  mvl_test::TempDir dir;
  const uint8_t pixel[4] = {10, 20, 30, 40};
  ASSERT_TRUE(mvlimg::write_png_rgb(dir.file("p.png").c_str(), pixel, 1, 1));
  const Bytes png = mvl_test::read_bytes(dir.file("p.png"));
  // 8 bytes of signature, 25 of IHDR, 12 + 15 of IDAT and 12 of IEND. The pixel's alpha of 40
  // appears nowhere, as the file is RGB.
  ASSERT_EQ(png.size(), 72u);
  const Bytes head = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                      0,    0,   0,   1,   0,    0,    0,    1,    8, 2, 0, 0, 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), png.begin()));
  // IDAT: 15 bytes of zlib holding one final stored block of LEN 4 (0, 10, 20,
  // 30), whose Adler-32 is a = 61, b = 104.
  const Bytes idat = {0, 0, 0, 15, 'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF,
                      0, 10, 20, 30, 0x00, 0x68, 0x00, 0x3D};
  EXPECT_TRUE(std::equal(idat.begin(), idat.end(), png.begin() + 33));
  const Bytes iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_TRUE(std::equal(iend.begin(), iend.end(), png.end() - 12));
  for (size_t at : {size_t(8), size_t(33)}) {  // each chunk's CRC covers its type and data
    // The lowest byte of the big-endian length is enough, since the two chunks hold 13 and 15
    // bytes.
    const uint32_t len = uint32_t(png[at + 3]);
    const uint32_t crc = mvlimg::crc32(png.data() + at + 4, len + 4);
    const uint8_t* stored = png.data() + at + 8 + len;
    EXPECT_EQ(uint32_t(stored[0]) << 24 | uint32_t(stored[1]) << 16 | uint32_t(stored[2]) << 8 | stored[3], crc);
  }

  ASSERT_TRUE(mvlimg::write_ppm_rgb(dir.file("p.ppm").c_str(), pixel, 1, 1));
  EXPECT_EQ(mvl_test::read_text(dir.file("p.ppm")), std::string("P6\n1 1\n255\n\x0a\x14\x1e", 14));
}

TEST(ImageWrite, LargeImagesSplitIntoStoredBlocksAndRoundTrip) {
  mvl_test::TempDir dir;
  const uint32_t w = 100, h = 220;
  Bytes rgba(size_t(w) * h * 4);
  // i / 400 is the row number, as a row has 400 bytes; it makes neighbouring rows differ, so a row
  // written twice or left out is noticed.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 31 + i / 400);
  const std::string path = dir.file("big.png");
  ASSERT_TRUE(mvlimg::write_png_rgb(path.c_str(), rgba.data(), w, h));
  const Bytes png = mvl_test::read_bytes(path);
  // 66,220 raw bytes: a block of 65,535 (not final), then 685 (final).
  const size_t z = 33 + 8;
  EXPECT_EQ(png[z + 2], 0);
  EXPECT_EQ(png[z + 3] | png[z + 4] << 8, 65535);
  // Past the 2-byte zlib header, the first block's 5-byte header and its 65,535 bytes. A stored
  // block's length field has 16 bits, so no block can hold more.
  const size_t second = z + 2 + 5 + 65535;
  EXPECT_EQ(png[second], 1);
  EXPECT_EQ(png[second + 1] | png[second + 2] << 8, 685);
  EXPECT_EQ(png.size(), 33u + 12 + (2 + 5 + 65535 + 5 + 685 + 4) + 12);

  std::vector<uint8_t> back;
  uint32_t bw = 0, bh = 0;
  char err[256] = "";
  ASSERT_TRUE(mvlimg::read_png_file(path.c_str(), back, bw, bh, err, sizeof err)) << err;
  ASSERT_EQ(bw, w);
  ASSERT_EQ(bh, h);
  // The file holds no alpha, so the reader fills in 255 where the source had other values.
  for (size_t i = 0; i < rgba.size(); ++i) ASSERT_EQ(back[i], i % 4 == 3 ? 255 : rgba[i]) << i;

  ASSERT_TRUE(mvlimg::write_ppm_rgb(dir.file("big.ppm").c_str(), rgba.data(), w, h));
  EXPECT_EQ(mvl_test::read_bytes(dir.file("big.ppm")).size(), std::string("P6\n100 220\n255\n").size() + w * h * 3);
}

TEST(ImageWrite, EmptyImagesAndFailedWrites) {
  mvl_test::TempDir dir;
  // A zero-sized image still carries a valid zlib stream: one empty final block.
  ASSERT_TRUE(mvlimg::write_png_rgb(dir.file("empty.png").c_str(), nullptr, 5, 0));
  const Bytes png = mvl_test::read_bytes(dir.file("empty.png"));
  // Cuts out the IDAT data alone: signature, IHDR and the chunk's length and type in front, its
  // CRC and the 12 bytes of IEND behind. The last four bytes expected below are the Adler-32 of
  // nothing, which is 1.
  const Bytes idat(png.begin() + 33 + 8, png.end() - 12 - 4);
  EXPECT_EQ(idat, (Bytes{0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 1}));
  std::vector<uint8_t> out;
  EXPECT_TRUE(mvlimg::inflate_zlib(idat.data(), idat.size(), out));
  EXPECT_TRUE(out.empty());

  const uint8_t pixel[4] = {1, 2, 3, 4};
  const std::string no_folder = dir.file("missing/x.png");
  EXPECT_FALSE(mvlimg::write_png_rgb(no_folder.c_str(), pixel, 1, 1));
  EXPECT_FALSE(mvlimg::write_ppm_rgb(no_folder.c_str(), pixel, 1, 1));
  EXPECT_FALSE(mvlimg::write_png_rgb(nullptr, pixel, 1, 1));
  EXPECT_FALSE(mvlimg::write_ppm_rgb(dir.file("null.ppm").c_str(), nullptr, 1, 1));
  // A full disk shows itself only when the buffered bytes are flushed (where
  // the system has a device that is always full).
  if (!mvl_test::on_windows()) {
    // /dev/full opens normally and refuses the data when it is written out, so the writers must
    // also check the result of flushing or closing the file.
    EXPECT_FALSE(mvlimg::write_png_rgb("/dev/full", pixel, 1, 1));
    EXPECT_FALSE(mvlimg::write_ppm_rgb("/dev/full", pixel, 1, 1));
  }
}
