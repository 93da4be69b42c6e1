// Packing of the engine's snapshot inside the backend's blob. A model of
// the snapshot's records predicts each value from what came before it, and
// only the residuals are kept (see physics_qorvik_pack.h for the groups):
//   - a body record: its id from the last id, its position from the last
//     body's, the rotation's w from 1, the last velocities from the current
//     ones, the sleep spheres' centres from the body's position;
//   - the active list: each id from the last one;
//   - a contact cache record: its key from the last key, each feature id as
//     its place in a dictionary of those seen (or the id itself when new),
//     the friction anchor on the first body from the last anchor's size,
//     the anchor on the second body from the first one carried over by both
//     bodies' saved poses, the contact position from the first anchor; the
//     unused points of a record, zeros, are left out;
//   - the rest (constraints, the id state, the hash, soft bodies): each
//     word from the word before it.
// Encoder and decoder are one template over the direction, so each value is
// predicted from the same bytes on both sides. Stream layout: a mode byte
// (0 modelled, 1 words only), then in the modelled mode the magic and tick
// words, the body count, the body records, the active count and list, the
// cache count and records, and the rest's words; the last 0 to 3 bytes of
// the rest as they are.
#include "physics/api/physics_qorvik_pack.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "physics/body/Body.h"
#include "physics/body/MotionProperties.h"

namespace mvl::qorvik::pack {
namespace {

enum Mode : uint8_t { kModelled = 0, kWordsOnly = 1 };

// The engine's record layouts: fields little-endian, vectors as four lanes.
constexpr size_t kBodyHead = 37;  // id, position, rotation, motion flag
constexpr size_t kMotion = Qorvik::MotionProperties::cStateSize;
constexpr size_t kBodyPosition = 4, kBodyRotation = 20, kBodyFlag = 36;
constexpr size_t kLinear = 37, kAngular = 53, kForce = 69, kTorque = 85, kLastLinear = 101, kLastAngular = 117;
constexpr size_t kSleepTimer = 133, kSpheres = 137, kSphereSize = 20, kSphereRadius = 16;
constexpr size_t kActiveIndex = 197, kIslandIndex = 201;
static_assert(kIslandIndex + 4 == kBodyHead + kMotion);

constexpr size_t kContact = 293;
constexpr size_t kNumPoints = 16, kPoints = 20, kPointSize = 65, kMaxPoints = 4;
constexpr size_t kFeature = 0, kNormalImpulse = 4, kAnchor1 = 16, kAnchor2 = 32, kAnchorValid = 48, kPosition = 49;
constexpr size_t kRolling = 280, kSpin = 284, kSliding = 288, kAge = 289;
static_assert(kPoints + kMaxPoints * kPointSize == kRolling && kAge + 4 == kContact);

constexpr uint8_t kGeneralRecord = 7;  // contact header: every field coded, nothing left out
constexpr uint32_t kHalf = 0x3F000000u;  // 0.5f
constexpr uint32_t kOne = 0x3F800000u;   // 1.0f

// Feature ids in the order first seen, up to 255 (a code is a byte).
struct Dictionary {
  static constexpr uint32_t kMax = 255;
  static constexpr uint32_t kSlots = 512;  // the encoder's search, half full at most
  uint32_t ids[kMax] = {};
  uint32_t size = 0;
  uint32_t slot_id[kSlots] = {};
  uint8_t slot_code[kSlots] = {};  // 0: empty

  static uint32_t hash(uint32_t id) { return (id * 0x9E3779B1u) >> 23; }
  // The id's code (its place + 1), or 0 after taking it in when new.
  uint32_t code_of(uint32_t id) {
    uint32_t s = hash(id);
    while (slot_code[s] != 0) {
      if (slot_id[s] == id) return slot_code[s];
      s = (s + 1) & (kSlots - 1);
    }
    if (size < kMax) {
      ids[size++] = id;
      slot_id[s] = id;
      slot_code[s] = uint8_t(size);
    }
    return 0;
  }
  void take(uint32_t id) {
    if (size < kMax) ids[size++] = id;
  }
};

struct Pose {
  float p[3];
  float m[9];  // the rotation as a matrix, rows
  uint32_t id;
};

void matrix_of(const float* q, float* m);

// The saved bodies' poses by id, for the anchors on a contact's second
// body. Looked up through a table by body index when the indices are dense
// enough for it to stay small, else not at all (no prediction then).
class Poses {
 public:
  void reserve(size_t n) { poses_.reserve(n); }
  void add(const uint8_t* rec) {
    Pose p;
    float q[4];
    std::memcpy(p.p, rec + kBodyPosition, 12);
    std::memcpy(q, rec + kBodyRotation, 16);
    matrix_of(q, p.m);
    p.id = load32(rec);
    poses_.push_back(p);
  }
  void index() {
    uint32_t top = 0;
    for (const Pose& p : poses_) top = std::max(top, p.id & Qorvik::BodyID::cMaxBodyIndex);
    if (poses_.empty() || uint64_t(top) >= 4 * uint64_t(poses_.size()) + 1024) return;
    table_.assign(size_t(top) + 1, kNone);
    for (uint32_t i = 0; i < poses_.size(); ++i) {
      uint32_t& at = table_[poses_[i].id & Qorvik::BodyID::cMaxBodyIndex];
      if (at == kNone) at = i;
    }
  }
  const Pose* find(uint32_t id) const {
    const uint32_t index = id & Qorvik::BodyID::cMaxBodyIndex;
    if (index >= table_.size() || table_[index] == kNone) return nullptr;
    const Pose& p = poses_[table_[index]];
    return p.id == id ? &p : nullptr;
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  std::vector<Pose> poses_;
  std::vector<uint32_t> table_;
};

// What carries a point from the first body's frame into the second's, by
// both bodies' saved poses (a missing body stands at the origin,
// unturned): a matrix (rows) and an offset.
struct Carry {
  float m[9];
  float d[3];
};

// This and the two below are kept out of line, so that packing and
// unpacking run the same instructions and agree to the bit whatever the
// values, not-a-numbers included.
[[gnu::noinline]] void matrix_of(const float* q, float* m) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  m[0] = 1.0f - 2.0f * (y * y + z * z);
  m[1] = 2.0f * (x * y - w * z);
  m[2] = 2.0f * (x * z + w * y);
  m[3] = 2.0f * (x * y + w * z);
  m[4] = 1.0f - 2.0f * (x * x + z * z);
  m[5] = 2.0f * (y * z - w * x);
  m[6] = 2.0f * (x * z - w * y);
  m[7] = 2.0f * (y * z + w * x);
  m[8] = 1.0f - 2.0f * (x * x + y * y);
}

[[gnu::noinline]] void carry_between(const Pose* b1, const Pose* b2, Carry& c) {
  static constexpr Pose kRest{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0};
  if (b1 == nullptr) b1 = &kRest;
  if (b2 == nullptr) b2 = &kRest;
  const float* r1 = b1->m;
  const float* r2 = b2->m;
  // The second rotation's transpose after the first, and the offset between
  // the bodies in the second's frame.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) c.m[3 * i + j] = r2[i] * r1[j] + r2[3 + i] * r1[3 + j] + r2[6 + i] * r1[6 + j];
    c.d[i] = r2[i] * (b1->p[0] - b2->p[0]) + r2[3 + i] * (b1->p[1] - b2->p[1]) + r2[6 + i] * (b1->p[2] - b2->p[2]);
  }
}

[[gnu::noinline]] void carry_point(const Carry& c, const uint32_t* a1, uint32_t* out) {
  const float x = bits_float(a1[0]), y = bits_float(a1[1]), z = bits_float(a1[2]);
  for (int i = 0; i < 3; ++i) {
    const float v = c.m[3 * i] * x + c.m[3 * i + 1] * y + c.m[3 * i + 2] * z + c.d[i];
    out[i] = std::isfinite(v) ? float_bits(v) : 0u;
  }
}

// What the coding carries from record to record.
struct Model {
  uint32_t body_id = 0, active_index = 0, island_index = 0;
  uint32_t body_position[3] = {};
  uint32_t active = 0;
  uint32_t key[4] = {};
  uint32_t age = 0;
  uint32_t anchor_size[3] = {kHalf, kHalf, kHalf};
  Dictionary features;
  Poses poses;
  uint32_t word = 0;
};

// The two directions. The encoder reads the records it is given and never
// writes them.
struct Encoder {
  static constexpr bool kEncode = true;
  PackWriter& w;
  bool ok() const { return true; }
  uint8_t byte(uint8_t* at) {
    w.u8(*at);
    return *at;
  }
  void raw(uint8_t* at, size_t n) { w.bytes(at, n); }
};
struct Decoder {
  static constexpr bool kEncode = false;
  PackReader& r;
  bool ok() const { return !r.failed(); }
  uint8_t byte(uint8_t* at) { return *at = r.u8(); }
  void raw(uint8_t* at, size_t n) { r.bytes(at, n); }
};

template <class Io, Width W>
class Group;

// Values read from the record; the group written when it ends.
template <Width W>
class Group<Encoder, W> {
 public:
  Group(Encoder& io, uint8_t* rec, int n) : io_(io), rec_(rec), n_(n) {}
  ~Group() {
    io_.w.group<W>(r_, n_);
    if (literal_) io_.w.u32le(literal_value_);
  }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  uint32_t word(Kind k, size_t at, uint32_t prediction) {
    const uint32_t v = load32(rec_ + at);
    r_[i_++] = residual(k, v, prediction);
    return v;
  }
  uint32_t feature(size_t at, Dictionary& d) {
    const uint32_t v = load32(rec_ + at);
    r_[i_] = d.code_of(v);
    if (r_[i_++] == 0) {
      literal_ = true;
      literal_value_ = v;
    }
    return v;
  }

 private:
  Encoder& io_;
  uint8_t* rec_;
  int n_;
  int i_ = 0;
  uint32_t r_[4] = {};
  bool literal_ = false;
  uint32_t literal_value_ = 0;
};

// The group read when it starts; values written to the record in order, so
// a value may be predicted from one before it in the same group.
template <Width W>
class Group<Decoder, W> {
 public:
  Group(Decoder& io, uint8_t* rec, int n) : io_(io), rec_(rec) { io.r.group<W>(r_, n); }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  uint32_t word(Kind k, size_t at, uint32_t prediction) {
    const uint32_t v = value(k, r_[i_++], prediction);
    store32(rec_ + at, v);
    return v;
  }
  uint32_t feature(size_t at, Dictionary& d) {
    const uint32_t code = r_[i_++];
    uint32_t v = 0;
    if (code == 0) {
      v = io_.r.u32();  // a new id follows the group
      d.take(v);
    } else if (code <= d.size) {
      v = d.ids[code - 1];
    } else {
      io_.r.fail();
    }
    store32(rec_ + at, v);
    return v;
  }

 private:
  Decoder& io_;
  uint8_t* rec_;
  int i_ = 0;
  uint32_t r_[4] = {};
};

#if defined(__SSE2__)
// The residuals of four lanes at once, as residual() gives them one by one.
__m128i ordered4(__m128i x) { return _mm_xor_si128(x, _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32(0x7FFFFFFF))); }
__m128i zigzag4(__m128i d) { return _mm_xor_si128(_mm_slli_epi32(d, 1), _mm_srai_epi32(d, 31)); }
__m128i float_diff4(__m128i v, __m128i p) { return zigzag4(_mm_sub_epi32(ordered4(v), ordered4(p))); }
__m128i sign_mag4(__m128i v, __m128i p) {
  const __m128i low = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i d = _mm_and_si128(_mm_sub_epi32(_mm_and_si128(v, low), _mm_and_si128(p, low)), low);
  const __m128i twice = _mm_slli_epi32(d, 1);
  const __m128i z = _mm_and_si128(_mm_xor_si128(twice, _mm_srai_epi32(twice, 31)), low);
  return _mm_or_si128(_mm_slli_epi32(z, 1), _mm_srli_epi32(v, 31));
}
#endif

// A vector's four lanes as residuals of `kind` against the predictions
// (none: 0), the fourth lane against 0.
template <Width W, class Io>
[[gnu::always_inline]] inline void vec4(Io& io, uint8_t* rec, size_t at, const uint32_t* prediction, Kind kind = Kind::FloatDiff) {
#if defined(__SSE2__)
  if constexpr (Io::kEncode) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec + at));
    const __m128i p = prediction != nullptr
                          ? _mm_set_epi32(0, int(prediction[2]), int(prediction[1]), int(prediction[0]))
                          : _mm_setzero_si128();
    io.w.template group4<W>(kind == Kind::SignMag ? sign_mag4(v, p) : float_diff4(v, p));
    return;
  }
#endif
  Group<Io, W> g(io, rec, 4);
  for (size_t c = 0; c < 3; ++c) g.word(kind, at + 4 * c, prediction != nullptr ? prediction[c] : 0u);
  g.word(kind, at + 12, 0);
}

void words_of(const uint8_t* rec, size_t at, uint32_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = load32(rec + at + 4 * size_t(i));
}

// A point's feature id (its code in the dictionary) and its three impulses.
template <class Io>
void impulses(Io& io, uint8_t* point, Dictionary& features) {
#if defined(__SSE2__)
  if constexpr (Io::kEncode) {
    const uint32_t id = load32(point + kFeature);
    const uint32_t code = features.code_of(id);
    const __m128i z = float_diff4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(point + kFeature)), _mm_setzero_si128());
    io.w.template group4<kNarrow>(_mm_or_si128(_mm_and_si128(z, _mm_set_epi32(-1, -1, -1, 0)), _mm_cvtsi32_si128(int(code))));
    if (code == 0) io.w.u32le(id);
    return;
  }
#endif
  Group<Io, kNarrow> g(io, point, 4);
  g.feature(kFeature, features);
  for (size_t i = 0; i < 3; ++i) g.word(Kind::FloatDiff, kNormalImpulse + 4 * i, 0);
}

// A body record of `room` bytes at most; its size, or 0 when it does not
// fit (the decoder's check: the encoder has measured its records).
template <class Io>
size_t code_body(Io& io, uint8_t* rec, size_t room, Model& m) {
  if (room < kBodyHead) return 0;
  const bool moves = io.byte(rec + kBodyFlag) != 0;
  const size_t size = moves ? kBodyHead + kMotion : kBodyHead;
  if (room < size || !io.ok()) return 0;
  {
    Group<Io, kNarrow> g(io, rec, moves ? 3 : 1);
    m.body_id = g.word(Kind::Diff, 0, m.body_id + 1);
    if (moves) {
      m.active_index = g.word(Kind::Diff, kActiveIndex, m.active_index + 1);
      m.island_index = g.word(Kind::Diff, kIslandIndex, m.island_index);
    }
  }
  vec4<kNarrow>(io, rec, kBodyPosition, m.body_position);
  {
    Group<Io, kNarrow> g(io, rec, 4);
    for (size_t c = 0; c < 3; ++c) g.word(Kind::FloatDiff, kBodyRotation + 4 * c, 0);
    g.word(Kind::SignMag, kBodyRotation + 12, kOne);
  }
  uint32_t position[3];
  words_of(rec, kBodyPosition, position, 3);
  if (moves) {
    vec4<kNarrow>(io, rec, kLinear, nullptr);
    vec4<kNarrow>(io, rec, kAngular, nullptr);
    vec4<kNarrow>(io, rec, kForce, nullptr);
    vec4<kNarrow>(io, rec, kTorque, nullptr);
    uint32_t last[3];
    words_of(rec, kLinear, last, 3);
    vec4<kNarrow>(io, rec, kLastLinear, last);
    words_of(rec, kAngular, last, 3);
    vec4<kNarrow>(io, rec, kLastAngular, last);
    {
      Group<Io, kWide> g(io, rec, 4);
      g.word(Kind::FloatDiff, kSleepTimer, 0);
      uint32_t radius = 0;
      for (size_t s = 0; s < 3; ++s)
        radius = g.word(Kind::FloatDiff, kSpheres + s * kSphereSize + kSphereRadius, radius);
    }
    for (size_t s = 0; s < 3; ++s) vec4<kWide>(io, rec, kSpheres + s * kSphereSize, position);
  }
  std::memcpy(m.body_position, position, sizeof(position));
  return io.ok() ? size : 0;
}

// The header of a contact record: its point count, anchor flags and
// sliding flag in one byte when they are small and the unused points are
// zeros; else kGeneralRecord.
uint8_t contact_header(const uint8_t* rec) {
  static constexpr uint8_t kZeros[kPointSize] = {};
  const uint32_t points = load32(rec + kNumPoints);
  if (points > kMaxPoints || rec[kSliding] > 1) return kGeneralRecord;
  uint32_t flags = 0;
  for (size_t p = 0; p < kMaxPoints; ++p) {
    const uint8_t* point = rec + kPoints + p * kPointSize;
    if (p >= points && std::memcmp(point, kZeros, kPointSize) != 0) return kGeneralRecord;
    if (point[kAnchorValid] > 1) return kGeneralRecord;
    flags |= uint32_t(point[kAnchorValid]) << p;
  }
  return uint8_t(points | flags << 3 | uint32_t(rec[kSliding]) << 7);
}

template <class Io>
bool code_contact(Io& io, uint8_t* rec, Model& m) {
  uint8_t header = 0;
  if constexpr (Io::kEncode) header = contact_header(rec);
  header = io.byte(&header);
  size_t points = kMaxPoints;
  if (header == kGeneralRecord) {
    io.raw(rec + kNumPoints, 4);
    for (size_t p = 0; p < kMaxPoints; ++p) io.raw(rec + kPoints + p * kPointSize + kAnchorValid, 1);
    io.raw(rec + kSliding, 1);
  } else {
    points = header & 7u;
    // The anchor flags of unused points are 0 in a header ever written.
    if (points > kMaxPoints || (header & ((0xFu << points) & 0xFu) << 3) != 0) return false;
    if constexpr (!Io::kEncode) {
      store32(rec + kNumPoints, uint32_t(points));
      for (size_t p = 0; p < kMaxPoints; ++p) {
        uint8_t* point = rec + kPoints + p * kPointSize;
        if (p >= points) std::memset(point, 0, kPointSize);
        point[kAnchorValid] = uint8_t(header >> (3 + p) & 1u);
      }
      rec[kSliding] = uint8_t(header >> 7);
    }
  }
  {
    Group<Io, kNarrow> g(io, rec, 4);
    const uint32_t body1 = g.word(Kind::Diff, 0, m.key[0]);
    const uint32_t body2 = g.word(Kind::Diff, 4, body1 == m.key[0] ? m.key[1] : body1);
    m.key[2] = g.word(Kind::Diff, 8, m.key[2]);
    m.key[3] = g.word(Kind::Diff, 12, m.key[3]);
    m.key[0] = body1;
    m.key[1] = body2;
  }
  Carry carry;
  carry_between(m.poses.find(m.key[0]), m.poses.find(m.key[1]), carry);
  for (size_t p = 0; p < points; ++p) {
    uint8_t* point = rec + kPoints + p * kPointSize;
    impulses(io, point, m.features);
    vec4<kWide>(io, point, kAnchor1, m.anchor_size, Kind::SignMag);
    uint32_t anchor1[3];
    words_of(point, kAnchor1, anchor1, 3);
    for (size_t c = 0; c < 3; ++c) m.anchor_size[c] = anchor1[c] & 0x7FFFFFFFu;
    uint32_t anchor2[3];
    carry_point(carry, anchor1, anchor2);
    vec4<kNarrow>(io, point, kAnchor2, anchor2);
    vec4<kNarrow>(io, point, kPosition, anchor1);
  }
  {
    Group<Io, kNarrow> g(io, rec, 3);
    g.word(Kind::FloatDiff, kRolling, 0);
    g.word(Kind::FloatDiff, kSpin, 0);
    m.age = g.word(Kind::Diff, kAge, m.age);
  }
  return io.ok();
}

// n words, each from the one before it plus step.
template <class Io>
void code_run(Io& io, uint8_t* at, size_t n, uint32_t& last, uint32_t step) {
  for (size_t i = 0; i < n && io.ok(); i += 4) {
    const int k = int(std::min<size_t>(4, n - i));
    if constexpr (Io::kEncode) io.w.room(17);
    Group<Io, kNarrow> g(io, at + 4 * i, k);
    for (int j = 0; j < k; ++j) last = g.word(Kind::Diff, 4 * size_t(j), last + step);
  }
}

// Words, each from the one before it; the last size % 4 bytes as they are.
template <class Io>
void code_words(Io& io, uint8_t* at, size_t size, Model& m) {
  code_run(io, at, size / 4, m.word, 0);
  if constexpr (Io::kEncode) io.w.room(3);
  io.raw(at + size / 4 * 4, size % 4);
}

// A list of n ids, each from the one before it plus one.
template <class Io>
void code_active(Io& io, uint8_t* at, size_t n, Model& m) {
  code_run(io, at, n, m.active, 1);
}

// Where the sections of a snapshot lie, when its bytes have the engine's
// layout.
struct Layout {
  uint32_t bodies = 0;
  size_t active_at = 0;  // the active count
  uint32_t active = 0;
  size_t cache_at = 0;  // the cache count
  uint32_t cache = 0;
  size_t rest_at = 0;
};

bool measure(const uint8_t* raw, size_t size, Layout& l) {
  if (size < 12) return false;
  l.bodies = load32(raw + 8);
  size_t at = 12;
  for (uint32_t i = 0; i < l.bodies; ++i) {
    if (size - at < kBodyHead) return false;
    at += raw[at + kBodyFlag] != 0 ? kBodyHead + kMotion : kBodyHead;
    if (at > size) return false;
  }
  if (size - at < 4) return false;
  l.active_at = at;
  l.active = load32(raw + at);
  if (uint64_t(l.active) * 4 > size - at - 4) return false;
  at += 4 + size_t(l.active) * 4;
  if (size - at < 4) return false;
  l.cache_at = at;
  l.cache = load32(raw + at);
  if (uint64_t(l.cache) * kContact > size - at - 4) return false;
  l.rest_at = at + 4 + size_t(l.cache) * kContact;
  return true;
}

}  // namespace

void pack_engine_state(const uint8_t* raw, size_t size, PackWriter& w) {
  // The encoder only reads the records: the shared template takes them as
  // the decoder's writable output.
  uint8_t* bytes = const_cast<uint8_t*>(raw);
  Encoder io{w};
  auto model = std::make_unique<Model>();
  Model& m = *model;
  Layout l;
  w.room(1);
  if (!measure(raw, size, l)) {
    w.u8(kWordsOnly);
    code_words(io, bytes, size, m);
    return;
  }
  w.u8(kModelled);
  w.room(12);
  w.bytes(raw, 12);
  m.poses.reserve(l.bodies);
  size_t at = 12;
  for (uint32_t i = 0; i < l.bodies; ++i) {
    w.room(2 * (kBodyHead + kMotion));
    m.poses.add(raw + at);
    at += code_body(io, bytes + at, size - at, m);
  }
  m.poses.index();
  w.room(4);
  w.bytes(raw + at, 4);
  code_active(io, bytes + at + 4, l.active, m);
  at = l.cache_at;
  w.room(4);
  w.bytes(raw + at, 4);
  at += 4;
  for (uint32_t i = 0; i < l.cache; ++i, at += kContact) {
    w.room(2 * kContact);
    code_contact(io, bytes + at, m);
  }
  code_words(io, bytes + at, size - at, m);
}

bool unpack_engine_state(const uint8_t* packed, size_t size, uint8_t* raw, size_t raw_size) {
  PackReader r(packed, size);
  Decoder io{r};
  auto model = std::make_unique<Model>();
  Model& m = *model;
  const uint8_t mode = r.u8();
  if (mode == kWordsOnly) {
    code_words(io, raw, raw_size, m);
    return io.ok() && r.remaining() == 0;
  }
  if (mode != kModelled || raw_size < 12 || !r.bytes(raw, 12)) return false;
  const uint32_t bodies = load32(raw + 8);
  // Each record takes at least four packed bytes and 37 snapshot bytes.
  if (bodies > r.remaining() / 4 || bodies > (raw_size - 12) / kBodyHead) return false;
  m.poses.reserve(bodies);
  size_t at = 12;
  for (uint32_t i = 0; i < bodies; ++i) {
    const size_t taken = code_body(io, raw + at, raw_size - at, m);
    if (taken == 0) return false;
    m.poses.add(raw + at);
    at += taken;
  }
  m.poses.index();
  if (raw_size - at < 4 || !r.bytes(raw + at, 4)) return false;
  const uint32_t active = load32(raw + at);
  at += 4;
  if (active > (raw_size - at) / 4) return false;
  code_active(io, raw + at, active, m);
  at += size_t(active) * 4;
  if (raw_size - at < 4 || !r.bytes(raw + at, 4)) return false;
  const uint32_t cache = load32(raw + at);
  at += 4;
  // Each record takes at least three packed bytes.
  if (cache > (raw_size - at) / kContact || cache > r.remaining() / 3) return false;
  for (uint32_t i = 0; i < cache; ++i, at += kContact)
    if (!code_contact(io, raw + at, m)) return false;
  code_words(io, raw + at, raw_size - at, m);
  return io.ok() && r.remaining() == 0;
}

}  // namespace mvl::qorvik::pack
