// File status, folders, listings and removal, what lies within a folder, and '\' as a separator.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mvl_fs.h"
#include "tests/support/test_support.h"

namespace {

using mvl::platform::file_status;
using mvl::platform::FileKind;
using mvl::platform::FileStatus;

// One FileStatus serves the whole test, so st is read only after a call that returned true; what a
// failed call leaves in it is not looked at.
TEST(FileStatus, KindsSizesTimesAndLinks) {
  mvl_test::TempDir dir;
  const std::string file = dir.file("f.bin");
  ASSERT_TRUE(mvl_test::write_text(file, "12345"));
  // The time is set after the write, since writing would stamp the file with the current time.
  ASSERT_TRUE(mvl_test::set_mtime(file, 1234567890));

  FileStatus st;
  ASSERT_TRUE(file_status(file.c_str(), &st));
  EXPECT_EQ(st.kind, FileKind::regular);
  EXPECT_EQ(st.size, 5u);
  EXPECT_EQ(st.mtime, 1234567890);

  ASSERT_TRUE(file_status(dir.path().c_str(), &st));
  EXPECT_EQ(st.kind, FileKind::directory);
  // The sign has to survive: -86401 is 1969-12-30T23:59:59 UTC, which an unsigned conversion or a
  // clamp at zero would lose.
  ASSERT_TRUE(mvl_test::set_mtime(file, -86401));  // a day and a second before 1970
  ASSERT_TRUE(file_status(file.c_str(), &st));
  EXPECT_EQ(st.mtime, -86401);

  EXPECT_FALSE(file_status(dir.file("missing").c_str(), &st));
  EXPECT_FALSE(file_status(nullptr, &st));
  EXPECT_FALSE(file_status("", &st));
  EXPECT_FALSE(mvl::platform::path_exists(dir.file("missing").c_str()));

  // Returning here still counts as a pass, because the checks above need no links. The relative
  // name f.bin is resolved from the folder that holds the link, not from the working folder.
  if (!mvl_test::make_symlink("f.bin", dir.file("to_file"))) return;  // no links, no FIFOs on this system
  ASSERT_TRUE(mvl_test::make_symlink("gone", dir.file("dangling")));
  ASSERT_TRUE(mvl_test::make_fifo(dir.file("pipe")));

  // The third argument chooses whether a link at the end of the path is followed: true gives the
  // kind and size of f.bin, false describes the link itself.
  ASSERT_TRUE(file_status(dir.file("to_file").c_str(), &st, true));
  EXPECT_EQ(st.kind, FileKind::regular);
  EXPECT_EQ(st.size, 5u);
  ASSERT_TRUE(file_status(dir.file("to_file").c_str(), &st, false));
  EXPECT_EQ(st.kind, FileKind::link);

  // A dangling link is missing when followed, there when not.
  EXPECT_FALSE(file_status(dir.file("dangling").c_str(), &st, true));
  ASSERT_TRUE(file_status(dir.file("dangling").c_str(), &st, false));
  EXPECT_EQ(st.kind, FileKind::link);
  // path_exists does not follow the link, so a true answer does not mean the path can be opened.
  EXPECT_TRUE(mvl::platform::path_exists(dir.file("dangling").c_str()));
  EXPECT_FALSE(mvl::platform::is_directory(dir.file("dangling").c_str()));

  // Nothing writes to this FIFO, so a status call that opened it for ordinary blocking reading
  // would hang here.
  ASSERT_TRUE(file_status(dir.file("pipe").c_str(), &st));
  EXPECT_EQ(st.kind, FileKind::other);
}

TEST(FileStatus, BackslashSeparatesLikeSlash) {
  mvl_test::TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
  ASSERT_TRUE(mvl_test::write_text(dir.file("sub/a.txt"), "abc"));
  // POSIX allows '\' in a file name. Without translation this path would name one oddly named
  // entry next to the temporary folder, not a.txt inside sub.
  const std::string back = dir.path() + "\\sub\\a.txt";
  FileStatus st;
  ASSERT_TRUE(file_status(back.c_str(), &st));
  EXPECT_EQ(st.kind, FileKind::regular);
  EXPECT_TRUE(mvl::platform::is_regular_file(back.c_str()));
  std::vector<uint8_t> bytes;
  EXPECT_EQ(mvl::platform::read_file(back.c_str(), 100, bytes), mvl::platform::ReadStatus::ok);
  ASSERT_TRUE(mvl::platform::write_file_atomic((dir.path() + "\\sub\\b.txt").c_str(), "xy", 2));
  // Reading back through '/' shows that b.txt landed inside sub; reading through '\' again could
  // also find a file with backslashes in its name.
  EXPECT_EQ(mvl_test::read_text(dir.file("sub/b.txt")), "xy");
  EXPECT_TRUE(mvl::platform::make_folder((dir.path() + "\\sub\\c").c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("sub/c")));
}

TEST(Folders, MakeRemoveAndRemoveFile) {
  mvl_test::TempDir dir;
  const std::string a = dir.file("a");
  EXPECT_TRUE(mvl::platform::make_folder(a.c_str()));
  EXPECT_TRUE(mvl::platform::is_directory(a.c_str()));
  // False covers both a folder that is already there and one that cannot be made, so a caller that
  // accepts an existing folder has to check is_directory as well.
  EXPECT_FALSE(mvl::platform::make_folder(a.c_str()));  // already there
  // Only the last part of the path is created; a missing parent is a failure.
  EXPECT_FALSE(mvl::platform::make_folder(dir.file("no/parent").c_str()));
  EXPECT_FALSE(mvl::platform::make_folder(""));

  ASSERT_TRUE(mvl_test::write_text(a + "/f", "x"));
  // The order matters from here on: the folder is refused while f is in it, and the same call
  // succeeds once remove_file has emptied it.
  EXPECT_FALSE(mvl::platform::remove_folder(a.c_str()));  // not empty
  EXPECT_FALSE(mvl::platform::remove_file(a.c_str()));    // not a file
  EXPECT_TRUE(mvl::platform::remove_file((a + "/f").c_str()));
  EXPECT_FALSE(mvl::platform::remove_file((a + "/f").c_str()));
  EXPECT_TRUE(mvl::platform::remove_folder(a.c_str()));
  EXPECT_FALSE(mvl::platform::path_exists(a.c_str()));

  // Removing a link leaves what it names.
  ASSERT_TRUE(mvl_test::write_text(dir.file("target"), "t"));
  if (mvl_test::make_symlink("target", dir.file("link"))) {
    EXPECT_TRUE(mvl::platform::remove_file(dir.file("link").c_str()));
    EXPECT_EQ(mvl_test::read_text(dir.file("target")), "t");
  }

  ASSERT_TRUE(mvl_test::write_text(dir.file("new"), "new"));
  // The target still holds "t", so this move has something to overwrite. The second move below
  // fails because the first one took its source away.
  EXPECT_TRUE(mvl::platform::move_file_replace(dir.file("new").c_str(), dir.file("target").c_str()));
  EXPECT_EQ(mvl_test::read_text(dir.file("target")), "new");
  EXPECT_FALSE(mvl::platform::path_exists(dir.file("new").c_str()));
  EXPECT_FALSE(mvl::platform::move_file_replace(dir.file("new").c_str(), dir.file("target").c_str()));
}

TEST(Folders, ListingNamesEveryEntryButDotAndDotDot) {
  mvl_test::TempDir dir;
  ASSERT_TRUE(mvl_test::write_text(dir.file("b.txt"), ""));
  ASSERT_TRUE(mvl_test::write_text(dir.file(".hidden"), ""));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
  std::vector<std::string> expected = {".hidden", "b.txt", "sub"};
  // A listing gives names without following them, so a link to nothing is still expected.
  if (mvl_test::make_symlink("nowhere", dir.file("dangling"))) expected.push_back("dangling");
  // A name beyond ASCII comes back as the same UTF-8 bytes.
  const std::string accented = "caf\xC3\xA9 \xE2\x82\xAC.txt";
  // A temporary file left behind by this save would appear as an extra name and fail the
  // comparison below.
  ASSERT_TRUE(mvl::platform::write_file_atomic(dir.file(accented).c_str(), "x", 1));
  expected.push_back(accented);
  // The system lists a folder in no fixed order, so both sides are sorted before they are
  // compared.
  std::sort(expected.begin(), expected.end());
  // The old entry shows that a listing replaces the vector's contents and does not append to them.
  std::vector<std::string> names = {"stale"};
  ASSERT_TRUE(mvl::platform::list_folder(dir.path().c_str(), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  FileStatus st;
  ASSERT_TRUE(file_status(dir.file(accented).c_str(), &st));
  EXPECT_EQ(st.size, 1u);
  EXPECT_TRUE(mvl::platform::remove_file(dir.file(accented).c_str()));
  EXPECT_FALSE(mvl::platform::path_exists(dir.file(accented).c_str()));

  // names still holds the parent's entries here, so an empty result proves they were cleared and
  // that an empty folder is a success.
  ASSERT_TRUE(mvl::platform::list_folder(dir.file("sub").c_str(), names));
  EXPECT_TRUE(names.empty());
  // A failed listing must empty the vector too, so that a caller who ignores the result does not
  // work on old names.
  names = {"stale"};
  EXPECT_FALSE(mvl::platform::list_folder(dir.file("missing").c_str(), names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(mvl::platform::list_folder(dir.file("b.txt").c_str(), names));
  EXPECT_FALSE(mvl::platform::list_folder(nullptr, names));
}

// Whether a path lies inside a folder as the system finds both: links in the
// middle of the path and at its end are followed, so a link inside the
// folder that names something outside it is outside.
TEST(LiesWithin, FollowsEveryLinkOnTheWay) {
  mvl_test::TempDir dir;
  // The tree puts secret.txt and projectile beside project, not in it. The name projectile begins
  // with the whole name project, which catches a comparison of bare text prefixes.
  const std::string root = dir.file("project");
  ASSERT_TRUE(mvl_test::make_folder(root));
  ASSERT_TRUE(mvl_test::make_folder(root + "/assets"));
  ASSERT_TRUE(mvl_test::write_text(root + "/assets/a.txt", "a"));
  ASSERT_TRUE(mvl_test::write_text(dir.file("secret.txt"), "s"));
  ASSERT_TRUE(mvl_test::make_folder(dir.file("projectile")));
  ASSERT_TRUE(mvl_test::write_text(dir.file("projectile/x.txt"), "x"));
  // The link up names the folder above project, because ".." is resolved from where the link lies.
  // Skipping here drops the cases without links as well, as they share the table below.
  if (!mvl_test::make_symlink("..", root + "/up")) GTEST_SKIP() << "no symbolic links on this system";
  ASSERT_TRUE(mvl_test::make_symlink("../secret.txt", root + "/leak.txt"));
  ASSERT_TRUE(mvl_test::make_symlink("assets", root + "/same"));
  ASSERT_TRUE(mvl_test::make_symlink(root, dir.file("alias")));
  struct Case {
    std::string folder, path;
    bool inside;
  };
  // Both paths are resolved before they are compared. With D as the temporary folder,
  // project/up/secret.txt becomes D/secret.txt, outside, while project/up/project/assets/a.txt
  // becomes D/project/assets/a.txt, inside. A folder lies within itself, and a folder or path that
  // does not exist gives false. The root "/" already ends in a separator, so adding another before
  // comparing would match nothing.
  const Case cases[] = {
      {root, root + "/assets/a.txt", true},
      {root, root, true},
      {root, root + "/same/a.txt", true},                 // a link that stays inside
      {root, root + "/assets/../assets/a.txt", true},
      {dir.file("alias"), root + "/assets/a.txt", true},  // the folder through a link
      {root, root + "/up/secret.txt", false},             // a link in the middle of the path
      {root, root + "/leak.txt", false},                  // a link at its end
      {root, root + "/up/project/assets/a.txt", true},    // out and back in
      {root, root + "/../secret.txt", false},
      {root, dir.file("projectile/x.txt"), false},        // a name that only starts like the folder
      {root, root + "/missing.txt", false},
      {dir.file("nowhere"), root + "/assets/a.txt", false},
      {"/", root + "/assets/a.txt", true},
  };
  for (const Case& c : cases) EXPECT_EQ(mvl::platform::lies_within(c.folder.c_str(), c.path.c_str()), c.inside) << c.path;
  EXPECT_FALSE(mvl::platform::lies_within(nullptr, root.c_str()));
  EXPECT_FALSE(mvl::platform::lies_within(root.c_str(), ""));
}

}  // namespace
