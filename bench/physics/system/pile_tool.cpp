// The pile tool: steps the falling box pile with Update at 60 Hz and prints
// the world's state hash at chosen steps and the step times, so that two
// processes (or two thread counts) can be compared by their hash lines and
// a person can read the cost of a step.
//
//   physics_pile_tool [--threads N] [--steps S] [--size X Y Z] [--hash-at A,B,...] [--times]
//
// --threads 0 steps without a job system, 1 with the single-threaded one,
// N > 1 with a pool of N - 1 workers beside the calling thread (default 0).
// --steps is the number of Update(1/60, 1) calls (default 300); --size the
// pile in boxes along x, up and along z (default 10 10 10); --hash-at the
// steps after which the hash is printed (default 100,300); --times prints
// every step's time. Output, one record per line:
//   pile <X>x<Y>x<Z> bodies <n> threads <N> steps <S>
//   hash <step> <16 hex digits>
//   step <step> <milliseconds>                      (with --times)
//   time median <ms> max <ms> total <ms>
// The hash lines depend only on the inputs, never on the thread count or
// the machine; the other lines are timings. Exit status 2 on bad arguments.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "physics/core/CoreStreams.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/system/box_pile.h"

namespace {

struct Options {
  uint32_t threads = 0;
  uint32_t steps = 300;
  uint32_t size[3] = {10, 10, 10};
  std::vector<uint32_t> hashAt = {100, 300};
  bool times = false;
};

bool ParseU32(const char* text, uint32_t max, uint32_t& out) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-' || value > max) return false;
  out = uint32_t(value);
  return true;
}

bool ParseList(const char* text, std::vector<uint32_t>& out) {
  out.clear();
  std::string all(text);
  size_t begin = 0;
  while (begin <= all.size()) {
    const size_t comma = std::min(all.find(',', begin), all.size());
    uint32_t value = 0;
    if (!ParseU32(all.substr(begin, comma - begin).c_str(), 1u << 30, value)) return false;
    out.push_back(value);
    begin = comma + 1;
  }
  return !out.empty();
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (std::strcmp(a, "--threads") == 0) {
      if ((v = next()) == nullptr || !ParseU32(v, 256, o.threads)) return false;
    } else if (std::strcmp(a, "--steps") == 0) {
      if ((v = next()) == nullptr || !ParseU32(v, 1u << 24, o.steps)) return false;
    } else if (std::strcmp(a, "--size") == 0) {
      for (uint32_t& n : o.size)
        if ((v = next()) == nullptr || !ParseU32(v, 64, n) || n == 0) return false;
    } else if (std::strcmp(a, "--hash-at") == 0) {
      if ((v = next()) == nullptr || !ParseList(v, o.hashAt)) return false;
    } else if (std::strcmp(a, "--times") == 0) {
      o.times = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Qorvik;
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: %s [--threads N] [--steps S] [--size X Y Z] [--hash-at A,B,...] [--times]\n",
                 argv[0]);
    return 2;
  }
  std::unique_ptr<JobSystem> jobs;
  if (o.threads == 1)
    jobs = std::make_unique<JobSystemSingleThreaded>();
  else if (o.threads > 1)
    jobs = std::make_unique<JobSystemThreadPool>(o.threads - 1);

  const uint32_t boxes = o.size[0] * o.size[1] * o.size[2];
  PhysicsSystem world;
  world.Init(boxes + 1, nullptr, nullptr);
  physics_test::BuildFallingPile(world, o.size[0], o.size[1], o.size[2]);
  TempAllocatorImpl temp(32u << 20);
  std::printf("pile %ux%ux%u bodies %u threads %u steps %u\n", o.size[0], o.size[1], o.size[2], boxes + 1, o.threads,
              o.steps);

  std::vector<double> ms;
  ms.reserve(o.steps);
  for (uint32_t step = 1; step <= o.steps; ++step) {
    const auto t0 = std::chrono::steady_clock::now();
    world.Update(1.0f / 60.0f, 1, &temp, jobs.get());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (o.times) std::printf("step %u %.3f\n", step, ms.back());
    if (std::find(o.hashAt.begin(), o.hashAt.end(), step) != o.hashAt.end())
      std::printf("hash %u %016" PRIx64 "\n", step, world.GetStateHash());
  }
  if (!ms.empty()) {
    double total = 0.0;
    for (double m : ms) total += m;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("time median %.3f max %.3f total %.3f\n", sorted[sorted.size() / 2], sorted.back(), total);
  }
  return 0;
}
