// The registry under load from several threads at once, four workers beside
// them: loads, reloads, releases, reads, unmounts and remounts, last-error
// reads, with the owner thread polling. Run in the ThreadSanitizer flavour
// too (tools/test.sh), where any unguarded access fails the suite.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "content/vyn_registry_internal.h"
#include "tests/content/vyn_test_support.h"

namespace {

using vyn_test::put;

// Every text another thread may leave as the last error, whole.
bool known_error(const std::string& e, const std::string& missing_dir) {
  return e.empty() || e == "not found in any mounted source" || e == "not a directory: " + missing_dir ||
         e.rfind("cannot open ", 0) == 0 || e == "pack file is closed" || e == "short read inside pack";
}

}  // namespace

TEST(RegistryStress, FourWorkersAndFiveThreads) {
  mvl_test::TempDir dir;
  constexpr int kFiles = 24;
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    put(dir.file(i % 2 ? "folder" : "packed"), name, std::string(size_t(10 + i), char('a' + i % 26)));
    paths.push_back(name);
  }
  char err[256];
  ASSERT_EQ(vyn_pack_write(dir.file("p.pack").c_str(), dir.file("packed").c_str(), err, sizeof err), 0) << err;
  const std::string folder = dir.file("folder");
  const std::string pack = dir.file("p.pack");
  const std::string missing = dir.file("missing");

  vyn_test::Counting type;
  vyn_registry* r = vyn_test::make_registry(4, 1);
  ASSERT_EQ(r != nullptr, true);
  const vyn_type_desc t = type.desc();
  ASSERT_EQ(vyn_register_type(r, &t), 0);
  ASSERT_EQ(vyn_mount_dir(r, folder.c_str(), 0), 0);
  ASSERT_EQ(vyn_mount_pack(r, pack.c_str(), 1), 0);

  std::atomic<int> running{0};
  std::atomic<int> bad_errors{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < 3; ++c) {
    ++running;
    threads.emplace_back([&, c] {
      for (int i = 0; i < 1000; ++i) {
        const std::string& p = paths[size_t(i * 7 + c * 5) % paths.size()];
        const uint32_t h = vyn_load(r, p.c_str());
        if (i % 5 == c) vyn_reload(r, h);
        vyn_state_of(r, h);
        vyn_version_of(r, h);
        vyn_retain(r, h);
        vyn_release(r, h);
        vyn_release(r, h);
        char buf[64];
        vyn_read_file(r, paths[size_t(i) % paths.size()].c_str(), buf, sizeof buf);
        vyn_exists(r, p.c_str());
        if (!known_error(vyn_last_error(r), missing)) ++bad_errors;
        vyn_stats s;
        vyn_get_stats(r, &s);
      }
      --running;
    });
  }
  ++running;
  threads.emplace_back([&] {
    for (int i = 0; i < 150; ++i) {
      vyn_unmount_all(r);
      vyn_mount_dir(r, folder.c_str(), 0);
      vyn_mount_dir(r, missing.c_str(), 0);
      vyn_mount_pack(r, pack.c_str(), 1);
      vyn_set_budget(r, i % 2 ? 0 : 200);
      if (!known_error(vyn_last_error(r), missing)) ++bad_errors;
      std::this_thread::yield();
    }
    --running;
  });
  std::string why;
  for (int polls = 0; running > 0; ++polls) {
    vyn_poll(r);
    if (polls % 16 == 0) {
      ASSERT_TRUE(vyn::validate(r, &why)) << why;
    }
    std::this_thread::yield();
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad_errors, 0);

  // With the mounts settled, every asset ends ready once reloaded, whatever
  // its jobs still in flight meet.
  vyn_unmount_all(r);
  ASSERT_EQ(vyn_mount_dir(r, folder.c_str(), 0), 0);
  ASSERT_EQ(vyn_mount_pack(r, pack.c_str(), 1), 0);
  vyn_set_budget(r, 0);
  std::vector<uint32_t> handles;
  for (const std::string& p : paths) {
    handles.push_back(vyn_load(r, p.c_str()));
    vyn_reload(r, handles.back());
  }
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(vyn_wait(r, handles[size_t(i)]), VYN_READY) << paths[size_t(i)];
    EXPECT_EQ(vyn_test::text_of(r, handles[size_t(i)]), std::string(size_t(10 + i), char('a' + i % 26)));
  }
  EXPECT_TRUE(vyn::validate(r, &why)) << why;
  vyn_stats s;
  vyn_get_stats(r, &s);
  EXPECT_EQ(s.live, uint32_t(kFiles));
  EXPECT_EQ(s.ready, uint32_t(kFiles));
  EXPECT_GT(s.reloads, uint64_t(kFiles));  // the threads did reload, beside the final round
  vyn_destroy(r);
  // Every object a load made was freed exactly once.
  EXPECT_EQ(type.frees.load(), type.loads.load());
}
