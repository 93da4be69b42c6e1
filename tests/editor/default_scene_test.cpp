// The scene an empty document starts with, as the scene file would hold it.
#include <gtest/gtest.h>

#include <string>

#include "editor/default_scene.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_text.h"

namespace {

TEST(DefaultScene, FiveAddStepsOfTheTablesValues) {
  mvl_doc* doc = mvl_doc_create();
  ASSERT_EQ(mvl::add_default_scene(doc), 5u);
  std::string text(mvl_doc_to_text(doc, nullptr, 0) + 1, '\0');
  text.resize(mvl_doc_to_text(doc, text.data(), text.size()));
  // The third crate stands at x 0.8, not at the 0.79999995 that float
  // arithmetic on the diagonal's formula gives.
  std::string crates;
  const char* positions[4] = {"-2 0.6 0", "-0.6 1.9 0", "0.8 3.2 0", "2.2 4.5 0"};
  for (int n = 0; n < 4; ++n) {
    crates += "\nnode " + std::to_string(n + 2) + "\n  name crate" + std::to_string(n) + "\n  pos " + positions[n] +
              "\n  motion 2\n  extent 0.6 0.6 0.6\nend\n";
  }
  EXPECT_EQ(text,
            "morvelan-scene 1\nnext-id 6\n\nnode 1\n  name Ground\n  pos 0 -0.5 0\n  extent 12 0.5 12\n"
            "  color 0.2 0.22 0.19\nend\n" +
                crates);
  EXPECT_EQ(mvl_doc_undo_depth(doc), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(mvl_doc_undo_name(doc), "Add");
    mvl_doc_undo(doc);
  }
  EXPECT_EQ(mvl_doc_count(doc), 0u);
  mvl_doc_destroy(doc);
}

}  // namespace
