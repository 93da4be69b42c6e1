// Project folders: create with rollback, open, list, names and path helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "content/mvl_project.h"
#include "content/project_internal.h"
#include "platform/mvl_fs.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Every entry under `root`, relative, sorted ("a/", "a/f").
std::vector<std::string> tree(const std::string& root) {
  // Directory iteration has no fixed order, so the list is sorted before it is returned. Folders
  // get a trailing slash, which lets a test tell a folder from a file of the same name.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // generic_string writes forward slashes on Windows too, so the expected lists hold on each
    // platform.
    std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_directory()) rel += '/';
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Each test gets its own temporary folder, and projects are made inside it. The fixture does not
// keep the projects it hands out, so a test that gets a non-null one closes it itself.
class Project : public ::testing::Test {
 protected:
  std::string p() const { return dir_.path(); }
  std::string at(const std::string& rel) const { return dir_.file(rel); }
  mvl_project* create(const char* name, std::string* error = nullptr) {
    char err[256];
    // Filled with a non-zero byte, so the empty message expected after a success can only come
    // from the call writing a terminator itself. The copy into *error relies on that terminator.
    std::memset(err, 'x', sizeof err);
    mvl_project* project = mvl_project_create(p().c_str(), name, err, sizeof err);
    if (error) *error = err;
    return project;
  }
  mvl_test::TempDir dir_;
};

// Comparing the whole tree, not just the wanted files, means that a stray entry such as a leftover
// temporary file fails the test too.
TEST_F(Project, CreateMakesExactlyTheLayout) {
  std::string err;
  mvl_project* project = create("Game", &err);
  ASSERT_NE(project, nullptr) << err;
  EXPECT_EQ(err, "");
  const std::string root = at("Game");
  EXPECT_EQ(tree(root), (std::vector<std::string>{".gitignore", "assets/", "cache/", "project.morvelan", "scenes/",
                                                  "scenes/main.morvelan", "settings/", "settings/project.txt"}));
  EXPECT_STREQ(mvl_project_path(project), root.c_str());
  EXPECT_STREQ(mvl_project_name(project), "Game");
  // One side here is a std::string, so EXPECT_EQ compares text. The two lines above compare two C
  // strings and need EXPECT_STREQ, since EXPECT_EQ would compare pointers.
  EXPECT_EQ(mvl_project_scene_path(project), root + "/scenes/main.morvelan");
  EXPECT_EQ(mvl_project_asset_dir(project), root + "/assets");
  EXPECT_EQ(mvl_project_cache_dir(project), root + "/cache");
  mvl_project_close(project);

  const std::string marker = mvl_test::read_text(root + "/project.morvelan");
  const std::string head = "morvelan-project 1\nname Game\nengine 0.2.0\ncreated ";
  // This has to stop the test on failure: the substr below throws when the marker is shorter than
  // the expected head.
  ASSERT_EQ(marker.compare(0, head.size(), head), 0) << marker;
  const std::string created = marker.substr(head.size());
  // 21 is ten characters of date, the T, eight of time, the Z and the line end.
  ASSERT_EQ(created.size(), 21u) << created;
  EXPECT_EQ(created.back(), '\n');
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  ASSERT_EQ(std::sscanf(created.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &y, &mo, &d, &h, &mi, &s), 6) << created;
  using namespace std::chrono;
  // The fields are read as UTC. A stamp written in local time would be off by the zone's offset
  // and fall outside the one-minute window below.
  const sys_seconds when = sys_days(year(y) / month(unsigned(mo)) / day(unsigned(d))) + hours(h) + minutes(mi) +
                           seconds(s);
  // The stamp has whole seconds, so the clock is cut down the same way. Created at 12:00:00.9 and
  // checked at 12:00:01.1 gives an age of 1, and a check within the same second gives 0, not a
  // fraction.
  const auto age = floor<seconds>(system_clock::now()) - when;
  EXPECT_GE(age.count(), 0);
  EXPECT_LT(age.count(), 60);

  EXPECT_EQ(mvl_test::read_text(root + "/settings/project.txt"),
            "morvelan-project-settings 1\n# project settings - shared, belongs in version control\napp-name Game\n");
  EXPECT_EQ(mvl_test::read_text(root + "/scenes/main.morvelan"), "morvelan-scene 1\n");
  const std::string gitignore = mvl_test::read_text(root + "/.gitignore");
  EXPECT_EQ(gitignore, "# derived data, safe to delete at any time\ncache/\n");
  // The size matters to FailedMarkerKeepsAdoptedFilesAndRemovesOnlyNewOnes, whose limit of 64
  // bytes must let this file through.
  EXPECT_EQ(gitignore.size(), 50u);

  // The marker from the first call is what refuses the second. A folder of that name without a
  // marker is adopted instead, as CreateAdoptsAFolderWithoutMarker shows.
  EXPECT_EQ(create("Game", &err), nullptr);
  EXPECT_EQ(err, "there is already a project at '" + root + "'");
}

TEST_F(Project, CreateRefusals) {
  char err[256];
  EXPECT_EQ(mvl_project_create(nullptr, "Game", err, sizeof err), nullptr);
  EXPECT_STREQ(err, "no directory to create the project in");
  EXPECT_EQ(mvl_project_create("", "Game", err, sizeof err), nullptr);
  EXPECT_STREQ(err, "no directory to create the project in");
  EXPECT_EQ(mvl_project_create(p().c_str(), "a/b", err, sizeof err), nullptr);
  EXPECT_STREQ(err, "'a/b' is not a usable project name - letters, digits, spaces, - and _ only");
  EXPECT_EQ(mvl_project_create(p().c_str(), nullptr, err, sizeof err), nullptr);
  // A null name is reported like an empty one, with nothing between the quotes.
  EXPECT_STREQ(err, "'' is not a usable project name - letters, digits, spaces, - and _ only");
  // No buffer: the refusal still comes back.
  EXPECT_EQ(mvl_project_create(p().c_str(), "CON", nullptr, 0), nullptr);

  // A parent that cannot be made: a file is in the way.
  ASSERT_TRUE(mvl_test::write_text(at("file"), "x"));
  // The path runs through a regular file, so no folder can be made below it. The message names the
  // whole parent path, not the part that is in the way.
  const std::string parent = at("file") + "/sub";
  EXPECT_EQ(mvl_project_create(parent.c_str(), "Game", err, sizeof err), nullptr);
  EXPECT_EQ(std::string(err), "cannot create '" + parent + "'");
  // A root that is a file.
  ASSERT_TRUE(mvl_test::write_text(at("Taken"), "x"));
  EXPECT_EQ(mvl_project_create(p().c_str(), "Taken", err, sizeof err), nullptr);
  EXPECT_EQ(std::string(err), "cannot create '" + at("Taken") + "'");
  // A subfolder that is a file: what the call made goes again.
  ASSERT_TRUE(fs::create_directory(at("Half")));
  ASSERT_TRUE(mvl_test::write_text(at("Half/settings"), "x"));
  EXPECT_EQ(mvl_project_create(p().c_str(), "Half", err, sizeof err), nullptr);
  EXPECT_EQ(std::string(err), "cannot create '" + at("Half/settings") + "'");
  // There is no trailing slash, so the entry is still the file put there. Half itself stays
  // because it was there before the call.
  EXPECT_EQ(tree(at("Half")), (std::vector<std::string>{"settings"}));
}

TEST_F(Project, CreateMakesMissingParentsAndKeepsThem) {
  // The backslash counts as a separator on each system, also where the file system would take it
  // as part of a name. The check for deep/er/still below proves the split, while the reported path
  // keeps the backslash as given and loses only its trailing separator.
  const std::string parent = at("deep\\er/still/");
  char err[256];
  mvl_project* project = mvl_project_create(parent.c_str(), "G", err, sizeof err);
  ASSERT_NE(project, nullptr) << err;
  EXPECT_EQ(std::string(mvl_project_path(project)), at("deep\\er/still") + "/G");
  EXPECT_TRUE(fs::is_regular_file(at("deep/er/still/G/project.morvelan")));
  mvl_project_close(project);
}

// Without project.morvelan the folder is not yet a project, so create fills in what is missing and
// leaves the files it finds as they are. The adopted settings do not even gain an app-name line.
TEST_F(Project, CreateAdoptsAFolderWithoutMarker) {
  ASSERT_TRUE(fs::create_directories(at("Game/settings")));
  ASSERT_TRUE(fs::create_directories(at("Game/scenes")));
  const std::string settings = "morvelan-project-settings 1\ntick-hz 30\nfuture-key 1\n";
  ASSERT_TRUE(mvl_test::write_text(at("Game/settings/project.txt"), settings));
  ASSERT_TRUE(mvl_test::write_text(at("Game/scenes/main.morvelan"), "morvelan-scene 1\nnext-id 5\n"));
  ASSERT_TRUE(mvl_test::write_text(at("Game/.gitignore"), "mine\n"));
  ASSERT_TRUE(mvl_test::write_text(at("Game/notes.txt"), "keep"));

  std::string err;
  mvl_project* project = create("Game", &err);
  ASSERT_NE(project, nullptr) << err;
  EXPECT_EQ(mvl_test::read_text(at("Game/settings/project.txt")), settings);
  EXPECT_EQ(mvl_test::read_text(at("Game/scenes/main.morvelan")), "morvelan-scene 1\nnext-id 5\n");
  EXPECT_EQ(mvl_test::read_text(at("Game/.gitignore")), "mine\n");
  EXPECT_EQ(mvl_test::read_text(at("Game/notes.txt")), "keep");
  // The adopted settings and their held line are the project's.
  mvl_project_settings s;
  ASSERT_EQ(mvl_project_settings_load(project, &s), 0);
  EXPECT_EQ(s.tick_hz, 30);
  ASSERT_EQ(mvl_project_settings_save(project, &s), 0);
  // The settings reader does not know future-key, so the line survives the save only because the
  // load held it. The line ends on both sides of the search text make sure that the whole line is
  // matched.
  EXPECT_NE(mvl_test::read_text(at("Game/settings/project.txt")).find("\nfuture-key 1\n"), std::string::npos);
  mvl_project_close(project);
}

// A folder where the atomic replace puts its temporary file makes the marker
// unwritable; everything the call made goes again, the parent folder stays.
TEST_F(Project, MarkerFailureRollsBackWhatTheCallMade) {
  // This also makes Game itself, so the rollback has to leave both folders in place.
  ASSERT_TRUE(fs::create_directories(at("Game/project.morvelan.tmp")));
  // The case needs the replace's fixed temporary name; a replace that picks
  // another name is not stopped by the folder (the next test covers rollback
  // for any replace).
  ASSERT_TRUE(fs::create_directories(at("probe.tmp")));
  // The probe lies beside Game, not in it, so it does not show up in the tree compared below. A
  // write that succeeds here proves that the replace found another name.
  if (mvl::platform::write_file_atomic(at("probe").c_str(), "x", 1)) GTEST_SKIP() << "temporary name is not fixed";

  std::string err;
  EXPECT_EQ(create("Game", &err), nullptr);
  EXPECT_EQ(err, "cannot write '" + at("Game/project.morvelan") + "'");
  EXPECT_EQ(tree(at("Game")), (std::vector<std::string>{"project.morvelan.tmp/"}));
}

TEST_F(Project, FailedMarkerKeepsAdoptedFilesAndRemovesOnlyNewOnes) {
  if (!mvl_test::FileSizeLimit::available()) GTEST_SKIP() << "no file size limit on this system";
  ASSERT_TRUE(fs::create_directories(at("Game/settings")));
  ASSERT_TRUE(mvl_test::write_text(at("Game/settings/project.txt"), "morvelan-project-settings 1\ntick-hz 30\n"));
  std::string err;
  {
    // The start scene (17 bytes) and .gitignore (50) fit; the marker does not.
    mvl_test::FileSizeLimit limit(64);
    // The marker takes 71 bytes: 19 for its header, 10 for the name, 13 for the engine and 29 for
    // the created line. The settings file is already there and is not written again, so the marker
    // is the first write over the limit. The limit object lives only inside these braces.
    EXPECT_EQ(create("Game", &err), nullptr);
  }
  EXPECT_EQ(err, "cannot write '" + at("Game/project.morvelan") + "'");
  // The start scene, .gitignore and the new folders are gone, while the settings folder and file
  // from before the call remain.
  EXPECT_EQ(tree(at("Game")), (std::vector<std::string>{"settings/", "settings/project.txt"}));
  EXPECT_EQ(mvl_test::read_text(at("Game/settings/project.txt")), "morvelan-project-settings 1\ntick-hz 30\n");
}

TEST_F(Project, FailedSettingsRemovesTheWholeNewProject) {
  if (!mvl_test::FileSizeLimit::available()) GTEST_SKIP() << "no file size limit on this system";
  std::string err;
  {
    mvl_test::FileSizeLimit limit(64);  // the settings file needs 98 bytes
    EXPECT_EQ(create("Game", &err), nullptr);
  }
  EXPECT_EQ(err, "cannot write '" + at("Game/settings/project.txt") + "'");
  // Game did not exist before the call, so the rollback takes the root folder as well. In the two
  // tests above it was there already and stays.
  EXPECT_FALSE(fs::exists(at("Game")));
  EXPECT_TRUE(fs::is_directory(p()));
}

TEST_F(Project, OpenNamesAndRefusals) {
  mvl_project* created = create("Game");
  ASSERT_NE(created, nullptr);
  mvl_project_close(created);
  const std::string root = at("Game");
  // Trailing separators of either kind are dropped, so all four spellings must report the same
  // project path.
  for (const std::string& path : {root, root + "/", root + "//", root + "\\"}) {
    // Starts non-empty, so the empty string expected after a success shows that the call cleared
    // it.
    char err[256] = "x";
    mvl_project* project = mvl_project_open(path.c_str(), err, sizeof err);
    ASSERT_NE(project, nullptr) << path << ": " << err;
    EXPECT_STREQ(err, "");
    EXPECT_EQ(mvl_project_path(project), root) << path;
    EXPECT_STREQ(mvl_project_name(project), "Game");
    EXPECT_EQ(mvl_project_scene_path(project), root + "/scenes/main.morvelan");
    mvl_project_close(project);
  }

  // The marker's first name line names the project; trailing blanks go.
  ASSERT_TRUE(mvl_test::write_text(root + "/project.morvelan",
                                   "morvelan-project 1\n# name Comment\nname My Game   \r\nname Second\n"));
  // remove deletes a folder only while it is empty, which cache/ still is here.
  fs::remove(root + "/cache");
  mvl_project* project = mvl_project_open(root.c_str(), nullptr, 0);
  ASSERT_NE(project, nullptr);
  // The commented name is skipped, the first real one wins over "name Second", and the cut at the
  // end takes the carriage return along with the blanks.
  EXPECT_STREQ(mvl_project_name(project), "My Game");
  EXPECT_TRUE(fs::is_directory(root + "/cache"));  // made again when missing
  mvl_project_close(project);
  // An empty name line keeps the folder's name.
  ASSERT_TRUE(mvl_test::write_text(root + "/project.morvelan", "name   \n"));
  project = mvl_project_open(root.c_str(), nullptr, 0);
  // This marker lacks its header line as well, and the project still opens.
  EXPECT_STREQ(mvl_project_name(project), "Game");
  mvl_project_close(project);

  char err[256];
  EXPECT_EQ(mvl_project_open(nullptr, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "no project path given");
  EXPECT_EQ(mvl_project_open("", err, sizeof err), nullptr);
  EXPECT_STREQ(err, "no project path given");
  EXPECT_EQ(mvl_project_open(at("none/").c_str(), err, sizeof err), nullptr);
  // The message shows the path after its trailing slash was dropped.
  EXPECT_EQ(std::string(err), "'" + at("none") + "' is not a directory");
  ASSERT_TRUE(mvl_test::write_text(at("file"), "x"));
  EXPECT_EQ(mvl_project_open(at("file").c_str(), err, sizeof err), nullptr);
  EXPECT_EQ(std::string(err), "'" + at("file") + "' is not a directory");
  // The marker does not make a project: the three folders do.
  fs::remove_all(root + "/settings");
  // The marker, assets/ and scenes/ are all still there, so the loss of one required folder is
  // enough for the refusal.
  EXPECT_EQ(mvl_project_open(root.c_str(), err, sizeof err), nullptr);
  EXPECT_EQ(std::string(err), "'" + root + "' is not a morvelan project - it needs assets/, scenes/ and settings/");
  EXPECT_EQ(mvl_project_is_valid(root.c_str()), 0);
}

TEST_F(Project, IsValidNeedsTheThreeFolders) {
  for (const char* sub : {"assets", "scenes", "settings"}) ASSERT_TRUE(fs::create_directories(at(std::string("G/") + sub)));
  EXPECT_EQ(mvl_project_is_valid(at("G").c_str()), 1);
  // The parent holds a project but is none itself: only the folders directly below the given path
  // count.
  EXPECT_EQ(mvl_project_is_valid(p().c_str()), 0);
  EXPECT_EQ(mvl_project_is_valid(nullptr), 0);
  EXPECT_EQ(mvl_project_is_valid(""), 0);
  fs::remove(at("G/scenes"));
  ASSERT_TRUE(mvl_test::write_text(at("G/scenes"), ""));
  // The name scenes exists again, but as a file, and that does not count.
  EXPECT_EQ(mvl_project_is_valid(at("G").c_str()), 0);
}

TEST(ProjectName, Validity) {
  // The longest name taken has 63 characters. The settings keep 63 characters of app-name too, so
  // a valid project name is not cut there. The table stores only pointers, so these strings must
  // outlive it.
  const std::string n63(63, 'a'), n64(64, 'a');
  // The device names that Windows reserves are refused in any case, but only as the whole name:
  // Con and lpt9 fail, while Console, COM10 and lpt0 pass. The last entry is a letter outside
  // ASCII, encoded as UTF-8.
  struct Case {
    const char* name;
    int valid;
  } cases[] = {
      {n63.c_str(), 1}, {n64.c_str(), 0}, {"", 0},       {" a", 0},        {"a ", 0},    {"a b", 1},
      {"a-b_C9", 1},    {"a.b", 0},       {"a/b", 0},    {"a\\b", 0},      {"a\tb", 0},  {"lpt9", 0},
      {"Con", 0},       {"nul", 0},       {"COM1", 0},   {"lpt0", 1},      {"Console", 1}, {"COM10", 1},
      {"CON ", 0},      {"\xC3\xA9", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(mvl_project_name_valid(c.name), c.valid) << "'" << c.name << "'";
  EXPECT_EQ(mvl_project_name_valid(nullptr), 0);
}

TEST(ProjectPaths, TrimSepAndJoin) {
  using mvl::project::join;
  using mvl::project::trim_sep;
  // Trailing separators go, except that a root keeps one. "C:" without it would mean the current
  // folder of that drive, and "/" would become an empty path.
  struct Trim {
    const char* in;
    const char* out;
  } trims[] = {{"a/b//", "a/b"}, {"a\\b\\/", "a\\b"}, {"C:\\", "C:\\"}, {"C:/", "C:/"}, {"C:\\\\", "C:\\"},
               {"/", "/"},       {"//", "/"},         {"\\", "\\"},     {"a", "a"},     {"", ""}};
  for (const Trim& t : trims) EXPECT_EQ(trim_sep(t.in), t.out) << t.in;
  EXPECT_EQ(trim_sep(nullptr), "");

  // A slash is added only between two non-empty parts, and only if the left one does not already
  // end in a separator. An empty left side must give "x", since "/x" would be an absolute path.
  struct Join {
    const char* a;
    const char* b;
    const char* out;
  } joins[] = {{"C:\\", "x", "C:\\x"}, {"a", "x", "a/x"}, {"a/", "x", "a/x"}, {"", "x", "x"}, {"a", "", "a"}, {"", "", ""}};
  for (const Join& j : joins) EXPECT_EQ(join(j.a, j.b), j.out) << j.a << " + " << j.b;
}

TEST(ProjectPaths, MakeDirs) {
  mvl_test::TempDir dir;
  using mvl::project::make_dir;
  using mvl::project::make_dirs;
  // Both separators, a doubled one and a trailing one in a single path: the empty parts between
  // them are passed over.
  EXPECT_TRUE(make_dirs(dir.path() + "/a\\b//c/"));
  EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
  EXPECT_TRUE(make_dirs(dir.path() + "/a/b"));  // already there
  EXPECT_TRUE(make_dir(dir.file("a")));
  EXPECT_FALSE(make_dirs(""));
  EXPECT_FALSE(make_dir(""));
  ASSERT_TRUE(mvl_test::write_text(dir.file("f"), ""));
  EXPECT_FALSE(make_dir(dir.file("f")));
  EXPECT_FALSE(make_dirs(dir.file("f/g")));
  // The root has no folder to make and counts as there, unlike the empty path above.
  EXPECT_TRUE(make_dirs("/"));
}

TEST_F(Project, ListSortsFullPathsAndCutsSlots) {
  // Made in an order that differs from the sorted one, so the order of creation cannot pass for
  // sorting.
  for (const char* name : {"c", "B", "a"}) {
    for (const char* sub : {"assets", "scenes", "settings"}) {
      ASSERT_TRUE(fs::create_directories(at(std::string(name) + "/" + sub)));
    }
  }
  // Neither this folder, which lacks two of the three subfolders, nor the plain file below may be
  // listed.
  ASSERT_TRUE(fs::create_directories(at("not-a-project/assets")));
  ASSERT_TRUE(mvl_test::write_text(at("file"), ""));

  // Without a buffer the call only counts, whatever the two limits say.
  EXPECT_EQ(mvl_project_list(p().c_str(), nullptr, 10, 64), 3);
  EXPECT_EQ(mvl_project_list((p() + "/").c_str(), nullptr, 0, 0), 3);
  EXPECT_EQ(mvl_project_list(nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(mvl_project_list("", nullptr, 0, 0), 0);
  EXPECT_EQ(mvl_project_list(at("missing").c_str(), nullptr, 0, 0), 0);

  std::vector<char> slots(3 * 512, 'x');
  // With a buffer the result is the number of slots written, so it is 2 here although there are
  // three projects.
  ASSERT_EQ(mvl_project_list(p().c_str(), slots.data(), 2, 512), 2);
  EXPECT_EQ(std::string(slots.data()), at("B"));  // upper case sorts first
  EXPECT_EQ(std::string(slots.data() + 512), at("a"));
  EXPECT_EQ(slots[511], '\0');  // the slot is zero-filled
  EXPECT_EQ(slots[1024], 'x');  // the third slot is not touched
  // A slot shorter than the path gets slot size - 1 bytes of it.
  const size_t cut = p().size() / 2;
  // The slots now lie cut + 1 bytes apart. With a 20-byte folder path, cut is 10 and each slot of
  // 11 bytes holds 10 bytes of path and a terminator.
  ASSERT_EQ(mvl_project_list(p().c_str(), slots.data(), 3, cut + 1), 3);
  EXPECT_EQ(std::string(slots.data(), cut), at("B").substr(0, cut));
  EXPECT_EQ(slots[cut], '\0');
  // Zero slots count like a missing buffer, so the result is the total again.
  EXPECT_EQ(mvl_project_list(p().c_str(), slots.data(), 0, 64), 3);
}

TEST_F(Project, StartSceneResolvesOnSave) {
  mvl_project* project = create("Game");
  ASSERT_NE(project, nullptr);
  const std::string root = at("Game");
  mvl_project_settings s;
  mvl_project_settings_default(&s);
  // A relative scene is put below the project root. A drive, a slash or a backslash at the front
  // marks a full path, which is taken as written. The empty entry comes last, so its fallback
  // cannot be the value left over from create.
  struct Case {
    const char* scene;
    std::string expected;
  } cases[] = {
      {"levels/one.morvelan", root + "/levels/one.morvelan"},
      {"D:/levels/one.morvelan", "D:/levels/one.morvelan"},
      {"/abs/one.morvelan", "/abs/one.morvelan"},
      {"\\abs\\one.morvelan", "\\abs\\one.morvelan"},
      {"", root + "/scenes/main.morvelan"},
  };
  for (const Case& c : cases) {
    std::strcpy(s.default_scene, c.scene);
    ASSERT_EQ(mvl_project_settings_save(project, &s), 0);
    EXPECT_EQ(mvl_project_scene_path(project), c.expected) << c.scene;
  }
  // Loading does not move the start scene; opening resolves it.
  std::strcpy(s.default_scene, "levels/two.morvelan");
  ASSERT_EQ(mvl_project_settings_save(project, &s), 0);
  ASSERT_TRUE(mvl_test::write_text(root + "/settings/project.txt", "morvelan-project-settings 1\ndefault-scene x.morvelan\n"));
  ASSERT_EQ(mvl_project_settings_load(project, &s), 0);
  // The load changed the settings record to x.morvelan, but the project still answers with the
  // scene of the last save.
  EXPECT_EQ(mvl_project_scene_path(project), root + "/levels/two.morvelan");
  mvl_project_close(project);
  project = mvl_project_open(root.c_str(), nullptr, 0);
  EXPECT_EQ(mvl_project_scene_path(project), root + "/x.morvelan");
  mvl_project_close(project);
}

TEST(ProjectNull, AccessorsAndClose) {
  // EXPECT_EQ compares the pointers here, as intended: the answer for no project is null, not an
  // empty string.
  EXPECT_EQ(mvl_project_path(nullptr), nullptr);
  EXPECT_EQ(mvl_project_name(nullptr), nullptr);
  EXPECT_EQ(mvl_project_scene_path(nullptr), nullptr);
  EXPECT_EQ(mvl_project_asset_dir(nullptr), nullptr);
  EXPECT_EQ(mvl_project_cache_dir(nullptr), nullptr);
  // There is no result to check; it is enough that the call returns. The Settings fixture relies
  // on this in its TearDown when create has failed.
  mvl_project_close(nullptr);
}

}  // namespace
