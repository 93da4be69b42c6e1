// A steady clock for durations (step timings, frame statistics), and the wall
// clock for the few texts that record when something happened (a project's
// creation). Never use either for anything that reaches a simulation result:
// results must not depend on time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvl::platform {

// Monotonic time in nanoseconds since an arbitrary start.
uint64_t steady_ns();

// Monotonic time in milliseconds since an arbitrary start.
double steady_ms();

// Wall-clock time: whole seconds since 1970-01-01 UTC.
int64_t unix_time_s();

// `seconds` since 1970 as UTC text "%Y-%m-%dT%H:%M:%SZ" ("2024-05-01T09:30:00Z",
// 20 characters) into `out`. False, with `out` empty, when the time cannot be
// broken down into a calendar date or the text does not fit.
bool utc_time_text(int64_t seconds, char* out, size_t size);

}  // namespace mvl::platform
