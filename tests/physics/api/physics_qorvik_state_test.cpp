// The Qorvik backend's state blob: save, restore and save give the same
// bytes, also when the restore had to make bodies again under their saved
// engine ids; a blob that is cut, too long, of another magic or version,
// that claims more records than it holds or a snapshot size its packed bytes
// cannot stand for is refused without a change and without allocating for
// its claims; a blob missing a body of the world is
// refused; a joint the world could not bring back keeps its place in the
// engine's list, so the joints after it get their own state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "physics/constraints/Constraint.h"
#include "physics/core/CoreStreams.h"
#include "tests/physics/api/qorvik_backend_rig.h"

// Every allocation of the process passes here; while counting, the bytes
// asked for add up.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocated{0};

// Out of line: once a delete that frees was inlined beside a new expression,
// the compiler took the pair for the library's operator new with free and
// warned of a mismatch, though this file's new hands out malloc's memory.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(size_t n) {
  if (g_counting) g_allocated += n;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  if (g_counting) g_allocated += n;
  return std::malloc(n != 0 ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

using mvl::kNoSlot;
using qorvik_test::box;
using qorvik_test::joint;
using qorvik_test::Rig;

// A floor, three boxes in a row joined by a hinge and a weld, a fourth
// sliding on a world slider with a motor, and a sliding switch of friction.
void build(Rig& rig) {
  ASSERT_TRUE(rig.b->create_body(0, box({0, -0.5f, 0}, 0, {8, 0.5f, 8}), {}));
  for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(rig.b->create_body(i, box({1.1f * float(i), 0.5f, 0}), {}));
  mvl_body_desc slider = box({-3, 0.5f, 2});
  slider.friction = 0.6f;
  slider.dynamic_friction = 0.4f;
  slider.linear_velocity = {3, 0, 0};
  ASSERT_TRUE(rig.b->create_body(4, slider, {}));
  ASSERT_TRUE(rig.b->create_joint(0, joint(1, {1.65f, 0.5f, 0}, {0, 0, 1}), 1, 2));
  ASSERT_TRUE(rig.b->create_joint(1, joint(0, {2.75f, 0.5f, 0}, {0, 1, 0}), 2, 3));
  mvl_joint_desc rail = joint(2, {-3, 0.5f, 2}, {1, 0, 0});
  rail.motor_strength = 50.0f;
  ASSERT_TRUE(rig.b->create_joint(2, rail, 4, kNoSlot));
  rig.b->set_motor(2, 1, 1.5f);
  rig.b->set_gravity({0, -7, 0});
}

mvl::StateBlob saved(const Rig& rig) {
  mvl::StateBlob blob;
  rig.b->save_state(blob);
  return blob;
}

TEST(QorvikBlob, SaveRestoreSaveGivesTheSameBytesAlsoAfterARekey) {
  Rig rig, twin;
  build(rig);
  build(twin);
  rig.step(20);
  twin.step(20);
  const mvl::StateBlob at20 = saved(rig);
  ASSERT_EQ(saved(twin), at20);
  ASSERT_TRUE(rig.b->restore_state(at20));
  EXPECT_EQ(saved(rig), at20);

  // Body 2 goes with both its joints and comes back under a new engine id,
  // its joints made again after the rail: the restore makes it again under
  // its saved id and the joints in their saved order.
  const uint32_t id = rig.id(2);
  rig.b->destroy_body(2);
  ASSERT_TRUE(rig.b->create_body(2, box({2.2f, 0.5f, 0}), {}));
  ASSERT_NE(rig.id(2), id);
  ASSERT_TRUE(rig.b->create_joint(0, joint(1, {1.65f, 0.5f, 0}, {0, 0, 1}), 1, 2));
  ASSERT_TRUE(rig.b->create_joint(1, joint(0, {2.75f, 0.5f, 0}, {0, 1, 0}), 2, 3));
  rig.step(7);
  ASSERT_TRUE(rig.b->restore_state(at20));
  EXPECT_EQ(rig.id(2), id);
  EXPECT_EQ(saved(rig), at20);
  // And it goes on as the twin that never left tick 20.
  rig.step(30);
  twin.step(30);
  EXPECT_EQ(saved(rig), saved(twin));
  EXPECT_EQ(qor_world_get_state_hash(rig.world()), qor_world_get_state_hash(twin.world()));
  for (uint32_t slot = 1; slot <= 4; ++slot) EXPECT_EQ(rig.b->is_sliding(slot), twin.b->is_sliding(slot)) << slot;
}

TEST(QorvikBlob, RefusedBlobsChangeNothingAndAllocateLittle) {
  Rig rig;
  build(rig);
  rig.step(10);
  const mvl::StateBlob good = saved(rig);
  struct Case {
    const char* what;
    mvl::StateBlob bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"cut by a byte", mvl::StateBlob(good.begin(), good.end() - 1)});
  cases.push_back({"one byte longer", good});
  cases.back().bytes.push_back(0);
  cases.push_back({"wrong magic", good});
  cases.back().bytes[0] ^= 0x01;
  cases.push_back({"version 3", good});
  cases.back().bytes[4] = 3;
  mvl::StateBlob claims(good.begin(), good.begin() + 64);
  claims[8] = 0x00;
  claims[9] = 0x00;
  claims[10] = 0x00;
  claims[11] = 0x01;  // 0x1000000 bodies in 64 bytes
  cases.push_back({"a body count of 0x1000000 in 64 bytes", claims});
  {
    // The same world with one more body in a slot this world does not have.
    Rig big(qorvik_test::config(128));
    build(big);
    EXPECT_TRUE(big.b->create_body(100, box({0, 3, 0}), {}));
    big.step(10);
    cases.push_back({"a slot beyond the table", saved(big)});
  }
  cases.push_back({"empty", {}});
  // The engine's snapshot goes packed, its size in the header.
  auto with_engine_size = [&](uint64_t size) {
    mvl::StateBlob b = good;
    for (int i = 0; i < 8; ++i) b[16 + size_t(i)] = uint8_t(size >> (8 * i));
    return b;
  };
  uint64_t engine_size = 0;
  for (int i = 0; i < 8; ++i) engine_size |= uint64_t(good[16 + size_t(i)]) << (8 * i);
  cases.push_back({"a snapshot size one byte more", with_engine_size(engine_size + 1)});
  cases.push_back({"a snapshot size one byte less", with_engine_size(engine_size - 1)});
  cases.push_back({"a snapshot size of 2^40", with_engine_size(uint64_t(1) << 40)});
  cases.push_back({"cut in the packed snapshot", mvl::StateBlob(good.begin(), good.end() - 20)});
  cases.push_back({"cut in the body records", mvl::StateBlob(good.begin(), good.begin() + 50)});

  rig.step(3);
  const mvl::StateBlob now = saved(rig);
  for (const Case& c : cases) {
    g_allocated = 0;
    g_counting = true;
    const bool restored = rig.b->restore_state(c.bytes);
    g_counting = false;
    EXPECT_FALSE(restored) << c.what;
    EXPECT_LT(g_allocated.load(), 64u * 1024u) << c.what;
    EXPECT_EQ(saved(rig), now) << c.what;
  }
  EXPECT_TRUE(rig.b->restore_state(good));
}

TEST(QorvikBlob, ABlobMissingABodyOfTheWorldIsRefused) {
  Rig rig;
  build(rig);
  rig.step(5);
  const mvl::StateBlob before = saved(rig);
  ASSERT_TRUE(rig.b->create_body(9, box({0, 4, -3}), {}));
  ASSERT_TRUE(rig.b->create_joint(7, joint(3, {0, 4.5f, -3}, {0, 1, 0}), 9, kNoSlot));
  const mvl::StateBlob now = saved(rig);
  EXPECT_FALSE(rig.b->restore_state(before));
  EXPECT_EQ(saved(rig), now);
  rig.b->destroy_body(9);  // the joint goes with it
  EXPECT_TRUE(rig.b->restore_state(before));
  EXPECT_EQ(saved(rig), before);
}

std::vector<uint8_t> engine_block(const qor_constraint* c) {
  Qorvik::StreamOutBuffer out;
  reinterpret_cast<const Qorvik::Constraint*>(c)->SaveState(out);
  return out.GetData();
}

TEST(QorvikBlob, AJointTheWorldCouldNotBringBackKeepsItsPlace) {
  Rig rig;
  build(rig);
  rig.step(30);
  const mvl::StateBlob at30 = saved(rig);
  const std::vector<uint8_t> rail = engine_block(rig.t->joints[2].constraint);
  // Body 1 goes, with the hinge before the rail in the engine's list; its
  // slot is taken by another body, which the world takes away again when it
  // seeks back to tick 30 and cannot bring body 1 back.
  rig.b->destroy_body(1);
  rig.step(5);
  ASSERT_TRUE(rig.b->create_body(1, box({0, 3, 3}), {}));
  rig.step(5);
  rig.b->destroy_body(1);
  ASSERT_TRUE(rig.b->restore_state(at30));
  ASSERT_TRUE(rig.t->joints[2].used);
  EXPECT_EQ(engine_block(rig.t->joints[2].constraint), rail) << "the rail's own state, not the hinge's";
  EXPECT_EQ(rig.world()->constraints.size(), 2u) << "the weld and the rail; no stand-in stays";
  EXPECT_FALSE(rig.t->joints[0].used);
  EXPECT_EQ(rig.t->joint_order, (std::vector<uint32_t>{1, 2}));
  std::string why;
  EXPECT_TRUE(rig.world()->system.GetBodyManager().validate(&why)) << why;
  rig.step(10);  // and it steps on
}

}  // namespace
