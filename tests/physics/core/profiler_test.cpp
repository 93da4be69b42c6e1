// Profiler, counters and the determinism log; also run under ThreadSanitizer.
#include "physics/core/CoreProfiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

using namespace Qorvik;

namespace {

// Waits for the steady clock to move on, so that two events are ordered.
void Tick() {
  const uint64_t t = Profiler::NowNS();
  while (Profiler::NowNS() == t) {
  }
}

}  // namespace

TEST(PhysicsProfiler, RecordsOnlyWhileRunning) {
  Profiler::Stop();
  Profiler::Clear();
  Profiler::Begin("off");
  Profiler::End();
  Profiler::Start();
  EXPECT_TRUE(Profiler::GetSamples().empty());
  Profiler::End();  // no matching Begin: ignored
  EXPECT_TRUE(Profiler::GetSamples().empty());
  Profiler::Stop();
}

TEST(PhysicsProfiler, NestedSamplesAppendAtTheirEnd) {
  Profiler::Start();
  Profiler::Begin("outer");
  Profiler::Begin("inner");
  Profiler::End();
  Profiler::End();
  Profiler::Stop();
  const auto& s = Profiler::GetSamples();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_STREQ(s[0].name, "inner");
  EXPECT_EQ(s[0].depth, 1u);
  EXPECT_STREQ(s[1].name, "outer");
  EXPECT_EQ(s[1].depth, 0u);
  EXPECT_EQ(s[0].threadId, s[1].threadId);
  EXPECT_LE(s[1].start, s[0].start);
  EXPECT_GE(s[1].end, s[0].end);
  EXPECT_GE(s[0].end, s[0].start);
}

// Mended: a sample begun before the current Start ended with a start time
// before it, and its trace time stamp wrapped to an enormous value.
TEST(PhysicsProfiler, SampleFromBeforeStartIsDropped) {
  Profiler::Start();
  Profiler::Begin("stale");
  Tick();
  Profiler::Start();  // discards earlier samples, restarts the clock
  Profiler::Begin("fresh");
  Profiler::End();
  Profiler::End();  // closes "stale"
  Profiler::Stop();
  const auto& s = Profiler::GetSamples();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_STREQ(s[0].name, "fresh");
}

// A thread's open samples sit in a fixed array (a vector held per thread
// was destroyed on the Windows runtime after its storage was freed): of
// samples nested deeper than 64 only the outer 64 are kept, and each End
// still closes its own Begin, so the next sample is at depth 0 again.
TEST(PhysicsProfiler, SamplesNestedPast64AreCountedNotKept) {
  Profiler::Start();
  for (int i = 0; i < 70; ++i) Profiler::Begin("deep");
  for (int i = 0; i < 70; ++i) Profiler::End();
  Profiler::Begin("after");
  Profiler::End();
  Profiler::Stop();
  const auto& s = Profiler::GetSamples();
  ASSERT_EQ(s.size(), 65u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(s[i].depth, 63 - i) << i;
  EXPECT_STREQ(s[64].name, "after");
  EXPECT_EQ(s[64].depth, 0u);
}

TEST(PhysicsProfiler, ThreadsAreNumberedByTheirFirstSample) {
  Profiler::Start();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        ProfileScope scope("work");
      }
    });
  }
  for (auto& t : threads) t.join();
  Profiler::Stop();
  const auto& s = Profiler::GetSamples();
  ASSERT_EQ(s.size(), 200u);
  std::vector<uint32_t> perThread;
  for (const auto& sample : s) {
    if (std::find(perThread.begin(), perThread.end(), sample.threadId) == perThread.end())
      perThread.push_back(sample.threadId);
  }
  EXPECT_EQ(perThread.size(), 4u);
}

TEST(PhysicsProfiler, Counters) {
  Profiler::ResetCounters();
  Profiler::SetCounter(Profiler::Manifolds, 12);
  Profiler::AddCounter(Profiler::Manifolds, 3);
  Profiler::AddCounter(Profiler::LargestIsland, 7);
  Profiler::AddCounter(Profiler::ECounter(8), 1);
  Profiler::SetCounter(Profiler::ECounter(9), 1);
  EXPECT_EQ(Profiler::GetCounter(Profiler::Manifolds), 15u);
  EXPECT_EQ(Profiler::GetCounter(Profiler::LargestIsland), 7u);
  EXPECT_EQ(Profiler::GetCounter(Profiler::ECounter(8)), 0u);
  const char* names[] = {"ActiveBodies", "Manifolds", "ContactPoints", "SolverIterations",
                         "CCDHits",      "Allocations", "Islands",    "LargestIsland"};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_STREQ(Profiler::CounterName(Profiler::ECounter(i)), names[i]);
  EXPECT_STREQ(Profiler::CounterName(Profiler::ECounter(8)), "?");
  // Counters count whether or not the profiler runs, from several threads.
  Profiler::Stop();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) Profiler::AddCounter(Profiler::ContactPoints, 2);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Profiler::GetCounter(Profiler::ContactPoints), 8000u);
  Profiler::ResetCounters();
  EXPECT_EQ(Profiler::GetCounter(Profiler::Manifolds), 0u);
}

TEST(PhysicsProfiler, IslandHistogram) {
  Profiler::ResetCounters();
  Profiler::AddIslandSize(0);
  Profiler::AddIslandSize(1);
  Profiler::AddIslandSize(5);
  EXPECT_EQ(Profiler::GetIslandHistogram(), (std::vector<uint32_t>{2, 0, 1}));
  Profiler::AddIslandSize(0xFFFFFFFFu);
  const auto& h = Profiler::GetIslandHistogram();
  ASSERT_EQ(h.size(), 32u);
  EXPECT_EQ(h[31], 1u);
  EXPECT_EQ(h[30], 0u);
  Profiler::ResetCounters();
  EXPECT_TRUE(Profiler::GetIslandHistogram().empty());
}

TEST(PhysicsProfiler, ChromeTrace) {
  mvl_test::TempDir dir;
  Profiler::Start();
  Profiler::Stop();
  const std::string empty = dir.file("empty.json");
  ASSERT_TRUE(Profiler::DumpChromeTrace(empty.c_str()));
  EXPECT_EQ(mvl_test::read_text(empty), "{\"traceEvents\":[\n\n]}\n");
  EXPECT_FALSE(Profiler::DumpChromeTrace(dir.file("missing/trace.json").c_str()));

  Profiler::Start();
  Profiler::Begin("Step");
  Tick();
  Profiler::Begin("Broad phase");
  Tick();
  Profiler::End();
  Profiler::End();
  Profiler::Stop();
  const std::string path = dir.file("trace.json");
  ASSERT_TRUE(Profiler::DumpChromeTrace(path.c_str()));
  const std::string text = mvl_test::read_text(path);
  // Sorted by start: the outer sample first although it ended last.
  const size_t step = text.find("{\"name\":\"Step\",\"cat\":\"qorvik\",\"ph\":\"X\",\"pid\":1,\"tid\":");
  const size_t broad = text.find("{\"name\":\"Broad phase\",\"cat\":\"qorvik\",\"ph\":\"X\",\"pid\":1,\"tid\":");
  ASSERT_NE(step, std::string::npos) << text;
  ASSERT_NE(broad, std::string::npos) << text;
  EXPECT_LT(step, broad);
  EXPECT_EQ(text.compare(0, 17, "{\"traceEvents\":[\n"), 0);
  EXPECT_NE(text.find("},\n{"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 5), "}\n]}\n");
  // Microseconds with three decimals; the first event starts at or after 0.
  unsigned tid = 0;
  double ts = -1, dur = -1;
  ASSERT_EQ(std::sscanf(text.c_str() + step, "{\"name\":\"Step\",\"cat\":\"qorvik\",\"ph\":\"X\",\"pid\":1,\"tid\":%u,\"ts\":%lf,\"dur\":%lf}", &tid, &ts, &dur), 3);
  EXPECT_GE(ts, 0.0);
  EXPECT_LT(ts, 1e7);
  EXPECT_GT(dur, 0.0);
}

// Threads ending samples while the trace is written wait for the dump.
TEST(PhysicsProfiler, DumpWhileThreadsRecord) {
  mvl_test::TempDir dir;
  Profiler::Start();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 300; ++i) {
        ProfileScope outer("outer");
        ProfileScope inner("inner");
      }
    });
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Profiler::DumpChromeTrace(dir.file("live.json").c_str()));
  for (auto& t : threads) t.join();
  Profiler::Stop();
  EXPECT_EQ(Profiler::GetSamples().size(), 1800u);
}

TEST(PhysicsDetLog, LinesKeyedByTheTick) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("det.txt");
  DetLog::Log("before", 1, nullptr, 0);  // closed: nothing
  ASSERT_TRUE(DetLog::Open(path.c_str()));
  ASSERT_NE(DetLog::sFile, nullptr);
  DetLog::sTick = 3;
  const float one = 1.0f;
  DetLog::Log("contact", 7, &one, 1);
  const float pose[3] = {-0.0f, 0.5f, -2.0f};
  DetLog::Log("pose", 12, pose, 3);
  DetLog::sTick = 0;
  DetLog::LogU64("tick", 0, 255);
  DetLog::Close();
  EXPECT_EQ(DetLog::sFile, nullptr);
  DetLog::Log("after", 1, &one, 1);
  EXPECT_EQ(mvl_test::read_text(path),
            "t=3 contact 7 3f800000\n"
            "t=3 pose 12 80000000 3f000000 c0000000\n"
            "t=0 tick 0 00000000000000ff\n");
  // Opening truncates; an unopenable path leaves the log closed.
  ASSERT_TRUE(DetLog::Open(path.c_str()));
  EXPECT_FALSE(DetLog::Open(dir.file("missing/det.txt").c_str()));
  EXPECT_EQ(DetLog::sFile, nullptr);
  EXPECT_EQ(mvl_test::read_text(path), "");
}
