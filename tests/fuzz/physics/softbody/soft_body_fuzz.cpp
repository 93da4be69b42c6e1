// Bytes build a soft body and drive it: shared settings from factories or
// vertex by vertex (indices in range, at the count or anywhere; NaN, infinite
// and negative masses), creation settings from raw or tame values, a few
// rigid bodies of every motion type to collide with, then updates of raw or
// tame lengths, velocity and mass writes, skinning, restores of cut, mutated
// or raw records, and settings whose counts change under the soft body.
// After every step the soft body's check must hold; a body refused at
// construction stays inert; a round trip of the state record is exact; and
// while every value came from the tame sets, the state stays finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/DebugRenderer.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/softbody/SoftBody.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/fuzz/physics/fuzz_reader.h"

using namespace Qorvik;
using physics_fuzz::Reader;
using Settings = SoftBodySharedSettings;

namespace {

constexpr uint32_t kMaxVertices = 48;
constexpr int kMaxSteps = 40;

void Fail(const char* what, const std::string& why = "") {
  std::fprintf(stderr, "soft body fuzz: %s %s\n", what, why.c_str());
  std::abort();
}

class NullRenderer : public DebugRenderer {
 public:
  void DrawLine(const Vec3&, const Vec3&, Color) override {}
  void DrawTriangle(const Vec3&, const Vec3&, const Vec3&, Color, ECastShadow) override {}
  void DrawText3D(const Vec3&, const std::string&, Color, float) override {}
};

struct Input {
  Reader in;
  bool tame = true;  // every value so far from the tame sets

  // A raw float (then the run is no longer tame) or a small value.
  float Value(float scale) {
    if (in.Byte() % 8 == 0) {
      tame = false;
      return in.Float();
    }
    return float(int(in.Byte()) - 128) * scale;
  }
  // Non-negative tame values.
  float Positive(float scale) {
    if (in.Byte() % 8 == 0) {
      tame = false;
      return in.Float();
    }
    return float(in.Byte()) * scale;
  }
  uint32_t Index(uint32_t n) {
    switch (in.Byte() % 8) {
      case 0: return n;
      case 1: return in.U32();
      default: return in.Byte() % (n + 1);
    }
  }
};

Ref<Settings> BuildSettings(Input& x) {
  switch (x.in.Byte() % 4) {
    case 0: return Settings::sCreateCloth(2 + x.in.Byte() % 5, 2 + x.in.Byte() % 5, 0.1f + 0.05f * (x.in.Byte() % 8),
                                          x.Positive(1e-5f), x.Positive(1e-4f), x.in.Byte() % 8);
    case 1: return Settings::sCreateBox(Vec3::sReplicate(0.1f + 0.05f * (x.in.Byte() % 8)), x.Positive(1e-5f),
                                        x.Positive(1e-5f));
    case 2: return Settings::sCreateSphere(0.2f + 0.1f * (x.in.Byte() % 8), x.in.Byte() % 2, x.Positive(1e-5f));
    default: break;
  }
  Ref<Settings> s = new Settings();
  const uint32_t n = 1 + x.in.Byte() % kMaxVertices;
  for (uint32_t i = 0; i < n; ++i) {
    const Vec3 p(x.Value(0.01f), x.Value(0.01f), x.Value(0.01f));
    float w = x.Positive(0.02f);
    if (x.in.Byte() % 8 == 0) {
      const float odd[] = {NAN, INFINITY, -1.0f, 0.0f, -0.0f, 1e30f};
      w = odd[x.in.Byte() % 6];  // the soft body pins all of these but 1e30
    }
    s->AddVertex(p, w);
  }
  const uint32_t records = x.in.Byte() % 64;
  for (uint32_t r = 0; r < records; ++r) {
    switch (x.in.Byte() % 5) {
      case 0: s->AddEdge(x.Index(n), x.Index(n), x.Positive(1e-5f)); break;
      case 1: s->AddFace(x.Index(n), x.Index(n), x.Index(n)); break;
      case 2: s->AddTetrahedron(x.Index(n), x.Index(n), x.Index(n), x.Index(n), x.Positive(1e-5f)); break;
      case 3: {
        Settings::DihedralBend b;
        for (uint32_t& v : b.mVertex) v = x.Index(n);
        b.mRestAngle = x.Positive(0.0125f);
        b.mCompliance = x.Positive(1e-4f);
        s->mDihedralBends.push_back(b);
        break;
      }
      default: {
        Settings::SkinnedVertex k;
        k.mVertex = x.Index(n);
        k.mNumWeights = x.in.Byte() % 6;
        for (Settings::SkinWeight& w : k.mWeights) w = {uint32_t(x.in.Byte() % 4), x.Positive(0.01f)};
        k.mMaxDistance = x.Value(0.01f);
        s->mSkinnedVertices.push_back(k);
        break;
      }
    }
  }
  if (x.in.Byte() % 2) s->CalculateRestState();
  return s;
}

SoftBodyCreationSettings BuildCreationSettings(Input& x, const Ref<Settings>& shared) {
  SoftBodyCreationSettings cs;
  cs.mSharedSettings = shared;
  cs.mPosition = Vec3(x.Value(0.02f), 1.0f + x.Value(0.02f), x.Value(0.02f));
  if (x.in.Byte() % 4 == 0) cs.mRotation = Quat(x.Value(0.01f), x.Value(0.01f), x.Value(0.01f), 1.0f).Normalized();
  cs.mNumSubSteps = x.in.Byte() % 9;
  cs.mNumIterations = x.in.Byte() % 4;
  cs.mLinearDamping = x.Positive(0.01f);
  cs.mGravityFactor = x.Value(0.02f);
  cs.mMaxLinearVelocity = x.Positive(1.0f);
  cs.mFriction = x.Positive(0.01f);
  cs.mRestitution = x.Positive(0.005f);
  cs.mVertexRadius = x.Value(0.001f);
  cs.mPressure = x.Positive(0.02f);
  cs.mPressureCompliance = x.Positive(1e-4f);
  cs.mUpdatePosition = x.in.Byte() % 2;
  cs.mTwoWayCoupling = x.in.Byte() % 2;
  return cs;
}

void AddBodies(Input& x, PhysicsSystem& world) {
  world.CreateAndAddBody(BodyCreationSettings(new BoxShape(Vec3(20.0f, 0.5f, 20.0f), 0.05f, 1000.0f), Vec3(0, -0.5f, 0),
                                              Quat::sIdentity(), EMotionType::Static, 0),
                         true);
  const uint32_t count = x.in.Byte() % 4;
  for (uint32_t i = 0; i < count; ++i) {
    Ref<Shape> shape;
    if (x.in.Byte() % 2)
      shape = new BoxShape(Vec3::sReplicate(0.1f + 0.05f * (x.in.Byte() % 8)), 0.05f, 1000.0f);
    else
      shape = new SphereShape(0.1f + 0.05f * (x.in.Byte() % 8));
    const EMotionType type = EMotionType(x.in.Byte() % 3);
    BodyCreationSettings bs(shape.GetPtr(), Vec3(x.Value(0.01f), x.Value(0.01f) + 0.5f, x.Value(0.01f)),
                            Quat::sIdentity(), type, 0);
    const BodyID id = world.CreateAndAddBody(bs, true);
    if (Body* body = world.GetBodyManager().TryGetBody(id)) body->SetIsSensor(x.in.Byte() % 8 == 0);
  }
}

void Check(const SoftBody& body, const Input& x, bool inert, const char* after) {
  std::string why;
  if (!body.validate(&why)) Fail(after, why);
  if (inert && (!body.GetVertices().empty() || body.GetSharedSettings() != nullptr)) Fail("inert body has a state", after);
  if (!x.tame) return;
  for (const SoftBodyVertex& v : body.GetVertices())
    if (!v.mPosition.IsFinite() || !v.mVelocity.IsFinite() || !std::isfinite(v.mInvMass))
      Fail("tame input gave a non-finite state after", after);
  if (!body.GetPosition().IsFinite()) Fail("tame input gave a non-finite position after", after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input x{Reader(data, size)};
  PhysicsSystem world;
  world.Init(16, nullptr, nullptr);
  Ref<Settings> shared = BuildSettings(x);
  const bool refused = *shared->ValidateIndices() != 0;
  AddBodies(x, world);
  SoftBodyCreationSettings cs = BuildCreationSettings(x, shared);
  Ref<SoftBody> body = new SoftBody(cs, world);
  if (x.in.Byte() % 2) body->AddToPhysicsSystem();
  Check(*body, x, refused, "construction");

  NullRenderer renderer;
  for (int step = 0; step < kMaxSteps && x.in.Left() > 0; ++step) {
    switch (x.in.Byte() % 10) {
      case 0:
      case 1:
      case 2: {
        float dt = 1.0f / 60.0f;
        if (x.in.Byte() % 8 == 0) {
          dt = x.in.Float();
          // Refused lengths change nothing, and so does one whose substep
          // is too short for floats; a long one outruns every constraint.
          if (dt > 0.1f && std::isfinite(dt)) x.tame = false;
        }
        body->Update(dt);
        break;
      }
      case 3: body->SetLinearVelocity(Vec3(x.Value(0.05f), x.Value(0.05f), x.Value(0.05f))); break;
      case 4: body->AddLinearVelocity(Vec3(x.Value(0.05f), x.Value(0.05f), x.Value(0.05f))); break;
      case 5: {
        const uint32_t n = uint32_t(body->GetVertices().size());
        const uint32_t i = x.Index(n);
        const float odd[] = {NAN, INFINITY, -INFINITY, -1.0f, 0.0f, 2.0f};
        body->SetVertexInvMass(i, x.in.Byte() % 2 ? odd[x.in.Byte() % 6] : x.Positive(0.02f));
        break;
      }
      case 6: {
        Mat44 joints[3] = {Mat44::sTranslation(Vec3(x.Value(0.01f), 0, 0)), Mat44::sIdentity(),
                           Mat44::sTranslation(Vec3(0, x.Value(0.01f), 0))};
        body->SkinVertices(joints, x.in.Byte() % 4, x.in.Byte() % 2);
        break;
      }
      case 7: {
        // A record of this body, cut, mutated or left whole.
        StreamOutBuffer out;
        body->SaveState(out);
        std::vector<uint8_t> record = out.GetData();
        const uint64_t hash = body->GetStateHash();
        const uint8_t how = x.in.Byte() % 4;
        if (how == 1 && !record.empty()) record.resize(x.in.U32() % record.size());
        if (how == 2 && !record.empty()) {
          record[x.in.U32() % record.size()] = x.in.Byte();
          x.tame = false;
        }
        if (how == 3) {
          record.clear();
          const uint32_t n = x.in.Byte();
          for (uint32_t i = 0; i < n; ++i) record.push_back(x.in.Byte());
          x.tame = false;
        }
        StreamInBuffer in(record.data(), record.size());
        const bool restored = body->RestoreState(in);
        if (how == 0 && (!restored || body->GetStateHash() != hash)) Fail("a whole record did not round-trip");
        if (how == 1 && (restored || body->GetStateHash() != hash)) Fail("a cut record changed the body");
        break;
      }
      case 8: {
        // Counts change under the body: from here on its updates stop.
        if (x.in.Byte() % 2)
          shared->AddVertex(Vec3(), 1.0f);
        else
          shared->AddEdge(0, 0, 0.0f);
        break;
      }
      default: {
        body->Draw(&renderer, SoftBodyDrawSettings());
        (void)body->GetVolume();
        (void)body->GetCenterOfMass();
        (void)body->GetCenterOfMassVelocity();
        (void)body->GetWorldBounds();
        break;
      }
    }
    Check(*body, x, refused, "a step");
  }
  body = nullptr;
  if (!world.GetStepListeners().empty()) Fail("a released soft body is still a step listener");
  return 0;
}
