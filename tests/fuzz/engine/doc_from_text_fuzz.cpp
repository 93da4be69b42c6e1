// Any bytes into the scene reader: no crash and no read outside the input,
// whatever loads keeps its child index whole (and again after deleting and
// bringing back its first node), and saves to a text that loads again to
// the very same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/doc_internal.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_text.h"

namespace {

std::string text_of(const mvl_doc* doc) {
  std::string s(size_t(mvl_doc_to_text(doc, nullptr, 0)) + 1, '\0');
  s.resize(size_t(mvl_doc_to_text(doc, s.data(), s.size())));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so reading one byte past the input is caught.
  std::vector<char> bytes(data, data + size);
  bytes.reserve(1);
  mvl_doc* doc = mvl_doc_create();
  char err[256];
  if (mvl_doc_from_text(doc, bytes.data(), bytes.size(), err, sizeof err) == 0) {
    if (!mvldoc::validate(doc, nullptr)) std::abort();
    uint32_t top = 0;
    if (mvl_doc_nodes(doc, &top, 1) == 1) {
      mvl_doc_remove(doc, top);
      if (!mvldoc::validate(doc, nullptr)) std::abort();
      mvl_doc_undo(doc);
      if (!mvldoc::validate(doc, nullptr)) std::abort();
    }
    const std::string first = text_of(doc);
    mvl_doc* again = mvl_doc_create();
    if (mvl_doc_from_text(again, first.data(), first.size(), err, sizeof err) != 0) std::abort();
    if (text_of(again) != first) std::abort();
    mvl_doc_destroy(again);
  }
  mvl_doc_destroy(doc);
  return 0;
}
