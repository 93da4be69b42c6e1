// Renderer creation on the software driver: what the description selects, the
// failure texts for missing shaders and a missing driver, shader file checks,
// and repeated creation with flat memory. Each case makes its own renderer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/mvl_render.h"
#include "render/rhi_vulkan_internal.h"
#include "tests/support/test_support.h"

namespace {


// A small renderer: creation cost is mostly the pipelines, not the targets.
mvl_render_desc small_desc() {
  mvl_render_desc d{};
  d.width = 64;
  d.height = 32;
  d.shadow_size = 64;
  return d;
}

TEST(RendererCreate, DescriptionSelectsSamplesShadowsAndSize) {
  struct Case {
    int32_t msaa;
    int32_t shadow_size;
    int32_t samples;  // lavapipe allows 1 and 4
    uint32_t shadow_side;
    uint32_t cascades;
  };
  const Case cases[] = {
      {8, 64, 4, 64, 3}, {2, 64, 1, 64, 3}, {1, 64, 1, 64, 3}, {0, 64, 4, 64, 3},
      {3, 64, 4, 64, 3}, {-7, 0, 4, 2048, 3}, {4, -5, 4, 2048, 1},
  };
  for (const Case& c : cases) {
    mvl_render_desc d = small_desc();
    d.msaa = c.msaa;
    d.shadow_size = c.shadow_size;
    char err[256] = "";
    mvl_renderer* r = mvl_render_create(&d, err, sizeof err);
    ASSERT_NE(r, nullptr) << err;
    EXPECT_EQ(r->samples, c.samples) << "msaa " << c.msaa;
    EXPECT_EQ(r->msaa_color.image != VK_NULL_HANDLE, c.samples != 1) << "msaa " << c.msaa;
    EXPECT_EQ(r->shadow_size, c.shadow_side) << "shadow " << c.shadow_size;
    EXPECT_EQ(r->cascades, c.cascades) << "shadow " << c.shadow_size;
    EXPECT_EQ(r->shadow_layer_views.size(), c.cascades);
    EXPECT_EQ(r->shadows_enabled, c.shadow_size >= 0 ? 1 : 0);
    EXPECT_EQ(mvl_render_width(r), 64u);
    EXPECT_EQ(mvl_render_height(r), 32u);
    EXPECT_EQ(mvl_render_mesh_count(r), 6u);
    mvl_render_destroy(r);
  }
}

TEST(RendererCreate, DevicePickPrefersACapableDiscreteGpu) {
  using mvl::DeviceChoice;
  struct Case {
    const char* name;
    std::vector<DeviceChoice> devices;
    size_t expected;
  };
  const Case cases[] = {
      {"integrated first, discrete second", {{false, true}, {true, true}}, 1},
      {"incapable discrete is passed over", {{true, false}, {false, true}}, 1},
      {"first capable when none is discrete", {{false, false}, {false, true}, {false, true}}, 1},
      {"first discrete of several", {{false, true}, {true, true}, {true, true}}, 1},
      {"nothing capable: the first listed", {{false, false}, {true, false}}, 0},
      {"one device", {{false, true}}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mvl::pick_device_index(c.devices.data(), c.devices.size()), c.expected) << c.name;
  }
}

TEST(RendererCreate, MissingValidationLayerRetriesWithoutIt) {
  mvl_test::TempDir no_layers;
  mvl_test::ScopedEnv layers;
  layers.set("VK_LAYER_PATH", no_layers.path().c_str());
  mvl_test::ScopedEnv implicit;
  implicit.set("VK_ADD_LAYER_PATH", nullptr);
  mvl_render_desc d = small_desc();
  d.validation = 1;
  char err[256] = "";
  mvl_renderer* r = mvl_render_create(&d, err, sizeof err);
  EXPECT_NE(r, nullptr) << err;
  mvl_render_destroy(r);
}

TEST(RendererCreate, FailureTextsGoToTheCallersBuffer) {
  mvl_test::TempDir empty;
  struct Case {
    const char* name;
    const char* shader_dir;   // null: the build's shaders
    const char* driver;       // null: lavapipe
    size_t buffer_size;
    const char* expected;
  };
  const std::string missing_driver = empty.file("no_such_driver.json");
  const Case cases[] = {
      {"no shaders", empty.path().c_str(), nullptr, 256, "SPIR-V shaders not found (set MVL_SHADER_DIR)"},
      {"no shaders, short buffer", empty.path().c_str(), nullptr, 10, "SPIR-V sh"},
      {"no shaders, one byte", empty.path().c_str(), nullptr, 1, ""},
      {"no driver", nullptr, missing_driver.c_str(), 256, "vkCreateInstance failed (no Vulkan 1.3 loader/driver?)"},
      {"no driver, short buffer", nullptr, missing_driver.c_str(), 9, "vkCreate"},
  };
  for (const Case& c : cases) {
    // Under Wine the host's Vulkan loader found its drivers once, from the
    // environment the process started with.
    if (c.driver && mvl_test::on_windows()) continue;
    mvl_test::ScopedEnv shaders;
    shaders.set("MVL_SHADER_DIR", c.shader_dir ? c.shader_dir : std::getenv("MVL_SHADER_DIR"));
    mvl_test::ScopedEnv driver;
    driver.set("VK_DRIVER_FILES", c.driver ? c.driver : std::getenv("VK_DRIVER_FILES"));
    mvl_test::ScopedEnv icd;
    icd.set("VK_ICD_FILENAMES", c.driver ? c.driver : std::getenv("VK_ICD_FILENAMES"));
    char err[256];
    std::memset(err, 'x', sizeof err);
    err[255] = '\0';
    mvl_render_desc d = small_desc();
    EXPECT_EQ(mvl_render_create(&d, err, c.buffer_size), nullptr) << c.name;
    EXPECT_STREQ(err, c.expected) << c.name;
    if (c.buffer_size < sizeof err) {
      EXPECT_EQ(err[c.buffer_size], 'x') << c.name;  // nothing past the buffer
    }
  }
  // No buffer at all is fine too.
  mvl_test::ScopedEnv shaders;
  shaders.set("MVL_SHADER_DIR", empty.path().c_str());
  EXPECT_EQ(mvl_render_create(nullptr, nullptr, 256), nullptr);
}

TEST(RendererCreate, ShadersLoadFromTheirFolderAndOneMissingFails) {
  const char* built = std::getenv("MVL_SHADER_DIR");
  ASSERT_NE(built, nullptr);
  mvl_test::TempDir dir;
  for (const char* file : mvl::kShaderFiles) {
    std::vector<uint8_t> bytes = mvl_test::read_bytes(std::string(built) + "/" + file);
    ASSERT_FALSE(bytes.empty()) << file;
    ASSERT_TRUE(mvl_test::write_bytes(dir.file(file), bytes.data(), bytes.size()));
  }
  {
    mvl_test::ScopedEnv env;
    env.set("MVL_SHADER_DIR", dir.path().c_str());
    EXPECT_EQ(mvl::shader_dir(), dir.path());
    mvl_render_desc d = small_desc();
    char err[256] = "";
    mvl_renderer* r = mvl_render_create(&d, err, sizeof err);
    EXPECT_NE(r, nullptr) << err;
    mvl_render_destroy(r);

    // Any one file missing fails creation.
    std::remove(dir.file("particle.frag.spv").c_str());
    EXPECT_EQ(mvl_render_create(&d, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "SPIR-V shaders not found (set MVL_SHADER_DIR)");
  }
  mvl_test::ScopedEnv unset;
  unset.set("MVL_SHADER_DIR", nullptr);
  EXPECT_EQ(mvl::shader_dir(), "shaders");
}

// Without MVL_SHADER_DIR the first folder that holds all nine files wins:
// "shaders" under the current folder, then those beside the executable, so
// the editor starts from any folder. A folder with eight of them is passed
// over; with none complete the first is named, and creation fails there.
TEST(RendererCreate, ShadersAreLookedForInTurn) {
  const char* built = std::getenv("MVL_SHADER_DIR");
  ASSERT_NE(built, nullptr);
  mvl_test::TempDir eight, nine;
  for (const char* file : mvl::kShaderFiles) {
    std::vector<uint8_t> bytes = mvl_test::read_bytes(std::string(built) + "/" + file);
    ASSERT_FALSE(bytes.empty()) << file;
    ASSERT_TRUE(mvl_test::write_bytes(nine.file(file), bytes.data(), bytes.size()));
    if (std::strcmp(file, "ui.frag.spv") != 0) {
      ASSERT_TRUE(mvl_test::write_bytes(eight.file(file), bytes.data(), bytes.size()));
    }
  }
  EXPECT_EQ(mvl::pick_shader_dir({"no-such-folder", eight.path(), nine.path()}), nine.path());
  EXPECT_EQ(mvl::pick_shader_dir({nine.path(), eight.path()}), nine.path());
  EXPECT_EQ(mvl::pick_shader_dir({"no-such-folder", eight.path()}), "no-such-folder");
  EXPECT_EQ(mvl::pick_shader_dir({}), "shaders");
  // A folder the user names is taken as it is.
  mvl_test::ScopedEnv env;
  env.set("MVL_SHADER_DIR", eight.path().c_str());
  EXPECT_EQ(mvl::shader_dir(), eight.path());
}

TEST(RendererCreate, ShaderFilesThatAreNotSpirvAreRefused) {
  mvl_test::TempDir dir;
  const uint8_t magic[4] = {0x03, 0x02, 0x23, 0x07};
  std::vector<uint8_t> good(magic, magic + 4);
  good.resize(20, 0);
  std::vector<uint8_t> ten = good;
  ten.resize(10);
  std::vector<uint8_t> wrong = good;
  wrong[0] = 0x04;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  const Case cases[] = {
      {"good", good, true},
      {"ten bytes", ten, false},
      {"wrong magic", wrong, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    ASSERT_TRUE(mvl_test::write_bytes(path, c.bytes.data(), c.bytes.size()));
    std::vector<uint32_t> code{1, 2, 3};
    EXPECT_EQ(mvl::load_spirv(path.c_str(), code), c.ok) << c.name;
    EXPECT_EQ(code.size(), c.ok ? c.bytes.size() / 4 : 0u) << c.name;
  }
  std::vector<uint32_t> code;
  EXPECT_FALSE(mvl::load_spirv(dir.file("missing").c_str(), code));
  EXPECT_FALSE(mvl::load_spirv(dir.path().c_str(), code));  // a folder

  // A file with the right name and the wrong content fails creation like a
  // missing one.
  const char* built = std::getenv("MVL_SHADER_DIR");
  ASSERT_NE(built, nullptr);
  for (const char* file : mvl::kShaderFiles) {
    std::vector<uint8_t> bytes = mvl_test::read_bytes(std::string(built) + "/" + file);
    if (std::strcmp(file, "sky.frag.spv") == 0) bytes.resize(bytes.size() - 2);
    ASSERT_TRUE(mvl_test::write_bytes(dir.file(file), bytes.data(), bytes.size()));
  }
  mvl_test::ScopedEnv env;
  env.set("MVL_SHADER_DIR", dir.path().c_str());
  char err[256] = "";
  mvl_render_desc d = small_desc();
  EXPECT_EQ(mvl_render_create(&d, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "SPIR-V shaders not found (set MVL_SHADER_DIR)");
}


TEST(RendererCreate, RepeatedCreationKeepsMemoryFlat) {
  // Small targets keep the cycles quick; every buffer, table, pipeline and
  // descriptor pool is made and released all the same.
  mvl_render_desc d = small_desc();
  auto cycle = [&d]() {
    char err[256] = "";
    mvl_renderer* r = mvl_render_create(&d, err, sizeof err);
    if (!r) return std::string(err);
    mvl_render_destroy(r);
    return std::string();
  };
  // Warm up: the loader and driver keep per-process caches on first use.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(cycle(), "");
  const size_t before = mvl_test::heap_in_use();
  if (before == 0) GTEST_SKIP() << "the heap cannot be measured here";
  for (int i = 0; i < 20; ++i) ASSERT_EQ(cycle(), "") << "cycle " << i;
  const size_t after = mvl_test::heap_in_use();
  // A leaked renderer holds at least its geometry pool and instance buffer
  // (over 200 KB) and its pipelines.
  EXPECT_LT(after, before + (1u << 20)) << "before " << before << " after " << after;
}

}  // namespace
