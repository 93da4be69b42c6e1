// Bytes build soft-body shared settings: vertices from raw floats (NaNs,
// infinities, -0.0) or small values, faces, edges, tetrahedra, bends and
// skinning records whose indices lie in range, just past it or anywhere, the
// generators, rest state and masses, direct writes into the records, and small
// factories. After every step the lists are walked: an empty ValidateIndices
// means every index a solver follows is below the vertex count, an empty
// Validate means that and every other rule of its table, and an index text
// from Validate is also what ValidateIndices says. The calculators must read
// no position past the vertices, which the sanitizers see.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "physics/softbody/SoftBodySharedSettings.h"
#include "tests/fuzz/physics/fuzz_reader.h"

using namespace Qorvik;
using physics_fuzz::Reader;
using Settings = SoftBodySharedSettings;

namespace {

// Enough for every generator to meet shared edges and big lists, small
// enough for thousands of inputs a second.
constexpr size_t kMaxVertices = 300;
constexpr size_t kMaxRecords = 3000;
constexpr int kMaxSteps = 400;

void Fail(const char* what) {
  std::fprintf(stderr, "soft body settings fuzz: %s\n", what);
  std::abort();
}

struct Input {
  Reader in;
  const Settings* s = nullptr;

  // Raw bits, a small value in quarters, or one of the awkward ones.
  float Value() {
    switch (in.Byte() % 4) {
      case 0: return in.Float();
      case 1:
      case 2: return float(int(in.Byte()) - 64) * 0.25f;
      default: {
        const float special[] = {NAN, -NAN, INFINITY, -INFINITY, -0.0f, 0.0f, 1e-30f, 1e30f};
        return special[in.Byte() % 8];
      }
    }
  }
  // Mostly in range or just past it, sometimes the count or far away.
  uint32_t Index() {
    const uint32_t n = uint32_t(s->mVertices.size());
    switch (in.Byte() % 8) {
      case 0: return n;
      case 1: return in.U32();
      default: return in.Byte() % (n + 2);
    }
  }
  Vec3 Point() {
    const float x = Value(), y = Value(), z = Value();
    return Vec3(x, y, z);
  }
};

template <size_t N>
bool InRange(const uint32_t (&indices)[N], size_t n) {
  for (uint32_t i : indices)
    if (i >= n) return false;
  return true;
}

bool IsIndexText(const char* text) { return std::strstr(text, "zeigt auf einen nicht vorhandenen Vertex") != nullptr; }

void CheckSettings(const Settings& s) {
  const size_t n = s.mVertices.size();
  bool indicesOk = true;
  for (const Settings::Edge& e : s.mEdges) indicesOk = indicesOk && InRange(e.mVertex, n);
  for (const Settings::DihedralBend& b : s.mDihedralBends) indicesOk = indicesOk && InRange(b.mVertex, n);
  for (const Settings::Volume& v : s.mVolumes) indicesOk = indicesOk && InRange(v.mVertex, n);
  for (const Settings::Face& f : s.mFaces) indicesOk = indicesOk && InRange(f.mVertex, n);
  for (const Settings::SkinnedVertex& k : s.mSkinnedVertices) indicesOk = indicesOk && k.mVertex < n;

  const char* indexText = s.ValidateIndices();
  if ((*indexText == 0) != indicesOk) Fail("ValidateIndices disagrees with the lists");
  if (*indexText && !IsIndexText(indexText)) Fail("ValidateIndices gave a text that is not about an index");

  const char* text = s.Validate();
  if (IsIndexText(text) && std::strcmp(text, indexText) != 0) Fail("Validate and ValidateIndices name different indices");
  if (*text) return;
  if (n == 0 || !indicesOk) Fail("Validate passed settings without vertices or with a bad index");
  for (const Settings::Vertex& v : s.mVertices)
    if (!v.mPosition.IsFinite() || !(v.mInvMass >= 0.0f)) Fail("Validate passed a bad vertex");
  for (const Settings::Edge& e : s.mEdges)
    if (e.mVertex[0] == e.mVertex[1] || !(e.mRestLength >= 0.0f) || !(e.mCompliance >= 0.0f))
      Fail("Validate passed a bad edge");
  for (const Settings::SkinnedVertex& k : s.mSkinnedVertices)
    if (k.mNumWeights > 4) Fail("Validate passed too many weights");
}

bool Full(const Settings& s) {
  return s.mEdges.size() > kMaxRecords || s.mFaces.size() > kMaxRecords || s.mDihedralBends.size() > kMaxRecords ||
         s.mVolumes.size() > kMaxRecords || s.mSkinnedVertices.size() > kMaxRecords;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{Reader(data, size)};
  Ref<Settings> s = new Settings;
  input.s = s.GetPtr();

  for (int step = 0; step < kMaxSteps && input.in.Left() > 0; ++step) {
    switch (input.in.Byte() % 16) {
      case 0:
        if (s->mVertices.size() < kMaxVertices) {
          const Vec3 p = input.Point();
          s->AddVertex(p, input.Value());
        }
        break;
      case 1:
        if (!Full(*s)) {
          const uint32_t a = input.Index(), b = input.Index(), c = input.Index();
          s->AddFace(a, b, c);
        }
        break;
      case 2:
        if (!Full(*s)) {
          const uint32_t a = input.Index(), b = input.Index();
          s->AddEdge(a, b, input.Value());
        }
        break;
      case 3:
        if (!Full(*s)) {
          const uint32_t a = input.Index(), b = input.Index(), c = input.Index(), d = input.Index();
          s->AddTetrahedron(a, b, c, d, input.Value());
        }
        break;
      case 4:
        if (!Full(*s)) {
          Settings::DihedralBend b;
          for (uint32_t& i : b.mVertex) i = input.Index();
          b.mRestAngle = input.Value();
          b.mCompliance = input.Value();
          s->mDihedralBends.push_back(b);
        }
        break;
      case 5:
        if (!Full(*s)) {
          Settings::SkinnedVertex k;
          k.mVertex = input.Index();
          k.mNumWeights = input.in.Byte() % 7;
          for (Settings::SkinWeight& w : k.mWeights) w = Settings::SkinWeight{input.in.U32(), input.Value()};
          k.mMaxDistance = input.Value();
          s->mSkinnedVertices.push_back(k);
        }
        break;
      case 6:
        if (!Full(*s)) s->CreateEdges(input.Value());
        break;
      case 7:
        if (!Full(*s)) s->CreateDihedralBendConstraints(input.Value());
        break;
      case 8: s->CalculateRestState(); break;
      case 9: s->CalculateMassFromArea(input.Value()); break;
      case 10: s->CalculateMassFromVolume(input.Value()); break;
      case 11: {
        const float volume = s->CalculateVolume();
        const AABox bounds = s->CalculateBounds();
        (void)volume;
        if (s->mVertices.empty() && (bounds.min.x != 1e30f || bounds.max.x != -1e30f)) Fail("bounds of no vertices");
        Settings copy = *s;
        if (copy.GetContentHash() != s->GetContentHash()) Fail("a copy hashes differently");
        break;
      }
      case 12: {  // a direct write into one record
        const uint32_t pick = input.in.U32();
        const float v = input.Value();
        switch (input.in.Byte() % 4) {
          case 0:
            if (!s->mVertices.empty()) s->mVertices[pick % s->mVertices.size()].mInvMass = v;
            break;
          case 1:
            if (!s->mEdges.empty()) s->mEdges[pick % s->mEdges.size()].mRestLength = v;
            break;
          case 2:
            if (!s->mEdges.empty()) s->mEdges[pick % s->mEdges.size()].mCompliance = v;
            break;
          default:
            if (!s->mVertices.empty()) s->mVertices[pick % s->mVertices.size()].mPosition.y = v;
            break;
        }
        break;
      }
      case 13: {
        const uint32_t gx = input.in.Byte() % 12, gz = input.in.Byte() % 12;
        const float spacing = input.Value(), edge = input.Value(), bend = input.Value();
        s = Settings::sCreateCloth(gx, gz, spacing, edge, bend, input.in.Byte());
        break;
      }
      case 14: {
        const Vec3 half = input.Point();
        const float edge = input.Value();
        s = Settings::sCreateBox(half, edge, input.Value());
        break;
      }
      default: {
        const float radius = input.Value();
        const uint32_t levels = input.in.Byte() % 4;
        s = Settings::sCreateSphere(radius, levels, input.Value());
        break;
      }
    }
    input.s = s.GetPtr();
    CheckSettings(*s);
  }
  return 0;
}
