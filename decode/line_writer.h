// The change lists of both decoders, byte-wise (decode/lines_bytewise_1d.h,
// decode/lines_bytewise_2d.h) and fast (decode/lines_fast.h): recording a
// line's black runs into its list, closing it, and finding b1 in the
// reference line's; for the byte-wise decoder, painting the runs into the
// row too. A list is a front sentinel, then each black run's start and end,
// then three end sentinels.
#pragma once

#include <cstdint>

#include "decode/decode_state.h"
#include "decode/run_decode.h"
#include "tables/bits.h"

namespace rawfax {

// Records the black run of `count` pixels from `start` in the change list
// whose next free entry is list[write]: lengthens the last run when it ends
// right there, else adds the run's two changes. false, the list unchanged,
// when they would not leave room for the three end sentinels. The byte-wise
// and the fast decoders both record through this.
RAWFAX_FORCE_INLINE bool RecordBlackRun(int32_t* list, int32_t& write, int32_t start, int32_t count) {
    if (list[write - 1] == start) {
        list[write - 1] = start + count;
        return true;
    }
    if (write > kChangeListEntries - 5) return false;
    list[write] = start;
    list[write + 1] = start + count;
    write += 2;
    return true;
}

// Closes a change list with its end sentinels.
RAWFAX_FORCE_INLINE void FinishChangeList(int32_t* list, int32_t write) {
    list[write] = list[write + 1] = list[write + 2] = kChangeListEnd;
}

// Index of b1 in the reference line's change list: the first change right of
// a0 to the colour opposite a0's, a0's colour being kBlack. The search
// resumes at `cursor`, which never moves back within a line. The colour is a
// template parameter for the fast decoder, whose loops know it from where
// they run: as a plain argument its 2-D lines take 0.8% more instructions.
template <bool kBlack>
RAWFAX_FORCE_INLINE int32_t FindB1(const int32_t* ref, int32_t& cursor, int32_t a0) {
    while (ref[cursor] <= a0) ++cursor;
    const bool odd = (cursor & 1) != 0;  // odd entries are changes to black
    return odd != kBlack ? cursor : cursor + 1;
}

// The same with the colour tested, for the byte-wise decoder.
RAWFAX_FORCE_INLINE int32_t FindB1(const int32_t* ref, int32_t& cursor, int32_t a0, bool black) {
    return black ? FindB1<true>(ref, cursor, a0) : FindB1<false>(ref, cursor, a0);
}

struct LineWriter {
    int32_t* list;      // the current change list
    int32_t write;      // next free entry
    uint8_t* row;
    int32_t width;      // pixels of the row; nothing is painted past it
    bool overflowed;    // a run did not fit the list

    LineWriter(int32_t* entries, uint8_t* rowBytes, int32_t rowWidth)
        : list(entries), write(1), row(rowBytes), width(rowWidth), overflowed(false) {
        list[0] = kChangeListFront;
    }

    // Records the black run of `count` pixels from `start` (lengthening the
    // last run when it ends right there) and paints what of it lies in the row.
    void AddBlackRun(int32_t start, int32_t count) {
        if (!RecordBlackRun(list, write, start, count)) {
            overflowed = true;
            return;
        }
        if (start < 0 || count < 1 || start >= width) return;
        if (count > width - start) count = width - start;
        PaintRun(row, start, count);
    }

    // Closes the list with its end sentinels.
    void Finish() { FinishChangeList(list, write); }
};

}  // namespace rawfax
