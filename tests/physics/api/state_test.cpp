// The world's state blob through the interface: its size with and without a
// buffer, a buffer too small, restores that are refused (empty, wrong magic,
// every cut) leaving the world as it was, a replay of joints, boxes and a
// cloth on the caller and on eight workers, and the guard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "physics/constraints/BasicConstraints.h"
#include "tests/physics/api/qor_scenes.h"
#include "tests/physics/api/qor_test_world.h"

using namespace Qorvik;
using qor_test::QorWorldTest;
using qor_test::Scene;

namespace {

std::vector<uint8_t> Save(const qor_world* w) { return qor_test::SaveBlob(w); }

}  // namespace

// An empty fixture over the shared one. Tests that need joints or worker threads build a Scene
// with a world of its own instead.
class QorState : public QorWorldTest {};

TEST_F(QorState, SizeBufferAndRefusals) {
  AddBox(qor_vec3{0, 1, 0}, 2);
  AddBox(qor_vec3{0, -1, 0}, 0);
  // With no buffer the call only reports the size needed, so a caller asks once, allocates and
  // calls again.
  const size_t size = qor_world_save_state(world_, nullptr, 0);
  ASSERT_GT(size, 4u);
  std::vector<uint8_t> exact(size);
  EXPECT_EQ(qor_world_save_state(world_, exact.data(), exact.size()), size);
  // The number is put together low byte first, so that the check does not depend on the byte order
  // of the machine.
  const uint32_t magic = uint32_t(exact[0]) | uint32_t(exact[1]) << 8 | uint32_t(exact[2]) << 16 |
                         uint32_t(exact[3]) << 24;
  EXPECT_EQ(magic, 0x514F5203u);
  // One byte short and filled with a marker. The call still returns the full size needed, so a
  // caller must compare that with its capacity to notice the failure, and it must not write even a
  // part.
  std::vector<uint8_t> small(size - 1, 0xEE);
  EXPECT_EQ(qor_world_save_state(world_, small.data(), small.size()), size);
  EXPECT_EQ(LastError(), "qor_world_save_state: Puffer zu klein (" + std::to_string(size - 1) + " < " +
                             std::to_string(size) + ")");
  for (uint8_t b : small) ASSERT_EQ(b, 0xEE);
  EXPECT_EQ(qor_world_save_state(nullptr, exact.data(), exact.size()), 0u);
  EXPECT_EQ(LastError(), "qor_world_save_state: NULL");

  const uint64_t hash = qor_world_get_state_hash(world_);
  // A null pointer or a size of zero is each enough to count as an empty buffer, whatever the
  // other one says.
  struct Case {
    const void* data;
    size_t size;
    const char* expected;
  } cases[] = {
      {nullptr, 0, "qor_world_restore_state: leerer Puffer"},
      {exact.data(), 0, "qor_world_restore_state: leerer Puffer"},
      {nullptr, size, "qor_world_restore_state: leerer Puffer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qor_world_restore_state(world_, c.data, c.size), 0);
    EXPECT_EQ(LastError(), c.expected);
  }
  std::vector<uint8_t> wrong = exact;
  // Flips every bit of the first byte, 0x03 to 0xFC, so the magic no longer matches while the
  // length stays right.
  wrong[0] ^= 0xFF;
  EXPECT_EQ(qor_world_restore_state(world_, wrong.data(), wrong.size()), 0);
  EXPECT_EQ(LastError(), "qor_world_restore_state: Zustand nicht lesbar");
  EXPECT_EQ(qor_world_restore_state(nullptr, exact.data(), exact.size()), 0);
  EXPECT_EQ(LastError(), "qor_world_restore_state: NULL-Welt");
  EXPECT_EQ(qor_world_get_state_hash(world_), hash);
  EXPECT_EQ(Save(world_), exact);
}

TEST_F(QorState, EveryCutIsRefusedAndChangesNothing) {
  Scene scene(0);
  const std::vector<uint8_t> blob = Save(scene.world);
  // Moved away from the blob, so a half restore would show.
  scene.world->system.SetPosition(BodyID(scene.boxes[0]), Vec3(3, 9, 3), Quat::sIdentity(), true);
  const std::vector<uint8_t> moved = Save(scene.world);
  // Begins at 1 because a size of 0 is refused earlier, as an empty buffer. The world is compared
  // once after the loop, where a trace left by a refused cut would show.
  for (size_t cut = 1; cut < blob.size(); ++cut) {
    ASSERT_EQ(qor_world_restore_state(scene.world, blob.data(), cut), 0) << cut;
  }
  EXPECT_EQ(Save(scene.world), moved);
  std::string why;
  EXPECT_TRUE(scene.world->system.validate(&why)) << why;
  // The whole blob, and bytes after it, are taken.
  std::vector<uint8_t> longer = blob;
  // Restoring reads only as far as the state goes, so a blob may sit at the front of a larger
  // buffer.
  longer.insert(longer.end(), {1, 2, 3});
  EXPECT_EQ(qor_world_restore_state(scene.world, longer.data(), longer.size()), 1);
  EXPECT_EQ(Save(scene.world), blob);
}

TEST_F(QorState, GuardedWhileTheWorldSteps) {
  AddBox(qor_vec3{0, 1, 0}, 2);
  const std::vector<uint8_t> blob = Save(world_);
  world_->inStep = true;
  qor_clear_last_error();
  // Even the plain question for the size is refused during a step, and the answer is then 0, which
  // must not be taken for a real size.
  EXPECT_EQ(qor_world_save_state(world_, nullptr, 0), 0u);
  EXPECT_EQ(LastError(), Guarded("qor_world_save_state"));
  EXPECT_EQ(qor_world_restore_state(world_, blob.data(), blob.size()), 0);
  EXPECT_EQ(LastError(), Guarded("qor_world_restore_state"));
  qor_world_shift(world_, qor_vec3{10, 0, 0});
  EXPECT_EQ(LastError(), Guarded("qor_world_shift"));
  world_->inStep = false;
  // Saved again once the flag is down, to show that the refused restore and shift left the world
  // alone.
  EXPECT_EQ(Save(world_), blob);
}

TEST(QorStateReplay, SaveStepRestoreStepRepeatsOnAnyWorkerCount) {
  qor_test::Reports reports;
  uint64_t reference = 0;
  // The run without workers has to come first, since it sets the reference that the run with eight
  // is held to.
  for (const uint32_t workers : {0u, 8u}) {
    Scene scene(workers);
    // A few steps before saving, so that the blob is taken from a world already in motion and not
    // from its starting state.
    scene.Step(5);
    const std::vector<uint8_t> blob = Save(scene.world);
    scene.Step(30);
    const uint64_t first = qor_world_get_state_hash(scene.world);
    const std::vector<uint8_t> after = Save(scene.world);
    ASSERT_EQ(qor_world_restore_state(scene.world, blob.data(), blob.size()), 1);
    // The same 30 steps again from the restored state. Anything that affects the simulation but is
    // not in the blob would make the hash or the saved bytes differ.
    scene.Step(30);
    EXPECT_EQ(qor_world_get_state_hash(scene.world), first) << workers;
    EXPECT_EQ(Save(scene.world), after) << workers;
    if (workers == 0)
      reference = first;
    else
      EXPECT_EQ(first, reference);
  }
  EXPECT_EQ(reports.size(), 0u);
}
