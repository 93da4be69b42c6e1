// The icon atlas record and the built-in drawings it starts with.
#pragma once

#include "ui/mvl_icons.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mvl::icons {

struct BuiltinIcon {
  const char* name;
  const char* svg;
};

inline constexpr int kBuiltinCount = 30;
// The table in atlas order: "move" first, "file" last.
const BuiltinIcon* builtin_icons();

}  // namespace mvl::icons

struct mvl_icons {
  struct Entry {
    std::string name;
    std::vector<uint8_t> bitmap;  // size x size coverage, top row first
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  };

  float icon_size = 16;
  int32_t cell = 18;  // the icon and a 1-pixel border on every side
  std::vector<Entry> entries;  // insertion order
  std::vector<uint8_t> atlas;
  std::vector<uint8_t> rgba;  // empty until asked for after each packing
  int32_t atlas_width = 0, atlas_height = 0;
  uint8_t dirty = 0;
};
