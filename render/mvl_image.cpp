// PNG reading, and the frame-copy encoders with their checksums. The PNG
// writer needs no compressor: a zlib stream of stored blocks is valid and every
// reader takes it.
#include "render/mvl_image.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/mvl_bytes.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"
#include "render/mvl_inflate.h"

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

// The file bound of read_png_file: a stored 16384 x 16384 RGBA image fits.
constexpr uint64_t kMaxPngFileBytes = uint64_t(1) << 31;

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

namespace {

struct PngHeader {
  uint32_t width = 0, height = 0;
  uint8_t depth = 0, colour = 0, interlace = 0;
};

int channels_of(uint8_t colour) {
  switch (colour) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

const char* check_format(const PngHeader& h) {
  if (h.width == 0 || h.height == 0) return "no IHDR";
  if (h.interlace != 0) return "interlaced PNG not supported";
  const bool depth_ok = h.colour == 3 ? (h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8)
                                      : (h.depth == 8 || h.depth == 16);
  if (!depth_ok) return "unsupported bit depth";
  if (channels_of(h.colour) == 0) return "unsupported colour type";
  if (h.width > kMaxPngSide || h.height > kMaxPngSide) return "image too large";
  return nullptr;
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Reverses the row filters in place: each row is its filter byte followed by
// `stride` bytes, and the row above has already been reconstructed.
const char* unfilter(uint8_t* raw, uint32_t rows, size_t stride, size_t step) {
  std::vector<uint8_t> zero(stride, 0);
  const uint8_t* above = zero.data();
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* line = raw + size_t(y) * (stride + 1);
    const uint8_t filter = line[0];
    uint8_t* row = line + 1;
    switch (filter) {
      case 0: break;
      case 1:
        for (size_t i = step; i < stride; ++i) row[i] = uint8_t(row[i] + row[i - step]);
        break;
      case 2:
        for (size_t i = 0; i < stride; ++i) row[i] = uint8_t(row[i] + above[i]);
        break;
      case 3:
        for (size_t i = 0; i < stride; ++i) {
          const int left = i >= step ? row[i - step] : 0;
          row[i] = uint8_t(row[i] + ((left + above[i]) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < stride; ++i) {
          const int left = i >= step ? row[i - step] : 0;
          const int corner = i >= step ? above[i - step] : 0;
          row[i] = uint8_t(row[i] + paeth(left, above[i], corner));
        }
        break;
      default: return "bad filter type";
    }
    above = row;
  }
  return nullptr;
}

const char* convert(const PngHeader& h, const uint8_t* raw, size_t stride, const std::vector<uint8_t>& plte,
                    const std::vector<uint8_t>& trns, std::vector<uint8_t>& rgba) {
  const int ch = channels_of(h.colour);
  const size_t sample = h.depth == 16 ? 2 : 1;  // 16-bit samples keep their first (high) byte
  rgba.assign(size_t(h.width) * h.height * 4, 255);
  for (uint32_t y = 0; y < h.height; ++y) {
    const uint8_t* row = raw + size_t(y) * (stride + 1) + 1;
    uint8_t* out = rgba.data() + size_t(y) * h.width * 4;
    for (uint32_t x = 0; x < h.width; ++x, out += 4) {
      if (h.colour == 3) {
        unsigned index;
        if (h.depth == 8) {
          index = row[x];
        } else {
          const size_t bit = size_t(x) * h.depth;  // packed from the most significant bits
          index = unsigned(row[bit >> 3] >> (8 - h.depth - (bit & 7))) & ((1u << h.depth) - 1);
        }
        if (size_t(index) * 3 + 3 > plte.size()) return "palette index out of range";
        out[0] = plte[index * 3];
        out[1] = plte[index * 3 + 1];
        out[2] = plte[index * 3 + 2];
        out[3] = index < trns.size() ? trns[index] : 255;
        continue;
      }
      const uint8_t* px = row + size_t(x) * ch * sample;
      switch (h.colour) {
        case 0: out[0] = out[1] = out[2] = px[0]; break;
        case 4: out[0] = out[1] = out[2] = px[0]; out[3] = px[sample]; break;
        case 2: out[0] = px[0]; out[1] = px[sample]; out[2] = px[2 * sample]; break;
        default:
          out[0] = px[0];
          out[1] = px[sample];
          out[2] = px[2 * sample];
          out[3] = px[3 * sample];
          break;
      }
    }
  }
  return nullptr;
}

const char* decode_png(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, PngHeader& h) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!data || size < 8 || std::memcmp(data, signature, 8) != 0) return "not a PNG";

  // The compressed stream: read in place when it is one IDAT chunk (the usual
  // case), gathered into `joined` only when it is split over several.
  const uint8_t* stream = nullptr;
  size_t stream_size = 0;
  int idat_chunks = 0;
  std::vector<uint8_t> joined, plte, trns;
  mvl::ByteReader r(data, size);
  r.skip(8);
  while (r.remaining() >= 8) {
    const uint32_t len = r.u32be();
    const uint8_t* type = r.bytes(4);
    if (!r.has(uint64_t(len) + 4)) return "truncated chunk";
    const uint8_t* body = r.bytes(len);
    r.skip(4);  // CRCs are not checked
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (len < 13) return "bad IHDR";
      mvl::ByteReader f(body, len);
      h.width = f.u32be();
      h.height = f.u32be();
      h.depth = f.u8();
      h.colour = f.u8();
      f.skip(2);  // compression and filter method: only one of each exists
      h.interlace = f.u8();
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      plte.assign(body, body + len);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      trns.assign(body, body + len);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (++idat_chunks == 2) joined.assign(stream, stream + stream_size);
      if (idat_chunks >= 2) joined.insert(joined.end(), body, body + len);
      stream = body;
      stream_size += len;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
  }
  if (const char* e = check_format(h)) return e;

  const uint64_t bits_per_pixel = uint64_t(channels_of(h.colour)) * h.depth;
  const uint64_t stride = (bits_per_pixel * h.width + 7) / 8;
  const uint64_t needed = uint64_t(h.height) * (stride + 1);
  const size_t step = bits_per_pixel < 8 ? 1 : size_t(bits_per_pixel / 8);

  // DEFLATE expands at most about 1032 to 1, so a short stream cannot make us
  // reserve what the header merely claims.
  std::vector<uint8_t> raw;
  if (idat_chunks >= 2) stream = joined.data();
  const uint64_t plausible = uint64_t(stream_size) * 1032 + 1024;
  raw.reserve(size_t(needed < plausible ? needed : plausible));
  if (!inflate_zlib(stream, stream_size, raw, size_t(needed))) return "inflate failed";
  if (raw.size() < needed) return "not enough image data";
  joined.clear();
  joined.shrink_to_fit();

  if (const char* e = unfilter(raw.data(), h.height, size_t(stride), step)) return e;
  return convert(h, raw.data(), size_t(stride), plte, trns, rgba);
}

void report(char* err, size_t err_size, const char* text) { mvl::format_error(err, err_size, "%s", text); }

}  // namespace

bool read_png(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height,
              char* err, size_t err_size) {
  PngHeader h;
  const char* e = nullptr;
  try {
    e = decode_png(data, size, rgba, h);
  } catch (const std::bad_alloc&) {
    e = "out of memory";
  }
  if (e) {
    report(err, err_size, e);
    return false;
  }
  width = h.width;
  height = h.height;
  return true;
}

bool read_png_file(const char* path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height, char* err,
                   size_t err_size) {
  if (!path) {
    report(err, err_size, "cannot open (null)");
    return false;
  }
  std::vector<uint8_t> bytes;
  switch (mvl::platform::read_file(path, kMaxPngFileBytes, bytes)) {
    case mvl::platform::ReadStatus::ok: break;
    case mvl::platform::ReadStatus::read_error:
      mvl::format_error(err, err_size, "short read on %s", path);
      return false;
    case mvl::platform::ReadStatus::too_large:
      mvl::format_error(err, err_size, "file too large: %s", path);
      return false;
    default:
      mvl::format_error(err, err_size, "cannot open %s", path);
      return false;
  }
  return read_png(bytes.data(), bytes.size(), rgba, width, height, err, err_size);
}

}  // namespace mvlimg
