// PNG reading. The compressed stream is inflated straight into memory of the
// exact size the header implies; each row is unfiltered by a loop made for
// its pixel size and converted to RGBA8 while it is still in the cache. An
// 8-bit RGBA image needs no conversion: it is inflated into the caller's
// array and unfiltered there, each row moving up over its filter byte.
#include "render/mvl_image.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/mvl_bytes.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"
#include "platform/mvl_memory.h"
#include "render/mvl_inflate.h"

namespace mvlimg {
namespace {

// The file bound of read_png_file: a stored 16384 x 16384 RGBA image fits.
constexpr uint64_t kMaxPngFileBytes = uint64_t(1) << 31;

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

// The Paeth predictor without branches: the distances of a + b - c to a, b
// and c are |b - c|, |a - c| and |a + b - 2c|, and ties go to a, then b.
inline uint8_t paeth(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;
  const int pb = a > c ? a - c : c - a;
  const int sum = a + b - 2 * c;
  const int pc = sum < 0 ? -sum : sum;
  const int near_bc = pb <= pc ? b : c;
  const int dist_bc = pb <= pc ? pb : pc;
  return uint8_t(pa <= dist_bc ? a : near_bc);
}

// Undoes one row's filter: `src` holds the filtered bytes, `dst` gets the
// reconstructed ones and may be `src` itself or lie before it (each byte is
// read before any write can reach it). `above` is the reconstructed row
// above, null for the first row, where it reads as zeros.
template <size_t kStep>
void unfilter_row(uint8_t* dst, const uint8_t* src, const uint8_t* above, size_t stride, uint8_t filter) {
  if (!above) {  // Up is None, Paeth is Sub, Average halves the left byte
    if (filter == 2) filter = 0;
    if (filter == 4) filter = 1;
  }
  switch (filter) {
    case 0:
      if (dst != src) std::memmove(dst, src, stride);
      break;
    case 1:
      for (size_t i = 0; i < kStep; ++i) dst[i] = src[i];
      for (size_t i = kStep; i < stride; ++i) dst[i] = uint8_t(src[i] + dst[i - kStep]);
      break;
    case 2:
      for (size_t i = 0; i < stride; ++i) dst[i] = uint8_t(src[i] + above[i]);
      break;
    case 3:
      if (!above) {
        for (size_t i = 0; i < kStep; ++i) dst[i] = src[i];
        for (size_t i = kStep; i < stride; ++i) dst[i] = uint8_t(src[i] + (dst[i - kStep] >> 1));
        break;
      }
      for (size_t i = 0; i < kStep; ++i) dst[i] = uint8_t(src[i] + (above[i] >> 1));
      for (size_t i = kStep; i < stride; ++i) dst[i] = uint8_t(src[i] + ((dst[i - kStep] + above[i]) >> 1));
      break;
    default:  // 4: filter bytes were checked before any row
      for (size_t i = 0; i < kStep; ++i) dst[i] = uint8_t(src[i] + above[i]);
      for (size_t i = kStep; i < stride; ++i) dst[i] = uint8_t(src[i] + paeth(dst[i - kStep], above[i], above[i - kStep]));
      break;
  }
}

using UnfilterRow = void (*)(uint8_t*, const uint8_t*, const uint8_t*, size_t, uint8_t);

UnfilterRow unfilter_for(size_t step) {
  switch (step) {
    case 1: return unfilter_row<1>;
    case 2: return unfilter_row<2>;
    case 3: return unfilter_row<3>;
    case 4: return unfilter_row<4>;
    case 6: return unfilter_row<6>;
    default: return unfilter_row<8>;
  }
}

// Rows are their filter byte followed by `stride` bytes.
bool filters_valid(const uint8_t* raw, uint32_t rows, size_t stride) {
  for (uint32_t y = 0; y < rows; ++y) {
    if (raw[size_t(y) * (stride + 1)] > 4) return false;
  }
  return true;
}

// One unfiltered row to RGBA8. 16-bit samples keep their first (high) byte.
template <int kChannels, int kSample>
void expand_row(const uint8_t* px, uint8_t* out, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, px += kChannels * kSample, out += 4) {
    if constexpr (kChannels <= 2) {
      out[0] = out[1] = out[2] = px[0];
      out[3] = kChannels == 2 ? px[kSample] : 255;
    } else {
      out[0] = px[0];
      out[1] = px[kSample];
      out[2] = px[2 * kSample];
      out[3] = kChannels == 4 ? px[3 * kSample] : 255;
    }
  }
}

using ExpandRow = void (*)(const uint8_t*, uint8_t*, uint32_t);

ExpandRow expand_for(uint8_t colour, uint8_t depth) {
  const bool wide = depth == 16;
  switch (colour) {
    case 0: return wide ? expand_row<1, 2> : expand_row<1, 1>;
    case 4: return wide ? expand_row<2, 2> : expand_row<2, 1>;
    case 2: return wide ? expand_row<3, 2> : expand_row<3, 1>;
    default: return wide ? expand_row<4, 2> : expand_row<4, 1>;
  }
}

// The palette as RGBA8 texels with their tRNS alphas; only whole PLTE
// entries exist.
struct Palette {
  uint8_t rgba[256][4];
  unsigned entries = 0;

  Palette(const std::vector<uint8_t>& plte, const std::vector<uint8_t>& trns) {
    const size_t whole = plte.size() / 3;
    entries = unsigned(whole < 256 ? whole : 256);
    for (unsigned i = 0; i < entries; ++i) {
      rgba[i][0] = plte[i * 3];
      rgba[i][1] = plte[i * 3 + 1];
      rgba[i][2] = plte[i * 3 + 2];
      rgba[i][3] = i < trns.size() ? trns[i] : 255;
    }
  }

  // Indices packed from the most significant bits at depths 1, 2 and 4.
  bool expand_row(const uint8_t* row, uint8_t* out, uint32_t width, uint8_t depth) const {
    const unsigned per_byte = 8u / depth, mask = (1u << depth) - 1;
    for (uint32_t x = 0; x < width; ++x, out += 4) {
      unsigned index;
      if (depth == 8) {
        index = row[x];
      } else {
        const unsigned shift = 8 - depth * (1 + x % per_byte);
        index = unsigned(row[x / per_byte] >> shift) & mask;
      }
      if (index >= entries) return false;
      std::memcpy(out, rgba[index], 4);
    }
    return true;
  }
};

// Sizes an output array; memory it has to take anew is about to be written
// for the first time from start to end.
void size_for_writing(std::vector<uint8_t>& bytes, size_t size) {
  if (size > bytes.capacity()) {
    bytes.reserve(size);
    mvl::platform::prefer_large_pages(bytes.data(), bytes.capacity());
  }
  bytes.resize(size);
}

const char* decode_rgba8(const PngHeader& h, const uint8_t* stream, size_t stream_size, size_t capacity,
                         size_t needed, size_t stride, std::vector<uint8_t>& rgba) {
  size_for_writing(rgba, capacity);
  uint8_t* buf = rgba.data();
  size_t produced = 0;
  if (!inflate_zlib_into(stream, stream_size, buf, capacity, produced)) return "inflate failed";
  if (produced < needed) return "not enough image data";
  if (!filters_valid(buf, h.height, stride)) return "bad filter type";
  for (uint32_t y = 0; y < h.height; ++y) {
    uint8_t* dst = buf + size_t(y) * stride;
    const uint8_t* src = buf + size_t(y) * (stride + 1);
    unfilter_row<4>(dst, src + 1, y ? dst - stride : nullptr, stride, src[0]);
  }
  rgba.resize(size_t(h.width) * h.height * 4);
  return nullptr;
}

const char* decode_rows(const PngHeader& h, const uint8_t* stream, size_t stream_size, size_t capacity, size_t needed,
                        size_t stride, size_t step, const std::vector<uint8_t>& plte, const std::vector<uint8_t>& trns,
                        std::vector<uint8_t>& rgba) {
  std::unique_ptr<uint8_t[]> raw(new uint8_t[capacity]);  // left unfilled: inflate writes every byte used
  mvl::platform::prefer_large_pages(raw.get(), capacity);
  size_t produced = 0;
  if (!inflate_zlib_into(stream, stream_size, raw.get(), capacity, produced)) return "inflate failed";
  if (produced < needed) return "not enough image data";
  if (!filters_valid(raw.get(), h.height, stride)) return "bad filter type";

  size_for_writing(rgba, size_t(h.width) * h.height * 4);
  const UnfilterRow unfilter = unfilter_for(step);
  const ExpandRow expand = h.colour == 3 ? nullptr : expand_for(h.colour, h.depth);
  std::unique_ptr<Palette> palette;
  if (h.colour == 3) palette = std::make_unique<Palette>(plte, trns);
  const uint8_t* above = nullptr;
  for (uint32_t y = 0; y < h.height; ++y) {
    uint8_t* row = raw.get() + size_t(y) * (stride + 1) + 1;
    unfilter(row, row, above, stride, row[-1]);
    uint8_t* out = rgba.data() + size_t(y) * h.width * 4;
    if (expand) {
      expand(row, out, h.width);
    } else if (!palette->expand_row(row, out, h.width, h.depth)) {
      return "palette index out of range";
    }
    above = row;
  }
  return nullptr;
}

// What the chunks up to IEND hold: the compressed stream, read in place
// when it is one IDAT chunk (the usual case) and gathered into `joined` only
// when it is split over several, the palette and the transparency.
struct PngChunks {
  const uint8_t* stream = nullptr;
  size_t stream_size = 0;
  int idat_chunks = 0;
  std::vector<uint8_t> joined, plte, trns;
};

// Walks the chunks: the header into `h`, the rest into `c` when it is given.
// The header is checked; nothing is inflated.
const char* read_chunks(const uint8_t* data, size_t size, PngHeader& h, PngChunks* c) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!data || size < 8 || std::memcmp(data, signature, 8) != 0) return "not a PNG";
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
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    } else if (!c) {
      continue;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      c->plte.assign(body, body + len);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      c->trns.assign(body, body + len);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (++c->idat_chunks == 2) c->joined.assign(c->stream, c->stream + c->stream_size);
      if (c->idat_chunks >= 2) c->joined.insert(c->joined.end(), body, body + len);
      c->stream = body;
      c->stream_size += len;
    }
  }
  if (const char* e = check_format(h)) return e;
  if (c && c->idat_chunks >= 2) c->stream = c->joined.data();
  return nullptr;
}

const char* decode_png(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, PngHeader& h) {
  PngChunks c;
  if (const char* e = read_chunks(data, size, h, &c)) return e;
  const uint8_t* stream = c.stream;
  const size_t stream_size = c.stream_size;
  const std::vector<uint8_t>& plte = c.plte;
  const std::vector<uint8_t>& trns = c.trns;

  const uint64_t bits_per_pixel = uint64_t(channels_of(h.colour)) * h.depth;
  const uint64_t stride = (bits_per_pixel * h.width + 7) / 8;
  const uint64_t needed = uint64_t(h.height) * (stride + 1);
  const size_t step = bits_per_pixel < 8 ? 1 : size_t(bits_per_pixel / 8);
  // DEFLATE expands at most 1032 to 1 (a 258-byte match in two 1-bit codes),
  // so a short stream cannot fill, nor make us reserve, what the header
  // merely claims: the stream can never write past this capacity.
  const uint64_t plausible = uint64_t(stream_size) * 1032 + 1024;
  const size_t capacity = size_t(needed < plausible ? needed : plausible);

  if (h.colour == 6 && h.depth == 8) {
    return decode_rgba8(h, stream, stream_size, capacity, size_t(needed), size_t(stride), rgba);
  }
  return decode_rows(h, stream, stream_size, capacity, size_t(needed), size_t(stride), step, plte, trns, rgba);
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

bool png_size(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
  PngHeader h;
  // With nothing to collect, the walk allocates nothing.
  if (read_chunks(data, size, h, nullptr)) return false;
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
