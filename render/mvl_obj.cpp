// Wavefront OBJ reading: positions, normals and faces only. Every triangle gets
// three vertices of its own, so the result needs no vertex matching. Lines are
// taken whole however long they are (a cut line would be read as a new one and
// could add vertices that are not in the file), and numbers are parsed the
// same way in every locale. A position, normal or texture line holding a
// number that is not finite (nan, inf, or beyond the float range) fails the
// whole file, as the scene reader refuses such values: no mesh with them can
// be drawn or bounded.
#include <cmath>
#include <cstring>
#include <new>

#include "platform/mvl_fs.h"
#include "platform/mvl_numtext.h"
#include "render/mvl_meshgen.h"
#include "render/mvl_obj_internal.h"

namespace mvlmesh {
namespace {

// Larger files are refused rather than read: a bound on what one call may hold.
constexpr uint64_t kMaxObjBytes = uint64_t(1) << 30;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One float as "%f" reads it: leading white space, then the number; false
// when none is there.
bool read_float(const char*& p, const char* end, float& out) {
  while (p < end && is_space(*p)) ++p;
  double v = 0.0;
  const char* next = mvl::text_to_double(p, end, &v);
  if (next == p) return false;
  out = float(v);
  p = next;
  return true;
}

// True when every number on the rest of the line is finite as a float.
bool all_finite(const char* p, const char* end) {
  float v = 0.0f;
  while (read_float(p, end, v)) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool read_three(const char* p, const char* end, float out[3]) {
  for (int i = 0; i < 3; ++i) {
    if (!read_float(p, end, out[i])) return false;
  }
  return true;
}

// A decimal integer as atoi reads it: garbage reads as 0, and text beyond the
// 32-bit range saturates, so it is out of range rather than wrapped onto a
// valid index.
int64_t read_index(const char* p, const char* end) {
  while (p < end && is_space(*p)) ++p;
  int32_t v = 0;
  mvl::text_to_i32(p, end, &v);
  return v;
}

// 1-based from the start, or counted back from the last element read when 0
// or below (0 itself is out of range). -1 when there is no such element.
int64_t resolve(int64_t index, size_t count) {
  const int64_t at = index >= 1 ? index - 1 : int64_t(count) + index;
  return at >= 0 && at < int64_t(count) ? at : -1;
}

struct Corner {
  int64_t position, normal;
};

class ObjReader {
 public:
  void line(const char* p, const char* end) {
    if (const void* nul = std::memchr(p, 0, size_t(end - p))) end = static_cast<const char*>(nul);
    if (end - p < 2) return;
    if (p[0] == 'v' && (p[1] == ' ' || p[1] == 'n' || p[1] == 't') && !all_finite(p + 2, end)) {
      failed_ = true;
      return;
    }
    float v[3];
    if (p[0] == 'v' && p[1] == ' ') {
      if (read_three(p + 2, end, v)) positions_.insert(positions_.end(), v, v + 3);
    } else if (p[0] == 'v' && p[1] == 'n') {
      if (end - p >= 3 && read_three(p + 3, end, v)) normals_.insert(normals_.end(), v, v + 3);
    } else if (p[0] == 'f' && p[1] == ' ') {
      face(p + 1, end);
    }
  }

  bool failed() const { return failed_; }

  bool take(Mesh& mesh) {
    if (failed_ || vertices_.empty()) return false;
    mesh.vertices = std::move(vertices_);
    mesh.indices = std::move(indices_);
    return true;
  }

 private:
  void face(const char* p, const char* end) {
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    Corner corners[8];
    int n = 0;
    while (n < 8) {
      while (p < end && (*p == ' ' || *p == '\t')) ++p;
      if (p == end || *p == '\r' || *p == '\n') break;
      const char* stop = p;
      while (stop < end && !separator(*stop)) ++stop;
      Corner& c = corners[n++];
      c.position = read_index(p, stop);
      c.normal = 0;
      const char* slash = static_cast<const char*>(std::memchr(p, '/', size_t(stop - p)));
      if (slash) {
        const char* second = static_cast<const char*>(std::memchr(slash + 1, '/', size_t(stop - slash - 1)));
        if (second) c.normal = read_index(second + 1, stop);
      }
      p = stop;
    }
    for (int k = 2; k < n; ++k) triangle(corners[0], corners[k - 1], corners[k]);
  }

  void triangle(const Corner& a, const Corner& b, const Corner& c) {
    const size_t count = positions_.size() / 3;
    const int64_t at[3] = {resolve(a.position, count), resolve(b.position, count), resolve(c.position, count)};
    if (at[0] < 0 || at[1] < 0 || at[2] < 0) return;
    const float* p[3] = {&positions_[size_t(at[0]) * 3], &positions_[size_t(at[1]) * 3], &positions_[size_t(at[2]) * 3]};
    const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    float face_normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float len = std::sqrt(face_normal[0] * face_normal[0] + face_normal[1] * face_normal[1] +
                                face_normal[2] * face_normal[2]);
    if (len > 1e-12f) {
      for (float& f : face_normal) f /= len;
    }
    const Corner* corners[3] = {&a, &b, &c};
    const uint32_t base = uint32_t(vertices_.size());
    for (int k = 0; k < 3; ++k) {
      mvl_vertex v = {};
      std::memcpy(v.position, p[k], sizeof v.position);
      const int64_t ni = corners[k]->normal != 0 ? resolve(corners[k]->normal, normals_.size() / 3) : -1;
      std::memcpy(v.normal, ni >= 0 ? &normals_[size_t(ni) * 3] : face_normal, sizeof v.normal);
      vertices_.push_back(v);
      indices_.push_back(base + uint32_t(k));
    }
  }

  std::vector<float> positions_, normals_;
  std::vector<mvl_vertex> vertices_;
  std::vector<uint32_t> indices_;
  bool failed_ = false;
};

}  // namespace

bool parse_obj(const char* text, size_t size, Mesh& mesh) {
  try {
    const char* p = text;
    const char* end = text ? text + size : text;
    ObjReader reader;
    while (p < end && !reader.failed()) {
      const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      reader.line(p, eol ? eol : end);
      p = eol ? eol + 1 : end;
    }
    return reader.take(mesh);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool load_obj(const char* path, Mesh& mesh) {
  if (!path) return false;
  std::vector<uint8_t> bytes;
  try {
    if (mvl::platform::read_file(path, kMaxObjBytes, bytes) != mvl::platform::ReadStatus::ok) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return parse_obj(reinterpret_cast<const char*>(bytes.data()), bytes.size(), mesh);
}

}  // namespace mvlmesh
