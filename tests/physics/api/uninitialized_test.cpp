// A process that never called qor_init: its own executable, since the
// accepted version is process-wide and never forgotten.
#include <gtest/gtest.h>

#include <string>

#include "physics/api/QorC.h"

namespace {

std::string gText;

TEST(QorUninitialized, WorldCreationNeedsQorInit) {
  qor_set_error_handler([](const char* text, void*) { gText = text; }, nullptr);
  EXPECT_EQ(qor_world_create(nullptr), nullptr);
  EXPECT_EQ(gText, "qor_world_create: qor_init(QOR_VERSION) wurde nicht aufgerufen");
  // A refused version does not open the door either.
  EXPECT_EQ(qor_init(0x200), 0);
  EXPECT_EQ(qor_world_create(nullptr), nullptr);
  EXPECT_EQ(gText, "qor_world_create: qor_init(QOR_VERSION) wurde nicht aufgerufen");
  EXPECT_EQ(qor_init(QOR_VERSION), 1);
  qor_world* w = qor_world_create(nullptr);
  EXPECT_NE(w, nullptr);
  qor_world_destroy(w);
  qor_set_error_handler(nullptr, nullptr);
}

}  // namespace
