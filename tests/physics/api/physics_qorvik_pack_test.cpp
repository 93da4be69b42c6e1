// The packing of the engine's snapshot inside the Qorvik backend's blob:
// whatever the bytes (a world's snapshot, one with values the engine never
// writes, bytes that are no snapshot), they come back bit for bit, and a
// snapshot keeps its records' model; packed bytes that the packing cannot
// have written are refused (cuts, a byte more, a size that lies, counts
// beyond their room, codes beyond a group or the feature dictionary).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "physics/api/physics_qorvik_pack.h"
#include "tests/physics/api/qorvik_backend_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mvl::qorvik::pack::PackWriter;
using qorvik_test::box;
using qorvik_test::joint;
using qorvik_test::Rig;

// A floor, a stack of three boxes, two boxes joined by a hinge and one
// lying on its edge, after enough steps for their contacts to hold two to
// four points and before they fall asleep.
Bytes snapshot() {
  Rig rig;
  EXPECT_TRUE(rig.b->create_body(0, box({0, -0.5f, 0}, 0, {8, 0.5f, 8}), {}));
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_TRUE(rig.b->create_body(i, box({0.1f * float(i), float(i) - 0.5f, 0}), {}));
  EXPECT_TRUE(rig.b->create_body(4, box({3, 0.5f, 0}), {}));
  EXPECT_TRUE(rig.b->create_body(5, box({4.1f, 0.5f, 0}), {}));
  EXPECT_TRUE(rig.b->create_joint(0, joint(1, {3.55f, 0.5f, 0}, {0, 0, 1}), 4, 5));
  mvl_body_desc edge = box({-3, 0.8f, 0});
  edge.rotation = {0, 0, 0.3826834f, 0.9238795f};
  EXPECT_TRUE(rig.b->create_body(6, edge, {}));
  rig.step(20);
  Bytes raw(qor_world_save_state(rig.world(), nullptr, 0));
  qor_world_save_state(rig.world(), raw.data(), raw.size());
  return raw;
}

Bytes packed(const Bytes& raw) {
  Bytes out;
  PackWriter w(out, 0);
  mvl::qorvik::pack::pack_engine_state(raw.data(), raw.size(), w);
  out.resize(w.size());
  return out;
}

bool unpacks(const Bytes& p, size_t raw_size, Bytes* raw = nullptr) {
  Bytes out(raw_size);
  const bool ok = mvl::qorvik::pack::unpack_engine_state(p.data(), p.size(), out.data(), out.size());
  if (raw != nullptr) *raw = out;
  return ok;
}

uint32_t get32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void set32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Where the records of an engine snapshot lie, as the engine writes them:
// the magic, the tick, the bodies (37 bytes, 168 more when they move), the
// active list, the contact cache (293 bytes a record), the rest.
struct Records {
  std::vector<size_t> bodies;
  std::vector<size_t> contacts;
  size_t cache_count_at = 0;
};
Records records_of(const Bytes& raw) {
  Records r;
  size_t at = 12;
  for (uint32_t i = 0; i < get32(raw, 8); ++i) {
    r.bodies.push_back(at);
    at += raw[at + 36] != 0 ? 205 : 37;
  }
  at += 4 + 4 * size_t(get32(raw, at));
  r.cache_count_at = at;
  for (uint32_t i = 0; i < get32(raw, at); ++i) r.contacts.push_back(at + 4 + 293 * size_t(i));
  return r;
}
constexpr size_t kPoint = 20, kPointSize = 65;

TEST(QorvikPack, AnyBytesComeBackBitForBitAndSnapshotsKeepTheirModel) {
  const Bytes raw = snapshot();
  const Records rec = records_of(raw);
  ASSERT_GE(rec.contacts.size(), 4u);
  size_t partial = 0;  // a contact with an unused point
  for (size_t at : rec.contacts)
    if (get32(raw, at + 16) < 4) partial = at;
  ASSERT_NE(partial, 0u);

  struct Case {
    std::string what;
    Bytes bytes;
    bool modelled;
  };
  std::vector<Case> cases;
  cases.push_back({"a world's snapshot", raw, true});
  {
    Rig empty;
    Bytes b(qor_world_save_state(empty.world(), nullptr, 0));
    qor_world_save_state(empty.world(), b.data(), b.size());
    cases.push_back({"an empty world's snapshot", b, true});
  }
  Bytes lanes = raw;
  set32(lanes, rec.bodies[1] + 16, 0x12345678u);  // the position's fourth lane
  set32(lanes, rec.contacts[0] + kPoint + 28, 0x80000001u);
  cases.push_back({"fourth lanes that are not 0", lanes, true});
  Bytes unused = raw;
  unused[partial + kPoint + 3 * kPointSize + 40] = 0x5A;
  cases.push_back({"an unused point that is not zeros", unused, true});
  Bytes points = raw;
  set32(points, rec.contacts[1] + 16, 9);
  cases.push_back({"nine points", points, true});
  Bytes flags = raw;
  flags[rec.contacts[2] + kPoint + 48] = 2;  // an anchor flag
  flags[rec.contacts[3] + 288] = 3;          // the sliding flag
  cases.push_back({"flags above 1", flags, true});
  Bytes nan = raw;
  for (size_t body : rec.bodies) set32(nan, body + 4, 0x7FC01234u);
  set32(nan, rec.bodies.back() + 20, 0xFF800000u);
  set32(nan, rec.contacts[0] + kPoint + 16, 0x7F800001u);
  cases.push_back({"not-a-number poses and anchors", nan, true});
  Bytes flag2 = raw;
  for (size_t body : rec.bodies)
    if (flag2[body + 36] != 0) flag2[body + 36] = 2;
  cases.push_back({"motion flags of 2", flag2, true});
  cases.push_back({"a snapshot cut in its cache", Bytes(raw.begin(), raw.begin() + std::ptrdiff_t(rec.contacts[2] + 7)),
                   false});
  std::mt19937 rng(62);
  Bytes noise(4099);
  for (uint8_t& b : noise) b = uint8_t(rng());
  cases.push_back({"bytes that are no snapshot", noise, false});
  for (size_t n = 0; n < 14; ++n) cases.push_back({"the first " + std::to_string(n) + " bytes", Bytes(raw.begin(), raw.begin() + std::ptrdiff_t(n)), false});

  for (const Case& c : cases) {
    const Bytes p = packed(c.bytes);
    ASSERT_FALSE(p.empty()) << c.what;
    EXPECT_EQ(p[0] == 0, c.modelled) << c.what;
    Bytes back;
    EXPECT_TRUE(unpacks(p, c.bytes.size(), &back)) << c.what;
    EXPECT_EQ(back, c.bytes) << c.what;
    EXPECT_EQ(packed(back), p) << c.what;
  }
}

size_t find(const Bytes& hay, const Bytes& needle) {
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0) return i;
  return hay.size();
}

TEST(QorvikPack, RefusesWhatThePackingCannotHaveWritten) {
  Bytes raw = snapshot();
  const Records rec = records_of(raw);
  // The first contact made easy to find: a key that no other value packs
  // to, one point without impulses (its feature id follows its group, the
  // first in the dictionary).
  const size_t first = rec.contacts[0];
  set32(raw, first, 0x00ABCDEFu);
  set32(raw, first + 4, 0x00ABCDEFu);
  set32(raw, first + 8, 0);
  set32(raw, first + 12, 0);
  set32(raw, first + 16, 1);
  std::memset(raw.data() + first + kPoint + 4, 0, 12);
  std::memset(raw.data() + first + kPoint + kPointSize, 0, 3 * kPointSize);
  const Bytes good = packed(raw);
  ASSERT_TRUE(unpacks(good, raw.size()));
  const size_t key = find(good, {0x03, 0xDE, 0x9B, 0x57, 0x01});  // the key's group: its first residual in 4 bytes
  ASSERT_LT(key, good.size());
  const size_t header = key - 1, impulses = key + 5;
  ASSERT_EQ(good[impulses], 0x00) << "a new feature id and three zero impulses";

  struct Case {
    std::string what;
    Bytes bytes;
    size_t raw_size;
  };
  std::vector<Case> cases;
  cases.push_back({"one byte more", good, raw.size()});
  cases.back().bytes.push_back(0);
  cases.push_back({"a snapshot one byte longer", good, raw.size() + 1});
  cases.push_back({"a snapshot one byte shorter", good, raw.size() - 1});
  cases.push_back({"an unknown mode", good, raw.size()});
  cases.back().bytes[0] = 2;
  cases.push_back({"more bodies than the packed bytes hold", good, raw.size()});
  set32(cases.back().bytes, 9, 0x00FFFFFFu);
  cases.push_back({"more contacts than the snapshot has room for", good, raw.size()});
  set32(cases.back().bytes, header - 4, 0x00FFFFFFu);
  cases.push_back({"a contact header of five points", good, raw.size()});
  cases.back().bytes[header] = uint8_t((good[header] & ~7u) | 5u);
  cases.push_back({"a contact header of six points", good, raw.size()});
  cases.back().bytes[header] = uint8_t((good[header] & ~7u) | 6u);
  cases.push_back({"an anchor flag of an unused point", good, raw.size()});
  cases.back().bytes[header] |= 1u << 4;
  cases.push_back({"a code above a group's values", good, raw.size()});
  cases.back().bytes[14] |= raw[rec.bodies[0] + 36] != 0 ? 0xC0 : 0x0C;  // the first body's id group
  {
    Bytes b(good.begin(), good.begin() + std::ptrdiff_t(impulses));
    b.insert(b.end(), {0x01, 0x07});  // feature code 7, the dictionary empty
    b.insert(b.end(), good.begin() + std::ptrdiff_t(impulses + 5), good.end());
    cases.push_back({"a feature code past the dictionary", b, raw.size()});
  }
  for (size_t n = 0; n < good.size(); ++n)
    cases.push_back({"cut to " + std::to_string(n) + " bytes", Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)),
                     raw.size()});
  for (const Case& c : cases) EXPECT_FALSE(unpacks(c.bytes, c.raw_size)) << c.what;
}

}  // namespace
