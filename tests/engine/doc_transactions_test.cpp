#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/doc_internal.h"
#include "engine/mvl_doc.h"
#include "tests/engine/doc_test_support.h"

namespace {

using doctest::add;
using doctest::Doc;
using doctest::get;
using doctest::node;

uint64_t stamp(const mvl_doc* doc, uint32_t id) { return mvldoc::node_stamp(doc, id); }

// A parent with two children and a grandchild.
struct Family {
  Doc doc;
  uint32_t root = add(doc, node("root"));
  uint32_t left = add(doc, node("left", root, {1, 0, 0}));
  uint32_t right = add(doc, node("right", root, {-1, 0, 0}));
  uint32_t leaf = add(doc, node("leaf", left));
};

TEST(DocTransactions, MovesInsideOneTransactionFoldIntoOneStep) {
  Family f;
  const uint32_t depth = mvl_doc_undo_depth(f.doc);
  const uint64_t rev = mvl_doc_revision(f.doc);
  mvl_doc_begin(f.doc, "Move");
  for (float x : {1.0f, 2.0f, 3.0f}) ASSERT_EQ(mvl_doc_set_world_position(f.doc, f.left, {x, 5, 0}), MVL_OK);
  EXPECT_EQ(mvl_doc_undo(f.doc), 0);  // refused while open
  mvl_doc_commit(f.doc);
  EXPECT_EQ(mvl_doc_undo_depth(f.doc), depth + 1);
  EXPECT_EQ(mvl_doc_revision(f.doc), rev + 1);
  EXPECT_STREQ(mvl_doc_undo_name(f.doc), "Move");
  ASSERT_EQ(f.doc.doc->undo.back().changes.size(), 1u);
  EXPECT_EQ(f.doc.doc->undo.back().changes[0].before.pos.x, 1.0f);
  EXPECT_EQ(f.doc.doc->undo.back().changes[0].after.pos.x, 3.0f);

  ASSERT_EQ(mvl_doc_undo(f.doc), 1);
  EXPECT_EQ(get(f.doc, f.left).pos.x, 1.0f);
  EXPECT_STREQ(mvl_doc_redo_name(f.doc), "Move");
  ASSERT_EQ(mvl_doc_redo(f.doc), 1);
  EXPECT_EQ(get(f.doc, f.left).pos.y, 5.0f);
  EXPECT_EQ(mvl_doc_redo(f.doc), 0);
}

TEST(DocTransactions, NestedNamesGiveTheOutermost) {
  Family f;
  mvl_doc_begin(f.doc, "A");
  mvl_doc_begin(f.doc, "B");
  mvl_doc_set_world_position(f.doc, f.right, {0, 9, 0});
  mvl_doc_commit(f.doc);
  mvl_doc_commit(f.doc);
  EXPECT_STREQ(mvl_doc_undo_name(f.doc), "A");
  mvl_doc_begin(f.doc, nullptr);
  mvl_doc_remove(f.doc, f.leaf);
  mvl_doc_commit(f.doc);
  EXPECT_STREQ(mvl_doc_undo_name(f.doc), "Edit");
}

TEST(DocTransactions, ChangeRevertedByHandRecordsNothing) {
  Family f;
  ASSERT_EQ(mvl_doc_undo(f.doc), 1);  // the leaf's add goes to redo
  const uint64_t rev = mvl_doc_revision(f.doc);
  const uint32_t undo = mvl_doc_undo_depth(f.doc);
  const mvl_node_desc original = get(f.doc, f.right);
  mvl_doc_begin(f.doc, "Edit");
  mvl_doc_set_world_position(f.doc, f.right, {4, 4, 4});
  mvl_doc_set(f.doc, f.right, &original);
  mvl_doc_commit(f.doc);
  EXPECT_EQ(mvl_doc_undo_depth(f.doc), undo);
  EXPECT_EQ(mvl_doc_redo_depth(f.doc), 1u);
  EXPECT_EQ(mvl_doc_revision(f.doc), rev);

  // A node added and removed in one transaction leaves no record either.
  mvl_doc_begin(f.doc, "Flash");
  const uint32_t temp = add(f.doc, node("temp"));
  mvl_doc_remove(f.doc, temp);
  mvl_doc_commit(f.doc);
  EXPECT_EQ(mvl_doc_undo_depth(f.doc), undo);
  EXPECT_EQ(mvl_doc_redo_depth(f.doc), 1u);

  // A recorded step empties the redo stack.
  mvl_doc_set_world_position(f.doc, f.right, {7, 7, 7});
  EXPECT_EQ(mvl_doc_redo_depth(f.doc), 0u);
}

TEST(DocTransactions, UndoAndRedoOfAddAndDelete) {
  Family f;
  const uint32_t count = mvl_doc_count(f.doc);
  ASSERT_EQ(mvl_doc_undo(f.doc), 1);  // the leaf's add
  EXPECT_EQ(mvl_doc_valid(f.doc, f.leaf), 0);
  EXPECT_EQ(f.doc.doc->nodes.count(f.leaf), 1u);  // the entry stays, dead
  ASSERT_EQ(mvl_doc_redo(f.doc), 1);
  EXPECT_STREQ(get(f.doc, f.leaf).name, "leaf");

  ASSERT_EQ(mvl_doc_remove(f.doc, f.root), MVL_OK);
  EXPECT_EQ(mvl_doc_count(f.doc), 0u);
  std::vector<uint64_t> before;
  for (uint32_t id : {f.root, f.left, f.right, f.leaf}) before.push_back(stamp(f.doc, id));
  ASSERT_EQ(mvl_doc_undo(f.doc), 1);
  EXPECT_EQ(mvl_doc_count(f.doc), count);
  EXPECT_EQ(get(f.doc, f.leaf).parent, f.left);
  size_t i = 0;
  for (uint32_t id : {f.root, f.left, f.right, f.leaf}) EXPECT_GT(stamp(f.doc, id), before[i++]);
}

// Undoing the delete of a deep chain writes every node back and restamps
// each once, not once per subtree it lies in: the work stays linear in the
// nodes (a chain of n once took n * n / 2 stamps).
TEST(DocTransactions, UndoOfADeepDeleteStampsEachNodeOnce) {
  Doc doc;
  const uint32_t n = 200;
  uint32_t last = 0;
  for (uint32_t i = 0; i < n; ++i) last = add(doc, node("link", last));
  ASSERT_EQ(mvl_doc_remove(doc, 1), MVL_OK);
  const uint64_t counter = doc.doc->counter;
  ASSERT_EQ(mvl_doc_undo(doc), 1);
  EXPECT_EQ(mvl_doc_count(doc), n);
  // n writes of the before-images, then n restamps.
  EXPECT_EQ(doc.doc->counter - counter, 2 * uint64_t(n));
  for (uint32_t id = 1; id <= n; ++id) EXPECT_GT(stamp(doc, id), counter + n) << id;
  EXPECT_EQ(get(doc, last).parent, last - 1);
  // The redo kills them again and restamps nothing dead.
  ASSERT_EQ(mvl_doc_redo(doc), 1);
  EXPECT_EQ(mvl_doc_count(doc), 0u);
}

TEST(DocTransactions, SetRestampsTheSubtreeAndAbortPutsItBack) {
  Family f;
  const uint64_t right = stamp(f.doc, f.right);
  const uint64_t leaf = stamp(f.doc, f.leaf);
  mvl_doc_set_world_position(f.doc, f.left, {2, 0, 0});
  EXPECT_GT(stamp(f.doc, f.leaf), leaf);
  EXPECT_EQ(stamp(f.doc, f.right), right);  // a sibling is not touched

  const mvl_node_desc left = get(f.doc, f.left);
  const uint32_t depth = mvl_doc_undo_depth(f.doc);
  const uint64_t rev = mvl_doc_revision(f.doc);
  mvl_doc_begin(f.doc, "Move");
  mvl_doc_set_world_position(f.doc, f.left, {8, 8, 8});
  const uint64_t leaf_moved = stamp(f.doc, f.leaf);
  const uint32_t extra = add(f.doc, node("extra", f.left));
  mvl_doc_abort(f.doc);
  EXPECT_TRUE(doctest::same(get(f.doc, f.left), left));
  EXPECT_EQ(mvl_doc_valid(f.doc, extra), 0);
  EXPECT_GT(stamp(f.doc, f.leaf), leaf_moved);  // children follow their parent back
  EXPECT_EQ(mvl_doc_undo_depth(f.doc), depth);
  EXPECT_EQ(mvl_doc_revision(f.doc), rev);
}

TEST(DocTransactions, UndoAndRedoRestampChildrenARestoreDoesNot) {
  Family f;
  mvl_doc_set_world_position(f.doc, f.left, {3, 0, 0});  // the step holds left alone
  uint64_t leaf = stamp(f.doc, f.leaf);
  ASSERT_EQ(mvl_doc_undo(f.doc), 1);
  EXPECT_GT(stamp(f.doc, f.leaf), leaf);
  leaf = stamp(f.doc, f.leaf);
  ASSERT_EQ(mvl_doc_redo(f.doc), 1);
  EXPECT_GT(stamp(f.doc, f.leaf), leaf);

  // A restore writes only the entries it changes.
  mvl_doc_state* s = mvl_doc_state_capture(f.doc);
  mvl_doc_set_world_position(f.doc, f.left, {5, 0, 0});
  leaf = stamp(f.doc, f.leaf);
  const uint64_t left = stamp(f.doc, f.left);
  EXPECT_EQ(mvl_doc_state_restore(f.doc, s), 1u);
  EXPECT_GT(stamp(f.doc, f.left), left);
  EXPECT_EQ(stamp(f.doc, f.leaf), leaf);
  mvl_doc_state_free(s);
}

TEST(DocTransactions, InnerAbortKeepsItsChangesInTheOuterStep) {
  Family f;
  mvl_doc_begin(f.doc, "Outer");
  mvl_doc_set_world_position(f.doc, f.left, {1, 1, 1});
  mvl_doc_begin(f.doc, "Inner");
  mvl_doc_set_world_position(f.doc, f.right, {2, 2, 2});
  mvl_doc_abort(f.doc);
  EXPECT_EQ(get(f.doc, f.right).pos.x, 2.0f);
  mvl_doc_commit(f.doc);
  EXPECT_STREQ(mvl_doc_undo_name(f.doc), "Outer");
  EXPECT_EQ(f.doc.doc->undo.back().changes.size(), 2u);
  mvl_doc_commit(f.doc);  // at depth 0: nothing
  mvl_doc_abort(f.doc);
  EXPECT_EQ(mvl_doc_undo(f.doc), 1);
  EXPECT_EQ(get(f.doc, f.right).pos.x, -1.0f);
}

TEST(DocTransactions, CapturedStatesRestoreOutsideUndo) {
  Family f;
  mvl_doc_state* s = mvl_doc_state_capture(f.doc);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(mvl_doc_state_restore(f.doc, s), 0u);
  mvl_doc_remove(f.doc, f.right);
  add(f.doc, node("newcomer"));
  const uint32_t depth = mvl_doc_undo_depth(f.doc);
  const uint64_t rev = mvl_doc_revision(f.doc);
  EXPECT_EQ(mvl_doc_state_restore(f.doc, s), 2u);
  EXPECT_EQ(mvl_doc_undo_depth(f.doc), depth);
  EXPECT_EQ(mvl_doc_revision(f.doc), rev);
  EXPECT_EQ(mvl_doc_count(f.doc), 4u);
  EXPECT_EQ(mvl_doc_state_restore(f.doc, nullptr), 0u);

  // Restored after a clear, the ids come back and the next id climbs past them.
  mvl_doc_clear(f.doc);
  EXPECT_EQ(mvl_doc_undo_depth(f.doc), 0u);
  EXPECT_EQ(mvl_doc_state_restore(f.doc, s), 4u);
  const uint32_t fresh = add(f.doc, node("fresh"));
  EXPECT_GT(fresh, f.leaf);
  EXPECT_STREQ(get(f.doc, f.leaf).name, "leaf");
  mvl_doc_state_free(s);
}

// The history at a mark comes back whole: steps made since go, steps from
// before it undone since return unapplied, in their order, however the
// undo and redo stacks moved meanwhile.
TEST(DocTransactions, RewindPutsTheHistoryBackAsItStoodAtTheMark) {
  Doc doc;
  const uint32_t a = add(doc, node("a"));
  mvl_doc_set_world_position(doc, a, {1, 0, 0});
  mvl_doc_set_world_position(doc, a, {2, 0, 0});
  const auto names = [&] {
    std::vector<std::string> out;
    for (const mvldoc::Step& step : doc.doc->undo) out.push_back(step.name + std::to_string(step.changes.size()));
    return out;
  };
  const std::vector<std::string> at_mark = names();
  mvl_doc_history_mark(doc);
  ASSERT_EQ(mvl_doc_undo(doc), 1);
  ASSERT_EQ(mvl_doc_undo(doc), 1);
  ASSERT_EQ(mvl_doc_redo(doc), 1);
  ASSERT_EQ(mvl_doc_undo(doc), 1);
  add(doc, node("b"));  // empties the redo stack
  mvl_doc_set_world_position(doc, a, {7, 0, 0});
  mvl_doc_history_rewind(doc);
  EXPECT_EQ(names(), at_mark);
  EXPECT_EQ(mvl_doc_redo_depth(doc), 0u);
  // A rewind without a mark changes nothing; a clear drops the mark.
  add(doc, node("c"));
  const std::vector<std::string> later = names();
  mvl_doc_history_rewind(doc);
  EXPECT_EQ(names(), later);
  mvl_doc_history_mark(doc);
  mvl_doc_clear(doc);
  add(doc, node("d"));
  mvl_doc_history_rewind(doc);
  EXPECT_EQ(mvl_doc_undo_depth(doc), 1u);
}

TEST(DocTransactions, ClearResetsEverything) {
  Family f;
  mvl_doc_undo(f.doc);
  const uint64_t rev = mvl_doc_revision(f.doc);
  mvl_doc_begin(f.doc, "Open");
  mvl_doc_clear(f.doc);
  EXPECT_EQ(mvl_doc_count(f.doc), 0u);
  EXPECT_EQ(mvl_doc_undo_depth(f.doc), 0u);
  EXPECT_EQ(mvl_doc_redo_depth(f.doc), 0u);
  EXPECT_STREQ(mvl_doc_undo_name(f.doc), "");
  EXPECT_EQ(mvl_doc_revision(f.doc), rev + 1);
  // The open transaction is gone: a new add is its own step from id 1.
  EXPECT_EQ(add(f.doc, node("again")), 1u);
  EXPECT_EQ(mvl_doc_undo_depth(f.doc), 1u);
}

}  // namespace
