// The global allocation functions of a test program that adds up what it
// allocates. In a file of their own: inlined into the allocating code, GCC
// pairs the standard operator new it sees with the free in this delete and
// warns of a mismatch that is not there.
#include "tests/physics/system/allocation_tally.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace physics_test {

bool g_tally_allocations = false;
size_t g_allocated_bytes = 0;

}  // namespace physics_test

// Every form whose delete is replaced here is replaced too, so that no
// allocation of the sanitizer's is handed to this free.
namespace {
void* Tallied(size_t size, size_t alignment) {
  if (physics_test::g_tally_allocations) physics_test::g_allocated_bytes += size;
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
}  // namespace

void* operator new(size_t size) {
  if (void* p = Tallied(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Tallied(size, 0); }
void* operator new(size_t size, std::align_val_t alignment) {
  if (void* p = Tallied(size, size_t(alignment))) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Tallied(size, size_t(alignment));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
