/*
 * Codes Group 3 rows by scanning their bytes for runs. EncodeRowsG3Scanning copies the caller's
 * state into the thread's working state, writes an EOL before each row, codes the row and copies
 * the state back. In two-dimensional streams nextLine2D chooses between EncodeLine1D and
 * EncodeLine2D, and referenceLine keeps the row just coded for a two-dimensional row after it,
 * even one in the next call.
 */
#include "encode/rows_scanning_1d.h"

#include <cstring>

#include "encode/rows_scanning_2d.h"
#include "encode/run_codes.h"
#include "encode/run_scan.h"
#include "rawfax/rawfax.h"

namespace rawfax {

void EncodeLine1D(StreamWriter& writer, const uint8_t* row) {
    const int32_t width = writer.work->lineWidth;
    const uint8_t* white = writer.work->whiteRunTable;
    const uint8_t* black = writer.work->blackRunTable;
    const uint8_t* cursor = row;
    int32_t pos = 0;
    for (;;) {
        // ScanRun moves cursor along with pos, so both stand at the start of the next run. Three
        // white and seven black pixels at width 10 give white 3, black 7 and the end.
        const int32_t w = ScanRun(cursor, pos, width, white);
        PutRun(writer, w, WhiteCodeTable);
        pos += w;
        if (pos >= width) break;
        const int32_t b = ScanRun(cursor, pos, width, black);
        PutRun(writer, b, BlackCodeTable);
        pos += b;
        if (pos >= width) break;
    }
}

int32_t EncodeRowsG3Scanning(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                             FaxEncodeState* state) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_FAILURE;
    const bool twoDimensional = IsTwoDimensional(*params);
    // A bytesPerRow of 0 would never use up remaining, and the loop would not end.
    if (state->bytesPerRow <= 0 || (twoDimensional && state->referenceLine == nullptr))
        return FAX_ERR_PARAMETER;
    LoadEncodeState(*record, *state, EncodeStateFields::All);
    FaxEncodeState& work = WorkingEncodeState(*record);
    StreamWriter writer(*params, *record);
    const int32_t bytesPerRow = work.bytesPerRow;

    for (int32_t remaining = length; remaining >= bytesPerRow && work.writeFailed == 0;
         remaining -= bytesPerRow, rows += bytesPerRow) {
        AlignForEOL(writer);
        PutCode(writer, EolCode);
        if (!twoDimensional) {
            EncodeLine1D(writer, rows);
            continue;
        }
        writer.Put(work.nextLine2D == 0 ? 1u : 0u, 1);  // tag: 1 before a one-dimensional line
        if (work.nextLine2D == 0) {
            EncodeLine1D(writer, rows);
            work.nextLine2D = 1;
        } else {
            EncodeLine2D(writer, rows, work.referenceLine, work.lineWidth);
            --work.rowsUntil1D;
        }
        if (work.rowsUntil1D == 0) {
            // The next row is one-dimensional and needs no reference.
            work.nextLine2D = 0;
            // With kFactor 4 the counter restarts at 3, so three two-dimensional rows come next;
            // with 1 it stays 0 and the next row is one-dimensional again.
            work.rowsUntil1D = static_cast<uint16_t>(work.kFactor - 1);
        } else {
            std::memcpy(work.referenceLine, rows, static_cast<size_t>(bytesPerRow));
        }
    }

    writer.Store();
    const int32_t result = work.writeFailed != 0 ? FAX_ERR_WRITE : FAX_OK;
    StoreEncodeState(*record, *state, EncodeStateFields::All);
    return result;
}

}  // namespace rawfax
