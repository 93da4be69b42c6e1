// The soft-body scene of the determinism suite and the benchmark: a cloth
// pinned along its first row hanging over a pile of 100 boxes (five by five,
// four high, each turned a little by a fixed sequence) on a static ground,
// and a pressure box dropped onto the pile through the cloth. Both soft
// bodies are the world's step listeners.
//
//   physics_test::SoftBodyScene scene(32);
//   for (int i = 0; i < 600; ++i) physics_test::StepWorld(*scene.world, 1.0f / 60.0f, jobs);
//   uint64_t h = scene.Hash();
#pragma once

#include <cstdint>
#include <memory>

#include "physics/body/BodyCreationSettings.h"
#include "physics/core/Hasher.h"
#include "physics/core/Trig.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/softbody/SoftBody.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/system/box_pile.h"

namespace physics_test {

struct SoftBodyScene {
  explicit SoftBodyScene(uint32_t clothGrid = 32) : world(std::make_unique<Qorvik::PhysicsSystem>()) {
    using namespace Qorvik;
    world->Init(256, nullptr, nullptr);
    world->CreateAndAddBody(BodyCreationSettings(new BoxShape(Vec3(30.0f, 0.5f, 30.0f), 0.05f, 1000.0f),
                                                 Vec3(0, -0.5f, 0), Quat::sIdentity(), EMotionType::Static, 0),
                            true);
    Ref<Shape> box = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
    PileLcg lcg(7);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t z = 0; z < 5; ++z)
        for (uint32_t x = 0; x < 5; ++x) {
          const Vec3 axis = lcg.NextAxis();
          float s = 0.0f, c = 1.0f;
          SinCos(0.05f * lcg.Next(), s, c);
          const Quat q = Quat(axis.x * s, axis.y * s, axis.z * s, c).Normalized();
          const Vec3 at(1.01f * float(x) - 2.0f, 0.5f + 1.01f * float(y), 1.01f * float(z) - 2.0f);
          world->CreateAndAddBody(BodyCreationSettings(box.GetPtr(), at, q, EMotionType::Dynamic, 0), true);
        }

    Ref<SoftBodySharedSettings> sheet =
        SoftBodySharedSettings::sCreateCloth(clothGrid, clothGrid, 0.15f, 1e-5f, 1e-3f, 4);
    sheet->CalculateMassFromArea(0.5f);
    SoftBodyCreationSettings cs;
    cs.mSharedSettings = sheet;
    cs.mPosition = Vec3(0, 5.0f, 0);
    cs.mVertexRadius = 0.02f;
    cloth = new SoftBody(cs, *world);
    cloth->AddToPhysicsSystem();

    SoftBodyCreationSettings bs;
    bs.mSharedSettings = SoftBodySharedSettings::sCreateBox(Vec3(0.5f, 0.5f, 0.5f), 1e-4f, 1e-4f);
    bs.mPosition = Vec3(0.3f, 7.0f, -0.2f);
    bs.mPressure = 1.0f;
    bs.mVertexRadius = 0.02f;
    pressureBox = new SoftBody(bs, *world);
    pressureBox->AddToPhysicsSystem();
  }

  // The world's state hash and both soft bodies', folded into one.
  uint64_t Hash() const {
    Qorvik::Hasher h;
    h.U64(world->GetStateHash());
    h.U64(cloth->GetStateHash());
    h.U64(pressureBox->GetStateHash());
    return h.Value();
  }

  // The soft bodies go first: each takes itself out of the world's
  // listeners.
  ~SoftBodyScene() {
    cloth = nullptr;
    pressureBox = nullptr;
  }

  std::unique_ptr<Qorvik::PhysicsSystem> world;
  Qorvik::Ref<Qorvik::SoftBody> cloth;
  Qorvik::Ref<Qorvik::SoftBody> pressureBox;
};

}  // namespace physics_test
