// Hostile world-state calls: a shift by NaN or infinity (which used to do
// nothing and say nothing), blobs whose records the step cannot compute
// with (NaN or infinite positions, rotations of length 0 or 5, NaN
// velocities, NaN cached impulses), a blob of another world (which moved
// the static ground onto a dynamic body's pose and lost id slots), and the
// engine core's report of a wrong magic, which reaches the installed
// handler instead of standard error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/physics/api/hostile_calls.h"
#include "tests/physics/stderr_capture.h"

namespace {

using namespace qor_test;

// Body records follow the magic, the tick and their count: id, position
// (16 bytes), rotation (16), a motion byte and, for a moving body, its
// 168-byte motion state (linear velocity first).
constexpr size_t kFirstRecord = 12;
constexpr size_t kStaticRecord = 37;

// A blob whose layout moved would put the float past its end: the test
// then fails here rather than writing beyond the buffer.
std::vector<uint8_t> WithFloat(std::vector<uint8_t> blob, size_t at, float v) {
  if (at > blob.size() || blob.size() - at < 4) {
    ADD_FAILURE() << "no float at " << at << " in a blob of " << blob.size() << " bytes";
    return blob;
  }
  std::memcpy(blob.data() + at, &v, 4);
  return blob;
}

// The offset of the record of the body in the blob's list (bodies come in
// slot order; the fixture's floor is slot 0, its box slot 1).
size_t RecordOf(const std::vector<uint8_t>& blob, uint32_t slot) {
  size_t at = kFirstRecord;
  for (uint32_t i = 0; i < slot; ++i) at += kStaticRecord + (blob[at + 36] != 0 ? 168 : 0);
  return at;
}

HostileCall Restoring(const char* what, std::function<std::vector<uint8_t>(Hostile&)> make, const char* text) {
  return {what,
          {},
          [make](Hostile& h) {
            const std::vector<uint8_t> blob = make(h);
            return qor_world_restore_state(h.world, blob.data(), blob.size()) == 0;
          },
          text};
}

TEST(QorHostileState, ShiftsAndRecordsTheEngineCannotComputeAreRefused) {
  const char* unreadable = "qor_world_restore_state: Zustand nicht lesbar";
  auto boxRecord = [](Hostile& h, size_t field, float v) {
    const std::vector<uint8_t> blob = SaveBlob(h.world);
    return WithFloat(blob, RecordOf(blob, 1) + field, v);
  };
  const std::vector<HostileCall> rows = {
      {"shift NaN",
       {},
       [](Hostile& h) { return qor_world_shift(h.world, V(kNaN, 0, 0)), true; },
       "qor_world_shift: offset (nan,0,0) ungueltig"},
      {"shift inf",
       {},
       [](Hostile& h) { return qor_world_shift(h.world, V(0, -kInf, 0)), true; },
       "qor_world_shift: offset (0,-inf,0) ungueltig"},
      {"shift that carries a body past the float range",
       [](Hostile& h) { h.Body(h.sphere, V(3e38f, 0, 0), 0); },
       [](Hostile& h) { return qor_world_shift(h.world, V(-1e38f, 0, 0)), true; },
       "qor_world_shift: offset (-1e+38,0,0) ungueltig"},
      {"shift that carries the character past the float range",
       [](Hostile& h) { qor_character_set_position(h.character, V(0, -3e38f, 0)); },
       [](Hostile& h) { return qor_world_shift(h.world, V(0, 1e38f, 0)), true; },
       "qor_world_shift: offset (0,1e+38,0) ungueltig"},
      Restoring(
          "position NaN", [&](Hostile& h) { return boxRecord(h, 4, kNaN); }, unreadable),
      Restoring(
          "position inf", [&](Hostile& h) { return boxRecord(h, 8, kInf); }, unreadable),
      Restoring(
          "floor position inf",
          [](Hostile& h) {
            const std::vector<uint8_t> blob = SaveBlob(h.world);
            return WithFloat(blob, RecordOf(blob, 0) + 4, -kInf);
          },
          unreadable),
      Restoring(
          "rotation of length 0",
          [&](Hostile& h) {
            std::vector<uint8_t> blob = SaveBlob(h.world);
            std::memset(blob.data() + RecordOf(blob, 1) + 20, 0, 16);
            return blob;
          },
          unreadable),
      Restoring(
          "rotation of length 5", [&](Hostile& h) { return boxRecord(h, 20 + 12, 5.0f); }, unreadable),
      Restoring(
          "rotation NaN", [&](Hostile& h) { return boxRecord(h, 20, kNaN); }, unreadable),
      Restoring(
          "velocity NaN", [&](Hostile& h) { return boxRecord(h, 37, kNaN); }, unreadable),
      Restoring(
          "angular velocity inf", [&](Hostile& h) { return boxRecord(h, 37 + 16 + 4, kInf); }, unreadable),
      Restoring(
          "sleep timer NaN", [&](Hostile& h) { return boxRecord(h, 37 + 96, kNaN); }, unreadable),
  };
  ExpectRefused(rows);
}

// The fixture's world stepped until the ball rests on the floor: its blob
// then holds a cached contact, whose first normal impulse is spoilt.
TEST(QorHostileState, ACachedImpulseThatIsNotFiniteIsRefused) {
  Hostile h;
  for (int i = 0; i < 60; ++i) qor_world_step(h.world, 1.0f / 60.0f, 1);
  std::vector<uint8_t> blob = SaveBlob(h.world);
  size_t at = kFirstRecord;
  uint32_t bodies = 0;
  std::memcpy(&bodies, blob.data() + 8, 4);
  for (uint32_t i = 0; i < bodies; ++i) at += kStaticRecord + (blob[at + 36] != 0 ? 168 : 0);
  uint32_t active = 0;
  std::memcpy(&active, blob.data() + at, 4);
  at += 4 + 4 * size_t(active);
  uint32_t cached = 0;
  std::memcpy(&cached, blob.data() + at, 4);
  ASSERT_GT(cached, 0u);
  // Key (16), point count (4), then point 0: feature id (4), normal impulse.
  Reports reports;
  const std::vector<uint8_t> bad = WithFloat(blob, at + 4 + 16 + 4 + 4, kNaN);
  EXPECT_EQ(qor_world_restore_state(h.world, bad.data(), bad.size()), 0);
  EXPECT_EQ(reports.last(), "qor_world_restore_state: Zustand nicht lesbar");
  EXPECT_EQ(SaveBlob(h.world), blob);
  EXPECT_EQ(qor_world_restore_state(h.world, blob.data(), blob.size()), 1);
}

// A blob of a 20-body world restored into a 2-body world: the bodies whose
// ids both worlds have are of another kind here, and the others are not
// here at all. Refused, so the ground stays and no id slot is lost.
TEST(QorHostileState, ABlobOfAnotherWorldIsRefused) {
  Reports reports;
  qor_world* big = MakeWorld(0, 64);
  qor_world* small = MakeWorld(0, 64);
  qor_shape* box = qor_shape_box(V(0.5f, 0.5f, 0.5f), 0.05f);
  for (int i = 0; i < 20; ++i) {
    const qor_vec3 at = V(float(i) * 2, 2, 0);
    qor_body_settings s;
    qor_body_settings_init(&s, box, &at, 2, 1);
    qor_body_create(big, &s, 1);
  }
  const qor_vec3 ground = V(0, -0.5f, 0), falling = V(0, 3, 0);
  qor_body_settings s;
  qor_body_settings_init(&s, box, &ground, 0, 0);
  const uint32_t groundId = qor_body_create(small, &s, 0);
  qor_body_settings_init(&s, box, &falling, 2, 1);
  qor_body_create(small, &s, 1);
  const std::vector<uint8_t> blob = SaveBlob(big);
  const std::vector<uint8_t> before = SaveBlob(small);
  EXPECT_EQ(qor_world_restore_state(small, blob.data(), blob.size()), 0);
  EXPECT_EQ(reports.last(), "qor_world_restore_state: Zustand nicht lesbar");
  EXPECT_EQ(SaveBlob(small), before);
  EXPECT_EQ(qor_body_get_position(small, groundId).y, -0.5f);
  // Every free slot is still handed out: 62 more bodies fit.
  int made = 0;
  for (int i = 0; i < 70; ++i) made += qor_body_create(small, &s, 0) != QOR_INVALID_BODY_ID ? 1 : 0;
  EXPECT_EQ(made, 62);

  // Two worlds with the same bodies still exchange blobs.
  qor_world* twin = MakeWorld(0, 64);
  for (int i = 0; i < 20; ++i) {
    const qor_vec3 at = V(float(i) * 2, 2, 0);
    qor_body_settings_init(&s, box, &at, 2, 1);
    qor_body_create(twin, &s, 1);
  }
  qor_world_step(big, 1.0f / 60.0f, 1);
  const std::vector<uint8_t> stepped = SaveBlob(big);
  EXPECT_EQ(qor_world_restore_state(twin, stepped.data(), stepped.size()), 1) << reports.last();
  EXPECT_EQ(qor_world_get_state_hash(twin), qor_world_get_state_hash(big));
  qor_world_destroy(twin);
  qor_world_destroy(big);
  qor_world_destroy(small);
  qor_shape_release(box);
}

// A record of a body destroyed since the save: refused, whereas the engine
// itself skips such records; and an id state that would lose a slot.
TEST(QorHostileState, RecordsOfGoneBodiesAndLostSlotsAreRefused) {
  Hostile h;
  Reports reports;
  const std::vector<uint8_t> blob = SaveBlob(h.world);
  qor_body_destroy(h.world, h.ball);
  const std::vector<uint8_t> after = SaveBlob(h.world);
  EXPECT_EQ(qor_world_restore_state(h.world, blob.data(), blob.size()), 0);
  EXPECT_EQ(SaveBlob(h.world), after);

  // A world's own blob (no soft bodies: the id state and the hash end it)
  // with the last slot of its free list dropped.
  World plain(nullptr);
  qor_world* w = plain.get();
  const qor_vec3 at = V(0, 1, 0);
  qor_body_settings s;
  qor_body_settings_init(&s, h.boxShape, &at, 2, 1);
  qor_body_create(w, &s, 1);
  const std::vector<uint8_t> own = SaveBlob(w);
  // [word count][free list length][free slots][one sequence number per slot][hash]
  const uint32_t slots = 10240;
  const uint32_t freeCount = slots - 1, words = 1 + freeCount + slots;
  const size_t tail = 8 + 4 * size_t(words) + 4;
  ASSERT_GT(own.size(), tail);
  const size_t countAt = own.size() - tail;
  uint32_t stored = 0;
  std::memcpy(&stored, own.data() + countAt, 4);
  ASSERT_EQ(stored, words);
  std::vector<uint8_t> lost = own;
  const uint32_t fewerWords = words - 1, shorter = freeCount - 1;
  for (size_t i = 0; i < 4; ++i) {
    lost.at(countAt + i) = uint8_t(fewerWords >> (8 * i));
    lost.at(countAt + 4 + i) = uint8_t(shorter >> (8 * i));
  }
  const size_t dropped = countAt + 8 + 4 * size_t(shorter);
  lost.erase(lost.begin() + std::ptrdiff_t(dropped), lost.begin() + std::ptrdiff_t(dropped + 4));
  reports.clear();
  EXPECT_EQ(qor_world_restore_state(w, lost.data(), lost.size()), 0);
  EXPECT_EQ(reports.last(), "qor_world_restore_state: Zustand nicht lesbar");
  EXPECT_EQ(SaveBlob(w), own);
  EXPECT_EQ(qor_world_restore_state(w, own.data(), own.size()), 1);
}

// The core's own report of a wrong magic goes where the caller asked: the
// plain handler, the categorised one (as an invalid parameter), else
// standard error with the interface's prefix; each time before the
// interface's own refusal.
TEST(QorHostileState, TheCoresReportOfAWrongMagicReachesTheHandler) {
  Hostile h;
  std::vector<uint8_t> wrong = SaveBlob(h.world);
  wrong[0] ^= 0xFF;
  const std::string core = "beschaedigte Daten: Snapshot-Magic passt nicht";
  {
    Reports reports;
    physics_test::StderrCapture capture;
    EXPECT_EQ(qor_world_restore_state(h.world, wrong.data(), wrong.size()), 0);
    EXPECT_EQ(reports.texts(), (std::vector<std::string>{core, "qor_world_restore_state: Zustand nicht lesbar"}));
    EXPECT_EQ(capture.Take(), "");
  }
  {
    std::vector<std::string> got;
    qor_set_error_handler_ex(
        [](uint32_t category, const char* text, void* user) {
          static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(category) + " " + text);
        },
        &got);
    Reports plain;
    EXPECT_EQ(qor_world_restore_state(h.world, wrong.data(), wrong.size()), 0);
    qor_set_error_handler_ex(nullptr, nullptr);
    EXPECT_EQ(got, (std::vector<std::string>{"0 " + core}));
    EXPECT_EQ(plain.texts(), (std::vector<std::string>{"qor_world_restore_state: Zustand nicht lesbar"}));
  }
  {
    qor_set_error_handler(nullptr, nullptr);
    physics_test::StderrCapture capture;
    EXPECT_EQ(qor_world_restore_state(h.world, wrong.data(), wrong.size()), 0);
    EXPECT_EQ(capture.Take(), "[qorvik] " + core + "\n[qorvik] qor_world_restore_state: Zustand nicht lesbar\n");
    EXPECT_EQ(std::string(qor_get_last_error()), "qor_world_restore_state: Zustand nicht lesbar");
  }
}

}  // namespace
