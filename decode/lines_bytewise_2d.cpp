#include "decode/lines_bytewise_2d.h"

#include <cstring>
#include <utility>

#include "decode/line_writer.h"
#include "decode/lines_fast.h"
#include "decode/run_decode.h"
#include "decode/uncompressed.h"
#include "rawfax/rawfax.h"

namespace rawfax {
namespace {

using tables::kModeHorizontal;
using tables::kModeOtherExtension;
using tables::kModePass;
using tables::kModeSevenZeros;
using tables::kModeUncompressed;
using tables::kModeV0;
using tables::kModeVR3;
constexpr uint8_t kMaxModeAction = kModeSevenZeros;

// One mode code: its action, or FAX_ERR_DATA_END / FAX_ERR_BAD_CODE.
inline int ReadModeCode(StreamReader& r, const uint8_t* action, const uint8_t* next) {
    return ReadTableCode(r, action, next, FAX_ERR_DATA_END, kMaxModeAction, FAX_ERR_BAD_CODE);
}

// A run decoder's failure inside horizontal mode, as a line result.
inline int32_t LineResultForRunFailure(int32_t run) {
    if (run == FAX_ERR_RUN_DATA_END) return FAX_ERR_DATA_END;
    if (run == FAX_ERR_RUN_EOL) return FAX_ERR_EARLY_EOL;  // the EOL has been consumed
    return FAX_ERR_BAD_CODE;
}

}  // namespace

int32_t DecodeLine2D(StreamReader& reader, uint8_t* row, int32_t width, bool* endMarker) {
    // The loop works on copies whose addresses never escape, so that the
    // position and the list cursor stay in registers while rows are painted;
    // they go back to `reader` around the out-of-line calls and on every exit.
    StreamReader r = reader;
    const auto done = [&reader, &r](int32_t result) {
        reader = r;
        return result;
    };
    FaxDecodeState& work = *r.work;
    const uint8_t* modeAction = r.record->ModeActionTable;
    const uint8_t* modeNext = r.record->ModeStateTable;
    const uint8_t* runAction = r.record->RunActionTable;
    const uint8_t* runNext = r.record->RunStateTable;
    const bool expectEols = (r.params->modeFlags & kModeNoEol) == 0;
    const bool framed = (r.params->modeFlags & kModeLineFraming) != 0;

    LineWriter line(work.currentList->entries, row, width);
    const int32_t* const ref = work.referenceList->entries;
    int32_t cursor = 1;  // where the b1 search resumes
    int32_t a0 = -1;
    bool black = false;
    int32_t zerosBeforeEolSearch = 0;
    // Framed lines report codes that run past the width, and an extension
    // code they could not follow, as damage of a line that still ends.
    bool pastWidth = false;
    bool unknownExtension = false;
    bool sevenZeros = false;

    while (a0 < width) {
        const int mode = ReadModeCode(r, modeAction, modeNext);
        if (mode < 0) {
            // Nothing of the line was read: the data simply ended between lines.
            if (framed && mode == FAX_ERR_DATA_END && a0 == -1 && line.write == 1)
                return done(FAX_ERR_RUN_DATA_END);
            return done(mode);
        }
        if (mode == kModePass) {
            const int32_t b1 = FindB1(ref, cursor, a0, black);
            int32_t b2 = ref[b1 + 1];
            // A pass ends left of the next change (b2 < a1 <= width).
            if (b2 >= width) {
                b2 = width;
                pastWidth = true;
            }
            if (black) {
                if (a0 < 0) a0 = 0;
                line.AddBlackRun(a0, b2 - a0);
            }
            a0 = b2;
        } else if (mode == kModeHorizontal) {
            int32_t first = DecodeRun(r, runAction, runNext, black ? 8 : 0);
            if (first < 0) return done(LineResultForRunFailure(first));
            int32_t second = DecodeRun(r, runAction, runNext, black ? 0 : 8);
            if (second < 0) return done(LineResultForRunFailure(second));
            if (a0 < 0) a0 = 0;
            if (first > width - a0) {
                first = width - a0;
                pastWidth = true;
            }
            if (black) line.AddBlackRun(a0, first);
            a0 += first;
            if (second > width - a0) {
                second = width - a0;
                pastWidth = true;
            }
            if (!black) line.AddBlackRun(a0, second);
            a0 += second;
        } else if (mode <= kModeVR3) {
            int32_t b1 = ref[FindB1(ref, cursor, a0, black)];
            if (b1 >= width) b1 = width;
            const int32_t a1 = b1 + (mode - kModeV0);
            if (black) {
                if (a0 < 0) a0 = 0;
                line.AddBlackRun(a0, a1 - a0);
            }
            black = !black;
            a0 = a1;
        } else if (mode == kModeUncompressed) {
            reader = r;
            LineWriter shared = line;
            int32_t sharedA0 = a0;
            bool sharedBlack = black;
            const UncompressedExit exit = DecodeUncompressedMode(reader, shared, sharedA0, sharedBlack);
            line = shared;
            a0 = sharedA0;
            black = sharedBlack;
            r = reader;
            if (exit == UncompressedExit::DataEnd) return done(FAX_ERR_DATA_END);
            if (exit == UncompressedExit::EndLine) {
                // Its eleven zeros began the EOL that ends the line.
                zerosBeforeEolSearch = 11;
                break;
            }
        } else if (mode == kModeOtherExtension) {
            // What was decoded stands; the rest of the line stays white. A
            // framed line reports it as damage.
            unknownExtension = true;
            break;
        } else if (mode == kModeSevenZeros) {
            if (endMarker != nullptr && a0 == -1 && line.write == 1) *endMarker = true;
            if (framed) {
                // At the line's start the framing loop reads the rest of the EOL.
                if (a0 == -1 && line.write == 1) return done(FAX_ERR_RUN_EOL);
                if (r.sevenZerosEndLine) {
                    sevenZeros = true;
                    break;
                }
                // An EOL inside the line, or seven zeros that begin none: the
                // line has one inside it all the same, and goes on to the next.
                const int eol = ConsumeEol(r, 7);
                if (eol < 0) return done(FAX_ERR_DATA_END);
                if (eol == 0) {
                    reader = r;
                    FindEOL(reader, 0);
                    r = reader;
                }
                r.eolConsumed = true;
                return done(FAX_ERR_EARLY_EOL);
            }
            if (!expectEols) break;
            reader = r;
            FindEOL(reader, 7);
            return FAX_ERR_EARLY_EOL;
        }
        // Corrupt data can move a0 backwards and record runs without end;
        // a line that would overflow its list is bad data.
        if (line.overflowed) return done(FAX_ERR_BAD_CODE);
    }
    if (line.overflowed) return done(FAX_ERR_BAD_CODE);
    // A vertical code that puts a1 past the width.
    if (a0 > width) pastWidth = true;
    if (framed) {
        if (unknownExtension) r.lineFault = FAX_ERR_BAD_CODE;
        else if (sevenZeros) r.lineFault = FAX_ERR_EARLY_EOL;
        else if (pastWidth) r.lineFault = FAX_ERR_LINE_WIDTH;
    }

    if (framed && zerosBeforeEolSearch != 0) {
        if (r.sevenZerosEndLine) {
            // Group 4 without EOLs: as for Q_LoadRawFax, the eleven
            // zeros end the line, which has an EOL where none belongs.
            r.lineFault = FAX_ERR_EARLY_EOL;
        } else {
            const int eol = ConsumeEol(r, zerosBeforeEolSearch);
            if (eol != 1) return done(eol == 0 ? FAX_ERR_BAD_CODE : FAX_ERR_DATA_END);
            r.eolConsumed = true;
        }
    }
    reader = r;
    if (expectEols) FindEOL(reader, zerosBeforeEolSearch);
    line.Finish();
    std::swap(work.referenceList, work.currentList);
    return FAX_OK;
}

int32_t DecodeLine2D(FaxCodingParams* params, uint8_t* row, int32_t width) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;
    StreamReader reader(*params, *record);
    const int32_t result = DecodeLine2D(reader, row, width);
    reader.Store();
    return result;
}

int32_t DecodeRowsG4(FaxCodingParams* params, uint8_t* rows, int32_t length,
                     FaxDecodeState* state) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;
    return DecodeRowsG4(*record, params, rows, length, state);
}

int32_t DecodeRowsG4(FaxThreadState& record, FaxCodingParams* params, uint8_t* rows, int32_t length,
                     FaxDecodeState* state) {
    FaxDecodeState& work = WorkingDecodeState(record);
    std::memcpy(&work, state, sizeof work);
    if (length > 0) std::memset(rows, 0, static_cast<size_t>(length));

    StreamReader reader(*params, record);
    const int32_t bytesPerRow = work.bytesPerRow;
    int32_t result = FAX_OK;
    if (bytesPerRow <= 0 || work.referenceList == nullptr || work.currentList == nullptr)
        result = FAX_ERR_PARAMETER;
    const FastDecodeTables* fast = result == FAX_OK ? FastTablesFor(reader) : nullptr;
    for (int32_t remaining = length; result == FAX_OK && remaining >= bytesPerRow;
         remaining -= bytesPerRow, rows += bytesPerRow) {
        if (fast != nullptr && FastRowG4(reader, rows, *fast)) continue;
        result = DecodeLine2D(reader, rows, work.lineWidth);
    }

    reader.Store();
    std::memcpy(state, &work, sizeof work);
    return result;
}

}  // namespace rawfax
