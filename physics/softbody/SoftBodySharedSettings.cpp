// Soft-body shared settings: building by hand, the edge and bend generators,
// rest state, masses, Validate, the content hash and the three factories.
#include "physics/softbody/SoftBodySharedSettings.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "physics/core/Hasher.h"
#include "physics/core/Trig.h"

namespace Qorvik {

namespace {

using EdgeKey = std::pair<uint32_t, uint32_t>;  // (smaller, larger)

// Puts the ends in ascending order, so an edge met as (5, 2) in one face and (2, 5) in its
// neighbour gives the one key (2, 5). The edge and bend generators and the sphere's midpoint map
// rely on this to recognise a shared edge.
EdgeKey KeyOf(uint32_t a, uint32_t b) { return a < b ? EdgeKey(a, b) : EdgeKey(b, a); }

// An index equal to count is already out of range: with 4 vertices, 3 passes and 4 does not. N
// comes from the array, so the same check serves edges, faces, bends and tetrahedra.
template <size_t N>
bool AnyAtOrAbove(const uint32_t (&indices)[N], size_t count) {
  for (uint32_t i : indices)
    if (i >= count) return true;
  return false;
}

constexpr const char* kEdgeIndexText = "Edge zeigt auf einen nicht vorhandenen Vertex";

}  // namespace

uint32_t SoftBodySharedSettings::AddVertex(const Vec3& position, float inverseMass) {
  mVertices.push_back(Vertex{position, inverseMass});
  return uint32_t(mVertices.size() - 1);
}

void SoftBodySharedSettings::AddFace(uint32_t i0, uint32_t i1, uint32_t i2) {
  mFaces.push_back(Face{{i0, i1, i2}});
}

// The rest length is measured from the positions as they are now, so both vertices must be added
// first. A missing end is not refused here: the rest length becomes 0 and the index is left for
// Validate to report.
void SoftBodySharedSettings::AddEdge(uint32_t i0, uint32_t i1, float compliance) {
  mEdges.push_back(Edge{{i0, i1}, RestLength(i0, i1), compliance});
}

void SoftBodySharedSettings::AddTetrahedron(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3, float compliance) {
  mVolumes.push_back(Volume{{i0, i1, i2, i3}, SixVolume(i0, i1, i2, i3), compliance});
}

float SoftBodySharedSettings::RestLength(uint32_t i0, uint32_t i1) const {
  if (!Exists(i0) || !Exists(i1)) return 0.0f;
  return (PositionOf(i0) - PositionOf(i1)).Length();
}

// Signed, since SolveVolumes compares it with the same triple product of the current positions.
// For corners (0,0,0), (1,0,0), (0,1,0), (0,0,1) it is 1, six times the volume; swapping two
// corners makes it -1.
float SoftBodySharedSettings::SixVolume(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3) const {
  if (!Exists(i0) || !Exists(i1) || !Exists(i2) || !Exists(i3)) return 0.0f;
  const Vec3& x0 = PositionOf(i0);
  return (PositionOf(i1) - x0).Cross(PositionOf(i2) - x0).Dot(PositionOf(i3) - x0);
}

// The angle between the two face normals, each built with the shared edge as first factor. Two
// faces lying flat on either side of the edge therefore have opposite normals and an angle of pi;
// folded onto each other they give 0. A missing vertex or a face without area gives 0.
float SoftBodySharedSettings::RestAngle(const DihedralBend& bend) const {
  if (AnyAtOrAbove(bend.mVertex, mVertices.size())) return 0.0f;
  const Vec3& x0 = PositionOf(bend.mVertex[0]);
  const Vec3 e1 = PositionOf(bend.mVertex[1]) - x0;
  const Vec3 n1 = e1.Cross(PositionOf(bend.mVertex[2]) - x0);
  const Vec3 n2 = e1.Cross(PositionOf(bend.mVertex[3]) - x0);
  const float len1 = n1.Length(), len2 = n2.Length();
  if (len1 < 1e-12f || len2 < 1e-12f) return 0.0f;
  // Rounding can push the dot product of two unit vectors slightly past 1, where the arc cosine is
  // undefined.
  const float d = std::clamp((n1 / len1).Dot(n2 / len2), -1.0f, 1.0f);
  return ACos(d);
}

// Appends to the edges already there, so a second call doubles them. The set drops repeats and
// sorts the keys: faces (0, 1, 2) and (0, 2, 3) give five edges, with 0-2 once. The sorted order
// matters because the solver's result depends on list order.
void SoftBodySharedSettings::CreateEdges(float compliance) {
  std::set<EdgeKey> keys;
  for (const Face& f : mFaces)
    for (int e = 0; e < 3; ++e) {
      const uint32_t a = f.mVertex[e], b = f.mVertex[(e + 1) % 3];
      if (a != b) keys.insert(KeyOf(a, b));
    }
  for (const EdgeKey& k : keys) AddEdge(k.first, k.second, compliance);
}

// Adds a bend for each edge used by exactly two faces; border edges and edges with three or more
// faces get none. Faces (0, 1, 6) and (0, 6, 5) share 0-6, which gives the bend {0, 6, 1, 5}:
// shared edge first, then the opposite corners, the layout RestAngle and SolveBend read.
void SoftBodySharedSettings::CreateDihedralBendConstraints(float compliance) {
  struct Use {
    uint32_t count = 0;
    uint32_t opposite[2] = {0, 0};  // of the first two faces, in face order
  };
  std::map<EdgeKey, Use> uses;
  for (const Face& f : mFaces) {
    const uint32_t* v = f.mVertex;
    if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) continue;
    for (int e = 0; e < 3; ++e) {
      Use& use = uses[KeyOf(v[e], v[(e + 1) % 3])];
      // The count keeps rising past 2 so that an edge with three faces can be told from one with
      // two, while the array is written for the first two only.
      if (use.count < 2) use.opposite[use.count] = v[(e + 2) % 3];
      ++use.count;
    }
  }
  for (const auto& [key, use] : uses)
    if (use.count == 2)
      mDihedralBends.push_back(DihedralBend{{key.first, key.second, use.opposite[0], use.opposite[1]}, 0.0f, compliance});
  // Fills in the bend angles pushed as 0 above, but also remeasures every edge and tetrahedron, so
  // rest values set by hand before this call are lost.
  CalculateRestState();
}

void SoftBodySharedSettings::CalculateRestState() {
  for (Edge& e : mEdges) e.mRestLength = RestLength(e.mVertex[0], e.mVertex[1]);
  for (Volume& v : mVolumes) v.mSixRestVolume = SixVolume(v.mVertex[0], v.mVertex[1], v.mVertex[2], v.mVertex[3]);
  for (DihedralBend& b : mDihedralBends) b.mRestAngle = RestAngle(b);
}

// Pinned vertices keep their 0. A free vertex that received next to no mass, such as one in no
// face, gets inverse mass 1 instead of a huge or infinite one. Needs one mass per vertex.
void SoftBodySharedSettings::SetInverseMassesFrom(const std::vector<float>& masses) {
  for (size_t i = 0; i < mVertices.size(); ++i) {
    float& w = mVertices[i].mInvMass;
    if (w != 0.0f) w = masses[i] > 1e-9f ? 1.0f / masses[i] : 1.0f;  // a NaN is not 0
  }
}

// Each face gives a third of its mass to each corner. With area 0.5 and density 0.6 the share is
// 0.1, so a free vertex in that face alone ends with inverse mass 10.
void SoftBodySharedSettings::CalculateMassFromArea(float density) {
  std::vector<float> masses(mVertices.size(), 0.0f);
  for (const Face& f : mFaces) {
    if (AnyAtOrAbove(f.mVertex, mVertices.size())) continue;
    const Vec3& x0 = PositionOf(f.mVertex[0]);
    const float area = 0.5f * (PositionOf(f.mVertex[1]) - x0).Cross(PositionOf(f.mVertex[2]) - x0).Length();
    const float share = area * density / 3.0f;
    for (uint32_t i : f.mVertex) masses[i] += share;
  }
  SetInverseMassesFrom(masses);
}

// Uses the current positions, not the stored rest volumes, and takes the absolute value so that a
// tetrahedron with negative orientation still adds mass. Each corner gets a quarter.
void SoftBodySharedSettings::CalculateMassFromVolume(float density) {
  std::vector<float> masses(mVertices.size(), 0.0f);
  for (const Volume& v : mVolumes) {
    if (AnyAtOrAbove(v.mVertex, mVertices.size())) continue;
    const float volume = std::fabs(SixVolume(v.mVertex[0], v.mVertex[1], v.mVertex[2], v.mVertex[3])) / 6.0f;
    const float share = volume * density * 0.25f;
    for (uint32_t i : v.mVertex) masses[i] += share;
  }
  SetInverseMassesFrom(masses);
}

float SoftBodySharedSettings::CalculateVolume() const {
  const double six = sSumFaceTripleProducts(mFaces, mVertices.size(), [this](uint32_t i) { return PositionOf(i); });
  return float(six / 6.0);
}

AABox SoftBodySharedSettings::CalculateBounds() const {
  AABox bounds;
  for (const Vertex& v : mVertices) bounds.Encapsulate(v.mPosition);
  return bounds;
}

// Returns the first fault found, or an empty text, never null, when there is none. The checks are
// written as !(x >= 0) because a NaN fails every comparison and is thus refused along with
// negative values.
const char* SoftBodySharedSettings::Validate() const {
  if (mVertices.empty()) return "keine Vertices";
  for (const Vertex& v : mVertices) {
    if (!v.mPosition.IsFinite()) return "Vertex-Position ist nicht endlich";
    if (!(v.mInvMass >= 0.0f)) return "negative inverse Masse";
  }
  for (const Edge& e : mEdges) {
    if (AnyAtOrAbove(e.mVertex, mVertices.size())) return kEdgeIndexText;
    if (e.mVertex[0] == e.mVertex[1]) return "Edge mit identischen Enden";
    if (!(e.mRestLength >= 0.0f)) return "negative Ruhelaenge";
    if (!(e.mCompliance >= 0.0f)) return "negative Compliance";
  }
  if (const char* problem = ValidateIndicesAfterEdges(); *problem) return problem;
  for (const SkinnedVertex& s : mSkinnedVertices)
    if (s.mNumWeights > 4) return "mehr als vier Skinning-Gewichte";
  return "";
}

// Looks at indices alone, so values Validate would refuse, such as a negative compliance, pass
// here. Edges come first, as in Validate.
const char* SoftBodySharedSettings::ValidateIndices() const {
  for (const Edge& e : mEdges)
    if (AnyAtOrAbove(e.mVertex, mVertices.size())) return kEdgeIndexText;
  return ValidateIndicesAfterEdges();
}

const char* SoftBodySharedSettings::ValidateIndicesAfterEdges() const {
  const size_t n = mVertices.size();
  for (const DihedralBend& b : mDihedralBends)
    if (AnyAtOrAbove(b.mVertex, n)) return "Bend zeigt auf einen nicht vorhandenen Vertex";
  for (const Volume& v : mVolumes)
    if (AnyAtOrAbove(v.mVertex, n)) return "Volume zeigt auf einen nicht vorhandenen Vertex";
  for (const Face& f : mFaces)
    if (AnyAtOrAbove(f.mVertex, n)) return "Face zeigt auf einen nicht vorhandenen Vertex";
  for (const SkinnedVertex& s : mSkinnedVertices)
    if (s.mVertex >= n) return "Skinning zeigt auf einen nicht vorhandenen Vertex";
  return "";
}

uint64_t SoftBodySharedSettings::GetContentHash() const {
  Hasher h;
  for (const Vertex& v : mVertices) {
    h.Float(v.mPosition.x);
    h.Float(v.mPosition.y);
    h.Float(v.mPosition.z);
    h.Float(v.mInvMass);
  }
  for (const Edge& e : mEdges) {
    for (uint32_t i : e.mVertex) h.U32(i);
    h.Float(e.mRestLength);
    h.Float(e.mCompliance);
  }
  for (const DihedralBend& b : mDihedralBends) {
    for (uint32_t i : b.mVertex) h.U32(i);
    h.Float(b.mRestAngle);
  }
  for (const Volume& v : mVolumes) {
    for (uint32_t i : v.mVertex) h.U32(i);
    h.Float(v.mSixRestVolume);
  }
  for (const Face& f : mFaces)
    for (uint32_t i : f.mVertex) h.U32(i);
  return h.Value();
}

// A sheet in the XZ plane centred on the origin, with vertex (k, j) at index j * n + k. With gridX
// 3 and spacing 0.1 the columns lie at x = -0.1, 0 and 0.1.
Ref<SoftBodySharedSettings> SoftBodySharedSettings::sCreateCloth(uint32_t gridX, uint32_t gridZ, float spacing,
                                                                float edgeCompliance, float bendCompliance,
                                                                uint32_t pinFlags) {
  Ref<SoftBodySharedSettings> s = new SoftBodySharedSettings;
  // Below two vertices a side there would be no cell, and n - 1 would wrap around for 0.
  const uint32_t n = std::max(gridX, 2u), m = std::max(gridZ, 2u);
  const float x0 = float(n - 1) * spacing / 2.0f, z0 = float(m - 1) * spacing / 2.0f;
  for (uint32_t j = 0; j < m; ++j)
    for (uint32_t k = 0; k < n; ++k) {
      // Pinning touches only the row j == 0: bit 1 its first corner, bit 2 its last, bit 4 the
      // whole row. The bits combine.
      const bool pinned =
          j == 0 && (((pinFlags & 1u) && k == 0) || ((pinFlags & 2u) && k == n - 1) || (pinFlags & 4u));
      s->AddVertex(Vec3(float(k) * spacing - x0, 0.0f, float(j) * spacing - z0), pinned ? 0.0f : 1.0f);
    }
  for (uint32_t j = 0; j + 1 < m; ++j)
    for (uint32_t k = 0; k + 1 < n; ++k) {
      const uint32_t i = j * n + k;
      s->AddFace(i, i + 1, i + n + 1);
      s->AddFace(i, i + n + 1, i + n);
    }
  s->CreateEdges(edgeCompliance);
  s->CreateDihedralBendConstraints(bendCompliance);
  return s;
}

Ref<SoftBodySharedSettings> SoftBodySharedSettings::sCreateBox(const Vec3& halfExtent, float edgeCompliance,
                                                              float volumeCompliance) {
  Ref<SoftBodySharedSettings> s = new SoftBodySharedSettings;
  const float x = halfExtent.x, y = halfExtent.y, z = halfExtent.z;
  const Vec3 corners[8] = {Vec3(-x, -y, -z), Vec3(x, -y, -z), Vec3(x, -y, z), Vec3(-x, -y, z),
                           Vec3(-x, y, -z),  Vec3(x, y, -z),  Vec3(x, y, z),  Vec3(-x, y, z)};
  for (const Vec3& c : corners) s->AddVertex(c, 1.0f);
  // Each triangle is wound so that its normal points outward, which makes the enclosed volume
  // positive for positive half extents.
  static constexpr uint32_t kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                                             {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 6, 2}, {1, 5, 6}};
  for (const auto& f : kFaces) s->AddFace(f[0], f[1], f[2]);
  s->CreateEdges(edgeCompliance);
  // Four corner tetrahedra around a middle one fill the box. With half extents of 1 their six-fold
  // volumes are 8, -8, 8, -8 and 16; the sizes add up to 48, six times the box's 8. The mixed
  // signs do no harm, as each rest volume carries its own.
  static constexpr uint32_t kTetrahedra[5][4] = {{1, 0, 2, 5}, {3, 0, 2, 7}, {4, 0, 5, 7}, {6, 2, 5, 7}, {0, 2, 5, 7}};
  for (const auto& t : kTetrahedra) s->AddTetrahedron(t[0], t[1], t[2], t[3], volumeCompliance);
  // The middle tetrahedron's edges again, so that it keeps its shape; three
  // of them repeat face diagonals.
  static constexpr uint32_t kInnerEdges[6][2] = {{0, 2}, {0, 5}, {0, 7}, {2, 5}, {2, 7}, {5, 7}};
  for (const auto& e : kInnerEdges) s->AddEdge(e[0], e[1], edgeCompliance);
  return s;
}

// Splits every face of an octahedron into four per level and pushes the new vertices out to the
// radius. Level 0 has 6 vertices and 8 faces, level 1 has 18 and 32, level 2 has 66 and 128. Only
// edge constraints are made, no bends or tetrahedra.
Ref<SoftBodySharedSettings> SoftBodySharedSettings::sCreateSphere(float radius, uint32_t subdivisions,
                                                                 float compliance) {
  Ref<SoftBodySharedSettings> s = new SoftBodySharedSettings;
  const float r = radius;
  const Vec3 tips[6] = {Vec3(r, 0, 0), Vec3(-r, 0, 0), Vec3(0, r, 0), Vec3(0, -r, 0), Vec3(0, 0, r), Vec3(0, 0, -r)};
  for (const Vec3& t : tips) s->AddVertex(t, 1.0f);
  static constexpr uint32_t kOctahedron[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                                 {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  for (const auto& f : kOctahedron) s->AddFace(f[0], f[1], f[2]);

  std::map<EdgeKey, uint32_t> midpoints;
  // Neighbouring faces must get the same midpoint vertex; with one each, the surface would come
  // apart along their shared edge.
  auto mid = [&](uint32_t a, uint32_t b) {
    const auto [it, added] = midpoints.try_emplace(KeyOf(a, b), 0u);
    if (added) {
      const Vec3 halfway = (s->mVertices[a].mPosition + s->mVertices[b].mPosition) / 2.0f;
      it->second = s->AddVertex(halfway.Normalized() * r, 1.0f);  // (0, r, 0) where halfway is ~0
    }
    return it->second;
  };
  for (uint32_t level = 0; level < subdivisions; ++level) {
    midpoints.clear();
    // Collected apart because the loop below holds references into mFaces, which must not grow
    // meanwhile. The children keep their parent's winding.
    std::vector<Face> finer;
    finer.reserve(s->mFaces.size() * 4);
    for (const Face& f : s->mFaces) {
      const uint32_t p0 = f.mVertex[0], p1 = f.mVertex[1], p2 = f.mVertex[2];
      const uint32_t a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p0);
      finer.push_back(Face{{p0, a, c}});
      finer.push_back(Face{{a, p1, b}});
      finer.push_back(Face{{c, b, p2}});
      finer.push_back(Face{{a, b, c}});
    }
    s->mFaces = std::move(finer);
  }
  s->CreateEdges(compliance);
  return s;
}

}  // namespace Qorvik
