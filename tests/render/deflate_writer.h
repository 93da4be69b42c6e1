// A small DEFLATE writer for building test streams and benchmark inputs: bits
// least significant first, Huffman codes most significant first, fixed and
// dynamic blocks from any code lengths, and a greedy LZ77 compressor over the
// fixed code. Written from RFC 1951 independently of the decoder, so tests
// do not restate the code they check.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace deflate_writer {

class BitWriter {
 public:
  void bits(uint32_t value, int count) {
    if (count < 32 && (value >> count) != 0) throw std::invalid_argument("value wider than its field");
    acc_ |= uint64_t(value) << used_;
    used_ += count;
    while (used_ >= 8) {
      bytes_.push_back(uint8_t(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  // A Huffman code, its most significant bit first.
  void code(uint32_t value, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
    bits(reversed, length);
  }
  void align() {
    if (used_ != 0) bits(0, 8 - used_);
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
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;  // bits not yet making a whole byte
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
// standard's rules rather than copied tables: symbol i's extra bits, and its
// base, the first value after the previous symbol's range.
inline int length_extra(int i) { return i < 8 || i == 28 ? 0 : (i - 4) / 4; }
inline int length_base(int i) {
  if (i == 28) return 258;
  int base = 3;
  for (int k = 0; k < i; ++k) base += 1 << length_extra(k);
  return base;
}
inline int distance_extra(int i) { return i < 2 ? 0 : i / 2 - 1; }
inline int distance_base(int i) {
  int base = 1;
  for (int k = 0; k < i; ++k) base += 1 << distance_extra(k);
  return base;
}
struct Symbol {
  int symbol, extra_bits;
  uint32_t extra;
};
inline Symbol length_symbol(int length) {
  for (int i = 28; i >= 0; --i) {
    if (length >= length_base(i)) return {257 + i, length_extra(i), uint32_t(length - length_base(i))};
  }
  return {-1, 0, 0};
}
inline Symbol distance_symbol(int distance) {
  for (int i = 29; i >= 0; --i) {
    if (distance >= distance_base(i)) return {i, distance_extra(i), uint32_t(distance - distance_base(i))};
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

// Code-length symbols for a list of lengths using runs: 16 repeats the
// previous length 3 to 6 times, 17 and 18 give 3 to 10 and 11 to 138 zeros.
inline std::vector<std::pair<int, uint32_t>> run_sequence(const std::vector<int>& lengths) {
  std::vector<std::pair<int, uint32_t>> seq;
  size_t i = 0;
  while (i < lengths.size()) {
    const int l = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == l) ++run;
    i += run;
    if (l == 0) {
      while (run >= 11) {
        const size_t k = run < 138 ? run : 138;
        seq.push_back({18, uint32_t(k - 11)});
        run -= k;
      }
      if (run >= 3) {
        seq.push_back({17, uint32_t(run - 3)});
        run = 0;
      }
    } else {
      seq.push_back({l, 0});
      --run;
      while (run >= 3) {
        const size_t k = run < 6 ? run : 6;
        seq.push_back({16, uint32_t(k - 3)});
        run -= k;
      }
    }
    for (; run > 0; --run) seq.push_back({l, 0});
  }
  return seq;
}

// Lengths (at most 15) of a prefix code with `count` codes in random order,
// complete unless `incomplete`. Some splits keep deepening the newest leaf,
// so long codes turn up as well as short ones.
inline std::vector<int> random_code_lengths(std::mt19937& rng, size_t count, bool incomplete) {
  std::vector<int> leaves = {1, 1};
  if (count <= 1) leaves = {1};
  size_t newest = 0;
  while (leaves.size() < count) {
    size_t i = rng() % 3 == 0 ? newest : rng() % leaves.size();
    for (size_t tries = 0; leaves[i] >= 15 && tries < leaves.size(); ++tries) i = (i + 1) % leaves.size();
    if (leaves[i] >= 15) break;
    ++leaves[i];
    leaves.push_back(leaves[i]);
    newest = leaves.size() - 1;
  }
  if (incomplete && leaves.size() > 1) leaves.pop_back();
  for (size_t k = leaves.size(); k > 1; --k) std::swap(leaves[k - 1], leaves[rng() % k]);
  return leaves;
}

// A valid raw DEFLATE stream of at least `size` output bytes after `history`
// bytes of earlier output: stored, fixed and dynamic blocks at random, dynamic
// codes of every shape (complete and incomplete, short and up to 15 bits,
// with and without runs in their lengths), literals and matches of every
// length and of distances reaching back as far as the output allows.
inline std::vector<uint8_t> random_stream(uint32_t seed, size_t size, size_t history = 0) {
  std::mt19937 rng(seed);
  BitWriter w;
  size_t produced = history;
  const size_t target = history + size;
  do {
    const uint32_t type = rng() % 8 == 0 ? 0 : rng() % 3 == 0 ? 1 : 2;
    const size_t block = 1 + rng() % (rng() % 4 == 0 ? 40000 : 2000);  // output bytes wanted
    if (type == 0) {
      size_t len = block < 65535 ? block : 65535;
      if (len > target - produced && rng() % 2) len = target - produced;
      const bool last = produced + len >= target;
      std::string bytes(len, '\0');
      for (char& ch : bytes) ch = char(rng());
      stored_block(w, last, bytes);
      produced += len;
      if (last) break;
      continue;
    }
    Codes c;
    std::vector<int> lits, dists;  // symbols in use
    if (type == 1) {
      c = fixed_codes();
      for (int sym = 0; sym < 286; ++sym) lits.push_back(sym);
      for (int sym = 0; sym < 30; ++sym) dists.push_back(sym);
    } else {
      c.lit_lengths.assign(286, 0);
      c.dist_lengths.assign(30, 0);
      const size_t literal_count = 1 + rng() % (rng() % 2 ? 256 : 8);
      const size_t length_count = rng() % 30;
      for (size_t k = 0; k < literal_count; ++k) lits.push_back(int(rng() % 256));
      for (size_t k = 0; k < length_count; ++k) lits.push_back(257 + int(rng() % 29));
      lits.push_back(256);
      std::sort(lits.begin(), lits.end());
      lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
      const size_t dist_count = length_count ? 1 + rng() % 30 : 0;
      for (size_t k = 0; k < dist_count; ++k) dists.push_back(int(rng() % 30));
      std::sort(dists.begin(), dists.end());
      dists.erase(std::unique(dists.begin(), dists.end()), dists.end());
      const std::vector<int> ll = random_code_lengths(rng, lits.size(), rng() % 8 == 0);
      lits.resize(ll.size());
      for (size_t k = 0; k < ll.size(); ++k) c.lit_lengths[size_t(lits[k])] = ll[k];
      if (c.lit_lengths[256] == 0) c.lit_lengths[256] = 15, lits.push_back(256);  // an incomplete code has room
      const std::vector<int> dl = random_code_lengths(rng, dists.size(), rng() % 8 == 0);
      dists.resize(dists.empty() ? 0 : dl.size());
      for (size_t k = 0; k < dists.size(); ++k) c.dist_lengths[size_t(dists[k])] = dl[k];
      size_t nlit = 257, ndist = 1;
      for (size_t sym = 0; sym < 286; ++sym) if (c.lit_lengths[sym]) nlit = sym + 1 > nlit ? sym + 1 : nlit;
      for (size_t sym = 0; sym < 30; ++sym) if (c.dist_lengths[sym]) ndist = sym + 1;
      c.lit_lengths.resize(nlit);
      c.dist_lengths.resize(ndist);
      c.lit = canonical(c.lit_lengths);
      c.dist = canonical(c.dist_lengths);
    }
    // Tokens first, so the header can say whether this block is the last.
    std::vector<std::pair<int, int>> tokens;  // (literal, 0) or (length, distance)
    size_t out = produced;
    std::vector<int> literal_syms, length_syms;
    for (int sym : lits) (sym < 256 ? literal_syms : sym > 256 ? length_syms : literal_syms).push_back(sym);
    literal_syms.erase(std::remove(literal_syms.begin(), literal_syms.end(), 256), literal_syms.end());
    const uint32_t match_share = rng() % 11;  // in tenths
    while (out < produced + block && out < target) {
      std::vector<int> usable;  // distance symbols that reach no further back than the output
      if (!length_syms.empty()) {
        for (int ds : dists) {
          if (size_t(distance_base(ds)) <= out) usable.push_back(ds);
        }
      }
      if (!usable.empty() && (literal_syms.empty() || rng() % 10 < match_share)) {
        const int ls = length_syms[rng() % length_syms.size()] - 257;
        int length = length_base(ls) + int(rng() % (1u << length_extra(ls)));
        if (length == 258 && ls != 28) length = 257;  // 258 is written with its own symbol
        const int ds = usable[rng() % usable.size()];
        int distance = distance_base(ds) + int(rng() % (1u << distance_extra(ds)));
        if (size_t(distance) > out) distance = int(out);
        tokens.push_back({length, distance});
        out += size_t(length);
      } else if (!literal_syms.empty()) {
        tokens.push_back({literal_syms[rng() % literal_syms.size()], 0});
        ++out;
      } else {
        break;
      }
    }
    const bool last = out >= target;
    if (type == 1) {
      fixed_header(w, last);
    } else {
      std::vector<int> all = c.lit_lengths;
      all.insert(all.end(), c.dist_lengths.begin(), c.dist_lengths.end());
      const auto seq = rng() % 2 ? run_sequence(all) : plain_sequence(c);
      dynamic_header(w, last, int(c.lit_lengths.size()), int(c.dist_lengths.size()), plain_clen_lengths(), seq);
    }
    for (const auto& [a, b] : tokens) {
      if (b == 0) {
        literal(w, c, a);
      } else {
        match(w, c, a, b);
      }
    }
    literal(w, c, 256);
    produced = out;
    if (last) break;
  } while (true);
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
