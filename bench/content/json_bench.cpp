// Parse and free speed of a large document shaped like a glTF file: long
// number arrays in accessor-like objects, and many small objects with string
// members.
#include "content/mvl_json.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

std::string make_document(size_t target_bytes) {
  std::string s = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[";
  size_t i = 0;
  while (s.size() < target_bytes / 2) {
    if (i) s += ',';
    s += "{\"name\":\"node_" + std::to_string(i) + "\",\"mesh\":" + std::to_string(i % 97) +
         ",\"translation\":[1.25,-3.5," + std::to_string(i) + ".0625],\"rotation\":[0,0,0,1]}";
    ++i;
  }
  s += "],\"data\":[";
  i = 0;
  while (s.size() < target_bytes) {
    if (i) s += ',';
    s += std::to_string(static_cast<double>(i) * 0.001953125 - 1000.0);
    ++i;
  }
  s += "]}";
  return s;
}

const std::string& document_20mib() {
  static const std::string text = make_document(20u << 20);
  return text;
}

// Parsing alone: each document is freed outside the timing.
void BM_ParseJson20MiB(benchmark::State& state) {
  const std::string& text = document_20mib();
  for (auto _ : state) {
    auto doc = std::make_unique<mvljson::Document>();
    std::string err;
    bool ok = doc->parse(text.data(), text.size(), &err);
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError(err.c_str());
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseJson20MiB)->Unit(benchmark::kMillisecond);

// Freeing a parsed 20 MiB document.
void BM_FreeJson20MiBDocument(benchmark::State& state) {
  const std::string& text = document_20mib();
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<mvljson::Document>();
    std::string err;
    if (!doc->parse(text.data(), text.size(), &err)) state.SkipWithError(err.c_str());
    state.ResumeTiming();
    doc.reset();
  }
}
// A fixed count: each freed document first takes a whole untimed parse.
BENCHMARK(BM_FreeJson20MiBDocument)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
