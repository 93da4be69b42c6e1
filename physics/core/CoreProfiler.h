// Qorvik's diagnostics: the profiler, its counters and the determinism log.
//
// Both are static and off until switched on; while off every recording call
// returns at once. The profiler records nested named samples per thread
// between Start and Stop (a sample is appended when it ends; of samples
// nested more than 64 deep on a thread only the outer 64 are kept) and writes
// them as a Chrome trace event file; its eight counters and the island-size
// histogram count whenever called. DetLog writes one line per logged value
// set, keyed by the step counter sTick, so two runs can be compared line by
// line to find where they part. Start, Stop and the log's Open and Close are
// for the thread that drives the world, outside a step; Begin, End, the
// counters and the histogram may be used from any thread. Log lines come only
// from the driving thread.
//
//   Profiler::Start();
//   { ProfileScope scope("Broad phase"); ... }
//   Profiler::Stop();  Profiler::DumpChromeTrace("step.json");
//   DetLog::Open("run-a.txt");  DetLog::Log("pose", id, values, 7);
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace Qorvik {

struct ProfileSample {
  const char* name;  // static text, not copied
  uint64_t start;    // steady clock, ns
  uint64_t end;      // 0 while open
  uint32_t threadId;
  uint32_t depth;    // samples open on the thread when this one began
};

class Profiler {
 public:
  enum ECounter : uint32_t {
    ActiveBodies = 0,
    Manifolds = 1,
    ContactPoints = 2,
    SolverIterations = 3,
    CCDHits = 4,
    Allocations = 5,
    Islands = 6,
    LargestIsland = 7,
  };

  static uint64_t NowNS();

  // Discards earlier samples and starts recording.
  static void Start();
  // Open samples stay on their threads' stacks.
  static void Stop();
  static void Clear();
  static bool IsRunning() { return sRunning.load(std::memory_order_acquire); }
  // Not guarded: read it while no thread records.
  static const std::vector<ProfileSample>& GetSamples();
  static void NextFrame() {}

  static void Begin(const char* name);
  // Closes the innermost sample on this thread; one begun before the current
  // Start is dropped.
  static void End();

  static void SetCounter(ECounter counter, uint64_t value);
  static void AddCounter(ECounter counter, uint64_t value);
  static uint64_t GetCounter(ECounter counter);
  static const char* CounterName(ECounter counter);
  // Zeroes the counters and empties the histogram.
  static void ResetCounters();

  // Counts one island in bucket floor(log2 size), capped at 31; size 0 in 0.
  static void AddIslandSize(uint32_t size);
  static const std::vector<uint32_t>& GetIslandHistogram();

  // False when the file cannot be opened.
  static bool DumpChromeTrace(const char* path);

  static std::atomic<bool> sRunning;
};

// Begin on construction, End on destruction.
class ProfileScope {
 public:
  explicit ProfileScope(const char* name) { Profiler::Begin(name); }
  ~ProfileScope() { Profiler::End(); }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;
};

class DetLog {
 public:
  // Closes an open log, then truncates and opens path; false (and no log)
  // when it cannot be opened.
  static bool Open(const char* path);
  static void Close();
  // "t=<tick> <tag> <id>" then " %08x" per float's bits, then a newline.
  static void Log(const char* tag, uint32_t id, const float* values, uint32_t count);
  // "t=<tick> <tag> <id> %016llx\n".
  static void LogU64(const char* tag, uint32_t id, uint64_t value);

  // The open log, or null; the step tests it before building log values.
  static FILE* sFile;
  // The step counter printed on every line; the physics step advances it.
  static uint32_t sTick;
};

}  // namespace Qorvik
