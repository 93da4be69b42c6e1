// The document's child index against the node table itself: after every
// add, delete, reparent, undo, redo, abort, restore and load, the index
// holds together (mvldoc::validate) and the hierarchy order and every
// node's children are what a scan of the parent fields gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/doc_internal.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_text.h"
#include "tests/engine/doc_test_support.h"

namespace {

using doctest::add;
using doctest::Doc;
using doctest::get;
using doctest::node;

// The tests' own draws, the same on every library.
struct Draws {
  uint64_t state;
  uint32_t below(uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return n == 0 ? 0 : uint32_t((state >> 33) % n);
  }
};

// What the parent fields say, by a scan of every entry: the live children
// of a parent, ascending, and the breadth-first order from the top level.
std::vector<uint32_t> scanned_children(const mvl_doc* doc, uint32_t parent) {
  std::vector<uint32_t> out;
  for (const auto& [id, n] : doc->nodes) {
    if (n.live && n.desc.parent == parent) out.push_back(id);
  }
  return out;
}
std::vector<uint32_t> scanned_order(const mvl_doc* doc) {
  std::vector<uint32_t> out;
  for (const auto& [id, n] : doc->nodes) {
    if (n.live && !mvldoc::is_live(doc->nodes, n.desc.parent)) out.push_back(id);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    for (uint32_t c : scanned_children(doc, out[i])) out.push_back(c);
  }
  return out;
}

::testing::AssertionResult agrees(const mvl_doc* doc) {
  std::string why;
  if (!mvldoc::validate(doc, &why)) return ::testing::AssertionFailure() << why;
  std::vector<uint32_t> order(mvl_doc_count(doc));
  order.resize(mvl_doc_nodes(doc, order.data(), uint32_t(order.size())));
  if (order != scanned_order(doc)) return ::testing::AssertionFailure() << "the hierarchy order differs";
  for (const auto& [id, n] : doc->nodes) {
    std::vector<uint32_t> kids(mvl_doc_children(doc, id, nullptr, 0));
    kids.resize(mvl_doc_children(doc, id, kids.data(), uint32_t(kids.size())));
    if (kids != scanned_children(doc, id)) return ::testing::AssertionFailure() << "the children of " << id << " differ";
  }
  return ::testing::AssertionSuccess();
}

std::vector<uint32_t> live_ids(const mvl_doc* doc) {
  std::vector<uint32_t> out;
  for (const auto& [id, n] : doc->nodes) {
    if (n.live) out.push_back(id);
  }
  return out;
}

// Siblings put back in descending id order (the undo of a delete applies
// its records last to first) and reparented into the middle of a list.
TEST(DocIndex, SiblingsStayInIdOrderWhateverOrderTheyArrive) {
  Doc doc;
  const uint32_t p = add(doc, node("p"));
  for (int i = 0; i < 6; ++i) add(doc, node("c", p));  // 2..7
  const uint32_t q = add(doc, node("q"));              // 8
  for (uint32_t id : {7u, 5u, 3u}) ASSERT_EQ(mvl_doc_set_parent(doc, id, q), MVL_OK);
  ASSERT_TRUE(agrees(doc));
  EXPECT_EQ(scanned_children(doc, p), (std::vector<uint32_t>{2, 4, 6}));
  ASSERT_EQ(mvl_doc_set_parent(doc, 5, p), MVL_OK);
  ASSERT_TRUE(agrees(doc));
  ASSERT_EQ(mvl_doc_remove(doc, p), MVL_OK);
  ASSERT_TRUE(agrees(doc));
  ASSERT_EQ(mvl_doc_undo(doc), 1);
  ASSERT_TRUE(agrees(doc));
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(mvl_doc_undo(doc), 1);
    ASSERT_TRUE(agrees(doc)) << "undo " << i;
  }
  while (mvl_doc_redo(doc)) ASSERT_TRUE(agrees(doc));
  uint32_t kids[8];
  ASSERT_EQ(mvl_doc_children(doc, q, kids, 8), 2u);
  EXPECT_EQ(kids[0], 3u);
  EXPECT_EQ(kids[1], 7u);
  ASSERT_EQ(mvl_doc_children(doc, q, kids, 1), 1u);  // cut at the buffer
}

// A load whose parents come after their children, a state restored over
// other parents, and a clear.
TEST(DocIndex, BulkWritesAreIndexedWhole) {
  Doc doc;
  const std::string text =
      "morvelan-scene 1\nnext-id 5\n\nnode 1\n  name a\n  parent 4\nend\n\nnode 2\n  name b\n  parent 4\nend\n"
      "\nnode 3\n  name c\n  parent 1\nend\n\nnode 4\n  name top\nend\n";
  char err[128] = "";
  ASSERT_EQ(mvl_doc_from_text(doc, text.data(), text.size(), err, sizeof err), MVL_OK) << err;
  ASSERT_TRUE(agrees(doc));
  EXPECT_EQ(scanned_order(doc), (std::vector<uint32_t>{4, 1, 2, 3}));
  mvl_doc_state* s = mvl_doc_state_capture(doc);
  ASSERT_EQ(mvl_doc_set_parent(doc, 3, 2), MVL_OK);
  ASSERT_EQ(mvl_doc_remove(doc, 1), MVL_OK);
  ASSERT_TRUE(agrees(doc));
  mvl_doc_state_restore(doc, s);
  ASSERT_TRUE(agrees(doc));
  EXPECT_EQ(get(doc, 3).parent, 1u);
  mvl_doc_clear(doc);
  ASSERT_TRUE(agrees(doc));
  mvl_doc_state_restore(doc, s);
  ASSERT_TRUE(agrees(doc));
  mvl_doc_state_free(s);
}

// Random edits in and out of transactions, with undo, redo, aborts and
// restores between them.
TEST(DocIndex, EveryStepOfARandomSessionKeepsTheIndex) {
  Doc doc;
  Draws draw{54};
  std::vector<mvl_doc_state*> states;
  for (int step = 0; step < 1500; ++step) {
    const std::vector<uint32_t> live = live_ids(doc);
    const auto any_live = [&]() { return live.empty() ? 0u : live[draw.below(uint32_t(live.size()))]; };
    const uint32_t op = draw.below(100);
    if (op < 30 || live.empty()) {
      const uint32_t parent = draw.below(4) == 0 ? 0 : any_live();
      add(doc, node("n", parent));
    } else if (op < 40) {
      mvl_doc_remove(doc, any_live());
    } else if (op < 55) {
      mvl_doc_set_parent(doc, any_live(), draw.below(5) == 0 ? 0 : any_live());  // cycles are refused
    } else if (op < 62) {
      mvl_doc_set_world_position(doc, any_live(), {float(draw.below(9)), 0, 0});
    } else if (op < 75) {
      mvl_doc_undo(doc);
    } else if (op < 83) {
      mvl_doc_redo(doc);
    } else if (op < 90) {
      // Several edits folded into one step, or taken back whole.
      mvl_doc_begin(doc, "Group");
      for (int i = 0; i < 3; ++i) {
        const std::vector<uint32_t> now = live_ids(doc);
        if (now.empty()) break;
        const uint32_t a = now[draw.below(uint32_t(now.size()))], b = now[draw.below(uint32_t(now.size()))];
        if (draw.below(2)) mvl_doc_set_parent(doc, a, b);
        else mvl_doc_remove(doc, a);
      }
      if (draw.below(3) == 0) mvl_doc_abort(doc);
      else mvl_doc_commit(doc);
    } else if (op < 95) {
      if (states.size() < 4) states.push_back(mvl_doc_state_capture(doc));
      else mvl_doc_state_restore(doc, states[draw.below(4)]);
    } else if (op < 98) {
      // Saved and read back.
      const std::string text = doctest::text_of(doc);
      char err[128] = "";
      ASSERT_EQ(mvl_doc_from_text(doc, text.data(), text.size(), err, sizeof err), MVL_OK) << err;
    } else {
      mvl_doc_clear(doc);
    }
    ASSERT_TRUE(agrees(doc)) << "step " << step << ", operation " << op;
  }
  for (mvl_doc_state* s : states) mvl_doc_state_free(s);
}

}  // namespace
