// Throughput of the image path: inflating a large compressible stream, and
// decoding a 4096 x 4096 RGBA PNG (filtered and compressed, and as stored
// blocks the way frame copies are written). Bytes are the decoded output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/mvl_image.h"
#include "render/mvl_inflate.h"
#include "tests/render/deflate_writer.h"

namespace {

// Text-like bytes: words from a small vocabulary, so the stream holds both
// literals and back-references of many lengths and distances.
std::vector<uint8_t> compressible(size_t size) {
  static const char* words[] = {"vertex ", "normal ", "shadow ", "cascade ", "mesh ",  "texture ",
                                "frame ",  "light ",  "sky ",    "pose ",    "node\n", "0.125 "};
  std::vector<uint8_t> out;
  out.reserve(size);
  // A fixed seed makes the sequence, and so the compressed stream, the same on every run.
  uint32_t x = 7;
  while (out.size() < size) {
    // The word is picked from bits 16 and up, since the low bits of a generator modulo 2^32 repeat
    // with short periods. The 12 has to match the number of entries in words.
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 12];
    // The size test inside the word loop cuts the last word short, so the result holds exactly
    // size bytes.
    for (const char* p = w; *p && out.size() < size; ++p) out.push_back(uint8_t(*p));
  }
  return out;
}

const std::vector<uint8_t>& zlib_64mib() {
  // Built once, on the first call. The benchmark takes the reference before its timed loop, so
  // compression is not measured.
  static const std::vector<uint8_t> z = [] {
    const std::vector<uint8_t> data = compressible(64u << 20);
    return deflate_writer::zlib_wrap(deflate_writer::compress_fixed(data.data(), data.size()));
  }();
  return z;
}

std::vector<uint8_t> png_4096(bool compress) {
  const uint32_t side = 4096;
  const size_t stride = size_t(side) * 4;
  std::vector<uint8_t> raw;
  // Each row carries one filter byte ahead of its pixels: 4096 * (16384 + 1) = 67112960 bytes.
  raw.reserve(side * (stride + 1));
  // prev starts as zeros because PNG filters treat the row above the first one as zero.
  std::vector<uint8_t> prev(stride, 0), row(stride);
  uint32_t x = 1;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t i = 0; i < side; ++i) {
      x = x * 1664525u + 1013904223u;
      row[i * 4 + 0] = uint8_t(i / 16);
      row[i * 4 + 1] = uint8_t(y / 16);
      row[i * 4 + 2] = uint8_t((i ^ y) & 0xF0);
      // Alpha is 128 when the top four bits of x are zero, about one pixel in 16, which breaks up
      // the otherwise regular rows.
      row[i * 4 + 3] = (x >> 28) == 0 ? 128 : 255;
    }
    const uint8_t filter = compress ? uint8_t(y % 2 == 0 ? 1 : 4) : 0;  // Sub and Paeth
    raw.push_back(filter);
    for (size_t i = 0; i < stride; ++i) {
      // Neighbours come from the unfiltered rows: a is the same channel one pixel (4 bytes) left,
      // b the byte above, c the one above a.
      const int a = i >= 4 ? row[i - 4] : 0, b = prev[i], c = i >= 4 ? prev[i - 4] : 0;
      int pred = 0;
      if (filter == 1) pred = a;
      if (filter == 4) {
        // Paeth takes the neighbour closest to a + b - c, ties going to a, then b. With a = 10, b
        // = 20, c = 15, p is 15, the distances are 5, 5, 0, and c is chosen.
        const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      // The difference wraps modulo 256, as PNG requires: 5 - 10 is stored as 251, and adding 10
      // back gives 5.
      raw.push_back(uint8_t(row[i] - pred));
    }
    prev = row;
  }
  std::vector<uint8_t> z;
  if (compress) {
    z = deflate_writer::zlib_wrap(deflate_writer::compress_fixed(raw.data(), raw.size()));
  } else {
    mvlimg::zlib_store(raw.data(), raw.size(), z);
  }
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  mvlimg::be32(ihdr, side);
  mvlimg::be32(ihdr, side);
  // Bit depth 8, colour type 6 (RGBA), then default compression and filter methods and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  mvlimg::chunk(file, "IHDR", ihdr);
  mvlimg::chunk(file, "IDAT", z);
  mvlimg::chunk(file, "IEND", {});
  return file;
}

void BM_InflateCompressible64MiB(benchmark::State& state) {
  const std::vector<uint8_t>& z = zlib_64mib();
  size_t produced = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out;  // fresh, as every caller's is: growth is part of the cost
    if (!mvlimg::inflate_zlib(z.data(), z.size(), out)) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
    produced = out.size();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(produced));
  state.counters["ratio"] = double(produced) / double(z.size());
}
BENCHMARK(BM_InflateCompressible64MiB)->Unit(benchmark::kMillisecond);

void decode_png(benchmark::State& state, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  char err[256];
  for (auto _ : state) {
    if (!mvlimg::read_png(file.data(), file.size(), rgba, w, h, err, sizeof err)) state.SkipWithError(err);
    benchmark::DoNotOptimize(rgba.data());
  }
  // The size is that of the last decode, so the rate counts output pixels, not file bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size()));
}

void BM_ReadPng4096Compressed(benchmark::State& state) {
  static const std::vector<uint8_t> file = png_4096(true);
  decode_png(state, file);
}
BENCHMARK(BM_ReadPng4096Compressed)->Unit(benchmark::kMillisecond);

void BM_ReadPng4096Stored(benchmark::State& state) {
  static const std::vector<uint8_t> file = png_4096(false);
  decode_png(state, file);
}
BENCHMARK(BM_ReadPng4096Stored)->Unit(benchmark::kMillisecond);

}  // namespace
