// Delete, duplicate, undo and redo through the editor, node labels and
// colours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/editor/editor_fixture.h"
#include "tests/support/test_support.h"

namespace {

using mvl_test::EditorRig;
using mvl_test::node;

// The ids keep the order the editor lists them in, so comparing the vector with an expected one
// checks the order as well as the members.
std::vector<uint32_t> selection_of(const mvl_editor* ed) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < mvl_editor_selection_count(ed); ++i) ids.push_back(mvl_editor_selected(ed, i));
  return ids;
}

std::vector<uint32_t> children_of(const mvl_doc* doc, uint32_t parent) {
  // With no buffer and a size of 0 the call just reports the count, which sizes the vector for the
  // filling call below. The document must not change between the two.
  std::vector<uint32_t> ids(mvl_doc_children(doc, parent, nullptr, 0));
  mvl_doc_children(doc, parent, ids.data(), uint32_t(ids.size()));
  return ids;
}

// Every field but the parent and the colour equal.
void expect_copy_of(const mvl_node_desc& copy, mvl_node_desc source) {
  // The source is taken by value, so overwriting the two exempt fields does not touch the caller's
  // descriptor. The comparison is then bytewise over the whole struct, including what follows the
  // terminator in the text fields.
  source.parent = copy.parent;
  source.color = copy.color;
  EXPECT_EQ(std::memcmp(&copy, &source, sizeof copy), 0) << copy.name;
}

TEST(EditorDuplicate, ParentWithTwoChildren) {
  EditorRig rig;
  const uint32_t top = rig.add(node("top"));
  mvl_node_desc pd = node("parent", top, {1, 2, 3});
  std::strcpy(pd.tag, "Boss");
  pd.color = {0.5f, 0.25f, 0.125f};
  const uint32_t parent = rig.add(pd);
  const uint32_t kid1 = rig.add(node("kid1", parent, {0, 1, 0}));
  const uint32_t kid2 = rig.add(node("kid2", parent, {0, 2, 0}));
  // Taken after the four adds, so the difference below counts the duplicate's steps alone.
  const uint32_t depth = mvl_editor_undo_depth(rig.ed);

  mvl_editor_select(rig.ed, kid1, 1);  // a selected child of a selected parent adds nothing
  mvl_editor_select(rig.ed, parent, 1);
  // Three nodes are copied: the parent and its two children. kid1 is reached through its parent
  // and is not copied a second time for being selected itself.
  EXPECT_EQ(mvl_editor_duplicate_selection(rig.ed), 3u);
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth + 1);
  EXPECT_STREQ(mvl_editor_undo_name(rig.ed), "Duplicate");

  // The parent's copy is its sibling, the children's copies hang under it.
  const std::vector<uint32_t> siblings = children_of(rig.doc, top);
  ASSERT_EQ(siblings.size(), 2u);
  // The original has the lower id and comes first, so the newer sibling at index 1 is the copy.
  const uint32_t copy = siblings[1];
  EXPECT_EQ(selection_of(rig.ed), (std::vector<uint32_t>{copy}));
  expect_copy_of(rig.get(copy), rig.get(parent));
  // expect_copy_of leaves the colour out, so the parent's explicit colour is checked separately.
  EXPECT_EQ(rig.get(copy).color.y, 0.25f);
  const std::vector<uint32_t> kids = children_of(rig.doc, copy);
  ASSERT_EQ(kids.size(), 2u);
  expect_copy_of(rig.get(kids[0]), rig.get(kid1));
  expect_copy_of(rig.get(kids[1]), rig.get(kid2));
  EXPECT_EQ(children_of(rig.doc, parent), (std::vector<uint32_t>{kid1, kid2}));

  // The world has their bodies already.
  for (uint32_t id : {copy, kids[0], kids[1]}) EXPECT_NE(mvl_doc_sync_entity(rig.sync, id), 0u);

  // Undo takes all three, and the selection with them.
  EXPECT_EQ(mvl_editor_undo(rig.ed), 1);
  // What is left is top, parent, kid1 and kid2.
  EXPECT_EQ(mvl_doc_count(rig.doc), 4u);
  EXPECT_EQ(mvl_editor_selection_count(rig.ed), 0u);
  for (uint32_t id : {copy, kids[0], kids[1]}) EXPECT_EQ(mvl_doc_sync_entity(rig.sync, id), 0u);
}

TEST(EditorDuplicate, CopiesSubtreesBreadthFirstWithParentsFirst) {
  EditorRig rig;
  // a -> (b -> (d), c); e alone. Ids are handed out so that a child's id can
  // be lower than its parent's only through reparenting.
  const uint32_t a = rig.add(node("a"));
  const uint32_t e = rig.add(node("e"));
  const uint32_t c = rig.add(node("c", a));
  const uint32_t d = rig.add(node("d"));
  const uint32_t b = rig.add(node("b", a));
  // This goes straight to the document, so the test applies the change to the world itself. d was
  // added before b and now hangs below it with the lower id.
  ASSERT_EQ(mvl_doc_set_parent(rig.doc, d, b), MVL_OK);
  mvl_doc_sync_apply(rig.sync);

  // e is selected first although a has the lower id, so the expected order of the copies shows
  // that the roots follow the selection and not their ids.
  mvl_editor_select(rig.ed, e, 1);
  mvl_editor_select(rig.ed, a, 1);
  // b is the last id handed out, so the copies take the five ids after it, and reading them in
  // sequence gives the order of copying.
  const uint32_t first_new = b + 1;
  EXPECT_EQ(mvl_editor_duplicate_selection(rig.ed), 5u);
  // Copy order: e, a, then a's children by id (c, b), then d.
  const char* names[] = {"e", "a", "c", "b", "d"};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_STREQ(rig.get(first_new + i).name, names[i]);
  // Offsets into the copy order: 1 is the copy of a, the parent of c and b, and 3 is the copy of
  // b, the parent of d. No copy refers to the original tree.
  EXPECT_EQ(rig.get(first_new + 2).parent, first_new + 1);
  EXPECT_EQ(rig.get(first_new + 3).parent, first_new + 1);
  EXPECT_EQ(rig.get(first_new + 4).parent, first_new + 3);
  EXPECT_EQ(selection_of(rig.ed), (std::vector<uint32_t>{first_new, first_new + 1}));
  (void)c;
}

TEST(EditorDuplicate, AutomaticColourIsFrozenIntoTheCopy) {
  EditorRig rig(mvl_test::kDefaultScene);
  const uint32_t crate = mvl_doc_find(rig.doc, "crate1");
  ASSERT_EQ(rig.get(crate).color.x, 0.0f);
  mvl_vec3 shown{0, 0, 0};
  ASSERT_EQ(mvl_editor_node_color(rig.ed, crate, &shown), 1);
  // If the shown colour were zero, the comparisons below would also pass for a copy that was still
  // automatic.
  ASSERT_FALSE(mvl::v_is_zero(shown));

  mvl_editor_select(rig.ed, crate, 0);
  EXPECT_EQ(mvl_editor_duplicate_selection(rig.ed), 1u);
  const uint32_t copy = mvl_editor_selected(rig.ed, 0);
  const mvl_node_desc d = rig.get(copy);
  EXPECT_EQ(d.color.x, shown.x);
  EXPECT_EQ(d.color.y, shown.y);
  EXPECT_EQ(d.color.z, shown.z);
  mvl_vec3 copy_shown;
  // A node that is not in the world yet gives 0 here, so this also needs the copy to have been
  // applied already.
  ASSERT_EQ(mvl_editor_node_color(rig.ed, copy, &copy_shown), 1);
  EXPECT_EQ(copy_shown.x, shown.x);
  // The name is not made unique. Two nodes are now called crate1, and the copy has to be reached
  // through the selection.
  EXPECT_STREQ(d.name, "crate1");

  // The ground has a colour of its own, copied as it is.
  const uint32_t ground = mvl_doc_find(rig.doc, "Ground");
  // The last argument 0 replaces the selection, which held the crate's copy. That is why the next
  // duplicate makes one node and not two.
  mvl_editor_select(rig.ed, ground, 0);
  EXPECT_EQ(mvl_editor_duplicate_selection(rig.ed), 1u);
  EXPECT_EQ(rig.get(mvl_editor_selected(rig.ed, 0)).color.y, 0.22f);
}

TEST(EditorDuplicate, WithoutASynchroniserAnAutomaticColourStaysAutomatic) {
  EditorRig rig;
  const uint32_t id = rig.add(node("plain"));
  // A second editor on the same document, with no world from which to read the colour shown. The
  // stored zero is then copied as it is.
  mvl_editor* alone = mvl_editor_create(rig.doc, nullptr);
  mvl_editor_select(alone, id, 0);
  EXPECT_EQ(mvl_editor_duplicate_selection(alone), 1u);
  EXPECT_TRUE(mvl::v_is_zero(rig.get(mvl_editor_selected(alone, 0)).color));
  mvl_editor_destroy(alone);
}

TEST(EditorDuplicate, NothingOrOnlyDeadIdsSelected) {
  EditorRig rig;
  const uint32_t id = rig.add(node("n"));
  const uint32_t depth = mvl_editor_undo_depth(rig.ed);
  EXPECT_EQ(mvl_editor_duplicate_selection(rig.ed), 0u);
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth);

  // Selecting does not test whether an id exists, so both enter the selection. The duplicate finds
  // nothing alive to copy and drops them, which the count of 0 below shows.
  mvl_editor_select(rig.ed, 500, 1);
  mvl_editor_select(rig.ed, 501, 1);
  EXPECT_EQ(mvl_editor_duplicate_selection(rig.ed), 0u);
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth);
  EXPECT_EQ(mvl_editor_selection_count(rig.ed), 0u);
  EXPECT_EQ(mvl_doc_count(rig.doc), 1u);
  // No transaction was left open: undo still works.
  EXPECT_EQ(mvl_editor_undo(rig.ed), 1);
  // The step undone is the node's own "Add", so the failed duplicates put nothing on top of it.
  EXPECT_EQ(mvl_doc_valid(rig.doc, id), 0);
}

TEST(EditorDelete, NodeWithItsSelectedChildIsOneStep) {
  EditorRig rig;
  const uint32_t parent = rig.add(node("parent"));
  const uint32_t child = rig.add(node("child", parent));
  const uint32_t grandchild = rig.add(node("grandchild", child));
  const uint32_t keep = rig.add(node("keep"));
  const uint32_t depth = mvl_editor_undo_depth(rig.ed);

  mvl_editor_select(rig.ed, parent, 1);
  mvl_editor_select(rig.ed, child, 1);
  EXPECT_EQ(mvl_editor_delete_selection(rig.ed), 0);
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth + 1);
  EXPECT_STREQ(mvl_editor_undo_name(rig.ed), "Delete");
  EXPECT_EQ(mvl_editor_selection_count(rig.ed), 0u);
  // Just keep is left: the grandchild was never selected but goes with its ancestors.
  EXPECT_EQ(mvl_doc_count(rig.doc), 1u);
  EXPECT_EQ(mvl_doc_sync_entity(rig.sync, parent), 0u);
  EXPECT_EQ(mvl_doc_sync_entity(rig.sync, grandchild), 0u);

  EXPECT_EQ(mvl_editor_undo(rig.ed), 1);
  // The nodes return under their old ids, so ids held from before the delete are usable again, and
  // their bodies are back without a separate resync.
  for (uint32_t id : {parent, child, grandchild, keep}) {
    EXPECT_EQ(mvl_doc_valid(rig.doc, id), 1);
    EXPECT_NE(mvl_doc_sync_entity(rig.sync, id), 0u);
  }
  EXPECT_EQ(rig.get(grandchild).parent, child);
  EXPECT_STREQ(mvl_editor_undo_name(rig.ed), "Add");
}

TEST(EditorDelete, EmptySelectionIsRefusedWithoutATransaction) {
  EditorRig rig;
  rig.add(node("n"));
  const uint32_t depth = mvl_editor_undo_depth(rig.ed);
  // An empty selection is an error, while one holding nothing but dead ids, further down, counts
  // as success with 0.
  EXPECT_EQ(mvl_editor_delete_selection(rig.ed), -6);
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), depth);
  EXPECT_EQ(mvl_editor_undo(rig.ed), 1);  // an open transaction would refuse it

  // Only dead ids: the selection empties, nothing is recorded.
  const uint32_t id = rig.add(node("m"));
  mvl_editor_select(rig.ed, 700, 0);
  EXPECT_EQ(mvl_editor_delete_selection(rig.ed), 0);
  EXPECT_EQ(mvl_editor_selection_count(rig.ed), 0u);
  EXPECT_STREQ(mvl_editor_undo_name(rig.ed), "Add");
  EXPECT_EQ(mvl_doc_valid(rig.doc, id), 1);
}

TEST(EditorUndo, KeepsTheSelectionToLiveIdsAndTheWorldInStep) {
  EditorRig rig;
  const uint32_t a = rig.add(node("a"));
  const uint32_t b = rig.add(node("b"));
  mvl_editor_select(rig.ed, b, 1);
  mvl_editor_select(rig.ed, a, 1);

  // Undo of "Add" b: b leaves the selection, a stays.
  EXPECT_EQ(mvl_editor_undo(rig.ed), 1);
  EXPECT_EQ(selection_of(rig.ed), (std::vector<uint32_t>{a}));
  EXPECT_EQ(mvl_doc_sync_entity(rig.sync, b), 0u);
  // One undone step, the "Add" of b, waits to be redone.
  EXPECT_EQ(mvl_editor_redo_depth(rig.ed), 1u);

  // Redo brings b back into the world, not into the selection.
  EXPECT_EQ(mvl_editor_redo(rig.ed), 1);
  EXPECT_NE(mvl_doc_sync_entity(rig.sync, b), 0u);
  EXPECT_EQ(selection_of(rig.ed), (std::vector<uint32_t>{a}));
  EXPECT_EQ(mvl_editor_redo(rig.ed), 0);

  // A dead id stays until an undo or redo prunes it.
  mvl_editor_select(rig.ed, 999, 1);
  EXPECT_EQ(mvl_editor_selection_count(rig.ed), 2u);
  // This undoes the "Add" of b again. 999 is pruned on the way and a stays.
  EXPECT_EQ(mvl_editor_undo(rig.ed), 1);
  EXPECT_EQ(mvl_editor_selection_count(rig.ed), 1u);

  // Nothing to undo, or a transaction open: 0, and nothing is pruned.
  mvl_editor_select(rig.ed, 998, 1);
  mvl_doc_begin(rig.doc, "Open");
  EXPECT_EQ(mvl_editor_undo(rig.ed), 0);
  EXPECT_EQ(mvl_editor_redo(rig.ed), 0);
  // Nothing changed inside the transaction, so the commit records no step and keeps the redo
  // history: one undo is still possible below, and the redo depth ends at 2, for b and a.
  mvl_doc_commit(rig.doc);
  EXPECT_EQ(mvl_editor_selection_count(rig.ed), 2u);
  EXPECT_EQ(mvl_editor_undo(rig.ed), 1);
  EXPECT_EQ(mvl_editor_undo(rig.ed), 0);
  EXPECT_EQ(mvl_editor_undo_depth(rig.ed), 0u);
  EXPECT_EQ(mvl_editor_redo_depth(rig.ed), 2u);
  EXPECT_STREQ(mvl_editor_undo_name(rig.ed), "");
}

// Each row adds a node and compares its label in a buffer of the given size. The size includes the
// terminator: 4 leaves "Ene" of "Enemy Crate", and 1 leaves an empty string.
TEST(EditorLabels, Table) {
  EditorRig rig;
  struct Case {
    const char* name;
    const char* tag;
    uint32_t size;
    const char* label;  // "%u" stands for the id
  };
  const Case cases[] = {
      {"Crate", "Enemy", 64, "Enemy Crate"},
      {"", "MainCamera", 64, "MainCamera"},
      {"Crate", "", 64, "Crate"},
      {"", "", 64, "Node %u"},
      {"Crate", "Enemy", 4, "Ene"},
      {"Crate", "", 1, ""},
  };
  for (const Case& c : cases) {
    mvl_node_desc d = node(c.name);
    std::strcpy(d.tag, c.tag);
    const uint32_t id = rig.add(d);
    char buf[64];
    // Filled with a character other than zero, so a label written without its terminator would run
    // on into x's and fail the comparison.
    std::memset(buf, 'x', sizeof buf);
    mvl_editor_node_label(rig.ed, id, buf, c.size);
    char expected[64];
    // The label doubles as the format string. Rows without %u ignore the extra argument.
    std::snprintf(expected, sizeof expected, c.label, id);
    EXPECT_STREQ(buf, expected) << c.name << "/" << c.tag;
  }
  // Node 7 exactly, unknown ids, and the buffer edge cases.
  EditorRig seven;
  // A fresh document numbers its nodes from 1, so 7 is the last valid id, while 8 and 0 name no
  // node.
  for (int i = 0; i < 7; ++i) seven.add(node(""));
  char buf[16];
  mvl_editor_node_label(seven.ed, 7, buf, sizeof buf);
  EXPECT_STREQ(buf, "Node 7");
  mvl_editor_node_label(seven.ed, 4, buf, 4);
  EXPECT_STREQ(buf, "Nod");
  mvl_editor_node_label(seven.ed, 8, buf, sizeof buf);
  EXPECT_STREQ(buf, "?");
  mvl_editor_node_label(seven.ed, 0, buf, sizeof buf);
  EXPECT_STREQ(buf, "?");
  std::strcpy(buf, "keep");
  // A size of 0 leaves no room even for a terminator, so the buffer must stay untouched.
  mvl_editor_node_label(seven.ed, 7, buf, 0);
  EXPECT_STREQ(buf, "keep");
  mvl_editor_node_label(seven.ed, 7, nullptr, 16);

  // A tag of the field's full width (the document keeps it unterminated) and
  // a name cut to 63 characters.
  mvl_node_desc wide = node("");
  // Every byte is filled, so the label code has to stop at the field's width and cannot look for a
  // terminator.
  std::memset(wide.tag, 'T', sizeof wide.tag);
  std::memset(wide.name, 'N', sizeof wide.name);
  const uint32_t w = mvl_doc_add(seven.doc, &wide);
  char big[128];
  mvl_editor_node_label(seven.ed, w, big, sizeof big);
  // 32 + 1 + 63 = 96 characters fit into the 128 of the buffer, so the cut comes from the name
  // field and not from the buffer's size.
  EXPECT_EQ(std::string(big), mvl_test::concat({std::string(32, 'T'), " ", std::string(63, 'N')}));
}

TEST(EditorColors, NodeColourAndResync) {
  EditorRig rig;
  mvl_node_desc d = node("red");
  d.color = {1, 0, 0};
  const uint32_t id = mvl_doc_add(rig.doc, &d);
  mvl_vec3 c{0, 0, 0};
  EXPECT_EQ(mvl_editor_node_color(rig.ed, id, &c), 0);  // not applied yet
  // The result is the number of changes applied, so a second call with nothing new gives 0.
  EXPECT_EQ(mvl_editor_resync(rig.ed), 1u);
  EXPECT_EQ(mvl_editor_resync(rig.ed), 0u);
  EXPECT_EQ(mvl_editor_node_color(rig.ed, id, &c), 1);
  EXPECT_EQ(c.x, 1.0f);
  // The output pointer is optional: with null the call just answers whether the node has a colour
  // to show.
  EXPECT_EQ(mvl_editor_node_color(rig.ed, id, nullptr), 1);
  EXPECT_EQ(mvl_editor_node_color(rig.ed, 42, &c), 0);

  mvl_editor* alone = mvl_editor_create(rig.doc, nullptr);
  // The node has a stored colour, but this editor has no synchroniser. The colour is read from the
  // world, not from the document, so the answer is 0.
  EXPECT_EQ(mvl_editor_node_color(alone, id, &c), 0);
  EXPECT_EQ(mvl_editor_resync(alone), 0u);
  mvl_editor_destroy(alone);
}

}  // namespace
