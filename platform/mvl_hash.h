// 64-bit FNV-1a, the one hash of the program: path ids, UI widget ids, the
// world's state checksum and the renderer's shadow cache key all use it with
// the program-wide basis. The physics engine hashes with the published basis.
// The basis is always passed explicitly so the two are never mixed up.
//
//   uint64_t h = mvl::fnv1a64(bytes, n, mvl::kFnvProgramBasis);
//   h = mvl::fnv1a64(more, m, h);  // continue over a second range
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvl {

inline constexpr uint64_t kFnvProgramBasis = 0x14650fb0739d0383ull;
inline constexpr uint64_t kFnvPublishedBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Hashes `size` bytes starting from `basis` (or from a previous result, to
// continue a running hash). No bytes give the basis itself.
inline uint64_t fnv1a64(const void* data, size_t size, uint64_t basis) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = basis;
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= kFnvPrime;
  }
  return h;
}

// Running form for hashing field by field.
class Fnv1a64 {
 public:
  explicit Fnv1a64(uint64_t basis) : h_(basis) {}
  void bytes(const void* data, size_t size) { h_ = fnv1a64(data, size, h_); }
  void u8(uint8_t v) { bytes(&v, 1); }
  void u32(uint32_t v) {  // little-endian, whatever the host order
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_;
};

}  // namespace mvl
