// Profiler samples, counters, the island histogram, the Chrome trace writer
// and the determinism log.
#include "physics/core/CoreProfiler.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <mutex>

namespace Qorvik {

namespace {

std::mutex sProfMutex;
uint64_t sProfStart = 0;  // guarded by sProfMutex
std::vector<ProfileSample> sSamples;
// The open samples of this thread: the first kMaxOpenSamples of them are
// kept, deeper ones only counted, so every End still closes its own Begin.
// Plain arrays and counts: a thread_local object with a destructor (a
// vector) is destroyed, on the Windows runtime, after the thread's
// thread-local storage was freed, so a thread that had recorded worked on
// freed memory as it ended.
constexpr uint32_t kMaxOpenSamples = 64;
thread_local ProfileSample tStack[kMaxOpenSamples];
thread_local uint32_t tOpen = 0;  // samples open on this thread, kept or not
thread_local uint32_t tThreadId = 0xFFFFFFFFu;
std::atomic<uint32_t> sThreadCounter{0};

constexpr uint32_t kCounterCount = 8;
std::atomic<uint64_t> sCounters[kCounterCount];

std::mutex sHistMutex;
std::vector<uint32_t> sIslandHistogram;

}  // namespace

std::atomic<bool> Profiler::sRunning{false};
FILE* DetLog::sFile = nullptr;
uint32_t DetLog::sTick = 0;

uint64_t Profiler::NowNS() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void Profiler::Start() {
  {
    std::lock_guard<std::mutex> lock(sProfMutex);
    sSamples.clear();
    sProfStart = NowNS();
  }
  sRunning.store(true, std::memory_order_release);
}

void Profiler::Stop() { sRunning.store(false, std::memory_order_release); }

void Profiler::Clear() {
  std::lock_guard<std::mutex> lock(sProfMutex);
  sSamples.clear();
}

const std::vector<ProfileSample>& Profiler::GetSamples() { return sSamples; }

void Profiler::Begin(const char* name) {
  if (!IsRunning()) return;
  if (tThreadId == 0xFFFFFFFFu) tThreadId = sThreadCounter.fetch_add(1, std::memory_order_relaxed);
  if (tOpen < kMaxOpenSamples) tStack[tOpen] = {name, NowNS(), 0, tThreadId, tOpen};
  ++tOpen;
}

void Profiler::End() {
  if (!IsRunning() || tOpen == 0) return;
  --tOpen;
  if (tOpen >= kMaxOpenSamples) return;
  ProfileSample sample = tStack[tOpen];
  sample.end = NowNS();
  std::lock_guard<std::mutex> lock(sProfMutex);
  // Begun before the current Start: its time stamp would come out negative.
  if (sample.start < sProfStart) return;
  sSamples.push_back(sample);
}

void Profiler::SetCounter(ECounter counter, uint64_t value) {
  if (counter < kCounterCount) sCounters[counter].store(value, std::memory_order_relaxed);
}

void Profiler::AddCounter(ECounter counter, uint64_t value) {
  if (counter < kCounterCount) sCounters[counter].fetch_add(value, std::memory_order_relaxed);
}

uint64_t Profiler::GetCounter(ECounter counter) {
  return counter < kCounterCount ? sCounters[counter].load(std::memory_order_relaxed) : 0;
}

const char* Profiler::CounterName(ECounter counter) {
  static const char* const kNames[kCounterCount] = {"ActiveBodies",     "Manifolds", "ContactPoints", "SolverIterations",
                                                    "CCDHits",          "Allocations", "Islands",     "LargestIsland"};
  return counter < kCounterCount ? kNames[counter] : "?";
}

void Profiler::ResetCounters() {
  for (auto& counter : sCounters) counter.store(0, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(sHistMutex);
  sIslandHistogram.clear();
}

void Profiler::AddIslandSize(uint32_t size) {
  const uint32_t bucket = size == 0 ? 0 : static_cast<uint32_t>(std::bit_width(size)) - 1;  // at most 31
  std::lock_guard<std::mutex> lock(sHistMutex);
  if (sIslandHistogram.size() < bucket + 1) sIslandHistogram.resize(bucket + 1, 0);
  ++sIslandHistogram[bucket];
}

const std::vector<uint32_t>& Profiler::GetIslandHistogram() { return sIslandHistogram; }

bool Profiler::DumpChromeTrace(const char* path) {
  FILE* file = std::fopen(path, "wb");  // LF lines on every system
  if (!file) return false;
  std::fputs("{\"traceEvents\":[\n", file);
  {
    std::lock_guard<std::mutex> lock(sProfMutex);
    std::vector<ProfileSample> samples = sSamples;
    std::stable_sort(samples.begin(), samples.end(), [](const ProfileSample& a, const ProfileSample& b) {
      return a.start != b.start ? a.start < b.start : a.threadId < b.threadId;
    });
    for (size_t i = 0; i < samples.size(); ++i) {
      const ProfileSample& s = samples[i];
      std::fprintf(file, "%s{\"name\":\"%s\",\"cat\":\"qorvik\",\"ph\":\"X\",\"pid\":1,\"tid\":%u,\"ts\":%.3f,\"dur\":%.3f}",
                   i ? ",\n" : "", s.name, s.threadId, double(s.start - sProfStart) / 1000.0,
                   double(s.end - s.start) / 1000.0);
    }
  }
  std::fputs("\n]}\n", file);
  return std::fclose(file) == 0;
}

bool DetLog::Open(const char* path) {
  Close();
  sFile = std::fopen(path, "wb");  // LF lines on every system, as the logs are compared byte for byte
  return sFile != nullptr;
}

void DetLog::Close() {
  if (sFile) std::fclose(sFile);
  sFile = nullptr;
}

void DetLog::Log(const char* tag, uint32_t id, const float* values, uint32_t count) {
  if (!sFile) return;
  std::fprintf(sFile, "t=%u %s %u", sTick, tag, id);
  for (uint32_t i = 0; i < count; ++i) std::fprintf(sFile, " %08" PRIx32, std::bit_cast<uint32_t>(values[i]));
  std::fputc('\n', sFile);
}

void DetLog::LogU64(const char* tag, uint32_t id, uint64_t value) {
  if (!sFile) return;
  std::fprintf(sFile, "t=%u %s %u %016llx\n", sTick, tag, id, static_cast<unsigned long long>(value));
}

}  // namespace Qorvik
