// Bytes handed to the Qorvik backend's restore_state, the backend holding
// bodies and joints (one of them on the world), then steps. The first byte
// picks the input: the bytes whole as a blob, or the backend's own blob
// with (offset, value) edits and a cut. A refused restore must leave every
// saved byte as it was; an accepted one must leave an engine world whose
// own check holds through ten steps and a blob that reads back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics_backend.h"
#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "physics/api/physics_qorvik_internal.h"
#include "tests/fuzz/physics/fuzz_reader.h"

using physics_fuzz::Reader;

namespace {

void Fail(const std::string& what) {
  std::fprintf(stderr, "qorvik backend restore fuzz: %s\n", what.c_str());
  std::abort();
}

void Silent(const char*, void*) {}
void SilentCore(uint32_t, const char*, void*) {}

mvl_body_desc Box(mvl_vec3 at, uint32_t motion, mvl_vec3 half = {0.5f, 0.5f, 0.5f}) {
  mvl_body_desc d = {};
  d.motion = motion;
  d.size = half;
  d.position = at;
  d.rotation = {0, 0, 0, 1};
  d.density = 1000.0f;
  d.friction = 0.6f;
  d.dynamic_friction = 0.4f;
  return d;
}

mvl_joint_desc Joint(uint32_t type, mvl_vec3 anchor, mvl_vec3 axis) {
  mvl_joint_desc j = {};
  j.type = type;
  j.anchor = anchor;
  j.axis = axis;
  j.motor_strength = 10.0f;
  return j;
}

mvl::StateBlob Save(const mvl::PhysicsBackend& b) {
  mvl::StateBlob blob;
  b.save_state(blob);
  return blob;
}

void Check(const mvl::PhysicsBackend& b) {
  std::string why;
  const qor_world* w = mvl::qorvik::tables_of(&b)->world;
  if (!w->system.validate(&why)) Fail("world check: " + why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qor_init(QOR_VERSION);
    qor_set_error_handler(Silent, nullptr);
    qor_set_error_handler_ex(SilentCore, nullptr);
    return true;
  }();
  (void)ready;
  std::unique_ptr<mvl::PhysicsBackend> b(mvl::create_qorvik_backend());
  mvl_config c = {};
  c.max_bodies = 16;
  c.worker_threads = 1;
  c.position_iterations = 2;
  char err[192] = {};
  if (!b->init(c, err, sizeof err)) Fail(std::string("init: ") + err);
  b->create_body(0, Box({0, -0.5f, 0}, 0, {6, 0.5f, 6}), {});
  for (uint32_t i = 1; i <= 3; ++i) b->create_body(i, Box({1.1f * float(i), 0.5f, 0}, 2), {});
  b->create_joint(0, Joint(1, {1.65f, 0.5f, 0}, {0, 0, 1}), 1, 2);
  b->create_joint(1, Joint(0, {2.75f, 0.5f, 0}, {0, 1, 0}), 2, 3);
  b->create_joint(2, Joint(2, {1.1f, 1.0f, 0}, {1, 0, 0}), 1, mvl::kNoSlot);
  b->set_motor(2, 1, 0.5f);
  for (int i = 0; i < 3; ++i) b->step(1.0f / 60.0f);
  const mvl::StateBlob before = Save(*b);

  Reader r(data, size);
  mvl::StateBlob blob;
  if (r.Byte() & 1u) {
    blob = before;
    const uint32_t edits = r.Byte() % 16u;
    for (uint32_t i = 0; i < edits && !blob.empty(); ++i) {
      const uint32_t at = r.U32() % uint32_t(blob.size());
      blob[at] = r.Byte();
    }
    const uint32_t cut = r.U32();
    if (cut < blob.size()) blob.resize(cut);
  } else {
    blob.assign(data + (size > 0 ? 1 : 0), data + size);
  }

  const bool restored = b->restore_state(blob);
  Check(*b);
  if (!restored) {
    if (Save(*b) != before) Fail("a refused restore changed the backend");
    return 0;
  }
  const mvl::StateBlob taken = Save(*b);
  if (!b->restore_state(taken)) Fail("own blob refused");
  if (Save(*b) != taken) Fail("own blob did not read back");
  for (int i = 0; i < 10; ++i) {
    b->step(1.0f / 60.0f);
    Check(*b);
  }
  return 0;
}
