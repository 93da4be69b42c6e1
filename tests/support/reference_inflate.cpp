/*
 * Turns compressed bytes into plain ones, and a PNG into four RGBA bytes a pixel. read_png calls
 * decode_png, which walks the chunks, joins the IDAT bodies and passes them through inflate_zlib
 * to inflate_raw, where an Inflater works block by block. The rows that come back are unfiltered
 * in place and then converted. Inside the Inflater all methods share one read position and one
 * failure flag, so a method may read on past the end and test the flag afterwards. The PNG steps
 * return null for success or a fixed message.
 */
#include "tests/support/reference_inflate.h"

#include <cstring>
#include <new>

#include "platform/mvl_bytes.h"
#include "platform/mvl_errbuf.h"

namespace mvl_ref {
namespace {

// One canonical code: how many codes each length has, and the symbols
// ordered by length, then by value.
struct Huffman {
  static constexpr int kMaxSymbols = 288;
  uint16_t count[16];
  uint16_t symbol[kMaxSymbols];
  int symbols;

  // A counting sort by code length. For lengths {2,1,0,2}, count[1] is 1 and count[2] is 2, the
  // offsets start at 0 for length 1 and 1 for length 2, and symbol becomes {1,0,3}. An incomplete
  // set is accepted here; decode returns -1 if the input then uses a missing code.
  void build(const uint8_t* lengths, int n) {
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
};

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
    // Output goes after whatever out already holds, so the limit counts from there. The sum is
    // capped because the default limit of SIZE_MAX would wrap round.
    end_ = limit > SIZE_MAX - start_ ? SIZE_MAX : start_ + limit;
  }

  bool run() {
    bool ok = false;
    try {
      ok = blocks();
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    // put grows the vector ahead of need, so this trims it to the bytes written. After a failure
    // the caller keeps what was decoded before it.
    out_.resize(n_);
    return ok;
  }

 private:
  bool blocks() {
    for (;;) {
      // Reaching the limit counts as success and leaves the rest of the input unread; with a limit
      // of 0 not one bit is read.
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

  // Takes bits from the low end of each byte. Past the end it sets bad_, which nothing clears, and
  // gives 0, so callers can finish a step before they test it.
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

  // The first bit read becomes the lowest: bits 1, 1, 0 give 3. With n of 0 nothing is read, which
  // the zero entries of the extra-bit tables rely on.
  uint32_t bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= bit() << i;
    return v;
  }

  void put(uint8_t b) {
    if (out_.size() == n_) out_.resize(n_ < 4096 ? 4096 : n_ * 2);
    out_[n_++] = b;
  }

  // Stored data starts on a byte boundary. bit() loads one byte at a time, so the reset drops at
  // most seven padding bits and no whole byte.
  bool stored() {
    bitbuf_ = 0;
    bitcnt_ = 0;
    if (size_ - pos_ < 4) return false;
    const size_t len = size_t(in_[pos_]) | size_t(in_[pos_ + 1]) << 8;
    pos_ += 4;  // NLEN is not compared
    if (size_ - pos_ < len) return false;
    size_t take = len;
    if (take > end_ - n_) take = end_ - n_;
    for (size_t i = 0; i < take; ++i) put(in_[pos_ + i]);
    pos_ += len;
    return true;
  }

  // Walks the code one length at a time: first is the lowest code of this length, index the place
  // of its symbol. With lengths {2,1,0,2} and bits 1, 1: at length 1, code 1 is not below count 1,
  // so index becomes 1, first 2 and code 2; at length 2, code 3 lies 1 past first, and symbol[2]
  // is 3.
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
        put(uint8_t(sym));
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
      // n_ moves with each put, so the source may run into bytes just written: distance 1 with
      // length 5 repeats the last byte five times. put takes its byte by value, so growing the
      // vector does not disturb it.
      for (size_t i = 0; i < take; ++i) put(out_[n_ - d]);
    }
  }

  bool dynamic() {
    const int nlit = int(bits(5)) + 257;
    const int ndist = int(bits(5)) + 1;
    const int nclen = int(bits(4)) + 4;
    // Room for the largest header: nlit reaches 31 + 257 = 288 and ndist 31 + 1 = 32.
    uint8_t lengths[288 + 32] = {};
    for (int i = 0; i < nclen; ++i) lengths[kCodeLengthOrder[i]] = uint8_t(bits(3));
    if (bad_) return false;
    Huffman lencode;
    lencode.build(lengths, 19);

    const int total = nlit + ndist;
    std::memset(lengths, 0, sizeof lengths);
    int i = 0;
    // Literal and distance lengths form one sequence, so a repeat may start in the first set and
    // end in the second.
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
        if (i == 0) return false;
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
  size_t n_;
  size_t end_;
};

struct PngHeader {
  uint32_t width = 0, height = 0;
  uint8_t depth = 0, colour = 0, interlace = 0;
};

int channels_of(uint8_t colour) {
  switch (colour) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

const char* check_format(const PngHeader& h) {
  // A file without an IHDR leaves the zeros of PngHeader in place and so ends here. The order of
  // the tests decides which message wins: colour 5 with depth 4 is reported as a bit depth.
  if (h.width == 0 || h.height == 0) return "no IHDR";
  if (h.interlace != 0) return "interlaced PNG not supported";
  const bool depth_ok = h.colour == 3 ? (h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8)
                                      : (h.depth == 8 || h.depth == 16);
  if (!depth_ok) return "unsupported bit depth";
  if (channels_of(h.colour) == 0) return "unsupported colour type";
  if (h.width > 16384 || h.height > 16384) return "image too large";
  return nullptr;
}

// Picks the neighbour closest to a + b - c. For 10, 20 and 12 that is 18, the distances are 8, 2
// and 6, and b wins. Ties go to a, then b, an order the PNG format fixes.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Rows must go from top to bottom, as each is rebuilt from the finished row above it. The first
// row uses a row of zeros instead.
const char* unfilter(uint8_t* raw, uint32_t rows, size_t stride, size_t step) {
  std::vector<uint8_t> zero(stride, 0);
  const uint8_t* above = zero.data();
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* line = raw + size_t(y) * (stride + 1);
    const uint8_t filter = line[0];
    uint8_t* row = line + 1;
    switch (filter) {
      case 0: break;
      case 1:
        for (size_t i = step; i < stride; ++i) row[i] = uint8_t(row[i] + row[i - step]);
        break;
      case 2:
        for (size_t i = 0; i < stride; ++i) row[i] = uint8_t(row[i] + above[i]);
        break;
      case 3:
        for (size_t i = 0; i < stride; ++i) {
          const int left = i >= step ? row[i - step] : 0;
          row[i] = uint8_t(row[i] + ((left + above[i]) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < stride; ++i) {
          const int left = i >= step ? row[i - step] : 0;
          const int corner = i >= step ? above[i - step] : 0;
          row[i] = uint8_t(row[i] + paeth(left, above[i], corner));
        }
        break;
      default: return "bad filter type";
    }
    above = row;
  }
  return nullptr;
}

const char* convert(const PngHeader& h, const uint8_t* raw, size_t stride, const std::vector<uint8_t>& plte,
                    const std::vector<uint8_t>& trns, std::vector<uint8_t>& rgba) {
  const int ch = channels_of(h.colour);
  const size_t sample = h.depth == 16 ? 2 : 1;
  rgba.assign(size_t(h.width) * h.height * 4, 255);
  for (uint32_t y = 0; y < h.height; ++y) {
    const uint8_t* row = raw + size_t(y) * (stride + 1) + 1;
    uint8_t* out = rgba.data() + size_t(y) * h.width * 4;
    for (uint32_t x = 0; x < h.width; ++x, out += 4) {
      if (h.colour == 3) {
        unsigned index;
        if (h.depth == 8) {
          index = row[x];
        } else {
          const size_t bit = size_t(x) * h.depth;
          // The leftmost pixel sits in the high bits. At depth 2, x = 5 gives bit 10: byte 1,
          // shifted right by 8 - 2 - 2 = 4 and masked with 3.
          index = unsigned(row[bit >> 3] >> (8 - h.depth - (bit & 7))) & ((1u << h.depth) - 1);
        }
        if (size_t(index) * 3 + 3 > plte.size()) return "palette index out of range";
        out[0] = plte[index * 3];
        out[1] = plte[index * 3 + 1];
        out[2] = plte[index * 3 + 2];
        out[3] = index < trns.size() ? trns[index] : 255;
        continue;
      }
      // PNG stores 16-bit samples high byte first, so px[0] and px[sample] take the high byte and
      // drop the low one.
      const uint8_t* px = row + size_t(x) * ch * sample;
      switch (h.colour) {
        case 0: out[0] = out[1] = out[2] = px[0]; break;
        case 4: out[0] = out[1] = out[2] = px[0]; out[3] = px[sample]; break;
        case 2: out[0] = px[0]; out[1] = px[sample]; out[2] = px[2 * sample]; break;
        default:
          out[0] = px[0];
          out[1] = px[sample];
          out[2] = px[2 * sample];
          out[3] = px[3 * sample];
          break;
      }
    }
  }
  return nullptr;
}

const char* decode_png(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, PngHeader& h) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!data || size < 8 || std::memcmp(data, signature, 8) != 0) return "not a PNG";
  std::vector<uint8_t> stream, plte, trns;
  mvl::ByteReader r(data, size);
  r.skip(8);
  while (r.remaining() >= 8) {
    const uint32_t len = r.u32be();
    const uint8_t* type = r.bytes(4);
    // Summed in 64 bits, since a length near the 32-bit maximum plus 4 would wrap to a small
    // number and pass.
    if (!r.has(uint64_t(len) + 4)) return "truncated chunk";
    const uint8_t* body = r.bytes(len);
    r.skip(4);
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (len < 13) return "bad IHDR";
      mvl::ByteReader f(body, len);
      h.width = f.u32be();
      h.height = f.u32be();
      h.depth = f.u8();
      h.colour = f.u8();
      f.skip(2);
      h.interlace = f.u8();
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      plte.assign(body, body + len);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      trns.assign(body, body + len);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      stream.insert(stream.end(), body, body + len);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
  }
  if (const char* e = check_format(h)) return e;

  const uint64_t bits_per_pixel = uint64_t(channels_of(h.colour)) * h.depth;
  const uint64_t stride = (bits_per_pixel * h.width + 7) / 8;
  const uint64_t needed = uint64_t(h.height) * (stride + 1);
  const size_t step = bits_per_pixel < 8 ? 1 : size_t(bits_per_pixel / 8);
  std::vector<uint8_t> raw;
  // The limit stops decoding once every row is there. A stream that ends sooner can still succeed,
  // and the size test below catches it.
  if (!inflate_zlib(stream.data(), stream.size(), raw, size_t(needed))) return "inflate failed";
  if (raw.size() < needed) return "not enough image data";
  if (const char* e = unfilter(raw.data(), h.height, size_t(stride), step)) return e;
  return convert(h, raw.data(), size_t(stride), plte, trns, rgba);
}

}  // namespace

bool inflate_raw(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit) {
  return Inflater(data, size, out, limit).run();
}

bool inflate_zlib(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit) {
  // Two header bytes and a four-byte checksum, which is cut off below and not compared.
  if (!data || size < 6) return false;
  const unsigned cmf = data[0], flg = data[1];
  if ((cmf & 0x0F) != 8) return false;
  if (((cmf << 8) | flg) % 31 != 0) return false;
  if (flg & 0x20) return false;
  return inflate_raw(data + 2, size - 6, out, limit);
}

bool read_png(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height,
              char* err, size_t err_size) {
  PngHeader h;
  const char* e = nullptr;
  try {
    e = decode_png(data, size, rgba, h);
  } catch (const std::bad_alloc&) {
    // The Inflater catches its own bad_alloc, so running out of memory there shows as a failed
    // inflate; this handler serves the other buffers.
    e = "out of memory";
  }
  if (e) {
    mvl::format_error(err, err_size, "%s", e);
    return false;
  }
  width = h.width;
  height = h.height;
  return true;
}

}  // namespace mvl_ref
