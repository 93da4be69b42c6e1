// What the core's own files and its tests share, beyond the public headers.
#pragma once

#include <cstddef>

namespace Qorvik::detail {

// The block DefaultAlignedAllocate asks the platform for: the size rounded up
// to a multiple of the alignment, at an alignment of at least 8. False for a
// zero alignment or a size that would wrap when rounded.
bool AlignedRequestOf(size_t size, size_t alignment, size_t& outSize, size_t& outAlignment);

}  // namespace Qorvik::detail
