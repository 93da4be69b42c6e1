// Small builders shared by the document tests.
#pragma once

#include <cstring>
#include <string>

#include "engine/mvl_doc.h"
#include "engine/mvl_doc_text.h"

namespace doctest {

inline mvl_node_desc node(const char* name, uint32_t parent = 0, mvl_vec3 pos = {0, 0, 0}) {
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.parent = parent;
  d.pos = pos;
  return d;
}

inline uint32_t add(mvl_doc* doc, mvl_node_desc d) { return mvl_doc_add(doc, &d); }

inline mvl_node_desc get(const mvl_doc* doc, uint32_t id) {
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  mvl_doc_get(doc, id, &d);
  return d;
}

inline bool same(const mvl_node_desc& a, const mvl_node_desc& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The whole scene text, through the sizing call and a filled buffer.
inline std::string text_of(const mvl_doc* doc) {
  std::string s(size_t(mvl_doc_to_text(doc, nullptr, 0)) + 1, '\0');
  s.resize(size_t(mvl_doc_to_text(doc, s.data(), s.size())));
  return s;
}

struct Doc {
  mvl_doc* doc = mvl_doc_create();
  ~Doc() { mvl_doc_destroy(doc); }
  operator mvl_doc*() const { return doc; }
};

}  // namespace doctest
