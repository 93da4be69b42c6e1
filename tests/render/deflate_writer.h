// A small DEFLATE writer for building test streams and benchmark inputs: bits
// least significant first, Huffman codes most significant first, fixed and
// dynamic blocks from any code lengths, and a greedy LZ77 compressor over the
// fixed code. Written from RFC 1951 independently of the decoder, so tests
// do not restate the code they check.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace deflate_writer {

class BitWriter {
 public:
  void bits(uint32_t value, int count) {
    if (count < 32 && (value >> count) != 0) throw std::invalid_argument("value wider than its field");
    for (int i = 0; i < count; ++i) put((value >> i) & 1u);
  }
  // A Huffman code, its most significant bit first.
  void code(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) put((value >> i) & 1u);
  }
  void align() {
    while (used_ != 0) put(0);
  }
  void byte(uint8_t b) {
    align();
    bytes_.push_back(b);
  }
  std::vector<uint8_t> finish() {
    align();
    return bytes_;
  }

 private:
  void put(uint32_t bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() |= uint8_t(bit << used_);
    used_ = (used_ + 1) & 7;
  }
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// Canonical codes from code lengths (RFC 1951, 3.2.2).
inline std::vector<uint32_t> canonical(const std::vector<int>& lengths) {
  int count[16] = {};
  for (int l : lengths) count[l]++;
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + uint32_t(count[bits - 1])) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// Length symbols 257..285 and distance symbols 0..29, derived from the
// standard's rules rather than copied tables.
struct Symbol {
  int symbol, extra_bits;
  uint32_t extra;
};
inline Symbol length_symbol(int length) {
  if (length == 258) return {285, 0, 0};
  int base = 3;
  for (int i = 0; i < 28; ++i) {
    const int extra = i < 8 ? 0 : (i - 4) / 4;
    if (length < base + (1 << extra)) return {257 + i, extra, uint32_t(length - base)};
    base += 1 << extra;
  }
  return {-1, 0, 0};
}
inline Symbol distance_symbol(int distance) {
  int base = 1;
  for (int i = 0; i < 30; ++i) {
    const int extra = i < 2 ? 0 : i / 2 - 1;
    if (distance < base + (1 << extra)) return {i, extra, uint32_t(distance - base)};
    base += 1 << extra;
  }
  return {-1, 0, 0};
}

// Literal/length and distance codes in use for one block.
struct Codes {
  std::vector<int> lit_lengths, dist_lengths;
  std::vector<uint32_t> lit, dist;
};
inline Codes fixed_codes() {
  Codes c;
  c.lit_lengths.resize(288);
  for (int s = 0; s < 288; ++s) c.lit_lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  c.dist_lengths.assign(32, 5);
  c.lit = canonical(c.lit_lengths);
  c.dist = canonical(c.dist_lengths);
  return c;
}

inline void literal(BitWriter& w, const Codes& c, int symbol) { w.code(c.lit[symbol], c.lit_lengths[symbol]); }
inline void match(BitWriter& w, const Codes& c, int length, int distance) {
  const Symbol l = length_symbol(length);
  w.code(c.lit[l.symbol], c.lit_lengths[l.symbol]);
  w.bits(l.extra, l.extra_bits);
  const Symbol d = distance_symbol(distance);
  w.code(c.dist[d.symbol], c.dist_lengths[d.symbol]);
  w.bits(d.extra, d.extra_bits);
}

// Block headers. The dynamic header writes every length with its own
// code-length symbol (no runs), using a complete code-length code of lengths 4
// and 5, unless `clen_lengths` names others.
inline void fixed_header(BitWriter& w, bool final_block) {
  w.bits(final_block ? 1 : 0, 1);
  w.bits(1, 2);
}
inline void stored_block(BitWriter& w, bool final_block, const std::string& data) {
  w.bits(final_block ? 1 : 0, 1);
  w.bits(0, 2);
  w.align();
  const uint32_t len = uint32_t(data.size());
  w.byte(uint8_t(len));
  w.byte(uint8_t(len >> 8));
  w.byte(uint8_t(~len));
  w.byte(uint8_t(~len >> 8));
  for (char ch : data) w.byte(uint8_t(ch));
}

constexpr int kClenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Writes HLIT, HDIST, HCLEN and the code-length code, then `sequence`: pairs of
// (code-length symbol, extra bits value). Returns the code-length code used.
inline void dynamic_header(BitWriter& w, bool final_block, int nlit, int ndist, const std::vector<int>& clen_lengths,
                           const std::vector<std::pair<int, uint32_t>>& sequence) {
  w.bits(final_block ? 1 : 0, 1);
  w.bits(2, 2);
  w.bits(uint32_t(nlit - 257), 5);
  w.bits(uint32_t(ndist - 1), 5);
  w.bits(19 - 4, 4);
  for (int i = 0; i < 19; ++i) w.bits(uint32_t(clen_lengths[kClenOrder[i]]), 3);
  const std::vector<uint32_t> clen = canonical(clen_lengths);
  for (const auto& [sym, extra] : sequence) {
    w.code(clen[sym], clen_lengths[sym]);
    if (sym == 16) w.bits(extra, 2);
    if (sym == 17) w.bits(extra, 3);
    if (sym == 18) w.bits(extra, 7);
  }
}
// The complete code-length code of thirteen 4-bit and six 5-bit codes.
inline std::vector<int> plain_clen_lengths() {
  std::vector<int> l(19, 4);
  for (int s = 13; s < 19; ++s) l[s] = 5;
  return l;
}
inline std::vector<std::pair<int, uint32_t>> plain_sequence(const Codes& c) {
  std::vector<std::pair<int, uint32_t>> seq;
  for (int l : c.lit_lengths) seq.push_back({l, 0});
  for (int l : c.dist_lengths) seq.push_back({l, 0});
  return seq;
}

// Greedy LZ77 over the fixed code, one final block: good enough to make
// compressible inputs and real back-references.
inline std::vector<uint8_t> compress_fixed(const uint8_t* data, size_t size) {
  const Codes c = fixed_codes();
  BitWriter w;
  fixed_header(w, true);
  std::vector<int64_t> head(1 << 15, -1);
  size_t i = 0;
  while (i < size) {
    int best = 0;
    size_t best_dist = 0;
    if (i + 3 <= size) {
      const uint32_t h = (uint32_t(data[i]) * 506832829u ^ uint32_t(data[i + 1]) << 8 ^ data[i + 2]) & 0x7FFF;
      const int64_t cand = head[h];
      head[h] = int64_t(i);
      if (cand >= 0 && i - size_t(cand) <= 32768) {
        int len = 0;
        while (len < 258 && i + size_t(len) < size && data[size_t(cand) + size_t(len)] == data[i + size_t(len)]) ++len;
        if (len >= 3) {
          best = len;
          best_dist = i - size_t(cand);
        }
      }
    }
    if (best >= 3) {
      match(w, c, best, int(best_dist));
      i += size_t(best);
    } else {
      literal(w, c, data[i]);
      ++i;
    }
  }
  literal(w, c, 256);
  return w.finish();
}

// Wraps a raw DEFLATE stream as zlib (header 0x78 0x9C, checksum zeroed unless
// given: the decoder does not verify it).
inline std::vector<uint8_t> zlib_wrap(const std::vector<uint8_t>& raw, uint32_t adler = 0) {
  std::vector<uint8_t> z;
  z.reserve(raw.size() + 6);
  z.push_back(0x78);
  z.push_back(0x9C);
  z.insert(z.end(), raw.begin(), raw.end());
  for (int s = 24; s >= 0; s -= 8) z.push_back(uint8_t(adler >> s));
  return z;
}

}  // namespace deflate_writer
