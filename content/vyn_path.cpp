#include "content/vyn_path.h"

#include <cstring>
#include <vector>

#include "platform/mvl_hash.h"

namespace vyn {

std::string normalize_path(const char* path) {
  std::string out;
  if (!path) return out;
  const size_t len = std::strlen(path);
  // A drive prefix is the first two bytes whenever the second is ':', whatever
  // the first; a ':' anywhere else is an ordinary byte.
  size_t i = len >= 2 && path[1] == ':' ? 2 : 0;
  out.reserve(len - i);
  // Where each kept segment starts in `out` (its separator included), so a
  // ".." cuts the last one off again.
  std::vector<size_t> starts;
  while (i <= len) {
    size_t end = i;
    while (end < len && path[end] != '/' && path[end] != '\\') ++end;
    const size_t n = end - i;
    const char* seg = path + i;
    if (n == 0 || (n == 1 && seg[0] == '.')) {
      // dropped
    } else if (n == 2 && seg[0] == '.' && seg[1] == '.') {
      if (!starts.empty()) {
        out.resize(starts.back());
        starts.pop_back();
      }
    } else {
      starts.push_back(out.size());
      if (!out.empty()) out.push_back('/');
      out.append(seg, n);
    }
    i = end + 1;
  }
  return out;
}

uint64_t hash_bytes(const char* data, size_t len) { return mvl::fnv1a64(data, len, mvl::kFnvProgramBasis); }

uint64_t id_of_normal(const std::string& normal) {
  if (normal.empty()) return 0;
  const uint64_t h = hash_bytes(normal.data(), normal.size());
  return h ? h : 1;
}

}  // namespace vyn

int32_t vyn_normalize_path(const char* path, char* out, size_t out_size) {
  if (!path || !out || out_size == 0) return -1;
  try {
    const std::string norm = vyn::normalize_path(path);
    if (out_size < norm.size() + 1) return -1;
    std::memcpy(out, norm.c_str(), norm.size() + 1);
    return 0;
  } catch (...) {
    return -1;  // no memory for the form: nothing written
  }
}

uint64_t vyn_id_from_path(const char* path) {
  try {
    return vyn::id_of_normal(vyn::normalize_path(path));
  } catch (...) {
    return 0;
  }
}
