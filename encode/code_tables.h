// The encoder's code tables: the T.4 run codes of each colour and the
// two-dimensional mode codes, built at compile time from the bit strings of
// tables/code_lists.h, so that no code word is written twice.
#pragma once

#include <array>
#include <cstdint>

#include "tables/code_lists.h"

namespace rawfax {

struct CodeEntry {
    uint16_t length;    // bits of the code
    uint16_t code;      // the code word, right-aligned, written most significant bit first
    int16_t runLength;  // pixels the code stands for; negative: not a run code
};

namespace code_tables_detail {

constexpr CodeEntry ParseCode(const char* bits, int16_t runLength) {
    uint16_t length = 0;
    uint16_t code = 0;
    for (const char* p = bits; *p != '\0'; ++p) {
        code = static_cast<uint16_t>((code << 1) | (*p == '1' ? 1 : 0));
        ++length;
    }
    return CodeEntry{length, code, runLength};
}

}  // namespace code_tables_detail

// Layout of both run-code tables.
constexpr int kMakeUpBase = 63;            // entry 63 + n: the make-up code for 64 * n
constexpr int kLargestMakeUpIndex = 103;   // the 2560 make-up code
constexpr int kEolEntryIndex = 104;
constexpr int kRunCodeTableSize = 105;
// Runs from this length on take a 2560 make-up code first.
constexpr int32_t kRunNeedingLargestMakeUp = 2624;

using RunCodeTable = std::array<CodeEntry, kRunCodeTableSize>;

// 0 to 63 terminating codes, 64 to 90 make-up codes for 64 to 1728, 91 to 103
// the extended make-up codes for 1792 to 2560, 104 EOL (run -3).
constexpr RunCodeTable MakeRunCodeTable(tables::Colour colour) {
    using code_tables_detail::ParseCode;
    RunCodeTable table{};
    for (int i = 0; i < tables::kRunCodeCount; ++i)
        table[i] = ParseCode(tables::RunCodeBits(colour, i), static_cast<int16_t>(tables::RunValue(i)));
    table[kEolEntryIndex] = ParseCode(tables::kEolCode, -3);
    return table;
}

inline constexpr RunCodeTable WhiteCodeTable = MakeRunCodeTable(tables::Colour::White);
inline constexpr RunCodeTable BlackCodeTable = MakeRunCodeTable(tables::Colour::Black);

// The EOL: 11 zeros and a 1.
inline constexpr CodeEntry EolCode = WhiteCodeTable[kEolEntryIndex];

// The two-dimensional mode codes: pass, horizontal, then vertical for
// d = b1 - a1 from -3 (VR3) to 3 (VL3).
constexpr int kModePassIndex = 0;
constexpr int kModeHorizontalIndex = 1;
constexpr int kModeV0Index = 5;  // vertical d sits at kModeV0Index + d
constexpr int kModeCodeTableSize = 9;

using ModeCodeArray = std::array<CodeEntry, kModeCodeTableSize>;

namespace code_tables_detail {

// The code word of one action of tables::kModeCodes.
constexpr const char* ModeBits(uint8_t action) {
    for (const tables::ActionCode& c : tables::kModeCodes)
        if (c.action == action) return c.bits;
    return "";
}

}  // namespace code_tables_detail

constexpr ModeCodeArray MakeModeCodeTable() {
    using namespace code_tables_detail;
    ModeCodeArray table{};
    table[kModePassIndex] = ParseCode(ModeBits(tables::kModePass), -1);
    table[kModeHorizontalIndex] = ParseCode(ModeBits(tables::kModeHorizontal), -1);
    // Action kModeV0 - 3 is VL3, table entry kModeV0Index - 3 is VR3.
    for (int d = -3; d <= 3; ++d)
        table[kModeV0Index + d] = ParseCode(ModeBits(static_cast<uint8_t>(tables::kModeV0 - d)), -1);
    return table;
}

inline constexpr ModeCodeArray ModeCodeTable = MakeModeCodeTable();

// The layout, pinned by a few rows.
static_assert(WhiteCodeTable[0].length == 8 && WhiteCodeTable[0].code == 0x35);
static_assert(BlackCodeTable[0].length == 10 && BlackCodeTable[0].code == 0x37);
static_assert(WhiteCodeTable[64].length == 5 && WhiteCodeTable[64].code == 0x1B &&
              WhiteCodeTable[64].runLength == 64);
static_assert(BlackCodeTable[64].length == 10 && BlackCodeTable[64].code == 0x0F);
static_assert(WhiteCodeTable[kLargestMakeUpIndex].length == 12 &&
              WhiteCodeTable[kLargestMakeUpIndex].code == 0x1F &&
              BlackCodeTable[kLargestMakeUpIndex].runLength == 2560);
static_assert(ModeCodeTable[kModeV0Index].length == 1 && ModeCodeTable[kModeV0Index].code == 1);
static_assert(ModeCodeTable[kModeV0Index - 3].length == 7 && ModeCodeTable[kModeV0Index - 3].code == 3);

}  // namespace rawfax
