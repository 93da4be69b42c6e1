// The world snapshot: the exact bytes of an empty world, the round trips,
// what a restore brings back (active set, motion state, static poses, the
// broad phase queries see), and every refused snapshot leaving the world
// exactly as it was: each cut of a stepped world's snapshot, each count or
// record the reader must refuse, and a huge count that must not allocate.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "physics/constraints/PointConstraint.h"
#include "physics/core/CoreErrors.h"
#include "physics/core/CoreStreams.h"
#include "tests/physics/system/allocation_tally.h"
#include "tests/physics/system/contact_worlds.h"

namespace {

using namespace Qorvik;
using namespace physics_test;
using Bytes = std::vector<uint8_t>;

Bytes Save(const PhysicsSystem& world) {
  StreamOutBuffer out;
  world.SaveState(out);
  return out.GetData();
}

bool Restore(PhysicsSystem& world, const Bytes& bytes) {
  StreamInBuffer in(bytes.data(), bytes.size());
  return world.RestoreState(in);
}

void Step(PhysicsSystem& world, int steps) {
  for (int i = 0; i < steps; ++i) StepPasses(world, 1.0f / 60.0f);
}

uint32_t U32At(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
void PutU32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// Where each part of a snapshot begins, found by walking it the way the
// format lays it out; the constraint block's length is what the world's
// constraints write.
struct Layout {
  size_t mBodies = 12;  // the first body record
  size_t mActiveCount = 0;
  size_t mCacheCount = 0;
  size_t mConstraintCount = 0;
  size_t mIDStateCount = 0;
  size_t mHash = 0;
  std::vector<size_t> mBodyRecords;
  std::vector<uint8_t> mMotionFlags;
};

Layout Walk(const PhysicsSystem& world, const Bytes& b) {
  Layout l;
  size_t at = l.mBodies;
  for (uint32_t i = 0, n = U32At(b, 8); i < n; ++i) {
    l.mBodyRecords.push_back(at);
    l.mMotionFlags.push_back(b[at + 36]);
    at += b[at + 36] ? 205 : 37;
  }
  l.mActiveCount = at;
  at += 4 + 4 * size_t(U32At(b, at));
  l.mCacheCount = at;
  at += 4 + 293 * size_t(U32At(b, at));
  l.mConstraintCount = at;
  at += 4;
  for (const Ref<Constraint>& c : world.GetConstraints()) {
    StreamOutBuffer out;
    c->SaveState(out);
    at += out.GetData().size();
  }
  l.mIDStateCount = at;
  at += 4 + 4 * size_t(U32At(b, at));
  l.mHash = at;
  EXPECT_EQ(at + 8, b.size());
  return l;
}

// Coded reports land here while a test listens.
std::vector<std::pair<EError, std::string>> g_reports;
void Listen(EError code, const char* message) { g_reports.emplace_back(code, message); }

class ReportListener {
 public:
  ReportListener() : mOld(gErrorCallback) {
    g_reports.clear();
    gErrorCallback = Listen;
  }
  ~ReportListener() { gErrorCallback = mOld; }

 private:
  ErrorCallback mOld;
};

// A stepped world with every kind of state: a static ground and a static
// ledge, a stack and a row of boxes touching (a contact cache), a box chain
// held by two point joints, a kinematic body, a sleeping box and a box that
// was destroyed and its slot reused (a sequence number above 0).
struct RichWorld {
  std::unique_ptr<PhysicsSystem> world = MakeWorld(96);
  BodyID ground, ledge, kinematic, sleeper, reused;
  std::vector<BodyID> boxes;

  explicit RichWorld(uint32_t numBoxes = 8, int steps = 12) {
    ground = AddGround(*world);
    ledge = AddBox(*world, Vec3(20, 1, 0), EMotionType::Static);
    for (uint32_t i = 0; i < numBoxes; ++i)
      boxes.push_back(AddBox(*world, Vec3(1.05f * float(i % 5), 0.5f + 1.02f * float(i / 5), 0)));
    for (int j = 0; j < 2; ++j) {
      Body& a = BodyOf(*world, boxes[j]);
      Body& b = BodyOf(*world, boxes[j + 1]);
      PointConstraintSettings s;
      s.mPoint1 = s.mPoint2 = (a.GetPosition() + b.GetPosition()) * 0.5f;
      world->AddConstraint(new PointConstraint(a, b, s));
    }
    kinematic = AddBox(*world, Vec3(-5, 2, 0), EMotionType::Kinematic);
    MotionOf(*world, kinematic).SetLinearVelocity(Vec3(0.5f, 0, 0));
    sleeper = AddBox(*world, Vec3(-10, 0.5f, 0));
    world->DeactivateBody(sleeper);
    BodyID gone = AddBox(*world, Vec3(10, 5, 0));
    world->DestroyBody(gone);
    reused = AddBox(*world, Vec3(10, 5, 0));
    Step(*world, steps);
  }
};

TEST(WorldSnapshot, EmptyWorldOfThreeSlotsIsSixtyFourBytes) {
  auto world = MakeWorld(3);
  const Bytes b = Save(*world);
  const Bytes expected = {
      0x03, 0x52, 0x4F, 0x51, 0, 0, 0, 0,                 // magic, tick
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,     // B, A, C, K
      7, 0, 0, 0,                                         // N
      3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,     // free list 2 1 0
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 // sequence numbers
      0x25, 0x23, 0x22, 0x84, 0xE4, 0x9C, 0xF2, 0xCB};    // the hash of no bodies
  EXPECT_EQ(b, expected);
  EXPECT_TRUE(Restore(*world, b));
  EXPECT_EQ(Save(*world), expected);
}

TEST(WorldSnapshot, RecordsFollowTheLayoutAndRestoreBackToTheSameBytes) {
  RichWorld r;
  const Bytes saved = Save(*r.world);
  const Layout l = Walk(*r.world, saved);
  ASSERT_FALSE(l.mBodyRecords.empty());
  EXPECT_EQ(U32At(saved, l.mBodyRecords[0]), r.ground.GetIndexAndSequenceNumber());
  EXPECT_EQ(l.mMotionFlags[0], 0);  // static: no motion state follows
  EXPECT_GT(U32At(saved, l.mCacheCount), 0u);
  EXPECT_EQ(U32At(saved, l.mConstraintCount), 2u);
  EXPECT_TRUE(Restore(*r.world, saved));
  EXPECT_TRUE(Valid(*r.world));
  EXPECT_EQ(Save(*r.world), saved);
}

// The flat interface sizes a caller's buffer by GetStateSize and writes the
// snapshot straight into it: a measure off by a byte would cut a blob or
// leave bytes unwritten.
TEST(WorldSnapshot, TheMeasuredSizeIsWhatASaveWrites) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<PhysicsSystem>()> make;
  };
  auto rich = [](const std::function<void(RichWorld&)>& change) {
    RichWorld r;
    change(r);
    return std::move(r.world);
  };
  auto dynamics = [](const RichWorld& r) {
    std::vector<BodyID> ids = r.boxes;
    ids.push_back(r.sleeper);
    ids.push_back(r.reused);
    return ids;
  };
  const Case cases[] = {
      {"empty, three slots", [] { return MakeWorld(3); }},
      {"empty, 96 slots", [] { return MakeWorld(96); }},
      {"stepped: static, dynamic, kinematic and sleeping bodies, joints, contacts, a reused slot",
       [&] { return rich([](RichWorld&) {}); }},
      {"everything asleep",
       [&] {
         return rich([&](RichWorld& r) {
           for (const BodyID& id : dynamics(r)) r.world->DeactivateBody(id);
           r.world->DeactivateBody(r.kinematic);
         });
       }},
      {"after removals: a joint, a jointed box, the ledge and the sleeper, then stepped",
       [&] {
         return rich([](RichWorld& r) {
           r.world->RemoveConstraint(r.world->GetConstraints().back().GetPtr());
           r.world->DestroyBody(r.boxes[0]);
           r.world->DestroyBody(r.ledge);
           r.world->DestroyBody(r.sleeper);
           Step(*r.world, 5);
         });
       }},
      {"every body destroyed",
       [&] {
         return rich([](RichWorld& r) {
           std::vector<BodyID> ids;
           r.world->GetBodyManager().GetBodyIDs(ids);
           for (const BodyID& id : ids) r.world->DestroyBody(id);
         });
       }},
      {"restored to an earlier tick",
       [&] {
         return rich([](RichWorld& r) {
           const Bytes saved = Save(*r.world);
           Step(*r.world, 10);
           EXPECT_TRUE(Restore(*r.world, saved));
         });
       }},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<PhysicsSystem> world = c.make();
    EXPECT_EQ(world->GetStateSize(), Save(*world).size()) << c.name;
  }
}

TEST(WorldSnapshot, SteppingOnFromARestoreRepeatsTheFirstRun) {
  RichWorld r;
  const Bytes saved = Save(*r.world);
  Step(*r.world, 20);
  const Bytes first = Save(*r.world);
  const uint64_t firstHash = r.world->GetStateHash();

  EXPECT_TRUE(Restore(*r.world, saved));
  Step(*r.world, 20);
  EXPECT_EQ(r.world->GetStateHash(), firstHash);
  EXPECT_EQ(Save(*r.world), first);  // cache and joints too, which the hash skips
}

TEST(WorldSnapshot, RestoreBringsBackTheActiveSetAndMotionState) {
  RichWorld r;
  const BodyID box = r.boxes.back();
  MotionProperties& mp = MotionOf(*r.world, box);
  mp.SetSleepTimer(0.25f);
  mp.GetSleepTestSphere(1).mRadius = 0.125f;
  mp.SetIslandIndex(3);
  const Vec3 velocity = mp.GetLinearVelocity();
  const Bytes saved = Save(*r.world);
  const std::vector<BodyID> activeAtSave = r.world->GetBodyManager().GetActiveBodies();

  // Asleep, and the sleeper woken, before the restore.
  r.world->DeactivateBody(box);
  r.world->ActivateBody(r.sleeper);
  ASSERT_TRUE(Restore(*r.world, saved));
  EXPECT_EQ(r.world->GetBodyManager().GetActiveBodies(), activeAtSave);
  EXPECT_TRUE(mp.IsActive());
  EXPECT_FALSE(MotionOf(*r.world, r.sleeper).IsActive());
  EXPECT_EQ(mp.GetLinearVelocity(), velocity);
  EXPECT_EQ(mp.GetSleepTimer(), 0.25f);
  EXPECT_EQ(mp.GetSleepTestSphere(1).mRadius, 0.125f);
  EXPECT_EQ(mp.GetIslandIndex(), 3u);
  EXPECT_TRUE(Valid(*r.world));
}

TEST(WorldSnapshot, RecordOfADestroyedBodyIsSkippedAndTheStaticPoseComesBack) {
  RichWorld r;
  const Bytes saved = Save(*r.world);
  // The slot of the last box goes to a new body with another sequence number.
  const BodyID old = r.boxes.back();
  r.world->DestroyBody(old);
  const BodyID fresh = AddBox(*r.world, Vec3(30, 3, 0));
  ASSERT_EQ(fresh.GetIndex(), old.GetIndex());
  ASSERT_NE(fresh, old);
  r.world->SetPosition(r.ledge, Vec3(25, 1, 0), Quat::sIdentity(), false);

  ASSERT_TRUE(Restore(*r.world, saved));
  EXPECT_EQ(BodyOf(*r.world, fresh).GetPosition(), Vec3(30, 3, 0));
  EXPECT_EQ(BodyOf(*r.world, r.ledge).GetPosition(), Vec3(20, 1, 0));
  EXPECT_TRUE(Valid(*r.world));
}

TEST(WorldSnapshot, QueriesAfterARestoreSeeTheRestoredPoses) {
  // Dynamic and static: the dynamic tree is rebuilt from the bodies, the
  // static one only when marked.
  for (EMotionType type : {EMotionType::Dynamic, EMotionType::Static}) {
    auto world = MakeWorld();
    const BodyID box = AddBox(*world, Vec3(0, 0, 0), type);
    const Bytes saved = Save(*world);
    world->SetPosition(box, Vec3(10, 0, 0), Quat::sIdentity(), false);
    world->OptimizeBroadPhase();
    ASSERT_TRUE(Restore(*world, saved));
    RayCastResult hit;
    ASSERT_TRUE(world->CastRayClosest({Vec3(0, 5, 0), Vec3(0, -10, 0)}, hit)) << int(type);
    EXPECT_EQ(hit.mBodyID, box.GetIndexAndSequenceNumber());
    EXPECT_FALSE(world->CastRayClosest({Vec3(10, 5, 0), Vec3(0, -10, 0)}, hit)) << int(type);
    EXPECT_TRUE(Valid(*world));
  }
}

TEST(WorldSnapshot, StaticBodyMovedAfterTheSaveIsBackInTheTreeAfterARestore) {
  // Run from the save once; then move the ground away, step (the tree
  // follows it), restore and run again: the boxes must land as before
  // rather than fall through the ground's old tree box.
  RichWorld r(8, 4);
  const Bytes saved = Save(*r.world);
  Step(*r.world, 30);
  const Bytes first = Save(*r.world);

  ASSERT_TRUE(Restore(*r.world, saved));
  r.world->SetPosition(r.ground, Vec3(0, -50, 0), Quat::sIdentity(), false);
  Step(*r.world, 3);
  ASSERT_TRUE(Restore(*r.world, saved));
  Step(*r.world, 30);
  EXPECT_EQ(Save(*r.world), first);
}

TEST(WorldSnapshot, AlteredHashDoesNotChangeTheRestore) {
  RichWorld r;
  const Bytes saved = Save(*r.world);
  Bytes altered = saved;
  for (size_t i = altered.size() - 8; i < altered.size(); ++i) altered[i] ^= 0x5A;
  Step(*r.world, 3);
  ASSERT_TRUE(Restore(*r.world, altered));
  EXPECT_EQ(Save(*r.world), saved);
}

TEST(WorldSnapshot, RestoreReadsNothingPastTheHash) {
  RichWorld r;
  Bytes b = Save(*r.world);
  const size_t size = b.size();
  b.insert(b.end(), {1, 2, 3});
  StreamInBuffer in(b.data(), b.size());
  ASSERT_TRUE(r.world->RestoreState(in));
  EXPECT_EQ(in.GetPosition(), size);
}

// A refused snapshot: false, the world's own snapshot unchanged byte for
// byte (tick included) and the world still valid.
void ExpectRefused(PhysicsSystem& world, const Bytes& bytes, const std::string& what) {
  const Bytes before = Save(world);
  EXPECT_FALSE(Restore(world, bytes)) << what;
  EXPECT_EQ(Save(world), before) << what;
  EXPECT_TRUE(Valid(world)) << what;
}

TEST(WorldSnapshot, RefusedSnapshotsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(Bytes&, const Layout&)> edit;
  };
  // The tick is set apart from the world's so that a restore that sets it
  // before it fails shows.
  const Case cases[] = {
      {"wrong magic", [](Bytes& b, const Layout&) { b[0] = 0x04; }},
      {"body count above the limit", [](Bytes& b, const Layout&) { PutU32(b, 8, 0x1000001); }},
      {"body count above its bytes", [](Bytes& b, const Layout&) { PutU32(b, 8, uint32_t(b.size() / 37)); }},
      {"active count above its bytes",
       [](Bytes& b, const Layout& l) { PutU32(b, l.mActiveCount, uint32_t(b.size() / 4)); }},
      {"cache count above its bytes",
       [](Bytes& b, const Layout& l) { PutU32(b, l.mCacheCount, uint32_t(b.size() / 293)); }},
      {"id-state count above its bytes",
       [](Bytes& b, const Layout& l) { PutU32(b, l.mIDStateCount, uint32_t(b.size() / 4)); }},
      {"id-state count above the limit", [](Bytes& b, const Layout& l) { PutU32(b, l.mIDStateCount, 0x1000001); }},
      {"a cache record of five points", [](Bytes& b, const Layout& l) { PutU32(b, l.mCacheCount + 4 + 16, 5); }},
      {"cache keys not ascending",
       [](Bytes& b, const Layout& l) {
         // The second record's key made the first's.
         std::memcpy(&b[l.mCacheCount + 4 + 293], &b[l.mCacheCount + 4], 16);
       }},
      {"more constraint states than constraints",
       [](Bytes& b, const Layout& l) { PutU32(b, l.mConstraintCount, 3); }},
      {"a free list longer than the slots",
       [](Bytes& b, const Layout& l) { PutU32(b, l.mIDStateCount + 4, 1000); }},
      {"a free slot twice",
       [](Bytes& b, const Layout& l) {
         ASSERT_GE(U32At(b, l.mIDStateCount + 4), 2u);
         PutU32(b, l.mIDStateCount + 12, U32At(b, l.mIDStateCount + 8));
       }},
      {"a free slot outside the table", [](Bytes& b, const Layout& l) { PutU32(b, l.mIDStateCount + 8, 96); }},
      {"no id state",
       [](Bytes& b, const Layout& l) {
         // N = 0 and the id words dropped, the hash kept.
         const uint32_t n = U32At(b, l.mIDStateCount);
         PutU32(b, l.mIDStateCount, 0);
         b.erase(b.begin() + long(l.mIDStateCount + 4), b.begin() + long(l.mIDStateCount + 4 + 4 * n));
       }},
      {"cut inside the hash", [](Bytes& b, const Layout& l) { b.resize(l.mHash + 5); }},
      {"cut after the bodies", [](Bytes& b, const Layout& l) { b.resize(l.mActiveCount); }},
  };
  RichWorld r;
  const Bytes saved = Save(*r.world);
  const Layout layout = Walk(*r.world, saved);
  ASSERT_GE(U32At(saved, layout.mCacheCount), 2u);
  Step(*r.world, 2);  // so that the saved state differs from the world's
  for (const Case& c : cases) {
    Bytes b = saved;
    PutU32(b, 4, 77);
    c.edit(b, layout);
    ReportListener listener;
    ExpectRefused(*r.world, b, c.name);
    if (std::string(c.name) == "wrong magic") {
      ASSERT_EQ(g_reports.size(), 1u);
      EXPECT_EQ(g_reports[0].first, EError::CorruptData);
      EXPECT_EQ(g_reports[0].second, "Snapshot-Magic passt nicht");
    } else {
      EXPECT_TRUE(g_reports.empty()) << c.name;
    }
  }
  // The limit itself is a count like any other: refused here only for want
  // of the bytes, with no report.
  Bytes b = saved;
  PutU32(b, 8, 0x1000000);
  ExpectRefused(*r.world, b, "body count at the limit");
}

// A stream that compares what is written with bytes it was given, so that
// the many checks below need no copy of the world's snapshot each.
class CompareStream : public StreamOut {
 public:
  explicit CompareStream(const Bytes& expected) : mExpected(expected) {}
  void WriteBytes(const void* data, uint64_t size) override {
    if (mSame && (size > mExpected.size() - mPosition || std::memcmp(data, &mExpected[mPosition], size) != 0))
      mSame = false;
    if (mSame) mPosition += size;
  }
  bool Same() const { return mSame && mPosition == mExpected.size(); }

 private:
  const Bytes& mExpected;
  size_t mPosition = 0;
  bool mSame = true;
};

bool SavesAs(const PhysicsSystem& world, const Bytes& expected) {
  CompareStream compare(expected);
  world.SaveState(compare);
  return compare.Same();
}

TEST(WorldSnapshot, EveryCutOfASteppedFiftyBodyWorldIsRefused) {
  RichWorld r(45, 10);
  ASSERT_EQ(r.world->GetBodyManager().GetNumBodies(), 50u);
  Bytes saved = Save(*r.world);
  PutU32(saved, 4, 77);
  ASSERT_GT(U32At(saved, Walk(*r.world, saved).mCacheCount), 10u);
  Step(*r.world, 1);
  const Bytes before = Save(*r.world);
  ReportListener quiet;  // the cuts inside the magic report it
  for (size_t size = 0; size < saved.size(); ++size) {
    StreamInBuffer in(saved.data(), size);
    ASSERT_FALSE(r.world->RestoreState(in)) << size;
    ASSERT_TRUE(SavesAs(*r.world, before)) << size;
  }
  EXPECT_TRUE(Valid(*r.world));
  ASSERT_TRUE(Restore(*r.world, saved));
  EXPECT_EQ(r.world->GetTick(), 77u);
}

TEST(WorldSnapshot, HugeBodyCountIsRefusedBeforeAllocating) {
  auto world = MakeWorld();
  Bytes b(16, 0);
  PutU32(b, 0, 0x514F5203);
  PutU32(b, 8, 0x1000000);
  g_allocated_bytes = 0;
  g_tally_allocations = true;
  const bool restored = Restore(*world, b);
  g_tally_allocations = false;
  EXPECT_FALSE(restored);
  EXPECT_LT(g_allocated_bytes, size_t(64 * 1024));
}

// A stream that cannot tell its size: counts are still only allocated for
// as far as the bytes go.
class UnsizedStream : public StreamIn {
 public:
  explicit UnsizedStream(const Bytes& b) : mInner(b.data(), b.size()) {}
  void ReadBytes(void* data, uint64_t size) override {
    mInner.ReadBytes(data, size);
    if (mInner.IsFailed()) SetFailed();
  }
  bool IsEOF() const override { return mInner.IsEOF(); }

 private:
  StreamInBuffer mInner;
};

TEST(WorldSnapshot, StreamOfUnknownSizeReadsAndRefusesAlike) {
  RichWorld r;
  const Bytes saved = Save(*r.world);
  Step(*r.world, 2);
  UnsizedStream whole(saved);
  ASSERT_TRUE(r.world->RestoreState(whole));
  EXPECT_EQ(Save(*r.world), saved);

  Bytes huge(16, 0);
  PutU32(huge, 0, 0x514F5203);
  PutU32(huge, 8, 0x1000000);
  UnsizedStream cut(huge);
  g_allocated_bytes = 0;
  g_tally_allocations = true;
  const bool restored = r.world->RestoreState(cut);
  g_tally_allocations = false;
  EXPECT_FALSE(restored);
  EXPECT_LT(g_allocated_bytes, size_t(4 << 20));
  EXPECT_EQ(Save(*r.world), saved);
}

}  // namespace
