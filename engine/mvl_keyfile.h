// The line-oriented keyword files of the program (scene files, the project
// marker, project settings, user preferences) share one form: a header line
// with the file's keyword and version, then "key value" lines, '#' comments
// and blank lines. These helpers read that form from a length-bounded buffer
// (no terminator needed, CR tolerated anywhere a line may end), parse values
// without the locale, and write the "line %d: ..." error texts.
//
//   mvl::keyfile::LineReader lines(text, length);
//   mvl::keyfile::Line line;
//   while (lines.next(&line)) {
//     if (line.key == "scale" && !mvl::keyfile::value_floats(line.value, v, 3)) return bad(line);
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mvl::keyfile {

// One significant line. Line numbers count every piece between LFs,
// comments, blank lines and the piece after a final LF included.
struct Line {
  uint64_t number = 0;
  std::string_view key;    // up to the first space, tab or CR; case-sensitive
  std::string_view value;  // what follows the key (CR included), up to the LF or NUL
  std::string_view raw;    // the whole line as read, up to its LF (CR and NULs kept)
};

class LineReader {
 public:
  LineReader(const char* text, size_t length) : p_(text), end_(text ? text + length : text) {}
  // The next significant line; false at the end of the text. A line ends at
  // its LF or at its first NUL, whichever comes first.
  bool next(Line* out);
  // The number of the last piece read so far: after the last next(), the
  // number of the final piece of the text.
  uint64_t last_number() const { return number_; }

 private:
  const char* p_;
  const char* end_;
  uint64_t number_ = 0;
  bool done_ = false;
};

enum class Header { ok, wrong_keyword, no_version };
// The header line: `keyword`, then a signed decimal version.
Header parse_header(const Line& line, const char* keyword, int32_t* version);

// Values. White space before each number is skipped as the C runtime's
// conversions skip it (a float whose line ends first, at a CR or the end, is
// a refusal); text after the last number is ignored; no digits is a refusal.
bool value_i32(std::string_view value, int32_t* out);
// The same signed decimal, also telling where it ends: the number of bytes of
// `value` up to the end of its digits, 0 when there are none (out untouched).
size_t leading_i32(std::string_view value, int32_t* out);
bool value_u32(std::string_view value, uint32_t* out);  // "-1" is 4294967295
// Exactly `count` finite floats: infinities, NaNs and values beyond the float
// range are refused, so whatever is accepted can be written back.
bool value_floats(std::string_view value, float* out, int count);
// As many floats as the value starts with, at most `max`: reading stops at the
// end of the line (LF, CR or NUL), at text that is no number, at NaN and at a
// value no float can hold (an infinity, or beyond the float range). Returns
// how many were stored; the slots after them keep what they held.
int parse_floats(std::string_view value, float* out, int max);
// The value with leading spaces and tabs and trailing spaces, tabs, CR and LF
// removed.
std::string_view rest_of_line(std::string_view value);

// "line %d: %s", or "line %d: %s '%s'" with a key, into err (cut to size).
void line_error(char* err, size_t err_size, uint64_t line, const char* message);
void line_error(char* err, size_t err_size, uint64_t line, const char* message, std::string_view key);

// Writing. put appends one printf-style line piece (512 bytes at most).
void put(std::string& out, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Appends " x y z ..." with each float in its shortest exact text.
void put_floats(std::string& out, const float* v, int count);
// A text field (at most `width` bytes, NUL or not) made safe for one line:
// control characters become spaces and the ends are trimmed the way the
// reader trims them, so the value reads back exactly as written.
std::string clean_text(const char* field, size_t width);

}  // namespace mvl::keyfile
