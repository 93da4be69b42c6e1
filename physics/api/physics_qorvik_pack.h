// The lossless packing of the Qorvik backend's state blob.
//
// Values go as residuals against a prediction, four to a group: one control
// byte holds each residual's length code (2 bits, the first value in the
// low bits), then the residuals' low bytes follow, little-endian. A narrow
// group's codes stand for 0, 1, 2 or 4 bytes, a wide group's for 0, 2, 3 or
// 4 (for float residuals, which seldom fit in one byte). A group of fewer
// than four values leaves the codes above them 0. A residual is an integer
// difference, an ordered-float difference (the bits mapped so that nearer
// floats give nearer integers) or a sign with a magnitude difference, each
// zigzagged, so small changes give small numbers; every mapping is a
// bijection of 32-bit words, so any bits come back as they went.
//
// The engine's snapshot is packed by a model of its records (bodies, the
// active list, contact cache records, then the words of the rest), falling
// back to the words alone for bytes the model does not recognise; see
// physics_qorvik_pack.cpp.
//
//   PackWriter w(out, 0);  w.room(9);  const uint32_t r[2] = {zigzag(a), zigzag(b)};
//   w.group<kNarrow>(r, 2);  out.resize(w.size());
//   PackReader r(bytes, size);  uint32_t v[4];
//   if (!r.group<kNarrow>(v, 2)) { /* refused */ }
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mvl::qorvik::pack {

// Length codes of a group.
enum Width : uint8_t { kNarrow = 0, kWide = 1 };

inline constexpr uint8_t kCodeBytes[2][4] = {{0, 1, 2, 4}, {0, 2, 3, 4}};
inline constexpr uint32_t kCodeMask[2][4] = {{0, 0xFFu, 0xFFFFu, 0xFFFFFFFFu}, {0, 0xFFFFu, 0xFFFFFFu, 0xFFFFFFFFu}};

// Per control byte of a four-value group: where values 1, 2 and 3 start
// after the control byte, and the group's payload bytes (lowest byte first).
struct GroupOffsets {
  uint32_t at[2][256];
  constexpr GroupOffsets() : at{} {
    for (int w = 0; w < 2; ++w)
      for (uint32_t c = 0; c < 256; ++c) {
        uint32_t offset = 0, packed = 0;
        for (uint32_t i = 0; i < 4; ++i) {
          offset += kCodeBytes[w][(c >> (2 * i)) & 3u];
          packed |= offset << (8 * i);
        }
        at[w][c] = packed;
      }
  }
};
inline constexpr GroupOffsets kGroupOffsets;

// The smallest code of the width whose bytes hold v: by the count of v's
// significant bytes (0 to 4), two bits a count.
inline constexpr uint32_t kCodeOfBytes[2] = {0b11'11'10'01'00u, 0b11'10'01'01'00u};
// Comparisons rather than a count of leading zeros, which takes a branch
// for 0 on processors without the instruction: residuals are 0 or not at
// random, and a mispredicted branch costs more than the whole value.
template <Width W>
inline uint32_t code_of(uint32_t v) {
  const uint32_t bytes = uint32_t(v != 0) + uint32_t(v > 0xFFu) + uint32_t(v > 0xFFFFu) + uint32_t(v > 0xFFFFFFu);
  return kCodeOfBytes[W] >> (2 * bytes) & 3u;
}

inline uint32_t zigzag(uint32_t d) { return (d << 1) ^ (0u - (d >> 31)); }
inline uint32_t unzigzag(uint32_t z) { return (z >> 1) ^ (0u - (z & 1u)); }
// Float bits as an integer that grows with the float (its own inverse).
inline uint32_t ordered(uint32_t bits) { return bits ^ ((0u - (bits >> 31)) & 0x7FFFFFFFu); }

enum class Kind : uint8_t {
  Diff,       // integer difference
  FloatDiff,  // ordered-float difference
  SignMag,    // the sign, and the magnitude's difference to the prediction's
};

inline uint32_t residual(Kind k, uint32_t v, uint32_t p) {
  switch (k) {
    case Kind::Diff:
      return zigzag(v - p);
    case Kind::FloatDiff:
      return zigzag(ordered(v) - ordered(p));
    case Kind::SignMag: {
      const uint32_t d = ((v & 0x7FFFFFFFu) - (p & 0x7FFFFFFFu)) & 0x7FFFFFFFu;  // 31-bit difference
      const uint32_t z = ((d << 1) ^ (0u - (d >> 30))) & 0x7FFFFFFFu;
      return (z << 1) | (v >> 31);
    }
  }
  return 0;
}

inline uint32_t value(Kind k, uint32_t r, uint32_t p) {
  switch (k) {
    case Kind::Diff:
      return unzigzag(r) + p;
    case Kind::FloatDiff:
      return ordered(unzigzag(r) + ordered(p));
    case Kind::SignMag: {
      const uint32_t z = r >> 1;
      const uint32_t d = ((z >> 1) ^ (0u - (z & 1u))) & 0x7FFFFFFFu;
      return (r << 31) | (((p & 0x7FFFFFFFu) + d) & 0x7FFFFFFFu);
    }
  }
  return 0;
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian on every target
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t float_bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
inline float bits_float(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Writes into a byte string from a given position on. The string's size is
// the room made so far (`room`, per record, so that group writes may store
// whole words past their length); `size` tells how much was written.
class PackWriter {
 public:
  PackWriter(std::vector<uint8_t>& out, size_t at) : out_(out), pos_(at) {}
  PackWriter(const PackWriter&) = delete;
  PackWriter& operator=(const PackWriter&) = delete;

  // At least n bytes of writes follow before the next call.
  void room(size_t n) {
    if (out_.size() < pos_ + n + 4) out_.resize(pos_ + n + 4 + out_.size());
  }
  void u8(uint8_t v) { out_[pos_++] = v; }
  void u32le(uint32_t v) {
    store32(&out_[pos_], v);
    pos_ += 4;
  }
  void u64le(uint64_t v) {
    u32le(uint32_t(v));
    u32le(uint32_t(v >> 32));
  }
  void f32le(float f) { u32le(float_bits(f)); }
  void bytes(const uint8_t* p, size_t n) {
    if (n != 0) std::memcpy(&out_[pos_], p, n);
    pos_ += n;
  }
#if defined(__SSE2__)
  // Four residuals at once: their codes by comparisons of all four lanes,
  // then each stored at its offset (a later store covers the unused bytes
  // of the one before it).
  template <Width W>
  void group4(__m128i z) {
    const __m128i bias = _mm_set1_epi32(int(0x80000000u));
    const __m128i t = _mm_xor_si128(z, bias);
    constexpr uint32_t kFirst = W == kNarrow ? 0xFFu : 0xFFFFu;
    constexpr uint32_t kSecond = W == kNarrow ? 0xFFFFu : 0xFFFFFFu;
    const int some = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(t, bias)));
    const int first = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(t, _mm_set1_epi32(int(0x80000000u | kFirst)))));
    const int second = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(t, _mm_set1_epi32(int(0x80000000u | kSecond)))));
    const uint32_t c = kSpread[some] + kSpread[first] + kSpread[second];
    alignas(16) uint32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), z);
    uint8_t* const p = out_.data() + pos_;
    const uint32_t at = kGroupOffsets.at[W][c];
    p[0] = uint8_t(c);
    store32(p + 1, v[0]);
    store32(p + 1 + (at & 0xFFu), v[1]);
    store32(p + 1 + (at >> 8 & 0xFFu), v[2]);
    store32(p + 1 + (at >> 16 & 0xFFu), v[3]);
    pos_ += 1 + (at >> 24);
  }
#endif

  // Locals throughout: a byte store may alias anything, and would have the
  // position and the values read back after every store.
  template <Width W>
  void group(const uint32_t* r, int n) {
#if defined(__SSE2__)
    // Lane by lane: the values were just stored one by one, and a load of
    // all four at once would wait for those stores to land.
    if (n == 4) return group4<W>(_mm_set_epi32(int(r[3]), int(r[2]), int(r[1]), int(r[0])));
#endif
    uint32_t v[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) v[i] = r[i];
    uint8_t* const base = out_.data();
    uint8_t* p = base + pos_;
    uint8_t* const control = p++;
    uint32_t c = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t code = code_of<W>(v[i]);
      c |= code << (2 * i);
      store32(p, v[i]);
      p += kCodeBytes[W][code];
    }
    *control = uint8_t(c);
    pos_ = size_t(p - base);
  }
  size_t size() const { return pos_; }

 private:
  // Four bits spread to the low bits of four two-bit fields.
  static constexpr uint8_t kSpread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                          0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};
  std::vector<uint8_t>& out_;
  size_t pos_;
};

// Reads what PackWriter wrote; any shortfall or a code above a group's
// values sets the failure, which stays, and reads give 0 from then on.
class PackReader {
 public:
  PackReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  bool failed() const { return failed_; }
  void fail() {
    failed_ = true;
    p_ = end_;
  }
  size_t remaining() const { return size_t(end_ - p_); }
  const uint8_t* position() const { return p_; }

  uint8_t u8() {
    if (p_ == end_) return fail(), uint8_t(0);
    return *p_++;
  }
  uint32_t u32() {
    if (remaining() < 4) return fail(), 0u;
    const uint32_t v = load32(p_);
    p_ += 4;
    return v;
  }
  bool bytes(uint8_t* out, size_t n) {
    if (remaining() < n) {
      fail();
      std::memset(out, 0, n);
      return false;
    }
    if (n != 0) std::memcpy(out, p_, n);
    p_ += n;
    return true;
  }
  template <Width W>
  bool group(uint32_t* r, int n) {
    const uint8_t* p = p_;
    const uint32_t c = p != end_ ? *p++ : 0x100u;
    if ((c >> (2 * n)) != 0) return refuse_group(r, n);
    uint32_t v[4] = {0, 0, 0, 0};
    if (end_ - p >= 16) {
      const uint32_t at = kGroupOffsets.at[W][c];
      v[0] = load32(p) & kCodeMask[W][c & 3u];
      v[1] = load32(p + (at & 0xFFu)) & kCodeMask[W][(c >> 2) & 3u];
      v[2] = load32(p + (at >> 8 & 0xFFu)) & kCodeMask[W][(c >> 4) & 3u];
      v[3] = load32(p + (at >> 16 & 0xFFu)) & kCodeMask[W][c >> 6];
      p += at >> 24;  // the codes above n are 0
    } else {
      for (int i = 0; i < n; ++i) {
        const uint32_t bytes = kCodeBytes[W][(c >> (2 * i)) & 3u];
        if (size_t(end_ - p) < bytes) return refuse_group(r, n);
        for (uint32_t b = 0; b < bytes; ++b) v[i] |= uint32_t(p[b]) << (8 * b);
        p += bytes;
      }
    }
    p_ = p;
    for (int i = 0; i < n; ++i) r[i] = v[i];
    return true;
  }

 private:
  bool refuse_group(uint32_t* r, int n) {
    fail();
    for (int i = 0; i < n; ++i) r[i] = 0;
    return false;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  bool failed_ = false;
};

// The engine's snapshot packed through w; any bytes are taken.
void pack_engine_state(const uint8_t* raw, size_t size, PackWriter& w);

// The snapshot of raw_size bytes unpacked from exactly `size` packed bytes
// into raw; false for bytes that pack_engine_state cannot have written.
bool unpack_engine_state(const uint8_t* packed, size_t size, uint8_t* raw, size_t raw_size);

// No packed byte stands for more snapshot bytes than this (the tightest is
// a contact record with no points: 293 bytes from three), so a claimed size
// above it times the packed size is refused before anything is allocated.
inline constexpr uint64_t kMaxUnpackRatio = 98;

}  // namespace mvl::qorvik::pack
