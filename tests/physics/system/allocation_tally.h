// The bytes a test program allocates while it watches: linking
// allocation_tally.cpp replaces the global operator new and delete of the
// whole program.
#pragma once

#include <cstddef>

namespace physics_test {

extern bool g_tally_allocations;
extern size_t g_allocated_bytes;

}  // namespace physics_test
