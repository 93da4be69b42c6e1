// Helpers of the flat interface's suites: a recorder of every report the
// plain handler receives, a world made with the interface's defaults, and
// the skip for tests that need the step pipeline to move bodies.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/api/QorC.h"

namespace qor_test {

// Installs itself as the plain handler for its lifetime and keeps every
// text in order.
class Reports {
 public:
  Reports() {
    qor_init(QOR_VERSION);
    qor_clear_last_error();
    qor_set_error_handler(&Reports::Record, this);
  }
  ~Reports() { qor_set_error_handler(nullptr, nullptr); }
  Reports(const Reports&) = delete;
  Reports& operator=(const Reports&) = delete;

  const std::vector<std::string>& texts() const { return texts_; }
  std::string last() const { return texts_.empty() ? std::string() : texts_.back(); }
  size_t size() const { return texts_.size(); }
  void clear() {
    texts_.clear();
    qor_clear_last_error();
  }

 private:
  static void Record(const char* text, void* user) { static_cast<Reports*>(user)->texts_.push_back(text); }
  std::vector<std::string> texts_;
};

// A world destroyed with the test.
class World {
 public:
  explicit World(const qor_world_settings* settings = nullptr) : world_(qor_world_create(settings)) {}
  ~World() { qor_world_destroy(world_); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  qor_world* get() const { return world_; }
  operator qor_world*() const { return world_; }

 private:
  qor_world* world_;
};

inline qor_vec3 V(float x, float y, float z) { return qor_vec3{x, y, z}; }

}  // namespace qor_test
