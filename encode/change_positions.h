// Change positions: a row as the positions where its colour changes, found
// 64 pixels at a time, then copies of the width. Pixel p is bit 7 - p % 8 of
// byte p / 8; 0 is white, 1 black; the line starts white, so the first change
// is to black. (The decoder's change lists are another layout: a front
// sentinel, each black run's start and end, then end sentinels.)
#pragma once

#include <cstdint>

#include "tables/bits.h"

namespace rawfax {

// A list holds its changes followed by this many copies of the width, so
// that the coders look a few entries ahead without bounds checks.
constexpr int32_t kChangePositionSentinels = 4;

// Entries a list of a `width`-pixel row may need.
constexpr int64_t ChangePositionsCapacity(int32_t width) {
    return static_cast<int64_t>(width) + kChangePositionSentinels;
}

// Calls `change(p)`, in order, for every pixel p below `width` whose colour
// differs from that of pixel p - 1 (pixel -1 counts as white). Reads no
// byte past the one holding pixel width - 1, and no bit past pixel width - 1.
template <typename Change>
inline void ForEachChange(const uint8_t* row, int32_t width, Change&& change) {
    // Each byte mirrored, so that pixel k of eight loaded bytes sits at bit k.
    using bits::ReverseBitsInBytes;
    uint64_t before = 0;  // the colour of the pixel before the word, in bit 0
    int32_t base = 0;
    for (; width - base >= 64; base += 64, row += 8) {
        const uint64_t loaded = bits::LoadLittleEndian64(row);
        // A word all of the colour before it holds no change.
        if (loaded == 0 - before) continue;
        const uint64_t pixels = ReverseBitsInBytes(loaded);
        uint64_t changes = pixels ^ ((pixels << 1) | before);
        before = pixels >> 63;
        while (changes != 0) {
            change(base + bits::CountTrailingZeros64(changes));
            changes &= changes - 1;
        }
    }
    const int32_t rest = width - base;
    if (rest <= 0) return;
    uint64_t word = 0;
    for (int32_t i = 0; i * 8 < rest; ++i) word |= static_cast<uint64_t>(row[i]) << (8 * i);
    const uint64_t pixels = ReverseBitsInBytes(word);
    uint64_t changes = (pixels ^ ((pixels << 1) | before)) & ((uint64_t{1} << rest) - 1);
    while (changes != 0) {
        change(base + bits::CountTrailingZeros64(changes));
        changes &= changes - 1;
    }
}

// Writes the row's changes into `list`, then the sentinels; `list` holds
// ChangePositionsCapacity(width) entries. Returns the number of changes.
inline int32_t BuildChangePositions(const uint8_t* row, int32_t width, int32_t* list) {
    int32_t* out = list;
    ForEachChange(row, width, [&out](int32_t p) { *out++ = p; });
    const int32_t count = static_cast<int32_t>(out - list);
    for (int32_t i = 0; i < kChangePositionSentinels; ++i) *out++ = width;
    return count;
}

}  // namespace rawfax
