// DEFLATE decoding, table-driven. Bits come least significant first into a
// 64-bit buffer refilled a whole word at a time; one look-up in a primary
// table gives a code's symbol and length, and codes longer than the table
// continue one bit at a time exactly as the canonical decoding rule matches
// them. A fast loop runs while at least 16 input bytes and a longest match
// with its copy overshoot of output room remain, so it checks nothing per
// byte; the careful path decodes the ends one symbol at a time with every
// bound checked. Both decide every code, refusal and partial output the same
// way as matching codes bit by bit against the count and symbol arrays.
#include "render/mvl_inflate.h"

#include <cstring>
#include <new>

#include "platform/mvl_memory.h"

namespace mvlimg {

void Huffman::build(const uint8_t* lengths, int n) {
  std::memset(count, 0, sizeof count);
  if (n > kMaxSymbols) n = kMaxSymbols;
  for (int s = 0; s < n; ++s) count[lengths[s] & 15]++;
  count[0] = 0;
  uint16_t offset[16];
  offset[1] = 0;
  for (int len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + count[len]);
  symbols = offset[15] + count[15];
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s] & 15;
    if (len != 0) symbol[offset[len]++] = uint16_t(s);
  }
}

namespace {

// A table entry: the bits it takes in bits 0-7 (its code and the extra bits
// after it, so one shift consumes both), the code's own length in bits 8-11,
// what it is in bits 12-14 and its value (a literal byte, a length or
// distance base, a code-length symbol) in bits 16-31.
constexpr uint32_t kLiteral = 0u << 12;
constexpr uint32_t kMatch = 1u << 12;
constexpr uint32_t kEndOfBlock = 2u << 12;
constexpr uint32_t kRefused = 3u << 12;  // a symbol the format does not allow (286, 287, 30, 31)
constexpr uint32_t kLonger = 4u << 12;   // no code of the table's width: read on bit by bit
constexpr uint32_t kKindMask = 7u << 12;

constexpr uint32_t bits_used(uint32_t e) { return e & 0xFFu; }
constexpr uint32_t value_of(uint32_t e) { return e >> 16; }
// The extra bits that follow the entry's code in `bits`.
constexpr uint32_t extra_of(uint64_t bits, uint32_t e) {
  return uint32_t((bits & ((uint64_t(1) << bits_used(e)) - 1)) >> ((e >> 8) & 15u));
}
// The entry of a symbol whose code is `len` bits long.
constexpr uint32_t with_code_length(uint32_t payload, uint32_t len) { return payload + len + (len << 8); }

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What each symbol of an alphabet decodes to, its code length still 0.
struct Payloads {
  uint32_t lit[288];
  uint32_t dist[32];
  uint32_t clen[19];
  constexpr Payloads() : lit(), dist(), clen() {
    for (uint32_t s = 0; s < 256; ++s) lit[s] = s << 16 | kLiteral;
    lit[256] = kEndOfBlock;
    for (uint32_t s = 257; s < 286; ++s) lit[s] = uint32_t(kLengthBase[s - 257]) << 16 | kMatch | kLengthExtra[s - 257];
    lit[286] = lit[287] = kRefused;
    for (uint32_t s = 0; s < 30; ++s) dist[s] = uint32_t(kDistBase[s]) << 16 | kMatch | kDistExtra[s];
    dist[30] = dist[31] = kRefused;
    for (uint32_t s = 0; s < 19; ++s) clen[s] = s << 16 | kLiteral;
  }
};
constexpr Payloads kPayloads;

// A canonical code as a table of 2^kBits entries indexed by the next kBits
// input bits. Codes are assigned in the canonical order (by length, then by
// symbol); a code that would not fit its length (an over-subscribed set) can
// never match and gets no entry; patterns no code starts get kLonger, and the
// bit-by-bit continuation decides them, refusing what matches nothing within
// 15 bits (which covers incomplete sets).
template <int kBits>
class Table {
 public:
  void build(const uint8_t* lengths, int n, const uint32_t* payloads) {
    huff_.build(lengths, n);
    for (uint32_t& e : fast_) e = kLonger;
    int code = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      const int count = huff_.count[len];
      first_[len] = code;
      index_[len] = index;
      if (len <= kBits) {
        for (int k = 0; k < count && code + k < (1 << len); ++k) {
          const uint32_t e = with_code_length(payloads[huff_.symbol[index + k]], uint32_t(len));
          for (uint32_t at = reverse(uint32_t(code + k), len); at < (1u << kBits); at += 1u << len) fast_[at] = e;
        }
      }
      index += count;
      code = (code + count) << 1;
    }
    payloads_ = payloads;
  }

  // The entry for the code at the start of `bits`, which holds at least 15
  // bits past the code's extra bits.
  uint32_t decode(uint64_t bits) const {
    const uint32_t e = fast_[bits & ((1u << kBits) - 1)];
    return (e & kKindMask) == kLonger ? longer(bits) : e;
  }

 private:
  static uint32_t reverse(uint32_t code, int len) {
    uint32_t r = 0;
    for (int i = 0; i < len; ++i) r |= ((code >> i) & 1u) << (len - 1 - i);
    return r;
  }

  // The first kBits bits matched no code; go on from there one bit at a time.
  uint32_t longer(uint64_t bits) const {
    int code = int(reverse(uint32_t(bits) & ((1u << kBits) - 1), kBits));
    for (int len = kBits + 1; len < 16; ++len) {
      code = code << 1 | int((bits >> (len - 1)) & 1u);
      const int offset = code - first_[len];
      if (offset < huff_.count[len]) {
        const int at = index_[len] + offset;
        return at < huff_.symbols ? with_code_length(payloads_[huff_.symbol[at]], uint32_t(len)) : kRefused;
      }
    }
    return kRefused;
  }

  uint32_t fast_[1 << kBits];
  int first_[16];
  int index_[16];
  Huffman huff_;
  const uint32_t* payloads_ = nullptr;
};

using LitTable = Table<10>;
using DistTable = Table<8>;
using ClenTable = Table<7>;

struct FixedTables {
  LitTable lit;
  DistTable dist;
  FixedTables() {
    uint8_t l[288];
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    lit.build(l, 288, kPayloads.lit);
    uint8_t d[32];
    std::memset(d, 5, sizeof d);
    dist.build(d, 32, kPayloads.dist);
  }
};

const FixedTables& fixed_tables() {
  static const FixedTables tables;
  return tables;
}

inline void copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }

inline uint64_t load64le(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void store64le(uint8_t* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, 8);
}

// A match copied in whole words; it may write up to 15 bytes past its end,
// which the fast loop keeps inside the output it owns. Words never read
// bytes the copy has not written yet: an 8-byte word needs a distance of at
// least 8. A shorter distance repeats its last `distance`
// bytes: that period is spread over a word, and the word is stored a whole
// number of periods further on each time.
inline void copy_match(uint8_t* dst, size_t distance, size_t length, size_t written) {
  const uint8_t* src = dst - distance;
  uint8_t* const stop = dst + length;
  if (distance >= 8) {
    do {  // two words a step serve every distance from 8 with one loop
      copy8(dst, src);
      copy8(dst + 8, src + 8);
      dst += 16;
      src += 16;
    } while (dst < stop);
  } else if (written >= 8) {
    uint64_t word = load64le(dst - 8);
    const uint32_t period_bits = uint32_t(distance) * 8;
    word >>= 64 - period_bits;
    for (uint32_t filled = period_bits; filled < 64; filled *= 2) word |= word << filled;
    static constexpr uint8_t kWholePeriods[8] = {0, 8, 8, 6, 8, 5, 6, 7};
    const size_t step = kWholePeriods[distance];
    do {
      store64le(dst, word);
      dst += step;
    } while (dst < stop);
  } else {
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

// The fast loop needs this much output room past its position: the longest
// match plus the overshoot of its copy.
constexpr size_t kFastRoom = 258 + 16;
// And this much input: two refills of up to 8 bytes read whole words.
constexpr size_t kFastInput = 16;

// Where the output goes: `data` holds `used` bytes (history first, then
// what this call appends) and has room for `room`; decoding stops at `end`.
// `grow` raises `room` (it may move `data`) and returns false when it cannot.
struct InflateSink {
  uint8_t* data = nullptr;
  size_t used = 0;
  size_t room = 0;
  size_t end = 0;
  bool (*grow)(InflateSink& sink, size_t more) = nullptr;
  void* owner = nullptr;
};

class Inflater {
 public:
  Inflater(const uint8_t* data, size_t size, InflateSink& sink) : sink_(sink) {
    static const uint8_t kNothing = 0;
    in_ = data && size ? data : &kNothing;
    in_end_ = data && size ? data + size : &kNothing;
  }

  bool run() {
    for (;;) {
      if (sink_.used >= sink_.end) return true;
      refill();
      const uint32_t final_block = take(1);
      const uint32_t type = take(2);
      if (overrun()) return false;
      bool ok = false;
      switch (type) {
        case 0: ok = stored(); break;
        case 1: ok = codes(fixed_tables().lit, fixed_tables().dist); break;
        case 2: ok = dynamic(); break;
        default: return false;
      }
      if (!ok) return false;
      if (final_block) return true;
    }
  }

 private:
  // Tops the buffer up to at least 56 bits, zero bits past the end of the
  // input counted in past_ so that using them can be told apart.
  void refill() {
    while (bitcnt_ < 56) {
      if (in_ < in_end_) {
        bitbuf_ |= uint64_t(*in_++) << bitcnt_;
      } else {
        ++past_;
      }
      bitcnt_ += 8;
    }
  }
  void drop(uint32_t n) {
    bitbuf_ >>= n;
    bitcnt_ -= n;
  }
  uint32_t take(uint32_t n) {
    const uint32_t v = uint32_t(bitbuf_) & ((1u << n) - 1);
    drop(n);
    return v;
  }
  // True once a bit past the end of the input has been used.
  bool overrun() const { return bitcnt_ < 8 * past_; }

  // Makes room for `more` bytes at the output's position.
  bool reserve(size_t more) {
    if (sink_.room - sink_.used >= more) return true;
    return sink_.grow && sink_.grow(sink_, more);
  }

  bool stored() {
    // The rest of the current byte is padding; whole bytes still buffered
    // were read ahead and go back to the input.
    drop(bitcnt_ & 7);
    in_ -= bitcnt_ / 8 - past_;
    bitbuf_ = 0;
    bitcnt_ = 0;
    past_ = 0;
    const size_t left = size_t(in_end_ - in_);
    if (left < 4) return false;
    const size_t len = size_t(in_[0]) | size_t(in_[1]) << 8;
    in_ += 4;  // NLEN is not compared: writers that get it wrong still decode
    if (left - 4 < len) return false;
    size_t part = len;
    if (part > sink_.end - sink_.used) part = sink_.end - sink_.used;
    if (part > 0) {
      if (!reserve(part)) return false;
      std::memcpy(sink_.data + sink_.used, in_, part);
      sink_.used += part;
    }
    in_ += len;
    return true;
  }

  enum class Fast { more, block_end, failed };

  // Decodes while the input and output have room for a whole symbol without
  // checks; returns `more` when the careful path must take over. The bit
  // state lives in locals here: the output's byte stores could otherwise
  // alias it and force it through memory on every symbol.
  Fast fast(const LitTable& lit, const DistTable& dist) {
    uint8_t* const base = sink_.data;
    uint8_t* out = base + sink_.used;
    const size_t limit = sink_.room < sink_.end ? sink_.room : sink_.end;
    uint8_t* const out_stop = base + limit - kFastRoom;
    const uint8_t* const in_stop = in_end_ - kFastInput;
    const uint8_t* in = in_;
    uint64_t buf = bitbuf_;
    uint32_t cnt = bitcnt_;
    // Bits above `cnt` hold the input's own next bits or zeros, so or-ing a
    // whole word over them changes nothing there.
    auto refill = [&] {
      buf |= load64le(in) << cnt;
      in += (63 - cnt) >> 3;
      cnt |= 56;
    };
    auto drop = [&](uint32_t n) {
      buf >>= n;
      cnt -= n;
    };
    Fast result = Fast::more;
    refill();
    uint32_t e = lit.decode(buf);  // the next symbol's entry, looked up ahead
    while (out < out_stop && in <= in_stop) {
      if ((e & kKindMask) == kLiteral) {
        drop(bits_used(e));
        *out++ = uint8_t(value_of(e));
        e = lit.decode(buf);  // at least 41 bits are left for a second code
        if ((e & kKindMask) == kLiteral) {
          drop(bits_used(e));
          *out++ = uint8_t(value_of(e));
          refill();
          e = lit.decode(buf);
          continue;
        }
        refill();
      }
      if ((e & kKindMask) != kMatch) {
        if ((e & kKindMask) == kEndOfBlock) {
          drop(bits_used(e));
          result = Fast::block_end;
        } else {
          result = Fast::failed;
        }
        break;
      }
      // Length code and extra bits, distance code and extra bits: at most
      // 20 + 28 bits, all inside one refill.
      uint64_t saved = buf;
      drop(bits_used(e));
      const size_t length = value_of(e) + extra_of(saved, e);
      const uint32_t d = dist.decode(buf);
      if ((d & kKindMask) != kMatch) {
        result = Fast::failed;
        break;
      }
      saved = buf;
      drop(bits_used(d));
      const size_t distance = value_of(d) + extra_of(saved, d);
      refill();
      e = lit.decode(buf);
      if (distance > size_t(out - base)) {
        result = Fast::failed;
        break;
      }
      copy_match(out, distance, length, size_t(out - base));
      out += length;
    }
    in_ = in;
    bitbuf_ = buf;
    bitcnt_ = cnt;
    sink_.used = size_t(out - base);
    return result;
  }

  bool fast_fits() {
    if (past_ != 0 || size_t(in_end_ - in_) < kFastInput) return false;
    if (sink_.end - sink_.used <= kFastRoom) return false;
    return sink_.room - sink_.used > kFastRoom || reserve(kFastRoom + 1);
  }

  bool codes(const LitTable& lit, const DistTable& dist) {
    for (;;) {
      if (sink_.used >= sink_.end) return true;
      if (fast_fits()) {
        const Fast f = fast(lit, dist);
        if (f == Fast::block_end) return true;
        if (f == Fast::failed) return false;
        continue;
      }
      refill();
      const uint32_t e = lit.decode(bitbuf_);
      const uint32_t kind = e & kKindMask;
      uint64_t saved = bitbuf_;
      drop(bits_used(e));
      if (kind == kLiteral) {
        if (overrun() || !reserve(1)) return false;
        sink_.data[sink_.used++] = uint8_t(value_of(e));
        continue;
      }
      if (kind == kEndOfBlock) return !overrun();
      if (kind != kMatch) return false;
      const size_t length = value_of(e) + extra_of(saved, e);
      const uint32_t d = dist.decode(bitbuf_);
      if ((d & kKindMask) != kMatch) return false;
      saved = bitbuf_;
      drop(bits_used(d));
      const size_t distance = value_of(d) + extra_of(saved, d);
      if (overrun() || distance > sink_.used) return false;
      size_t part = length;
      if (part > sink_.end - sink_.used) part = sink_.end - sink_.used;
      if (!reserve(part)) return false;
      uint8_t* dst = sink_.data + sink_.used;
      const uint8_t* src = dst - distance;
      for (size_t i = 0; i < part; ++i) dst[i] = src[i];
      sink_.used += part;
    }
  }

  bool dynamic() {
    refill();
    const int nlit = int(take(5)) + 257;
    const int ndist = int(take(5)) + 1;
    const int nclen = int(take(4)) + 4;
    uint8_t lengths[288 + 32] = {};
    for (int i = 0; i < nclen; ++i) {
      refill();
      lengths[kCodeLengthOrder[i]] = uint8_t(take(3));
    }
    if (overrun()) return false;
    ClenTable clen;
    clen.build(lengths, 19, kPayloads.clen);

    // Nothing is written before the block's codes are complete, so running
    // out of input anywhere in here fails the same way whenever it is seen.
    const int total = nlit + ndist;
    std::memset(lengths, 0, sizeof lengths);
    int i = 0;
    while (i < total) {
      refill();
      const uint32_t e = clen.decode(bitbuf_);
      if ((e & kKindMask) != kLiteral) return false;
      drop(bits_used(e));
      if (overrun()) return false;
      const uint32_t sym = value_of(e);
      if (sym < 16) {
        lengths[i++] = uint8_t(sym);
        continue;
      }
      uint8_t value = 0;
      int run = 0;
      if (sym == 16) {
        if (i == 0) return false;  // nothing to repeat
        value = lengths[i - 1];
        run = 3 + int(take(2));
      } else if (sym == 17) {
        run = 3 + int(take(3));
      } else {
        run = 11 + int(take(7));
      }
      for (; run > 0 && i < total; --run) lengths[i++] = value;
    }
    if (overrun()) return false;
    LitTable lit;
    DistTable dist;
    lit.build(lengths, nlit, kPayloads.lit);
    dist.build(lengths + nlit, ndist, kPayloads.dist);
    return codes(lit, dist);
  }

  InflateSink& sink_;
  const uint8_t* in_;
  const uint8_t* in_end_;
  uint64_t bitbuf_ = 0;
  uint32_t bitcnt_ = 0;
  size_t past_ = 0;  // zero bytes supplied after the end of the input
};

// A growing vector's spare room, handed out a step at a time so that what
// the decoder writes into is warm in the cache when the zero fill of
// std::vector::resize has just touched it.
constexpr size_t kGrowStep = size_t(256) << 10;

// Capacity for output that is about to be written for the first time.
void reserve_fresh(std::vector<uint8_t>& out, size_t capacity) {
  out.reserve(capacity);
  mvl::platform::prefer_large_pages(out.data() + out.size(), out.capacity() - out.size());
}

bool grow_vector(InflateSink& sink, size_t more) {
  auto& out = *static_cast<std::vector<uint8_t>*>(sink.owner);
  if (sink.end - sink.used < more) more = sink.end - sink.used;
  size_t want = sink.used + (more > kGrowStep ? more : kGrowStep);
  if (want > sink.end || want < sink.used) want = sink.end;
  if (want > out.capacity()) {
    size_t cap = out.capacity() * 2;
    if (cap < want) cap = want;
    if (cap > sink.end) cap = sink.end;
    reserve_fresh(out, cap);
  }
  out.resize(want);
  sink.data = out.data();
  sink.room = out.size();
  return sink.room - sink.used >= more && more > 0;
}

bool inflate_vector(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit) {
  InflateSink sink;
  sink.owner = &out;
  sink.grow = grow_vector;
  sink.used = out.size();
  sink.end = limit > SIZE_MAX - sink.used ? SIZE_MAX : sink.used + limit;
  bool ok = false;
  try {
    // A first guess at the size from the input, so that a typical stream
    // never reallocates: capacity that is reserved but never written is
    // never touched.
    if (sink.end > sink.used) {
      const size_t guess = size > (SIZE_MAX >> 3) ? SIZE_MAX : size * 4 + 4096;
      size_t cap = guess > sink.end - sink.used ? sink.end : sink.used + guess;
      if (cap > out.capacity()) reserve_fresh(out, cap);
    }
    sink.data = out.data();
    sink.room = out.size();
    ok = Inflater(data, size, sink).run();
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  out.resize(sink.used);
  return ok;
}

bool zlib_header_ok(const uint8_t* data, size_t size) {
  if (!data || size < 6) return false;
  const unsigned cmf = data[0], flg = data[1];
  if ((cmf & 0x0F) != 8) return false;
  if (((cmf << 8) | flg) % 31 != 0) return false;
  return (flg & 0x20) == 0;  // a preset dictionary we do not have
}

}  // namespace

bool inflate_raw(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit) {
  return inflate_vector(data, size, out, limit);
}

bool inflate_zlib(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit) {
  if (!zlib_header_ok(data, size)) return false;
  return inflate_raw(data + 2, size - 6, out, limit);
}

bool inflate_zlib_into(const uint8_t* data, size_t size, uint8_t* out, size_t capacity, size_t& produced) {
  produced = 0;
  if (!zlib_header_ok(data, size)) return false;
  InflateSink sink;
  sink.data = out;
  sink.room = capacity;
  sink.end = capacity;
  const bool ok = Inflater(data + 2, size - 6, sink).run();
  produced = sink.used;
  return ok;
}

}  // namespace mvlimg
