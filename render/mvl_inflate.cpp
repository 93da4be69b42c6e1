// DEFLATE decoding. Bits come least significant first, while Huffman codes are
// matched most significant first, one bit at a time against the count and
// symbol arrays. Back-references copy byte by byte because they may overlap
// the bytes they produce.
#include "render/mvl_inflate.h"

#include <cstring>
#include <new>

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

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct FixedCodes {
  Huffman lit, dist;
  FixedCodes() {
    uint8_t l[288];
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    lit.build(l, 288);
    uint8_t d[32];
    std::memset(d, 5, sizeof d);
    dist.build(d, 32);
  }
};

const FixedCodes& fixed_codes() {
  static const FixedCodes codes;
  return codes;
}

class Inflater {
 public:
  Inflater(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit)
      : in_(data), size_(data ? size : 0), out_(out), start_(out.size()), n_(out.size()) {
    end_ = limit > SIZE_MAX - start_ ? SIZE_MAX : start_ + limit;
  }

  bool run() {
    bool ok = false;
    try {
      ok = blocks();
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    out_.resize(n_);
    return ok;
  }

 private:
  bool blocks() {
    for (;;) {
      if (n_ >= end_) return true;
      const uint32_t final_block = bits(1);
      const uint32_t type = bits(2);
      if (bad_) return false;
      bool ok = false;
      switch (type) {
        case 0: ok = stored(); break;
        case 1: ok = codes(fixed_codes().lit, fixed_codes().dist); break;
        case 2: ok = dynamic(); break;
        default: return false;
      }
      if (!ok) return false;
      if (final_block) return true;
    }
  }

  uint32_t bit() {
    if (bitcnt_ == 0) {
      if (pos_ >= size_) {
        bad_ = true;
        return 0;
      }
      bitbuf_ = in_[pos_++];
      bitcnt_ = 8;
    }
    const uint32_t b = bitbuf_ & 1u;
    bitbuf_ >>= 1;
    --bitcnt_;
    return b;
  }

  uint32_t bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= bit() << i;
    return v;
  }

  // Grows the output so `more` bytes can be written at n_.
  uint8_t* reserve(size_t more) {
    if (out_.size() - n_ < more) {
      size_t want = out_.size() < 4096 ? 4096 : out_.size() * 2;
      if (want - n_ < more) want = n_ + more;
      out_.resize(want);
    }
    return out_.data() + n_;
  }

  bool stored() {
    bitbuf_ = 0;
    bitcnt_ = 0;  // the rest of the current byte is padding
    if (size_ - pos_ < 4) return false;
    const size_t len = size_t(in_[pos_]) | size_t(in_[pos_ + 1]) << 8;
    pos_ += 4;  // NLEN is not compared: writers that get it wrong still decode
    if (size_ - pos_ < len) return false;
    size_t take = len;
    if (take > end_ - n_) take = end_ - n_;
    if (take > 0) {
      // Appended rather than copied into grown space: a large stored block
      // then costs one copy, not a zero fill and a copy.
      out_.resize(n_);
      out_.insert(out_.end(), in_ + pos_, in_ + pos_ + take);
      n_ += take;
    }
    pos_ += len;
    return true;
  }

  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= int(bit());
      if (bad_) return -1;
      const int count = h.count[len];
      if (code - first < count) {
        const int at = index + (code - first);
        return at < h.symbols ? h.symbol[at] : -1;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

  bool codes(const Huffman& lit, const Huffman& dist) {
    for (;;) {
      if (n_ >= end_) return true;
      const int sym = decode(lit);
      if (sym < 0) return false;
      if (sym < 256) {
        *reserve(1) = uint8_t(sym);
        ++n_;
        continue;
      }
      if (sym == 256) return true;
      if (sym >= 286) return false;
      const int li = sym - 257;
      const size_t len = kLengthBase[li] + bits(kLengthExtra[li]);
      const int ds = decode(dist);
      if (ds < 0 || ds >= 30) return false;
      const size_t d = kDistBase[ds] + bits(kDistExtra[ds]);
      if (bad_ || d > n_) return false;
      size_t take = len;
      if (take > end_ - n_) take = end_ - n_;
      uint8_t* dst = reserve(take);
      const uint8_t* src = dst - d;
      for (size_t i = 0; i < take; ++i) dst[i] = src[i];
      n_ += take;
    }
  }

  bool dynamic() {
    const int nlit = int(bits(5)) + 257;
    const int ndist = int(bits(5)) + 1;
    const int nclen = int(bits(4)) + 4;
    uint8_t lengths[288 + 32] = {};
    for (int i = 0; i < nclen; ++i) lengths[kCodeLengthOrder[i]] = uint8_t(bits(3));
    if (bad_) return false;
    Huffman lencode;
    lencode.build(lengths, 19);

    const int total = nlit + ndist;
    std::memset(lengths, 0, sizeof lengths);
    int i = 0;
    while (i < total) {
      const int sym = decode(lencode);
      if (sym < 0) return false;
      if (sym < 16) {
        lengths[i++] = uint8_t(sym);
        continue;
      }
      uint8_t value = 0;
      int run = 0;
      if (sym == 16) {
        if (i == 0) return false;  // nothing to repeat
        value = lengths[i - 1];
        run = 3 + int(bits(2));
      } else if (sym == 17) {
        run = 3 + int(bits(3));
      } else {
        run = 11 + int(bits(7));
      }
      if (bad_) return false;
      for (; run > 0 && i < total; --run) lengths[i++] = value;
    }
    Huffman lit, dist;
    lit.build(lengths, nlit);
    dist.build(lengths + nlit, ndist);
    return codes(lit, dist);
  }

  const uint8_t* in_;
  size_t size_;
  size_t pos_ = 0;
  uint32_t bitbuf_ = 0;
  int bitcnt_ = 0;
  bool bad_ = false;
  std::vector<uint8_t>& out_;
  size_t start_;
  size_t n_;  // bytes of out_ in use
  size_t end_;
};

}  // namespace

bool inflate_raw(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit) {
  return Inflater(data, size, out, limit).run();
}

bool inflate_zlib(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit) {
  if (!data || size < 6) return false;
  const unsigned cmf = data[0], flg = data[1];
  if ((cmf & 0x0F) != 8) return false;
  if (((cmf << 8) | flg) % 31 != 0) return false;
  if (flg & 0x20) return false;  // a preset dictionary we do not have
  return inflate_raw(data + 2, size - 6, out, limit);
}

}  // namespace mvlimg
