// The widest row a loader takes. Each row buffer holds width + 8 bytes, and
// its size is 32 bits; the simple interface and the tool refuse a wider
// image before it reaches a loader, with the loaders' own bound.
#pragma once

#include <climits>
#include <cstdint>

namespace rawfax {

constexpr int32_t kMaxLoadWidth = INT32_MAX - 8;

// 1 to kMaxLoadWidth pixels, for a width of any integer type.
template <class Width>
constexpr bool LoadableWidth(Width width) {
    return width > 0 && static_cast<uint64_t>(width) <= static_cast<uint64_t>(kMaxLoadWidth);
}

}  // namespace rawfax
