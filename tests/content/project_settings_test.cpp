// The project settings file: what is written, what is read, what is held.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "content/mvl_project.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::string_literals;

const std::string kHead =
    "morvelan-project-settings 1\n# project settings - shared, belongs in version control\n";
const std::string kHeldComment = "# written by a newer build, kept as found\n";

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    char err[256];
    project_ = mvl_project_create(dir_.path().c_str(), "Game", err, sizeof err);
    ASSERT_NE(project_, nullptr) << err;
    file_ = dir_.file("Game/settings/project.txt");
    mvl_project_settings_default(&s_);
  }
  void TearDown() override { mvl_project_close(project_); }

  int load(const std::string& text) {
    EXPECT_TRUE(mvl_test::write_text(file_, text));
    return mvl_project_settings_load(project_, &s_);
  }
  std::string save() {
    EXPECT_EQ(mvl_project_settings_save(project_, &s_), 0);
    return mvl_test::read_text(file_);
  }

  mvl_test::TempDir dir_;
  mvl_project* project_ = nullptr;
  std::string file_;
  mvl_project_settings s_{};
};

TEST_F(Settings, DefaultsAndWhatDiffers) {
  mvl_project_settings d;
  std::memset(&d, 0x5A, sizeof d);
  ASSERT_EQ(mvl_project_settings_default(&d), &d);
  EXPECT_EQ(d.gravity.x, 0.0f);
  EXPECT_EQ(d.gravity.y, -9.81f);
  EXPECT_EQ(d.tick_hz, 60);
  EXPECT_EQ(d.max_bodies, 8192);
  EXPECT_EQ(d.friction, 0.6f);
  EXPECT_STREQ(d.app_name, "Untitled");
  EXPECT_STREQ(d.default_scene, "scenes/main.morvelan");
  EXPECT_STREQ(d.tags[2], "MainCamera");
  EXPECT_STREQ(d.layers[1], "IgnoreRaycast");
  EXPECT_STREQ(d.tags[4], "");
  EXPECT_EQ(d.app_name[63], '\0');  // every other byte is zero
  EXPECT_EQ(mvl_project_settings_default(nullptr), nullptr);

  EXPECT_EQ(save(), kHead);
  s_.gravity.z = 1.0f;
  s_.tick_hz = 120;
  s_.max_bodies = 16;
  s_.physics_backend = 1;
  s_.friction = 0.25f;
  s_.restitution = 0.5f;
  std::strcpy(s_.app_name, "My\tGame ");
  std::strcpy(s_.default_scene, "levels/a.morvelan");
  std::strcpy(s_.tags[3], "Enemy");
  std::strcpy(s_.layers[15], "Top");
  EXPECT_EQ(save(), kHead +
                        "gravity 0 -9.81 1\ntick-hz 120\nmax-bodies 16\nphysics-backend 1\nfriction 0.25\n"
                        "restitution 0.5\napp-name My Game\ndefault-scene levels/a.morvelan\ntag 3 Enemy\n"
                        "layer 15 Top\n");
}

TEST_F(Settings, SaveComparesWholeFieldsAndNaN) {
  s_.gravity.x = NAN;
  EXPECT_EQ(save().substr(kHead.size(), 12), "gravity nan ");
  mvl_project_settings_default(&s_);
  // Same text, different bytes after the terminator: the field differs.
  s_.app_name[20] = 'x';
  EXPECT_EQ(save(), kHead + "app-name Untitled\n");
  mvl_project_settings_default(&s_);
  s_.tags[0][0] = '\0';
  EXPECT_EQ(save(), kHead + "tag 0 \n");
  ASSERT_EQ(mvl_project_settings_load(project_, &s_), 0);
  EXPECT_STREQ(s_.tags[0], "");
  EXPECT_STREQ(s_.tags[1], "Player");
}

TEST_F(Settings, LoadValues) {
  struct Case {
    std::string line;
    std::function<bool(const mvl_project_settings&)> holds;
  } cases[] = {
      {"gravity 1 2", [](auto& s) { return s.gravity.x == 1 && s.gravity.y == 2 && s.gravity.z == 0; }},
      {"gravity 1 nan 3", [](auto& s) { return s.gravity.x == 1 && s.gravity.y == -9.81f && s.gravity.z == 0; }},
      {"gravity\t-1 -2 -3 -4", [](auto& s) { return s.gravity.x == -1 && s.gravity.z == -3; }},
      {"friction 4e38", [](auto& s) { return s.friction == 0.6f; }},
      {"friction 3.45e38", [](auto& s) { return s.friction == 0.6f; }},
      {"friction 0.125", [](auto& s) { return s.friction == 0.125f; }},
      {"restitution 1", [](auto& s) { return s.restitution == 1.0f; }},
      {"tick-hz x", [](auto& s) { return s.tick_hz == 60; }},
      {"tick-hz 120", [](auto& s) { return s.tick_hz == 120; }},
      {"max-bodies 99999999999", [](auto& s) { return s.max_bodies == 2147483647; }},
      {"max-bodies -5", [](auto& s) { return s.max_bodies == -5; }},
      {"physics-backend 2", [](auto& s) { return s.physics_backend == 2; }},
      {"app-name   Space Game \t\r", [](auto& s) { return std::string(s.app_name) == "Space Game"; }},
      {"app-name", [](auto& s) { return std::string(s.app_name).empty(); }},
      {"app-name " + std::string(80, 'n'), [](auto& s) { return std::string(s.app_name) == std::string(63, 'n'); }},
      {"default-scene " + std::string(200, 's'),
       [](auto& s) { return std::string(s.default_scene) == std::string(127, 's'); }},
      {"tag 3 Enemy", [](auto& s) { return std::string(s.tags[3]) == "Enemy"; }},
      {"tag 5 " + std::string(40, 't'), [](auto& s) { return std::string(s.tags[5]) == std::string(31, 't'); }},
      {"layer 4 Glass", [](auto& s) { return std::string(s.layers[4]) == "Glass"; }},
      {"Tick-hz 5", [](auto& s) { return s.tick_hz == 60; }},  // keys match case-sensitively
      {"tick-hz 5\ntick-hz 7", [](auto& s) { return s.tick_hz == 7; }},
      {"  \t# tick-hz 5", [](auto& s) { return s.tick_hz == 60; }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load("morvelan-project-settings 1\n" + c.line + "\n"), 0) << c.line;
    EXPECT_TRUE(c.holds(s_)) << c.line;
  }
}

TEST_F(Settings, UnknownLinesAreHeldByteForByte) {
  const std::string long_line = "future-table " + std::string(600, 'v');
  const std::string with_nul = "future-blob a\0b"s;
  const std::string held = "tag 16 Boss\ntag -1 Boss\nsolver-iterations 8\r\n" + long_line + "\n" + with_nul + "\n";
  ASSERT_EQ(load("morvelan-project-settings 1\r\ntag\ntag x\n# a comment\n" + held + "tick-hz 30\r\n"), 0);
  EXPECT_EQ(s_.tick_hz, 30);
  const std::string written = save();
  EXPECT_EQ(written, kHead + "tick-hz 30\n" + kHeldComment + held);
  // Loading what was written holds the same lines once, not the comment.
  ASSERT_EQ(mvl_project_settings_load(project_, &s_), 0);
  EXPECT_EQ(save(), written);
  // Every load replaces the held lines.
  ASSERT_EQ(load("morvelan-project-settings 1\n"), 0);
  EXPECT_EQ(save(), kHead);
}

TEST_F(Settings, FileRefusalsAndMissingFile) {
  struct Case {
    std::string text;
    int result;
  } cases[] = {
      {"# first a comment\n\n  morvelan-project-settings 1\ntick-hz 30\n", 0},
      {"morvelan-project-settings", 0},
      {"morvelan-scene 1\ntick-hz 30\n", -3},
      {"morvelan-project-settings-x 1\n", -3},
      {"", -3},
      {"\n\n", -3},
      {"# only\n  # comments\n\r\n", -3},
      {"\0morvelan-project-settings 1\n"s, -3},
  };
  for (const Case& c : cases) {
    s_.tick_hz = 1;
    EXPECT_EQ(load(c.text), c.result) << c.text;
    EXPECT_EQ(s_.tick_hz, c.result == 0 && c.text.find("tick-hz") != std::string::npos ? 30 : 60) << c.text;
  }
  std::filesystem::remove(file_);
  s_.tick_hz = 1;
  EXPECT_EQ(mvl_project_settings_load(project_, &s_), 0);
  EXPECT_EQ(s_.tick_hz, 60);
  // A folder in the file's place reads as a missing file.
  std::filesystem::create_directory(file_);
  EXPECT_EQ(mvl_project_settings_load(project_, &s_), 0);
  EXPECT_EQ(mvl_project_settings_save(project_, &s_), -3);
}

// A settings file that is there but cannot be read fails the load with its
// reason, and the load replaces nothing: a 69 MB file was read as missing,
// the defaults came back as a success, and the next save wrote 84 bytes
// over every held line. The record holds the defaults; the file is left
// whole until a save is asked for.
TEST_F(Settings, AFileThatCannotBeReadFailsTheLoadAndStaysWhole) {
  namespace fs = std::filesystem;
  const std::string head = kHead + "solver-iterations 8\n";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;
  };
  bool made = true;  // the link, where the system makes them
  const Case cases[] = {
      {"69 MB", [&] { ASSERT_TRUE(mvl_test::write_text(file_, head)); fs::resize_file(file_, 69000000); },
       "too large to read (over 64 MiB)"},
      {"no permission", [&] { ASSERT_TRUE(mvl_test::write_text(file_, head)); fs::permissions(file_, fs::perms::none); },
       "cannot be opened"},
      {"dangling link", [&] { made = mvl_test::make_symlink("elsewhere.txt", file_); }, "cannot be opened"},
  };
  // A file left without permissions is read-only on a system that knows
  // no more than that, and a read-only file cannot be removed there.
  const auto clear = [&] {
    std::error_code ignored;
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write, ignored);
    fs::remove(file_, ignored);
  };
  for (const Case& c : cases) {
    clear();
    c.make();
    if (!made) continue;
    if (std::string(c.name) == "no permission" && mvl_test::read_text(file_) == head) continue;  // run as root
    const auto before = fs::symlink_status(file_);
    const uint64_t size = before.type() == fs::file_type::regular ? fs::file_size(file_) : 0;
    s_.tick_hz = 1;
    EXPECT_EQ(mvl_project_settings_load(project_, &s_), -3) << c.name;
    EXPECT_EQ(mvl_project_settings_error(project_), file_ + ": " + c.reason) << c.name;
    EXPECT_EQ(s_.tick_hz, 60) << c.name;
    EXPECT_EQ(fs::symlink_status(file_).type(), before.type()) << c.name;
    if (size) {
      EXPECT_EQ(fs::file_size(file_), size) << c.name;
    }
  }
  // Once readable, the load succeeds and says nothing; the held line is back.
  clear();
  EXPECT_EQ(load(head), 0);
  EXPECT_STREQ(mvl_project_settings_error(project_), "");
  EXPECT_EQ(save(), head.substr(0, kHead.size()) + kHeldComment + "solver-iterations 8\n");
  EXPECT_STREQ(mvl_project_settings_error(nullptr), "");
  // Empty and foreign files fail as before, now with their reason.
  EXPECT_EQ(load(""), -3);
  EXPECT_EQ(mvl_project_settings_error(project_), file_ + ": no setting in it");
  EXPECT_EQ(load("morvelan-scene 1\n"), -3);
  EXPECT_EQ(mvl_project_settings_error(project_), file_ + ": not a morvelan-project-settings file");
}

TEST_F(Settings, SaveRefusals) {
  EXPECT_EQ(mvl_project_settings_save(nullptr, &s_), -1);
  EXPECT_EQ(mvl_project_settings_save(project_, nullptr), -1);
  EXPECT_EQ(mvl_project_settings_load(nullptr, &s_), -1);
  EXPECT_EQ(mvl_project_settings_load(project_, nullptr), -1);
  // The settings folder cannot be made again: a file is in its place.
  std::filesystem::remove_all(dir_.file("Game/settings"));
  ASSERT_TRUE(mvl_test::write_text(dir_.file("Game/settings"), ""));
  EXPECT_EQ(mvl_project_settings_save(project_, &s_), -3);
  // Saving makes a missing settings folder.
  std::filesystem::remove(dir_.file("Game/settings"));
  EXPECT_EQ(mvl_project_settings_save(project_, &s_), 0);
  EXPECT_EQ(mvl_test::read_text(file_), kHead);
}

}  // namespace
