// An encoding stream's saved state. The stream's caller owns one; every
// codec call works on a copy of it in the thread's working area and hands it
// back on return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/thread_state.h"
#include "encode/change_positions.h"

namespace rawfax {

// 40 bytes on the 32-bit build. In two-dimensional streams the reference
// line's bytes follow the object in the same block.
struct FaxEncodeState {
    uint8_t bitBuffer;    // bits of the byte being built, from the most significant down
    uint8_t freeBits;     // bits still free in bitBuffer, 1 to 8; 8: empty
    int32_t bytesPerRow;  // (lineWidth + 7) / 8
    int32_t lineWidth;    // pixels per coded line
    int32_t nextLine2D;   // 0: the next Group 3 row is coded one-dimensionally
    const uint8_t* bitOrderTable;  // IdentityTable or BitReverseTable
    uint8_t* referenceLine;        // the previous coded row (two-dimensional streams only)
    const uint8_t* whiteRunTable;  // ZeroRunTable
    const uint8_t* blackRunTable;  // OneRunTable
    uint16_t rowsUntil1D;  // two-dimensional rows still to come before the next one-dimensional row
    uint16_t kFactor;      // 4 in two-dimensional streams, else 0
    // Set when a write to the file failed or fell short. It sticks: later
    // writes are skipped and every codec call reports FAX_ERR_WRITE.
    uint8_t writeFailed;
};

static_assert(sizeof(void*) != 4 || sizeof(FaxEncodeState) == 40,
              "the encoder state fills the 32-bit working area exactly");

inline FaxEncodeState& WorkingEncodeState(FaxThreadState& record) {
    return CodecAreaAs<FaxEncodeState>(record);
}

// Two-dimensional streams up to this width keep two change lists in their
// block, after the reference line: the reference line's, and room for the
// row being coded. Wider ones (whose lists would be large) code by scanning.
constexpr int32_t kMaxChangeListWidth = 1 << 16;

inline bool KeepsChangeLists(bool twoDimensional, int32_t width) {
    return twoDimensional && width > 0 && width <= kMaxChangeListWidth;
}

// Where the lists start in a block whose reference line has `bytesPerRow`
// bytes, and the bytes both take for a `width`-pixel line.
inline size_t ChangeListsOffset(int32_t bytesPerRow) {
    return (sizeof(FaxEncodeState) + static_cast<size_t>(bytesPerRow) + 3) & ~size_t{3};
}
inline size_t ChangeListsBytes(int32_t width) {
    return 2 * static_cast<size_t>(ChangePositionsCapacity(width)) * sizeof(int32_t);
}

// The reference line's change list of a stream's block, or null when the
// stream keeps none. The list for the row being coded follows it.
inline int32_t* ReferenceChangesOf(FaxEncodeState* block) {
    if (block->referenceLine == nullptr || !KeepsChangeLists(true, block->lineWidth)) return nullptr;
    return reinterpret_cast<int32_t*>(reinterpret_cast<unsigned char*>(block) +
                                      ChangeListsOffset(block->bytesPerRow));
}

// Which fields a codec call exchanges with the working area: the Group 3 row
// coder uses them all; the Group 4 row coder and the stream's finish need
// only the leading fields (and the write-failure flag).
enum class EncodeStateFields { All, Leading };

constexpr size_t kLeadingEncodeFieldsSize = offsetof(FaxEncodeState, whiteRunTable);

inline void LoadEncodeState(FaxThreadState& record, const FaxEncodeState& state,
                            EncodeStateFields fields) {
    FaxEncodeState& work = WorkingEncodeState(record);
    if (fields == EncodeStateFields::All) {
        std::memcpy(&work, &state, sizeof work);
    } else {
        std::memcpy(&work, &state, kLeadingEncodeFieldsSize);
        work.writeFailed = state.writeFailed;
    }
}

inline void StoreEncodeState(FaxThreadState& record, FaxEncodeState& state,
                             EncodeStateFields fields) {
    const FaxEncodeState& work = WorkingEncodeState(record);
    if (fields == EncodeStateFields::All) {
        std::memcpy(&state, &work, sizeof state);
    } else {
        std::memcpy(&state, &work, kLeadingEncodeFieldsSize);
        state.writeFailed = work.writeFailed;
    }
}

}  // namespace rawfax
