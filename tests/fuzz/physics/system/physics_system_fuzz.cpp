// Bytes drive one world through its bookkeeping: bodies of a few shapes and
// motion types created, added, removed, destroyed, woken and put to sleep;
// teleports and origin shifts with raw floats (NaNs, infinities, zero
// rotations); joints added, removed twice and left on destroyed bodies; step
// listeners; and every scene query and drawing in between. After each step
// the world's own check must hold, the state hash must not depend on how
// often it is asked, and queries must leave the world's hash alone. Freed
// bodies read through a joint or a stale id are the sanitizers' to see.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/DecoratedShape.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/fuzz/physics/fuzz_reader.h"

using namespace Qorvik;
using physics_fuzz::Reader;

namespace {

constexpr uint32_t kMaxBodies = 24;
constexpr int kMaxSteps = 300;

void Fail(const std::string& what) {
  std::fprintf(stderr, "physics system fuzz: %s\n", what.c_str());
  std::abort();
}

// Counts primitives; reading the points makes the sanitizers check them.
class CountingRenderer : public DebugRenderer {
 public:
  void DrawLine(const Vec3& a, const Vec3& b, Color) override { sum += a.x + b.y; }
  void DrawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, Color, ECastShadow) override { sum += a.x + b.y + c.z; }
  void DrawText3D(const Vec3&, const std::string&, Color, float) override {}
  float sum = 0.0f;
};

// A joint that only reads its bodies when drawn.
class ReadingJoint : public TwoBodyConstraint {
 public:
  ReadingJoint(Body& b1, Body& b2) : TwoBodyConstraint(b1, b2, ConstraintSettings(), EConstraintSubType::Point) {}
  void SetupVelocityConstraint(float) override {}
  void WarmStartVelocityConstraint(float) override {}
  bool SolveVelocityConstraint(float, bool) override { return false; }
  void DrawConstraint(DebugRenderer* r) const override {
    if (r != nullptr && !IsDetached()) r->DrawLine(mBody1->GetPosition(), mBody2->GetPosition(), Color::sWhite());
  }
};

class NullListener : public StepListener {
 public:
  void OnStep(float, PhysicsSystem&) override {}
};

struct Fuzz {
  explicit Fuzz(const uint8_t* data, size_t size) : in(data, size) {
    world.Init(kMaxBodies, nullptr, nullptr);
    shapes.push_back(new BoxShape(Vec3(0.5f, 1.0f, 0.25f), 0.05f, 1000.0f));
    shapes.push_back(new SphereShape(0.5f));
    shapes.push_back(new OffsetCenterOfMassShape(shapes[0].GetPtr(), Vec3(0, 1, 0)));
    shapes.push_back(new RotatedTranslatedShape(shapes[1].GetPtr(), Vec3(1, 0, 0), Quat(0, 0, 0.6f, 0.8f)));
  }

  float Value() {
    switch (in.Byte() % 4) {
      case 0: return in.Float();
      case 1:
      case 2: return float(int(in.Byte()) - 128) * 0.125f;
      default: {
        const float special[] = {NAN, INFINITY, -INFINITY, -0.0f, 0.0f, 1e-30f, 1e30f, 3e38f};
        return special[in.Byte() % 8];
      }
    }
  }
  Vec3 Point() {
    const float x = Value(), y = Value(), z = Value();
    return Vec3(x, y, z);
  }
  Quat Rotation() {
    const float x = Value(), y = Value(), z = Value(), w = Value();
    return Quat(x, y, z, w);
  }
  // Mostly an id handed out before (live or not), sometimes any word.
  BodyID Id() {
    if (ids.empty() || in.Byte() % 8 == 0) return BodyID(in.U32());
    return ids[in.Byte() % ids.size()];
  }
  Body* Live() { return world.GetBodyManager().TryGetBody(Id()); }
  Mat44 Placement() {
    const Quat q = Rotation().Normalized();
    const Vec3 t = Point();
    return Mat44::sRotationTranslation(q, t);
  }

  void Step() {
    switch (in.Byte() % 16) {
      case 0:
      case 1: {
        // Every read in its own statement: argument order is the compiler's.
        const Shape* shape = shapes[in.Byte() % shapes.size()].GetPtr();
        const Vec3 position = Point();
        const Quat rotation = Rotation();
        const EMotionType type = EMotionType(in.Byte() % 3);
        const uint16_t layer = uint16_t(in.Byte() % 3);
        BodyCreationSettings s(shape, position, rotation, type, layer);
        s.mLinearVelocity = Point();
        if (in.Byte() % 4 == 0) s.mScale = Point();
        if (in.Byte() % 2 == 0) {
          const BodyID id = world.CreateAndAddBody(s, in.Byte() % 2 == 0);
          if (!id.IsInvalid()) ids.push_back(id);
        } else if (Body* b = world.CreateBody(s)) {
          ids.push_back(b->GetID());
          built.push_back(b);
        }
        break;
      }
      case 2:
        if (!built.empty()) {
          // A built body goes in (again), or a live one is offered twice.
          Body* body = built[in.Byte() % built.size()];
          world.AddBody(body, in.Byte() % 2 == 0);
        }
        break;
      case 3: {
        const BodyID id = Id();
        if (Body* b = world.GetBodyManager().TryGetBody(id)) built.push_back(b);  // still built once removed
        world.RemoveBody(id);
        break;
      }
      case 4: {
        const BodyID id = Id();
        if (Body* b = world.GetBodyManager().TryGetBody(id)) std::erase(built, b);
        world.DestroyBody(id);
        break;
      }
      case 5: world.ActivateBody(Id()); break;
      case 6: world.DeactivateBody(Id()); break;
      case 7: {
        const BodyID id = Id();
        const Vec3 position = Point();
        const Quat rotation = Rotation();
        world.SetPosition(id, position, rotation, in.Byte() % 2 == 0);
        break;
      }
      case 8: {
        const Vec3 offset = in.Byte() % 4 == 0 ? Vec3() : Point();
        world.ShiftWorld(offset);
        break;
      }
      case 9: world.OptimizeBroadPhase(); break;
      case 10: {
        Body* b1 = Live();
        Body* b2 = Live();
        if (b1 != nullptr && b2 != nullptr) {
          joints.push_back(new ReadingJoint(*b1, *b2));
          world.AddConstraint(joints.back().GetPtr());
          if (in.Byte() % 4 == 0) world.AddConstraint(joints.back().GetPtr());
        }
        break;
      }
      case 11:
        if (!joints.empty()) world.RemoveConstraint(joints[in.Byte() % joints.size()].GetPtr());
        break;
      case 12: {
        NullListener* l = &listeners[in.Byte() % 3];
        if (in.Byte() % 2 == 0)
          world.AddStepListener(l);
        else
          world.RemoveStepListener(l);
        break;
      }
      case 13: Query(); break;
      case 14: {
        CountingRenderer r;
        world.DrawAll(&r);
        break;
      }
      default: {
        // Braced lists are read left to right.
        std::vector<BodyID> bodies{Id(), Id()};
        std::vector<Vec3> starts{Point(), Point()};
        std::vector<Quat> rotations{Rotation(), Rotation()};
        world.SetCCDCandidatesForTest(bodies, starts, rotations);
        break;
      }
    }
  }

  void Query() {
    const uint64_t before = world.GetStateHash();
    RayCastResult hit;
    world.CastRayClosest({Point(), Point()}, hit);
    AllHitCollisionCollector<RayCastResult> rays;
    RayCastSettings settings;
    settings.mTreatConvexAsSolid = in.Byte() % 2;
    settings.mReportExit = in.Byte() % 2;
    world.CastRay({Point(), Point()}, settings, rays, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
    // Hits come grouped by body, in ascending id order.
    for (size_t i = 1; i < rays.mHits.size(); ++i)
      if (rays.mHits[i].mBodyID < rays.mHits[i - 1].mBodyID) Fail("ray hits out of id order");
    AllHitCollisionCollector<CollidePointResult> points;
    world.CollidePoint(Point(), points, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
    CollideShapeSettings overlap;
    overlap.mMaxSeparationDistance = Value();
    AllHitCollisionCollector<CollideShapeResult> overlaps;
    const Shape* query = shapes[in.Byte() % shapes.size()].GetPtr();
    const Vec3 scale = Point();
    const Mat44 at = Placement();
    world.CollideShape(query, scale, at, overlap, overlaps, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
    ClosestHitCollisionCollector<ShapeCastResult> cast;
    const Shape* swept = shapes[in.Byte() % shapes.size()].GetPtr();
    const Mat44 start = Placement();
    const Vec3 displacement = Point();
    world.CastShape(swept, Vec3(1, 1, 1), start, displacement, ShapeCastSettings(), cast, BroadPhaseLayerFilter(),
                    ObjectLayerFilter(), BodyFilter());
    std::vector<Vec3> triangles;
    const Vec3 lo = Point();
    const Vec3 hi = Point();
    world.GetTriangles(AABox(lo, hi), triangles, BroadPhaseLayerFilter(), ObjectLayerFilter());
    if (triangles.size() % 3 != 0) Fail("triangles not in threes");
    if (world.GetStateHash() != before) Fail("a query changed the state hash");
    if (!world.IsBroadPhaseUpToDate()) Fail("a query left the broad phase out of date");
  }

  Reader in;
  PhysicsSystem world;
  std::vector<Ref<Shape>> shapes;
  std::vector<BodyID> ids;
  std::vector<Body*> built;  // allocated by the world, maybe out of it
  std::vector<Ref<ReadingJoint>> joints;
  NullListener listeners[3];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The joints the world still holds at its end outlive it here: its
  // teardown must detach them from the bodies that go with it.
  std::vector<Ref<Constraint>> kept;
  {
    Fuzz f(data, size);
    for (int step = 0; step < kMaxSteps && f.in.Left() > 0; ++step) {
      f.Step();
      std::string why;
      if (!f.world.validate(&why)) Fail("step " + std::to_string(step) + ": " + why);
      if (f.world.GetStateHash() != f.world.GetStateHash()) Fail("the state hash changed on its own");
      // Joints on destroyed bodies are out of the list and detached.
      for (const Ref<ReadingJoint>& j : f.joints) {
        Body* b1 = j->GetBody1();
        Body* b2 = j->GetBody2();
        if ((b1 == nullptr) != (b2 == nullptr)) Fail("a joint half detached");
      }
    }
    CountingRenderer r;
    f.world.DrawAll(&r);
    kept = f.world.GetConstraints();
  }
  for (const Ref<Constraint>& c : kept) {
    Body* b1 = nullptr;
    Body* b2 = nullptr;
    c->GetBodies(b1, b2);
    if (b1 != nullptr || b2 != nullptr) Fail("a joint outlived the world with its bodies");
  }
  return 0;
}
