// Portable bitmaps (P4, and P1 for reading): 1 is black, rows padded to whole bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/raster_allocator.h"

namespace rawfax::tool {

struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t, RasterAllocator<uint8_t>> pixels;  // height rows of (width + 7) / 8 bytes

    int32_t bytesPerRow() const { return static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8); }
    uint8_t* row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * bytesPerRow(); }
};

// Writes the P4 header for a bitmap of the given size.
bool WritePbmHeader(std::FILE* out, int32_t width, int32_t height);

// Reads a P4 or P1 bitmap; false with `error` set when the file is malformed
// or truncated, or its size is more than `maxPixels`.
bool ReadPbm(std::FILE* in, uint64_t maxPixels, Bitmap& bitmap, std::string& error);

}  // namespace rawfax::tool
