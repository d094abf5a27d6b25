#include "decode/lines_bytewise_1d.h"

#include <cstring>
#include <optional>

#include "decode/lines_fast.h"
#include "decode/line_writer.h"
#include "decode/lines_bytewise_2d.h"
#include "decode/run_decode.h"
#include "decode/uncompressed.h"
#include "rawfax/rawfax.h"

namespace rawfax {
namespace {

// Framed lines only: after a run code that began with eight zeros and a 1,
// the three bits that complete T.4's one-dimensional extension code. True
// (the position after them) for 111, uncompressed mode; otherwise the
// position stays, so that an EOL right after the bad code is seen whole.
bool ReadsUncompressedExtension(StreamReader& r) {
    const uint8_t byte = r.currentByte;
    const uint8_t state = r.bitState;
    bool fetched = false;
    for (int i = 0; i < 3; ++i) {
        if (r.bitState == 0) {
            const int next = r.Fetch();
            if (next < 0) break;
            r.currentByte = static_cast<uint8_t>(next);
            fetched = true;
        }
        const bool one = ((r.currentByte >> (7 - r.bitState)) & 1) != 0;
        r.bitState = static_cast<uint8_t>((r.bitState + 1) & 7);
        if (!one) break;
        if (i == 2) return true;
    }
    if (fetched) {
        // The byte is still in the buffer, even when its fetch refilled it.
        --r.cursor;
        ++r.byteCount;
    }
    r.currentByte = byte;
    r.bitState = state;
    return false;
}

}  // namespace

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
    const bool framed = (r.params->modeFlags & kModeLineFraming) != 0;
    // Framed lines end where their codes end; the caller reads what follows.
    // Their list is closed on every exit, so that a line decoded after a
    // damaged one has a whole reference.
    const auto framedExit = [&](int32_t result) {
        if (line) line->Finish();
        reader = r;
        return result;
    };

    int32_t a0 = 0;
    int64_t coded = 0;  // the runs' sum, past the width too
    bool pastWidth = false;
    bool black = false;
    bool first = true;
    for (;;) {
        const int64_t runStart = framed ? BitsRead(r, 0) : 0;
        int32_t run = DecodeRun(r, action, next, black ? 8 : 0);
        if (run == FAX_ERR_RUN_EOL) {
            if (framed) {
                if (first) return framedExit(FAX_ERR_RUN_EOL);
                r.eolConsumed = true;
                r.codedWidth = static_cast<int32_t>(coded);
                return framedExit(FAX_ERR_EARLY_EOL);
            }
            // A short line: the EOL is consumed. With no code before it, the
            // line is empty.
            if (first && emptyLine != nullptr) *emptyLine = true;
            break;
        }
        if (run == FAX_ERR_RUN_DATA_END) {
            if (framed) return framedExit(first ? FAX_ERR_RUN_DATA_END : FAX_ERR_DATA_END);
            reader = r;
            return FAX_ERR_DATA_END;
        }
        first = false;
        if (run == FAX_ERR_RUN_INVALID && framed) {
            // Eight zeros and a 1, as the whole code so far, begin an extension.
            if (!r.uncompressed1D || BitsRead(r, 0) - runStart != 9 || !ReadsUncompressedExtension(r))
                return framedExit(FAX_ERR_BAD_CODE);
            // A line without a list paints its uncompressed pixels through
            // the spare one.
            if (!line) line.emplace(r.work->currentList->entries, row, width);
            const UncompressedExit exit = DecodeUncompressedMode(r, *line, a0, black);
            if (line->overflowed) return framedExit(FAX_ERR_BAD_CODE);
            if (exit == UncompressedExit::DataEnd) return framedExit(FAX_ERR_DATA_END);
            if (exit == UncompressedExit::EndLine) {
                const int eol = ConsumeEol(r, 11);
                if (eol != 1) return framedExit(eol == 0 ? FAX_ERR_BAD_CODE : FAX_ERR_DATA_END);
                r.eolConsumed = true;
                return framedExit(a0 >= width ? FAX_OK : FAX_ERR_EARLY_EOL);
            }
            if (a0 >= width) return framedExit(FAX_OK);
            continue;  // the exit code named the colour of the next run
        }
        if (run == FAX_ERR_RUN_INVALID) {
            // Resume after the next EOL; the rest of the line stays white.
            reader = r;
            FindEOL(reader, 0);
            r = reader;
            break;
        }
        coded += run;
        if (run > width - a0) {
            pastWidth = true;
            run = width - a0;
        }
        if (run > 0) {
            if (black) {
                if (line)
                    line->AddBlackRun(a0, run);
                else
                    PaintRun(row, a0, run);
                // Only a spare list, on a line wider than lists are kept for, can fill.
                if (framed && line && line->overflowed) return framedExit(FAX_ERR_BAD_CODE);
            }
            a0 += run;
            if (a0 >= width) {
                if (framed) {
                    // The caller reads what follows: fill and the EOL, or
                    // codes past the width.
                    r.codedWidth = coded > INT32_MAX ? INT32_MAX : static_cast<int32_t>(coded);
                    if (pastWidth) r.lineFault = FAX_ERR_LINE_WIDTH;
                    return framedExit(FAX_OK);
                }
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
    if (length > 0) std::memset(rows, 0, static_cast<size_t>(length));
    FaxDecodeState& work = WorkingDecodeState(*record);
    std::memcpy(&work, state, sizeof work);

    StreamReader reader(*params, *record);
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
