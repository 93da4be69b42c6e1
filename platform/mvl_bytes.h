// The one bounds-checked reader of outside bytes, and its little-endian
// writer. Every binary format (world saves, PNG, TrueType, GLB, packs) reads
// through ByteReader so a bounds mistake is mended in one place.
//
// A read past the end never touches memory outside the range: it returns 0
// and latches `ok()` to false, so a parser can read a whole record and check
// once.
//
//   mvl::ByteReader r(data, size);
//   uint32_t count = r.u32le();
//   if (!r.ok() || count > r.remaining() / 16) return fail("truncated");
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mvl {

class ByteReader {
 public:
  ByteReader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  const uint8_t* data() const { return p_; }

  // Moves to an absolute offset; an offset past the end fails.
  bool seek(uint64_t offset) {
    if (offset > size_) return fail();
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  bool skip(uint64_t n) {
    if (n > remaining()) return fail();
    pos_ += static_cast<size_t>(n);
    return true;
  }
  // True when `n` more bytes can be read from the current position.
  bool has(uint64_t n) const { return n <= remaining(); }

  // A pointer to the next `n` bytes, advancing past them; null when short.
  const uint8_t* bytes(uint64_t n) {
    if (!has(n)) {
      fail();
      return nullptr;
    }
    const uint8_t* q = p_ + pos_;
    pos_ += static_cast<size_t>(n);
    return q;
  }
  bool copy(void* out, size_t n) {
    const uint8_t* q = bytes(n);
    if (!q) {
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, q, n);
    return true;
  }

  uint8_t u8() { const uint8_t* q = bytes(1); return q ? q[0] : 0; }
  uint16_t u16le() { const uint8_t* q = bytes(2); return q ? uint16_t(q[0] | q[1] << 8) : 0; }
  uint32_t u32le() { const uint8_t* q = bytes(4); return q ? load32le(q) : 0; }
  uint64_t u64le() {
    const uint8_t* q = bytes(8);
    return q ? uint64_t(load32le(q)) | uint64_t(load32le(q + 4)) << 32 : 0;
  }
  int32_t i32le() { return static_cast<int32_t>(u32le()); }
  float f32le() { uint32_t b = u32le(); float f; std::memcpy(&f, &b, 4); return f; }
  double f64le() { uint64_t b = u64le(); double d; std::memcpy(&d, &b, 8); return d; }

  uint16_t u16be() { const uint8_t* q = bytes(2); return q ? uint16_t(q[0] << 8 | q[1]) : 0; }
  int16_t i16be() { return static_cast<int16_t>(u16be()); }
  uint32_t u32be() {
    const uint8_t* q = bytes(4);
    return q ? uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3] : 0;
  }

 private:
  static uint32_t load32le(const uint8_t* q) {
    return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
  }
  bool fail() {
    ok_ = false;
    pos_ = size_;
    return false;
  }

  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends little-endian fields to a byte array, so records go out field by
// field at their documented offsets, never as struct dumps.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(v); }
  void u16le(uint16_t v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); }
  void u32le(uint32_t v) { for (int i = 0; i < 4; ++i) u8(uint8_t(v >> (8 * i))); }
  void u64le(uint64_t v) { u32le(uint32_t(v)); u32le(uint32_t(v >> 32)); }
  void i32le(int32_t v) { u32le(static_cast<uint32_t>(v)); }
  void f32le(float f) { uint32_t b; std::memcpy(&b, &f, 4); u32le(b); }
  void f64le(double d) { uint64_t b; std::memcpy(&b, &d, 8); u64le(b); }
  void u32be(uint32_t v) { for (int i = 3; i >= 0; --i) u8(uint8_t(v >> (8 * i))); }
  // Grown, then copied into: GCC 12 at -O3 takes a range insert into an
  // empty array for a write past its first allocation and warns.
  void bytes(const void* data, size_t n) {
    if (n == 0) return;
    const size_t at = out_.size();
    out_.resize(at + n);
    std::memcpy(out_.data() + at, data, n);
  }
  void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  size_t size() const { return out_.size(); }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace mvl
