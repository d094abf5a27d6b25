#include "decode/lines_bytewise_1d.h"

#include <cstring>
#include <optional>

#include "decode/line_writer.h"
#include "decode/lines_bytewise_2d.h"
#include "decode/lines_fast.h"
#include "decode/run_decode.h"
#include "rawfax/rawfax.h"

namespace rawfax {

int32_t DecodeLine1D(StreamReader& reader, uint8_t* row, ChangeList* recordInto, bool* emptyLine) {
    // A copy whose address never escapes keeps the position in registers
    // while rows are painted; it goes back to `reader` before FindEOL and
    // on every exit.
    StreamReader r = reader;
    const int32_t width = r.work->lineWidth;
    const uint8_t* action = r.record->RunActionTable;
    const uint8_t* next = r.record->RunStateTable;
    // Widths are at most 30000 where lists are kept, so a line's runs,
    // separated by at least one white pixel, always fit.
    std::optional<LineWriter> line;
    if (recordInto != nullptr) line.emplace(recordInto->entries, row, width);

    int32_t a0 = 0;
    bool black = false;
    bool first = true;
    for (;;) {
        int32_t run = DecodeRun(r, action, next, black ? 8 : 0);
        if (run == FAX_ERR_RUN_EOL) {
            // A short line: the EOL is consumed. With no code before it, the
            // line is empty.
            if (first && emptyLine != nullptr) *emptyLine = true;
            break;
        }
        if (run == FAX_ERR_RUN_DATA_END) {
            reader = r;
            return FAX_ERR_DATA_END;
        }
        first = false;
        if (run == FAX_ERR_RUN_INVALID) {
            // Resume after the next EOL; the rest of the line stays white.
            reader = r;
            FindEOL(reader, 0);
            r = reader;
            break;
        }
        if (run > width - a0) run = width - a0;
        if (run > 0) {
            if (black) {
                if (line)
                    line->AddBlackRun(a0, run);
                else
                    PaintRun(row, a0, run);
            }
            a0 += run;
            if (a0 >= width) {
                // Skip the fill and the EOL that end the line, and anything
                // coded past the width.
                reader = r;
                FindEOL(reader, 0);
                r = reader;
                break;
            }
        }
        black = !black;
    }
    if (line) line->Finish();
    reader = r;
    return FAX_OK;
}

int32_t DecodeRowG3(StreamReader& reader, uint8_t* row, bool twoDimensional, bool* endMarker) {
    FaxDecodeState& work = *reader.work;
    const int32_t result =
        work.nextLine2D == 1
            ? DecodeLine2D(reader, row, work.lineWidth, endMarker)
            : DecodeLine1D(reader, row, twoDimensional ? work.referenceList : nullptr, endMarker);
    // No tag bit: the data has ended, and the next line meets that end at
    // once (the position stays at the end, so a two-dimensional read fails).
    if (result == FAX_OK && twoDimensional) work.nextLine2D = ReadBit(reader) <= 0 ? 1 : 0;
    return result;
}

int32_t DecodeRowsG3(FaxCodingParams* params, uint8_t* rows, int32_t length,
                     FaxDecodeState* state) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;
    return DecodeRowsG3(*record, params, rows, length, state);
}

int32_t DecodeRowsG3(FaxThreadState& record, FaxCodingParams* params, uint8_t* rows, int32_t length,
                     FaxDecodeState* state) {
    if (length > 0) std::memset(rows, 0, static_cast<size_t>(length));
    FaxDecodeState& work = WorkingDecodeState(record);
    std::memcpy(&work, state, sizeof work);

    StreamReader reader(*params, record);
    const bool twoDimensional = IsTwoDimensional(*params);
    const int32_t bytesPerRow = work.bytesPerRow;
    int32_t result = FAX_OK;
    if (bytesPerRow <= 0 || (twoDimensional && (work.referenceList == nullptr || work.currentList == nullptr)))
        result = FAX_ERR_PARAMETER;
    const FastDecodeTables* fast = result == FAX_OK ? FastTablesFor(reader) : nullptr;
    // Only whole rows are decoded; a shorter tail is left white.
    for (int32_t remaining = length; result == FAX_OK && remaining >= bytesPerRow;
         remaining -= bytesPerRow, rows += bytesPerRow) {
        if (fast != nullptr && FastRowG3(reader, rows, twoDimensional, *fast)) continue;
        result = DecodeRowG3(reader, rows, twoDimensional);
    }

    reader.Store();
    std::memcpy(state, &work, sizeof work);
    return result;
}

}  // namespace rawfax
