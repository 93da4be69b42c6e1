// Any bytes as a zlib stream, with some history already in the output so
// back-references into it are reached too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/mvl_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(size % 64, 0x5A);
  mvlimg::inflate_zlib(data, size, out);
  std::vector<uint8_t> raw;
  mvlimg::inflate_raw(data, size, raw, 1 << 20);
  return 0;
}
