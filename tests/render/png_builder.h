// PNG files for the image tests and the fuzz seeds, assembled chunk by chunk
// so each states only what it varies. Built from the format's chunk layout
// with the test DEFLATE writer, independently of the reader.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/mvl_image.h"
#include "tests/render/deflate_writer.h"

namespace mvl_test {

struct Png {
  using Bytes = std::vector<uint8_t>;

  uint32_t width = 1, height = 1;
  uint8_t depth = 8, colour = 2, interlace = 0;
  Bytes raw;            // filtered scanlines, each with its filter byte
  Bytes plte, trns;     // written when not empty
  int idat_pieces = 1;  // the zlib stream split over this many IDAT chunks
  bool iend = true;
  bool compress = false;  // fixed-code LZ77 instead of stored blocks

  Bytes build() const {
    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    mvlimg::be32(ihdr, width);
    mvlimg::be32(ihdr, height);
    for (uint8_t b : {depth, colour, uint8_t(0), uint8_t(0), interlace}) ihdr.push_back(b);
    mvlimg::chunk(file, "IHDR", ihdr);
    if (!plte.empty()) mvlimg::chunk(file, "PLTE", plte);
    if (!trns.empty()) mvlimg::chunk(file, "tRNS", trns);
    Bytes z;
    if (compress) {
      z = deflate_writer::zlib_wrap(deflate_writer::compress_fixed(raw.data(), raw.size()));
    } else {
      mvlimg::zlib_store(raw.data(), raw.size(), z);
    }
    const size_t piece = z.size() / size_t(idat_pieces) + 1;
    for (size_t at = 0; at < z.size(); at += piece) {
      mvlimg::chunk(file, "IDAT", Bytes(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + piece))));
      if (idat_pieces > 1) mvlimg::chunk(file, "tEXt", Bytes{'k', 0, 'v'});  // between IDATs: ignored
    }
    if (iend) mvlimg::chunk(file, "IEND", {});
    return file;
  }
};

}  // namespace mvl_test
