// The world's state as one byte blob (the engine's snapshot, then each soft
// body's state in list order) and the shift of its origin.
#include <vector>

#include "physics/api/QorInternal.h"
#include "physics/api/QorSoftBodies.h"
#include "physics/character/CharacterVirtual.h"
#include "physics/core/CoreStreams.h"

using namespace Qorvik;
using namespace qor;

namespace {

void WriteState(const qor_world& w, StreamOut& out) {
  w.system.SaveState(out);
  SaveSoftBodyStates(w, out);
}

// A finite offset can still carry what stands far out past the float
// range: every body (its centre and bounds), soft body and character must
// stay finite where the shift takes it.
bool ShiftStaysFinite(const qor_world& w, const Vec3& o) {
  std::vector<BodyID> ids;
  w.system.GetBodyManager().GetBodyIDs(ids);
  for (const BodyID& id : ids) {
    const Body* body = w.system.GetBodyManager().TryGetBody(id);
    const AABox& b = body->GetWorldSpaceBounds();
    if (!(body->GetPosition() - o).IsFinite() || !(b.min - o).IsFinite() || !(b.max - o).IsFinite()) return false;
  }
  for (const CharacterVirtual* c : w.characters)
    if (!(c->GetPosition() - o).IsFinite()) return false;
  return SoftBodiesStayFinite(w, o);
}

}  // namespace

namespace qor {

int RestoreWorldState(qor_world* w, const void* data, size_t size, PhysicsSystem::ERestoreBodies bodies) {
  static const char* const fn = "qor_world_restore_state";
  return Call(fn, 0, [&]() -> int {
    if (!EnterWorld(w, fn)) return 0;
    if (!data || size == 0) {
      Err(text::kEmptyBuffer);
      return 0;
    }
    StreamInBuffer in(data, size);
    if (w->softBodies.empty()) {
      // The engine's restore checks its snapshot whole before it changes
      // anything, and nothing follows it.
      if (!w->system.RestoreState(in, bodies)) {
        Err(text::kStateUnreadable);
        return 0;
      }
      return 1;  // bytes after the snapshot are not read
    }
    // With soft bodies the whole blob is checked before anything changes: a
    // soft body refusing its record after the engine took its snapshot
    // would leave the world half restored. A check reads what a restore
    // reads, where keeping the state before would write the whole world on
    // every call.
    StreamInBuffer probe(data, size);
    if (!w->system.CanRestoreState(probe, bodies)) {
      Err(text::kStateUnreadable);
      return 0;
    }
    if (!SoftBodyStatesReadable(*w, probe)) {
      Err(text::kSoftBodyStateUnreadable);
      return 0;
    }
    w->system.RestoreState(in, bodies);
    RestoreSoftBodyStates(*w, in);
    return 1;  // bytes after the last soft body are not read
  });
}

}  // namespace qor

extern "C" {

size_t qor_world_save_state(const qor_world* w, void* buffer, size_t capacity) {
  static const char* const fn = "qor_world_save_state";
  if (!w) {
    Err(text::kNull, fn);
    return 0;
  }
  // From a callback of the step the blob would hold a half-stepped world;
  // drawing leaves the world whole.
  if (!EnterWorldToRead(w, fn)) return 0;
  return Call(fn, size_t(0), [&]() -> size_t {
    // Measured first, then written straight into the buffer: a snapshot of
    // a large world is megabytes, which a copy in between would write twice.
    StreamOutCount soft;
    SaveSoftBodyStates(*w, soft);
    const size_t size = size_t(w->system.GetStateSize() + soft.GetSize());
    if (!buffer) return size;
    if (capacity < size) {
      Err(text::kBufferTooSmall, capacity, size);
      return size;
    }
    // The world's snapshot suite holds the measure to the bytes a save
    // writes; the span never writes past the room measured.
    StreamOutSpan out(buffer, size);
    WriteState(*w, out);
    return size;
  });
}

int qor_world_restore_state(qor_world* w, const void* data, size_t size) {
  // Every record must fit this world: a blob of another world would put
  // its poses on whichever bodies hold those ids here.
  return RestoreWorldState(w, data, size, PhysicsSystem::ERestoreBodies::RequireMatching);
}

void qor_world_shift(qor_world* w, qor_vec3 offset) {
  static const char* const fn = "qor_world_shift";
  Call(fn, [&] {
    if (!EnterWorld(w, fn)) return;
    if (!CheckFinite(offset, fn, "offset")) return;
    const Vec3 o = ToVec3(offset);
    if (!ShiftStaysFinite(*w, o)) {
      Err(text::kBadVector, fn, "offset", double(offset.x), double(offset.y), double(offset.z));
      return;
    }
    w->system.ShiftWorld(o);
    ShiftSoftBodies(*w, o);
    // The stored ground pose moves with the character, so its next update
    // sees the ground standing still.
    for (CharacterVirtual* c : w->characters) c->ShiftOrigin(o);
  });
}

}  // extern "C"
