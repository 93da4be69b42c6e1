// Float text and number parsing without the locale.
#include "platform/mvl_numtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace mvl {

namespace {

// Reads the digits of a decimal magnitude, saturating at `limit`.
const char* read_magnitude(const char* p, const char* end, uint64_t limit, uint64_t* out) {
  uint64_t v = 0;
  const char* q = p;
  while (q < end && *q >= '0' && *q <= '9') {
    if (v <= limit) v = v * 10 + uint64_t(*q - '0');  // stays far below 2^64
    if (v > limit) v = limit + 1;
    ++q;
  }
  *out = v;
  return q;
}

// The rough power of ten of a decimal number text: enough to tell an
// overflow from an underflow.
long long decimal_exponent(const char* p, const char* end) {
  long long int_digits = 0, lead_zeros = 0;
  bool seen_nonzero = false, in_fraction = false;
  const char* q = p;
  for (; q < end && ((*q >= '0' && *q <= '9') || *q == '.'); ++q) {
    if (*q == '.') {
      in_fraction = true;
      continue;
    }
    if (*q != '0') seen_nonzero = true;
    if (!in_fraction && seen_nonzero) ++int_digits;
    if (in_fraction && !seen_nonzero) ++lead_zeros;
  }
  long long exp = 0;
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    bool neg = false;
    if (q < end && (*q == '+' || *q == '-')) neg = *q++ == '-';
    for (; q < end && *q >= '0' && *q <= '9'; ++q) {
      if (exp < 100000) exp = exp * 10 + (*q - '0');
    }
    if (neg) exp = -exp;
  }
  return exp + (int_digits > 0 ? int_digits : -lead_zeros);
}

bool is_hex_start(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.';
}

bool starts_with_nocase(const char* p, const char* end, const char* word) {
  size_t n = std::strlen(word);
  if (size_t(end - p) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

size_t float_to_text(float v, char* buf, size_t size) {
  char text[kFloatTextMax];
  size_t len = 0;
  const double wide = double(v);
  for (int precision = 6; precision <= 9; ++precision) {
    auto res = std::to_chars(text, text + sizeof text - 1, wide, std::chars_format::general, precision);
    len = size_t(res.ptr - text);
    if (precision == 9) break;
    double back = 0.0;
    auto rd = std::from_chars(text, text + len, back);
    if (rd.ec == std::errc() && float(back) == v) break;
  }
  text[len] = '\0';
  if (buf && size > 0) {
    size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
  }
  return len;
}

const char* text_to_double(const char* p, const char* end, double* out) {
  *out = 0.0;
  if (!p || p >= end) return p;
  const char* q = p;
  bool negative = false;
  if (*q == '+' || *q == '-') {
    negative = *q == '-';
    ++q;
  }
  double v = 0.0;
  const char* after = nullptr;
  if (starts_with_nocase(q, end, "infinity")) {
    v = std::numeric_limits<double>::infinity();
    after = q + 8;
  } else if (starts_with_nocase(q, end, "inf")) {
    v = std::numeric_limits<double>::infinity();
    after = q + 3;
  } else if (starts_with_nocase(q, end, "nan")) {
    v = std::numeric_limits<double>::quiet_NaN();
    after = q + 3;
    // "nan(chars)" takes its parenthesised tail along.
    if (after < end && *after == '(') {
      const char* r = after + 1;
      while (r < end && ((*r >= '0' && *r <= '9') || (*r >= 'a' && *r <= 'z') || (*r >= 'A' && *r <= 'Z') || *r == '_')) ++r;
      if (r < end && *r == ')') after = r + 1;
    }
  } else if (end - q >= 3 && q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && is_hex_start(q[2])) {
    auto res = std::from_chars(q + 2, end, v, std::chars_format::hex);
    if (res.ec == std::errc() || res.ec == std::errc::result_out_of_range) {
      after = res.ptr;
      if (res.ec == std::errc::result_out_of_range) {
        // A binary exponent below zero underflowed; anything else overflowed.
        const char* bin = std::find_if(q + 2, res.ptr, [](char c) { return c == 'p' || c == 'P'; });
        const bool tiny = bin + 1 < res.ptr && bin[1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
      }
    } else {
      v = 0.0;  // "0x" without a hexadecimal number reads as the 0 before the x
      after = q + 1;
    }
  } else if (q < end && ((*q >= '0' && *q <= '9') || *q == '.')) {
    auto res = std::from_chars(q, end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
      // Overflow reads as infinity and underflow as zero, as the runtime
      // gives them; which one it was follows from the decimal exponent.
      after = res.ptr;
      v = decimal_exponent(q, res.ptr) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec == std::errc()) {
      after = res.ptr;
    }
  }
  if (!after) return p;
  *out = negative ? -v : v;
  return after;
}

namespace {

// An optional sign and decimal digits, the magnitude saturating just above
// `limit`. Returns `p` when there are no digits.
const char* read_signed(const char* p, const char* end, uint64_t limit, bool* negative, uint64_t* mag) {
  *negative = false;
  *mag = 0;
  if (!p || p >= end) return p;
  const char* q = p;
  if (*q == '+' || *q == '-') {
    *negative = *q == '-';
    ++q;
  }
  const char* after = read_magnitude(q, end, limit, mag);
  return after == q ? p : after;
}

}  // namespace

const char* text_to_i32(const char* p, const char* end, int32_t* out) {
  bool negative = false;
  uint64_t mag = 0;
  const char* after = read_signed(p, end, 0x80000000ull, &negative, &mag);
  if (negative) {
    *out = mag >= 0x80000000ull ? std::numeric_limits<int32_t>::min() : -int32_t(mag);
  } else {
    *out = mag > 0x7FFFFFFFull ? std::numeric_limits<int32_t>::max() : int32_t(mag);
  }
  return after;
}

const char* text_to_u32(const char* p, const char* end, uint32_t* out) {
  bool negative = false;
  uint64_t mag = 0;
  const char* after = read_signed(p, end, 0xFFFFFFFFull, &negative, &mag);
  if (mag > 0xFFFFFFFFull) {
    *out = 0xFFFFFFFFu;  // out of range saturates, sign or not
  } else {
    const uint32_t m = uint32_t(mag);
    *out = negative ? uint32_t(0u - m) : m;
  }
  return after;
}

}  // namespace mvl
