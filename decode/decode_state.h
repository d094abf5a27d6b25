// A decoding stream's saved state, and the change lists of two-dimensional
// streams.
#pragma once

#include <cstdint>

#include "common/thread_state.h"

namespace rawfax {

// The changing elements of one coded line: the front sentinel, then the start
// and end of every black run, then three end sentinels.
constexpr int32_t kChangeListEntries = 32768;
constexpr int32_t kChangeListFront = -30000;
constexpr int32_t kChangeListEnd = 30000;

struct ChangeList {
    int32_t entries[kChangeListEntries];
};

// 28 bytes on the 32-bit build. The stream's caller owns one; the codec
// calls work on a copy of it in the thread's working area.
struct FaxDecodeState {
    uint8_t currentByte;   // the byte being consumed, already bit-order translated
    uint8_t bitState;      // bits of currentByte consumed (0: fetch a fresh byte);
                           // 8 and above: a pending mode or uncompressed-mode code prefix
    int32_t bytesPerRow;   // (codedWidth + 7) / 8
    int32_t lineWidth;     // pixels per coded line
    int32_t nextLine2D;    // 1: the next Group 3 line is two-dimensionally coded
    const uint8_t* bitOrderTable;  // IdentityTable or BitReverseTable
    ChangeList* referenceList;     // the line above (two-dimensional streams only)
    ChangeList* currentList;       // the line being decoded (two-dimensional streams only)
};

inline FaxDecodeState& WorkingDecodeState(FaxThreadState& record) {
    return CodecAreaAs<FaxDecodeState>(record);
}

}  // namespace rawfax
