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

namespace mvl::qorvik::pack {

// Length codes of a group.
enum Width : uint8_t { kNarrow = 0, kWide = 1 };

inline constexpr uint8_t kCodeBytes[2][4] = {{0, 1, 2, 4}, {0, 2, 3, 4}};

// The smallest code of the width whose bytes hold v.
template <Width W>
inline uint32_t code_of(uint32_t v) {
  if (v == 0) return 0;
  if constexpr (W == kNarrow) return v < 0x100u ? 1 : v < 0x10000u ? 2 : 3;
  else return v < 0x10000u ? 1 : v < 0x1000000u ? 2 : 3;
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
  template <Width W>
  void group(const uint32_t* r, int n) {
    uint8_t* control = &out_[pos_++];
    uint32_t c = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t code = code_of<W>(r[i]);
      c |= code << (2 * i);
      store32(&out_[pos_], r[i]);
      pos_ += kCodeBytes[W][code];
    }
    *control = uint8_t(c);
  }
  size_t size() const { return pos_; }

 private:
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
    const uint32_t c = u8();
    if (failed_ || (c >> (2 * n)) != 0) {
      fail();
      for (int i = 0; i < n; ++i) r[i] = 0;
      return false;
    }
    if (remaining() >= 16) {
      for (int i = 0; i < n; ++i) {
        const uint32_t bytes = kCodeBytes[W][(c >> (2 * i)) & 3u];
        r[i] = bytes == 0 ? 0u : load32(p_) & (0xFFFFFFFFu >> (32 - 8 * bytes));
        p_ += bytes;
      }
      return true;
    }
    for (int i = 0; i < n; ++i) {
      const uint32_t bytes = kCodeBytes[W][(c >> (2 * i)) & 3u];
      if (remaining() < bytes) {
        fail();
        for (int k = i; k < n; ++k) r[k] = 0;
        return false;
      }
      uint32_t v = 0;
      for (uint32_t b = 0; b < bytes; ++b) v |= uint32_t(p_[b]) << (8 * b);
      r[i] = v;
      p_ += bytes;
    }
    return true;
  }

 private:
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
