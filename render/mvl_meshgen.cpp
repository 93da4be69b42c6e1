// The built-in shapes. Their vertex order, angles and winding are fixed:
// renderer tests and stored scenes see these exact meshes, so every angle is
// computed in single precision from the same pi constants, and nothing is
// normalised or simplified after the fact.
#include "render/mvl_meshgen.h"

#include <cmath>

namespace mvlmesh {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// i * step / n in single precision, the one way every generator makes angles.
float angle(int i, float step, int n) { return float(i) * step / float(n); }

void add(Mesh& m, float px, float py, float pz, float nx, float ny, float nz, float u = 0.0f, float v = 0.0f,
         float stretch = 0.0f) {
  mvl_vertex vx = {};
  vx.position[0] = px;
  vx.position[1] = py;
  vx.position[2] = pz;
  vx.normal[0] = nx;
  vx.normal[1] = ny;
  vx.normal[2] = nz;
  vx.stretch = stretch;
  vx.uv[0] = u;
  vx.uv[1] = v;
  m.vertices.push_back(vx);
}

void tri(Mesh& m, uint32_t a, uint32_t b, uint32_t c) {
  m.indices.push_back(a);
  m.indices.push_back(b);
  m.indices.push_back(c);
}

uint32_t count(const Mesh& m) { return uint32_t(m.vertices.size()); }

// A disc of radius 1 at height y facing ny: the centre, then segments + 1 rim
// vertices (the last closing the seam). The rim turns from +X towards +Z, which
// is counter-clockwise seen from below, so only the upward cap reverses it.
void cap(Mesh& m, int segments, float y, float ny) {
  const uint32_t c = count(m);
  add(m, 0.0f, y, 0.0f, 0.0f, ny, 0.0f);
  for (int j = 0; j <= segments; ++j) {
    const float t = angle(j, kTwoPi, segments);
    add(m, std::cos(t), y, std::sin(t), 0.0f, ny, 0.0f);
  }
  for (uint32_t r = c + 1; r <= c + uint32_t(segments); ++r) {
    if (ny < 0.0f) {
      tri(m, c, r, r + 1);
    } else {
      tri(m, c, r + 1, r);
    }
  }
}

}  // namespace

void quad(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  tri(mesh, a, b, c);
  tri(mesh, a, c, d);
}

Mesh box() {
  struct Face {
    float n[3], u[3], v[3];
  };
  static const Face faces[6] = {
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
  };
  static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  static const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  Mesh m;
  m.vertices.reserve(24);
  m.indices.reserve(36);
  for (const Face& f : faces) {
    const uint32_t base = count(m);
    for (int k = 0; k < 4; ++k) {
      const float a = corners[k][0], b = corners[k][1];
      float p[3];
      for (int axis = 0; axis < 3; ++axis) p[axis] = f.n[axis] + a * f.u[axis] + b * f.v[axis];
      add(m, p[0], p[1], p[2], f.n[0], f.n[1], f.n[2], uvs[k][0], uvs[k][1]);
    }
    quad(m, base, base + 1, base + 2, base + 3);
  }
  return m;
}

Mesh sphere(int segments, int rings) {
  Mesh m;
  for (int i = 0; i <= rings; ++i) {
    const float phi = angle(i, kPi, rings);
    const float sp = std::sin(phi), cp = std::cos(phi);
    for (int j = 0; j <= segments; ++j) {
      const float theta = angle(j, kTwoPi, segments);
      const float x = sp * std::cos(theta), z = sp * std::sin(theta);
      add(m, x, cp, z, x, cp, z, float(j) / float(segments), float(i) / float(rings));
    }
  }
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const uint32_t k = uint32_t(i * (segments + 1) + j);
      const uint32_t below = k + uint32_t(segments) + 1;
      tri(m, k, k + 1, below + 1);
      tri(m, k, below + 1, below);
    }
  }
  return m;
}

Mesh capsule(int segments, int rings) {
  Mesh m;
  for (float s : {1.0f, -1.0f}) {
    const uint32_t base = count(m);
    for (int i = 0; i <= rings; ++i) {
      const float phi = angle(i, kHalfPi, rings);
      const float sp = std::sin(phi), y = s * std::cos(phi);
      for (int j = 0; j <= segments; ++j) {
        const float theta = angle(j, kTwoPi, segments);
        const float x = sp * std::cos(theta), z = sp * std::sin(theta);
        add(m, x, y, z, x, y, z, 0.0f, 0.0f, s);
      }
    }
    // The lower half's rows run from its pole up to the equator, the mirror of
    // the upper half, so its triangles turn the other way to face outward.
    for (int i = 0; i < rings; ++i) {
      for (int j = 0; j < segments; ++j) {
        const uint32_t k = base + uint32_t(i * (segments + 1) + j);
        const uint32_t below = k + uint32_t(segments) + 1;
        if (s > 0.0f) {
          tri(m, k, k + 1, below + 1);
          tri(m, k, below + 1, below);
        } else {
          tri(m, k, below, below + 1);
          tri(m, k, below + 1, k + 1);
        }
      }
    }
  }
  // The band joining the halves has no height until the instance stretches it.
  const uint32_t base = count(m);
  for (int j = 0; j <= segments; ++j) {
    const float theta = angle(j, kTwoPi, segments);
    const float c = std::cos(theta), sn = std::sin(theta);
    add(m, c, 0.0f, sn, c, 0.0f, sn, 0.0f, 0.0f, 1.0f);
    add(m, c, 0.0f, sn, c, 0.0f, sn, 0.0f, 0.0f, -1.0f);
  }
  for (int j = 0; j < segments; ++j) {
    const uint32_t n = base + 2u * uint32_t(j);
    quad(m, n, n + 2, n + 3, n + 1);
  }
  return m;
}

Mesh cylinder(int segments) {
  Mesh m;
  for (int j = 0; j <= segments; ++j) {
    const float theta = angle(j, kTwoPi, segments);
    const float c = std::cos(theta), s = std::sin(theta);
    add(m, c, 1.0f, s, c, 0.0f, s);
    add(m, c, -1.0f, s, c, 0.0f, s);
  }
  for (int j = 0; j < segments; ++j) {
    const uint32_t n = 2u * uint32_t(j);
    quad(m, n, n + 2, n + 3, n + 1);
  }
  cap(m, segments, -1.0f, -1.0f);
  cap(m, segments, 1.0f, 1.0f);
  return m;
}

Mesh cone(int segments) {
  constexpr float kRadial = 0.894f;
  constexpr float kUp = 0.4472136f;
  Mesh m;
  for (int j = 0; j < segments; ++j) {
    const float t0 = angle(j, kTwoPi, segments);
    const float t1 = angle(j + 1, kTwoPi, segments);
    const float tm = (t0 + t1) * 0.5f;
    const uint32_t k = count(m);
    add(m, 0.0f, 1.0f, 0.0f, kRadial * std::cos(tm), kUp, kRadial * std::sin(tm));
    add(m, std::cos(t0), -1.0f, std::sin(t0), kRadial * std::cos(t0), kUp, kRadial * std::sin(t0));
    add(m, std::cos(t1), -1.0f, std::sin(t1), kRadial * std::cos(t1), kUp, kRadial * std::sin(t1));
    tri(m, k, k + 2, k + 1);
  }
  cap(m, segments, -1.0f, -1.0f);
  return m;
}

Mesh plane() {
  Mesh m;
  add(m, -1.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
  add(m, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f);
  add(m, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
  add(m, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
  quad(m, 0, 1, 2, 3);
  return m;
}

}  // namespace mvlmesh
