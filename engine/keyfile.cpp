// Reading and writing the shared keyword-file form.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/mvl_keyfile.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_numtext.h"

namespace mvl::keyfile {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* p, const char* end) {
  while (p < end && blank(*p)) ++p;
  return p;
}

// The runtime's number conversions step over any C white space (vertical
// tab, form feed, CR and LF too) before the number; the values read alike.
const char* skip_c_space(const char* p, const char* end) {
  while (p < end && (blank(*p) || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) ++p;
  return p;
}

}  // namespace

// Steps through the buffer one LF-ended piece at a time until a line with a key turns up. Skipped
// lines still advance number_, so reported numbers match the file. The key, value and raw views
// point into the buffer and hold only as long as it does.
bool LineReader::next(Line* out) {
  while (!done_) {
    const char* start = p_;
    const char* lf = start ? static_cast<const char*>(std::memchr(start, '\n', size_t(end_ - start))) : nullptr;
    const char* stop = lf ? lf : end_;
    if (lf) {
      p_ = lf + 1;
    } else {
      done_ = true;  // the piece after the last LF is a line too
    }
    ++number_;
    const char* line_end = stop;
    if (start) {
      // A NUL ends the key and value early, while raw still runs to the LF; the next call resumes
      // after that LF either way.
      const char* nul = static_cast<const char*>(std::memchr(start, '\0', size_t(stop - start)));
      if (nul) stop = nul;
    }
    const char* q = start ? skip_blanks(start, stop) : stop;
    // A CR in first place is the empty line of a CRLF file.
    if (q == stop || *q == '\r' || *q == '#') continue;
    const char* k = q;
    while (k < stop && !blank(*k) && *k != '\r') ++k;
    out->number = number_;
    out->key = std::string_view(q, size_t(k - q));
    // The value keeps its leading blanks and a trailing CR: "pos 1 2\r" gives key "pos" and value
    // " 1 2\r". The readers below deal with both.
    out->value = std::string_view(k, size_t(stop - k));
    out->raw = std::string_view(start, size_t(line_end - start));
    return true;
  }
  return false;
}

Header parse_header(const Line& line, const char* keyword, int32_t* version) {
  *version = 0;
  if (line.key != keyword) return Header::wrong_keyword;
  return value_i32(line.value, version) ? Header::ok : Header::no_version;
}

bool value_i32(std::string_view value, int32_t* out) { return leading_i32(value, out) != 0; }

// The result counts the white space stepped over, so " 12 x" returns 3 and the caller can go on
// from there. Zero means no number, and *out is then left as it was.
size_t leading_i32(std::string_view value, int32_t* out) {
  const char* end = value.data() + value.size();
  const char* p = skip_c_space(value.data(), end);
  int32_t v = 0;
  const char* next = text_to_i32(p, end, &v);
  if (next == p) return 0;
  *out = v;
  return size_t(next - value.data());
}

bool value_u32(std::string_view value, uint32_t* out) {
  const char* end = value.data() + value.size();
  const char* p = skip_c_space(value.data(), end);
  return text_to_u32(p, end, out) != p;
}

// All or nothing only in its result: "1 2" with count 3 returns false after out[0] and out[1] were
// written. Text after the last number is ignored.
bool value_floats(std::string_view value, float* out, int count) {
  const char* end = value.data() + value.size();
  const char* p = value.data();
  for (int i = 0; i < count; ++i) {
    p = skip_blanks(p, end);
    // Must come before skip_c_space, which would step over the CR and take a number from behind
    // it.
    if (p == end || *p == '\r') return false;
    p = skip_c_space(p, end);
    double d = 0.0;
    const char* next = text_to_double(p, end, &d);
    if (next == p || !std::isfinite(d)) return false;
    const float f = float(d);
    // 1e39 is finite as a double but not as a float.
    if (!std::isfinite(f)) return false;
    out[i] = f;
    p = next;
  }
  return true;
}

// Keeps what it could read: "1 2 x" with max 4 stores two values and returns 2.
int parse_floats(std::string_view value, float* out, int max) {
  const char* end = value.data() + value.size();
  const char* p = value.data();
  int stored = 0;
  while (stored < max) {
    p = skip_blanks(p, end);
    if (p == end || *p == '\r' || *p == '\n' || *p == '\0') break;
    p = skip_c_space(p, end);
    double d = 0.0;
    const char* next = text_to_double(p, end, &d);
    // The bound lies just above the largest float, about 3.4028e38; the check after the conversion
    // catches what falls between.
    if (next == p || !std::isfinite(d) || std::fabs(d) > 3.5e38) break;
    const float f = float(d);
    if (!std::isfinite(f)) break;
    out[stored++] = f;
    p = next;
  }
  return stored;
}

std::string_view rest_of_line(std::string_view value) {
  size_t b = 0, e = value.size();
  while (b < e && blank(value[b])) ++b;
  while (e > b && (blank(value[e - 1]) || value[e - 1] == '\r' || value[e - 1] == '\n')) --e;
  return value.substr(b, e - b);
}

void line_error(char* err, size_t err_size, uint64_t line, const char* message) {
  format_error(err, err_size, "line %llu: %s", static_cast<unsigned long long>(line), message);
}

void line_error(char* err, size_t err_size, uint64_t line, const char* message, std::string_view key) {
  // The precision argument is an int and the key has no terminator, hence the clipped length.
  format_error(err, err_size, "line %llu: %s '%.*s'", static_cast<unsigned long long>(line), message,
               int(key.size() > 4096 ? 4096 : key.size()), key.data());
}

void put(std::string& out, const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text needs, so a 600-byte result appends only the 511
  // bytes that fit.
  out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

void put_floats(std::string& out, const float* v, int count) {
  char buf[kFloatTextMax];
  for (int i = 0; i < count; ++i) {
    const size_t n = float_to_text(v[i], buf, sizeof buf);
    out += ' ';
    out.append(buf, n);
  }
}

// The field may fill its width without a NUL. Control characters become spaces, so a line break
// inside a name cannot split the written line.
std::string clean_text(const char* field, size_t width) {
  std::string s(field, strnlen(field, width));
  for (char& c : s) {
    // As a signed char, bytes from 0x80 up would be negative and blanked as control characters,
    // destroying UTF-8 text.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

}  // namespace mvl::keyfile
