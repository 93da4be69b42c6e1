// Digest speed over a build-sized input: 256 MiB in memory through the SHA
// extensions, the AVX2 code and the portable code, and the same bytes read
// back from a file.
#include "update/mvl_update.h"
#include "update/update_internal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Hashes one shared pseudo-random buffer through whichever implementation a benchmark forces, and
// again by way of a temporary file. The buffer is built on first use and then kept, so all figures
// concern the same bytes. The forced choice outlives the call that makes it, so the memory runs
// put it back to best before they return, and the file run is not tied to an earlier choice.
constexpr size_t kSize = size_t(256) << 20;

const std::vector<unsigned char>& input() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(kSize);
    uint32_t x = 0x12345678u;
    for (auto& b : d) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<unsigned char>(x >> 24);
    }
    return d;
  }();
  return data;
}

void hash_memory(benchmark::State& state, mvl::update::Sha256Path path) {
  const auto& data = input();
  // A missing path does not skip the run; the label marks that the figure belongs to another one.
  if (!mvl::update::sha256_path_available(path)) state.SetLabel("not on this CPU: the best path it has");
  mvl::update::sha256_force_path(path);
  // A SHA-256 digest is 32 bytes: 64 hex digits and a terminator.
  char out[65];
  for (auto _ : state) {
    mvl_sha256_hex(data.data(), data.size(), out);
    benchmark::DoNotOptimize(out);
  }
  mvl::update::sha256_force_path(mvl::update::Sha256Path::best);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_Sha256Memory256MiB(benchmark::State& state) { hash_memory(state, mvl::update::Sha256Path::extensions); }
BENCHMARK(BM_Sha256Memory256MiB)->Unit(benchmark::kMillisecond);

// Without the SHA extensions: AVX2 and BMI2, then plain scalar code.
void BM_Sha256Memory256MiBVector(benchmark::State& state) { hash_memory(state, mvl::update::Sha256Path::vector); }
BENCHMARK(BM_Sha256Memory256MiBVector)->Unit(benchmark::kMillisecond);

void BM_Sha256Memory256MiBPortable(benchmark::State& state) {
  hash_memory(state, mvl::update::Sha256Path::portable);
}
BENCHMARK(BM_Sha256Memory256MiBPortable)->Unit(benchmark::kMillisecond);

void BM_Sha256File256MiB(benchmark::State& state) {
  const auto& data = input();
  // A writable array, because mkstemp replaces the six X's in place; afterwards path names the
  // real file for hashing and removal.
  char path[] = "/tmp/mvl-bench-sha-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    state.SkipWithError("cannot write the input file");
    return;
  }
  close(fd);
  char out[65];
  for (auto _ : state) {
    if (mvl_sha256_file(path, out) != 0) state.SkipWithError("cannot hash the file");
    benchmark::DoNotOptimize(out);
  }
  std::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Sha256File256MiB)->Unit(benchmark::kMillisecond);

}  // namespace
