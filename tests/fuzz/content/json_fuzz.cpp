// Any bytes: the reader either builds a tree or fails with its error text, and
// never reads outside the input (the copy below has no slack after it). Every
// result is exactly that of the reader as first written: the same verdict,
// error text and offset, and the same tree, doubles bit for bit.
#include "content/mvl_json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/reference_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* copy = static_cast<char*>(std::malloc(size ? size : 1));
  if (!copy) return 0;
  if (size) std::memcpy(copy, data, size);
  mvljson::Document doc;
  mvl_ref::json::Document ref;
  std::string err, ref_err;
  const bool ok = doc.parse(copy, size, &err);
  if (ok != ref.parse(copy, size, &ref_err) || err != ref_err) std::abort();
  if (ok) {
    if (!doc.root || !mvl_ref::json::difference(doc.root, ref.root).empty()) std::abort();
    if (doc.root->int_at("a", 0) != ref.root->int_at("a", 0)) std::abort();
    if (std::strcmp(doc.root->str_at("a", ""), ref.root->str_at("a", "")) != 0) std::abort();
  } else if (err.compare(0, 6, "JSON: ") != 0) {
    std::abort();
  }
  std::free(copy);
  return 0;
}
