// Error codes and their texts, the two report channels, and the allocation
// hooks.
#include "physics/core/CoreErrors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "physics/core/CoreInternal.h"
#include "physics/core/CoreMemory.h"
#include "tests/physics/stderr_capture.h"

using namespace Qorvik;
using physics_test::StderrCapture;

TEST(PhysicsErrors, CodeTexts) {
  struct Case {
    uint32_t code;
    const char* text;
  };
  // Code 11 is the first one past the table and 0xFFFFFFFF the largest possible. Both must reach
  // the fallback text instead of indexing beyond the known entries.
  const Case cases[] = {
      {0, "kein Fehler"},          {1, "ungueltiges Argument"},
      {2, "Speicher erschoepft"},  {3, "degenerierte Geometrie"},
      {4, "Form ist nicht konvex"}, {5, "zu viele Punkte"},
      {6, "Iterationslimit erreicht"}, {7, "nicht unterstuetzt"},
      {8, "Versionskonflikt"},     {9, "beschaedigte Daten"},
      {10, "ausserhalb des gueltigen Bereichs"}, {11, "unbekannt"},
      {0xFFFFFFFFu, "unbekannt"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ErrorString(EError(c.code)), c.text) << c.code;
  EXPECT_STREQ(ErrorCategoryString(EErrorCategory::InvalidParameter), "InvalidParameter");
  EXPECT_STREQ(ErrorCategoryString(EErrorCategory::DebugWarning), "DebugWarning");
  EXPECT_STREQ(ErrorCategoryString(EErrorCategory::PerformanceWarning), "PerformanceWarning");
  // Category 3 is one past the last valid value, 2.
  EXPECT_STREQ(ErrorCategoryString(EErrorCategory(3)), "Unknown");
}

TEST(PhysicsErrors, ResultCarriesValueOrCodeAndMessage) {
  Result<int> r;
  r.Set(42);
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.Get(), 42);
  EXPECT_STREQ(r.GetMessage(), "");
  r.SetError(EError::NotConvex, "Huelle ist flach");
  EXPECT_TRUE(r.HasError());
  // Setting an error also resets the value, so the earlier 42 cannot be read by a caller who skips
  // the check.
  EXPECT_EQ(r.Get(), 0);
  EXPECT_EQ(r.GetError(), EError::NotConvex);
  EXPECT_STREQ(r.GetMessage(), "Huelle ist flach");
  // The previous error's message must not linger: with no text given, GetMessage falls back to the
  // text of the new code.
  r.SetError(EError::TooManyPoints);  // no text of its own: the code's
  EXPECT_STREQ(r.GetMessage(), "zu viele Punkte");
}

TEST(PhysicsErrors, DefaultPrintersWriteTheirLines) {
  StderrCapture capture;
  DefaultErrorCallback(EError(3), "x");
  DefaultErrorCallback(EError::CorruptData, nullptr);
  EXPECT_TRUE(DefaultAssertFailed("a==b", nullptr, "f.cpp", 7));
  DefaultAssertFailed("n>0", "leer", "g.cpp", 12);
  // A null message prints as empty but keeps the separating space, so the second and third lines
  // end in a blank. The comparison is exact, down to that blank and the line breaks.
  EXPECT_EQ(capture.Take(),
            "[QORVIK ERROR] degenerierte Geometrie: x\n"
            "[QORVIK ERROR] beschaedigte Daten: \n"
            "[QORVIK ASSERT] f.cpp:7 : (a==b) \n"
            "[QORVIK ASSERT] g.cpp:12 : (n>0) leer\n");
}

namespace {
struct Seen {
  uint32_t code = 0;
  std::string text;
  int calls = 0;
};
// This has to be global because the coded callback takes just a code and a message, with no user
// pointer to carry state.
Seen gSeen;
void Record(EError code, const char* message) {
  gSeen.code = static_cast<uint32_t>(code);
  // Copies the text, so the test can compare it after the report call has returned.
  gSeen.text = message;
  ++gSeen.calls;
}
void RecordCategory(EErrorCategory category, const char* message, void* user) {
  // The registered user pointer comes back here, which lets the categorised channel record into a
  // test's local object.
  auto* seen = static_cast<Seen*>(user);
  seen->code = static_cast<uint32_t>(category);
  seen->text = message;
  ++seen->calls;
}
}  // namespace

TEST(PhysicsErrors, CodedChannelGoesToTheReplaceableCallback) {
  // The callback is shared by the whole process, so it is saved here and put back at the end. The
  // checks between are EXPECT, which carry on after a failure, so the restore is still reached.
  const ErrorCallback saved = gErrorCallback;
  gErrorCallback = Record;
  gSeen = {};
  ReportError(EError::OutOfRange, "Index 9");
  EXPECT_EQ(gSeen.code, 10u);
  EXPECT_EQ(gSeen.text, "Index 9");
  // Switched off: nothing printed, nothing called.
  gErrorCallback = nullptr;
  StderrCapture capture;
  ReportError(EError::OutOfRange, "still");
  EXPECT_EQ(capture.Take(), "");
  // Still one call, from the first report: the null callback silences the channel rather than
  // falling back to the default printer.
  EXPECT_EQ(gSeen.calls, 1);
  gErrorCallback = saved;
}

TEST(PhysicsErrors, CategorisedChannelCountsAndFormats) {
  // The counters are process-wide, so reports from tests that ran earlier must be dropped before
  // exact counts make sense.
  ResetErrorCounts();
  SetErrorCallback(nullptr, nullptr);
  // No callback: counted, never formatted nor printed.
  StderrCapture capture;
  for (int i = 0; i < 3; ++i) ReportError(EErrorCategory::PerformanceWarning, "%d Paare", i);
  // Category 7 has no counter. The report is ignored, and asking for the count of an invalid
  // category gives 0.
  ReportError(EErrorCategory(7), "not counted");
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(GetErrorCount(EErrorCategory::PerformanceWarning), 3u);
  EXPECT_EQ(GetErrorCount(EErrorCategory::InvalidParameter), 0u);
  EXPECT_EQ(GetErrorCount(EErrorCategory(3)), 0u);

  Seen seen;
  SetErrorCallback(RecordCategory, &seen);
  EXPECT_EQ(GetErrorCallback(), RecordCategory);
  ReportError(EErrorCategory::InvalidParameter, "Koerper %u: Masse %.1f", 4u, -1.5);
  EXPECT_EQ(seen.code, 0u);
  EXPECT_EQ(seen.text, "Koerper 4: Masse -1.5");
  // A 600-character report arrives cut to 511.
  const std::string longText(600, 'q');
  ReportError(EErrorCategory::DebugWarning, "%s", longText.c_str());
  EXPECT_EQ(seen.text, longText.substr(0, 511));
  // The cut report still counts once.
  EXPECT_EQ(GetErrorCount(EErrorCategory::DebugWarning), 1u);

  ResetErrorCounts();
  for (uint8_t c = 0; c < 3; ++c) EXPECT_EQ(GetErrorCount(EErrorCategory(c)), 0u);
  // `seen` is a local, so the callback must be removed before the test returns, or a later report
  // would write through a dangling pointer. The user pointer is cleared along with it.
  SetErrorCallback(nullptr, nullptr);
  EXPECT_EQ(gErrorUser, nullptr);
}

TEST(PhysicsAllocation, AlignedRequests) {
  struct Case {
    size_t size, alignment, bytes, align;
  };
  // The size is rounded up to a multiple of the requested alignment, and the alignment is then
  // raised to at least 8. So 10 at 4 gives 12 bytes, not 16, though aligned to 8; 65 at 32 gives
  // 96, and size 0 stays 0.
  const Case cases[] = {
      {10, 64, 64, 64}, {10, 4, 12, 8}, {64, 64, 64, 64}, {0, 16, 0, 16}, {65, 32, 96, 32}, {1, 1, 1, 8},
  };
  for (const Case& c : cases) {
    size_t bytes = 0, align = 0;
    ASSERT_TRUE(detail::AlignedRequestOf(c.size, c.alignment, bytes, align)) << c.size << "/" << c.alignment;
    EXPECT_EQ(bytes, c.bytes) << c.size << "/" << c.alignment;
    EXPECT_EQ(align, c.align) << c.size << "/" << c.alignment;
  }
  size_t bytes, align;
  // An alignment of zero has no multiples to round to, so it is refused.
  EXPECT_FALSE(detail::AlignedRequestOf(10, 0, bytes, align));
  // Rounding SIZE_MAX up would wrap to a tiny block: refused.
  EXPECT_FALSE(detail::AlignedRequestOf(SIZE_MAX - 2, 64, bytes, align));
  // The allocator passes the refusal on as a null pointer.
  EXPECT_EQ(DefaultAlignedAllocate(SIZE_MAX - 2, 64), nullptr);
}

TEST(PhysicsAllocation, DefaultHooksCountTheirAllocations) {
  RegisterDefaultAllocator();
  ResetAllocationCount();
  void* a = Allocate(24);
  void* b = AlignedAllocate(10, 64);
  void* c = AlignedAllocate(10, 4);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
  // Four was requested, but the minimum of 8 applies to the real block too.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 8, 0u);
  EXPECT_EQ(GetAllocationCount(), 3u);
  Free(a);
  AlignedFree(b);
  AlignedFree(c);
  // The counter tallies allocations made, not blocks alive, so freeing does not lower it.
  EXPECT_EQ(GetAllocationCount(), 3u);
  ResetAllocationCount();
  EXPECT_EQ(GetAllocationCount(), 0u);
}

namespace {
int gCustomCalls = 0;
void* CustomAllocate(size_t size) {
  ++gCustomCalls;
  // Forwards to the default, so the block can be released by DefaultFree, which the test registers
  // beside it.
  return DefaultAllocate(size);
}
void* CustomAlignedAllocate(size_t size, size_t alignment) {
  ++gCustomCalls;
  return DefaultAlignedAllocate(size, alignment);
}
}  // namespace

TEST(PhysicsAllocation, CustomHooksReplaceAllFour) {
  RegisterCustomAllocator(CustomAllocate, DefaultFree, CustomAlignedAllocate, DefaultAlignedFree);
  gCustomCalls = 0;
  Free(Allocate(8));
  AlignedFree(AlignedAllocate(8, 32));
  // One plain and one aligned allocation. The frees go to the default hooks and do not count.
  EXPECT_EQ(gCustomCalls, 2);
  // The hooks are global function pointers, so the defaults must return before other tests
  // allocate. The comparisons below check one plain and one aligned hook.
  RegisterDefaultAllocator();
  EXPECT_EQ(Allocate, &DefaultAllocate);
  EXPECT_EQ(AlignedFree, &DefaultAlignedFree);
}
