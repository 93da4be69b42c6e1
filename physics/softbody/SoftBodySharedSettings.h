// Soft-body shared settings: the rest vertices, constraints, faces and
// skinning records that soft bodies are simulated from, with their
// generators, masses, checks, content hash and the cloth, box and sphere
// factories.
//
// Everything is in the soft body's local frame. One set of settings may serve
// several soft bodies; each holds a reference for its lifetime and reads the
// lists every substep. Nothing here locks: change a set only while no soft
// body built from it is updated, and never change how many edges, bends or
// volumes it has once a soft body exists, since the soft body sized its
// multipliers from those counts. The solvers index vertices without checking,
// so a soft body is only built from settings whose ValidateIndices is empty.
//
//   Ref<SoftBodySharedSettings> cloth = SoftBodySharedSettings::sCreateCloth(8, 8, 0.1f, 0.0f, 1e-4f, 4);
//   cloth->CalculateMassFromArea(0.3f);            // kg per square metre
//   if (*cloth->Validate()) ReportError(EErrorCategory::InvalidParameter, "%s", cloth->Validate());
//   uint64_t key = cloth->GetContentHash();        // equal topology and rest state, equal key
#pragma once

#include <cstdint>
#include <vector>

#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"

namespace Qorvik {

class SoftBodySharedSettings : public RefTarget {
 public:
  struct Vertex {
    Vec3 mPosition;         // rest position
    float mInvMass = 1.0f;  // 0 pins the vertex
  };

  // A distance constraint.
  struct Edge {
    uint32_t mVertex[2] = {0, 0};
    float mRestLength = 0.0f;
    float mCompliance = 0.0f;  // inverse stiffness; 0 is rigid
  };

  // The angle between two faces: vertices 0 and 1 are the shared edge (the
  // generator puts the smaller index first), 2 and 3 the vertices opposite
  // it in the first and in the second face.
  struct DihedralBend {
    uint32_t mVertex[4] = {0, 0, 0, 0};
    float mRestAngle = 0.0f;  // radians in [0, pi]; pi for a flat sheet
    float mCompliance = 0.0f;
  };

  // A tetrahedron that keeps its volume.
  struct Volume {
    uint32_t mVertex[4] = {0, 0, 0, 0};
    float mSixRestVolume = 0.0f;  // ((x1 - x0) x (x2 - x0)) . (x3 - x0), signed
    float mCompliance = 0.0f;
  };

  // A surface triangle; its winding gives the sign of its share of the
  // enclosed volume.
  struct Face {
    uint32_t mVertex[3] = {0, 0, 0};
  };

  struct SkinWeight {
    uint32_t mJointIndex = 0;
    float mWeight = 0.0f;
  };

  // Ties a vertex to the skinned pose; only the first mNumWeights weights
  // count.
  struct SkinnedVertex {
    uint32_t mVertex = 0;
    SkinWeight mWeights[4];
    uint32_t mNumWeights = 0;
    float mMaxDistance = 0.0f;  // 0 or less holds the vertex on its skinned position
  };

  std::vector<Vertex> mVertices;
  std::vector<Edge> mEdges;
  std::vector<DihedralBend> mDihedralBends;
  std::vector<Volume> mVolumes;
  std::vector<Face> mFaces;
  std::vector<SkinnedVertex> mSkinnedVertices;  // filled by the caller directly

  // Returns the new vertex's index.
  uint32_t AddVertex(const Vec3& position, float inverseMass);
  // Stored as given; Validate judges the indices.
  void AddFace(uint32_t i0, uint32_t i1, uint32_t i2);
  // The rest length is the current distance of the two vertices, 0 when an
  // index is out of range.
  void AddEdge(uint32_t i0, uint32_t i1, float compliance);
  // The rest value is six times the current signed volume, 0 when an index
  // is out of range.
  void AddTetrahedron(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3, float compliance);

  // One edge per distinct face edge, in ascending (smaller, larger) order,
  // appended to the edges already there (which may leave duplicates).
  void CreateEdges(float compliance);
  // One bend per edge that exactly two faces share, then CalculateRestState,
  // which also resets hand-set rest lengths.
  void CreateDihedralBendConstraints(float compliance);
  // Every edge's, bend's and volume's rest value from the current positions;
  // a record with an index out of range gets 0.
  void CalculateRestState();

  // Inverse masses of the vertices not pinned (inverse mass exactly 0) from
  // the faces' areas or the tetrahedra's volumes times the density, shared
  // equally among the corners; a vertex that receives no mass gets 1.
  // Records with an index out of range give nothing.
  void CalculateMassFromArea(float density);
  void CalculateMassFromVolume(float density);

  // The volume the faces enclose at the rest positions; 0 without faces.
  float CalculateVolume() const;
  // The empty box without vertices.
  AABox CalculateBounds() const;

  // "" when consistent, otherwise the German text of the first problem:
  // vertices one by one, then edges one by one, then the bends', volumes',
  // faces' and skinned vertices' indices, then the skinning weight counts.
  // NaN inverse masses, rest lengths and compliances count as negative.
  const char* Validate() const;
  // Validate's index rules alone, in its order and with its texts: the check
  // a soft body's construction makes before its solvers trust the indices.
  const char* ValidateIndices() const;

  // FNV-1a 64 over the vertices, edges, bends (without compliance), volumes
  // (without compliance) and faces; skinning is not part of it.
  uint64_t GetContentHash() const;

  // A gridX by gridZ grid (at least 2 by 2) in the XZ plane, centred on the
  // origin, vertex j * columns + k in row j and column k. pinFlags bit 0 pins
  // the first vertex, bit 1 the last one of the first row, bit 2 the whole
  // first row. Edges from the faces, then bends.
  static Ref<SoftBodySharedSettings> sCreateCloth(uint32_t gridX, uint32_t gridZ, float spacing, float edgeCompliance,
                                                  float bendCompliance, uint32_t pinFlags);
  // Eight corners, twelve faces, the face edges and diagonals, five
  // tetrahedra and one more edge along each edge of the middle tetrahedron.
  static Ref<SoftBodySharedSettings> sCreateBox(const Vec3& halfExtent, float edgeCompliance, float volumeCompliance);
  // An octahedron, each face split into four subdivisions times, the new
  // vertices pushed out to the radius; edges from the faces.
  static Ref<SoftBodySharedSettings> sCreateSphere(float radius, uint32_t subdivisions, float compliance);

  // Σ xa · (xb × xc) over the faces, each term in float and the sum in
  // double, with positionOf(i) the position of vertex i; a face with an
  // index at or above numVertices adds nothing. Six times the enclosed
  // volume, for the rest state here and the deformed one in a soft body.
  template <class PositionOf>
  static double sSumFaceTripleProducts(const std::vector<Face>& faces, size_t numVertices, PositionOf positionOf) {
    double sum = 0.0;
    for (const Face& f : faces) {
      if (f.mVertex[0] >= numVertices || f.mVertex[1] >= numVertices || f.mVertex[2] >= numVertices) continue;
      const Vec3 a = positionOf(f.mVertex[0]), b = positionOf(f.mVertex[1]), c = positionOf(f.mVertex[2]);
      sum += double(a.Dot(b.Cross(c)));
    }
    return sum;
  }

 private:
  bool Exists(uint32_t index) const { return index < mVertices.size(); }
  const Vec3& PositionOf(uint32_t index) const { return mVertices[index].mPosition; }
  // 0 when an index is out of range.
  float RestLength(uint32_t i0, uint32_t i1) const;
  float SixVolume(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3) const;
  float RestAngle(const DihedralBend& bend) const;
  void SetInverseMassesFrom(const std::vector<float>& masses);
  // The index rules after the edges': bends, volumes, faces, skinned vertices.
  const char* ValidateIndicesAfterEdges() const;
};

}  // namespace Qorvik
