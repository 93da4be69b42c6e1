// Bytes drive a body manager and a broad phase: bodies created from raw
// floats (NaN, infinities and huge values included) and destroyed, removed
// and added back, woken and put to sleep, teleported, switched between
// motion types; id-state words saved and restored, or made up; tree
// rebuilds with candidate pairs; and queries of every kind. After every step
// the manager's and both trees' validate() must hold, pairs must come sorted
// and unique, and while every tree box is finite and valid the pairs must
// equal a brute-force oracle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/broadphase/BroadPhase.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/DecoratedShape.h"
#include "physics/system/PhysicsSettings.h"
#include "tests/fuzz/physics/fuzz_reader.h"
#include "tests/physics/broad_phase_oracle.h"

using namespace Qorvik;
using Pair = BroadPhase::BodyPair;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Sound(const AABox& b) { return b.IsValid() && b.min.IsFinite() && b.max.IsFinite(); }

struct Fuzz {
  PhysicsSettings settings;
  BodyManager manager;
  BroadPhase broadPhase;
  std::vector<Ref<Shape>> shapes;
  std::vector<Body*> removed;
  float lastDt = 0.0f;

  void CheckAll() {
    Check(manager.validate());
    Check(broadPhase.GetStaticTree().validate());
    Check(broadPhase.GetDynamicTree().validate());
  }

  // A live id from a byte, or a made-up one.
  BodyID PickID(physics_fuzz::Reader& in) {
    const uint32_t b = in.Byte();
    if (b < 200) {
      std::vector<BodyID> ids;
      manager.GetBodyIDs(ids);
      if (!ids.empty()) return ids[b % ids.size()];
    }
    return BodyID(in.U32());
  }

  void Create(physics_fuzz::Reader& in) {
    BodyCreationSettings s;
    s.mShape = shapes[in.Byte() % shapes.size()];
    const uint8_t mode = in.Byte();
    const bool raw = mode & 1;  // raw floats, or tame ones from bytes
    auto value = [&](float scale) { return raw ? in.Float() : (float(in.Byte()) - 128.0f) * scale; };
    s.mPosition = Vec3(value(0.1f), value(0.1f), value(0.1f));
    s.mRotation = Quat(value(0.01f), value(0.01f), value(0.01f), value(0.01f));
    s.mLinearVelocity = Vec3(value(0.2f), value(0.2f), value(0.2f));
    s.mMotionType = EMotionType(in.Byte() % 3);
    s.mAllowedDOFs = uint8_t(in.Byte() & 0x3F);
    if (mode & 2) s.mScale = Vec3(value(0.02f), value(0.02f), value(0.02f));
    if (mode & 4) s.mMassOverride = value(1.0f);
    if (mode & 8) s.mInertiaMultiplier = value(0.05f);
    Body* body = manager.AllocateBody(s);
    if (body == nullptr) return;
    if (mode & 16) {
      removed.push_back(body);  // allocated, never added
    } else {
      Check(manager.AddBody(body));
    }
  }

  // A rebuild that marks the static tree first has both trees current, so
  // its pairs can be checked against the oracle; one that does not may keep
  // a static tree from before bodies moved or went away.
  void Rebuild(physics_fuzz::Reader& in) {
    const bool fresh = in.Byte() & 1;
    if (fresh) broadPhase.MarkStaticTreeDirty();
    lastDt = (in.Byte() & 1) ? in.Float() : float(in.Byte()) / 600.0f;
    broadPhase.UpdateStaticTree();
    broadPhase.UpdateDynamicTree(lastDt);
    Check(!broadPhase.IsStaticTreeDirty());
    std::vector<Pair> pairs;
    broadPhase.FindCollidingPairs(pairs);
    for (size_t i = 1; i < pairs.size(); ++i) Check(pairs[i - 1] < pairs[i]);
    for (const Pair& p : pairs) Check(p.first != p.second);
    if (fresh) CompareWithOracle(pairs);
  }

  // Only while every box is sound: the trees skip inverted or NaN boxes by
  // design.
  void CompareWithOracle(const std::vector<Pair>& pairs) {
    const std::vector<AABox> boxes = physics_test::TreeBoxes(manager, settings, lastDt);
    for (size_t i = 0; i < boxes.size(); ++i)
      if (manager.GetBodies()[i] != nullptr && !Sound(boxes[i])) return;
    Check(physics_test::OraclePairs(manager, settings, boxes) == pairs);
  }

  void Query(physics_fuzz::Reader& in) {
    const Vec3 a(in.Float(), in.Float(), in.Float());
    const Vec3 b(in.Float(), in.Float(), in.Float());
    std::vector<BodyID> out(in.Byte() % 3, BodyID(in.U32()));
    const BroadPhaseLayerFilter all;
    switch (in.Byte() % 6) {
      case 0: broadPhase.CollideAABox(AABox(a, b), all, out); break;
      case 1: broadPhase.CollideSphere(a, b.x, all, out); break;
      case 2: broadPhase.CollidePoint(a, all, out); break;
      case 3:
        broadPhase.CollideOrientedBox(Mat44::sRotationTranslation(Quat(b.x, b.y, b.z, in.Float()), a), b, all, out);
        break;
      case 4: broadPhase.CastAABox(AABox(a, a + b), b, all, out); break;
      default: broadPhase.CastRay(a, b, all, out); break;
    }
    Check(std::is_sorted(out.begin(), out.end()));
  }

  void Step(physics_fuzz::Reader& in) {
    switch (in.Byte() % 11) {
      case 0:
      case 1: Create(in); break;
      case 2: manager.DestroyBody(PickID(in)); break;
      case 3: {
        const BodyID id = PickID(in);
        if (Body* body = manager.TryGetBody(id)) {
          manager.RemoveBody(id);
          removed.push_back(body);
        }
        break;
      }
      case 4:
        if (!removed.empty()) {
          const size_t i = in.Byte() % removed.size();
          if (in.Byte() & 1) {
            manager.AddBody(removed[i]);
          } else {
            manager.FreeBody(removed[i]);
          }
          removed.erase(removed.begin() + long(i));
        }
        break;
      case 5:
        if (Body* body = manager.TryGetBody(PickID(in))) {
          if (in.Byte() & 1) {
            manager.DeactivateBody(body);
          } else {
            manager.ActivateBody(body);
          }
        }
        break;
      case 6: {
        std::vector<uint32_t> words;
        if (in.Byte() & 1) {
          manager.SaveIDState(words);
          for (uint32_t n = in.Byte() % 4; n > 0; --n) {
            if (words.empty()) break;
            words[in.Byte() % words.size()] = in.U32();
          }
        } else {
          for (uint32_t n = in.Byte() % 24; n > 0; --n) words.push_back(in.Byte() < 128 ? in.Byte() : in.U32());
        }
        manager.RestoreIDState(words);
        break;
      }
      case 7:
        if (Body* body = manager.TryGetBody(PickID(in))) {
          body->SetPosition(Vec3(in.Float(), in.Float(), in.Float()));
          body->SetRotation(Quat(in.Float(), in.Float(), in.Float(), in.Float()).Normalized());
          body->CalculateWorldSpaceBounds();
          if (body->GetBroadPhaseLayer() == BroadPhaseLayers::STATIC) broadPhase.MarkStaticTreeDirty();
        }
        break;
      case 8:
        if (Body* body = manager.TryGetBody(PickID(in))) {
          body->SetMotionType(EMotionType(in.Byte() % 3));
          if (MotionProperties* mp = body->GetMotionProperties()) mp->SetLinearVelocity(Vec3(in.Float(), in.Float(), in.Float()));
        }
        break;
      case 9: Rebuild(in); break;
      default: Query(in); break;
    }
    CheckAll();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  physics_fuzz::Reader in(data, size);
  Fuzz f;
  f.manager.Init(1 + in.Byte() % 64);
  f.broadPhase.Init(&f.manager, &f.settings);
  if (in.Byte() & 1) f.settings.mBroadPhaseMargin = in.Float();
  Ref<Shape> box = new BoxShape(Vec3(0.5f, 1.0f, 1.5f), 0.05f, 1000.0f);
  f.shapes = {box, new SphereShape(0.75f), new OffsetCenterOfMassShape(box.GetPtr(), Vec3(0.3f, -0.2f, 0.1f)),
              new ScaledShape(box.GetPtr(), Vec3(2, 1, 0.5f))};
  for (int steps = 0; in.Left() > 0 && steps < 4096; ++steps) f.Step(in);
  f.CheckAll();
  return 0;
}
