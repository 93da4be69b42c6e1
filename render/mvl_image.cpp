// The frame-copy encoders with their checksums. The PNG writer needs no
// compressor: a zlib stream of stored blocks is valid and every reader takes
// it. The reader is in png_read.cpp.
#include "render/mvl_image.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace mvlimg {
namespace {

struct CrcTable {
  uint32_t v[256];
  CrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[n] = c;
    }
  }
};

const CrcTable& crc_table() {
  static const CrcTable table;
  return table;
}

// Writes the bytes whole and reports any failure, including the one a full
// disk only shows when the buffered tail is flushed at close.
bool write_whole(const char* path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  return wrote && closed;
}

// width * height, false when four bytes a pixel could not be addressed.
bool pixel_count(uint32_t width, uint32_t height, size_t& out) {
  const uint64_t n = uint64_t(width) * height;
  if (n > (uint64_t(SIZE_MAX) >> 3)) return false;
  out = size_t(n);
  return true;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size) {
  const CrcTable& t = crc_table();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = t.v[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t adler32(const uint8_t* data, size_t size) {
  // 5552 bytes is the longest run whose sums cannot overflow 32 bits before
  // the modulo.
  uint32_t a = 1, b = 0;
  while (size > 0) {
    const size_t run = size < 5552 ? size : 5552;
    for (size_t i = 0; i < run; ++i) {
      a += data[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
    data += run;
    size -= run;
  }
  return b << 16 | a;
}

void be32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

void chunk(std::vector<uint8_t>& bytes, const char type[4], const std::vector<uint8_t>& data) {
  be32(bytes, uint32_t(data.size()));
  const size_t start = bytes.size();
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  be32(bytes, crc32(bytes.data() + start, bytes.size() - start));
}

void zlib_store(const uint8_t* raw, size_t size, std::vector<uint8_t>& out) {
  out.push_back(0x78);
  out.push_back(0x01);
  size_t at = 0;
  do {
    const size_t len = size - at < 65535 ? size - at : 65535;
    const bool last = at + len == size;
    out.push_back(last ? 1 : 0);
    out.push_back(uint8_t(len));
    out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(~len));
    out.push_back(uint8_t(~len >> 8));
    out.insert(out.end(), raw + at, raw + at + len);
    at += len;
  } while (at < size);
  be32(out, adler32(raw, size));
}

bool write_png_rgb(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height) {
  size_t pixels = 0;
  if (!path || !pixel_count(width, height, pixels) || (pixels > 0 && !rgba)) return false;
  try {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (uint32_t y = 0; y < height; ++y) {
      raw.push_back(0);  // filter: none
      const uint8_t* row = rgba + size_t(y) * width * 4;
      for (uint32_t x = 0; x < width; ++x) raw.insert(raw.end(), row + size_t(x) * 4, row + size_t(x) * 4 + 3);
    }
    std::vector<uint8_t> ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    const uint8_t tail[5] = {8, 2, 0, 0, 0};  // depth 8, RGB, deflate, filter 0, not interlaced
    ihdr.insert(ihdr.end(), tail, tail + 5);
    std::vector<uint8_t> idat;
    zlib_store(raw.data(), raw.size(), idat);
    raw.clear();
    raw.shrink_to_fit();

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> file(signature, signature + 8);
    file.reserve(8 + 25 + idat.size() + 12 + 12);
    chunk(file, "IHDR", ihdr);
    chunk(file, "IDAT", idat);
    chunk(file, "IEND", {});
    return write_whole(path, file);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool write_ppm_rgb(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height) {
  size_t pixels = 0;
  if (!path || !pixel_count(width, height, pixels) || (pixels > 0 && !rgba)) return false;
  try {
    char header[48];
    const int n = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", width, height);
    std::vector<uint8_t> file(header, header + n);
    file.reserve(size_t(n) + pixels * 3);
    for (size_t i = 0; i < pixels; ++i) file.insert(file.end(), rgba + i * 4, rgba + i * 4 + 3);
    return write_whole(path, file);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace mvlimg
