// The physics fuzz targets' view of their bytes: single bytes, little-endian
// 32-bit words and raw floats (infinities, NaNs and subnormals included),
// reading zeros once the input runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace physics_fuzz {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  size_t Left() const { return mSize - mPos; }
  uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return v;
  }
  float Float() {
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
};

}  // namespace physics_fuzz
