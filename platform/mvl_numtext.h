// Locale-free number text shared by every line-oriented file of the program
// (scene files, project settings, preferences, the dock layout). Built on
// std::to_chars/std::from_chars, so a user's locale can never turn "0.5" into
// "0,5" or make a file unreadable on another machine.
//
//   char buf[mvl::kFloatTextMax];
//   mvl::float_to_text(0.1f, buf, sizeof buf);          // "0.1"
//   const char* next = mvl::text_to_u32(p, end, &id);   // next == p: no digits
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvl {

// Room for any text float_to_text writes, terminator included.
inline constexpr size_t kFloatTextMax = 32;

// The shortest of 6, 7 or 8 significant digits (the "%.*g" form) that reads
// back to exactly `v`, else 9 digits. Writes a NUL-terminated text into `buf`
// (cut to `size` - 1 characters) and returns the full length. NaN never reads
// back equal and so comes out with 9 digits, as "nan" or "-nan".
size_t float_to_text(float v, char* buf, size_t size);

// Reads one number from [p, end) without skipping leading white space, the
// way the C runtime's conversions read it: an optional sign, then decimal
// digits with an optional fraction and exponent, a "0x" hexadecimal float,
// "inf", "infinity" or "nan" (any case). Returns the position after the
// number, or `p` when no number starts there (then *out is 0).
const char* text_to_double(const char* p, const char* end, double* out);

// A signed decimal as the runtime's signed conversion reads it on a platform
// whose long is 32 bits: optional sign and digits; a value outside the i32
// range saturates at INT32_MIN or INT32_MAX. Returns `p` when there are no digits.
const char* text_to_i32(const char* p, const char* end, int32_t* out);

// An unsigned decimal as the runtime's unsigned conversion reads it with a
// 32-bit long: optional sign and digits; a magnitude above 4294967295
// saturates at 4294967295 and a minus sign negates modulo 2^32 ("-1" is
// 4294967295). Returns `p` when there are no digits.
const char* text_to_u32(const char* p, const char* end, uint32_t* out);

}  // namespace mvl
