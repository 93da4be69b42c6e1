// The character's saved state and hash: the 85-byte record, what the hash
// covers, bit-exact save and restore, what a restore makes of records that
// no character wrote, and scripted runs that repeat bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "physics/core/Hasher.h"
#include "physics/core/Trig.h"
#include "tests/physics/character/character_world.h"

using namespace character_test;

namespace {

using Ground = CharacterVirtual::EGroundState;

// Returns the character's record as raw bytes, so two characters can be compared with one vector
// equality that also covers the fields without a getter check.
std::vector<uint8_t> Save(const CharacterVirtual& c) {
  StreamOutBuffer out;
  c.SaveState(out);
  return out.GetData();
}

// Reports no failure: a stream that is too short leaves c as it was, so callers pass a whole
// record.
void Restore(CharacterVirtual& c, const std::vector<uint8_t>& bytes) {
  StreamInBuffer in(bytes.data(), bytes.size());
  c.RestoreState(in);
}

// Copies with memcpy because the fields after the state byte start at odd offsets such as 49.
// There is no bounds check: `at` plus four bytes per value must stay within the record.
void PutFloats(std::vector<uint8_t>& bytes, size_t at, std::initializer_list<float> values) {
  for (float v : values) {
    std::memcpy(&bytes[at], &v, 4);
    at += 4;
  }
}

float FloatAt(const std::vector<uint8_t>& bytes, size_t at) {
  float v;
  std::memcpy(&v, &bytes[at], 4);
  return v;
}

// The box is 2 high, so the character placed at y = 2 + kStandHeight starts with its lowest point
// on the box top. The update then fills in the ground fields.
TEST_F(CharacterWorld, TheRecordHoldsItsFieldsInOrder) {
  CharacterVirtual c(CharacterSettings(), Vec3(1, 2 + kStandHeight, 3), &world);
  AddBox(world, Vec3(2, 1, 2), Vec3(1, 1, 3));
  c.SetLinearVelocity(Vec3(0.5f, 0, -0.25f));
  Tick(c);
  ASSERT_EQ(c.GetGroundState(), Ground::OnGround);
  const std::vector<uint8_t> bytes = Save(c);
  ASSERT_EQ(bytes.size(), CharacterVirtual::cStateSize);
  ASSERT_EQ(bytes.size(), 85u);
  const Vec3 p = c.GetPosition(), v = c.GetLinearVelocity(), n = c.GetGroundNormal(), g = c.GetGroundVelocity();
  // Three groups of four floats: position at bytes 0 to 15, rotation at 16 to 31 (still identity),
  // velocity at 32 to 47. Vectors are stored with a fourth lane of 0.
  const float expected[] = {p.x, p.y, p.z, 0, 0, 0, 0, 1, v.x, v.y, v.z, 0};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(FloatAt(bytes, 4 * i), expected[i]) << i;
  // The state takes a single byte, 0 for OnGround. That puts the ground normal at 49, the ground
  // velocity at 65 and the body at 81, and 81 + 4 gives the 85 bytes.
  EXPECT_EQ(bytes[48], 0u);
  const float ground[] = {n.x, n.y, n.z, 0, g.x, g.y, g.z, 0};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(FloatAt(bytes, 49 + 4 * i), ground[i]) << i;
  uint32_t body;
  std::memcpy(&body, &bytes[81], 4);
  EXPECT_EQ(body, c.GetGroundBodyID().GetIndexAndSequenceNumber());
  EXPECT_EQ(body, 1u);  // the box, not the floor
}

// Feeds the hasher in the order the character must use. The state comes in as a number instead of
// being read from c, so the tests also pin the values 0 and 3.
uint64_t ExpectedHash(const CharacterVirtual& c, uint32_t state) {
  Hasher h;
  h.Float3(c.GetPosition());
  h.Float4(c.GetRotation());
  h.Float3(c.GetLinearVelocity());
  h.U32(state);
  return h.Value();
}

TEST_F(CharacterWorld, TheHashCoversPoseVelocityAndTheGroundStateOnly) {
  CharacterVirtual c(CharacterSettings(), Vec3(0, kStandHeight, 0), &world);
  Tick(c);
  ASSERT_EQ(c.GetGroundState(), Ground::OnGround);
  const uint64_t onGround = c.GetStateHash();
  EXPECT_EQ(onGround, ExpectedHash(c, 0));

  // The same pose and velocity in the air, by a restored record.
  std::vector<uint8_t> bytes = Save(c);
  bytes[48] = 3;
  PutFloats(bytes, 49, {0.6f, 0.8f, 0, 0});  // another ground normal: not hashed
  Restore(c, bytes);
  EXPECT_EQ(c.GetGroundState(), Ground::InAir);
  EXPECT_NE(c.GetStateHash(), onGround);
  EXPECT_EQ(c.GetStateHash(), ExpectedHash(c, 3));

  const uint64_t inAir = c.GetStateHash();
  float s, co;
  // A quaternion takes half the angle: a quarter of pi here makes the 90 degree turn about y.
  SinCos(0.25f * 3.14159265f, s, co);
  c.SetRotation(Quat(0, s, 0, co));  // turned 90 degrees
  EXPECT_NE(c.GetStateHash(), inAir);
  EXPECT_EQ(c.GetStateHash(), ExpectedHash(c, 3));

  // -0.0 hashes as +0.0.
  CharacterVirtual zero(CharacterSettings(), Vec3(0, 0, 0), nullptr), negative(CharacterSettings(), Vec3(-0.0f, 0, -0.0f), nullptr);
  // The two positions differ in their sign bits, so hashing the raw floats would tell them apart.
  EXPECT_EQ(zero.GetStateHash(), negative.GetStateHash());
}

TEST_F(CharacterWorld, SaveAndRestoreAreBitExact) {
  // A low step: its top is at y = 0.3 and its near edge at x = 1, in the path of the walk.
  AddBox(world, Vec3(1, 0.15f, 1), Vec3(2, 0.15f, 0));
  CharacterVirtual a(CharacterSettings(), Vec3(0, kStandHeight + 0.5f, 0), &world);
  Walk(a, Vec3(2, 0, 0.3f), 40);
  const std::vector<uint8_t> saved = Save(a);
  CharacterVirtual b(CharacterSettings(), Vec3(), &world);
  Restore(b, saved);
  EXPECT_EQ(Save(b), saved);
  EXPECT_EQ(b.GetStateHash(), a.GetStateHash());
  EXPECT_EQ(b.GetGroundBodyID(), a.GetGroundBodyID());
  // The stored ground pose is not in the record: b has none and is not
  // carried on its first update, a is; on a static floor both stay equal.
  EXPECT_FALSE(b.IsGroundTransformValid());
  // The desired velocity is not in the record either, so both characters get the same one before
  // the tick that compares them.
  a.SetDesiredVelocity(Vec3(), false, 0);
  b.SetDesiredVelocity(Vec3(), false, 0);
  Tick(a);
  Tick(b);
  EXPECT_EQ(Save(b), Save(a));
}

TEST(CharacterRestore, RecordsNoCharacterWroteAreMadeSound) {
  CharacterVirtual source(CharacterSettings(), Vec3(1, 2, 3), nullptr);
  source.SetLinearVelocity(Vec3(4, 5, 6));
  const std::vector<uint8_t> good = Save(source);
  const float nan = std::numeric_limits<float>::quiet_NaN();

  // `floats` holds either nothing or exactly four values, since the loop reads indices 0 to 3.
  // With it empty, `at` is ignored.
  struct Case {
    const char* name;
    size_t at;
    std::vector<float> floats;  // written at `at` (floats) unless empty
    int state;                  // written at 48 when >= 0
    Quat rotation;
    Ground ground;
  };
  // Unknown states become InAir, and rotations that are not finite or are zero become identity.
  // Others keep their direction: the square of 3e38 overflows a float and that of 1e-30 underflows
  // to 0, yet both must still come out at unit length.
  const Case cases[] = {
      {"ground state 2", 0, {}, 2, Quat::sIdentity(), Ground::InAir},
      {"ground state 200", 0, {}, 200, Quat::sIdentity(), Ground::InAir},
      {"steep ground", 0, {}, 1, Quat::sIdentity(), Ground::OnSteepGround},
      {"NaN rotation", 16, {0, nan, 0, 1}, -1, Quat::sIdentity(), Ground::InAir},
      {"infinite rotation", 16, {0, INFINITY, 0, 1}, -1, Quat::sIdentity(), Ground::InAir},
      {"zero rotation", 16, {0, 0, 0, 0}, -1, Quat::sIdentity(), Ground::InAir},
      {"long rotation", 16, {0, 0, 0, 2}, -1, Quat::sIdentity(), Ground::InAir},
      {"huge rotation", 16, {3e38f, 0, 0, 3e38f}, -1, Quat(0.70710677f, 0, 0, 0.70710677f), Ground::InAir},
      {"tiny rotation", 16, {0, 1e-30f, 0, 0}, -1, Quat(0, 1, 0, 0), Ground::InAir},
      {"nearly unit rotation", 16, {0, 0, 0, 1.00005f}, -1, Quat(0, 0, 0, 1.00005f), Ground::InAir},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint8_t> bytes = good;
    if (!k.floats.empty()) PutFloats(bytes, k.at, {k.floats[0], k.floats[1], k.floats[2], k.floats[3]});
    if (k.state >= 0) bytes[48] = uint8_t(k.state);
    // Fourth lanes that are not 0.
    PutFloats(bytes, 12, {7});
    // These are the w lanes of velocity (32 + 12), ground normal (49 + 12) and ground velocity (65
    // + 12). The restore must drop them, whatever they hold.
    PutFloats(bytes, 44, {nan});
    PutFloats(bytes, 61, {-1});
    PutFloats(bytes, 77, {INFINITY});
    CharacterVirtual c(CharacterSettings(), Vec3(), nullptr);
    Restore(c, bytes);
    EXPECT_TRUE(Valid(c));
    EXPECT_EQ(c.GetGroundState(), k.ground);
    const Quat& q = c.GetRotation();
    // The tolerance is tight enough to tell a kept w of 1.00005 from one normalised to 1.
    EXPECT_NEAR(q.x, k.rotation.x, 1e-6f);
    EXPECT_NEAR(q.y, k.rotation.y, 1e-6f);
    EXPECT_NEAR(q.z, k.rotation.z, 1e-6f);
    EXPECT_NEAR(q.w, k.rotation.w, 1e-6f);
    EXPECT_EQ(c.GetPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(c.GetPosition().w, 0.0f);
    EXPECT_EQ(c.GetLinearVelocity().w, 0.0f);
    EXPECT_EQ(c.GetGroundNormal().w, 0.0f);
    EXPECT_EQ(c.GetGroundVelocity().w, 0.0f);
  }
  // Within 1e-4 of unit length the bits stay.
  std::vector<uint8_t> bytes = good;
  PutFloats(bytes, 16, {0, 0, 0, 1.00005f});
  CharacterVirtual kept(CharacterSettings(), Vec3(), nullptr);
  Restore(kept, bytes);
  EXPECT_EQ(std::bit_cast<uint32_t>(kept.GetRotation().w), std::bit_cast<uint32_t>(1.00005f));
}

TEST(CharacterRestore, AShortOrFailedStreamChangesNothing) {
  CharacterVirtual source(CharacterSettings(), Vec3(1, 2, 3), nullptr);
  std::vector<uint8_t> bytes = Save(source);
  CharacterVirtual c(CharacterSettings(), Vec3(9, 9, 9), nullptr);
  c.SetLinearVelocity(Vec3(1, 1, 1));
  const std::vector<uint8_t> before = Save(c);
  // The sizes end before the first field, inside it, just before the state byte and one byte short
  // of the end. A restore that wrote fields as it read them would change c in the later cases.
  for (size_t size : {size_t(0), size_t(1), size_t(48), size_t(84)}) {
    StreamInBuffer in(bytes.data(), size);
    c.RestoreState(in);
    EXPECT_TRUE(in.IsFailed());
    EXPECT_EQ(Save(c), before) << size;
  }
  StreamInBuffer failed(bytes.data(), bytes.size());
  failed.SetFailed();
  c.RestoreState(failed);
  EXPECT_EQ(Save(c), before);
  // Two records back to back: the second read takes the second.
  bytes.insert(bytes.end(), before.begin(), before.end());
  // Made after the insert, which may move the vector's storage and leave an earlier pointer
  // dangling.
  StreamInBuffer two(bytes.data(), bytes.size());
  c.RestoreState(two);
  EXPECT_EQ(c.GetPosition(), Vec3(1, 2, 3));
  // Works only if the first restore consumed exactly 85 bytes.
  c.RestoreState(two);
  EXPECT_EQ(Save(c), before);
}

// Characters on scripted inputs over boxes, steps, a slope and a turning
// kinematic platform; the platform's pose is set between updates, standing
// in for the world step. Returns one hash over every character's and the
// world's state after each tick.
uint64_t ScriptedRun(int characters, int ticks) {
  PhysicsSystem w;
  w.Init(1024, nullptr, nullptr);
  AddBox(w, Vec3(60, 0.5f, 60), Vec3(0, -0.5f, 0));
  // Tops rise from y = 0.2 to 0.45 in steps of 0.05.
  for (int i = 0; i < 6; ++i) AddBox(w, Vec3(1, 0.1f + 0.05f * float(i), 1), Vec3(-8.0f + 3.0f * float(i), 0.1f, 6));
  float s, c;
  // Half the angle again: the slope is tilted by 0.4 radians, about 23 degrees, around x.
  SinCos(0.2f, s, c);
  AddBox(w, Vec3(4, 0.5f, 4), Vec3(0, -0.4f, -8), EMotionType::Static, Quat(s, 0, 0, c));
  for (int i = 0; i < 40; ++i)
    AddBox(w, Vec3(0.4f, 0.4f, 0.4f), Vec3(-6.0f + 1.5f * float(i % 8), 0.4f, -2.0f + 1.5f * float(i / 8)),
           EMotionType::Dynamic);
  const Vec3 deckAt(8, 0.25f, 0);
  const BodyID deck = AddBox(w, Vec3(3, 0.25f, 3), deckAt, EMotionType::Kinematic);
  // Must match the rate of the poses set in the loop below, which turn the deck by 0.7 radians per
  // second.
  w.GetBodyManager().TryGetBody(deck)->GetMotionProperties()->SetAngularVelocity(Vec3(0, 0.7f, 0));

  std::vector<Ref<CharacterVirtual>> crowd;
  std::vector<CharacterVirtual*> others;
  for (int i = 0; i < characters; ++i) {
    crowd.push_back(new CharacterVirtual(CharacterSettings(),
                                         Vec3(-9.0f + 2.3f * float(i % 8), kStandHeight + 0.3f, -7.0f + 2.1f * float(i / 8)),
                                         &w));
    others.push_back(crowd.back().GetPtr());
  }
  // Runs once the list is complete. Each character gets the same list, itself included; `crowd`
  // owns the characters and `others` only points at them.
  for (CharacterVirtual* ch : others) ch->SetOtherCharacters(&others);

  Hasher run;
  for (int tick = 0; tick < ticks; ++tick) {
    SinCos(0.5f * 0.7f * float(tick) * kDt, s, c);
    w.SetPosition(deck, deckAt, Quat(0, s, 0, c), false);
    w.OptimizeBroadPhase();
    // Characters update one after another, so later ones meet the earlier ones already moved. The
    // order is part of the result.
    for (size_t i = 0; i < crowd.size(); ++i) {
      CharacterVirtual& ch = *crowd[i];
      float a, b;
      // Each heading turns by 0.05 radians per tick, a full circle in about 126 ticks, and starts
      // one radian after the previous character's.
      SinCos(0.05f * float(tick) + float(i), a, b);
      // The flag is set every 45 ticks, staggered by index: character 0 at ticks 0 and 45,
      // character 1 at 44 and 89.
      ch.SetDesiredVelocity(Vec3(2.5f * b, 0, 2.5f * a), (tick + int(i)) % 45 == 0, 4.0f);
      ch.Update(kDt, kGravity);
      // EXPECT and not ASSERT, which would need a function returning void.
      EXPECT_TRUE(Valid(ch));
      run.U64(ch.GetStateHash());
    }
    run.U64(w.GetStateHash());
  }
  return run.Value();
}

// Each call builds its own world, so the runs share no bodies or characters. They are compared
// with each other, not with a stored value.
TEST(CharacterDeterminism, AScriptedCrowdRepeatsBitForBit) {
  EXPECT_EQ(ScriptedRun(24, 200), ScriptedRun(24, 200));
}

}  // namespace
