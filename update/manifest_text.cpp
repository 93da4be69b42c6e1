/*
 * Fetches a manifest as parsed JSON and turns its values into bounded text, sizes and checked
 * digests for both update flows.
 */
#include "update/update_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "content/mvl_json.h"
#include "platform/mvl_errbuf.h"

namespace mvl::update {

int fetch_manifest(const char* url, uint32_t timeout_ms, mvljson::Document& doc, char* error, size_t error_size) {
  void* data = nullptr;
  size_t length = 0;
  // The codes tell the stages apart: -6 for a failed fetch, -1 for a body that is not a JSON
  // object.
  if (!fetch(url, &data, &length, error, error_size, timeout_ms)) return -6;
  std::string json_error;
  const bool parsed = doc.parse(static_cast<const char*>(data), length, &json_error);
  std::free(data);
  if (!parsed) {
    mvl::format_error(error, error_size, "manifest is not JSON: %s", json_error.c_str());
    return -1;
  }
  if (doc.root->kind != mvljson::kObject) {
    mvl::copy_error(error, error_size, "manifest root is not an object");
    return -1;
  }
  return 0;
}

void copy_text(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  size_t n = text ? std::strlen(text) : 0;
  // Cuts to leave room for the NUL: with size 4, "1.2.3" becomes "1.2".
  if (n > size - 1) n = size - 1;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

void copy_str(const mvljson::Value* object, const char* key, char* out, size_t size) {
  copy_text(out, size, object ? object->str_at(key, "") : "");
}

// A size written as the string "1024" gives null, which the callers turn into 0, so no size is
// checked.
const mvljson::Value* number_at(const mvljson::Value* object, const char* key) {
  const mvljson::Value* v = object ? object->find(key) : nullptr;
  return v && v->kind == mvljson::kNumber ? v : nullptr;
}

uint64_t to_size(double number) {
  // The bound is 2^64; converting NaN, a negative or a larger double would be undefined. The
  // maximum returned instead is nonzero, so the size check stays active.
  if (std::isnan(number) || number < 0.0 || number >= 18446744073709551616.0) {
    return std::numeric_limits<uint64_t>::max();
  }
  return static_cast<uint64_t>(number);
}

bool is_digest(const char* text) {
  if (!text) return false;
  size_t i = 0;
  for (; text[i]; ++i) {
    const char c = text[i];
    // The 65th character ends the scan, and a shorter text fails the final count.
    if (i >= 64 || !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return i == 64;
}

}  // namespace mvl::update
