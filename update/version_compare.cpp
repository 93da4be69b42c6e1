// Version texts compared as runs of decimal digits.
#include "update/mvl_update.h"

#include <cstring>

namespace {

// One component: the run of digits at `p` (none: the value 0). Compared as
// decimal numbers of any length, so long runs never overflow.
struct Component {
  const char* digits;  // first significant digit
  size_t length;       // significant digits (0 for the value 0)
};

Component read_component(const char*& p) {
  while (*p == '0') ++p;
  Component c{p, 0};
  while (p[c.length] >= '0' && p[c.length] <= '9') ++c.length;
  p += c.length;
  return c;
}

}  // namespace

int mvl_version_compare(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  while (*a || *b) {
    const Component ca = read_component(a);
    const Component cb = read_component(b);
    if (ca.length != cb.length) return ca.length < cb.length ? -1 : 1;
    const int d = std::memcmp(ca.digits, cb.digits, ca.length);
    if (d != 0) return d < 0 ? -1 : 1;
    if (*a) ++a;
    if (*b) ++b;
  }
  return 0;
}
