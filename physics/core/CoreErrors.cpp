// Error texts, the two report channels and the default assertion printer.
#include "physics/core/CoreErrors.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Qorvik {

namespace {
// Routes error reports to replaceable function pointers and turns codes and categories into text.
// The two ReportError overloads share no state: a coded report goes straight to gErrorCallback,
// while a categorised one passes its counter first and is formatted only if gCategoryCallback is
// set. Both default printers replace null texts with empty ones, since printf's %s needs a valid
// string.
const char* OrEmpty(const char* text) { return text ? text : ""; }
}  // namespace

ErrorCallback gErrorCallback = DefaultErrorCallback;
CategoryCallback gCategoryCallback = nullptr;
void* gErrorUser = nullptr;
AssertFailedFunction gAssertFailed = DefaultAssertFailed;
std::atomic<uint32_t> gErrorCounts[3];

const char* ErrorString(EError code) {
  // Indexed by the numeric value of EError, so the order here must follow the enum and a new code
  // needs its text at the same place.
  static const char* const kTexts[] = {
      "kein Fehler",
      "ungueltiges Argument",
      "Speicher erschoepft",
      "degenerierte Geometrie",
      "Form ist nicht konvex",
      "zu viele Punkte",
      "Iterationslimit erreicht",
      "nicht unterstuetzt",
      "Versionskonflikt",
      "beschaedigte Daten",
      "ausserhalb des gueltigen Bereichs",
  };
  const auto index = static_cast<uint32_t>(code);
  // With 11 texts, OutOfRange (10) picks the last one and a value of 11 falls through to
  // "unbekannt".
  return index < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[index] : "unbekannt";
}

const char* ErrorCategoryString(EErrorCategory category) {
  switch (category) {
    case EErrorCategory::InvalidParameter: return "InvalidParameter";
    case EErrorCategory::DebugWarning: return "DebugWarning";
    case EErrorCategory::PerformanceWarning: return "PerformanceWarning";
  }
  return "Unknown";
}

void ReportError(EError code, const char* message) {
  if (gErrorCallback) gErrorCallback(code, message);
}

void DefaultErrorCallback(EError code, const char* message) {
  std::fprintf(stderr, "[QORVIK ERROR] %s: %s\n", ErrorString(code), OrEmpty(message));
}

void ReportError(EErrorCategory category, const char* format, ...) {
  const auto index = static_cast<uint32_t>(category);
  // Counted before the callback test, so reports nobody receives still show up in GetErrorCount.
  if (index < 3) gErrorCounts[index].fetch_add(1, std::memory_order_relaxed);
  const CategoryCallback callback = gCategoryCallback;
  if (!callback) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  // A negative result means formatting failed and the buffer cannot be relied on; the callback
  // then gets an empty string.
  if (std::vsnprintf(buffer, sizeof(buffer), format, args) < 0) buffer[0] = '\0';
  va_end(args);
  callback(category, buffer, gErrorUser);
}

void SetErrorCallback(CategoryCallback callback, void* user) {
  gCategoryCallback = callback;
  gErrorUser = user;
}

CategoryCallback GetErrorCallback() { return gCategoryCallback; }

uint32_t GetErrorCount(EErrorCategory category) {
  const auto index = static_cast<uint32_t>(category);
  return index < 3 ? gErrorCounts[index].load(std::memory_order_relaxed) : 0;
}

void ResetErrorCounts() {
  // Each counter is cleared by itself, so a report arriving during the loop may survive or be
  // wiped.
  for (auto& count : gErrorCounts) count.store(0, std::memory_order_relaxed);
}

bool DefaultAssertFailed(const char* expression, const char* message, const char* file, uint32_t line) {
  std::fprintf(stderr, "[QORVIK ASSERT] %s:%u : (%s) %s\n", OrEmpty(file), line, OrEmpty(expression),
               OrEmpty(message));
  std::fflush(stderr);
  return true;
}

}  // namespace Qorvik
