// The largest single allocation of a test program while it is watched:
// linking largest_allocation.cpp replaces the global operator new and
// delete of the whole program.
#pragma once

#include <cstddef>

namespace mvl_test {

extern bool g_watch_allocations;
extern size_t g_largest_allocation;

}  // namespace mvl_test
