// The global allocation functions of a test program that watches its
// largest allocation. They live in a file of their own: inlined into the
// code that allocates, GCC pairs the standard operator new it sees at the
// call with the free inside this delete and reports a mismatch that is not
// there.
#include "tests/render/largest_allocation.h"

#include <cstdlib>
#include <new>

namespace mvl_test {

bool g_watch_allocations = false;
size_t g_largest_allocation = 0;

}  // namespace mvl_test

void* operator new(size_t size) {
  if (mvl_test::g_watch_allocations && size > mvl_test::g_largest_allocation) mvl_test::g_largest_allocation = size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
