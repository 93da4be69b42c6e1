/*
 * Checks the plain-text form of a scene document: the bytes the writer produces, what the reader
 * accepts or refuses, and saving to and loading from disk. Most tests build a document with the
 * shared helpers, turn it into text, parse that into a second document and compare the two; others
 * feed hand-written text straight to the reader. Parsing replaces the target's content on success
 * and leaves it as it was on failure, so one document can serve several parses in a row. Expected
 * texts and messages are compared byte for byte, so a change to the format or to an error's
 * wording shows up here.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "engine/doc_internal.h"
#include "engine/mvl_doc_text.h"
#include "tests/engine/doc_test_support.h"
#include "tests/support/test_support.h"

namespace {

using doctest::add;
using doctest::Doc;
using doctest::get;
using doctest::node;
using doctest::text_of;

// Parses from a buffer of exactly the text's length, without a terminator.
int32_t parse(mvl_doc* doc, const std::string& text, std::string* err = nullptr) {
  std::vector<char> bytes(text.begin(), text.end());
  // An empty vector may return a null data(), and the reader refuses a null text with
  // MVL_ERR_ARGUMENT. Reserving a byte keeps the empty-file case on the path that reports
  // MVL_ERR_FILE.
  bytes.reserve(1);  // an empty text still has a place to point at
  char msg[256];
  const int32_t r = mvl_doc_from_text(doc, bytes.data(), bytes.size(), msg, sizeof msg);
  // The message is copied after a success too, so the reader has to terminate msg on both
  // outcomes.
  if (err) *err = msg;
  return r;
}

TEST(SceneText, WriterOutputIsExact) {
  Doc doc;
  EXPECT_EQ(text_of(doc), "morvelan-scene 1\nnext-id 1\n");

  // The floats check that enough digits are written to get the same value back, with no padding:
  // 0.1f gives 0.1, 1.0f gives 1, and a third needs 0.33333334.
  mvl_node_desc a = node("Crate", 0, {0.1f, 1.0f, 16777216.0f});
  a.rot = {0, 0, 0, -1};
  a.shape = 1;
  a.motion = 2;
  a.extent = {1.0f / 3.0f, 0.5f, 0.5f};
  // A float cannot hold 123456789; the nearest one is 123456792, which nine digits or fewer
  // identify as 1.2345679e+08.
  a.density = 123456789.0f;
  a.mesh = 3;
  std::strcpy(a.asset, "models/box.glb#Lid");
  std::strcpy(a.tag, "MainCamera");
  a.color = {1, 0, 0};
  a.roughness = 0.25f;
  // This is above the signed 32-bit maximum of 2147483647, so a writer that treated user as signed
  // would print a negative number. The -2 in hidden covers the opposite case.
  a.user = 4000000000u;
  a.hidden = -2;
  const uint32_t id = add(doc, a);
  mvl_node_desc b = node("Child", id);
  b.pos = {-0.0f, 0, 0};  // -0 equals the default and is not written
  b.scale = {2, 2, 2};
  add(doc, b);
  EXPECT_EQ(text_of(doc),
            "morvelan-scene 1\n"
            "next-id 3\n"
            "\n"
            "node 1\n"
            "  name Crate\n"
            "  tag MainCamera\n"
            "  pos 0.1 1 16777216\n"
            "  rot 0 0 0 -1\n"
            "  shape 1\n"
            "  motion 2\n"
            "  extent 0.33333334 0.5 0.5\n"
            "  density 1.2345679e+08\n"
            "  mesh 3\n"
            "  asset models/box.glb#Lid\n"
            "  color 1 0 0\n"
            "  roughness 0.25\n"
            "  hidden -2\n"
            "  user 4000000000\n"
            "end\n"
            "\n"
            "node 2\n"
            "  name Child\n"
            "  parent 1\n"
            "  scale 2 2 2\n"
            "end\n");

  // The caller's buffer gets a cut, terminated copy.
  char small[10];
  // The return value is the length of the full text, not of the copy, which is how a caller sizes
  // its buffer. Ten bytes hold nine characters and the terminator.
  EXPECT_GT(mvl_doc_to_text(doc, small, sizeof small), 10u);
  EXPECT_STREQ(small, "morvelan-");
  EXPECT_EQ(mvl_doc_to_text(nullptr, small, sizeof small), 0u);
}

TEST(SceneText, EveryKeyRoundTrips) {
  Doc doc;
  mvl_node_desc d = node("All keys");
  std::strcpy(d.tag, "Player");
  d.pos = {1.5f, -2, 3e-8f};
  d.rot = {0.1f, 0.2f, 0.3f, 0.9f};
  d.scale = {1, 2, 3};
  d.shape = 4;
  d.motion = 1;
  d.extent = {1, 1, 1};
  d.center = {0, 0.5f, 0};
  d.trigger = 1;
  d.rextent = {2, 2, 2};
  d.density = 7;
  d.friction = 0.6f;
  d.restitution = 0.3f;
  d.nosleep = 1;
  d.nobody = 1;
  d.nocollider = 1;
  d.norigidbody = 1;
  std::strcpy(d.script, "scripts/door.js");
  // Zero is not the default mesh, so it has to be written; a writer that skipped zeros would lose
  // it.
  d.mesh = 0;
  std::strcpy(d.asset, "a.gltf");
  d.color = {0.2f, 0.4f, 0.6f};
  d.roughness = 0;
  d.emissive = 2;
  d.rflags = 5;
  d.hidden = 1;
  d.user = 9;
  const uint32_t id = add(doc, d);
  const std::string text = text_of(doc);
  Doc back;
  ASSERT_EQ(parse(back, text), MVL_OK);
  // same() compares the raw bytes of the structs, so the bytes behind each string's terminator
  // must match as well as the visible values.
  EXPECT_TRUE(doctest::same(get(back, id), d));
  EXPECT_EQ(text_of(back), text);
}

TEST(SceneText, TextValuesNeverBreakTheFile) {
  Doc doc;
  mvl_node_desc d = node("line\nbreak\r\x01");
  // Written unchanged, this value would close the script line, open a node 5 and end it. The count
  // of 2 below shows that the line breaks did not reach the file as such.
  std::strcpy(d.script, "evil\nnode 5\nend");
  std::memset(d.prefab, 'p', sizeof d.prefab);  // all 96 bytes, no NUL
  std::memset(d.tag, 't', sizeof d.tag);        // all 32 bytes, no NUL
  // The break falls inside the 31 characters that survive: three t, a space in its place, then 27
  // more t make 31.
  d.tag[3] = '\n';
  const uint32_t id = add(doc, d);
  add(doc, node("after"));
  const std::string text = text_of(doc);
  Doc back;
  std::string err;
  ASSERT_EQ(parse(back, text, &err), MVL_OK) << err;
  EXPECT_EQ(mvl_doc_count(back), 2u);
  EXPECT_STREQ(get(back, id).name, "line break");
  EXPECT_STREQ(get(back, id).script, "evil node 5 end");
  EXPECT_EQ(std::string(get(back, id).prefab), std::string(95, 'p'));
  EXPECT_EQ(std::string(get(back, id).tag), "ttt " + std::string(27, 't'));
}

TEST(SceneText, ReaderAcceptsWhatItShould) {
  Doc doc;
  // The text mixes forms the writer does not produce: version 0, comments and blank lines before
  // the header, unindented keys, extra words after a vector, a repeated key, and next-id between
  // nodes.
  ASSERT_EQ(parse(doc,
                  "# a comment first\n\n  morvelan-scene 0\n"
                  "node 2\n  pos 1 2 3 trailing words\n  mesh -1\n  name   spaced name  \t\n"
                  "  shape 1\n  shape 2\nend\n"
                  "next-id 3\nnode 9\nparent 2\nend\n"
                  "node 1\n  parent 9\n  rflags 4294967296\n  user 4294967295\nend\n"),
            MVL_OK);
  EXPECT_EQ(mvl_doc_count(doc), 3u);
  const mvl_node_desc two = get(doc, 2);
  EXPECT_EQ(two.pos.z, 3.0f);
  // The -1 in the text reads as the unsigned value with all bits set.
  EXPECT_EQ(two.mesh, 0xFFFFFFFFu);
  EXPECT_STREQ(two.name, "spaced name");
  EXPECT_EQ(two.shape, 2);  // the last value counts
  EXPECT_EQ(get(doc, 1).parent, 9u);  // parents may come after their children
  // 4294967296 is one more than 32 bits can hold. It is clamped to the maximum, where a plain cast
  // would wrap it to 0.
  EXPECT_EQ(get(doc, 1).rflags, 4294967295u);
  // next-id 3 with nodes up to 9: the next add gets 10.
  EXPECT_EQ(add(doc, node("n")), 10u);

  // next-id 0 without nodes still hands out id 1.
  ASSERT_EQ(parse(doc, "morvelan-scene 1\nnext-id 0\n"), MVL_OK);
  EXPECT_EQ(add(doc, node("first")), 1u);
  // A long name is cut to 63 characters, a long asset to 95.
  ASSERT_EQ(parse(doc, "morvelan-scene 1\nnode 1\n  name " + std::string(80, 'n') + "\n  asset " +
                           std::string(120, 'a') + "\nend\n"),
            MVL_OK);
  EXPECT_EQ(std::string(get(doc, 1).name), std::string(63, 'n'));
  // Cutting does not apply to each text key: a script of 96 characters is refused as a bad value
  // in EveryErrorNamesItsLine.
  EXPECT_EQ(std::string(get(doc, 1).asset), std::string(95, 'a'));
}

// The tag rides right after the name, only when set: a camera keeps its tag
// through a file, and a file without tags reads and writes back as it was.
TEST(SceneText, TagsAreStoredAfterTheName) {
  Doc doc;
  mvl_node_desc cam = node("Main Camera", 0, {0, 2, -5});
  std::strcpy(cam.tag, "MainCamera");
  add(doc, cam);
  // With an empty name the name line is left out, so the tag becomes the first line of the block.
  mvl_node_desc bare = node("");
  std::strcpy(bare.tag, "Player");
  add(doc, bare);
  const std::string text = text_of(doc);
  EXPECT_EQ(text,
            "morvelan-scene 1\nnext-id 3\n"
            "\nnode 1\n  name Main Camera\n  tag MainCamera\n  pos 0 2 -5\nend\n"
            "\nnode 2\n  tag Player\nend\n");
  Doc back;
  ASSERT_EQ(parse(back, text), MVL_OK);
  EXPECT_STREQ(get(back, 1).tag, "MainCamera");
  EXPECT_STREQ(get(back, 2).tag, "Player");
  EXPECT_EQ(text_of(back), text);

  // A long tag is cut to 31 characters, as a long name is to 63.
  ASSERT_EQ(parse(back, "morvelan-scene 1\nnode 1\n  tag  " + std::string(40, 'g') + " \nend\n"), MVL_OK);
  // The blanks around the value are trimmed and do not count towards the 31 characters.
  EXPECT_EQ(std::string(get(back, 1).tag), std::string(31, 'g'));

  // An old file without tags keeps its exact bytes.
  const std::string old =
      "morvelan-scene 1\nnext-id 4\n"
      "\nnode 1\n  name Ground\n  scale 20 0.4 20\n  mesh 0\nend\n"
      "\nnode 3\n  name crate1\n  pos -0.6 1.9 0\n  motion 2\nend\n";
  ASSERT_EQ(parse(back, old), MVL_OK);
  EXPECT_STREQ(get(back, 1).tag, "");
  // Ids 1 and 3 with next-id 4 show that gaps are kept: nodes are not renumbered when a file is
  // read and written.
  EXPECT_EQ(text_of(back), old);
}

TEST(SceneText, CrlfReadsLikeLf) {
  Doc doc;
  mvl_node_desc d = node("Lamp", 0, {1, 2, 3});
  std::strcpy(d.script, "s.js");
  add(doc, node("root"));
  d.parent = 1;
  add(doc, d);
  const std::string lf = text_of(doc);
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Doc a, b;
  ASSERT_EQ(parse(a, lf), MVL_OK);
  ASSERT_EQ(parse(b, crlf), MVL_OK);
  // A carriage return left on a line would end up in a value such as "Lamp" or "s.js" and change
  // this text.
  EXPECT_EQ(text_of(b), lf);
  EXPECT_TRUE(doctest::same(get(a, 2), get(b, 2)));
}

TEST(SceneText, EveryErrorNamesItsLine) {
  const std::string h = "morvelan-scene 1\n";
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"scene 1\n", "line 1: not a morvelan scene"},
      {"# c\n\nmorvelan-scene\n", "line 3: missing format version"},
      {"morvelan-scene 2\n", "line 1: scene is newer than this build"},
      {h + "next-id x\n", "line 2: bad next-id"},
      {h + "node 1\nnode 2\n", "line 3: node inside a node"},
      {h + "node 0\n", "line 2: bad node id"},
      {h + "node\n", "line 2: bad node id"},
      {h + "node 4294967295\n", "line 2: bad node id"},
      {h + "node 1\nend\n\n# again\nnode 1\n", "line 6: duplicate node id"},
      {h + "end\n", "line 2: end without node"},
      {h + "pos 1 2 3\n", "line 2: key outside a node: 'pos'"},
      {h + "node 1\n  colour 1 0 0\n", "line 3: unknown key 'colour'"},
      {h + "node 1\n  Name x\n", "line 3: unknown key 'Name'"},
      {h + "node 1\n  pos 1 2\n", "line 3: bad value for 'pos'"},
      {h + "node 1\n  pos 1 inf 2\n", "line 3: bad value for 'pos'"},
      {h + "node 1\n  rot 0 0 0 nan\n", "line 3: bad value for 'rot'"},
      {h + "node 1\n  density 1e39\n", "line 3: bad value for 'density'"},
      {h + "node 1\n  shape 5\n", "line 3: bad value for 'shape'"},
      {h + "node 1\n  shape -1\n", "line 3: bad value for 'shape'"},
      {h + "node 1\n  motion\n", "line 3: bad value for 'motion'"},
      {h + "node 1\n  parent x\n", "line 3: bad value for 'parent'"},
      {h + "node 1\n  script " + std::string(96, 's') + "\n", "line 3: bad value for 'script'"},
      {h + "node 1\n  name x\n", "line 4: unterminated node (missing 'end')"},
      {h + "node 1\n  name x", "line 3: unterminated node (missing 'end')"},
      {"", "line 1: empty or truncated file"},
      {"# only a comment\n", "line 1: empty or truncated file"},
      // Parent errors name the block of the first failing node in id order.
      {h + "node 1\n  parent 7\nend\n", "line 2: node refers to a missing parent"},
      {h + "node 2\nend\n\nnode 1\n  parent 7\nend\n", "line 5: node refers to a missing parent"},
      {h + "node 1\n  parent 2\nend\nnode 2\n  parent 1\nend\n", "line 2: parent cycle in scene"},
      {h + "node 5\nend\nnode 4\n  parent 3\nend\nnode 3\n  parent 4\nend\n", "line 7: parent cycle in scene"},
      {h + "node 3\n  parent 3\nend\n", "line 2: parent cycle in scene"},
  };
  for (const Case& c : cases) {
    Doc doc;
    std::string err;
    EXPECT_EQ(parse(doc, c.text, &err), MVL_ERR_FILE) << c.text;
    EXPECT_EQ(err, c.error) << c.text;
  }
  Doc doc;
  // Starts non-empty so that the check below proves an argument error clears the message.
  char err[8] = "x";
  EXPECT_EQ(mvl_doc_from_text(nullptr, "", 0, err, sizeof err), MVL_ERR_ARGUMENT);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(mvl_doc_from_text(doc, nullptr, 0, err, sizeof err), MVL_ERR_ARGUMENT);
  // The caller may do without a message by passing a null buffer of size 0.
  EXPECT_EQ(mvl_doc_from_text(doc, "scene", 5, nullptr, 0), MVL_ERR_FILE);
}

TEST(SceneText, FailedParseLeavesTheDocumentAlone) {
  Doc doc;
  add(doc, node("keep"));
  // The add and the move make two steps, and the undo shifts one to redo, so both stacks hold one
  // entry that a failed parse could disturb.
  mvl_doc_set_world_position(doc, 1, {1, 1, 1});
  mvl_doc_undo(doc);
  const std::string before = text_of(doc);
  const uint64_t rev = mvl_doc_revision(doc);
  // Node 5 is complete before the bad key in node 6, so a reader that applied nodes as it went
  // would leave node 5 behind.
  EXPECT_EQ(parse(doc, "morvelan-scene 1\nnode 5\nend\nnode 6\n  bogus\nend\n"), MVL_ERR_FILE);
  EXPECT_EQ(text_of(doc), before);
  EXPECT_EQ(mvl_doc_revision(doc), rev);
  EXPECT_EQ(mvl_doc_undo_depth(doc), 1u);
  EXPECT_EQ(mvl_doc_redo_depth(doc), 1u);

  // A successful parse replaces everything and empties the history.
  ASSERT_EQ(parse(doc, "morvelan-scene 1\nnode 5\nend\n"), MVL_OK);
  EXPECT_EQ(mvl_doc_count(doc), 1u);
  EXPECT_EQ(mvl_doc_undo_depth(doc), 0u);
  EXPECT_EQ(mvl_doc_redo_depth(doc), 0u);
  // The revision climbs on instead of restarting, so anyone comparing it with an older value
  // notices the replacement.
  EXPECT_GT(mvl_doc_revision(doc), rev);
}

TEST(SceneText, NodeUnderADeadParentStillSavesALoadableFile) {
  Doc doc;
  const uint32_t p = add(doc, node("p"));
  add(doc, node("c", p));
  mvl_doc_state* s = mvl_doc_state_capture(doc);
  s->nodes.erase(s->nodes.begin());  // a state that holds the child only
  // The restore leaves p dead while c still names it as parent. The reader refuses a missing
  // parent, so the writer must not put that reference in the file.
  mvl_doc_state_restore(doc, s);
  mvl_doc_state_free(s);
  Doc back;
  std::string err;
  EXPECT_EQ(parse(back, text_of(doc), &err), MVL_OK) << err;
  EXPECT_EQ(mvl_doc_count(back), 1u);
}

TEST(SceneFiles, SaveAndLoad) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("main.morvelan");
  Doc doc;
  mvl_node_desc cam = node("Camera", 0, {0, 2, -5});
  std::strcpy(cam.tag, "MainCamera");
  add(doc, cam);
  ASSERT_TRUE(mvl_test::write_text(path, "old content"));
  ASSERT_EQ(mvl_doc_save(doc, path.c_str()), MVL_OK);  // replaces the file
  EXPECT_EQ(mvl_test::read_text(path), text_of(doc));
  EXPECT_FALSE(mvl_test::has_temporary(path));

  Doc back;
  char err[256];
  ASSERT_EQ(mvl_doc_load(back, path.c_str(), err, sizeof err), MVL_OK) << err;
  EXPECT_STREQ(err, "");
  EXPECT_STREQ(get(back, 1).name, "Camera");
  EXPECT_STREQ(get(back, 1).tag, "MainCamera");  // the Game view finds its camera again

  // Failures: a missing file, a folder, a pipe, and a broken file.
  const std::string missing = dir.file("none.morvelan");
  EXPECT_EQ(mvl_doc_load(back, missing.c_str(), err, sizeof err), MVL_ERR_FILE);
  EXPECT_EQ(std::string(err), "cannot open '" + missing + "'");
  EXPECT_EQ(mvl_doc_load(back, dir.path().c_str(), err, sizeof err), MVL_ERR_FILE);
  const std::string fifo = dir.file("pipe");
  // Opening a pipe for reading normally blocks until someone opens the other end, and nobody does
  // here. The load has to return an error instead of hanging; where no pipe can be made, the check
  // is skipped.
  if (mvl_test::make_fifo(fifo)) {
    EXPECT_EQ(mvl_doc_load(back, fifo.c_str(), err, sizeof err), MVL_ERR_FILE);
  }
  const std::string broken = dir.file("broken.morvelan");
  mvl_test::write_text(broken, "morvelan-scene 1\nnode 1\n");
  EXPECT_EQ(mvl_doc_load(back, broken.c_str(), err, sizeof err), MVL_ERR_FILE);
  EXPECT_STREQ(err, "line 3: unterminated node (missing 'end')");
  // The failed loads so far have left the earlier scene in place, as a failed parse does.
  EXPECT_STREQ(get(back, 1).name, "Camera");
  const std::string empty = dir.file("empty.morvelan");
  mvl_test::write_text(empty, "");
  EXPECT_EQ(mvl_doc_load(back, empty.c_str(), err, sizeof err), MVL_ERR_FILE);
  EXPECT_STREQ(err, "line 1: empty or truncated file");
  EXPECT_STREQ(get(back, 1).name, "Camera");

  // A folder that does not exist: -3, and no temporary file is left.
  const std::string nowhere = dir.file("no/such/scene.morvelan");
  EXPECT_EQ(mvl_doc_save(doc, nowhere.c_str()), MVL_ERR_FILE);
  EXPECT_EQ(mvl_doc_save(nullptr, path.c_str()), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_doc_save(doc, nullptr), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_doc_load(nullptr, path.c_str(), err, sizeof err), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_doc_load(back, nullptr, err, sizeof err), MVL_ERR_ARGUMENT);
}

}  // namespace
