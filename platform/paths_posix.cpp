#include "platform/mvl_paths.h"

namespace mvl::platform {

namespace {

// DejaVu Sans first (Debian's fonts-dejavu-core), then where other Linux
// distributions put DejaVu, Liberation, FreeSans and the Microsoft core fonts.
const char* const kUiFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/liberation-sans/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/gnu-free/FreeSans.ttf",
    "/usr/share/fonts/truetype/msttcorefonts/Arial.ttf",
    "/usr/share/fonts/truetype/msttcorefonts/Verdana.ttf",
};

}  // namespace

const char* const* ui_font_candidates(int* count) {
  if (count) *count = static_cast<int>(sizeof kUiFonts / sizeof kUiFonts[0]);
  return kUiFonts;
}

}  // namespace mvl::platform
