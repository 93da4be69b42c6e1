// The "new build" of the Windows end-to-end update test: when it starts it
// writes its own path and a line end to the file $MVL_UPDATE_MARKER names.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const char* marker = std::getenv("MVL_UPDATE_MARKER");
  if (marker == nullptr || *marker == '\0') return 64;
  char self[1024];
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return 65;
  std::FILE* f = std::fopen(marker, "wb");
  if (f == nullptr) return 66;
  std::fprintf(f, "%s\n", self);
  return std::fclose(f) == 0 ? 0 : 67;
}
