#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/doc_text_internal.h"
#include "engine/mvl_doc_text.h"
#include "tests/engine/doc_test_support.h"
#include "tests/support/test_support.h"

namespace {

using doctest::add;
using doctest::Doc;
using doctest::get;
using doctest::node;
using doctest::text_of;

// The node blocks without the header and next-id lines.
std::string blocks_of(const mvl_doc* doc) {
  const std::string text = text_of(doc);
  return text.substr(text.find("\nnode"));
}

std::vector<uint32_t> children(const mvl_doc* doc, uint32_t parent) {
  std::vector<uint32_t> ids(mvl_doc_children(doc, parent, nullptr, 0));
  mvl_doc_children(doc, parent, ids.data(), uint32_t(ids.size()));
  return ids;
}

// A prefab of three nodes: a root at (1, 0, 0) with two children.
const char* kThree =
    "morvelan-scene 1\n"
    "node 1\n  name Root\n  pos 1 0 0\nend\n"
    "node 2\n  name Left\n  parent 1\n  pos 0 1 0\nend\n"
    "node 3\n  name Right\n  parent 1\nend\n";

TEST(Prefabs, LoadExpandsAndSaveKeepsOnlyTheInstance) {
  mvl_test::TempDir dir;
  mvl_test::write_text(dir.file("three.morvelan"), kThree);
  const std::string scene = "morvelan-scene 1\nnext-id 2\n\nnode 1\n  name Instance\n  pos 1 0 0\n"
                            "  prefab three.morvelan\nend\n";
  mvl_test::write_text(dir.file("scene.morvelan"), scene);
  Doc doc;
  char err[256];
  ASSERT_EQ(mvl_doc_load(doc, dir.file("scene.morvelan").c_str(), err, sizeof err), MVL_OK);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(mvl_doc_count(doc), 4u);
  const std::vector<uint32_t> below = children(doc, 1);
  ASSERT_EQ(below.size(), 1u);
  EXPECT_STREQ(get(doc, below[0]).name, "Root");
  EXPECT_EQ(children(doc, below[0]).size(), 2u);
  EXPECT_STREQ(get(doc, below[0]).prefab, "");
  // The root's transform applies once, through the instance.
  mvl_vec3 pos;
  mvl_doc_world_transform(doc, below[0], &pos, nullptr, nullptr);
  EXPECT_EQ(pos.x, 1.0f);
  // Opening a scene starts with an empty history.
  EXPECT_EQ(mvl_doc_undo_depth(doc), 0u);
  EXPECT_EQ(mvl_doc_undo(doc), 0);

  EXPECT_EQ(text_of(doc), "morvelan-scene 1\nnext-id 5\n" + scene.substr(scene.find("\nnode")));
}

TEST(Prefabs, SelfInclusionExpandsOnce) {
  mvl_test::TempDir dir;
  mvl_test::write_text(dir.file("self.morvelan"),
                       "morvelan-scene 1\nnode 1\n  name Self\n  prefab self.morvelan\nend\n");
  mvl_test::write_text(dir.file("scene.morvelan"), "morvelan-scene 1\nnode 1\n  prefab self.morvelan\nend\n");
  Doc doc;
  char err[256];
  ASSERT_EQ(mvl_doc_load(doc, dir.file("scene.morvelan").c_str(), err, sizeof err), MVL_OK);
  // The scene's node gets one copy; the copy's own reference was refused
  // inside the nested load, and the caller hears of it.
  EXPECT_STREQ(err, "prefab 'self.morvelan' contains itself");
  EXPECT_EQ(mvl_doc_count(doc), 2u);

  // Instantiated directly, the file is loaded below the instance, and its
  // own reference is refused at once: the file being loaded counts too.
  Doc direct;
  const uint32_t id = mvl_doc_prefab_instantiate(direct, "self.morvelan", 0, dir.path().c_str(), err, sizeof err);
  ASSERT_NE(id, 0u);
  EXPECT_STREQ(err, "prefab 'self.morvelan' contains itself");
  EXPECT_EQ(mvl_doc_count(direct), 2u);
}

// Self-inclusion is a question of which file, not of how its path is
// spelled: "./x", a symbolic link or a hard link to it are the same file.
TEST(Prefabs, SelfInclusionSeesThroughSpellingsAndLinks) {
  mvl_test::TempDir dir;
  ASSERT_TRUE(mvl_test::make_folder(dir.file("sub")));
  struct Case {
    const char* file;   // the prefab file, in sub/
    const char* field;  // how it refers to itself
    const char* alias;  // a link made to it first, if any
    bool hard;
  } cases[] = {
      {"dot.morvelan", "./dot.morvelan", nullptr, false},
      {"up.morvelan", "../sub/up.morvelan", nullptr, false},
      {"soft.morvelan", "alias-soft.morvelan", "alias-soft.morvelan", false},
      {"hard.morvelan", "alias-hard.morvelan", "alias-hard.morvelan", true},
  };
  for (const Case& c : cases) {
    const std::string file = dir.file(std::string("sub/") + c.file);
    mvl_test::write_text(file, std::string("morvelan-scene 1\nnode 1\n  prefab ") + c.field + "\nend\n");
    if (c.alias) {
      const std::string alias = dir.file(std::string("sub/") + c.alias);
      std::error_code ec;
      if (c.hard) {
        std::filesystem::create_hard_link(file, alias, ec);
        ASSERT_FALSE(ec) << c.file;
      } else if (!mvl_test::make_symlink(file, alias)) {
        continue;  // no symbolic links on this system
      }
    }
    Doc doc;
    char err[256];
    ASSERT_EQ(mvl_doc_load(doc, file.c_str(), err, sizeof err), MVL_OK) << c.file;
    // The file's node alone: opened as the scene, the file is one of those
    // being loaded, and its reference to itself grafts no copy.
    EXPECT_EQ(mvl_doc_count(doc), 1u) << c.file;
    EXPECT_EQ(mvl_doc_children(doc, 1, nullptr, 0), 0u) << c.file;
    EXPECT_EQ(std::string(err), std::string("prefab '") + c.field + "' contains itself") << c.file;
  }
}

// Ten references to itself as "./bomb.morvelan" once dodged the check at every
// level (the text grew by "./" each time) and asked for 10^8 nodes; opened
// as the scene, the file expands none of them.
TEST(Prefabs, SelfReferringBombExpandsNothing) {
  mvl_test::TempDir dir;
  std::string bomb = "morvelan-scene 1\n";
  for (int i = 1; i <= 10; ++i) bomb += "node " + std::to_string(i) + "\n  prefab ./bomb.morvelan\nend\n";
  mvl_test::write_text(dir.file("bomb.morvelan"), bomb);
  Doc doc;
  char err[256];
  ASSERT_EQ(mvl_doc_load(doc, dir.file("bomb.morvelan").c_str(), err, sizeof err), MVL_OK);
  EXPECT_EQ(mvl_doc_count(doc), 10u);
  EXPECT_STREQ(err, "prefab './bomb.morvelan' contains itself");
}

// Distinct files, ten references each, eight levels deep: no file contains
// itself, and only the bound on one load's expanded nodes stops it. The load
// then fails and the document keeps what it had.
TEST(Prefabs, ExpansionBeyondTheBoundFailsTheLoad) {
  mvl_test::TempDir dir;
  for (int level = 1; level <= 8; ++level) {
    std::string text = "morvelan-scene 1\n";
    for (int i = 1; i <= 10; ++i) {
      text += "node " + std::to_string(i) + "\n";
      if (level < 8) text += "  prefab l" + std::to_string(level + 1) + ".morvelan\n";
      text += "end\n";
    }
    mvl_test::write_text(dir.file("l" + std::to_string(level) + ".morvelan"), text);
  }
  mvldoc::set_expansion_limit(5000);
  Doc doc;
  add(doc, node("kept"));
  const std::string before = text_of(doc);
  const uint64_t revision = mvl_doc_revision(doc);
  char err[256];
  EXPECT_EQ(mvl_doc_load(doc, dir.file("l1.morvelan").c_str(), err, sizeof err), MVL_ERR_FILE);
  EXPECT_STREQ(err, "prefab expansion too large");
  EXPECT_EQ(text_of(doc), before);
  EXPECT_EQ(mvl_doc_revision(doc), revision);
  EXPECT_EQ(mvl_doc_undo_depth(doc), 1u);
  // Instantiating it fails alike; a smaller tree of the same files still loads.
  EXPECT_EQ(mvl_doc_prefab_instantiate(doc, "l1.morvelan", 0, dir.path().c_str(), err, sizeof err), 0u);
  EXPECT_STREQ(err, "prefab expansion too large");
  EXPECT_EQ(mvl_doc_count(doc), 1u);
  // Four levels: 10 + 100 + 1,000 + 10,000 nodes, under the real bound.
  mvldoc::set_expansion_limit(mvldoc::kMaxExpandedNodes);
  ASSERT_EQ(mvl_doc_load(doc, dir.file("l5.morvelan").c_str(), err, sizeof err), MVL_OK);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(mvl_doc_count(doc), 11110u);
}

TEST(Prefabs, NestingStopsAtEightLevels) {
  mvl_test::TempDir dir;
  // p1 references p2, ... p8 references p9, p9 references p10.
  for (int i = 1; i <= 10; ++i) {
    std::string text = "morvelan-scene 1\nnode 1\n  name level" + std::to_string(i) + "\n";
    if (i < 10) text += "  prefab p" + std::to_string(i + 1) + ".morvelan\n";
    text += "end\n";
    mvl_test::write_text(dir.file("p" + std::to_string(i) + ".morvelan"), text);
  }
  mvl_test::write_text(dir.file("scene.morvelan"), "morvelan-scene 1\nnode 1\n  prefab p1.morvelan\nend\n");
  Doc doc;
  char err[256];
  ASSERT_EQ(mvl_doc_load(doc, dir.file("scene.morvelan").c_str(), err, sizeof err), MVL_OK);
  EXPECT_STREQ(err, "prefabs nested more than 8 deep");
  // The scene node plus the eight expanded files; p9's copy is refused inside p8's load.
  EXPECT_EQ(mvl_doc_count(doc), 9u);
  EXPECT_NE(mvl_doc_find(doc, "level8"), 0u);
  EXPECT_EQ(mvl_doc_find(doc, "level9"), 0u);
  // Each level is one below the last.
  uint32_t at = 1;
  for (int depth = 0; depth < 8; ++depth) {
    const std::vector<uint32_t> below = children(doc, at);
    ASSERT_EQ(below.size(), 1u) << depth;
    at = below[0];
  }
  EXPECT_TRUE(children(doc, at).empty());
}

// The files being loaded are a list of each thread's own: threads loading
// at once, one a chain eight prefabs deep and one a file that contains
// itself, each get their own expansion and refusal and nothing of the
// others'. (The list sat in a thread_local vector, which the Windows
// runtime destroyed after it freed the thread's storage, so each of these
// threads worked on freed memory as it ended.)
TEST(Prefabs, ThreadsLoadingAtOnceKeepTheirOwnOpenFiles) {
  mvl_test::TempDir dir;
  for (int i = 1; i <= 8; ++i) {
    std::string text = "morvelan-scene 1\nnode 1\n  name level" + std::to_string(i) + "\n";
    if (i < 8) text += "  prefab p" + std::to_string(i + 1) + ".morvelan\n";
    mvl_test::write_text(dir.file("p" + std::to_string(i) + ".morvelan"), text + "end\n");
  }
  mvl_test::write_text(dir.file("deep.morvelan"), "morvelan-scene 1\nnode 1\n  prefab p1.morvelan\nend\n");
  mvl_test::write_text(dir.file("self.morvelan"),
                       "morvelan-scene 1\nnode 1\n  name Self\n  prefab self.morvelan\nend\n");
  const std::string deep = dir.file("deep.morvelan"), self = dir.file("self.morvelan");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Doc doc;
        char err[256];
        const bool chain = (t + i) % 2 == 0;
        if (mvl_doc_load(doc, (chain ? deep : self).c_str(), err, sizeof err) != MVL_OK) ++wrong;
        if (chain ? std::string(err) != "" || mvl_doc_count(doc) != 9u
                  : std::string(err) != "prefab 'self.morvelan' contains itself" || mvl_doc_count(doc) != 1u)
          ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Prefabs, RelativePathsFollowTheContainingFile) {
  mvl_test::TempDir dir;
  mvl_test::make_folder(dir.file("scenes"));
  mvl_test::make_folder(dir.file("scenes/sub"));
  mvl_test::write_text(dir.file("scenes/sub/a"), "morvelan-scene 1\nnode 1\n  name A\n  prefab b\nend\n");
  mvl_test::write_text(dir.file("scenes/sub/b"), "morvelan-scene 1\nnode 1\n  name B\nend\n");
  mvl_test::write_text(dir.file("scenes/main"), "morvelan-scene 1\nnode 1\n  prefab sub/a\nend\n");
  Doc doc;
  char err[256];
  ASSERT_EQ(mvl_doc_load(doc, dir.file("scenes/main").c_str(), err, sizeof err), MVL_OK);
  EXPECT_STREQ(err, "");
  EXPECT_NE(mvl_doc_find(doc, "A"), 0u);
  EXPECT_NE(mvl_doc_find(doc, "B"), 0u);

  // A missing prefab is reported by the load, which still succeeds.
  mvl_test::write_text(dir.file("scenes/gap"), "morvelan-scene 1\nnode 1\n  prefab sub/none\nend\n");
  ASSERT_EQ(mvl_doc_load(doc, dir.file("scenes/gap").c_str(), err, sizeof err), MVL_OK);
  EXPECT_EQ(std::string(err), "cannot open '" + dir.file("scenes/sub/none") + "'");
  EXPECT_EQ(mvl_doc_count(doc), 1u);
}

TEST(Prefabs, InstantiateIsOneStepAndAppliesTheRootOnce) {
  mvl_test::TempDir dir;
  mvl_test::write_text(dir.file("three.morvelan"), kThree);
  Doc doc;
  const uint32_t parent = add(doc, node("Holder", 0, {0, 0, 5}));
  const uint32_t depth = mvl_doc_undo_depth(doc);
  char err[256];
  const uint32_t id = mvl_doc_prefab_instantiate(doc, "three.morvelan", parent, dir.path().c_str(), err, sizeof err);
  ASSERT_NE(id, 0u);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(mvl_doc_undo_depth(doc), depth + 1);
  EXPECT_STREQ(mvl_doc_undo_name(doc), "Instantiate prefab");
  const mvl_node_desc inst = get(doc, id);
  EXPECT_STREQ(inst.name, "Root");
  EXPECT_STREQ(inst.prefab, "three.morvelan");
  EXPECT_EQ(inst.nobody, 1);
  EXPECT_EQ(inst.parent, parent);
  EXPECT_EQ(mvl_doc_count(doc), 5u);
  const uint32_t left = mvl_doc_find(doc, "Left");
  mvl_vec3 pos;
  mvl_doc_world_transform(doc, mvl_doc_find(doc, "Right"), &pos, nullptr, nullptr);
  EXPECT_EQ(pos.x, 1.0f);
  mvl_doc_world_transform(doc, left, &pos, nullptr, nullptr);
  EXPECT_EQ(pos.y, 1.0f);
  EXPECT_EQ(pos.z, 5.0f);

  mvl_doc_undo(doc);
  EXPECT_EQ(mvl_doc_count(doc), 1u);

  // A prefab whose own reference fails still instantiates, and says why.
  mvl_test::write_text(dir.file("holey.morvelan"), "morvelan-scene 1\nnode 1\n  prefab lost.morvelan\nend\n");
  const uint32_t holey = mvl_doc_prefab_instantiate(doc, "holey.morvelan", 0, dir.path().c_str(), err, sizeof err);
  EXPECT_NE(holey, 0u);
  EXPECT_EQ(std::string(err), "cannot open '" + dir.file("lost.morvelan") + "'");
  mvl_doc_undo(doc);

  // Failures add nothing.
  EXPECT_EQ(mvl_doc_prefab_instantiate(doc, "gone.morvelan", 0, dir.path().c_str(), err, sizeof err), 0u);
  EXPECT_EQ(std::string(err), "cannot open '" + dir.file("gone.morvelan") + "'");
  EXPECT_EQ(mvl_doc_prefab_instantiate(doc, "three.morvelan", 77, dir.path().c_str(), err, sizeof err), 0u);
  EXPECT_EQ(mvl_doc_prefab_instantiate(doc, "", 0, nullptr, err, sizeof err), 0u);
  EXPECT_EQ(mvl_doc_prefab_instantiate(nullptr, "x", 0, nullptr, err, sizeof err), 0u);
  EXPECT_EQ(mvl_doc_count(doc), 1u);
}

TEST(Prefabs, ReloadReplacesEveryChildInOneStep) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("many.morvelan");
  // More children than any fixed batch would take.
  std::string many = "morvelan-scene 1\nnode 1\n  name Top\nend\n";
  for (int i = 2; i <= 301; ++i) many += "node " + std::to_string(i) + "\n  name old\n  parent 1\nend\n";
  mvl_test::write_text(path, many);
  Doc doc;
  char err[256];
  const uint32_t id = mvl_doc_prefab_instantiate(doc, path.c_str(), 0, nullptr, err, sizeof err);
  ASSERT_NE(id, 0u);
  // Extra children the user hung under the instance go too.
  for (int i = 0; i < 300; ++i) add(doc, node("mine", id));
  ASSERT_EQ(mvl_doc_count(doc), 602u);
  const std::string before = blocks_of(doc);
  const uint32_t depth = mvl_doc_undo_depth(doc);

  mvl_test::write_text(path, "morvelan-scene 1\nnode 1\n  name Top\nend\nnode 2\n  name new\n  parent 1\nend\n");
  EXPECT_EQ(mvl_doc_prefab_reload(doc, nullptr, err, sizeof err), 1u);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(mvl_doc_count(doc), 3u);
  EXPECT_NE(mvl_doc_find(doc, "new"), 0u);
  EXPECT_EQ(mvl_doc_find(doc, "old"), 0u);
  EXPECT_EQ(mvl_doc_undo_depth(doc), depth + 1);
  EXPECT_STREQ(mvl_doc_undo_name(doc), "Reload prefabs");
  ASSERT_EQ(mvl_doc_undo(doc), 1);
  EXPECT_EQ(mvl_doc_count(doc), 602u);
  EXPECT_EQ(blocks_of(doc), before);

  // A broken file leaves the old content and says why.
  mvl_test::write_text(path, "morvelan-scene 1\nnode 1\n");
  EXPECT_EQ(mvl_doc_prefab_reload(doc, nullptr, err, sizeof err), 1u);
  EXPECT_STREQ(err, "line 3: unterminated node (missing 'end')");
  EXPECT_EQ(mvl_doc_count(doc), 602u);
  EXPECT_EQ(mvl_doc_prefab_reload(nullptr, nullptr, err, sizeof err), 0u);
}

TEST(Prefabs, SaveRenumbersTheSubtree) {
  mvl_test::TempDir dir;
  Doc doc;
  add(doc, node("Other"));
  const uint32_t root = add(doc, node("Root", 0, {4, 0, 0}));
  add(doc, node("Other child", 1));
  add(doc, node("A", root));
  add(doc, node("B", root));
  const std::string path = dir.file("saved.morvelan");
  mvl_test::write_text(path, "stale");
  ASSERT_EQ(mvl_doc_prefab_save(doc, root, path.c_str()), MVL_OK);
  EXPECT_EQ(mvl_test::read_text(path),
            "morvelan-scene 1\nnext-id 4\n"
            "\nnode 1\n  name Root\n  pos 4 0 0\nend\n"
            "\nnode 2\n  name A\n  parent 1\nend\n"
            "\nnode 3\n  name B\n  parent 1\nend\n");
  EXPECT_EQ(mvl_doc_prefab_save(doc, 99, path.c_str()), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_doc_prefab_save(doc, root, nullptr), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_doc_prefab_save(nullptr, root, path.c_str()), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_doc_prefab_save(doc, root, dir.file("no/dir/x").c_str()), MVL_ERR_FILE);
}

// A prefab is a scene file: a tagged camera inside one keeps its tag through
// saving and instantiating.
TEST(Prefabs, TagsTravelThroughAPrefab) {
  mvl_test::TempDir dir;
  Doc doc;
  const uint32_t rig = add(doc, node("Rig"));
  mvl_node_desc cam = node("Main Camera", rig, {0, 1, 0});
  std::strcpy(cam.tag, "MainCamera");
  add(doc, cam);
  const std::string path = dir.file("rig.morvelan");
  ASSERT_EQ(mvl_doc_prefab_save(doc, rig, path.c_str()), MVL_OK);
  EXPECT_EQ(mvl_test::read_text(path),
            "morvelan-scene 1\nnext-id 3\n"
            "\nnode 1\n  name Rig\nend\n"
            "\nnode 2\n  name Main Camera\n  tag MainCamera\n  parent 1\n  pos 0 1 0\nend\n");
  Doc other;
  char err[256];
  const uint32_t id = mvl_doc_prefab_instantiate(other, "rig.morvelan", 0, dir.path().c_str(), err, sizeof err);
  ASSERT_NE(id, 0u);
  const uint32_t copy = mvl_doc_find(other, "Main Camera");
  ASSERT_NE(copy, 0u);
  EXPECT_STREQ(get(other, copy).tag, "MainCamera");
}

}  // namespace
