/*
 * Reads a JSON text into a tree of values, and compares such a tree with one from the other
 * reader. Document::parse sets the cursor, and parse_value looks at the next character and hands
 * over to the string, number, array or object method, the last two calling parse_value again for
 * what they hold. On success each method leaves the cursor just past what it consumed, and on
 * failure at the place to report. fail writes the message at the innermost level, and the callers
 * above return without replacing it.
 */
#include "tests/support/reference_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace mvl_ref::json {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// std::from_chars reports a value outside double range without a value; the
// reader follows the C conversion there: an infinity when the magnitude is too
// large, zero when it is too small. The matched text [p, q) (no sign) decides
// which: the position of its first nonzero digit plus its exponent.
double out_of_range_value(const char* p, const char* q, bool hex, bool negative) {
  // Each hexadecimal digit stands for four binary places, and a hexadecimal exponent counts powers
  // of two, so both parts of the sum share a unit.
  const int digit_weight = hex ? 4 : 1;  // exponent units per mantissa digit
  const char exp_char = hex ? 'p' : 'e';
  long long magnitude = 0;
  bool seen_nonzero = false;
  bool in_fraction = false;
  long long int_digits = 0;
  long long frac_zeros = 0;
  const char* s = p;
  for (; s < q; ++s) {
    char c = *s;
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    if ((c | 0x20) == exp_char) break;
    if (hex_value(c) < 0 || (!hex && !is_digit(c))) break;
    if (!seen_nonzero) {
      if (c == '0') {
        if (in_fraction) ++frac_zeros;
        continue;
      }
      seen_nonzero = true;
    }
    if (seen_nonzero && !in_fraction) ++int_digits;
  }
  // 1e400 has one integer digit and gives 1 + 400, so infinity; 0.001e-400 has two zeros after the
  // point and gives -2 - 400, so zero.
  magnitude = seen_nonzero ? (int_digits > 0 ? int_digits : -frac_zeros) * digit_weight : 0;
  if (s < q && (*s | 0x20) == exp_char) {
    ++s;
    bool neg_exp = false;
    if (s < q && (*s == '+' || *s == '-')) neg_exp = *s++ == '-';
    long long e = 0;
    for (; s < q && is_digit(*s); ++s) {
      // Digits past this point are dropped, which keeps e from overflowing and still leaves it
      // huge.
      if (e < 1000000000) e = e * 10 + (*s - '0');
    }
    magnitude += neg_exp ? -e : e;
  }
  double v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -v : v;
}

}  // namespace

const Value* Value::find(const char* key) const {
  if (kind != kObject || !key) return nullptr;
  const size_t n = std::strlen(key);
  for (const Member& m : members) {
    // The length test keeps a member key that holds a NUL byte from being taken for its shorter
    // start.
    if (m.key.size() == n && std::memcmp(m.key.data(), key, n) == 0) return m.value;
  }
  return nullptr;
}

int32_t Value::int_at(const char* key, int32_t fallback) const {
  const Value* v = find(key);
  if (!v || v->kind != kNumber) return fallback;
  const double d = v->number;
  // These tests must come before the cast, which is undefined for NaN and for values outside the
  // int32_t range.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);  // truncates toward zero
}

const char* Value::str_at(const char* key, const char* fallback) const {
  const Value* v = find(key);
  if (!v || v->kind != kString) return fallback;
  return v->text.c_str();
}

bool Document::parse(const char* text, size_t length, std::string* error) {
  // Destroys the values of the previous parse, so pointers into the old tree end here.
  chunks_.clear();
  chunk_used_ = 0;
  root = nullptr;
  depth_ = 0;
  start_ = cursor_ = text;
  // A null text counts as empty and fails with an unexpected end at byte 0.
  end_ = text ? text + length : text;
  error_ = error;
  Value* v = parse_value();
  if (!v) return false;
  root = v;
  return true;
}

namespace {
constexpr size_t kChunkValues = 1024;
}

// Growing chunks_ moves the owning pointers and not the arrays, so a Value* in items or members
// stays good while further values are made.
Value* Document::make_value() {
  if (chunks_.empty() || chunk_used_ == kChunkValues) {
    chunks_.push_back(std::make_unique<Value[]>(kChunkValues));
    chunk_used_ = 0;
  }
  return &chunks_.back()[chunk_used_++];
}

bool Document::skip_ws() {
  while (cursor_ < end_ && is_ws(*cursor_)) ++cursor_;
  return cursor_ < end_;
}

// The offset is where the cursor stands, so callers must not move it on before they call. The
// result is false so that they can return it directly.
bool Document::fail(const char* message) {
  if (error_) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "JSON: %s at byte %zu", message, static_cast<size_t>(cursor_ - start_));
    error_->assign(buf);
  }
  return false;
}

Value* Document::parse_value() {
  if (!skip_ws()) {
    fail("unexpected end");
    return nullptr;
  }
  const char c = *cursor_;
  const size_t left = static_cast<size_t>(end_ - cursor_);
  if (c == '"') {
    Value* v = make_value();
    v->kind = kString;
    return parse_string(v->text) ? v : nullptr;
  }
  if (c == '-' || is_digit(c)) {
    Value* v = make_value();
    return parse_number(*v) ? v : nullptr;
  }
  // The length is tested first so that memcmp stays inside the text. What follows the word is left
  // to the caller: in [truex] the array then complains about the x.
  if (c == 't' && left >= 4 && std::memcmp(cursor_, "true", 4) == 0) {
    Value* v = make_value();
    v->kind = kBool;
    v->boolean = 1;
    cursor_ += 4;
    return v;
  }
  if (c == 'f' && left >= 5 && std::memcmp(cursor_, "false", 5) == 0) {
    Value* v = make_value();
    v->kind = kBool;
    cursor_ += 5;
    return v;
  }
  if (c == 'n' && left >= 4 && std::memcmp(cursor_, "null", 4) == 0) {
    Value* v = make_value();
    cursor_ += 4;
    return v;
  }
  if (c == '[' || c == '{') {
    // Bounds the recursion between parse_value and the two container methods. depth_ counts the
    // containers now open and goes down again on failure too.
    if (depth_ >= kMaxDepth) {
      fail("nesting too deep");
      return nullptr;
    }
    Value* v = make_value();
    ++depth_;
    ++cursor_;
    const bool ok = c == '[' ? parse_array(*v) : parse_object(*v);
    --depth_;
    return ok ? v : nullptr;
  }
  fail("unexpected character");
  return nullptr;
}

// The cursor is on the opening quote.
bool Document::parse_string(std::string& out) {
  ++cursor_;
  while (cursor_ < end_) {
    const char* run = cursor_;
    while (cursor_ < end_ && *cursor_ != '"' && *cursor_ != '\\') ++cursor_;
    out.append(run, static_cast<size_t>(cursor_ - run));
    if (cursor_ >= end_) break;
    const char c = *cursor_++;
    if (c == '"') return true;
    // A backslash: the cursor now stands on the escape letter.
    if (cursor_ >= end_) return fail("bad escape");
    switch (*cursor_) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        // The cursor is on the u, so the u and four digits need five bytes.
        if (end_ - cursor_ < 5) return fail("bad \\u escape");
        unsigned code = 0;
        for (int i = 1; i <= 4; ++i) {
          const int h = hex_value(cursor_[i]);
          if (h < 0) return fail("bad \\u escape");
          code = code << 4 | static_cast<unsigned>(h);
        }
        // Surrogates are not paired: each half becomes its own three bytes.
        if (code < 0x80) {
          out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
          out.push_back(static_cast<char>(0xC0 | code >> 6));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xE0 | code >> 12));
          out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        // Stops on the last digit; the common step after the switch goes past it.
        cursor_ += 4;
        break;
      }
      default:
        return fail("unknown escape");
    }
    ++cursor_;
  }
  return fail("unterminated string");
}

// Locale-free and bounded by the text: a number at the very end of a buffer
// without a terminator converts only the bytes inside it. Accepts what the C
// conversion accepts from a leading '-' or digit: leading zeros, "1.",
// exponents, hexadecimal forms and the infinity and NaN words after '-'.
bool Document::parse_number(Value& v) {
  const char* p = cursor_;
  const bool negative = *p == '-';
  const char* body = negative ? p + 1 : p;
  double d = 0.0;
  const char* stop = nullptr;

  // At least one hexadecimal digit must follow 0x; otherwise the general form below reads the 0
  // and stops at the x. from_chars does not take the prefix itself, so the call starts behind it.
  if (end_ - body >= 3 && body[0] == '0' && (body[1] | 0x20) == 'x' &&
      (hex_value(body[2]) >= 0 || (body[2] == '.' && end_ - body >= 4 && hex_value(body[3]) >= 0))) {
    auto r = std::from_chars(body + 2, end_, d, std::chars_format::hex);
    if (r.ptr != body + 2) {
      if (r.ec == std::errc::result_out_of_range) d = out_of_range_value(body + 2, r.ptr, true, false);
      stop = r.ptr;
    }
  }
  if (!stop) {
    // from_chars takes the '-' itself, so infinity and NaN words follow it.
    auto r = std::from_chars(p, end_, d, std::chars_format::general);
    if (r.ptr == p) return fail("bad number");
    if (r.ec == std::errc::result_out_of_range) d = out_of_range_value(body, r.ptr, false, false);
    stop = r.ptr;
    // Gives the minus sign to an out-of-range result as well, which was worked out without it:
    // -1e400 becomes minus infinity.
    if (negative) d = -std::fabs(d);
  } else if (negative) {
    // The hexadecimal conversion began after the sign.
    d = -d;
  }
  v.kind = kNumber;
  v.number = d;
  cursor_ = stop;
  return true;
}

// After '['.
bool Document::parse_array(Value& v) {
  v.kind = kArray;
  if (!skip_ws()) return fail("unterminated array");
  if (*cursor_ == ']') {
    ++cursor_;
    return true;
  }
  for (;;) {
    // After a comma a value must follow: [1,] fails at byte 3 with an unexpected character.
    Value* item = parse_value();
    if (!item) return false;
    v.items.push_back(item);
    if (!skip_ws()) return fail("unterminated array");
    const char c = *cursor_;
    if (c == ']') {
      ++cursor_;
      return true;
    }
    if (c != ',') return fail("expected ',' or ']'");
    ++cursor_;
  }
}

// After '{'.
bool Document::parse_object(Value& v) {
  v.kind = kObject;
  if (!skip_ws()) return fail("unterminated object");
  if (*cursor_ == '}') {
    ++cursor_;
    return true;
  }
  for (;;) {
    // This runs after a comma too, so {"a":1,} fails here.
    if (!skip_ws() || *cursor_ != '"') return fail("expected key");
    Member m;
    if (!parse_string(m.key)) return false;
    if (!skip_ws() || *cursor_ != ':') return fail("expected ':'");
    ++cursor_;
    m.value = parse_value();
    if (!m.value) return false;
    v.members.push_back(std::move(m));
    if (!skip_ws()) return fail("unterminated object");
    const char c = *cursor_;
    if (c == '}') {
      ++cursor_;
      return true;
    }
    if (c != ',') return fail("expected ',' or '}'");
    ++cursor_;
  }
}

std::string difference(const mvljson::Value* a, const Value* b) {
  if (a->kind != b->kind) return "kind " + std::to_string(a->kind) + " against " + std::to_string(b->kind);
  if (a->boolean != b->boolean) return "boolean differs";
  // Comparing bytes tells 0.0 from -0.0 and lets a NaN match one with the same bits.
  if (std::memcmp(&a->number, &b->number, sizeof(double)) != 0) {
    return "number " + std::to_string(a->number) + " against " + std::to_string(b->number);
  }
  // The first test covers the full length, NUL bytes included; the second goes through c_str() and
  // so depends on the terminator as well.
  if (a->text != std::string_view(b->text) || std::strcmp(a->text.c_str(), b->text.c_str()) != 0) return "text differs";
  if (a->items.size() != b->items.size()) return "item count differs";
  if (a->members.size() != b->members.size()) return "member count differs";
  for (size_t i = 0; i < a->items.size(); ++i) {
    // Each level adds its place on the way out, so the innermost comes first, as in "boolean
    // differs in item 2 in member 0".
    const std::string d = difference(a->items[i], b->items[i]);
    if (!d.empty()) return d + " in item " + std::to_string(i);
  }
  for (size_t i = 0; i < a->members.size(); ++i) {
    if (a->members[i].key != std::string_view(b->members[i].key)) return "key of member " + std::to_string(i) + " differs";
    const std::string d = difference(a->members[i].value, b->members[i].value);
    if (!d.empty()) return d + " in member " + std::to_string(i);
  }
  return "";
}

}  // namespace mvl_ref::json
