/*
 * Exercises raw deflate and zlib decoding with hand-built and generated streams. Streams are put
 * together with the deflate_writer helpers or from noise, go through the decoder's entry points,
 * and are judged either by expected bytes or by running mvl_ref on the same input. Decoding
 * appends to the array it is given and may copy from bytes already there, so a test that reuses an
 * array resets it unless the earlier contents matter. The comparison tests want the same verdict,
 * size and bytes from both decoders, for failures as well as successes. Random input comes from
 * fixed seeds, so a rerun of the same build meets the same data.
 */
#include "render/mvl_inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "tests/render/deflate_writer.h"
#include "tests/support/reference_inflate.h"

namespace dw = deflate_writer;

namespace {

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

bool inflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out) {
  return mvlimg::inflate_raw(stream.data(), stream.size(), out);
}

// One final fixed-Huffman block: the literals, then at most one match, then end-of-block. A length
// of 0 means no match. The distance is not checked against the literals, and some callers pass one
// that reaches too far on purpose.
std::vector<uint8_t> fixed_stream(const std::string& literals, int length = 0, int distance = 0) {
  const dw::Codes c = dw::fixed_codes();
  dw::BitWriter w;
  dw::fixed_header(w, true);
  // The cast keeps a byte above 127 from becoming a negative symbol where char is signed.
  for (char ch : literals) dw::literal(w, c, uint8_t(ch));
  if (length) dw::match(w, c, length, distance);
  dw::literal(w, c, 256);
  return w.finish();
}

// A dynamic block whose literal code gives 'a' and 'b' 2 bits, 'c', 'd' and
// end-of-block 3 bits and the length symbols 257 and 258 4 bits, with two
// distance codes. Its lengths use every kind of run: 17 and 18 for zeros, and
// a 16 that would run past the end of the list and is cut there.
std::vector<uint8_t> dynamic_stream() {
  dw::Codes c;
  // The lengths fill the code space exactly: 2/4 + 3/8 + 2/16 = 1. The two 1-bit distance codes do
  // the same, so this block has no unused bit patterns.
  c.lit_lengths.assign(259, 0);
  c.lit_lengths['a'] = c.lit_lengths['b'] = 2;
  c.lit_lengths['c'] = c.lit_lengths['d'] = c.lit_lengths[256] = 3;
  c.lit_lengths[257] = c.lit_lengths[258] = 4;
  c.dist_lengths = {0, 1, 1};  // distances 2 and 3
  c.lit = dw::canonical(c.lit_lengths);
  c.dist = dw::canonical(c.dist_lengths);
  const std::vector<std::pair<int, uint32_t>> seq = {
      {18, 76}, {17, 7},             // 87 + 10 zeros: symbols 0..96
      {2, 0},   {2, 0},  {3, 0}, {3, 0},  // a b c d
      {18, 127}, {18, 4},            // 138 + 15 zeros: 101..253
      {0, 0},   {0, 0},              // 254, 255
      {3, 0},   {4, 0},  {4, 0},     // 256, 257, 258
      {0, 0},   {1, 0},  {16, 0},    // distances 0, 1, then 1 again three times: cut after one
  };
  dw::BitWriter w;
  std::vector<int> clen(19, 0);
  // Just the eight code-length symbols that seq uses get a code, and eight 3-bit codes are again a
  // complete set.
  for (int s : {0, 1, 2, 3, 4, 16, 17, 18}) clen[s] = 3;
  dw::dynamic_header(w, true, 259, 3, clen, seq);
  const char* lits = "abcd";
  for (const char* p = lits; *p; ++p) dw::literal(w, c, uint8_t(*p));
  dw::match(w, c, 4, 3);  // symbol 258: "bcd" then overlapping 'b'
  dw::literal(w, c, 256);
  return w.finish();
}

}  // namespace

TEST(Inflate, DecodesStoredFixedAndDynamicBlocks) {
  std::vector<uint8_t> out;
  dw::BitWriter s;
  dw::stored_block(s, false, "stored ");
  dw::fixed_header(s, false);
  const dw::Codes c = dw::fixed_codes();
  for (char ch : std::string("fixed ")) dw::literal(s, c, uint8_t(ch));
  dw::literal(s, c, 256);
  // Nothing before this block carries the final flag, so the empty stored block is what ends the
  // stream. It also shows that a zero-length block adds no output.
  dw::stored_block(s, true, "");
  ASSERT_TRUE(inflate(s.finish(), out));
  EXPECT_EQ(text(out), "stored fixed ");

  out.clear();
  // Six literals and nine copied bytes make 15. The distance of 3 is shorter than the length, so
  // the copy has to read bytes it has just written.
  ASSERT_TRUE(inflate(fixed_stream("abcabc", 9, 3), out));
  EXPECT_EQ(text(out), "abcabcabcabcabc");

  out.clear();
  ASSERT_TRUE(inflate(dynamic_stream(), out));
  EXPECT_EQ(text(out), "abcdbcdb");

  // Every literal through a dynamic block written without runs.
  dw::Codes all;
  all.lit_lengths.assign(288, 0);
  for (int sym = 0; sym < 256; ++sym) all.lit_lengths[sym] = 9;
  for (int sym = 256; sym < 288; ++sym) all.lit_lengths[sym] = 6;  // 256*2^-9 + 32*2^-6 = 1
  all.dist_lengths = {1, 1};
  all.lit = dw::canonical(all.lit_lengths);
  all.dist = dw::canonical(all.dist_lengths);
  dw::BitWriter d;
  dw::dynamic_header(d, true, 288, 2, dw::plain_clen_lengths(), dw::plain_sequence(all));
  // Written in descending order so that the expected byte differs from its index: out[0] is 255
  // and out[255] is 0.
  for (int sym = 255; sym >= 0; --sym) dw::literal(d, all, sym);
  dw::literal(d, all, 256);
  out.clear();
  ASSERT_TRUE(inflate(d.finish(), out));
  ASSERT_EQ(out.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(out[i], 255 - i);
}

TEST(Inflate, BackReferencesOverlapAndReachEarlierOutput) {
  std::vector<uint8_t> out;
  // Distance 1 with the longest length repeats a single byte: one literal plus 258 copies gives
  // 259.
  ASSERT_TRUE(inflate(fixed_stream("z", 258, 1), out));
  EXPECT_EQ(out.size(), 259u);
  EXPECT_EQ(text(out), std::string(259, 'z'));

  // Bytes already in the array are history for this call.
  out.assign({'x', 'y'});
  ASSERT_TRUE(inflate(fixed_stream("", 5, 2), out));
  EXPECT_EQ(text(out), "xyxyxyx");

  // The longest distance with its extra bits.
  std::vector<uint8_t> far(32768, 0);
  // With 32768 bytes of history, distance 32768 lands exactly on index 0, the one byte that is not
  // zero. A distance decoded one too short would copy a 0 instead of 'q'.
  far[0] = 'q';
  out = far;
  ASSERT_TRUE(inflate(fixed_stream("", 3, 32768), out));
  EXPECT_EQ(out[32768], 'q');
}

TEST(Inflate, RefusesMalformedStreams) {
  const dw::Codes c = dw::fixed_codes();
  auto fixed_with = [&](auto body) {
    dw::BitWriter w;
    dw::fixed_header(w, true);
    body(w);
    return w.finish();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
  };
  dw::BitWriter type3;
  // The final flag comes first, then the two-bit block type. Type 3 is reserved in deflate.
  type3.bits(1, 1);
  type3.bits(3, 2);
  dw::BitWriter repeat_first;
  std::vector<int> clen(19, 0);
  // Symbols 16 and 0 share a complete 1-bit code, so the code-length code itself is well formed.
  // The fault lies in the sequence, whose first entry asks to repeat a previous length when there
  // is none.
  clen[16] = 1;
  clen[0] = 1;
  dw::dynamic_header(repeat_first, true, 257, 1, clen, {{16, 0}});
  dw::BitWriter no_end;
  dw::stored_block(no_end, false, "abc");  // never a final block
  // The fixed code assigns bit patterns to literal/length symbols 286 and 287 and to distance
  // symbols 30 and 31, but deflate gives them no meaning. The decoder therefore has to reject them
  // after a successful table lookup.
  const Case cases[] = {
      {"distance beyond the output", fixed_stream("ab", 3, 3)},
      {"block type 3", type3.finish()},
      {"repeat code first", repeat_first.finish()},
      {"literal/length symbol 286", fixed_with([&](dw::BitWriter& w) { dw::literal(w, c, 286); })},
      {"literal/length symbol 287", fixed_with([&](dw::BitWriter& w) { dw::literal(w, c, 287); })},
      {"distance symbol 30", fixed_with([&](dw::BitWriter& w) {
         dw::literal(w, c, 'a');
         dw::literal(w, c, 257);
         // Fixed distance codes are the symbol number in five bits, so 30 can be written as its
         // own code.
         w.code(30, 5);
       })},
      {"no final block", no_end.finish()},
      {"empty input", {}},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> out;
    EXPECT_FALSE(inflate(k.stream, out)) << k.name;
  }

  // Every proper prefix of a valid stream runs out of input. A stored block's
  // bytes are never invented.
  dw::BitWriter mixed;
  dw::stored_block(mixed, false, "some stored bytes");
  std::vector<uint8_t> tail = dynamic_stream();
  // The stored block is not final and ends on a byte boundary, so the dynamic stream can be
  // appended as whole bytes and is read as the next block.
  std::vector<uint8_t> whole = mixed.finish();
  whole.insert(whole.end(), tail.begin(), tail.end());
  std::vector<uint8_t> out;
  // The uncut stream must decode first, otherwise the failures below would prove nothing about the
  // cuts.
  ASSERT_TRUE(inflate(whole, out));
  for (size_t n = 0; n + 1 < whole.size(); ++n) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
    out.clear();
    EXPECT_FALSE(inflate(cut, out)) << "prefix of " << n << " bytes";
  }
}

TEST(Inflate, OddCodesNeverStepOutsideTheirTables) {
  // Over-subscribed: nineteen 1-bit code-length codes. Incomplete: a literal
  // code with one 1-bit symbol, whose other bit pattern matches nothing.
  for (int len : {1, 2}) {
    std::vector<int> clen(19, len);
    dw::BitWriter w;
    // The empty sequence leaves the code lengths unwritten, so the decoder takes them from the
    // repeated bytes that follow. With nineteen codes of 1 or 2 bits the code space is exceeded in
    // both rounds, 19/2 and 19/4 against 1.
    dw::dynamic_header(w, true, 257, 1, clen, {});
    for (int i = 0; i < 64; ++i) w.bits(0xA5, 8);
    std::vector<uint8_t> out;
    const std::vector<uint8_t> s = w.finish();
    mvlimg::inflate_raw(s.data(), s.size(), out);  // result unspecified, bounds are not
  }
  mvlimg::Huffman h;
  uint8_t lengths[288];
  // A 1-bit code has room for two symbols, yet build is given 288 of them and still has to report
  // the full symbol count.
  for (int i = 0; i < 288; ++i) lengths[i] = 1;
  h.build(lengths, 288);
  EXPECT_EQ(h.symbols, 288);

  dw::Codes one;
  one.lit_lengths.assign(257, 0);
  // End-of-block is the sole symbol and gets code 0. The canonical codes are not built here, since
  // after the header only raw bits are written.
  one.lit_lengths[256] = 1;
  one.dist_lengths = {0};
  dw::BitWriter w;
  dw::dynamic_header(w, true, 257, 1, dw::plain_clen_lengths(), dw::plain_sequence(one));
  w.bits(0xFFFF, 16);  // 1-bits: no literal code starts with 1
  std::vector<uint8_t> out;
  const std::vector<uint8_t> s = w.finish();
  EXPECT_FALSE(mvlimg::inflate_raw(s.data(), s.size(), out));
}

TEST(Inflate, StopsAtTheLimitAndKeepsPartialOutputOnFailure) {
  std::vector<uint8_t> out = {'h'};
  const std::vector<uint8_t> s = fixed_stream("ab", 258, 2);
  // The limit counts new bytes, not the 'h' already present, so the array ends at 1 + 100. The
  // stop falls inside the match, after 2 literals and 98 of its 258 bytes, and reaching the limit
  // counts as success.
  ASSERT_TRUE(mvlimg::inflate_raw(s.data(), s.size(), out, 100));
  EXPECT_EQ(out.size(), 101u);
  EXPECT_EQ(text(out).substr(0, 5), "habab");

  // A stored block may stop part way through too.
  dw::BitWriter st;
  dw::stored_block(st, true, "0123456789");
  const std::vector<uint8_t> stored = st.finish();
  out.clear();
  ASSERT_TRUE(mvlimg::inflate_raw(stored.data(), stored.size(), out, 4));
  EXPECT_EQ(text(out), "0123");

  out.clear();
  // Distance 9 reaches behind the four literals, so the match is refused, but what was decoded
  // before it stays in the array.
  const std::vector<uint8_t> bad = fixed_stream("keep", 3, 9);
  EXPECT_FALSE(inflate(bad, out));
  EXPECT_EQ(text(out), "keep");
}

TEST(Inflate, ZlibWrapperChecksItsHeaderOnly) {
  const std::vector<uint8_t> raw = fixed_stream("zlib");
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    bool ok;
  };
  std::vector<uint8_t> dict = dw::zlib_wrap(raw);
  dict[1] = 0xBC;  // preset dictionary; 0x78BC % 31 == 0 still
  std::vector<uint8_t> not_deflate = dw::zlib_wrap(raw);
  not_deflate[0] = 0x79;
  not_deflate[1] = 0x5E;  // 0x795E % 31 == 0, method 9
  std::vector<uint8_t> bad_check = dw::zlib_wrap(raw);
  // The two header bytes read as a big-endian number must be a multiple of 31. 0x789C is 30876 =
  // 31 * 996, so 0x789D leaves a remainder of 1.
  bad_check[1] = 0x9D;
  const Case cases[] = {
      {"valid, checksum ignored", dw::zlib_wrap(raw, 0xDEADBEEF), true},
      {"header 78 01", [&] { auto z = dw::zlib_wrap(raw); z[1] = 0x01; return z; }(), true},
      {"preset dictionary", dict, false},
      {"method other than deflate", not_deflate, false},
      {"check bits", bad_check, false},
      {"five bytes", {0x78, 0x9C, 0x03, 0x00, 0x00}, false},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> out;
    EXPECT_EQ(mvlimg::inflate_zlib(k.stream.data(), k.stream.size(), out), k.ok) << k.name;
    if (k.ok) {
      EXPECT_EQ(text(out), "zlib") << k.name;
    }
  }
}

TEST(Inflate, DecodesWhatAGreedyCompressorWrites) {
  std::vector<uint8_t> data;
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    // Unsigned arithmetic wraps at 2^32, which keeps the sequence the same everywhere. The letters
    // use bits 16 and up because the lowest bits of such a generator repeat after a few steps.
    x = x * 1103515245u + 12345u;
    // Each cycle of 997 has 500 bytes drawn from four letters, then a ramp. The ramp repeats every
    // 256 bytes, so its later part can be copied from its earlier part.
    data.push_back(i % 997 < 500 ? uint8_t('a' + (x >> 16) % 4) : uint8_t(i * 7));
  }
  const std::vector<uint8_t> z = dw::compress_fixed(data.data(), data.size());
  // A fixed literal costs at least 8 bits, so a stream smaller than its input must contain
  // matches.
  EXPECT_LT(z.size(), data.size());
  std::vector<uint8_t> out;
  ASSERT_TRUE(inflate(z, out));
  EXPECT_EQ(out, data);
}

// The decoder against the bit-by-bit reference kept in the test support: the
// same verdict and the same bytes, including what a failure leaves behind,
// with history before the output, with limits, and straight into memory of a
// given size.
namespace {

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

::testing::AssertionResult same_as_reference(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& history,
                                             size_t limit = SIZE_MAX) {
  // Both decoders start from their own copy of the history, which lets matches reach into it and
  // also shows up any change made to it.
  std::vector<uint8_t> fast = history, ref = history;
  const bool fast_ok = mvlimg::inflate_raw(stream.data(), stream.size(), fast, limit);
  const bool ref_ok = mvl_ref::inflate_raw(stream.data(), stream.size(), ref, limit);
  if (fast_ok != ref_ok) return ::testing::AssertionFailure() << "verdict " << fast_ok << " against " << ref_ok;
  // The sizes have to agree before std::mismatch runs, because it walks ref for the full length of
  // fast. The reported position counts from the start of the history.
  if (fast.size() != ref.size()) return ::testing::AssertionFailure() << fast.size() << " bytes against " << ref.size();
  const auto diff = std::mismatch(fast.begin(), fast.end(), ref.begin());
  if (diff.first != fast.end()) return ::testing::AssertionFailure() << "first difference at " << (diff.first - fast.begin());
  return ::testing::AssertionSuccess();
}

// inflate_zlib_into with `capacity` bytes against the reference bounded there.
::testing::AssertionResult same_into_memory(const std::vector<uint8_t>& zlib, size_t capacity) {
  std::vector<uint8_t> ref;
  const bool ref_ok = mvl_ref::inflate_zlib(zlib.data(), zlib.size(), ref, capacity);
  // The block is exactly as large as the capacity, so a memory checker can notice a write past it.
  // Capacity 0 still gets one byte, while the decoder is told 0.
  std::unique_ptr<uint8_t[]> memory(new uint8_t[capacity ? capacity : 1]);
  size_t produced = 0;
  const bool ok = mvlimg::inflate_zlib_into(zlib.data(), zlib.size(), memory.get(), capacity, produced);
  if (ok != ref_ok) return ::testing::AssertionFailure() << "verdict " << ok << " against " << ref_ok;
  // Compared on failure too, so produced must count the bytes written before the error.
  if (produced != ref.size()) return ::testing::AssertionFailure() << produced << " bytes against " << ref.size();
  if (!std::equal(ref.begin(), ref.end(), memory.get())) return ::testing::AssertionFailure() << "bytes differ";
  return ::testing::AssertionSuccess();
}

// A fixed block of matches: every length 3 to 258 at distances cycling over
// 1 to 7 and every distance code's first and last value up to 32,768.
std::vector<uint8_t> every_length_and_distance() {
  std::vector<int> distances = {1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 30; ++i) {
    distances.push_back(dw::distance_base(i));
    // Base plus all extra bits set gives the last value: code 29 starts at 24577 with 13 extra
    // bits, and 24577 + 8191 = 32768. Codes without extra bits add the same distance twice, making
    // 7 + 60 = 67 entries.
    distances.push_back(dw::distance_base(i) + (1 << dw::distance_extra(i)) - 1);
  }
  const dw::Codes c = dw::fixed_codes();
  dw::BitWriter w;
  dw::fixed_header(w, true);
  size_t k = 0;
  for (int len = 3; len <= 258; ++len) {
    // k runs on across lengths, so successive matches take successive distances. The stream needs
    // 32768 bytes of history, as far distances come up before that much output exists.
    for (int rep = 0; rep < 2; ++rep) dw::match(w, c, len, distances[k++ % distances.size()]);
    dw::literal(w, c, len & 0xFF);
  }
  for (int d : distances) dw::match(w, c, 258, d);
  dw::literal(w, c, 256);
  return w.finish();
}

}  // namespace

TEST(InflateAgainstReference, BlockKindsLengthsAndDistances) {
  const std::vector<uint8_t> history = noise(32768, 1);
  dw::BitWriter stored;
  dw::stored_block(stored, false, "");
  // 65535 is the largest size that the 16-bit length field of a stored block can hold.
  dw::stored_block(stored, false, std::string(65535, 's'));
  dw::stored_block(stored, true, "tail");
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
  };
  const Case cases[] = {
      {"stored", stored.finish()},
      {"fixed", fixed_stream("fixed block", 9, 4)},
      {"dynamic with runs", dynamic_stream()},
      {"every length and distance", every_length_and_distance()},
      {"one dynamic block", dw::random_stream(7, 5000)},
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(same_as_reference(k.stream, history)) << k.name;
    // With no history the length and distance stream fails at its first match, which has distance
    // 1 and nothing behind it. That run compares two refusals.
    EXPECT_TRUE(same_as_reference(k.stream, {})) << k.name << ", no history";
  }
  std::vector<uint8_t> out = history;
  const std::vector<uint8_t> all = every_length_and_distance();
  ASSERT_TRUE(mvlimg::inflate_raw(all.data(), all.size(), out));
  // One literal for each of the 256 lengths, two matches per length, whose sum is 2 * (3 + 258) *
  // 256 / 2, and 67 closing matches of 258 bytes.
  EXPECT_EQ(out.size(), history.size() + (258 - 3 + 1) * 1 + size_t((3 + 258) * 256) + 67 * 258);
}

TEST(InflateAgainstReference, EveryPrefixOfAValidStream) {
  const std::vector<uint8_t> history = noise(5000, 2);
  std::vector<uint8_t> whole = dw::random_stream(11, 3000, history.size());
  const std::vector<uint8_t> tail = dynamic_stream();
  whole.insert(whole.begin(), tail.begin(), tail.end() - 1);  // cut: its final flag would end the stream
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
    ASSERT_TRUE(same_as_reference(cut, history)) << "prefix of " << n << " bytes";
  }
}

TEST(InflateAgainstReference, LimitsAndExactMemoryAroundTheFastLoopsEnd) {
  // Long matches and literals up to the very end, so every output size near
  // the end stops the fast loop at a different symbol or inside a match.
  const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d = noise(3000, 3);
    for (int i = 0; i < 2000; ++i) d.push_back(d[d.size() - 1 - size_t(i % 7)]);
    return d;
  }();
  const std::vector<uint8_t> raw = dw::compress_fixed(data.data(), data.size());
  const std::vector<uint8_t> zlib = dw::zlib_wrap(raw);
  // The data is 5000 bytes, so this covers every capacity from 4300 to 5020: output that is cut
  // short, an exact fit, and up to 20 bytes to spare.
  for (size_t cap = data.size() - 700; cap <= data.size() + 20; ++cap) {
    ASSERT_TRUE(same_into_memory(zlib, cap)) << "capacity " << cap;
    ASSERT_TRUE(same_as_reference(raw, {}, cap)) << "limit " << cap;
  }
  for (size_t cap : {size_t(0), size_t(1), size_t(273), size_t(274), size_t(275), size_t(1000)}) {
    EXPECT_TRUE(same_into_memory(zlib, cap)) << "capacity " << cap;
    EXPECT_TRUE(same_as_reference(raw, {'h'}, cap)) << "limit " << cap;
  }
}

TEST(InflateAgainstReference, RandomValidStreamsFromOneByteToFourMiB) {
  // All sizes, seeds and limits are drawn from this one generator, so adding or removing a draw
  // changes every later case.
  std::mt19937 rng(5);
  for (size_t size = 1; size <= (size_t(4) << 20); size = size * 2 + rng() % 3) {
    const uint32_t seed = uint32_t(rng());
    // About half the rounds have no history. The others get up to 39,999 bytes, which can be more
    // than the 32768 a distance can reach.
    const size_t history = rng() % 2 ? 0 : rng() % 40000;
    const std::vector<uint8_t> stream = dw::random_stream(seed, size, history);
    ASSERT_TRUE(same_as_reference(stream, noise(history, seed))) << size << " bytes, seed " << seed;
    const size_t limit = rng() % (size + 1);
    // The same stream without its history: a match that reaches behind the output must be refused
    // alike, unless the limit, anywhere from 0 to size, stops decoding first.
    ASSERT_TRUE(same_as_reference(stream, {}, limit)) << size << " bytes to " << limit << ", seed " << seed;
  }
}

TEST(InflateAgainstReference, DamagedStreamsFailAlikeAndKeepTheSameBytes) {
  std::mt19937 rng(6);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> stream = dw::random_stream(uint32_t(rng()), 1 + rng() % 5000);
    const int hits = 1 + int(rng() % 4);
    // Each hit flips one bit. Two hits on the same bit cancel out, so a stream may come through
    // undamaged, which the comparison allows for.
    for (int h = 0; h < hits; ++h) stream[rng() % stream.size()] ^= uint8_t(1u << (rng() % 8));
    if (rng() % 3 == 0) stream.resize(rng() % stream.size());
    ASSERT_TRUE(same_as_reference(stream, {})) << "round " << round;
  }
  // Pure noise, most of it refused at once or after a few symbols.
  for (uint32_t seed = 0; seed < 200; ++seed) {
    ASSERT_TRUE(same_as_reference(noise(1 + seed * 7, seed), noise(seed % 5, seed))) << "seed " << seed;
  }
}

TEST(InflateAgainstReference, OverSubscribedAndIncompleteCodesDecodeAlike) {
  // Any code lengths at all, so over-subscribed sets (whose later codes would
  // not fit their length) and incomplete ones meet random input.
  std::mt19937 rng(8);
  for (int round = 0; round < 400; ++round) {
    dw::Codes c;
    c.lit_lengths.assign(257 + rng() % 32, 0);
    c.dist_lengths.assign(1 + rng() % 32, 0);
    const int max_len = 1 + int(rng() % 15);
    // About a third of the symbols get a code. When max_len is small they far exceed the code
    // space, and when it is large the set may be incomplete.
    for (int& l : c.lit_lengths) l = rng() % 3 ? 0 : 1 + int(rng() % uint32_t(max_len));
    for (int& l : c.dist_lengths) l = rng() % 2 ? 0 : 1 + int(rng() % 15);
    // Without a code for symbol 256 the block cannot end normally, so this covers a header that
    // leaves out end-of-block.
    if (rng() % 2) c.lit_lengths[256] = 0;
    dw::BitWriter w;
    dw::dynamic_header(w, true, int(c.lit_lengths.size()), int(c.dist_lengths.size()), dw::plain_clen_lengths(),
                       dw::plain_sequence(c));
    std::vector<uint8_t> stream = w.finish();
    // Noise stands in for the coded data, so whatever tables the header produced are probed with
    // arbitrary bits. An empty tail tests running out of input right after the header.
    const std::vector<uint8_t> tail = noise(rng() % 300, uint32_t(round));
    stream.insert(stream.end(), tail.begin(), tail.end());
    ASSERT_TRUE(same_as_reference(stream, noise(rng() % 100, uint32_t(round)))) << "round " << round;
  }
}
