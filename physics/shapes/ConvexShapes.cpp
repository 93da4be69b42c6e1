// Polyhedra (edges from faces, scaled copies) and what every convex
// primitive shares: the scale families, the collector ray casts and scaled
// debug triangles.
#include "physics/shapes/ConvexShapes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Qorvik {

// Turns polyhedra into the forms the collision tests read: shared edges, face planes, scaled
// copies and the fixed-size lane layout. ScalePolyhedron drives the first two, redoing each plane
// through SetPlaneFromCorners and, under a mirroring scale, the edges. BuildPolyhedronLanes writes
// fixed arrays unchecked, so sFits must have accepted the polyhedron first. The rest is shared by
// the convex shapes: rules for uniform scales, and helpers that stamp a hit with the collector's
// context as body id before AddHit. Nothing is remembered between calls.
void Polyhedron::BuildEdgesFromFaces() {
  mEdges.clear();

  struct HalfEdge {
    uint16_t a, b, face;
  };
  std::vector<HalfEdge> halfEdges;
  halfEdges.reserve(mIndices.size());
  for (size_t f = 0; f < mFaces.size(); ++f) {
    const Face& face = mFaces[f];
    const uint32_t n = face.mIndexCount;
    // The sum is formed in 64 bits so that a huge first index cannot wrap round and pass the test.
    if (n == 0 || uint64_t(face.mFirstIndex) + n > mIndices.size()) continue;
    const uint16_t* corners = &mIndices[face.mFirstIndex];
    for (uint32_t j = 0; j < n; ++j)
      halfEdges.push_back({corners[j], corners[(j + 1) % n], uint16_t(f)});
  }

  // The pairing rule is "the first unused half-edge after p that runs the
  // other way", which a scan finds in quadratic time. Here every directed
  // pair gets the positions of its half-edges in list order, and a cursor
  // per pair that only moves forward: a position it passes is at or before
  // the current half-edge, or used, and stays so for every later half-edge.
  const auto key = [](uint16_t a, uint16_t b) { return uint64_t(a) << 16 | b; };
  std::vector<uint64_t> sorted(halfEdges.size());  // key << 32 | position
  // The position sits in the low half, so sorting groups equal pairs and keeps each group in list
  // order: pair (2, 5) at position 7 becomes 0x0002000500000007.
  for (size_t i = 0; i < halfEdges.size(); ++i) sorted[i] = key(halfEdges[i].a, halfEdges[i].b) << 32 | i;
  std::sort(sorted.begin(), sorted.end());
  std::vector<uint32_t> cursor(sorted.size());  // per group, at its first slot
  for (size_t i = 0; i < sorted.size(); ++i) cursor[i] = uint32_t(i);

  std::vector<uint8_t> used(halfEdges.size(), 0);
  // Example: triangles (0, 1, 2) and (0, 2, 3) give half-edges 0 to 5. Position 2 runs 2 to 0 and
  // finds position 3 running 0 to 2, so one edge {2, 0, face 0, face 1} comes out; the four outer
  // half-edges find no partner.
  for (size_t p = 0; p < halfEdges.size(); ++p) {
    if (used[p]) continue;
    const HalfEdge& e = halfEdges[p];
    const uint64_t reverse = key(e.b, e.a);
    // Position 0 is the lowest a group can hold, so this lands on the group's first slot, the one
    // whose cursor is in use.
    const size_t group = size_t(std::lower_bound(sorted.begin(), sorted.end(), reverse << 32) - sorted.begin());
    if (group == sorted.size() || sorted[group] >> 32 != reverse) continue;
    uint32_t& c = cursor[group];
    while (c < sorted.size() && sorted[c] >> 32 == reverse) {
      const uint32_t q = uint32_t(sorted[c]);
      if (q > p && !used[q]) break;
      ++c;
    }
    if (c == sorted.size() || sorted[c] >> 32 != reverse) continue;
    const uint32_t q = uint32_t(sorted[c]);
    used[p] = used[q] = 1;
    mEdges.push_back({e.a, e.b, e.face, halfEdges[q].face});
  }
}

void Polyhedron::SetPlaneFromCorners(uint32_t face) {
  Face& f = mFaces[face];
  if (f.mIndexCount < 3 || uint64_t(f.mFirstIndex) + f.mIndexCount > mIndices.size()) return;
  const Vec3& p0 = mVertices[mIndices[f.mFirstIndex]];
  const Vec3& p1 = mVertices[mIndices[f.mFirstIndex + 1]];
  const Vec3& p2 = mVertices[mIndices[f.mFirstIndex + 2]];
  // Corners running counter-clockwise seen from outside give an outward normal: (0, 0, 1), (1, 0,
  // 1), (0, 1, 1) yield normal (0, 0, 1) and constant -1, which puts the plane at z = 1.
  f.mNormal = (p1 - p0).Cross(p2 - p0).Normalized();
  f.mConstant = -f.mNormal.Dot(p0);
}

Polyhedron ScalePolyhedron(const Polyhedron& in, const Vec3& scale) {
  Polyhedron out;
  ScalePolyhedron(in, scale, out);
  return out;
}

void ScalePolyhedron(const Polyhedron& in, const Vec3& scale, Polyhedron& out) {
  out = in;
  for (Vec3& v : out.mVertices) v = v * scale;
  // An odd number of negative components mirrors; two of them only rotate. (-1, 1, 1) has product
  // -1, while (-1, -1, 1) has product 1 and keeps the winding.
  const bool mirrored = (scale.x * scale.y) * scale.z < 0.0f;
  for (uint32_t f = 0; f < out.mFaces.size(); ++f) {
    const Polyhedron::Face& face = out.mFaces[f];
    if (mirrored && uint64_t(face.mFirstIndex) + face.mIndexCount <= out.mIndices.size())
      std::reverse(out.mIndices.begin() + face.mFirstIndex,
                   out.mIndices.begin() + face.mFirstIndex + face.mIndexCount);
    // This has to follow the reversal, because the normal's sign comes from the order of the first
    // three corners.
    out.SetPlaneFromCorners(f);
  }
  // Reversed faces run every edge the other way, which breaks the rule that face 0 sees vertex 0
  // first. Without mirroring the indices are unchanged and the copied edges still hold.
  if (mirrored) out.BuildEdgesFromFaces();
  out.mPlanesFromCorners = true;
}

bool PolyhedronLanes::sFits(const Polyhedron& p) {
  const size_t numFaces = p.mFaces.size(), numVertices = p.mVertices.size();
  if (numVertices < 3 || numVertices > kMaxVertices || numFaces == 0 || numFaces > kMaxFaces ||
      p.mEdges.size() > kMaxEdges)
    return false;
  // BuildPolyhedronLanes uses these numbers directly as array positions.
  for (const Polyhedron::Edge& e : p.mEdges)
    if (e.mVertex0 >= numVertices || e.mVertex1 >= numVertices || e.mFace0 >= numFaces || e.mFace1 >= numFaces)
      return false;
  return true;
}

void BuildPolyhedronLanes(const Polyhedron& p, PolyhedronLanes& out) {
  // Resetting a reused layout clears the rows past the new last face and the face sets that are
  // built up by OR.
  out = PolyhedronLanes();
  out.mSource = &p;
  out.mNumFaces = uint32_t(p.mFaces.size());
  out.mNumEdges = uint32_t(p.mEdges.size());
  out.mNumVertices = uint32_t(p.mVertices.size());
  out.mAxialFaces = true;
  for (uint32_t f = 0; f < out.mNumFaces; ++f) {
    const Polyhedron::Face& face = p.mFaces[f];
    out.mFaceX[f] = face.mNormal.x, out.mFaceY[f] = face.mNormal.y, out.mFaceZ[f] = face.mNormal.z;
    out.mFaceC[f] = face.mConstant;
    int axis = -1;
    for (int k = 0; k < 3; ++k)
      if (face.mNormal[k] == 1.0f || face.mNormal[k] == -1.0f) axis = k;
    // Example: the -x face of a box with half extent 2 has normal (-1, 0, 0) and constant -2, so
    // it is axial with axis 0 and the negative flag set. A single face that fails clears
    // mAxialFaces for the whole layout.
    const bool axial = axis >= 0 && face.mNormal[(axis + 1) % 3] == 0.0f && face.mNormal[(axis + 2) % 3] == 0.0f &&
                       face.mConstant != 0.0f && std::isfinite(face.mConstant);
    out.mAxialFaces = out.mAxialFaces && axial;
    out.mFaceAxis[f] = uint8_t(axial ? axis : 0);
    out.mFaceNegative[f] = axial && face.mNormal[axis] < 0.0f;
  }
  for (uint32_t f = 0; f < out.mNumFaces; ++f) {
    const Vec3& n = p.mFaces[f].mNormal;
    out.mOppositeFace[f] = uint8_t(PolyhedronLanes::kMaxFaces);
    for (uint32_t g = 0; g < out.mNumFaces; ++g)
      if (p.mFaces[g].mNormal == -n) {
        out.mOppositeFace[f] = uint8_t(g);
        break;
      }
  }
  // Six corners round up to eight slots, with 6 and 7 repeating corner 0, so a minimum or maximum
  // taken over whole rows of four is unchanged by the padding.
  for (uint32_t i = 0; i < ((out.mNumVertices + 3) & ~3u); ++i) {
    const Vec3& v = p.mVertices[i < out.mNumVertices ? i : 0];
    out.mVertexX[i] = v.x, out.mVertexY[i] = v.y, out.mVertexZ[i] = v.z;
  }
  // The mean as the separating-axis test forms it: a sum from zero in
  // corner order, then one division.
  Vec3 centroid;
  for (const Vec3& v : p.mVertices) centroid += v;
  centroid = centroid / float(p.mVertices.size());
  uint16_t byFace0[PolyhedronLanes::kMaxFaces] = {}, byFace1[PolyhedronLanes::kMaxFaces] = {};
  for (uint32_t e = 0; e < out.mNumEdges; ++e) {
    const Polyhedron::Edge& edge = p.mEdges[e];
    const Vec3& v0 = p.mVertices[edge.mVertex0];
    out.mEdgeStart[e] = v0;
    out.mEdgeDirection[e] = p.mVertices[edge.mVertex1] - v0;
    out.mEdgeX[e] = out.mEdgeDirection[e].x, out.mEdgeY[e] = out.mEdgeDirection[e].y;
    out.mEdgeZ[e] = out.mEdgeDirection[e].z;
    out.mEdgeFace0[e] = uint8_t(edge.mFace0), out.mEdgeFace1[e] = uint8_t(edge.mFace1);
    out.mEdgeTolerance[e] = out.mEdgeDirection[e].LengthSq() * 1.0e-10f;
    out.mEdgeFromCentroid[e] = v0 - centroid;
    // One bit per edge: kMaxEdges of 16 just fills the 16-bit mask.
    byFace0[edge.mFace0] |= uint16_t(1u << e);
    byFace1[edge.mFace1] |= uint16_t(1u << e);
  }
  // Each set is the one without its lowest face, plus that face's edges.
  for (uint32_t m = 1; m < (1u << out.mNumFaces); ++m) {
    // Clearing the lowest bit gives a smaller number, so that entry is already filled. For m = 6,
    // faces 1 and 2, the result is entry 4 combined with the edges of face 1.
    const uint32_t lowest = uint32_t(std::countr_zero(m));
    out.mEdgesByFace0[m] = uint16_t(out.mEdgesByFace0[m & (m - 1)] | byFace0[lowest]);
    out.mEdgesByFace1[m] = uint16_t(out.mEdgesByFace1[m & (m - 1)] | byFace1[lowest]);
  }
}

namespace {

bool IsUsableScale(const Vec3& s) {
  for (int i = 0; i < 3; ++i)
    if (s[i] == 0.0f || !std::isfinite(s[i])) return false;
  return true;
}

bool SameMagnitude(float x, float other) {
  // The tolerance scales with the first argument and signs are ignored: x = 100 accepts magnitudes
  // within about 0.001.
  return std::fabs(std::fabs(x) - std::fabs(other)) <= 1.0e-5f * std::fabs(x);
}

}  // namespace

bool IsUniformScale(const Vec3& s) { return IsUsableScale(s) && SameMagnitude(s.x, s.y) && SameMagnitude(s.x, s.z); }

bool IsUniformScaleXZ(const Vec3& s) { return IsUsableScale(s) && SameMagnitude(s.x, s.z); }

Vec3 MakeScaleUniform(const Shape& shape, const Vec3& scale) {
  // The qualified call bypasses virtual dispatch, so a shape whose MakeScaleValid override calls
  // this helper does not recurse.
  const Vec3 s = shape.Shape::MakeScaleValid(scale);
  const float m = s.Abs().ReduceMax();
  // A cleaned scale of (-2, 3, 1) becomes (-3, -3, -3): the signs of y and z are lost.
  return Vec3::sReplicate(s.x < 0.0f ? -m : m);
}

Vec3 MakeScaleUniformXZ(const Shape& shape, const Vec3& scale) {
  const Vec3 s = shape.Shape::MakeScaleValid(scale);
  const float m = FMax(std::fabs(s.x), std::fabs(s.z));
  // A cleaned scale of (-2, 5, 3) becomes (-3, 5, 3), y passing through.
  return Vec3(s.x < 0.0f ? -m : m, s.y, s.z < 0.0f ? -m : m);
}

void CastRayIntoCollector(const Shape& shape, const RayCast& ray, const SubShapeIDCreator& creator,
                          CollisionCollector<RayCastResult>& collector) {
  RayCastResult hit;
  // The bound lies just above 1 so that casts accepting only fractions strictly below it can still
  // report a hit at the very end of the ray.
  hit.mFraction = FMin(1.000001f, collector.GetEarlyOutFraction());
  if (!shape.CastRay(ray, creator, hit)) return;
  hit.mBodyID = collector.GetContext();
  collector.AddHit(hit);
}

void CastRayIntoCollector(const Shape& shape, const RayCast& ray, const RayCastSettings& settings, bool originInside,
                          const SubShapeIDCreator& creator, CollisionCollector<RayCastResult>& collector) {
  if (settings.mTreatConvexAsSolid && originInside)
    ReportRayHit(0.0f, creator, collector);
  else
    CastRayIntoCollector(shape, ray, creator, collector);
}

void ReportRayHit(float fraction, const SubShapeIDCreator& creator, CollisionCollector<RayCastResult>& collector) {
  RayCastResult hit;
  hit.mFraction = fraction;
  hit.mBodyID = collector.GetContext();
  hit.mSubShapeID2 = creator.GetID();
  collector.AddHit(hit);
}

void ReportPointHit(const SubShapeIDCreator& creator, CollisionCollector<CollidePointResult>& collector) {
  CollidePointResult hit;
  hit.mBodyID = collector.GetContext();
  hit.mSubShapeID2 = creator.GetID();
  collector.AddHit(hit);
}

void AppendScaledTriangles(const std::vector<Vec3>& vertices, const std::vector<uint32_t>& indices, const Vec3& scale,
                           std::vector<Vec3>& out) {
  out.reserve(out.size() + indices.size());
  // Indices are not range-checked; each must be below the vertex count.
  for (uint32_t i : indices) out.push_back(vertices[i] * scale);
}

}  // namespace Qorvik
