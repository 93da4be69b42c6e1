// The DEFLATE decoder (RFC 1951) and its zlib wrapper (RFC 1950) that PNG
// images go through; the renderer needs no compression library. Plain
// functions over byte buffers with no state between calls, so any thread may
// use them.
//
//   std::vector<uint8_t> raw;
//   if (!mvlimg::inflate_zlib(idat.data(), idat.size(), raw)) return fail("inflate failed");
//   // bounded: stops once the image's bytes are there
//   mvlimg::inflate_zlib(idat.data(), idat.size(), raw, needed);
//   // straight into memory of the exact size
//   mvlimg::inflate_zlib_into(idat.data(), idat.size(), rows, needed, produced);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvlimg {

// One canonical Huffman code: how many codes each length 0..15 has (length 0
// always counts 0) and the symbols ordered by length, then by value.
struct Huffman {
  static constexpr int kMaxSymbols = 288;
  uint16_t count[16];
  uint16_t symbol[kMaxSymbols];
  int symbols;  // entries of `symbol` in use

  // From `n` code lengths (at most kMaxSymbols, each 0..15). Incomplete and
  // over-subscribed sets are taken as they are; decoding can still never step
  // outside `symbol`.
  void build(const uint8_t* lengths, int n);
};

// Decodes a raw DEFLATE stream and appends the bytes to `out`. The bytes
// already in `out` are history that back-references may reach. On failure
// `out` keeps what was appended before the error. With `limit`, decoding stops
// successfully once that many bytes have been appended.
bool inflate_raw(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit = SIZE_MAX);

// Checks the two-byte zlib header (deflate, check bits, no preset dictionary)
// and inflates what lies between it and the four-byte Adler-32, which is not
// verified.
bool inflate_zlib(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit = SIZE_MAX);

// inflate_zlib into `capacity` bytes at `out` (no history), stopping
// successfully once they are full; `produced` gets the bytes written, also on
// failure. The output is never grown, so a caller that knows the size needs
// no other buffer.
bool inflate_zlib_into(const uint8_t* data, size_t size, uint8_t* out, size_t capacity, size_t& produced);

}  // namespace mvlimg
