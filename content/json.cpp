// The JSON reader. Values are parsed recursively, each written straight into
// the element list of the container it is in: an array's values, or an
// object's members (each holding its value), side by side behind a small
// block header with their kind and count; strings and keys likewise in a
// memory of their own. The document's memory is a few blocks that only
// grow, so freeing it is a handful of releases whatever the number of values.
#include "content/mvl_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>

#include "platform/mvl_memory.h"

namespace mvljson {

namespace detail {
const Block kEmptyBlock[2] = {{-1, 0}, {0, 0}};
}  // namespace detail

namespace {

using detail::Block;

// Empty containers and the empty string need no memory of their own.
const Block kEmptyArray[1] = {{kArray, 0}};
const Block kEmptyObject[1] = {{kObject, 0}};
const Block kEmptyString[2] = {{kString, 0}, {0, 0}};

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
  magnitude = seen_nonzero ? (int_digits > 0 ? int_digits : -frac_zeros) * digit_weight : 0;
  if (s < q && (*s | 0x20) == exp_char) {
    ++s;
    bool neg_exp = false;
    if (s < q && (*s == '+' || *s == '-')) neg_exp = *s++ == '-';
    long long e = 0;
    for (; s < q && is_digit(*s); ++s) {
      if (e < 1000000000) e = e * 10 + (*s - '0');
    }
    magnitude += neg_exp ? -e : e;
  }
  double v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -v : v;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The plain decimal form from the first digit at `p`: digits, an optional
// point with digits, an optional exponent with at least one digit; exactly
// the text the C conversion takes for such a number. When the digits make an
// integer below 2^53 and the power of ten is exact, one multiplication or
// division rounds once, so the double is the correctly rounded one that the
// conversion gives; `*stop` is then set, else the number is left to it.
inline __attribute__((always_inline)) bool exact_decimal(const char* p, const char* end, double& out,
                                                         const char*& stop) {
  uint64_t mantissa = 0;
  int digits = 0, scale = 0;
  const char* q = p;
  for (; q < end && is_digit(*q); ++q, ++digits) mantissa = mantissa * 10 + uint64_t(*q - '0');
  if (digits == 0) return false;
  if (q < end && *q == '.') {
    for (++q; q < end && is_digit(*q); ++q, ++digits, --scale) mantissa = mantissa * 10 + uint64_t(*q - '0');
  }
  if (digits > 19) return false;  // the mantissa may have wrapped
  if (q < end && (*q | 0x20) == 'e') {
    const char* e = q + 1;
    bool negative = false;
    if (e < end && (*e == '+' || *e == '-')) negative = *e++ == '-';
    if (e < end && is_digit(*e)) {
      int exponent = 0, exponent_digits = 0;
      for (; e < end && is_digit(*e); ++e, ++exponent_digits) {
        if (exponent_digits < 4) exponent = exponent * 10 + (*e - '0');
      }
      if (exponent_digits > 4) return false;  // left to the conversion
      scale += negative ? -exponent : exponent;
      q = e;
    }
  }
  if (mantissa == 0) {
    out = 0.0;
  } else if (mantissa <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
    const double m = static_cast<double>(mantissa);
    out = scale >= 0 ? m * kExactPowers[scale] : m / kExactPowers[-scale];
  } else {
    return false;
  }
  stop = q;
  return true;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

namespace {

// Memory that only grows and never moves, handed out 8-byte aligned. The
// newest allocation can be lengthened in place while there is room behind it.
class Arena {
 public:
  void reset(size_t first_block) {
    blocks_.clear();
    at_ = end_ = nullptr;
    next_ = (first_block + 7) & ~size_t(7);
  }

  // Never value-initialised: taking memory writes nothing.
  char* take(size_t bytes) {
    bytes = round_up(bytes);
    if (size_t(end_ - at_) < bytes) {
      size_t size = next_;
      if (next_ < (size_t(64) << 20)) next_ *= 2;
      if (size < bytes) size = bytes;
      blocks_.emplace_back(new uint64_t[size / 8]);
      mvl::platform::prefer_large_pages(blocks_.back().get(), size);
      at_ = reinterpret_cast<char*>(blocks_.back().get());
      end_ = at_ + size;
    }
    char* p = at_;
    at_ += bytes;
    return p;
  }

  // Lengthens the allocation ending at `tail` by `bytes` when it is the
  // newest and its block has the room.
  bool extend(const char* tail, size_t bytes) {
    bytes = round_up(bytes);
    if (tail != at_ || size_t(end_ - at_) < bytes) return false;
    at_ += bytes;
    return true;
  }

  // Gives back what follows `keep` in the allocation ending at `tail`, when
  // it is the newest.
  void shrink(const char* tail, const char* keep) {
    if (tail == at_) at_ = const_cast<char*>(aligned(keep));
  }

 private:
  static size_t round_up(size_t n) { return (n + 7) & ~size_t(7); }
  static const char* aligned(const char* p) {
    return reinterpret_cast<const char*>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t(7));
  }
  std::vector<std::unique_ptr<uint64_t[]>> blocks_;
  char* at_ = nullptr;
  char* end_ = nullptr;
  size_t next_ = 0;
};

// An open container's elements so far, behind room for its block header.
// The list doubles when full: in place while it is the newest allocation of
// its arena, which a list of numbers, strings and words always stays, since
// those put nothing there; else by moving on.
template <class Element>
class Elements {
 public:
  static_assert(sizeof(Element) % 8 == 0, "elements keep the 8-byte alignment of their block");

  // Room for the next element, made fresh, which `keep` then counts. Nothing
  // but this list's own growth moves it, so the room stays valid while the
  // element is parsed in place, nested containers included.
  Element& next(Arena& arena) {
    if (count_ == capacity_) grow(arena);
    return *new (data() + count_) Element();
  }
  void keep() { ++count_; }
  size_t count() const { return count_; }
  Element* data() const { return reinterpret_cast<Element*>(block_ + sizeof(Block)); }

  // The finished block: its header written, the room it did not use given
  // back. Empty lists need none.
  const Block* finish(Arena& arena, int32_t kind, const Block* empty) {
    if (count_ == 0) return empty;
    if (count_ > UINT32_MAX) throw std::bad_alloc();  // lists of over 4 billion elements are not read
    arena.shrink(tail(), reinterpret_cast<const char*>(data() + count_));
    auto* b = reinterpret_cast<Block*>(block_);
    b->kind = kind;
    b->count = uint32_t(count_);
    return b;
  }

 private:
  char* tail() const { return block_ + sizeof(Block) + capacity_ * sizeof(Element); }

  void grow(Arena& arena) {
    const size_t wanted = capacity_ ? capacity_ * 2 : 4;
    if (block_ && arena.extend(tail(), (wanted - capacity_) * sizeof(Element))) {
      capacity_ = wanted;
      return;
    }
    char* moved = arena.take(sizeof(Block) + wanted * sizeof(Element));
    if (count_) std::memcpy(moved + sizeof(Block), block_ + sizeof(Block), count_ * sizeof(Element));
    block_ = moved;
    capacity_ = wanted;
  }

  char* block_ = nullptr;
  size_t count_ = 0, capacity_ = 0;
};

}  // namespace

// Containers' element lists in one arena, strings in another. The first
// block of each is sized from the text (a text of n bytes holds at most
// about n / 2 values, and strings no longer than it), so a document mostly
// lives in one reservation of which only what is written is ever touched.
struct Document::Memory {
  Arena lists;
  Arena strings;

  void reset(size_t text_length) {
    const size_t most = size_t(16) << 20;
    const size_t values = text_length / 2 + 1;
    lists.reset((values < most / sizeof(Value) ? values * sizeof(Value) : most) + 4096);
    strings.reset((text_length < most ? text_length : most) / 2 + 4096);
  }
};

struct Document::Parser {
  Memory& memory;
  const char* cursor;
  const char* end;
  const char* start;
  std::string* error;
  std::string scratch;  // an escaped string's bytes while they are decoded
  int depth = 0;

  bool skip_ws() {
    while (cursor < end && is_ws(*cursor)) ++cursor;
    return cursor < end;
  }

  bool fail(const char* message) {
    if (error) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "JSON: %s at byte %zu", message, static_cast<size_t>(cursor - start));
      error->assign(buf);
    }
    return false;
  }

  const Block* string_block(const char* bytes, size_t n) {
    if (n == 0) return kEmptyString;
    if (n > UINT32_MAX) throw std::bad_alloc();  // strings of over 4 GiB are not read
    auto* b = reinterpret_cast<Block*>(memory.strings.take(sizeof(Block) + n + 1));
    b->kind = kString;
    b->count = uint32_t(n);
    char* text = reinterpret_cast<char*>(b + 1);
    std::memcpy(text, bytes, n);
    text[n] = '\0';
    return b;
  }

  // Objects of one shape repeat their keys: the last key seen with each
  // hash is kept and shared when the same bytes come again.
  const Block* recent_keys[64] = {};

  const Block* key_block(const char* bytes, size_t n) {
    uint64_t head = 0;
    std::memcpy(&head, bytes, n < 8 ? n : 8);
    const size_t slot = size_t((head * 0x9E3779B97F4A7C15ull + n) >> 58);
    const Block* seen = recent_keys[slot];
    if (seen && seen->count == n && std::memcmp(seen + 1, bytes, n) == 0) return seen;
    const Block* b = string_block(bytes, n);
    recent_keys[slot] = b;
    return b;
  }

  // The cursor is on the opening quote. A string without escapes is copied
  // once, straight from the text.
  bool parse_string(const Block*& out, bool key = false) {
    const char* run = ++cursor;
    while (cursor < end && *cursor != '"' && *cursor != '\\') ++cursor;
    if (cursor >= end) return fail("unterminated string");
    if (*cursor == '"') {
      const size_t n = size_t(cursor - run);
      out = key ? key_block(run, n) : string_block(run, n);
      ++cursor;
      return true;
    }
    scratch.assign(run, size_t(cursor - run));
    while (cursor < end) {
      run = cursor;
      while (cursor < end && *cursor != '"' && *cursor != '\\') ++cursor;
      scratch.append(run, static_cast<size_t>(cursor - run));
      if (cursor >= end) break;
      const char c = *cursor++;
      if (c == '"') {
        out = string_block(scratch.data(), scratch.size());
        return true;
      }
      // A backslash: the cursor now stands on the escape letter.
      if (cursor >= end) return fail("bad escape");
      switch (*cursor) {
        case '"': scratch.push_back('"'); break;
        case '\\': scratch.push_back('\\'); break;
        case '/': scratch.push_back('/'); break;
        case 'b': scratch.push_back('\b'); break;
        case 'f': scratch.push_back('\f'); break;
        case 'n': scratch.push_back('\n'); break;
        case 'r': scratch.push_back('\r'); break;
        case 't': scratch.push_back('\t'); break;
        case 'u': {
          if (end - cursor < 5) return fail("bad \\u escape");
          unsigned code = 0;
          for (int i = 1; i <= 4; ++i) {
            const int h = hex_value(cursor[i]);
            if (h < 0) return fail("bad \\u escape");
            code = code << 4 | static_cast<unsigned>(h);
          }
          // Surrogates are not paired: each half becomes its own three bytes.
          if (code < 0x80) {
            scratch.push_back(static_cast<char>(code));
          } else if (code < 0x800) {
            scratch.push_back(static_cast<char>(0xC0 | code >> 6));
            scratch.push_back(static_cast<char>(0x80 | (code & 0x3F)));
          } else {
            scratch.push_back(static_cast<char>(0xE0 | code >> 12));
            scratch.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            scratch.push_back(static_cast<char>(0x80 | (code & 0x3F)));
          }
          cursor += 4;
          break;
        }
        default:
          return fail("unknown escape");
      }
      ++cursor;
    }
    return fail("unterminated string");
  }

  // Locale-free and bounded by the text: a number at the very end of a buffer
  // without a terminator converts only the bytes inside it. Accepts what the C
  // conversion accepts from a leading '-' or digit: leading zeros, "1.",
  // exponents, hexadecimal forms and the infinity and NaN words after '-'.
  bool parse_number(Value& v) {
    const char* body = *cursor == '-' ? cursor + 1 : cursor;
    double d = 0.0;
    const char* stop = nullptr;
    const bool hex_like = end - body >= 2 && body[0] == '0' && (body[1] | 0x20) == 'x';
    if (!hex_like && exact_decimal(body, end, d, stop)) {
      v.kind = kNumber;
      v.number = body != cursor ? -d : d;
      cursor = stop;
      return true;
    }
    return parse_other_number(v);
  }

  // Every form the exact path leaves: hexadecimal, long or large numbers,
  // the words after '-', and bad numbers.
  __attribute__((noinline)) bool parse_other_number(Value& v) {
    const char* p = cursor;
    const bool negative = *p == '-';
    const char* body = negative ? p + 1 : p;
    double d = 0.0;
    const char* stop = nullptr;

    if (end - body >= 3 && body[0] == '0' && (body[1] | 0x20) == 'x' &&
        (hex_value(body[2]) >= 0 || (body[2] == '.' && end - body >= 4 && hex_value(body[3]) >= 0))) {
      auto r = std::from_chars(body + 2, end, d, std::chars_format::hex);
      if (r.ptr != body + 2) {
        if (r.ec == std::errc::result_out_of_range) d = out_of_range_value(body + 2, r.ptr, true, false);
        stop = r.ptr;
      }
      if (stop && negative) d = -d;
    }
    if (!stop && exact_decimal(body, end, d, stop)) {
      if (negative) d = -d;
    } else if (!stop) {
      // from_chars takes the '-' itself, so infinity and NaN words follow it.
      auto r = std::from_chars(p, end, d, std::chars_format::general);
      if (r.ptr == p) return fail("bad number");
      if (r.ec == std::errc::result_out_of_range) d = out_of_range_value(body, r.ptr, false, false);
      stop = r.ptr;
      if (negative) d = -std::fabs(d);
    }
    v.kind = kNumber;
    v.number = d;
    cursor = stop;
    return true;
  }

  bool parse_value(Value& v) {
    if (!skip_ws()) return fail("unexpected end");
    const char c = *cursor;
    const size_t left = static_cast<size_t>(end - cursor);
    if (c == '"') {
      v.kind = kString;
      return parse_string(v.text.block_);
    }
    if (c == '-' || is_digit(c)) return parse_number(v);
    if (c == 't' && left >= 4 && std::memcmp(cursor, "true", 4) == 0) {
      v.kind = kBool;
      v.boolean = 1;
      cursor += 4;
      return true;
    }
    if (c == 'f' && left >= 5 && std::memcmp(cursor, "false", 5) == 0) {
      v.kind = kBool;
      cursor += 5;
      return true;
    }
    if (c == 'n' && left >= 4 && std::memcmp(cursor, "null", 4) == 0) {
      cursor += 4;
      return true;
    }
    if (c == '[' || c == '{') {
      if (depth >= kMaxDepth) return fail("nesting too deep");
      ++depth;
      ++cursor;
      const bool ok = c == '[' ? parse_array(v) : parse_object(v);
      --depth;
      return ok;
    }
    return fail("unexpected character");
  }

  // After '['.
  bool parse_array(Value& v) {
    v.kind = kArray;
    v.items.block_ = kEmptyArray;
    if (!skip_ws()) return fail("unterminated array");
    if (*cursor == ']') {
      ++cursor;
      return true;
    }
    Elements<Value> items;
    for (;;) {
      // Long arrays are mostly numbers without spaces: those go straight
      // to the number.
      Value& item = items.next(memory.lists);
      const bool number = cursor < end && (is_digit(*cursor) || *cursor == '-');
      if (!(number ? parse_number(item) : parse_value(item))) return false;
      items.keep();
      if (!skip_ws()) return fail("unterminated array");
      const char c = *cursor;
      if (c == ']') {
        ++cursor;
        break;
      }
      if (c != ',') return fail("expected ',' or ']'");
      ++cursor;
    }
    v.items.block_ = items.finish(memory.lists, kArray, kEmptyArray);
    return true;
  }

  // After '{'. Each member holds its value; `value` is pointed at it once
  // the list has stopped moving.
  bool parse_object(Value& v) {
    v.kind = kObject;
    v.members.block_ = kEmptyObject;
    if (!skip_ws()) return fail("unterminated object");
    if (*cursor == '}') {
      ++cursor;
      return true;
    }
    Elements<Member> members;
    for (;;) {
      if (!skip_ws() || *cursor != '"') return fail("expected key");
      Member& m = members.next(memory.lists);
      if (!parse_string(m.key.block_, true)) return false;
      if (!skip_ws() || *cursor != ':') return fail("expected ':'");
      ++cursor;
      if (!parse_value(m.value_held)) return false;
      members.keep();
      if (!skip_ws()) return fail("unterminated object");
      const char c = *cursor;
      if (c == '}') {
        ++cursor;
        break;
      }
      if (c != ',') return fail("expected ',' or '}'");
      ++cursor;
    }
    Member* all = members.data();
    for (size_t i = 0; i < members.count(); ++i) all[i].value = &all[i].value_held;
    v.members.block_ = members.finish(memory.lists, kObject, kEmptyObject);
    return true;
  }
};

const Value* Value::find(const char* key) const {
  if (kind != kObject || !key) return nullptr;
  const size_t n = std::strlen(key);
  for (const Member& m : members) {
    if (m.key.size() == n && std::memcmp(m.key.data(), key, n) == 0) return m.value;
  }
  return nullptr;
}

int32_t Value::int_at(const char* key, int32_t fallback) const {
  const Value* v = find(key);
  if (!v || v->kind != kNumber) return fallback;
  const double d = v->number;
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

Document::Document() : memory_(std::make_unique<Memory>()) {}

Document::~Document() = default;

bool Document::parse(const char* text, size_t length, std::string* error) {
  memory_->reset(text ? length : 0);
  root = nullptr;
  root_value_ = Value();
  Parser p{*memory_, text, text ? text + length : text, text, error, {}, 0};
  bool ok = false;
  try {
    ok = p.parse_value(root_value_);
  } catch (const std::bad_alloc&) {
    ok = p.fail("out of memory");
  }
  if (!ok) return false;
  root = &root_value_;
  return true;
}

}  // namespace mvljson
