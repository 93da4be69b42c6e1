// Failure texts written into a caller's buffer, the convention of every
// creator that reports through (char* err, size_t err_size).
#pragma once

#include <cstdarg>
#include <cstddef>

namespace mvl {

// printf-style into `buf` of `size` bytes: cut to size - 1 characters and
// NUL-terminated. Does nothing when `buf` is null or `size` is 0.
void format_error(char* buf, size_t size, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// The same with the arguments already gathered, for reporters of their own.
void vformat_error(char* buf, size_t size, const char* fmt, va_list args);

// Copies `text` into `buf` the same way (no format characters interpreted).
void copy_error(char* buf, size_t size, const char* text);

}  // namespace mvl
