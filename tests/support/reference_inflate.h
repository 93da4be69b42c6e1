// Straightforward DEFLATE, zlib and PNG decoders that the renderer's fast ones
// are checked against: Huffman codes matched one bit at a time against their
// count and symbol arrays, back-references copied byte by byte, every row
// unfiltered before any is converted. Same interfaces, same results, same
// refusals and failure texts, only slow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvl_ref {

bool inflate_raw(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit = SIZE_MAX);
bool inflate_zlib(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit = SIZE_MAX);
bool read_png(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height,
              char* err, size_t err_size);

}  // namespace mvl_ref
