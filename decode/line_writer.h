// Recording the black runs of a line being decoded two-dimensionally into its
// change list, and painting them into the row.
#pragma once

#include <cstdint>

#include "decode/decode_state.h"
#include "decode/run_decode.h"

namespace rawfax {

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
        if (list[write - 1] == start) {
            list[write - 1] = start + count;
        } else {
            // Room must remain for the three end sentinels.
            if (write > kChangeListEntries - 5) {
                overflowed = true;
                return;
            }
            list[write] = start;
            list[write + 1] = start + count;
            write += 2;
        }
        if (start < 0 || count < 1 || start >= width) return;
        if (count > width - start) count = width - start;
        PaintRun(row, start, count);
    }

    // Closes the list with its end sentinels.
    void Finish() { list[write] = list[write + 1] = list[write + 2] = kChangeListEnd; }
};

}  // namespace rawfax
