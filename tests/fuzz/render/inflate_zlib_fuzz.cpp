// Any bytes as a zlib stream, with some history already in the output so
// back-references into it are reached too, and as a raw stream with a limit
// and straight into memory of a given size. Every result must be exactly the
// bit-by-bit reference decoder's: the verdict and the bytes, also the ones a
// failure leaves behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "render/mvl_inflate.h"
#include "tests/support/reference_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(size % 64, 0x5A), ref = out;
  if (mvlimg::inflate_zlib(data, size, out) != mvl_ref::inflate_zlib(data, size, ref) || out != ref) std::abort();

  const size_t limit = size > 0 ? (size_t(data[0]) << 8 | data[size - 1]) * 16 : 0;
  std::vector<uint8_t> raw, raw_ref;
  if (mvlimg::inflate_raw(data, size, raw, limit) != mvl_ref::inflate_raw(data, size, raw_ref, limit) ||
      raw != raw_ref)
    std::abort();

  std::unique_ptr<uint8_t[]> memory(new uint8_t[limit ? limit : 1]);
  size_t produced = 0;
  std::vector<uint8_t> bounded;
  const bool ok = mvlimg::inflate_zlib_into(data, size, memory.get(), limit, produced);
  if (ok != mvl_ref::inflate_zlib(data, size, bounded, limit) || produced != bounded.size()) std::abort();
  for (size_t i = 0; i < produced; ++i) {
    if (memory[i] != bounded[i]) std::abort();
  }
  return 0;
}
