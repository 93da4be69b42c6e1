// Linked into every Windows test program: an exception that nothing handles,
// on any thread, ends the program at once with a line that names it and a
// status that is not 0. Left to the system, Wine starts its debugger, which
// waits on a crash dialog on the test display for ever, or, told to show
// none, ends the program with status 0: a worker thread that crashed looked
// like a hang, or like a pass.
#include <windows.h>

namespace {

// No C runtime here: the thread that crashed may hold its locks.
void WriteText(HANDLE out, const char* text) {
  DWORD length = 0;
  while (text[length] != '\0') ++length;
  DWORD written = 0;
  WriteFile(out, text, length, &written, nullptr);
}

void WriteHex(HANDLE out, unsigned long long value, int digits) {
  char text[17];
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 0xF];
  text[digits] = '\0';
  WriteText(out, text);
}

LONG WINAPI ReportAndEnd(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  const HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    WriteText(out, "\nunhandled exception 0x");
    WriteHex(out, code, 8);
    WriteText(out, " at 0x");
    WriteHex(out, reinterpret_cast<unsigned long long>(info->ExceptionRecord->ExceptionAddress), 16);
    WriteText(out, " in thread 0x");
    WriteHex(out, GetCurrentThreadId(), 8);
    WriteText(out, "\n");
  }
  // Wine hands the low byte on as the exit status: never let it be 0.
  TerminateProcess(GetCurrentProcess(), (code & 0xFF) != 0 ? code : 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

struct Install {
  Install() { SetUnhandledExceptionFilter(ReportAndEnd); }
} gInstall;

}  // namespace
