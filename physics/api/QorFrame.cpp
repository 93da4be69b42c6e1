// The interface's frame: the version check, the two error handlers with the
// bridge from the engine core's reports, the per-thread last error, body
// lookup, the step guard and the owner table.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "physics/api/QorInternal.h"
#include "physics/core/CoreErrors.h"

namespace {

constexpr uint32_t kLibraryMajor = 0;
constexpr uint32_t kLibraryMinor = 3;
constexpr uint32_t kLibraryPatch = 0;
constexpr size_t kLastErrorSize = 512;

// Process-wide and without locks: set up before more than one thread calls
// in.
bool gInitialized = false;
qor_error_fn gErrorFn = nullptr;
void* gErrorUser = nullptr;
qor_error_ex_fn gCategoryFn = nullptr;
void* gCategoryUser = nullptr;
char gVersionText[32];

thread_local char gLastError[kLastErrorSize];

void CopyToLastError(const char* text) {
  const size_t length = std::strlen(text);
  const size_t kept = length < kLastErrorSize - 1 ? length : kLastErrorSize - 1;
  std::memcpy(gLastError, text, kept);
  gLastError[kept] = 0;
}

// The engine core's categorised reports while a categorised handler is set.
// It never prints: the core's reports come in bulk from inside the step.
void CoreErrorBridge(Qorvik::EErrorCategory category, const char* text, void*) {
  CopyToLastError(text);
  if (gCategoryFn != nullptr)
    gCategoryFn(static_cast<uint32_t>(category), text, gCategoryUser);
  else if (gErrorFn != nullptr)
    gErrorFn(text, gErrorUser);
}

// The engine core's coded reports (a corrupt snapshot, say): they follow
// the interface's own rule, to the categorised handler (as invalid
// parameters), else the plain one, else standard error.
void CodedErrorBridge(Qorvik::EError code, const char* message) {
  char text[kLastErrorSize];
  std::snprintf(text, sizeof text, "%s: %s", Qorvik::ErrorString(code), message != nullptr ? message : "");
  CopyToLastError(text);
  if (gCategoryFn != nullptr)
    gCategoryFn(static_cast<uint32_t>(Qorvik::EErrorCategory::InvalidParameter), text, gCategoryUser);
  else if (gErrorFn != nullptr)
    gErrorFn(text, gErrorUser);
  else
    std::fprintf(stderr, "[qorvik] %s\n", text);
}

// Worlds of the constraints, characters and soft bodies made here, with
// what each is; a null world marks a character whose world was destroyed.
// Worlds on different threads share the table, hence the lock.
struct Owner {
  qor_world* world;
  qor::OwnedKind kind;
};
std::mutex gOwnersMutex;
std::map<const void*, Owner> gOwners;

}  // namespace

namespace qor {

void Err(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(gLastError, kLastErrorSize, format, args);
  va_end(args);
  if (gErrorFn != nullptr)
    gErrorFn(gLastError, gErrorUser);
  else
    std::fprintf(stderr, "[qorvik] %s\n", gLastError);
}

bool IsInitialized() { return gInitialized; }

bool CheckWorld(const qor_world* world, const char* name) {
  if (world != nullptr) return true;
  Err(text::kNullWorld, name);
  return false;
}

bool EnterWorldToRead(const qor_world* world, const char* name) {
  if (!CheckWorld(world, name)) return false;
  if (!world->inStep) return true;
  Err(text::kInStep, name);
  return false;
}

bool EnterWorld(const qor_world* world, const char* name) {
  if (!EnterWorldToRead(world, name)) return false;
  if (!world->inDraw) return true;
  Err(text::kInDraw, name);
  return false;
}

bool CheckFinite(float v, const char* fn, const char* field) {
  if (std::isfinite(v)) return true;
  Err(text::kBadValue, fn, field, double(v));
  return false;
}

bool CheckFinite(const qor_vec3& v, const char* fn, const char* field) {
  if (IsFinite(v)) return true;
  Err(text::kBadVector, fn, field, double(v.x), double(v.y), double(v.z));
  return false;
}

bool CheckFinite(const qor_quat& q, const char* fn, const char* field) {
  if (IsFinite(q)) return true;
  Err(text::kBadQuat, fn, field, double(q.x), double(q.y), double(q.z), double(q.w));
  return false;
}

bool CheckNonNegative(float v, const char* fn, const char* field) {
  if (std::isfinite(v) && v >= 0.0f) return true;
  Err(text::kBadValue, fn, field, double(v));
  return false;
}

Qorvik::Body* GetBody(const qor_world* world, uint32_t id, const char* name) {
  if (!CheckWorld(world, name)) return nullptr;
  // TryGetBody checks the slot range, an empty slot and the whole id.
  Qorvik::Body* body = world->system.GetBodyManager().TryGetBody(Qorvik::BodyID(id));
  if (body == nullptr) Err(text::kBadBodyID, name, id);
  return body;
}

void RegisterOwner(const void* object, qor_world* world, OwnedKind kind) {
  std::lock_guard<std::mutex> lock(gOwnersMutex);
  gOwners[object] = Owner{world, kind};
}

void ForgetOwner(const void* object) {
  std::lock_guard<std::mutex> lock(gOwnersMutex);
  gOwners.erase(object);
}

void DetachOwner(const void* object) {
  std::lock_guard<std::mutex> lock(gOwnersMutex);
  auto it = gOwners.find(object);
  if (it != gOwners.end()) it->second.world = nullptr;
}

qor_world* FindOwner(const void* object, bool* worldGone) {
  std::lock_guard<std::mutex> lock(gOwnersMutex);
  auto it = gOwners.find(object);
  if (worldGone != nullptr) *worldGone = it != gOwners.end() && it->second.world == nullptr;
  return it != gOwners.end() ? it->second.world : nullptr;
}

bool IsOwned(const void* object, OwnedKind kind, qor_world** world) {
  std::lock_guard<std::mutex> lock(gOwnersMutex);
  auto it = gOwners.find(object);
  if (it == gOwners.end() || it->second.kind != kind) return false;
  if (world != nullptr) *world = it->second.world;
  return true;
}

}  // namespace qor

extern "C" {

int qor_init(uint32_t header_version) {
  const uint32_t major = header_version >> 16;
  const uint32_t minor = (header_version >> 8) & 0xFFu;
  const uint32_t patch = header_version & 0xFFu;
  if (major != kLibraryMajor || minor != kLibraryMinor) {
    qor::Err(qor::text::kVersionConflict, major, minor, patch, kLibraryMajor, kLibraryMinor, kLibraryPatch);
    return 0;
  }
  gInitialized = true;
  // Written once: later calls (every suite's recorder calls qor_init) only
  // read it.
  if (Qorvik::gErrorCallback != CodedErrorBridge) Qorvik::gErrorCallback = CodedErrorBridge;
  return 1;
}

uint32_t qor_get_version(void) { return kLibraryMajor << 16 | kLibraryMinor << 8 | kLibraryPatch; }

const char* qor_get_version_string(void) {
  std::snprintf(gVersionText, sizeof gVersionText, "%d.%d.%d", int(kLibraryMajor), int(kLibraryMinor),
                int(kLibraryPatch));
  return gVersionText;
}

void qor_set_error_handler(qor_error_fn fn, void* user) {
  gErrorFn = fn;
  gErrorUser = user;
}

void qor_set_error_handler_ex(qor_error_ex_fn fn, void* user) {
  gCategoryFn = fn;
  gCategoryUser = user;
  Qorvik::SetErrorCallback(fn != nullptr ? CoreErrorBridge : nullptr, nullptr);
}

const char* qor_get_last_error(void) { return gLastError; }

void qor_clear_last_error(void) { gLastError[0] = 0; }

}  // extern "C"
