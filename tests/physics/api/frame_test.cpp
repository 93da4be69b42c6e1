// The frame: version check, error channel (last error per thread, plain
// handler, standard error, the core's bridge), the cut of long texts, the
// step guard's order and the exception wrapper.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "physics/api/QorInternal.h"
#include "physics/core/CoreErrors.h"
#include "tests/physics/api/qor_test_support.h"
#include "tests/physics/stderr_capture.h"

// Drives the C interface's framework functions and checks what each call leaves in three places:
// the installed handler, the calling thread's last error and standard error. Most tests create a
// Reports object first, which collects the plain handler's texts, then provoke a refusal and
// compare the collected text with qor_get_last_error(). The last error outlives successful calls,
// so tests that expect it empty clear it first. The later tests go below the public functions:
// they call the error formatter, the core's ReportError and the exception wrapper directly, and
// set the world's step flag by hand.
extern "C" int qor_c_header_check(void);

namespace {

using qor_test::Reports;
using qor_test::V;
using qor_test::World;

TEST(QorFrame, VersionWordsAcceptOnlyTheSameMajorAndMinor) {
  struct Case {
    uint32_t word;
    int accepted;
    const char* text;
  };
  // A word holds major, minor and patch as major * 0x10000 + minor * 0x100 + patch, so 0x10300
  // reads 1.3.0. 0x3FF is 0.3 with patch 255 and is accepted, which shows that the patch takes no
  // part in the check.
  const Case cases[] = {
      {0x300, 1, ""},
      {0x301, 1, ""},
      {0x3FF, 1, ""},
      {0x200, 0, "Versionskonflikt: Header 0.2.0, Bibliothek 0.3.0 \xE2\x80\x94 MAJOR muss uebereinstimmen"},
      {0x400, 0, "Versionskonflikt: Header 0.4.0, Bibliothek 0.3.0 \xE2\x80\x94 MAJOR muss uebereinstimmen"},
      {0x10300, 0, "Versionskonflikt: Header 1.3.0, Bibliothek 0.3.0 \xE2\x80\x94 MAJOR muss uebereinstimmen"},
  };
  Reports reports;
  for (const Case& c : cases) {
    // Without this, the text of a refused row would still be there for the next one. The accepted
    // rows expect "", meaning that nothing was reported.
    reports.clear();
    EXPECT_EQ(qor_init(c.word), c.accepted) << std::hex << c.word;
    EXPECT_EQ(reports.last(), c.text) << std::hex << c.word;
  }
  // A refused word after an accepted one leaves the interface usable.
  World w;
  EXPECT_NE(w.get(), nullptr);
}

TEST(QorFrame, VersionAndItsTextInOneBuffer) {
  EXPECT_EQ(qor_get_version(), 0x300u);
  EXPECT_EQ(qor_get_version(), QOR_VERSION);
  const char* a = qor_get_version_string();
  const char* b = qor_get_version_string();
  EXPECT_STREQ(a, "0.3.0");
  // This compares the two pointers, not the characters: both calls must return the same buffer.
  EXPECT_EQ(a, b);
}

TEST(QorFrame, HeaderCompilesAsC) { EXPECT_EQ(qor_c_header_check(), 1); }

TEST(QorFrame, WithoutHandlerTheTextGoesToStandardErrorAndStaysOnItsThread) {
  qor_set_error_handler(nullptr, nullptr);
  qor_clear_last_error();
  physics_test::StderrCapture capture;
  const qor_vec3 g = qor_world_get_gravity(nullptr);
  // Take the output before the first EXPECT, so that only what the interface printed is compared.
  // The printed form adds the "[qorvik] " prefix and a newline, which the stored last error lacks.
  const std::string printed = capture.Take();
  EXPECT_EQ(printed, "[qorvik] qor_world_get_gravity: NULL\n");
  EXPECT_STREQ(qor_get_last_error(), "qor_world_get_gravity: NULL");
  EXPECT_EQ(g.x, 0.0f);
  EXPECT_EQ(g.y, 0.0f);
  EXPECT_EQ(g.z, 0.0f);
  // The start value differs from "", so the check below passes only if the new thread really ran
  // and found its own last error empty.
  std::string other = "unread";
  std::thread([&] { other = qor_get_last_error(); }).join();
  EXPECT_EQ(other, "");
  qor_clear_last_error();
  EXPECT_STREQ(qor_get_last_error(), "");
}

TEST(QorFrame, PlainHandlerGetsTheTextAndNothingIsPrinted) {
  Reports reports;
  physics_test::StderrCapture capture;
  qor_world_step(nullptr, 0.1f, 1);
  EXPECT_EQ(capture.Take(), "");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports.last(), "qor_world_step: NULL-Welt");
  EXPECT_EQ(reports.last(), qor_get_last_error());
}

TEST(QorFrame, SuccessfulCallsKeepTheLastError) {
  Reports reports;
  World w;
  qor_world_set_gravity(nullptr, V(0, 0, 0));
  // Kept as a std::string, so the check at the end compares characters and does not depend on the
  // interface's buffer staying unchanged.
  const std::string refused = qor_get_last_error();
  EXPECT_EQ(refused, "qor_world_set_gravity: NULL-Welt");
  qor_world_set_gravity(w, V(0, -1, 0));
  EXPECT_EQ(qor_world_get_gravity(w).y, -1.0f);
  qor_world_step(w, 0.01f, 1);
  EXPECT_EQ(qor_get_last_error(), refused);
}

TEST(QorFrame, LongTextsAreCutTo511Characters) {
  Reports reports;
  const std::string outside(2000, 'x');
  // Outside text is an argument: a '%' in it is printed, not expanded.
  qor::Err(qor::text::kEngineMessage, "qor_test", ("%s%n" + outside).c_str());
  const std::string last = qor_get_last_error();
  // "qor_test: " takes 10 characters and "%s%n" another 4, so 497 of the 2000 x remain. The cut
  // applies to the whole text, prefix included, and the handler receives the same cut text as the
  // last error.
  EXPECT_EQ(last.size(), 511u);
  EXPECT_EQ(last.substr(0, 14), "qor_test: %s%n");
  EXPECT_EQ(reports.last(), last);
}

struct CategoryRecord {
  // A start value that differs from the expected category 2, so a handler that never ran cannot
  // pass the check.
  uint32_t category = 99;
  std::string text;
  int calls = 0;
};

TEST(QorFrame, CoreReportsReachTheCategoryHandlerUntilItIsRemoved) {
  Reports reports;
  CategoryRecord record;
  // The lambda captures nothing, so it converts to a plain C function pointer, and the record
  // reaches it through the user pointer. The record must therefore live until the handler is
  // removed below.
  qor_set_error_handler_ex(
      [](uint32_t category, const char* text, void* user) {
        auto* r = static_cast<CategoryRecord*>(user);
        r->category = category;
        r->text = text;
        ++r->calls;
      },
      &record);
  Qorvik::ReportError(Qorvik::EErrorCategory::PerformanceWarning, "%u Paare", 70u);
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(record.category, 2u);
  EXPECT_EQ(record.text, "70 Paare");
  EXPECT_STREQ(qor_get_last_error(), "70 Paare");
  // The bridge never uses the plain handler while a categorised one is set.
  EXPECT_EQ(reports.size(), 0u);

  qor_set_error_handler_ex(nullptr, nullptr);
  // "70 Paare" would otherwise still be the last error. Cleared, it shows that after the removal
  // the bridge neither calls the record nor writes a last error.
  qor_clear_last_error();
  Qorvik::ReportError(Qorvik::EErrorCategory::DebugWarning, "weg");
  EXPECT_EQ(record.calls, 1);
  EXPECT_STREQ(qor_get_last_error(), "");
}

// The order of every guarded function: null world, guard, then arguments.
// The guard's flag is set by hand here; the step sets it in the world suite.
TEST(QorFrame, GuardComesAfterTheNullWorldAndBeforeArguments) {
  Reports reports;
  World w;
  qor_world* world = w.get();
  // Taken before the flag is set, as the reference for the check after all the refused calls.
  const uint64_t hash = qor_world_get_state_hash(world);
  world->inStep = true;
  // The report must be the guard's, not one about the layers 40 and 50, which shows that the guard
  // answers first.
  qor_world_set_layer_collision(world, 40, 50, 0);
  EXPECT_EQ(reports.last(), "qor_world_set_layer_collision: waehrend qor_world_step() verboten (\xC2\xA7" "15.2)");
  EXPECT_EQ(qor_world_step(world, -1.0f, 1), 0u);
  EXPECT_EQ(reports.last(), "qor_world_step: rekursiver Aufruf");
  qor_world_set_gravity(nullptr, V(0, 0, 0));
  EXPECT_EQ(reports.last(), "qor_world_set_gravity: NULL-Welt");
  qor_world_destroy(world);
  EXPECT_EQ(reports.last(), "qor_world_destroy: waehrend qor_world_step() verboten (\xC2\xA7" "15.2)");
  // Reading the hash still works with the flag set. The equal value shows that the refused calls
  // changed nothing and that the refused destroy left the world in place.
  EXPECT_EQ(qor_world_get_state_hash(world), hash);
  // Reset before w goes out of scope, because destroying a world with the flag set is refused, as
  // just shown.
  world->inStep = false;
}

TEST(QorFrame, OutOfMemoryIsReportedWithTheNeutralValue) {
  Reports reports;
  // The second argument is what Call returns when the function throws; 7 cannot be confused with a
  // default zero. The lambda needs its written return type, since a body that only throws would be
  // deduced as void.
  EXPECT_EQ(qor::Call("qor_test", 7u, []() -> uint32_t { throw std::bad_alloc(); }), 7u);
  EXPECT_EQ(reports.last(), "qor_test: kein Speicher");
  // The form for functions without a result takes no fallback value. The exception must still end
  // inside Call, because it may not leave a C interface.
  qor::Call("qor_test2", [] { throw std::bad_alloc(); });
  EXPECT_EQ(reports.last(), "qor_test2: kein Speicher");
}

}  // namespace
