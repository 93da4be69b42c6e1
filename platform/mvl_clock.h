// A steady clock for durations (step timings, frame statistics). Never use it
// for anything that reaches a simulation result: results must not depend on time.
#pragma once

#include <cstdint>

namespace mvl::platform {

// Monotonic time in nanoseconds since an arbitrary start.
uint64_t steady_ns();

// Monotonic time in milliseconds since an arbitrary start.
double steady_ms();

}  // namespace mvl::platform
