// Jobs, the poll, reloads along dependencies, watching, the budget and
// teardown. Threads 1 (no workers: jobs run inside the poll) unless a test
// says otherwise, so every count is exact.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "content/vyn_registry_internal.h"
#include "tests/content/vyn_test_support.h"

namespace {

using vyn_test::put;

// A loader type whose callbacks a test scripts; objects are the file's text.
struct Scripted {
  vyn_registry* r = nullptr;
  std::function<int(const std::string& path)> on_load;        // non-zero refuses
  std::function<int(const std::string& text)> on_finalize;    // non-zero fails
  // Counts calls, not successes: a finalisation that fails or throws is in here too.
  std::map<std::string, int> finalized;                       // by text
  int frees = 0;

  // The registry takes plain function pointers, so the callbacks are static and find their object
  // through the user pointer. The script runs before the string is made, so a refusal or an
  // exception leaves nothing to free. With workers this runs on their threads, and a script that
  // touches shared data needs its own lock.
  static int load(const char* path, const void* data, size_t size, void** out, void* user) {
    auto* self = static_cast<Scripted*>(user);
    if (self->on_load) {
      if (const int rc = self->on_load(path)) return rc;
    }
    *out = new std::string(static_cast<const char*>(data), size);
    return 0;
  }
  // The count is taken before the script runs, because a script may throw or poll again. An
  // exception passes through to the registry, which has to turn it into a failure.
  static int finalize(void* object, void* user) {
    auto* self = static_cast<Scripted*>(user);
    const std::string& text = *static_cast<std::string*>(object);
    ++self->finalized[text];
    return self->on_finalize ? self->on_finalize(text) : 0;
  }
  static void free(void* object, void* user) {
    ++static_cast<Scripted*>(user)->frees;
    delete static_cast<std::string*>(object);
  }
  // The length of the text is what the registry charges, so the byte counts in the tests can be
  // read off the file contents.
  static uint64_t size(const void* object, void*) { return static_cast<const std::string*>(object)->size(); }
  // Hands out this object's address as the user pointer, so the object must stay in place and
  // outlive the registry.
  vyn_type_desc desc() { return {"text", "txt", &load, &finalize, &free, &size, this}; }
};

class Jobs : public ::testing::Test {
 protected:
  // Tests call this themselves, because thread count, watching and budget differ. Scripts may be
  // set before or after it, as the callbacks look them up at each call.
  void start(uint32_t threads = 1, uint32_t watch = 0, uint64_t budget = 0) {
    r_ = vyn_test::make_registry(threads, watch, budget);
    type_.r = r_;
    const vyn_type_desc t = type_.desc();
    ASSERT_EQ(vyn_register_type(r_, &t), 0);
    ASSERT_EQ(vyn_mount_dir(r_, dir_.file("a").c_str(), 0), 0);
  }
  // The check needs a live registry, so it comes first. The registry is destroyed here, before the
  // fixture's members go, since its callbacks still use type_.
  void TearDown() override {
    if (r_) check();
    vyn_destroy(r_);
  }
  // Every link and count of the registry still holds.
  void check() {
    std::string why;
    EXPECT_TRUE(vyn::validate(r_, &why)) << why;
  }
  // A poll, then the check.
  uint32_t poll() {
    // The fixture's tests poll through this wrapper, so a broken link or count shows at the poll
    // that caused it and not only at the end.
    const uint32_t n = vyn_poll(r_);
    check();
    return n;
  }
  // Writes into folder a, the one that start mounts.
  void file(const std::string& name, const std::string& text) { put(dir_.file("a"), name, text); }
  vyn_stats stats() {
    vyn_stats s{};
    vyn_get_stats(r_, &s);
    return s;
  }
  // Polls until nothing is queued or loaded.
  void settle() {
    // The comma polls first and then reads the count, so there is at least one poll. The cap of
    // 100 keeps a registry that never comes to rest from hanging the test.
    for (int i = 0; i < 100 && (poll(), stats().loading != 0); ++i) {
    }
  }

  mvl_test::TempDir dir_;
  Scripted type_;
  vyn_registry* r_ = nullptr;
};

}  // namespace

TEST_F(Jobs, LoadQueuesAndOnePollReadsLoadsAndFinalises) {
  file("a.txt", "alpha");
  start();
  const uint32_t h = vyn_load(r_, "a.txt");
  EXPECT_EQ(vyn_state_of(r_, h), VYN_QUEUED);
  // Without workers the read, the load and the finalisation all happen inside this one call. The 1
  // it returns is the finalisation.
  EXPECT_EQ(poll(), 1u);
  EXPECT_EQ(vyn_state_of(r_, h), VYN_READY);
  EXPECT_EQ(vyn_version_of(r_, h), 1u);
  EXPECT_EQ(vyn_test::text_of(r_, h), "alpha");
  const vyn_stats s = stats();
  EXPECT_EQ(s.jobs_done, 1u);
  EXPECT_EQ(s.bytes, 5u);
  EXPECT_EQ(poll(), 0u);
}

TEST_F(Jobs, FailuresAndWhatThePollCounts) {
  for (const char* name : {"refused.txt", "thrown.txt", "empty-handed.txt", "final.txt", "final-throw.txt"}) {
    // Each file holds its own name, so on_load can pick a case by path and on_finalize by text.
    file(name, name);
  }
  start();
  type_.on_load = [](const std::string& path) -> int {
    if (path == "refused.txt") return -5;
    if (path == "thrown.txt") throw std::bad_alloc();
    return 0;
  };
  type_.on_finalize = [](const std::string& text) -> int {
    if (text == "final.txt") return -1;
    if (text == "final-throw.txt") throw std::runtime_error("importer fault");
    return 0;
  };
  struct Case {
    const char* path;
    uint32_t state;
    const char* error;
  };
  const Case cases[] = {
      {"refused.txt", VYN_FAILED, "loader rejected the file"},
      {"thrown.txt", VYN_FAILED, "loader rejected the file"},  // nothing escapes the job
      {"missing.txt", VYN_UNREADABLE, "not found in any mounted source"},
      {"final.txt", VYN_FAILED, "finalize failed"},
      {"final-throw.txt", VYN_FAILED, "finalize failed"},
  };
  std::vector<uint32_t> handles;
  for (const Case& c : cases) handles.push_back(vyn_load(r_, c.path));
  // Only the two finalisations count; refused loads and failed reads do not.
  EXPECT_EQ(poll(), 2u);
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(vyn_state_of(r_, handles[i]), cases[i].state) << cases[i].path;
    EXPECT_STREQ(vyn_error_of(r_, handles[i]), cases[i].error) << cases[i].path;
    EXPECT_EQ(vyn_get(r_, handles[i]), nullptr);
  }
  // The refused and thrown loads never made an object, so there is nothing of theirs to free.
  EXPECT_EQ(type_.frees, 2);  // both objects whose finalize failed
  const vyn_stats s = stats();
  EXPECT_EQ(s.failed, 5u);
  EXPECT_EQ(s.jobs_done, 5u);
  EXPECT_EQ(s.bytes, 0u);
  // A blocking load returns the state of the earlier failure without trying again. A second try
  // would have raised the failed count, which is still 5 at the end of the test.
  EXPECT_EQ(vyn_load_blocking(r_, "missing.txt"), VYN_UNREADABLE);

  // A failed asset is only retried by a reload.
  file("missing.txt", "found");
  EXPECT_EQ(vyn_state_of(r_, vyn_load(r_, "missing.txt")), VYN_UNREADABLE);
  ASSERT_EQ(vyn_reload(r_, handles[2]), 0);
  // There are no workers, so the wait has to run the queued job itself.
  EXPECT_EQ(vyn_wait(r_, handles[2]), VYN_READY);
  EXPECT_EQ(stats().failed, 5u);  // never decreases, never counts a success
}

TEST_F(Jobs, LoaderWithoutAnObject) {
  file("a.txt", "a");
  start();
  type_.on_load = [](const std::string&) { return 0; };
  vyn_type_desc t = type_.desc();
  t.load = [](const char*, const void*, size_t, void**, void*) { return 0; };  // success, no object
  // Registering the type a second time puts the new loader in place of the one from start.
  ASSERT_EQ(vyn_register_type(r_, &t), 0);
  const uint32_t h = vyn_load(r_, "a.txt");
  EXPECT_EQ(poll(), 0u);
  EXPECT_EQ(vyn_state_of(r_, h), VYN_FAILED);
  // No callback refused anything, so there is no reason text. Callers have to go by the state, not
  // by whether an error is present.
  EXPECT_STREQ(vyn_error_of(r_, h), "");
}

TEST_F(Jobs, ReloadWhileQueuedRunsOnceMoreAfterFinalising) {
  file("a.txt", "a");
  start();
  const uint32_t h = vyn_load(r_, "a.txt");
  // The asset already has a job waiting, so the reload is only remembered in its slot.
  ASSERT_EQ(vyn_reload(r_, h), 0);
  EXPECT_EQ(r_->queue.size(), 1u);  // no second job
  EXPECT_EQ(poll(), 1u);
  EXPECT_EQ(vyn_version_of(r_, h), 1u);
  EXPECT_EQ(vyn_state_of(r_, h), VYN_QUEUED);  // the remembered reload started at once
  EXPECT_EQ(vyn_get(r_, h), nullptr);  // not served while reloading
  EXPECT_EQ(poll(), 1u);
  EXPECT_EQ(vyn_version_of(r_, h), 2u);
  EXPECT_EQ(type_.frees, 1);  // the first version, replaced
  const vyn_stats s = stats();
  EXPECT_EQ(s.reloads, 1u);
  EXPECT_EQ(s.jobs_done, 2u);
  // The new version's charge replaces the old one: 1 byte, not 2.
  EXPECT_EQ(s.bytes, 1u);
}

TEST_F(Jobs, AReloadAskedForDuringAFailingLoadStillRuns) {
  file("a.txt", "a");
  start();
  int attempts = 0;
  // The first attempt is refused and later ones succeed, so the asset can only become ready
  // through the remembered reload.
  type_.on_load = [&](const std::string&) { return ++attempts == 1 ? -5 : 0; };
  const uint32_t h = vyn_load(r_, "a.txt");
  ASSERT_EQ(vyn_reload(r_, h), 0);  // remembered behind the queued load
  // The load fails, the reload is queued at once and, without workers, runs
  // in the same poll.
  EXPECT_EQ(poll(), 1u);
  EXPECT_EQ(vyn_state_of(r_, h), VYN_READY);
  EXPECT_EQ(r_->slots[0].reload_pending, 0u);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(poll(), 0u);  // and nothing stale is left to start later
  // The failed first attempt did not use up a version number; only a finalised object gets one.
  EXPECT_EQ(vyn_version_of(r_, h), 1u);
}

TEST_F(Jobs, FailedReloadKeepsThePreviousObjectUnserved) {
  file("a.txt", "first");
  start();
  const uint32_t h = vyn_load(r_, "a.txt");
  poll();
  type_.on_finalize = [](const std::string&) { return -1; };
  vyn_reload(r_, h);
  // A failed finalisation counts in the result like a successful one.
  EXPECT_EQ(poll(), 1u);
  EXPECT_EQ(vyn_state_of(r_, h), VYN_FAILED);
  EXPECT_EQ(vyn_get(r_, h), nullptr);
  EXPECT_EQ(stats().bytes, 5u);  // still charged
  // An empty script makes finalize return 0, so the next reload succeeds.
  type_.on_finalize = nullptr;
  file("a.txt", "second");
  vyn_reload(r_, h);
  poll();
  EXPECT_EQ(vyn_test::text_of(r_, h), "second");
  EXPECT_EQ(stats().bytes, 6u);
  EXPECT_EQ(type_.frees, 2);  // the failed object, then the first
}

TEST_F(Jobs, BudgetEvictsTheOldestUnreferenced) {
  for (const char* n : {"A.txt", "B.txt", "C.txt"}) file(n, std::string(60, n[0]));
  start(1, 0, 100);
  const uint32_t a = vyn_load(r_, "A.txt");
  const uint32_t b = vyn_load(r_, "B.txt");
  const uint32_t c = vyn_load(r_, "C.txt");
  // Each load took a reference, and only assets without one may be evicted. Releasing them while
  // still queued does not cancel the loads.
  for (uint32_t h : {a, b, c}) vyn_release(r_, h);
  // Three times 60 is 180 against a budget of 100. Dropping A leaves 120, still too much; dropping
  // B leaves 60, and the eviction stops.
  EXPECT_EQ(poll(), 3u + 2u);  // three finalised, two evicted
  EXPECT_EQ(vyn_state_of(r_, a), VYN_UNLOADED);
  EXPECT_EQ(vyn_state_of(r_, b), VYN_UNLOADED);
  EXPECT_EQ(vyn_state_of(r_, c), VYN_READY);
  vyn_stats s = stats();
  EXPECT_EQ(s.bytes, 60u);
  EXPECT_EQ(s.evictions, 2u);
  EXPECT_EQ(vyn_wait(r_, a), 0u);  // evicted: nothing to wait for

  // Loading A again queues it; held by its reference it stays, C goes.
  EXPECT_EQ(vyn_load(r_, "A.txt"), a);
  EXPECT_EQ(vyn_state_of(r_, a), VYN_QUEUED);
  // One finalised and one evicted: A brings the total back to 120, and C is the only asset without
  // a reference.
  EXPECT_EQ(poll(), 2u);
  EXPECT_EQ(vyn_state_of(r_, a), VYN_READY);
  EXPECT_EQ(vyn_state_of(r_, c), VYN_UNLOADED);
  vyn_set_budget(r_, 10);
  EXPECT_EQ(poll(), 0u);  // over budget, but nothing may go
  EXPECT_EQ(stats().budget, 10u);
  EXPECT_EQ(type_.frees, 3);
}

TEST_F(Jobs, EvictionTiesGoToTheLowestSlot) {
  for (const char* n : {"A.txt", "B.txt"}) file(n, std::string(60, n[0]));
  start(1, 0, 100);
  const uint32_t a = vyn_load(r_, "A.txt");
  const uint32_t b = vyn_load(r_, "B.txt");
  // 120 bytes are over the budget of 100 already, but both assets are still referenced, so nothing
  // goes yet.
  poll();
  vyn_release(r_, a);
  vyn_release(r_, b);
  // Sets the same age by hand, so only the slot number can decide. One eviction brings 120 down to
  // 60, which fits.
  r_->slots[0].last_use = r_->slots[1].last_use = 7;
  EXPECT_EQ(poll(), 1u);
  EXPECT_EQ(vyn_state_of(r_, a), VYN_UNLOADED);
  EXPECT_EQ(vyn_state_of(r_, b), VYN_READY);
}

TEST_F(Jobs, ReloadReachesSixteenLinksDownAChain) {
  std::vector<uint32_t> chain;
  for (int i = 0; i < 20; ++i) file("c" + std::to_string(i) + ".txt", std::to_string(i));
  start();
  for (int i = 0; i < 20; ++i) {
    chain.push_back(vyn_load(r_, ("c" + std::to_string(i) + ".txt").c_str()));
    if (i > 0) {
      // Each asset depends on the one before it, so a reload of the first travels up the indexes.
      ASSERT_EQ(vyn_add_dependency(r_, chain[i], chain[i - 1]), 0);
    }
  }
  EXPECT_EQ(poll(), 20u);
  ASSERT_EQ(vyn_reload(r_, chain[0]), 0);
  settle();
  // The asset asked for is index 0 and the sixteenth link leads to index 16, which is the last to
  // reload. That makes 17 reloads, and index 17 keeps version 1.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(vyn_version_of(r_, chain[i]), i <= 16 ? 2u : 1u) << i;
  EXPECT_EQ(stats().reloads, 17u);
}

TEST_F(Jobs, ADiamondReloadsItsBottomTwice) {
  for (const char* n : {"A.txt", "B.txt", "C.txt", "D.txt"}) file(n, n);
  start();
  const uint32_t a = vyn_load(r_, "A.txt");
  const uint32_t b = vyn_load(r_, "B.txt");
  const uint32_t c = vyn_load(r_, "C.txt");
  const uint32_t d = vyn_load(r_, "D.txt");
  // The second argument depends on the third: B and C need A, and D needs both of them.
  vyn_add_dependency(r_, b, a);
  vyn_add_dependency(r_, c, a);
  vyn_add_dependency(r_, d, b);
  vyn_add_dependency(r_, d, c);
  poll();
  ASSERT_EQ(vyn_reload(r_, a), 0);
  // D is queued once through B; reached again through C it remembers a reload.
  EXPECT_EQ(r_->queue.size(), 4u);
  EXPECT_EQ(r_->slots[3].reload_pending, 1u);
  settle();
  EXPECT_EQ(vyn_version_of(r_, a), 2u);
  EXPECT_EQ(vyn_version_of(r_, b), 2u);
  EXPECT_EQ(vyn_version_of(r_, c), 2u);
  // One load and two reloads. The five reloads counted below are one each for A, B and C and two
  // for D.
  EXPECT_EQ(vyn_version_of(r_, d), 3u);
  EXPECT_EQ(stats().reloads, 5u);
}

TEST_F(Jobs, WatchingReloadsFolderFilesWhoseTimeMoved) {
  file("w.txt", "one");
  start(1, 1);
  vyn_test::RawPack p;
  p.add("p.txt", "packed");
  p.place();
  // The pack lies beside folder a, so p.txt can only come from the pack.
  vyn_test::write_pack(dir_.file("p.pack"), p);
  ASSERT_EQ(vyn_mount_pack(r_, dir_.file("p.pack").c_str(), 0), 0);
  const uint32_t w = vyn_load(r_, "w.txt");
  const uint32_t in_pack = vyn_load(r_, "p.txt");
  EXPECT_EQ(poll(), 2u);
  EXPECT_EQ(poll(), 0u);  // nothing changed

  // The times are set by hand, because two quick writes may get the same file time and then no
  // change would be seen.
  auto set_mtime = [](const std::string& path, time_t t) { ASSERT_TRUE(mvl_test::set_mtime(path, int64_t(t))); };
  const time_t now = time(nullptr);
  set_mtime(dir_.file("a/w.txt"), now + 100);
  set_mtime(dir_.file("p.pack"), now + 100);  // a pack's entries are never watched
  // A reload started by watching counts in the result too. Its job waits for the next poll, so
  // each change takes two polls to show.
  EXPECT_EQ(poll(), 1u);  // the reload started
  EXPECT_EQ(vyn_state_of(r_, w), VYN_QUEUED);
  EXPECT_EQ(poll(), 1u);  // and finished
  EXPECT_EQ(vyn_version_of(r_, w), 2u);
  EXPECT_EQ(vyn_version_of(r_, in_pack), 1u);
  set_mtime(dir_.file("a/w.txt"), now - 1000);  // older counts as changed too
  EXPECT_EQ(poll(), 1u);
  poll();
  EXPECT_EQ(vyn_version_of(r_, w), 3u);

  std::filesystem::remove(dir_.file("a/w.txt"));  // gone: nothing to reload
  EXPECT_EQ(poll(), 0u);
  EXPECT_EQ(vyn_state_of(r_, w), VYN_READY);
  EXPECT_EQ(stats().reloads, 2u);
}

TEST_F(Jobs, UnmountingLeavesLoadedAssetsReady) {
  file("a.txt", "kept");
  start();
  const uint32_t h = vyn_load(r_, "a.txt");
  poll();
  vyn_unmount_all(r_);
  EXPECT_EQ(vyn_read_file(r_, "a.txt", nullptr, 0), 0u);
  EXPECT_STREQ(vyn_last_error(r_), "not found in any mounted source");
  // A finalised object no longer needs its source. Only the reload below reads again, and only
  // then does the missing mount matter.
  EXPECT_EQ(vyn_state_of(r_, h), VYN_READY);
  EXPECT_EQ(vyn_test::text_of(r_, h), "kept");
  // Zero means that the reload was accepted. That the file cannot be found shows only after the
  // poll.
  ASSERT_EQ(vyn_reload(r_, h), 0);
  poll();
  EXPECT_EQ(vyn_state_of(r_, h), VYN_UNREADABLE);
  EXPECT_STREQ(vyn_error_of(r_, h), "not found in any mounted source");
}

TEST_F(Jobs, DestroyDrainsTheQueueWithWorkersAndDropsItWithout) {
  for (int i = 0; i < 10; ++i) file("q" + std::to_string(i) + ".txt", "q");
  for (uint32_t threads : {3u, 1u}) {
    // Declared before the registry and so still there while vyn_destroy calls its free callback.
    Scripted counted;
    int loads = 0;
    // Up to three workers run the script at once, so the counter needs a lock. It is read again
    // only after vyn_destroy has returned.
    std::mutex m;
    counted.on_load = [&](const std::string&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // keep the queue long
      std::lock_guard<std::mutex> lock(m);
      ++loads;
      return 0;
    };
    vyn_registry* r = vyn_test::make_registry(threads);
    const vyn_type_desc t = counted.desc();
    vyn_register_type(r, &t);
    vyn_mount_dir(r, dir_.file("a").c_str(), 0);
    for (int i = 0; i < 10; ++i) vyn_load(r, ("q" + std::to_string(i) + ".txt").c_str());
    vyn_destroy(r);
    // No poll is made in this test. With three workers the destroy still lets all ten queued loads
    // finish; without workers jobs run only inside a poll, so none is ever loaded.
    EXPECT_EQ(loads, threads > 1 ? 10 : 0) << threads;
    // As many frees as loads: objects that were loaded but never finalised are released by the
    // destroy.
    EXPECT_EQ(counted.frees, threads > 1 ? 10 : 0) << threads;
  }
  // The registries above were local, so this gives TearDown one to check and destroy.
  start();
}

TEST_F(Jobs, ANestedPollLeavesTheSlotBeingFinalised) {
  file("C.txt", "C");
  file("A.txt", "A");
  file("B.txt", "B");
  start();
  // The script captures these by reference, since the handles are assigned only after it is set.
  uint32_t a = 0, b = 0, c = 0;
  // 99 is none of the expected results, so a call that never ran would show.
  uint32_t wait_own = 99, blocking_own = 99, nested = 99, wait_other = 99;
  type_.on_finalize = [&](const std::string& text) {
    if (text == "A") {
      // C, in a lower slot than A, loads again inside the nested poll: the
      // search restarts below A and must still pass it by.
      vyn_reload(r_, c);
      nested = poll();
      // A cannot become ready while its own finalisation is waiting, so the wait gives up with 0
      // instead of blocking for good.
      wait_own = vyn_wait(r_, a);
      // The other spelling of the path must lead to the same asset and meet the same refusal.
      blocking_own = vyn_load_blocking(r_, "./A.txt");
      wait_other = vyn_wait(r_, b);
    }
    return 0;
  };
  c = vyn_load(r_, "C.txt");
  // Loads C on its own first, so that it gets the lower slot and is ready before A's script
  // reloads it.
  poll();
  a = vyn_load(r_, "A.txt");
  b = vyn_load(r_, "B.txt");
  EXPECT_EQ(poll(), 1u);  // A here; C and B in the nested poll
  EXPECT_EQ(nested, 2u);
  EXPECT_EQ(wait_own, 0u);
  EXPECT_EQ(blocking_own, 0u);
  EXPECT_EQ(wait_other, VYN_READY);
  EXPECT_EQ(type_.finalized["A"], 1);
  EXPECT_EQ(type_.finalized["B"], 1);
  EXPECT_EQ(type_.finalized["C"], 2);
  EXPECT_EQ(vyn_version_of(r_, a), 1u);
  EXPECT_EQ(vyn_version_of(r_, b), 1u);
  EXPECT_EQ(vyn_version_of(r_, c), 2u);
  EXPECT_EQ(type_.frees, 1);  // C's first version
  // One byte for each of the three texts; the nested poll charged nothing twice.
  EXPECT_EQ(stats().bytes, 3u);
}

TEST_F(Jobs, ALoaderWaitingOnItsOwnAssetWithoutWorkersReturns) {
  file("self.txt", "s");
  file("other.txt", "o");
  start();
  uint32_t self = 0;
  uint32_t own = 99, other = 99;
  type_.on_load = [&](const std::string& path) {
    if (path == "self.txt") {
      // The job runs on the only thread there is, so nothing else could finish this asset. The
      // wait must return 0 at once rather than hang.
      own = vyn_wait(r_, self);
      other = vyn_load_blocking(r_, "other.txt");  // runs in a nested poll
    }
    return 0;
  };
  self = vyn_load(r_, "self.txt");
  poll();
  EXPECT_EQ(own, 0u);
  EXPECT_EQ(other, VYN_READY);
  EXPECT_EQ(vyn_state_of(r_, self), VYN_READY);
}

TEST_F(Jobs, WaitWithWorkers) {
  file("a.txt", "a");
  start(3);
  const uint32_t h = vyn_load(r_, "a.txt");
  // The wait also sees to the finalisation, so the test needs no poll of its own.
  EXPECT_EQ(vyn_wait(r_, h), VYN_READY);
  EXPECT_EQ(vyn_test::text_of(r_, h), "a");
  EXPECT_EQ(vyn_load_blocking(r_, "missing.txt"), VYN_UNREADABLE);
  EXPECT_EQ(r_->workers.size(), 3u);
}
