// The global allocation functions of a test program that adds up what it
// allocates. In a file of their own: inlined into the allocating code, GCC
// pairs the standard operator new it sees with the free in this delete and
// warns of a mismatch that is not there.
#include "tests/physics/system/allocation_tally.h"

#include <cstdlib>
#include <new>

namespace physics_test {

bool g_tally_allocations = false;
size_t g_allocated_bytes = 0;

}  // namespace physics_test

// The nothrow form is replaced too, since its memory comes to this delete.
// The aligned forms stay the library's, new and delete alike.
namespace {
void* Tallied(size_t size) {
  if (physics_test::g_tally_allocations) physics_test::g_allocated_bytes += size;
  return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(size_t size) {
  if (void* p = Tallied(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Tallied(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
