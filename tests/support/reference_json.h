// The JSON reader as first written, kept for the tests of the fast one: a
// tree of values each holding a standard string and lists, every value
// allocated on its own, numbers through std::from_chars. Same texts, same
// values, same failures and offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/mvl_json.h"

namespace mvl_ref::json {

using mvljson::Kind;
using mvljson::kNull;
using mvljson::kBool;
using mvljson::kNumber;
using mvljson::kString;
using mvljson::kArray;
using mvljson::kObject;
using mvljson::kMaxDepth;

struct Value;

// One member of an object: its key bytes and its value (owned by the document).
struct Member {
  std::string key;
  Value* value = nullptr;
};

// One JSON value. A new value is null. Only the field of its kind is set.
struct Value {
  int32_t kind = kNull;
  uint8_t boolean = 0;          // kBool: 1 for true
  double number = 0.0;          // kNumber: every number, integers included
  std::string text;             // kString: any bytes, NUL included
  std::vector<Value*> items;    // kArray: elements in file order
  std::vector<Member> members;  // kObject: members in file order, duplicates kept

  // Object look-ups by key: the first member whose key equals `key` byte for
  // byte decides; when it has the wrong kind the fallback is returned (a later
  // member with the same key is never seen).
  //
  // int_at truncates the number toward zero and saturates outside the 32-bit
  // range (infinities included); NaN gives 0.
  int32_t int_at(const char* key, int32_t fallback) const;
  // A pointer to the string's NUL-terminated bytes, valid while the document lives.
  const char* str_at(const char* key, const char* fallback) const;
  // The first member with that key, whatever its kind; null when there is none.
  const Value* find(const char* key) const;
};


// A parsed JSON text and every value created while parsing it.
class Document {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Parses one value from `length` bytes at `text` (no terminator needed; never
  // read at or past text + length) and keeps it as `root`. Bytes after the first
  // complete value are not examined. On failure returns false, `root` stays null
  // and `*error` (when not null) becomes "JSON: <message> at byte <offset>".
  bool parse(const char* text, size_t length, std::string* error);

  const Value* root = nullptr;

 private:
  Value* parse_value();
  bool parse_string(std::string& out);
  bool parse_number(Value& v);
  bool parse_array(Value& v);
  bool parse_object(Value& v);
  bool skip_ws();
  bool fail(const char* message);
  Value* make_value();

  const char* cursor_ = nullptr;
  const char* end_ = nullptr;
  const char* start_ = nullptr;
  std::string* error_ = nullptr;
  int depth_ = 0;
  // Every value created, in creation order, in chunks that never move.
  std::vector<std::unique_ptr<Value[]>> chunks_;
  size_t chunk_used_ = 0;
};

// The first difference between a fast reader's tree and this one's (kinds,
// booleans, doubles bit for bit, texts, items and members in order), or ""
// when they are the same.
std::string difference(const mvljson::Value* fast, const Value* ref);

}  // namespace mvl_ref::json
