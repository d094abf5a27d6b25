// Run scanning: how many pixels of one colour follow a position in a row,
// eight pixels per table lookup. Pixel p is bit 7 - p % 8 of byte p / 8;
// 0 is white, 1 black.
#pragma once

#include <array>
#include <cstdint>

#include "tables/bits.h"

namespace rawfax {

using RunCountTable = std::array<uint8_t, 256>;

// Entry b: the number of consecutive `bit` values at the top of b.
constexpr RunCountTable MakeRunCountTable(int bit) {
    RunCountTable table{};
    for (int b = 0; b < 256; ++b) {
        int n = 0;
        while (n < 8 && ((b >> (7 - n)) & 1) == bit) ++n;
        table[b] = static_cast<uint8_t>(n);
    }
    return table;
}

// White runs are measured with ZeroRunTable, black runs with OneRunTable.
inline constexpr RunCountTable ZeroRunTable = MakeRunCountTable(0);
inline constexpr RunCountTable OneRunTable = MakeRunCountTable(1);

// Eight bytes of a row as one word, the first pixel in the top bit.
inline uint64_t LoadPixels64(const uint8_t* p) { return bits::LoadBigEndian64(p); }

// The number of consecutive pixels of the table's colour from `start`, at
// most end - start; 0 when start >= end. `cursor` points at the byte holding
// pixel `start` and is left at the byte holding pixel start + result. No
// byte past the one holding pixel end - 1 is read.
inline int32_t ScanRun(const uint8_t*& cursor, int32_t start, int32_t end,
                       const uint8_t* countTable) {
    int32_t remaining = end - start;
    if (remaining <= 0) return 0;
    const uint8_t* p = cursor;
    int32_t result = 0;
    const int32_t offset = start & 7;
    if (offset != 0) {
        int32_t n = countTable[static_cast<uint8_t>(*p << offset)];
        if (n > 8 - offset) n = 8 - offset;
        if (n > remaining) n = remaining;
        if (offset + n < 8) {
            cursor = p;
            return n;
        }
        result = n;
        remaining -= n;
        ++p;
    }
    // Long runs go eight bytes at a time: a word of the run's colour
    // throughout adds 64 pixels, any other word holds the end of the run.
    const bool white = countTable[0x00] == 8;
    if (white || countTable[0xFF] == 8) {
        const uint64_t same = white ? 0 : ~uint64_t{0};
        while (remaining >= 64) {
            const uint64_t other = LoadPixels64(p) ^ same;
            if (other != 0) {
                const int32_t n = bits::CountLeadingZeros64(other);
                cursor = p + n / 8;
                return result + n;
            }
            result += 64;
            remaining -= 64;
            p += 8;
        }
    }
    while (remaining >= 8) {
        const int32_t m = countTable[*p];
        result += m;
        remaining -= m;
        if (m < 8) {
            cursor = p;
            return result;
        }
        ++p;
    }
    if (remaining > 0) {
        const int32_t m = countTable[*p];
        result += m < remaining ? m : remaining;
    }
    cursor = p;
    return result;
}

// ScanRun from `start` in `row`, with the cursor set to start's byte.
inline int32_t RunFrom(const uint8_t* row, int32_t start, int32_t end, const uint8_t* countTable) {
    const uint8_t* cursor = row + (start >> 3);
    return ScanRun(cursor, start, end, countTable);
}

}  // namespace rawfax
