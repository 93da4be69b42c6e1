// A straightforward SHA-256 (FIPS 180-4) that the updater's digest is checked
// against: the 64-word schedule in full and the rounds in a loop.
#pragma once

#include <cstddef>

namespace mvl_ref {

void sha256_hex(const void* data, size_t length, char out[65]);

}  // namespace mvl_ref
