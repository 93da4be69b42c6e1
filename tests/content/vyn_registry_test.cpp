// The registry's slots, types, handles, references, links and trimming, with
// threads 1: no workers, every job runs inside the poll.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "content/vyn_registry_internal.h"
#include "engine/mvl_types.h"
#include "tests/content/vyn_test_support.h"

namespace {

using vyn_test::put;

// The mounted folder is "a", so tests name its files without that prefix, as "A.glb". The registry
// keeps a pointer to type_ as the callbacks' user value, so type_ must outlive it; destroying the
// registry in TearDown, before the members go, ensures that.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    put(dir_.path(), "a/A.glb", "A bytes");
    put(dir_.path(), "a/B.glb", "B bytes");
    put(dir_.path(), "a/readme", "no extension");
    r_ = vyn_test::make_registry(1, 0, 0, max_assets_);
    const vyn_type_desc t = type_.desc();
    ASSERT_EQ(vyn_register_type(r_, &t), 0);
    ASSERT_EQ(vyn_mount_dir(r_, dir_.file("a").c_str(), 0), 0);
  }
  // The consistency check runs on whatever state each test leaves behind, so a test also fails
  // when its calls broke the registry's internal rules without a visible wrong result.
  void TearDown() override {
    std::string why;
    EXPECT_TRUE(vyn::validate(r_, &why)) << why;
    vyn_destroy(r_);
  }

  vyn_stats stats() {
    vyn_stats s{};
    vyn_get_stats(r_, &s);
    return s;
  }

  mvl_test::TempDir dir_;
  vyn_test::Counting type_;
  // Read by SetUp when it creates the registry. A test that needs another table size destroys r_,
  // sets this and calls SetUp again.
  uint32_t max_assets_ = 0;
  vyn_registry* r_ = nullptr;
};

}  // namespace

// The low 24 bits of a handle hold the slot index plus one and the bits above them the generation,
// so 0x01000002 is slot 1 in generation 1. The plus one keeps 0 free to mean no handle.
TEST_F(Registry, HandlesCarrySlotPlusOneAndGenerationOne) {
  const uint32_t a = vyn_load(r_, "A.glb");
  const uint32_t b = vyn_load(r_, "B.glb");
  EXPECT_EQ(a, 0x01000001u);
  EXPECT_EQ(b, 0x01000002u);
  vyn_poll(r_);
  EXPECT_EQ(vyn_state_of(r_, a), VYN_READY);
  // In order: the null handle, a zero slot field, a wrong generation for slot 0, slot 2 which is
  // not in use, and generation 0.
  for (uint32_t bad : {0u, 0x01000000u, 0x02000001u, 0x01000003u, 0x00000001u}) {
    EXPECT_EQ(vyn_state_of(r_, bad), 0u) << std::hex << bad;
    EXPECT_EQ(vyn_id_of(r_, bad), 0u);
    EXPECT_STREQ(vyn_path_of(r_, bad), "");
    EXPECT_STREQ(vyn_error_of(r_, bad), "");
    EXPECT_EQ(vyn_version_of(r_, bad), 0u);
    EXPECT_EQ(vyn_get(r_, bad), nullptr);
    EXPECT_EQ(vyn_reload(r_, bad), -3);
    EXPECT_EQ(vyn_add_dependency(r_, a, bad), -3);
    EXPECT_EQ(vyn_add_dependency(r_, bad, a), -3);
    EXPECT_EQ(vyn_wait(r_, bad), 0u);
    vyn_retain(r_, bad);
    vyn_release(r_, bad);
  }
  EXPECT_EQ(vyn_id_of(r_, a), vyn_id_from_path("A.glb"));
  EXPECT_STREQ(vyn_path_of(r_, a), "A.glb");
  EXPECT_EQ(vyn_find(r_, vyn_id_from_path("./B.glb")), b);
  EXPECT_EQ(vyn_find(r_, vyn_id_from_path("C.glb")), 0u);
  EXPECT_EQ(vyn_find(r_, 0), 0u);
}

// Every load takes a reference, also when it finds an existing slot: three loads give one live
// slot, two cache hits and a count of 3.
TEST_F(Registry, SpellingsShareOneSlot) {
  const uint32_t h = vyn_load(r_, "A.glb");
  EXPECT_EQ(vyn_load(r_, "./A.glb"), h);
  EXPECT_EQ(vyn_load(r_, "x/../A.glb"), h);
  vyn_stats s = stats();
  EXPECT_EQ(s.live, 1u);
  EXPECT_EQ(s.cache_hits, 2u);
  EXPECT_EQ(r_->slots[0].refs, 3);
  EXPECT_EQ(vyn_poll(r_), 1u);
  EXPECT_EQ(type_.loads, 1);  // one job for the three loads

  // Three references: only the third release makes it trimmable.
  vyn_release(r_, h);
  vyn_release(r_, h);
  EXPECT_EQ(vyn_trim(r_), 0u);
  vyn_release(r_, h);
  vyn_release(r_, h);  // never below 0
  EXPECT_EQ(r_->slots[0].refs, 0);
  EXPECT_EQ(vyn_trim(r_), 1u);
  // Trimming frees the object but keeps the slot, so the old handle still resolves and reports a
  // state instead of 0.
  EXPECT_EQ(vyn_state_of(r_, h), VYN_UNLOADED);
  EXPECT_EQ(type_.frees, 1);
}

TEST_F(Registry, TypesByExtensionAndByName) {
  vyn_test::Counting other;
  // The list is untidy on purpose: spaces and the leading dot are stripped, case is folded and
  // empty items are dropped.
  vyn_type_desc t = other.desc("mesh", ". GLB ,gltf,,");
  ASSERT_EQ(vyn_register_type(r_, &t), 0);
  // Exactly glb and gltf, remapped from the first type; nothing for "".
  EXPECT_EQ(r_->types[1].extensions, (std::vector<std::string>{"glb", "gltf"}));
  // "glb" moves from type 0 to type 1 instead of being added twice, and "txt" stays with type 0.
  EXPECT_EQ(r_->extensions.size(), 3u);  // txt, glb, gltf
  EXPECT_EQ(r_->extensions.at("txt"), 0u);
  EXPECT_EQ(r_->extensions.at("glb"), 1u);

  // Ids keep case, so "a.GLB" gets a slot of its own beside "A.glb"; only the extension lookup
  // ignores case. Its state is not checked, because whether the file opens depends on the file
  // system.
  const uint32_t upper = vyn_load(r_, "a.GLB");  // any case
  const uint32_t by_name = vyn_load_as(r_, "A.glb", "text");
  vyn_poll(r_);
  EXPECT_EQ(r_->slots[mvl_handle_slot(upper)].type, 1u);
  EXPECT_EQ(r_->slots[mvl_handle_slot(by_name)].type, 0u);
  EXPECT_EQ(vyn_state_of(r_, by_name), VYN_READY);
  // Only the load by name reached the first type, although its path ends in "glb": a type name
  // overrides the extension.
  EXPECT_EQ(type_.loads, 1);

  struct Case {
    const char* path;
    const char* type_name;
    const char* error;
  };
  // A dot in a folder name is no extension, and an unknown type name does not fall back to the
  // extension, even though "glb" has a loader.
  const Case cases[] = {
      {"readme", nullptr, "no loader for extension ''"},
      {"notes.md", nullptr, "no loader for extension 'md'"},
      {"dir.glb/readme", nullptr, "no loader for extension ''"},
      {"B.glb", "nosuch", "no loader for extension 'glb'"},
  };
  // The "a.GLB" load above may already have failed, so the four new failures are counted from
  // here.
  const uint32_t failed_before = stats().failed;
  for (const Case& c : cases) {
    const uint32_t h = c.type_name ? vyn_load_as(r_, c.path, c.type_name) : vyn_load(r_, c.path);
    ASSERT_NE(h, 0u) << c.path;
    // No poll comes in between: a path without a loader fails within the load call itself.
    EXPECT_EQ(vyn_state_of(r_, h), VYN_FAILED) << c.path;
    EXPECT_STREQ(vyn_error_of(r_, h), c.error);
    EXPECT_EQ(vyn_reload(r_, h), -6);
  }
  EXPECT_EQ(stats().failed, failed_before + 4);
  // Registering the type later does not change a path that had none.
  vyn_type_desc md = type_.desc("markdown", "md");
  ASSERT_EQ(vyn_register_type(r_, &md), 0);
  // This load finds the slot made by the earlier "notes.md" case, which keeps its failure.
  EXPECT_EQ(vyn_state_of(r_, vyn_load(r_, "notes.md")), VYN_FAILED);
}

// The fixture's type is also called "text", so the second registration takes over index 0.
// Extensions map to an index, not to callbacks, which is why "A.glb" now loads through the new
// ones.
TEST_F(Registry, ReRegisteringANameReplacesItsCallbacksInPlace) {
  vyn_test::Counting second;
  vyn_type_desc t = second.desc("text", "bin");
  ASSERT_EQ(vyn_register_type(r_, &t), 0);
  ASSERT_EQ(r_->types.size(), 1u);
  EXPECT_EQ(r_->extensions.at("glb"), 0u);  // the earlier extensions stay mapped
  EXPECT_EQ(r_->extensions.at("bin"), 0u);
  vyn_load(r_, "A.glb");
  vyn_poll(r_);
  EXPECT_EQ(type_.loads, 0);
  EXPECT_EQ(second.loads, 1);

  // Refusals leave the table as it was.
  vyn_type_desc bad = t;
  bad.name = nullptr;
  EXPECT_EQ(vyn_register_type(r_, &bad), -1);
  bad = t;
  bad.load = nullptr;
  EXPECT_EQ(vyn_register_type(r_, &bad), -1);
  bad = t;
  bad.free = nullptr;
  EXPECT_EQ(vyn_register_type(r_, &bad), -1);
  EXPECT_EQ(vyn_register_type(r_, nullptr), -1);
  EXPECT_EQ(vyn_register_type(nullptr, &t), -1);
  EXPECT_EQ(r_->types.size(), 1u);
  EXPECT_EQ(r_->types[0].cb.load, &vyn_test::Counting::load);
  // Both Counting objects share the same static load function, so the user pointer is what shows
  // whose registration is in place.
  EXPECT_EQ(r_->types[0].cb.user, &second);
}

TEST_F(Registry, FullTableRefusesNewPathsOnly) {
  vyn_destroy(r_);
  max_assets_ = 2;
  SetUp();
  const uint32_t a = vyn_load(r_, "A.glb");
  const uint32_t b = vyn_load(r_, "B.glb");
  // A new path needs a free slot, while the loads of "A.glb" and "./B.glb" below find theirs by id
  // and succeed in the full table.
  EXPECT_EQ(vyn_load(r_, "C.glb"), 0u);
  EXPECT_STREQ(vyn_last_error(r_), "asset table is full");
  EXPECT_EQ(stats().live, 2u);
  EXPECT_EQ(vyn_load(r_, "A.glb"), a);
  EXPECT_EQ(vyn_load(r_, "./B.glb"), b);
  EXPECT_EQ(vyn_load_blocking(r_, "C.glb"), VYN_UNREADABLE);  // no handle
  EXPECT_EQ(vyn_load(r_, ""), 0u);
  EXPECT_EQ(vyn_load(r_, "/./"), 0u);
  EXPECT_EQ(vyn_load(r_, nullptr), 0u);
}

TEST(RegistryConfig, DefaultsAndTheHandleLimit) {
  vyn_config cfg{};
  cfg.max_assets = 0xFFFFFFFFu;
  cfg.threads = 1;
  vyn_registry* r = vyn_create(&cfg);
  EXPECT_EQ(r->cfg.max_assets, 16777215u);  // slot + 1 must fit 24 bits
  vyn_destroy(r);
  r = vyn_create(nullptr);
  // This may return 0 when the count is unknown, so the expected value below subtracts one only
  // from 2 upwards and never wraps.
  const unsigned hw = std::thread::hardware_concurrency();
  EXPECT_EQ(r->cfg.max_assets, 8192u);
  EXPECT_EQ(r->cfg.threads, hw >= 2 ? hw - 1 : 1u);
  EXPECT_EQ(r->workers.size(), r->cfg.threads > 1 ? r->cfg.threads : 0u);
  vyn_destroy(r);
}

TEST_F(Registry, DependencyLinksStayFreeOfCycles) {
  const uint32_t a = vyn_load(r_, "A.glb");
  const uint32_t b = vyn_load(r_, "B.glb");
  const uint32_t c = vyn_load(r_, "C.glb");
  EXPECT_EQ(vyn_add_dependency(r_, a, b), 0);
  EXPECT_EQ(vyn_add_dependency(r_, a, b), 0);  // stored once
  // A link is stored on the asset depended upon: after a is made to depend on b, slot 1, which is
  // b, lists a.
  EXPECT_EQ(r_->slots[1].dependents, std::vector<uint32_t>{a});
  EXPECT_EQ(vyn_add_dependency(r_, b, a), -1);
  EXPECT_EQ(vyn_add_dependency(r_, a, a), -1);
  EXPECT_EQ(vyn_add_dependency(r_, b, c), 0);
  EXPECT_EQ(vyn_add_dependency(r_, c, a), -1);  // c -> b -> a would close
  EXPECT_EQ(vyn_add_dependency(r_, c, 0), -3);
  EXPECT_EQ(vyn_add_dependency(nullptr, a, b), -1);
  // Slot 0 is a, so each refused link that would have made something depend on a has left no
  // trace.
  EXPECT_TRUE(r_->slots[0].dependents.empty());
}

// An object becomes available in two steps, the job that loads it and the poll that finalises it.
// Taking the job off the queue by hand stops between them, at a state an ordinary poll with one
// thread would pass straight through.
TEST_F(Registry, GetServesReadyObjectsOnly) {
  const uint32_t h = vyn_load(r_, "A.glb");
  EXPECT_EQ(vyn_get(r_, h), nullptr);  // queued
  type_.refuse_finalize = true;
  // Loaded but not finalised: run the job by hand.
  {
    std::unique_lock<std::mutex> lock(r_->mutex);
    const vyn::Job job = r_->queue.pop();
    // The lock covers only the pop; the job runs without it.
    lock.unlock();
    vyn::run_job(r_, job);
  }
  EXPECT_EQ(vyn_state_of(r_, h), VYN_LOADED);
  EXPECT_EQ(vyn_get(r_, h), nullptr);
  vyn_poll(r_);
  EXPECT_EQ(vyn_state_of(r_, h), VYN_FAILED);
  EXPECT_EQ(vyn_get(r_, h), nullptr);
  type_.refuse_finalize = false;
  ASSERT_EQ(vyn_reload(r_, h), 0);  // only a reload retries
  vyn_poll(r_);
  EXPECT_EQ(vyn_test::text_of(r_, h), "A bytes");
  vyn_release(r_, h);
  EXPECT_EQ(vyn_trim(r_), 1u);
  EXPECT_EQ(vyn_get(r_, h), nullptr);  // evicted
}

TEST_F(Registry, TrimSkipsReferencedAssets) {
  const uint32_t a = vyn_load(r_, "A.glb");
  const uint32_t b = vyn_load(r_, "B.glb");
  vyn_poll(r_);
  vyn_release(r_, a);
  const vyn_stats before = stats();
  // Both files hold 7 bytes, so the total is 14 and evicting one leaves 7.
  EXPECT_EQ(before.bytes, 14u);
  EXPECT_EQ(vyn_trim(r_), 1u);
  EXPECT_EQ(vyn_state_of(r_, a), VYN_UNLOADED);
  EXPECT_EQ(vyn_state_of(r_, b), VYN_READY);
  const vyn_stats after = stats();
  EXPECT_EQ(after.bytes, 7u);
  EXPECT_EQ(after.evictions, 1u);
  EXPECT_EQ(after.ready, 1u);
  EXPECT_EQ(vyn_trim(r_), 0u);
}

// The pointer leads to a buffer belonging to the calling thread, refilled on each call. The other
// thread replaces the registry's error and fills its own buffer, so this one changes only at the
// next call here.
TEST_F(Registry, LastErrorIsEachThreadsOwnCopy) {
  vyn_mount_dir(r_, "/no/such/folder", 0);
  const char* mine = vyn_last_error(r_);
  EXPECT_STREQ(mine, "not a directory: /no/such/folder");
  std::thread([this] {
    vyn_mount_pack(r_, "/no/such.pack", 0);
    EXPECT_STREQ(vyn_last_error(r_), "cannot mount /no/such.pack: cannot open");
  }).join();
  EXPECT_STREQ(mine, "not a directory: /no/such/folder");  // untouched until this thread asks
  EXPECT_STREQ(vyn_last_error(r_), "cannot mount /no/such.pack: cannot open");
}

// The copy is a fixed buffer of each thread's: a longer text comes back
// cut to its first 1023 bytes.
TEST_F(Registry, ALongLastErrorComesBackCut) {
  // The full message is 17 + 4 + 1500 = 1521 bytes, well past the cut.
  const std::string folder = "/no/" + std::string(1500, 'x');
  vyn_mount_dir(r_, folder.c_str(), 0);
  EXPECT_EQ(std::string(vyn_last_error(r_)), ("not a directory: " + folder).substr(0, 1023));
}

TEST(RegistryNull, EveryFunctionToleratesANullRegistry) {
  vyn_stats s{};
  // A marker value: with no registry the caller's struct must stay as it was, not be zeroed.
  s.live = 7;
  vyn_get_stats(nullptr, &s);
  EXPECT_EQ(s.live, 7u);
  EXPECT_EQ(vyn_load(nullptr, "a.glb"), 0u);
  EXPECT_EQ(vyn_load_as(nullptr, "a.glb", "t"), 0u);
  EXPECT_EQ(vyn_find(nullptr, 1), 0u);
  EXPECT_EQ(vyn_get(nullptr, 0x01000001u), nullptr);
  EXPECT_EQ(vyn_state_of(nullptr, 0x01000001u), 0u);
  EXPECT_STREQ(vyn_path_of(nullptr, 0x01000001u), "");
  EXPECT_STREQ(vyn_error_of(nullptr, 0x01000001u), "");
  EXPECT_STREQ(vyn_last_error(nullptr), "");
  EXPECT_EQ(vyn_add_dependency(nullptr, 1, 2), -1);
  // The missing registry is noticed before the handle is looked at, hence -1 and not the -3 of a
  // bad handle.
  EXPECT_EQ(vyn_reload(nullptr, 0x01000001u), -1);
  EXPECT_EQ(vyn_trim(nullptr), 0u);
  EXPECT_EQ(vyn_poll(nullptr), 0u);
  EXPECT_EQ(vyn_wait(nullptr, 0x01000001u), 0u);
  vyn_retain(nullptr, 1);
  vyn_release(nullptr, 1);
  vyn_set_budget(nullptr, 1);
  vyn_destroy(nullptr);
}
