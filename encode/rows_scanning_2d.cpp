/*
 * Codes rows against the row above by finding the colour changes of both with run scans.
 * EncodeRowsG4Scanning takes whole rows through EncodeLine2D on the thread's working state and
 * replaces the reference line after each; the overload taking params codes a single line against a
 * reference its caller supplies. Within a line, a0 advances mode by mode until it reaches width.
 */
#include "encode/rows_scanning_2d.h"

#include <cstring>

#include "encode/run_codes.h"
#include "encode/run_scan.h"
#include "rawfax/rawfax.h"

namespace rawfax {
namespace {

// 1 for a black pixel.
inline int PixelAt(const uint8_t* row, int32_t p) { return (row[p >> 3] >> (7 - (p & 7))) & 1; }

inline const uint8_t* RunTableFor(int colour) {
    return colour != 0 ? OneRunTable.data() : ZeroRunTable.data();
}

// The first position right of `from` whose colour differs from the pixel at
// `from`, or width.
inline int32_t NextChange(const uint8_t* row, int32_t from, int32_t width) {
    // At width there may be no byte left to read a pixel from.
    if (from >= width) return width;
    return from + RunFrom(row, from, width, RunTableFor(PixelAt(row, from)));
}

}  // namespace

void EncodeLine2D(StreamWriter& writer, const uint8_t* row, const uint8_t* reference,
                  int32_t width) {
    const uint8_t* zeros = ZeroRunTable.data();
    int32_t a0 = 0;
    int32_t a1 = PixelAt(row, 0) != 0 ? 0 : RunFrom(row, 0, width, zeros);
    int32_t b1 = PixelAt(reference, 0) != 0 ? 0 : RunFrom(reference, 0, width, zeros);
    for (;;) {
        const int32_t b2 = NextChange(reference, b1, width);
        // With b1 = 2, b2 = 5 and a1 = 9 the reference run ends before the row changes: a0 moves
        // to 5 and the current run stays open.
        if (b2 < a1) {
            PutCode(writer, ModeCodeTable[kModePassIndex]);
            a0 = b2;
        } else if (b1 - a1 >= -3 && b1 - a1 <= 3) {
            // The vertical codes lie around V0 in order of b1 - a1: a1 = 10 and b1 = 12 pick the
            // entry two after it.
            PutCode(writer, ModeCodeTable[kModeV0Index + (b1 - a1)]);
            a0 = a1;
        } else {
            const int32_t a2 = NextChange(row, a1, width);
            PutCode(writer, ModeCodeTable[kModeHorizontalIndex]);
            // The colour of a0 is white at the line's start, where a0 stands
            // before pixel 0.
            if ((a0 == 0 && a1 == 0) || PixelAt(row, a0) == 0) {
                // A vertical code at a1 = 0 also leaves a0 at 0, but by then a1 has moved on, so a
                // black run there still takes the other branch.
                PutRun(writer, a1 - a0, WhiteCodeTable);
                PutRun(writer, a2 - a1, BlackCodeTable);
            } else {
                PutRun(writer, a1 - a0, BlackCodeTable);
                PutRun(writer, a2 - a1, WhiteCodeTable);
            }
            a0 = a2;
        }
        if (a0 >= width) break;
        // After a pass the colour at a0 is still that of the run passed.
        const int colour = PixelAt(row, a0);
        a1 = a0 + RunFrom(row, a0, width, RunTableFor(colour));
        // b1 must be a change to the colour opposite a0's, right of a0, so two runs are skipped.
        // With a0 = 4 on white and a reference black at 2 to 5, white at 6 to 8 and black from 9,
        // opposite is 6 and b1 is 9.
        const int32_t opposite = a0 + RunFrom(reference, a0, width, RunTableFor(colour ^ 1));
        b1 = opposite + RunFrom(reference, opposite, width, RunTableFor(colour));
    }
}

int32_t EncodeLine2D(FaxCodingParams* params, const uint8_t* row, const uint8_t* reference,
                     int32_t width) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_FAILURE;
    StreamWriter writer(*params, *record);
    EncodeLine2D(writer, row, reference, width);
    writer.Store();
    return FAX_OK;
}

int32_t EncodeRowsG4Scanning(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                             FaxEncodeState* state) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_FAILURE;
    if (state->bytesPerRow <= 0 || state->referenceLine == nullptr) return FAX_ERR_PARAMETER;
    LoadEncodeState(*record, *state, EncodeStateFields::Leading);
    FaxEncodeState& work = WorkingEncodeState(*record);
    StreamWriter writer(*params, *record);
    const int32_t bytesPerRow = work.bytesPerRow;

    for (int32_t remaining = length; remaining >= bytesPerRow && work.writeFailed == 0;
         remaining -= bytesPerRow, rows += bytesPerRow) {
        EncodeLine2D(writer, rows, work.referenceLine, work.lineWidth);
        // Copied only after coding, which still needs the previous row.
        std::memcpy(work.referenceLine, rows, static_cast<size_t>(bytesPerRow));
    }

    writer.Store();
    const int32_t result = work.writeFailed != 0 ? FAX_ERR_WRITE : FAX_OK;
    StoreEncodeState(*record, *state, EncodeStateFields::Leading);
    return result;
}

}  // namespace rawfax
