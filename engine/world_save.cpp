// The world save file (little-endian, written and read field by field) and
// the world checksum.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <new>
#include <vector>

#include "engine/world_internal.h"
#include "platform/mvl_bytes.h"
#include "platform/mvl_fs.h"
#include "platform/mvl_hash.h"

namespace mvl {
namespace {

// Writes a world to a flat byte image and builds a world back from one, and hashes the live state
// for comparison. Saving takes poses and velocities from the backend and writes the header, then
// the live bodies with their parts, then the live joints. Loading parses and checks the complete
// image first, and only then creates a world and fills the same slots with the same generations,
// so that saved handles stay valid. Writer and reader must agree field by field, and the size
// constants must match what is written.
constexpr char kTag[8] = {'M', 'O', 'R', 'V', 'E', 'L', 'A', 'N'};
constexpr uint32_t kVersion = 1;
// The tag takes 8 bytes, version and tick rate 8, the tick and two generator words 24, and the
// three counts with a padding word 16: 56 in all.
constexpr size_t kHeaderSize = 56;
// Slot and generation take 8 bytes, the description 128, the part count 4, and the pose with both
// velocities 52, which makes 192. The parts follow and are not included.
constexpr size_t kBodyRecordSize = 192;
constexpr size_t kPartSize = 44;
// 8 bytes for slot and generation plus 88 for the description.
constexpr size_t kJointRecordSize = 96;
// Far above any world a handle can name with its parts; keeps a stray path
// from pulling a huge file into memory.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 30;

void put_vec(ByteWriter& out, mvl_vec3 v) {
  out.f32le(v.x);
  out.f32le(v.y);
  out.f32le(v.z);
}
void put_quat(ByteWriter& out, mvl_quat q) {
  out.f32le(q.x);
  out.f32le(q.y);
  out.f32le(q.z);
  out.f32le(q.w);
}
// One statement per component, because the order of the reads has to be fixed; function arguments
// could be evaluated in any order.
mvl_vec3 get_vec(ByteReader& in) {
  mvl_vec3 v;
  v.x = in.f32le();
  v.y = in.f32le();
  v.z = in.f32le();
  return v;
}
mvl_quat get_quat(ByteReader& in) {
  mvl_quat q;
  q.x = in.f32le();
  q.y = in.f32le();
  q.z = in.f32le();
  q.w = in.f32le();
  return q;
}

// Always writes 128 bytes, the zero words included. A change here needs the same change in
// get_body_desc and in kBodyRecordSize.
void put_body_desc(ByteWriter& out, const mvl_body_desc& d) {
  out.u32le(d.shape);
  out.u32le(d.motion);
  put_vec(out, d.size);
  put_vec(out, d.position);
  put_quat(out, d.rotation);
  put_vec(out, d.linear_velocity);
  put_vec(out, d.angular_velocity);
  out.f32le(d.density);
  out.f32le(d.friction);
  out.f32le(d.dynamic_friction);
  out.f32le(d.restitution);
  out.f32le(d.linear_damping);
  out.f32le(d.angular_damping);
  out.u32le(d.no_sleep);
  out.u32le(d.sensor);
  out.u32le(d.user_tag);
  out.u32le(0);
  out.u64le(0);  // the part pointer means nothing outside this process
  out.u32le(d.part_count);
  out.u32le(0);
}

mvl_body_desc get_body_desc(ByteReader& in) {
  mvl_body_desc d;
  // Leaves the part pointer null, since the file carries none.
  std::memset(&d, 0, sizeof d);
  d.shape = in.u32le();
  d.motion = in.u32le();
  d.size = get_vec(in);
  d.position = get_vec(in);
  d.rotation = get_quat(in);
  d.linear_velocity = get_vec(in);
  d.angular_velocity = get_vec(in);
  d.density = in.f32le();
  d.friction = in.f32le();
  d.dynamic_friction = in.f32le();
  d.restitution = in.f32le();
  d.linear_damping = in.f32le();
  d.angular_damping = in.f32le();
  d.no_sleep = in.u32le();
  d.sensor = in.u32le();
  d.user_tag = in.u32le();
  // Steps over the zero word and the 8 bytes that stand in for the part pointer.
  in.skip(4 + 8);
  d.part_count = in.u32le();
  in.skip(4);
  return d;
}

void put_joint_desc(ByteWriter& out, const mvl_joint_desc& d) {
  out.u32le(d.type);
  out.u32le(d.body_a);
  out.u32le(d.body_b);
  put_vec(out, d.anchor);
  put_vec(out, d.axis);
  put_vec(out, d.normal);
  out.u32le(d.limits_on);
  out.f32le(d.limit_min);
  out.f32le(d.limit_max);
  out.f32le(d.motor_strength);
  out.f32le(d.friction);
  out.f32le(d.min_distance);
  out.f32le(d.max_distance);
  out.u32le(d.backend_word);
  // Fills the description up to 88 bytes; get_joint_desc skips the same 8.
  out.zeros(8);
}

mvl_joint_desc get_joint_desc(ByteReader& in) {
  mvl_joint_desc d;
  std::memset(&d, 0, sizeof d);
  d.type = in.u32le();
  d.body_a = in.u32le();
  d.body_b = in.u32le();
  d.anchor = get_vec(in);
  d.axis = get_vec(in);
  d.normal = get_vec(in);
  d.limits_on = in.u32le();
  d.limit_min = in.f32le();
  d.limit_max = in.f32le();
  d.motor_strength = in.f32le();
  d.friction = in.f32le();
  d.min_distance = in.f32le();
  d.max_distance = in.f32le();
  d.backend_word = in.u32le();
  in.skip(8);
  return d;
}

// A body as read from the file. The pose and velocities beside the description are the ones it had
// when saved, and they replace the description's starting values on load.
struct SavedBody {
  uint32_t slot;
  uint8_t generation;
  mvl_body_desc desc;
  PartList parts;
  mvl_vec3 position, linear, angular;
  mvl_quat rotation;
};

struct SavedJoint {
  uint32_t slot;
  uint8_t generation;
  mvl_joint_desc desc;
};

struct SavedWorld {
  uint32_t tick_rate = 0;
  uint64_t tick = 0, rng_state = 0, rng_inc = 0;
  uint32_t max_bodies = 0;
  std::vector<SavedBody> bodies;
  std::vector<SavedJoint> joints;
};

// Reads and checks the whole file before anything is created. `table` is the
// body table size the loaded world will have, known once the header is read.
int parse(ByteReader& in, const mvl_config* caller, SavedWorld& out, uint32_t& table) {
  // With the full header known to be present, a short file is turned away before any field is
  // read.
  if (!in.has(kHeaderSize)) return MVL_ERR_FILE;
  const uint8_t* tag = in.bytes(8);
  if (!tag || std::memcmp(tag, kTag, 8) != 0) return MVL_ERR_FILE;
  // Only this exact version is accepted; there is no conversion from another one.
  if (in.u32le() != kVersion) return MVL_ERR_FILE;
  out.tick_rate = in.u32le();
  out.tick = in.u64le();
  out.rng_state = in.u64le();
  out.rng_inc = in.u64le();
  const uint32_t body_count = in.u32le();
  const uint32_t joint_count = in.u32le();
  out.max_bodies = in.u32le();
  in.skip(4);
  if (!in.ok()) return MVL_ERR_FILE;
  if (out.max_bodies > MVL_HANDLE_MAX_SLOTS) return MVL_ERR_FILE;
  // The larger of the two limits wins, and 8192 applies if both are 0: a caller asking for 0 with
  // a saved limit of 2000 gets 2000. Slots are checked against this size, so it must agree with
  // the limit of the world created later.
  const uint32_t asked = caller->max_bodies < out.max_bodies ? out.max_bodies : caller->max_bodies;
  table = asked ? asked : 8192u;
  // Bounds the count by the bytes that are left before memory is reserved for it: 1920 remaining
  // bytes allow 10 bodies at most. Dividing avoids an overflow that a multiplication could have.
  if (body_count > table || body_count > in.remaining() / kBodyRecordSize) return MVL_ERR_FILE;
  if (joint_count > kJointSlots) return MVL_ERR_FILE;

  out.bodies.reserve(body_count);
  for (uint32_t i = 0; i < body_count; ++i) {
    SavedBody b;
    b.slot = in.u32le();
    const uint32_t generation = in.u32le();
    b.desc = get_body_desc(in);
    // This count, not the description's part_count, decides how many part records are read.
    const uint32_t parts = in.u32le();
    b.position = get_vec(in);
    b.rotation = get_quat(in);
    b.linear = get_vec(in);
    b.angular = get_vec(in);
    // Generations are stored in 32 bits but kept in 8, so a larger value is refused, not cut off.
    if (!in.ok() || b.slot >= table || generation > 0xFF) return MVL_ERR_FILE;
    // The product is formed in 64 bits and compared with the remaining bytes before the list is
    // resized; 3 parts need 132 bytes.
    if (parts > kMaxParts || uint64_t(parts) * kPartSize > in.remaining()) return MVL_ERR_FILE;
    b.generation = uint8_t(generation);
    b.parts.resize(parts);
    for (mvl_compound_part& p : b.parts) {
      p.shape = in.u32le();
      p.size = get_vec(in);
      p.position = get_vec(in);
      p.rotation = get_quat(in);
    }
    if (!in.ok()) return MVL_ERR_FILE;
    out.bodies.push_back(std::move(b));
  }
  if (uint64_t(joint_count) * kJointRecordSize > in.remaining()) return MVL_ERR_FILE;
  uint8_t joint_seen[kJointSlots] = {};
  // The file's bodies by slot, sized by what the file holds, not by the slot
  // table it asks for: two records of one slot are refused, and a joint must
  // name bodies of this file by their saved handles.
  std::vector<std::pair<uint32_t, uint8_t>> by_slot;  // slot, generation
  by_slot.reserve(out.bodies.size());
  for (const SavedBody& b : out.bodies) by_slot.emplace_back(b.slot, b.generation);
  // Sorting brings equal slots next to each other for the duplicate check and allows the binary
  // search below.
  std::sort(by_slot.begin(), by_slot.end());
  for (size_t i = 1; i < by_slot.size(); ++i) {
    if (by_slot[i].first == by_slot[i - 1].first) return MVL_ERR_FILE;
  }
  auto names_body = [&](uint32_t handle) {
    const uint32_t slot = mvl_handle_slot(handle);
    // Generation 0 is the lowest, so the search lands on the slot's entry whatever its generation
    // is; the generation is compared afterwards.
    auto it = std::lower_bound(by_slot.begin(), by_slot.end(), std::make_pair(slot, uint8_t(0)));
    return handle != 0 && it != by_slot.end() && it->first == slot && it->second == mvl_handle_generation(handle);
  };
  out.joints.reserve(joint_count);
  for (uint32_t i = 0; i < joint_count; ++i) {
    SavedJoint j;
    j.slot = in.u32le();
    const uint32_t generation = in.u32le();
    j.desc = get_joint_desc(in);
    // The range test has to come before joint_seen is indexed.
    if (!in.ok() || j.slot >= kJointSlots || joint_seen[j.slot] || generation > 0xFF) return MVL_ERR_FILE;
    // The first body is required, while a second body of 0 is a joint with only one.
    if (!names_body(j.desc.body_a) || (j.desc.body_b != 0 && !names_body(j.desc.body_b))) return MVL_ERR_FILE;
    joint_seen[j.slot] = 1;
    j.generation = uint8_t(generation);
    out.joints.push_back(j);
  }
  return MVL_OK;
}

int load_world(const mvl_config* config, const char* path, mvl_world** out) {
  if (config->max_bodies > MVL_HANDLE_MAX_SLOTS) return MVL_ERR_BACKEND;  // no world can have it
  std::vector<uint8_t> bytes;
  if (platform::read_file(path, kMaxFileSize, bytes) != platform::ReadStatus::ok) return MVL_ERR_FILE;
  ByteReader in(bytes.data(), bytes.size());
  SavedWorld saved;
  uint32_t table = 0;
  // Nothing has been created up to here, so a bad file needs no undoing.
  const int parsed = parse(in, config, saved, table);
  if (parsed != MVL_OK) return parsed;

  mvl_config c = *config;
  // A tick rate given by the caller takes precedence over the saved one. The body limit is raised
  // where needed, so it never falls below the saved world's.
  if (c.tick_rate == 0) c.tick_rate = saved.tick_rate;
  if (c.max_bodies < saved.max_bodies) c.max_bodies = saved.max_bodies;
  mvl_world* created = nullptr;
  if (mvl_create(&c, &created) != MVL_OK) return MVL_ERR_BACKEND;
  // Destroyed on every way out but success, a running out of memory included.
  std::unique_ptr<mvl_world, void (*)(mvl_world*)> owned(created, mvl_destroy);
  mvl_world* w = owned.get();
  for (SavedBody& b : saved.bodies) {
    // The parse kept every slot below the table, which is the world's maximum.
    if (!ensure_body_slot(w, b.slot)) return MVL_ERR_FILE;
    // The slot is filled directly and not through create_body, which would choose a slot itself
    // and so break the saved handles.
    BodySlot& s = w->bodies.edit(b.slot);
    s.desc = b.desc;
    // The body is spawned where it was when saved, not where it was first created.
    s.desc.position = b.position;
    s.desc.rotation = b.rotation;
    s.desc.linear_velocity = b.linear;
    s.desc.angular_velocity = b.angular;
    s.parts = std::move(b.parts);
    s.generation = b.generation;
    s.born_tick = 0;
    s.died_tick = kNever;
    if (spawn_body(w, b.slot)) {
      w->backend->set_transform(b.slot, b.position, b.rotation);
      w->backend->set_velocity(b.slot, b.linear, b.angular);
    }
  }
  // Joints come after all bodies, as they refer to body slots that must be filled by then.
  for (const SavedJoint& sj : saved.joints) {
    JointSlot& j = w->joints[sj.slot];
    j.desc = sj.desc;
    j.generation = sj.generation;
    // Taking the slot without looking at the generation is enough here, because the parse matched
    // both against the file's bodies.
    j.body_a = mvl_handle_slot(sj.desc.body_a);
    j.body_b = sj.desc.body_b == 0 ? kNoSlot : mvl_handle_slot(sj.desc.body_b);
    j.born_tick = 0;
    j.died_tick = kNever;
    spawn_joint(w, sj.slot);
  }
  w->tick = saved.tick;
  w->rng_state = saved.rng_state;
  w->rng_inc = saved.rng_inc;
  // Gives each live body equal previous and current poses, so that the first blended transforms
  // show no movement.
  cache_live_poses(w);
  *out = owned.release();
  return MVL_OK;
}

// Hashes the bits and not the value, so even 0.0 and -0.0 give different checksums.
void put_float(Fnv1a64& h, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  h.u32(bits);
}

}  // namespace
}  // namespace mvl

using namespace mvl;

int mvl_world_save(mvl_world* world, const char* path) {
  if (!world || !path) return MVL_ERR_ARGUMENT;
  try {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.bytes(kTag, sizeof kTag);
    out.u32le(kVersion);
    out.u32le(world->config.tick_rate);
    out.u64le(world->tick);
    out.u64le(world->rng_state);
    out.u64le(world->rng_inc);
    // The counts are written ahead of the records, so they must equal the number of live slots
    // visited below; the loader reads exactly that many.
    out.u32le(static_cast<uint32_t>(world->live_bodies));
    out.u32le(static_cast<uint32_t>(world->live_joints));
    out.u32le(world->config.max_bodies);
    out.u32le(0);
    world->bodies.each([&](uint32_t i, const BodySlot& s) {
      if (!s.alive) return;
      mvl_vec3 p, lv, av;
      mvl_quat r;
      // The saved pose is the backend's own, not the cached one in the slot.
      world->backend->get_transform(i, p, r);
      world->backend->get_velocity(i, lv, av);
      out.u32le(i);
      out.u32le(s.generation);
      put_body_desc(out, s.desc);
      out.u32le(static_cast<uint32_t>(s.parts.size()));
      put_vec(out, p);
      put_quat(out, r);
      put_vec(out, lv);
      put_vec(out, av);
      for (const mvl_compound_part& part : s.parts) {
        out.u32le(part.shape);
        put_vec(out, part.size);
        put_vec(out, part.position);
        put_quat(out, part.rotation);
      }
    });
    // Dead joints are skipped, and each record carries its slot number, so gaps in the table
    // survive a save and load.
    for (uint32_t j = 0; j < world->joints.size(); ++j) {
      const JointSlot& js = world->joints[j];
      if (!js.alive) continue;
      out.u32le(j);
      out.u32le(js.generation);
      put_joint_desc(out, js.desc);
    }
    // Replaced atomically: a failed save leaves the previous file as it was.
    return platform::write_file_atomic(path, bytes.data(), bytes.size()) ? MVL_OK : MVL_ERR_FILE;
  } catch (const std::bad_alloc&) {
    set_error(world, "out of memory");
    return MVL_ERR_FILE;
  }
}

int mvl_world_load(const mvl_config* config, const char* path, mvl_world** out) {
  // `out` is written only when the load succeeds. There is no world yet to hold an error text, so
  // the return code is all the caller gets.
  if (!config || !path || !out) return MVL_ERR_ARGUMENT;
  try {
    return load_world(config, path, out);
  } catch (const std::bad_alloc&) {
    return MVL_ERR_FILE;
  }
}

int mvl_save_version() { return int(kVersion); }

// Equal checksums mean, barring a collision, the same tick, generator state, live slots, motion
// and joint states. Descriptions and generations are not part of it. Slots are hashed in table
// order, so the same bodies in other slots give another value.
uint64_t mvl_checksum(mvl_world* world) {
  if (!world) return 0;
  Fnv1a64 h(kFnvProgramBasis);
  h.u64(world->tick);
  h.u64(world->rng_state);
  h.u64(world->rng_inc);
  world->bodies.each([&](uint32_t i, const BodySlot& s) {
    if (!s.alive) return;
    mvl_vec3 p, lv, av;
    mvl_quat r;
    world->backend->get_transform(i, p, r);
    world->backend->get_velocity(i, lv, av);
    h.u32(i);
    for (float f : {p.x, p.y, p.z, r.x, r.y, r.z, r.w, lv.x, lv.y, lv.z, av.x, av.y, av.z}) put_float(h, f);
    // Contributes the backend's sliding flag, which the pose and velocities do not show.
    h.u8(world->backend->is_sliding(i) ? 1 : 0);
  });
  for (uint32_t j = 0; j < world->joints.size(); ++j) {
    if (!world->joints[j].alive) continue;
    // Zeroed first, so that the hash has defined input even if the backend reports no state.
    float a = 0.0f, b = 0.0f;
    world->backend->get_joint_state(j, a, b);
    h.u32(j);
    put_float(h, a);
    put_float(h, b);
  }
  return h.value();
}
