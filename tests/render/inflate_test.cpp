#include "render/mvl_inflate.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/render/deflate_writer.h"

namespace dw = deflate_writer;

namespace {

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

bool inflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out) {
  return mvlimg::inflate_raw(stream.data(), stream.size(), out);
}

std::vector<uint8_t> fixed_stream(const std::string& literals, int length = 0, int distance = 0) {
  const dw::Codes c = dw::fixed_codes();
  dw::BitWriter w;
  dw::fixed_header(w, true);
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
  dw::stored_block(s, true, "");
  ASSERT_TRUE(inflate(s.finish(), out));
  EXPECT_EQ(text(out), "stored fixed ");

  out.clear();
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
  for (int sym = 255; sym >= 0; --sym) dw::literal(d, all, sym);
  dw::literal(d, all, 256);
  out.clear();
  ASSERT_TRUE(inflate(d.finish(), out));
  ASSERT_EQ(out.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(out[i], 255 - i);
}

TEST(Inflate, BackReferencesOverlapAndReachEarlierOutput) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(inflate(fixed_stream("z", 258, 1), out));
  EXPECT_EQ(out.size(), 259u);
  EXPECT_EQ(text(out), std::string(259, 'z'));

  // Bytes already in the array are history for this call.
  out.assign({'x', 'y'});
  ASSERT_TRUE(inflate(fixed_stream("", 5, 2), out));
  EXPECT_EQ(text(out), "xyxyxyx");

  // The longest distance with its extra bits.
  std::vector<uint8_t> far(32768, 0);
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
  type3.bits(1, 1);
  type3.bits(3, 2);
  dw::BitWriter repeat_first;
  std::vector<int> clen(19, 0);
  clen[16] = 1;
  clen[0] = 1;
  dw::dynamic_header(repeat_first, true, 257, 1, clen, {{16, 0}});
  dw::BitWriter no_end;
  dw::stored_block(no_end, false, "abc");  // never a final block
  const Case cases[] = {
      {"distance beyond the output", fixed_stream("ab", 3, 3)},
      {"block type 3", type3.finish()},
      {"repeat code first", repeat_first.finish()},
      {"literal/length symbol 286", fixed_with([&](dw::BitWriter& w) { dw::literal(w, c, 286); })},
      {"literal/length symbol 287", fixed_with([&](dw::BitWriter& w) { dw::literal(w, c, 287); })},
      {"distance symbol 30", fixed_with([&](dw::BitWriter& w) {
         dw::literal(w, c, 'a');
         dw::literal(w, c, 257);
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
  std::vector<uint8_t> whole = mixed.finish();
  whole.insert(whole.end(), tail.begin(), tail.end());
  std::vector<uint8_t> out;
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
    dw::dynamic_header(w, true, 257, 1, clen, {});
    for (int i = 0; i < 64; ++i) w.bits(0xA5, 8);
    std::vector<uint8_t> out;
    const std::vector<uint8_t> s = w.finish();
    mvlimg::inflate_raw(s.data(), s.size(), out);  // result unspecified, bounds are not
  }
  mvlimg::Huffman h;
  uint8_t lengths[288];
  for (int i = 0; i < 288; ++i) lengths[i] = 1;
  h.build(lengths, 288);
  EXPECT_EQ(h.symbols, 288);

  dw::Codes one;
  one.lit_lengths.assign(257, 0);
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
    x = x * 1103515245u + 12345u;
    data.push_back(i % 997 < 500 ? uint8_t('a' + (x >> 16) % 4) : uint8_t(i * 7));
  }
  const std::vector<uint8_t> z = dw::compress_fixed(data.data(), data.size());
  EXPECT_LT(z.size(), data.size());
  std::vector<uint8_t> out;
  ASSERT_TRUE(inflate(z, out));
  EXPECT_EQ(out, data);
}
