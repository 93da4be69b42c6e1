// Bytes drive three characters over a small world (floor, steps, a slope,
// boxes that are static, kinematic, dynamic, asleep or sensors, a mesh) with
// their list of one another: desired velocities and jumps, updates of any
// time step, shape swaps with and without the overlap check, raw restore
// records, direct writes, origin shifts and bodies removed under them. After
// each step every character's own check must hold, the world's too, the
// hash must not depend on how often it is asked, and while every input was
// finite and of sane size the characters' state must stay finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/character/CharacterVirtual.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/DecoratedShape.h"
#include "physics/shapes/MeshShape.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/fuzz/physics/fuzz_reader.h"

using namespace Qorvik;
using physics_fuzz::Reader;

namespace {

constexpr int kMaxSteps = 200;

void Fail(const std::string& what) {
  std::fprintf(stderr, "character fuzz: %s\n", what.c_str());
  std::abort();
}

bool Finite(const Vec3& v) { return v.IsFinite(); }

struct Fuzz {
  explicit Fuzz(const uint8_t* data, size_t size) : in(data, size) {
    world.Init(64, nullptr, nullptr);
    Add(new BoxShape(Vec3(30, 0.5f, 30), 0.0f, 1000.0f), Vec3(0, -0.5f, 0), Quat::sIdentity(), EMotionType::Static);
    Add(new BoxShape(Vec3(1, 0.15f, 1), 0.0f, 1000.0f), Vec3(2, 0.15f, 0), Quat::sIdentity(), EMotionType::Static);
    Add(new BoxShape(Vec3(1, 0.3f, 1), 0.0f, 1000.0f), Vec3(-2, 0.3f, 0), Quat::sIdentity(), EMotionType::Static);
    Add(new BoxShape(Vec3(3, 0.5f, 3), 0.0f, 1000.0f), Vec3(0, -0.3f, 5), Quat(0.3f, 0, 0, 0.954f),
        EMotionType::Static);
    Add(new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f), Vec3(1, 0.5f, -2), Quat::sIdentity(),
        EMotionType::Dynamic);
    Add(new SphereShape(0.4f), Vec3(-1, 0.4f, -2), Quat::sIdentity(), EMotionType::Dynamic);
    Add(new BoxShape(Vec3(1, 0.2f, 1), 0.0f, 1000.0f), Vec3(0, 0.2f, -5), Quat::sIdentity(), EMotionType::Kinematic);
    BodyCreationSettings sensor(new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f), Vec3(-3, 1, -3), Quat::sIdentity(),
                                EMotionType::Dynamic, 1);
    sensor.mIsSensor = 1;
    ids.push_back(world.CreateAndAddBody(sensor, true));
    const std::vector<Vec3> corners = {Vec3(4, 0.0f, -1), Vec3(8, 0.5f, -1), Vec3(8, 0.5f, 3), Vec3(4, 0.0f, 3)};
    std::vector<IndexedTriangle> triangles(2);
    triangles[0].mIdx[0] = 0, triangles[0].mIdx[1] = 2, triangles[0].mIdx[2] = 1;
    triangles[1].mIdx[0] = 0, triangles[1].mIdx[1] = 3, triangles[1].mIdx[2] = 2;
    const Result<Ref<Shape>> made = MeshShape::sCreate(corners, triangles, {});
    if (made.IsValid()) Add(made.Get().GetPtr(), Vec3(), Quat::sIdentity(), EMotionType::Static);
    world.DeactivateBody(ids[5]);

    shapes.push_back(new CapsuleShape(0.9f, 0.3f));
    shapes.push_back(new SphereShape(0.5f));
    shapes.push_back(new BoxShape(Vec3(0.3f, 0.9f, 0.3f), 0.05f, 1000.0f));
    shapes.push_back(new RotatedTranslatedShape(shapes[0].GetPtr(), Vec3(0, 1, 0), Quat::sIdentity()));
    shapes.push_back(new CapsuleShape(0.9f, 0.8f));

    for (int i = 0; i < 3; ++i) {
      CharacterSettings s;
      s.shape = shapes[size_t(i) % 2];
      s.stepHeight = float(in.Byte() % 5) * 0.15f;
      s.maxSlideIterations = in.Byte() % 7;
      s.followGroundRotation = in.Byte() % 2 == 0;
      s.pushBodies = in.Byte() % 4 != 0;
      s.stickToFloor = in.Byte() % 4 != 0;
      characters.push_back(new CharacterVirtual(s, Vec3(-2.0f + 2.0f * float(i), 1.5f, 0), &world));
      list.push_back(characters.back().GetPtr());
    }
    if (in.Byte() % 2 == 0)
      for (CharacterVirtual* c : list) c->SetOtherCharacters(&list);
  }

  void Add(const Shape* shape, const Vec3& at, const Quat& rotation, EMotionType type) {
    ids.push_back(world.CreateAndAddBody(BodyCreationSettings(shape, at, rotation, type, type == EMotionType::Static ? 0 : 1), true));
  }

  // A sane value in [-range, range], or, now and then, any float at all.
  float Value(float range) {
    if (in.Byte() % 16 != 0) return (float(in.Byte()) - 127.5f) / 127.5f * range;
    sane = false;
    switch (in.Byte() % 3) {
      case 0: return in.Float();
      case 1: return 1e30f;
      default: {
        const float special[] = {NAN, INFINITY, -INFINITY, -0.0f, 3e38f};
        return special[in.Byte() % 5];
      }
    }
  }
  Vec3 Vector(float range) {
    const float x = Value(range), y = Value(range), z = Value(range);
    return Vec3(x, y, z);
  }
  size_t Index(const CharacterVirtual& c) const {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == &c) return i;
    return 0;
  }
  CharacterVirtual& Pick() { return *characters[in.Byte() % characters.size()]; }

  void Step() {
    CharacterVirtual& c = Pick();
    switch (in.Byte() % 12) {
      case 0:
      case 1:
      case 2: {
        const Vec3 wish = Vector(8.0f);
        const bool jump = in.Byte() % 4 == 0;
        c.SetDesiredVelocity(wish, jump, Value(6.0f));
        break;
      }
      case 3:
      case 4:
      case 5:
      case 6: {
        // Mostly a sane step; now and then zero, negative or raw.
        float dt = float(1 + in.Byte() % 6) / 60.0f;
        if (in.Byte() % 8 == 0) dt = Value(0.1f);
        c.Update(dt, Vec3(0, -9.81f, 0));
        if (dt > 0.0f && std::isfinite(dt)) unchecked[Index(c)] = false;
        break;
      }
      case 7: {
        const Shape* shape = in.Byte() % 8 == 0 ? nullptr : shapes[in.Byte() % shapes.size()].GetPtr();
        c.SetShape(shape, in.Byte() % 2 == 0);
        break;
      }
      case 8: {
        std::vector<uint8_t> bytes;
        if (in.Byte() % 2 == 0) {
          StreamOutBuffer out;
          Pick().SaveState(out);
          bytes = out.GetData();
          if (in.Byte() % 2 == 0) bytes[in.Byte() % bytes.size()] ^= uint8_t(1u << (in.Byte() % 8));
        } else {
          const size_t n = in.Byte() % (CharacterVirtual::cStateSize + 2);
          for (size_t i = 0; i < n; ++i) bytes.push_back(in.Byte());
        }
        StreamInBuffer stream(bytes.data(), bytes.size());
        c.RestoreState(stream);
        // A made-up record may claim walkable ground under any normal; the
        // check holds again from the next update on.
        if (!stream.IsFailed()) unchecked[Index(c)] = true;
        // A record may carry anything; finiteness is only owed to sane input.
        if (!Finite(c.GetPosition()) || !Finite(c.GetLinearVelocity()) || !Finite(c.GetGroundNormal()) ||
            !Finite(c.GetGroundVelocity()) || c.GetPosition().Abs().ReduceMax() > 1e6f ||
            c.GetLinearVelocity().Abs().ReduceMax() > 1e6f)
          sane = false;
        break;
      }
      case 9:
        if (in.Byte() % 2 == 0)
          c.SetPosition(Vector(10.0f));
        else
          c.SetLinearVelocity(Vector(10.0f));
        break;
      case 10: {
        const Vec3 offset = Vector(50.0f);
        world.ShiftWorld(offset);
        for (CharacterVirtual* each : list) each->ShiftOrigin(offset);
        break;
      }
      default: {
        // A body goes away under the characters, or a kinematic one moves.
        const BodyID id = ids[in.Byte() % ids.size()];
        if (in.Byte() % 2 == 0) {
          world.RemoveBody(id);
        } else if (Body* b = world.GetBodyManager().TryGetBody(id); b != nullptr && b->GetMotionProperties()) {
          const Vec3 at = b->GetPosition() + Vector(0.5f);
          world.SetPosition(id, at, b->GetRotation(), false);
          b->GetMotionProperties()->SetAngularVelocity(Vector(2.0f));
          world.OptimizeBroadPhase();
        }
        break;
      }
    }
    Check();
  }

  void Check() {
    std::string why;
    if (!world.validate(&why)) Fail("world: " + why);
    for (const Ref<CharacterVirtual>& c : characters) {
      if (!unchecked[Index(*c)] && !c->validate(&why)) Fail("character: " + why);
      if (c->GetStateHash() != c->GetStateHash()) Fail("hash differs between two asks");
      if (sane && (!Finite(c->GetPosition()) || !Finite(c->GetLinearVelocity()) || !c->GetRotation().IsFinite()))
        Fail("sane input gave a state that is not finite");
      for (const CharacterContact& contact : c->GetContacts())
        if (const Body* b = world.GetBodyManager().TryGetBody(contact.bodyID); b != nullptr && b->IsSensor())
          Fail("a sensor became a contact");
    }
  }

  Reader in;
  PhysicsSystem world;
  std::vector<BodyID> ids;
  std::vector<Ref<Shape>> shapes;
  std::vector<Ref<CharacterVirtual>> characters;
  std::vector<CharacterVirtual*> list;
  bool sane = true;
  bool unchecked[3] = {false, false, false};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz f(data, size);
  for (int i = 0; i < kMaxSteps && f.in.Left() > 0; ++i) f.Step();
  return 0;
}
