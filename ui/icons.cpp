// The icon atlas: rasterising named SVG texts into square bitmaps and packing
// them into one power-of-two grid, lazily, when a rectangle or the atlas is
// next asked for.
#include "ui/icons_internal.h"

#include "platform/mvl_fs.h"
#include "ui/mvl_svg.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace mvl::icons {

namespace {

// Turns SVG text into coverage bitmaps and serves them from one texture. Additions go through
// add_svg, which stores a bitmap under its name and sets the dirty flag; the rectangle and atlas
// queries call repack first, which does nothing while the flag is clear. Entry order fixes both
// the index and the grid cell, so replacing a picture moves nothing, while a new name can change
// every rectangle. The RGBA copy is derived from the atlas on request and emptied by a repack.
constexpr uint64_t kMaxFileSize = 16u << 20;

float whole_size(float requested) {
  if (!(requested >= 6)) return 6;  // NaN too
  if (requested > 256) return 256;
  return std::floor(requested + 0.5f);
}

mvl_icons::Entry* find(mvl_icons& icons, const char* name) {
  for (mvl_icons::Entry& e : icons.entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Parses and draws the text; on any failure nothing changes.
bool add_svg(mvl_icons& icons, const char* name, const char* text, uint64_t length) {
  if (!name || !text) return false;
  try {
    mvl_svg* svg = mvl_svg_parse(text, length, nullptr, 0);
    if (!svg) return false;
    const int32_t size = static_cast<int32_t>(icons.icon_size);
    std::vector<uint8_t> bitmap(static_cast<size_t>(size) * static_cast<size_t>(size));
    // The margin is a sixteenth of the size: 1 pixel at 16, leaving 14 x 14 for the drawing, and 2
    // pixels at 32.
    const int32_t drawn = mvl_svg_rasterize(svg, bitmap.data(), size, size, icons.icon_size * 0.0625f);
    mvl_svg_free(svg);
    if (!drawn) return false;
    if (mvl_icons::Entry* e = find(icons, name)) {
      e->bitmap.swap(bitmap);
    } else {
      mvl_icons::Entry entry;
      entry.name = name;
      entry.bitmap.swap(bitmap);
      icons.entries.push_back(std::move(entry));
    }
    icons.dirty = 1;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

uint64_t power_of_two_at_least(uint64_t v) {
  uint64_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Lays the entries out in a near-square grid. The new atlas is built aside
// and swapped in, so running out of memory keeps the old one (and the
// dirty flag) rather than leaving half an atlas.
bool repack(mvl_icons& icons) {
  if (!icons.dirty) return true;
  const uint64_t n = icons.entries.size();
  if (n == 0) {
    icons.atlas.clear();
    icons.rgba.clear();
    icons.atlas_width = icons.atlas_height = 0;
    icons.dirty = 0;
    return true;
  }
  // The two loops correct any rounding of the square root and end at the smallest column count
  // whose square holds n. For 30 icons of 16 pixels, 5 * 5 is too few, so there are 6 columns and
  // 5 rows, and 108 x 90 pixels are rounded up to 128 x 128.
  uint64_t columns = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (columns * columns < n) ++columns;
  while (columns > 1 && (columns - 1) * (columns - 1) >= n) --columns;
  const uint64_t rows = (n + columns - 1) / columns;
  const uint64_t cell = static_cast<uint64_t>(icons.cell);
  const uint64_t width = power_of_two_at_least(columns * cell);
  const uint64_t height = power_of_two_at_least(rows * cell);
  if (width > (1u << 30) || height > (1u << 30)) return false;
  try {
    // This allocation comes before any rectangle is written, so a failure leaves the old
    // rectangles matching the old atlas.
    std::vector<uint8_t> atlas(width * height, 0);
    const size_t size = static_cast<size_t>(icons.icon_size);
    for (uint64_t i = 0; i < n; ++i) {
      mvl_icons::Entry& e = icons.entries[i];
      // The + 1 steps over the border. With 6 columns of 18-pixel cells, entry 7 lands in column
      // 1, row 1, at (19, 19). Neighbouring pictures are 2 zero texels apart, which keeps linear
      // filtering from mixing them.
      const uint64_t x = (i % columns) * cell + 1, y = (i / columns) * cell + 1;
      for (size_t row = 0; row < size; ++row)
        std::memcpy(&atlas[(y + row) * width + x], &e.bitmap[row * size], size);
      e.u0 = static_cast<float>(x) / static_cast<float>(width);
      e.v0 = static_cast<float>(y) / static_cast<float>(height);
      e.u1 = static_cast<float>(x + size) / static_cast<float>(width);
      e.v1 = static_cast<float>(y + size) / static_cast<float>(height);
    }
    icons.atlas.swap(atlas);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A repack can yield the same dimensions as before, so the size test in mvl_icons_atlas_rgba
  // would accept a stale copy if this were not emptied.
  icons.rgba.clear();
  icons.atlas_width = static_cast<int32_t>(width);
  icons.atlas_height = static_cast<int32_t>(height);
  icons.dirty = 0;
  return true;
}

}  // namespace

}  // namespace mvl::icons

using namespace mvl::icons;

mvl_icons* mvl_icons_create(float icon_size) {
  try {
    auto icons = std::make_unique<mvl_icons>();
    icons->icon_size = whole_size(icon_size);
    icons->cell = static_cast<int32_t>(icons->icon_size) + 2;
    icons->entries.reserve(kBuiltinCount);
    const BuiltinIcon* table = builtin_icons();
    // Length 0 marks NUL-terminated text. A drawing that fails is passed over, and a failed repack
    // leaves the dirty flag set for the next query to try again.
    for (int i = 0; i < kBuiltinCount; ++i) add_svg(*icons, table[i].name, table[i].svg, 0);
    repack(*icons);
    return icons.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void mvl_icons_free(mvl_icons* icons) { delete icons; }

int32_t mvl_icons_add(mvl_icons* icons, const char* name, const char* svg_text) {
  return icons && add_svg(*icons, name, svg_text, 0) ? 1 : 0;
}

int32_t mvl_icons_add_file(mvl_icons* icons, const char* name, const char* path) {
  if (!icons || !name) return 0;
  try {
    std::vector<uint8_t> bytes;
    // An empty file must stop here: a length of 0 would tell the parser to look for a NUL that the
    // buffer does not have.
    if (mvl::platform::read_file(path, kMaxFileSize, bytes) != mvl::platform::ReadStatus::ok || bytes.empty()) return 0;
    return add_svg(*icons, name, reinterpret_cast<const char*>(bytes.data()), bytes.size()) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int32_t mvl_icons_count(const mvl_icons* icons) { return icons ? static_cast<int32_t>(icons->entries.size()) : 0; }

// The pointer leads into the entry's own string; adding a new name can reallocate the entries and
// invalidate it.
const char* mvl_icons_name(const mvl_icons* icons, uint32_t index) {
  if (!icons || index >= icons->entries.size()) return nullptr;
  return icons->entries[index].name.c_str();
}

float mvl_icons_size(const mvl_icons* icons) { return icons ? icons->icon_size : 0.0f; }

int32_t mvl_icons_uv(mvl_icons* icons, const char* name, float* out_u0, float* out_v0, float* out_u1, float* out_v1) {
  // Packing comes before the lookup, so the rectangle belongs to the current atlas. When packing
  // fails the result is 0 even for a known name.
  if (!icons || !name || !repack(*icons)) return 0;
  const mvl_icons::Entry* e = find(*icons, name);
  if (!e) return 0;
  if (out_u0) *out_u0 = e->u0;
  if (out_v0) *out_v0 = e->v0;
  if (out_u1) *out_u1 = e->u1;
  if (out_v1) *out_v1 = e->v1;
  return 1;
}

const uint8_t* mvl_icons_atlas(mvl_icons* icons, int32_t* out_width, int32_t* out_height) {
  if (out_width) *out_width = 0;
  if (out_height) *out_height = 0;
  if (!icons || !repack(*icons) || icons->atlas.empty()) return nullptr;
  if (out_width) *out_width = icons->atlas_width;
  if (out_height) *out_height = icons->atlas_height;
  return icons->atlas.data();
}

const uint8_t* mvl_icons_atlas_rgba(mvl_icons* icons, int32_t* out_width, int32_t* out_height) {
  if (out_width) *out_width = 0;
  if (out_height) *out_height = 0;
  if (!icons || !repack(*icons) || icons->atlas.empty()) return nullptr;
  const size_t texels = icons->atlas.size();
  if (icons->rgba.size() != 4 * texels) {
    try {
      icons->rgba.assign(4 * texels, 255);
    } catch (const std::bad_alloc&) {
      icons->rgba.clear();
      return nullptr;
    }
    for (size_t i = 0; i < texels; ++i) icons->rgba[4 * i + 3] = icons->atlas[i];
  }
  if (out_width) *out_width = icons->atlas_width;
  if (out_height) *out_height = icons->atlas_height;
  return icons->rgba.data();
}
