// The system fonts the UI tries, the same list on every platform.
#include "platform/mvl_paths.h"

namespace mvl::platform {

namespace {

// One list for every platform, in this order: the Windows UI fonts first,
// then DejaVu, Liberation and FreeSans where Linux distributions put them,
// then macOS. A path that does not exist here simply fails to load. (The
// Helvetica entry is a font collection, which the loader refuses.)
const char* const kUiFonts[] = {
    "C:/Windows/Fonts/segoeui.ttf",
    "C:/Windows/Fonts/tahoma.ttf",
    "C:/Windows/Fonts/arial.ttf",
    "C:/Windows/Fonts/verdana.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
    "/Library/Fonts/Arial.ttf",
};

}  // namespace

const char* const* ui_font_candidates(int* count) {
  if (count) *count = static_cast<int>(sizeof kUiFonts / sizeof kUiFonts[0]);
  return kUiFonts;
}

}  // namespace mvl::platform
