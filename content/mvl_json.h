// The JSON reader: turns a JSON text into a tree of values owned by one
// document. The glTF importer reads model files with it on the main thread and
// the self-updater reads its manifests with it on the update thread; it keeps
// no global or static state that changes, so documents may be parsed on any
// threads at once (one thread per document at a time).
//
// This is the one C++ interface of content/: its readers walk the tree's
// public fields directly. Every value, key and string lives in memory the
// document owns in a few large blocks, so building and freeing a document
// costs no allocation per value: a value is a 24-byte record, `text` views
// its bytes, `items` and `members` view its children, which lie side by side
// (a member holds its value).
// They read like the standard string and lists (size, [], iteration, c_str,
// comparison, conversion to std::string) and stay valid while the document
// lives.
//
//   mvljson::Document doc;
//   std::string err;
//   if (!doc.parse(text, size, &err)) return fail(err.c_str());  // "JSON: ... at byte N"
//   const mvljson::Value* root = doc.root;
//   int count = root->int_at("count", 0);
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mvljson {

enum Kind : int32_t {
  kNull = 0,
  kBool = 1,
  kNumber = 2,
  kString = 3,
  kArray = 4,
  kObject = 5,
};

struct Value;
struct Member;

namespace detail {
// What a string's or a container's contents start with in the document's
// memory: the kind they belong to and their byte or element count. Values
// without contents point at an empty block that belongs to no kind.
struct Block {
  int32_t kind;
  uint32_t count;
};
extern const Block kEmptyBlock[2];  // the block, then a NUL to read as ""
}  // namespace detail

// A value's bytes (kString) or a member's key: any bytes, NUL included, with a
// NUL after them. Empty for a value of another kind.
class Text {
 public:
  const char* c_str() const { return data(); }
  const char* data() const {
    return reinterpret_cast<const char*>(block_->kind == kString ? block_ + 1 : detail::kEmptyBlock + 1);
  }
  size_t size() const { return block_->kind == kString ? block_->count : 0; }
  size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  char operator[](size_t i) const { return data()[i]; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  std::string_view view() const { return std::string_view(data(), size()); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(data(), size()); }
  std::string str() const { return std::string(data(), size()); }

  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend std::strong_ordering operator<=>(const Text& a, std::string_view b) { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) { return a.view() <=> b.view(); }

  const detail::Block* block_;  // set by the document; not for readers
};
std::ostream& operator<<(std::ostream& out, const Text& text);

// An array's elements in file order (kArray; empty otherwise), each handed
// out as a pointer to the value.
class Items {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = Value*;
    using pointer = Value* const*;
    using reference = Value*;
    iterator() = default;
    explicit iterator(const Value* at) : at_(at) {}
    Value* operator*() const { return const_cast<Value*>(at_); }
    iterator& operator++();
    iterator operator++(int);
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    const Value* at_ = nullptr;
  };

  size_t size() const { return block_->kind == kArray ? block_->count : 0; }
  bool empty() const { return size() == 0; }
  Value* operator[](size_t i) const;
  Value* front() const { return (*this)[0]; }
  Value* back() const { return (*this)[size() - 1]; }
  iterator begin() const { return iterator(first()); }
  iterator end() const;

  const detail::Block* block_;  // set by the document; not for readers

 private:
  const Value* first() const { return reinterpret_cast<const Value*>(block_ + 1); }
};

// An object's members in file order, duplicates kept (kObject; empty
// otherwise).
class Members {
 public:
  size_t size() const { return block_->kind == kObject ? block_->count : 0; }
  bool empty() const { return size() == 0; }
  const Member& operator[](size_t i) const;
  const Member& front() const { return (*this)[0]; }
  const Member& back() const { return (*this)[size() - 1]; }
  const Member* begin() const { return first(); }
  const Member* end() const;

  const detail::Block* block_;  // set by the document; not for readers

 private:
  const Member* first() const { return reinterpret_cast<const Member*>(block_ + 1); }
};

// One JSON value. A new value is null. Only the field of its kind is set:
// the others read as 0 and empty.
struct Value {
  int32_t kind = kNull;
  uint8_t boolean = 0;  // kBool: 1 for true
  double number = 0.0;  // kNumber: every number, integers included
  union {
    Text text{detail::kEmptyBlock};  // kString
    Items items;                     // kArray
    Members members;                 // kObject
  };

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

// One member of an object: its key bytes and its value (owned by the document).
struct Member {
  Text key;
  Value* value;
  Value value_held;  // where `value` points: read the value through it
};

inline Items::iterator& Items::iterator::operator++() {
  ++at_;
  return *this;
}
inline Items::iterator Items::iterator::operator++(int) {
  iterator old = *this;
  ++at_;
  return old;
}
inline Value* Items::operator[](size_t i) const { return const_cast<Value*>(first() + i); }
inline Items::iterator Items::end() const { return iterator(first() + size()); }
inline const Member& Members::operator[](size_t i) const { return first()[i]; }
inline const Member* Members::end() const { return first() + size(); }

// Deeper nesting fails with "nesting too deep" at the bracket that opens the
// level too many, so hostile input cannot exhaust the stack.
inline constexpr int kMaxDepth = 512;

// A parsed JSON text and every value created while parsing it.
class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Parses one value from `length` bytes at `text` (no terminator needed; never
  // read at or past text + length) and keeps it as `root`. Bytes after the first
  // complete value are not examined. On failure returns false, `root` stays null
  // and `*error` (when not null) becomes "JSON: <message> at byte <offset>".
  bool parse(const char* text, size_t length, std::string* error);

  const Value* root = nullptr;

 private:
  struct Parser;
  struct Memory;
  std::unique_ptr<Memory> memory_;
  Value root_value_;
};

}  // namespace mvljson
