// Any bytes: the reader either builds a tree or fails with its error text, and
// never reads outside the input (the copy below has no slack after it).
#include "content/mvl_json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Walks the whole tree so every value the parse produced is touched.
size_t walk(const mvljson::Value* v, int depth) {
  if (!v || depth > mvljson::kMaxDepth + 1) return 0;
  size_t n = 1 + v->text.size();
  for (const mvljson::Value* item : v->items) n += walk(item, depth + 1);
  for (const mvljson::Member& m : v->members) n += m.key.size() + walk(m.value, depth + 1);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* copy = static_cast<char*>(std::malloc(size ? size : 1));
  if (!copy) return 0;
  if (size) std::memcpy(copy, data, size);
  mvljson::Document doc;
  std::string err;
  if (doc.parse(copy, size, &err)) {
    if (!doc.root) std::abort();
    walk(doc.root, 0);
    (void)doc.root->int_at("a", 0);
    (void)doc.root->str_at("a", "");
  } else if (err.compare(0, 6, "JSON: ") != 0) {
    std::abort();
  }
  std::free(copy);
  return 0;
}
