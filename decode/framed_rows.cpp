#include "decode/framed_rows.h"

#include <cstring>

#include "decode/byte_source.h"
#include "decode/fast_rows.h"
#include "decode/lines_2d.h"
#include "decode/recovery.h"
#include "decode/rows_g3.h"
#include "decode/run_decode.h"
#include "rawfax/rawfax.h"

namespace rawfax {
namespace {

int64_t BytesRead(const StreamReader& r, int32_t budgetStart) {
    return int64_t{budgetStart} - r.record->readBudget - r.byteCount;
}

// Gives back the byte fetched last: it is still in the buffer, even when
// its fetch refilled it.
void Unfetch(StreamReader& r) {
    --r.cursor;
    ++r.byteCount;
}

enum class Boundary { Line, Eol, DataEnd };

// Moves to the stream's next line boundary, passing over fill. Zero fill may
// run on into an EOL that was not itself aligned (encoders write the RTC or
// EOFB straight after the last line); such an EOL is read whole when a whole
// zero byte follows the boundary, which no line's first code begins with.
Boundary Align(StreamReader& r, const FramedStream& s) {
    int32_t zeros = 0;  // zero fill passed over
    if (r.bitState != 0) {
        if (((r.currentByte << r.bitState) & 0xFFu) == 0) zeros = 8 - r.bitState;
        r.bitState = 0;
    }
    if (s.alignBytes == 2 && (BytesRead(r, s.budgetStart) & 1) != 0) {
        const int byte = r.Fetch();
        if (byte < 0) return Boundary::DataEnd;
        zeros = byte == 0 ? zeros + 8 : 0;
    }
    if (zeros == 0) return Boundary::Line;
    int byte = r.Fetch();
    if (byte < 0) return Boundary::DataEnd;
    if (byte != 0) {
        Unfetch(r);
        return Boundary::Line;
    }
    int32_t after = 8;  // zeros past the boundary, counted only as far as matters
    while ((byte = r.Fetch()) == 0)
        if (after < 16) after += 8;
    if (byte < 0) return Boundary::DataEnd;
    int leading = 0;
    while ((byte << leading & 0x80) == 0) ++leading;
    if (zeros + after + leading < 11) {
        // Eight to ten zeros and a 1: damage, which the line meets.
        Unfetch(r);
        return Boundary::Line;
    }
    r.currentByte = static_cast<uint8_t>(byte);
    r.bitState = static_cast<uint8_t>((leading + 1) & 7);
    return Boundary::Eol;
}

// Reads on to the end of the next EOL, or of the data. False when the data
// ended after more than zero fill.
bool SkipToEol(StreamReader& r) {
    bool fillOnly = true;
    int32_t zeros = 0;
    for (;;) {
        const int bit = NextBit(r);
        if (bit < 0) return fillOnly;
        if (bit == 0) {
            if (zeros < 11) ++zeros;  // only "11 or more" matters
            continue;
        }
        if (zeros >= 11) return true;
        fillOnly = false;
        zeros = 0;
    }
}

// An RTC is six EOLs (each with its tag in a mixed stream), of which the
// first two ended the rows; the rest are read too, so that the bytes used
// cover the stream. Group 4's EOFB is two.
void ReadRestOfRtc(StreamReader& r, const FramedStream& s) {
    if (s.k < 0) return;
    for (int i = 0; i < 4; ++i) {
        if (s.k > 0 && NextBit(r) < 0) return;
        if (ConsumeEol(r, 0) != 1) return;
    }
    if (s.k > 0) NextBit(r);
}

FramedRow RowAt(FramedStream& s, StreamReader& r, uint8_t* row, size_t bytesPerRow) {
    FaxDecodeState& work = *r.work;
    // A clean Group 4 line, or a clean Group 3 line and the EOL right after
    // it, takes the fast path; anything else, from the line's start, the
    // byte-wise one. A mixed line's tag bit is left to the framing.
    const bool fastFraming = s.k < 0 || (s.endOfLine && s.alignBytes == 0);
    const FastDecodeTables* fast =
        fastFraming && work.bytesPerRow == static_cast<int32_t>(bytesPerRow) ? FastTablesForFramed(r) : nullptr;
    for (;;) {
        std::memset(row, 0, bytesPerRow);
        Boundary boundary = Boundary::Line;
        // Fill comes before an EOL, never after one.
        if (s.alignBytes != 0 && (s.k < 0 || !s.endOfLine) && !s.afterEol) boundary = Align(r, s);
        if (boundary == Boundary::DataEnd) return {RowEnd::DataEnd, FAX_OK};
        // A tag bit read where an EOL begins is one of its zeros.
        int32_t zerosBefore = 0;
        // Untagged mixed lines: only an EOL brings a tag bit.
        if (s.untaggedPeriod > 0 && !s.needTag) {
            work.nextLine2D = s.lines % s.untaggedPeriod == 0 ? 0 : 1;
        } else if (s.needTag && boundary == Boundary::Line) {
            const int tag = NextBit(r);
            if (tag < 0) return {RowEnd::DataEnd, FAX_OK};
            work.nextLine2D = tag == 0 ? 1 : 0;
            zerosBefore = tag == 0 ? 1 : 0;
            s.needTag = false;
        }
        const bool twoDimensional = s.k < 0 || (s.k > 0 && work.nextLine2D == 1);
        r.eolConsumed = false;
        int32_t result = FAX_ERR_RUN_EOL;
        if (boundary == Boundary::Line && fast != nullptr && s.k < 0 && FastRowG4(r, row, *fast)) {
            result = FAX_OK;
        } else if (boundary == Boundary::Line && fast != nullptr && s.k >= 0 && (s.k > 0 || work.nextLine2D == 0) &&
                   FastRowG3(r, row, s.k > 0, *fast, false)) {
            // Its EOL came with it.
            result = FAX_OK;
            r.eolConsumed = true;
        } else if (boundary == Boundary::Line) {
            result = twoDimensional ? DecodeLine2D(r, row, work.lineWidth)
                                    : DecodeLine1D(r, row, s.k > 0 ? work.referenceList : nullptr);
            if (result == FAX_ERR_RUN_EOL && twoDimensional) {
                // The mode code read seven zeros of it.
                const int eol = ConsumeEol(r, 7 + zerosBefore);
                result = eol == 1 ? FAX_ERR_RUN_EOL : eol == 0 ? FAX_ERR_BAD_CODE : FAX_ERR_RUN_DATA_END;
            }
        }
        if (result == FAX_ERR_RUN_EOL) {
            // An EOL right after another one ends the stream (RTC, EOFB).
            if (s.afterEol) {
                s.endCode = true;
                ReadRestOfRtc(r, s);
                return {RowEnd::EndCode, FAX_OK};
            }
            s.afterEol = true;
            s.needTag = s.k > 0;
            continue;
        }
        if (result == FAX_ERR_RUN_DATA_END) return {RowEnd::DataEnd, FAX_OK};
        s.needTag = s.k > 0 && s.untaggedPeriod == 0;
        ++s.lines;
        if (result == FAX_OK) {
            s.afterEol = r.eolConsumed;
            if (s.endOfLine && !s.afterEol) {
                s.afterEol = true;
                if (s.recovery != nullptr) {
                    // Codes past the width are lines whose EOLs were lost.
                    const FramedRow split = SplitAfterLine(s, r, row, twoDimensional, *s.recovery);
                    if (split.end != RowEnd::Clean) return split;
                } else if (!SkipToEol(r)) {
                    // Fill and the EOL, and anything coded past the width (some
                    // encoders code whole bytes of pixels). With no EOL after
                    // them, such codes are what is left of a line that broke.
                    return {RowEnd::Damaged, FAX_ERR_DATA_END};
                }
            }
            if (s.recovery != nullptr && NoteCleanLine(*s.recovery, twoDimensional) != RAWFAXROW_CLEAN)
                return {RowEnd::Damaged, FAX_ERR_BAD_CODE, RAWFAXROW_RESYNCED};
            return {RowEnd::Clean, FAX_OK};
        }
        // A damaged line. The stream can go on at an EOL after it, when it
        // has one; a two-dimensional line below a damaged one is coded
        // against the line above that, so only so many are passed over.
        // A recovering stream tells the lines coded against it apart, so
        // it can pass over any number.
        const bool goesOn = result != FAX_ERR_DATA_END && (s.endOfLine || r.eolConsumed) &&
                            (!twoDimensional || s.damagedRows < s.damagedRowsAllowed || s.recovery != nullptr);
        if (s.recovery != nullptr) NoteDamagedLine(*s.recovery);
        if (!goesOn) return {RowEnd::Broken, result};
        if (twoDimensional) ++s.damagedRows;
        if (!r.eolConsumed) FindEOL(r, 0);
        s.afterEol = true;
        return {RowEnd::Damaged, result};
    }
}

}  // namespace

void UseFraming(FaxCodingParams& params) {
    // EOLs are the framing loop's business, so the stream never skips to one.
    params.modeFlags = static_cast<uint8_t>(params.modeFlags | kModeNoEol | kModeLineFraming);
}

void BeginFramedStream(FramedStream& stream, int32_t budget) {
    stream.budgetStart = budget;
    stream.lines = 0;
    stream.damagedRows = 0;
    stream.afterEol = false;
    stream.endCode = false;
    // Every line of a mixed stream comes with its tag: after its EOL, or
    // where it has none, before the line (the first line too). A tag read
    // where an EOL begins counts as one of its zeros.
    stream.needTag = stream.k > 0 && stream.untaggedPeriod == 0;
}

FramedRow DecodeFramedRow(FramedStream& stream, FaxCodingParams& params, FaxDecodeState* state,
                          uint8_t* row, int32_t bytesPerRow) {
    FramedRow owed{RowEnd::Clean, FAX_OK};
    if (stream.recovery != nullptr && TakeOwedRow(*stream.recovery, row, static_cast<size_t>(bytesPerRow), owed))
        return owed;
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return {RowEnd::Broken, FAX_ERR_NO_MEMORY};
    FaxDecodeState& work = WorkingDecodeState(*record);
    std::memcpy(&work, state, sizeof work);
    StreamReader reader(params, *record);
    const FramedRow outcome = RowAt(stream, reader, row, static_cast<size_t>(bytesPerRow));
    reader.Store();
    std::memcpy(state, &work, sizeof work);
    return outcome;
}

uint32_t FramedBytesUsed(const FramedStream& stream, const FaxCodingParams& params) {
    const FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return 0;
    const int64_t used = int64_t{stream.budgetStart} - record->readBudget - params.byteCount;
    return used > 0 ? static_cast<uint32_t>(used) : 0;
}

}  // namespace rawfax
