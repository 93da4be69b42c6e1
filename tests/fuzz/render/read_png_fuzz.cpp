// Any bytes as a PNG file, and the same bytes as the header fields, palette and
// scanlines of a well-formed file, so the filters and the conversion of every
// colour type are reached without the fuzzer first having to find a valid
// chunk layout. On success the pixels must be exactly what the header says,
// and every result (verdict, failure text, size, pixels) exactly the
// straightforward reference decoder's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/mvl_image.h"
#include "tests/support/reference_inflate.h"

namespace {

void decode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> rgba, ref;
  uint32_t w = 0, h = 0, ref_w = 0, ref_h = 0;
  char err[64] = "", ref_err[64] = "";
  const bool ok = mvlimg::read_png(data, size, rgba, w, h, err, sizeof err);
  if (ok && rgba.size() != size_t(w) * h * 4) std::abort();
  if (ok != mvl_ref::read_png(data, size, ref, ref_w, ref_h, ref_err, sizeof ref_err)) std::abort();
  if (std::strcmp(err, ref_err) != 0 || w != ref_w || h != ref_h) std::abort();
  if (ok && rgba != ref) std::abort();
}

std::vector<uint8_t> well_formed(const uint8_t* data, size_t size) {
  static const uint8_t depths[] = {1, 2, 4, 8, 16};
  static const uint8_t colours[] = {0, 2, 3, 4, 6};
  std::vector<uint8_t> ihdr;
  mvlimg::be32(ihdr, 1 + data[0] % 40);
  mvlimg::be32(ihdr, 1 + data[1] % 40);
  ihdr.push_back(depths[data[2] % 5]);
  ihdr.push_back(colours[data[3] % 5]);
  ihdr.insert(ihdr.end(), {0, 0, 0});
  const size_t palette = size_t(data[4] % 64) * 3 < size - 6 ? size_t(data[4] % 64) * 3 : 0;
  const size_t trns = data[5] % 16 < size - 6 - palette ? data[5] % 16 : 0;
  const uint8_t* rest = data + 6;
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  mvlimg::chunk(file, "IHDR", ihdr);
  if (palette) mvlimg::chunk(file, "PLTE", std::vector<uint8_t>(rest, rest + palette));
  if (trns) mvlimg::chunk(file, "tRNS", std::vector<uint8_t>(rest + palette, rest + palette + trns));
  std::vector<uint8_t> z;
  const uint8_t* raw = rest + palette + trns;
  mvlimg::zlib_store(raw, size_t(data + size - raw), z);
  mvlimg::chunk(file, "IDAT", z);
  mvlimg::chunk(file, "IEND", {});
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decode(data, size);
  if (size >= 6) {
    const std::vector<uint8_t> file = well_formed(data, size);
    decode(file.data(), file.size());
  }
  return 0;
}
