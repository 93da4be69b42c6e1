// Qorvik's error reporting: the engine never throws and never aborts.
//
// Three ways out, all here. Factories return a Result: the value, or an
// EError code with a German message. Coded reports go to gErrorCallback
// (default: one line on standard error). Categorised reports are counted per
// category and, when a callback is installed with SetErrorCallback, formatted
// into 512 bytes and handed over with its user pointer; the flat interface
// bridges that channel to its own handler. gAssertFailed is a hook for builds
// with assertions. Reports may come from any thread, job workers included:
// counters are atomic, the callbacks are called on the reporting thread
// without a lock, and the hooks are installed while no step runs.
//
//   Result<Ref<Shape>> r = ConvexHullShape::sCreate(...);
//   if (r.HasError()) ReportError(r.GetError(), r.GetMessage());
//   ReportError(EErrorCategory::PerformanceWarning, "%u Paare", count);
//   uint32_t warnings = GetErrorCount(EErrorCategory::PerformanceWarning);
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace Qorvik {

enum class EError : uint32_t {
  None = 0,
  InvalidArgument = 1,
  OutOfMemory = 2,
  DegenerateGeometry = 3,
  NotConvex = 4,
  TooManyPoints = 5,
  IterationLimit = 6,
  Unsupported = 7,
  VersionConflict = 8,
  CorruptData = 9,
  OutOfRange = 10,
};

enum class EErrorCategory : uint8_t {
  InvalidParameter = 0,
  DebugWarning = 1,
  PerformanceWarning = 2,
};

// The German name of a code; "unbekannt" for values outside the table.
const char* ErrorString(EError code);
// "InvalidParameter", "DebugWarning", "PerformanceWarning", else "Unknown".
const char* ErrorCategoryString(EErrorCategory category);

// A creation result: the value on success (code 0, empty message), else a
// null value, the code and a static message that the result does not own.
template <class T>
class Result {
 public:
  Result() = default;

  void Set(T value) {
    mValue = std::move(value);
    mError = EError::None;
    mMessage = "";
  }
  // A null message stands for ErrorString(code).
  void SetError(EError code, const char* message = nullptr) {
    mValue = T();
    mError = code;
    mMessage = message ? message : ErrorString(code);
  }

  bool IsValid() const { return mError == EError::None; }
  bool HasError() const { return mError != EError::None; }
  const T& Get() const { return mValue; }
  EError GetError() const { return mError; }
  const char* GetMessage() const { return mMessage; }

 private:
  T mValue{};
  EError mError = EError::None;
  const char* mMessage = "";
};

using ErrorCallback = void (*)(EError code, const char* message);
using CategoryCallback = void (*)(EErrorCategory category, const char* message, void* user);
using AssertFailedFunction = bool (*)(const char* expression, const char* message, const char* file, uint32_t line);

// Receiver of coded reports; may be replaced, or null to drop them.
extern ErrorCallback gErrorCallback;
// Receiver of categorised reports and its user pointer, set together by
// SetErrorCallback.
extern CategoryCallback gCategoryCallback;
extern void* gErrorUser;
extern AssertFailedFunction gAssertFailed;
// Reports per category 0, 1, 2.
extern std::atomic<uint32_t> gErrorCounts[3];

// Hands the report to gErrorCallback when one is set.
void ReportError(EError code, const char* message);
// Writes "[QORVIK ERROR] <ErrorString(code)>: <message>\n" to standard error.
void DefaultErrorCallback(EError code, const char* message);

// Counts the report in its category (0 to 2) and, only when a callback is
// set, formats it (cut to 511 characters) and calls it.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((format(printf, 2, 3)))
#endif
void ReportError(EErrorCategory category, const char* format, ...);
// A null callback switches the channel off; the counters keep counting.
void SetErrorCallback(CategoryCallback callback, void* user);
CategoryCallback GetErrorCallback();
// The counter of categories 0 to 2, 0 for any other value.
uint32_t GetErrorCount(EErrorCategory category);
void ResetErrorCounts();

// Writes "[QORVIK ASSERT] file:line : (expression) message\n" to standard
// error, flushes it and returns true (break into the debugger).
bool DefaultAssertFailed(const char* expression, const char* message, const char* file, uint32_t line);

}  // namespace Qorvik
