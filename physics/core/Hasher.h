// The engine's content and state hash: 64-bit FNV-1a with the published
// basis over 4-byte little-endian values, floats by their bits with -0.0
// hashed as +0.0 so that equal values hash equal. NaNs go in as they are.
// Shapes, soft-body settings and the world's state hash all use it.
//
//   Hasher h;
//   h.U32(id);  h.Float3(position);  h.Float4(rotation);
//   uint64_t hash = h.Value();
#pragma once

#include <bit>
#include <cstdint>

#include "physics/core/CoreMath.h"
#include "platform/mvl_hash.h"

namespace Qorvik {

class Hasher {
 public:
  Hasher() = default;

  void U8(uint8_t v) { mHash.u8(v); }
  void U16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    mHash.bytes(b, 2);
  }
  void U32(uint32_t v) { mHash.u32(v); }
  void U64(uint64_t v) { mHash.u64(v); }
  void Float(float v) {
    uint32_t bits = std::bit_cast<uint32_t>(v);
    if (bits == 0x80000000u) bits = 0;
    mHash.u32(bits);
  }
  // x, y, z; never the fourth lane.
  void Float3(const Vec3& v) {
    Float(v.x);
    Float(v.y);
    Float(v.z);
  }
  // x, y, z, w.
  void Float4(const Quat& q) {
    Float(q.x);
    Float(q.y);
    Float(q.z);
    Float(q.w);
  }
  uint64_t Value() const { return mHash.value(); }

 private:
  mvl::Fnv1a64 mHash{mvl::kFnvPublishedBasis};
};

}  // namespace Qorvik
