// Where this machine keeps things the system looks for by fixed path. On the
// target these are Windows folders; each platform file lists its own.
#pragma once

namespace mvl::platform {

// The system fonts the UI tries in order when MVL_FONT is not set: the same
// eleven paths, Windows, Linux and macOS ones, on every platform; `*count`
// receives their number.
const char* const* ui_font_candidates(int* count);

}  // namespace mvl::platform
