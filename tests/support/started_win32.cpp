// Linked into every Windows test program: the program says it has started by
// making the file its runner names (tools/wine-run.sh). Wine on a busy machine
// has now and then ended a test at once, before its program ran, with nothing
// to show why; the runner starts the program again only in that case, so a
// test that ran and failed is never run twice.
#include <windows.h>

namespace {

struct MarkStarted {
  MarkStarted() {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("MVL_WINE_STARTED", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    // The programs a test starts inherit the name: the first one makes it.
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
} gMarkStarted;

}  // namespace
