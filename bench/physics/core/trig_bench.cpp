// Nanoseconds per call of the engine's trigonometry beside the C library's
// float functions, over 1,024 varied arguments per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "physics/core/Trig.h"

namespace {

// Each benchmark hands a function and an argument range to a shared runner, which fills its
// argument arrays before the timed loop and then calls the function on 1,024 entries per
// iteration. Engine functions and their C library counterparts get the same range and the same
// generated values, so their times compare directly. The ranges stay where the functions are
// defined and finite.
constexpr int kArgs = 1024;

std::vector<float> Args(float lo, float hi) {
  std::vector<float> v(kArgs);
  // The fixed seed makes every call with the same range return the same values, in every run.
  uint32_t s = 12345;
  for (float& x : v) {
    // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
    s = s * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly, so dividing by 2^24 gives a fraction from 0 up to but
    // not including 1.
    x = lo + (hi - lo) * float(s >> 8) / 16777216.0f;
  }
  return v;
}

template <class Fn>
void Run1(benchmark::State& state, Fn fn, float lo, float hi) {
  const std::vector<float> args = Args(lo, hi);
  for (auto _ : state)
    for (float x : args) benchmark::DoNotOptimize(fn(x));
  // kIsRate divides the calls by elapsed seconds and kInvert flips that into seconds per call:
  // 1,000 iterations taking 5.12 ms give 5e-9, printed as 5n.
  state.counters["ns_per_call"] = benchmark::Counter(double(state.iterations()) * kArgs,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Fn>
void Run2(benchmark::State& state, Fn fn, float lo, float hi, float lo2, float hi2) {
  const std::vector<float> a = Args(lo, hi), b = Args(lo2, hi2);
  for (auto _ : state)
    for (int i = 0; i < kArgs; ++i) benchmark::DoNotOptimize(fn(a[i], b[i]));
  state.counters["ns_per_call"] = benchmark::Counter(double(state.iterations()) * kArgs,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Sin(benchmark::State& s) { Run1(s, Qorvik::Sin, -10.0f, 10.0f); }
// std::sin is overloaded, so Fn could not be deduced from its bare name; the lambda picks the
// float version.
void BM_sinf(benchmark::State& s) { Run1(s, [](float x) { return std::sin(x); }, -10.0f, 10.0f); }
void BM_SinCos(benchmark::State& s) {
  // Returning the sum keeps both outputs in use, at the price of one addition in the timing.
  Run1(s, [](float x) { float a, b; Qorvik::SinCos(x, a, b); return a + b; }, -10.0f, 10.0f);
}
// 1.5 stays just inside pi/2, about 1.571, where the tangent has its pole.
void BM_Tan(benchmark::State& s) { Run1(s, Qorvik::Tan, -1.5f, 1.5f); }
void BM_tanf(benchmark::State& s) { Run1(s, [](float x) { return std::tan(x); }, -1.5f, 1.5f); }
void BM_ATan(benchmark::State& s) { Run1(s, Qorvik::ATan, -10.0f, 10.0f); }
void BM_atanf(benchmark::State& s) { Run1(s, [](float x) { return std::atan(x); }, -10.0f, 10.0f); }
void BM_ATan2(benchmark::State& s) { Run2(s, Qorvik::ATan2, -10.0f, 10.0f, -10.0f, 10.0f); }
void BM_atan2f(benchmark::State& s) { Run2(s, [](float y, float x) { return std::atan2(y, x); }, -10.0f, 10.0f, -10.0f, 10.0f); }
void BM_ASin(benchmark::State& s) { Run1(s, Qorvik::ASin, -1.0f, 1.0f); }
void BM_ACos(benchmark::State& s) { Run1(s, Qorvik::ACos, -1.0f, 1.0f); }
// e^80 is about 5.5e34 and e^-80 about 1.8e-35, so results neither overflow nor become denormal.
void BM_Exp(benchmark::State& s) { Run1(s, Qorvik::Exp, -80.0f, 80.0f); }
void BM_expf(benchmark::State& s) { Run1(s, [](float x) { return std::exp(x); }, -80.0f, 80.0f); }
void BM_Log(benchmark::State& s) { Run1(s, Qorvik::Log, 1e-6f, 1e6f); }
void BM_logf(benchmark::State& s) { Run1(s, [](float x) { return std::log(x); }, 1e-6f, 1e6f); }
// Positive bases keep fractional exponents valid.
void BM_Pow(benchmark::State& s) { Run2(s, Qorvik::Pow, 0.01f, 10.0f, -4.0f, 4.0f); }
void BM_powf(benchmark::State& s) { Run2(s, [](float a, float b) { return std::pow(a, b); }, 0.01f, 10.0f, -4.0f, 4.0f); }

BENCHMARK(BM_Sin);
BENCHMARK(BM_sinf);
BENCHMARK(BM_SinCos);
BENCHMARK(BM_Tan);
BENCHMARK(BM_tanf);
BENCHMARK(BM_ATan);
BENCHMARK(BM_atanf);
BENCHMARK(BM_ATan2);
BENCHMARK(BM_atan2f);
BENCHMARK(BM_ASin);
BENCHMARK(BM_ACos);
BENCHMARK(BM_Exp);
BENCHMARK(BM_expf);
BENCHMARK(BM_Log);
BENCHMARK(BM_logf);
BENCHMARK(BM_Pow);
BENCHMARK(BM_powf);

}  // namespace
