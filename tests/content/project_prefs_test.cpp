// The user's preferences: where the file lives, what is written and read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "content/mvl_project.h"
#include "tests/support/test_support.h"

namespace {

// Opens each file that save() is expected to produce. A record of pure defaults gives these two
// lines and nothing more.
const std::string kHead = "morvelan-prefs 1\n# this machine only - never commit this file\n";

// Every variable the path depends on, cleared; a test sets what it needs.
class Prefs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this, a variable set on the developer's machine could lead a test to the real
    // preferences file and overwrite it.
    for (const char* name : {"MVL_PREFS_DIR", "APPDATA", "XDG_CONFIG_HOME", "HOME", "USERPROFILE"}) {
      env_.set(name, nullptr);
    }
  }
  // Call this before load(), which writes to file_; until then file_ is empty and the library
  // looks elsewhere.
  void use_dir() {
    env_.set("MVL_PREFS_DIR", dir_.path().c_str());
    file_ = dir_.file("prefs.txt");
  }
  // Reads back from file_, not from the path the library chose, so a file saved in the wrong place
  // shows up as wrong text.
  std::string save(const mvl_prefs& p) {
    EXPECT_EQ(mvl_prefs_save(&p), 0);
    return mvl_test::read_text(file_);
  }
  // Hands the library's code back unchecked, because some tests expect a refusal.
  int load(const std::string& text, mvl_prefs* p) {
    EXPECT_TRUE(mvl_test::write_text(file_, text));
    return mvl_prefs_load(p);
  }

  mvl_test::ScopedEnv env_;
  mvl_test::TempDir dir_;
  std::string file_;
};

TEST_F(Prefs, PathFollowsTheEnvironment) {
  const std::string tmp = dir_.path();
  // Named strings, since the cases keep only their c_str() pointers and temporaries would be gone
  // by the time the loop runs.
  const std::string dir_with_backslash = tmp + "/p\\", home = tmp + "/home";
  // XDG_CONFIG_HOME and HOME are POSIX's settings folder; Windows goes from
  // APPDATA straight to USERPROFILE.
  struct Case {
    const char* prefs_dir;
    const char* appdata;
    const char* xdg;
    const char* home;
    const char* profile;
    std::string expected;
    std::string on_windows;  // when it differs
  } cases[] = {
      {dir_with_backslash.c_str(), "A", "/x", "/h", "C:\\Users\\u", tmp + "/p/prefs.txt", ""},
      {nullptr, "C:\\Users\\u\\AppData\\Roaming\\", "/x", "/h", "P", "C:\\Users\\u\\AppData\\Roaming/morvelan/prefs.txt",
       ""},
      {nullptr, nullptr, "/x/cfg/", "/h", "P", "/x/cfg/morvelan/prefs.txt", "P/AppData\\Roaming/morvelan/prefs.txt"},
      {nullptr, nullptr, nullptr, home.c_str(), "P", tmp + "/home/.config/morvelan/prefs.txt",
       "P/AppData\\Roaming/morvelan/prefs.txt"},
      {nullptr, nullptr, "relative", "/h", nullptr, "/h/.config/morvelan/prefs.txt", "./prefs.txt"},
      {nullptr, nullptr, nullptr, nullptr, "C:\\Users\\u", "C:\\Users\\u/AppData\\Roaming/morvelan/prefs.txt", ""},
      {"", "", "", "", "", "./prefs.txt", ""},
      {nullptr, nullptr, nullptr, nullptr, nullptr, "./prefs.txt", ""},
  };
  for (const Case& c : cases) {
    mvl_test::ScopedEnv env;
    env.set("MVL_PREFS_DIR", c.prefs_dir);
    env.set("APPDATA", c.appdata);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    env.set("USERPROFILE", c.profile);
    EXPECT_EQ(mvl_prefs_path(), mvl_test::on_windows() && !c.on_windows.empty() ? c.on_windows : c.expected);
  }
}

TEST_F(Prefs, SaveWritesWhatDiffersAndMakesTheFolder) {
  // Both are set so that the test works on POSIX and on Windows. The folders below do not exist
  // yet, so the save has to make them.
  env_.set("HOME", dir_.path().c_str());
  env_.set("USERPROFILE", dir_.path().c_str());
  file_ = dir_.file(mvl_test::on_windows() ? "AppData/Roaming/morvelan/prefs.txt" : ".config/morvelan/prefs.txt");
  mvl_prefs p;
  // Filled with junk first, so a field that mvl_prefs_default() forgot would be written as a
  // difference and spoil the comparison with kHead.
  std::memset(&p, 0x5A, sizeof p);
  ASSERT_EQ(mvl_prefs_default(&p), &p);
  EXPECT_EQ(p.last_project[255], '\0');
  EXPECT_EQ(mvl_prefs_default(nullptr), nullptr);
  EXPECT_EQ(save(p), kHead);

  p.cam_speed = 12.5f;
  std::strcpy(p.last_project, "C:\\work\\Game");
  // Only the two changed fields follow the head; a value equal to its default gets no line.
  EXPECT_EQ(save(p), kHead + "cam-speed 12.5\nlast-project C:\\work\\Game\n");

  // NaN equals nothing, its default included, so it counts as changed and is written.
  p.ui_scale = NAN;
  p.theme = 2;
  p.gizmo_px = 96;
  p.snap_translate = 0.25f;
  p.snap_rotate = 0;
  p.autosave = -1;
  // A line break inside the value would start a new line in the file, so it becomes a space, and
  // the blanks at both ends are dropped: "a b".
  std::strcpy(p.last_project, " a\nb ");
  EXPECT_EQ(save(p), kHead +
                         "ui-scale nan\ntheme 2\ncam-speed 12.5\ngizmo-px 96\nsnap-translate 0.25\nsnap-rotate 0\n"
                         "autosave -1\nlast-project a b\n");
  EXPECT_EQ(mvl_prefs_save(nullptr), -1);
  EXPECT_EQ(mvl_prefs_load(nullptr), -1);
}

TEST_F(Prefs, LoadReadsKnownKeysOnly) {
  use_dir();
  mvl_prefs p;
  ASSERT_EQ(load("morvelan-prefs 1\nui-scale 1.25\n", &p), 0);
  mvl_prefs d;
  mvl_prefs_default(&d);
  d.ui_scale = 1.25f;
  // Compares the whole record byte for byte, so fields the file does not name must hold exactly
  // what mvl_prefs_default() sets.
  EXPECT_EQ(std::memcmp(&p, &d, sizeof p), 0);

  // A comment may stand before the head line, and CRLF endings are accepted. "theme x" is no
  // number and 4e38 is beyond a float, so both keep their defaults, 0 and 6. The unknown window-x
  // does not fail the load.
  ASSERT_EQ(load("# comment\nmorvelan-prefs 1\r\ntheme x\nautosave 60\ncam-speed 4e38\ngizmo-px 120\n"
                 "snap-translate 0.5\nsnap-rotate 45\nlast-project   C:\\work\\Game  \r\nwindow-x 5\n",
                 &p),
            0);
  EXPECT_EQ(p.theme, 0);
  EXPECT_EQ(p.autosave, 60);
  EXPECT_EQ(p.cam_speed, 6.0f);
  EXPECT_EQ(p.gizmo_px, 120.0f);
  EXPECT_EQ(p.snap_translate, 0.5f);
  EXPECT_EQ(p.snap_rotate, 45.0f);
  EXPECT_STREQ(p.last_project, "C:\\work\\Game");
  // An unknown key does not survive a save.
  EXPECT_EQ(save(p).find("window-x"), std::string::npos);

  ASSERT_EQ(load("morvelan-prefs 1\nlast-project " + std::string(300, 'p') + "\n", &p), 0);
  // 300 bytes are cut to 255, which leaves room for the terminator in the field of 256.
  EXPECT_EQ(std::string(p.last_project), std::string(255, 'p'));
  ASSERT_EQ(load("morvelan-prefs 1\nlast-project\n", &p), 0);
  EXPECT_STREQ(p.last_project, "");
}

TEST_F(Prefs, RefusedAndMissingFiles) {
  use_dir();
  mvl_prefs p;
  for (const char* text : {"", "# only a comment\n\n", "morvelan-project-settings 1\nui-scale 2\n"}) {
    // Set to a value other than the default, so the 1.0 below proves that a refused load still
    // resets the record.
    p.ui_scale = 3;
    EXPECT_EQ(load(text, &p), -3) << text;
    EXPECT_EQ(p.ui_scale, 1.0f);
  }
  std::filesystem::remove(file_);
  p.ui_scale = 3;
  // No file at all is not an error: the load succeeds with the defaults.
  EXPECT_EQ(mvl_prefs_load(&p), 0);
  EXPECT_EQ(p.ui_scale, 1.0f);
}

TEST_F(Prefs, PathTooLongForItsBufferIsRefused) {
  // 511 bytes of path are kept in the buffer; a longer one is never cut and used.
  // Parts of 100 bytes or less: a file name may hold 255.
  const size_t folder_size = 512 - std::strlen("/prefs.txt");
  std::string folder = dir_.path();
  while (folder.size() < folder_size) {
    folder += '/';
    folder += std::string(std::min<size_t>(100, folder_size - folder.size()), 'd');
  }
  // When only one byte was left, the loop ends on a slash; the library would drop it and the path
  // would fit after all.
  if (folder.back() == '/') folder.back() = 'd';
  env_.set("MVL_PREFS_DIR", folder.c_str());
  const std::string full = folder + "/prefs.txt";
  ASSERT_EQ(full.size(), 512u);
  EXPECT_EQ(std::string(mvl_prefs_path()), full.substr(0, 511));
  mvl_prefs p;
  mvl_prefs_default(&p);
  EXPECT_EQ(mvl_prefs_save(&p), -3);
  EXPECT_EQ(mvl_prefs_load(&p), -3);
  // The refusal comes before any folder is made.
  EXPECT_FALSE(std::filesystem::exists(folder));

  // One byte less gives 511, the longest path that is accepted.
  folder.pop_back();
  env_.set("MVL_PREFS_DIR", folder.c_str());
  ASSERT_EQ(std::strlen(mvl_prefs_path()), 511u);
  EXPECT_EQ(mvl_prefs_save(&p), 0);
  EXPECT_EQ(mvl_prefs_load(&p), 0);
}

// A preferences file that is there but cannot be read fails the load with
// its reason (a 69 MB file was read as missing and replaced by the defaults
// at the next save); the record holds the defaults and the file stays whole.
TEST_F(Prefs, AFileThatCannotBeReadFailsTheLoadAndStaysWhole) {
  namespace fs = std::filesystem;
  use_dir();
  ASSERT_TRUE(mvl_test::write_text(file_, kHead + "cam-speed 12.5\n"));
  // 64 MiB is 67108864 bytes, so this is over the limit. Growing the file keeps its good first
  // lines and adds zeros, so only the size can be the reason for the refusal.
  fs::resize_file(file_, 69000000);
  mvl_prefs p;
  p.cam_speed = 1;
  EXPECT_EQ(mvl_prefs_load(&p), -3);
  EXPECT_EQ(mvl_prefs_error(), file_ + ": too large to read (over 64 MiB)");
  EXPECT_EQ(p.cam_speed, 6.0f);
  EXPECT_EQ(fs::file_size(file_), 69000000u);
  fs::remove(file_);
  // The link exists but its target does not, which must not pass for a missing file. Where links
  // cannot be created this part is skipped.
  if (mvl_test::make_symlink("gone.txt", file_)) {
    EXPECT_EQ(mvl_prefs_load(&p), -3);
    EXPECT_EQ(mvl_prefs_error(), file_ + ": cannot be opened");
    EXPECT_TRUE(fs::is_symlink(file_));
  }
  // Foreign files fail with their reason; a readable one or none says nothing.
  fs::remove(file_);
  EXPECT_EQ(load("morvelan-scene 1\n", &p), -3);
  EXPECT_EQ(mvl_prefs_error(), file_ + ": not a morvelan-prefs file");
  EXPECT_EQ(load(kHead + "cam-speed 12.5\n", &p), 0);
  // A successful load clears the message left by the failure before it.
  EXPECT_STREQ(mvl_prefs_error(), "");
  EXPECT_EQ(p.cam_speed, 12.5f);
  fs::remove(file_);
  EXPECT_EQ(mvl_prefs_load(&p), 0);
  EXPECT_STREQ(mvl_prefs_error(), "");
}

TEST_F(Prefs, FolderThatCannotBeMade) {
  ASSERT_TRUE(mvl_test::write_text(dir_.file("file"), ""));
  // "file" is an ordinary file, so no folder can be made below it and the save must report that.
  env_.set("MVL_PREFS_DIR", dir_.file("file/sub").c_str());
  mvl_prefs p;
  mvl_prefs_default(&p);
  EXPECT_EQ(mvl_prefs_save(&p), -3);
}

}  // namespace
