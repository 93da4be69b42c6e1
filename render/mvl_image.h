// PNG reading to RGBA8, and the PNG and PPM writers behind the renderer's frame
// copies. No image or compression library: the reader inflates with
// render/mvl_inflate.h, and the PNG writer stores the pixels uncompressed inside
// a valid zlib stream. Plain functions with no state between calls (the CRC
// table is built once and only read after), so any thread may use them.
//
// RGBA8 is width * height * 4 bytes, rows from the top, each pixel R, G, B, A.
//
//   std::vector<uint8_t> rgba;
//   uint32_t w = 0, h = 0;
//   char err[256];
//   if (!mvlimg::read_png_file("wood.png", rgba, w, h, err, sizeof err)) printf("%s\n", err);
//   mvlimg::write_png_rgb("copy.png", rgba.data(), w, h);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvlimg {

// The largest width or height the reader accepts: outside input must not be
// able to claim buffers of many gigabytes.
constexpr uint32_t kMaxPngSide = 16384;

// Decodes a whole non-interlaced PNG held in memory: every grey, grey+alpha,
// RGB and RGBA image of depth 8 or 16 (the high byte of 16-bit samples is
// kept) and palette images of depth 1, 2, 4 and 8 with their tRNS alphas. On
// success `rgba` holds exactly width * height * 4 bytes and width and height
// are written. On failure the reason goes into `err` (when given), width
// and height are left as they were, and `rgba` holds whatever decoding had
// written (an 8-bit RGBA image is decoded in it); use it only on success.
bool read_png(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height,
              char* err, size_t err_size);
// The width and height read_png would decode the image at, from its header
// alone: nothing is inflated or allocated. False (width and height left as
// they were) when read_png would refuse the header.
bool png_size(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);
// Reads the whole file and decodes it with read_png.
bool read_png_file(const char* path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height, char* err,
                   size_t err_size);

// 8-bit RGB PNG (alpha dropped) in one IDAT of stored DEFLATE blocks. Replaces
// the file at `path` directly; true only when every byte was written and the
// file closed cleanly.
bool write_png_rgb(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height);
// Binary P6 PPM (alpha dropped), under the same rule.
bool write_ppm_rgb(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height);

// The pieces of the PNG writer, for anything else that must emit PNG bytes.
uint32_t crc32(const uint8_t* data, size_t size);    // PNG and zlib CRC-32
uint32_t adler32(const uint8_t* data, size_t size);  // zlib Adler-32
void be32(std::vector<uint8_t>& bytes, uint32_t value);
// Appends one chunk: length, the four-byte type, the data and the CRC-32 of
// type and data.
void chunk(std::vector<uint8_t>& bytes, const char type[4], const std::vector<uint8_t>& data);
// Appends a zlib stream holding `raw` in stored blocks of at most 65535 bytes;
// empty input gives one empty final block, so the stream stays valid.
void zlib_store(const uint8_t* raw, size_t size, std::vector<uint8_t>& out);

}  // namespace mvlimg
