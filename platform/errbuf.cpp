/*
 * Writes error text into buffers the callers own: a non-null buffer of nonzero size ends up
 * terminated, with text that is too long cut and a null or failed format giving an empty string.
 */
#include "platform/mvl_errbuf.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace mvl {

void vformat_error(char* buf, size_t size, const char* fmt, va_list args) {
  if (!buf || size == 0) return;
  if (!fmt) {
    buf[0] = '\0';
    return;
  }
  if (std::vsnprintf(buf, size, fmt, args) < 0) buf[0] = '\0';
}

void format_error(char* buf, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vformat_error(buf, size, fmt, ap);
  va_end(ap);
}

void copy_error(char* buf, size_t size, const char* text) {
  if (!buf || size == 0) return;
  if (!text) text = "";
  size_t n = std::strlen(text);
  // One byte stays free for the terminator: size 4 and "hello" leave "hel".
  if (n > size - 1) n = size - 1;
  std::memcpy(buf, text, n);
  buf[n] = '\0';
}

}  // namespace mvl
