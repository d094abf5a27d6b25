#include "decode/framed_rows.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "decode/byte_source.h"
#include "decode/line_writer.h"
#include "decode/lines_bytewise_2d.h"
#include "decode/lines_fast.h"
#include "decode/recovery.h"
#include "decode/run_decode.h"
#include "decode/uncompressed.h"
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

enum class Skipped { Fill, Codes, CodesToDataEnd };

// Reads on to the end of the next EOL, or of the data, saying whether
// anything but zero fill came first, and whether the data then ended.
Skipped SkipToEol(StreamReader& r) {
    bool fillOnly = true;
    int32_t zeros = 0;
    for (;;) {
        const int bit = NextBit(r);
        if (bit < 0) return fillOnly ? Skipped::Fill : Skipped::CodesToDataEnd;
        if (bit == 0) {
            if (zeros < 11) ++zeros;  // only "11 or more" matters
            continue;
        }
        if (zeros >= 11) return fillOnly ? Skipped::Fill : Skipped::Codes;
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

// Whether what follows completes an end code: `eols` more EOLs (with
// `tagged`, each after a tag bit, as an RTC's are after the EOL read last),
// the first of which has `zerosRead` of its zeros read already, with
// nothing but fill between them; or zeros and EOLs that run to the end of
// the data. Looked at, not read. Damage can put two EOLs in a row; only a
// whole end code ends the stream.
bool EndCodeAhead(StreamReader& r, int32_t eols, int32_t zerosRead, bool tagged) {
    constexpr int32_t kLookAhead = 160;
    uint8_t bits[kLookAhead];
    const int32_t have = PeekBits(r, kLookAhead, bits);
    int32_t at = 0;
    for (int32_t found = 0; found < eols; ++found) {
        if (tagged) {
            if (at == have) return have < kLookAhead;
            ++at;  // the tag bit
        }
        int32_t zeros = found == 0 ? zerosRead : 0;
        for (;;) {
            // The data ends in zeros, or the look-ahead does: take it as the end.
            if (at == have) return true;
            if (bits[at++] != 0) break;
            ++zeros;
        }
        if (zeros < 11) return false;
    }
    return true;
}

// After a run code that began with eight zeros and a 1,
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

int32_t DecodeFramedLine1D(StreamReader& reader, uint8_t* row, ChangeList* recordInto) {
    // As in DecodeLine1D, a copy that goes back to `reader` on every exit.
    StreamReader r = reader;
    const int32_t width = r.work->lineWidth;
    const uint8_t* action = r.record->RunActionTable;
    const uint8_t* next = r.record->RunStateTable;
    std::optional<LineWriter> line;
    if (recordInto != nullptr) line.emplace(recordInto->entries, row, width);
    const auto done = [&](int32_t result) {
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
        const int64_t runStart = BitsRead(r, 0);
        int32_t run = DecodeRun(r, action, next, black ? 8 : 0);
        if (run == FAX_ERR_RUN_EOL) {
            if (first) return done(FAX_ERR_RUN_EOL);
            r.eolConsumed = true;
            r.codedWidth = static_cast<int32_t>(coded);
            return done(FAX_ERR_EARLY_EOL);
        }
        if (run == FAX_ERR_RUN_DATA_END) return done(first ? FAX_ERR_RUN_DATA_END : FAX_ERR_DATA_END);
        first = false;
        if (run == FAX_ERR_RUN_INVALID) {
            // Eight zeros and a 1, as the whole code so far, begin an extension.
            if (!r.uncompressed1D || BitsRead(r, 0) - runStart != 9 || !ReadsUncompressedExtension(r))
                return done(FAX_ERR_BAD_CODE);
            // A line without a list paints its uncompressed pixels through
            // the spare one.
            if (!line) line.emplace(r.work->currentList->entries, row, width);
            const UncompressedExit exit = DecodeUncompressedMode(r, *line, a0, black);
            if (line->overflowed) return done(FAX_ERR_BAD_CODE);
            if (exit == UncompressedExit::DataEnd) return done(FAX_ERR_DATA_END);
            if (exit == UncompressedExit::EndLine) {
                const int eol = ConsumeEol(r, 11);
                if (eol != 1) return done(eol == 0 ? FAX_ERR_BAD_CODE : FAX_ERR_DATA_END);
                r.eolConsumed = true;
                return done(a0 >= width ? FAX_OK : FAX_ERR_EARLY_EOL);
            }
            if (a0 >= width) return done(FAX_OK);
            continue;  // the exit code named the colour of the next run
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
                if (line && line->overflowed) return done(FAX_ERR_BAD_CODE);
            }
            a0 += run;
            if (a0 >= width) {
                r.codedWidth = coded > INT32_MAX ? INT32_MAX : static_cast<int32_t>(coded);
                if (pastWidth) r.lineFault = FAX_ERR_LINE_WIDTH;
                return done(FAX_OK);
            }
        }
        black = !black;
    }
}

namespace {

FramedRow RowAt(FramedStream& s, StreamReader& r, uint8_t* row, size_t bytesPerRow) {
    FaxDecodeState& work = *r.work;
    // A clean Group 4 line, or a clean Group 3 line (with EOLs, the EOL right
    // after it), takes the fast path; anything else, from the line's start,
    // the byte-wise one. A mixed line's tag bit and the fill before a line
    // are left to the framing; with EOLs, fill before the EOL is the EOL's.
    if (!s.fastLookedUp) {
        s.fastTables = FastTablesForFramed(r);
        s.fastLookedUp = true;
    }
    const FastDecodeTables* fast = work.bytesPerRow == static_cast<int32_t>(bytesPerRow) ? s.fastTables : nullptr;
    // Most lines of a stream that is not recovering are MH lines led by
    // nothing the framing reads (no fill, no tag) or Group 4 lines without
    // EOLs, and decode clean: they come to the same as the loop below makes
    // of them without its tests. A line the fast path turns down (leaving
    // the reader and the row as they were) goes to the loop, which then
    // skips the fast path for it.
    bool fastTurnedDown = false;
    if (fast != nullptr && s.recovery == nullptr && !s.needTag && s.untaggedPeriod == 0) {
        const bool mh = s.k == 0 && work.nextLine2D == 0 && !(s.endOfLine && s.endsPage) &&
                        (s.alignBytes == 0 || s.endOfLine || s.afterEol);
        const bool g4 = s.k < 0 && !s.endOfLine && (s.alignBytes == 0 || s.afterEol);
        if (mh || g4) {
            std::memset(row, 0, bytesPerRow);
            r.eolConsumed = false;
            r.lineFault = FAX_OK;
            r.codedWidth = -1;
            r.sevenZerosEndLine = g4;
            r.uncompressed1D = s.uncompressed1D;
            if (g4 ? FastRowG4(r, row, *fast) : FastRowG3(r, row, false, *fast, false, s.endOfLine)) {
                ++s.lines;
                if (mh) {
                    r.eolConsumed = s.endOfLine;
                    r.codedWidth = work.lineWidth;
                }
                s.afterEol = r.eolConsumed;
                const int32_t codedWidth = mh ? r.codedWidth : -1;
                if (r.lineFault != FAX_OK) return {RowEnd::Flawed, r.lineFault, g4, codedWidth};
                return {RowEnd::Clean, FAX_OK, g4, codedWidth};
            }
            fastTurnedDown = true;
        }
    }
    for (;;) {
        const FastDecodeTables* fastHere = fastTurnedDown ? nullptr : fast;
        fastTurnedDown = false;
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
        const int64_t lineStart = s.recovery != nullptr ? BitsRead(r, s.budgetStart) : 0;
        r.eolConsumed = false;
        r.lineFault = FAX_OK;
        r.codedWidth = -1;
        r.sevenZerosEndLine = s.k < 0 && !s.endOfLine;
        r.uncompressed1D = s.uncompressed1D;
        int32_t result = FAX_ERR_RUN_EOL;
        if (boundary == Boundary::Line && fastHere != nullptr && s.k < 0 && FastRowG4(r, row, *fast)) {
            result = FAX_OK;
        } else if (boundary == Boundary::Line && fastHere != nullptr && s.k >= 0 && (s.k > 0 || work.nextLine2D == 0) &&
                   !(s.endOfLine && s.endsPage) && FastRowG3(r, row, s.k > 0, *fast, false, s.endOfLine)) {
            // (A page's last line leaves its EOL unread, as the byte-wise path does.)
            // Its EOL, if it has one, came with it. The fast path takes only
            // lines whose runs end at the width exactly.
            result = FAX_OK;
            r.eolConsumed = s.endOfLine;
            if (!twoDimensional) r.codedWidth = work.lineWidth;
        } else if (boundary == Boundary::Line) {
            result = twoDimensional ? DecodeLine2D(r, row, work.lineWidth)
                                    : DecodeFramedLine1D(r, row, s.k > 0 ? work.referenceList : nullptr);
            if (result == FAX_ERR_RUN_EOL && twoDimensional) {
                // The mode code read seven zeros of it.
                if (r.sevenZerosEndLine && !EndCodeAhead(r, s.afterEol ? 1 : 2, 7 + zerosBefore, false)) {
                    // Lines without EOLs: as for Q_LoadRawFax, seven zeros
                    // that begin no end code are a line of their own, white
                    // and damaged.
                    int32_t* white = work.currentList->entries;
                    white[0] = kChangeListFront;
                    white[1] = white[2] = white[3] = kChangeListEnd;
                    std::swap(work.referenceList, work.currentList);
                    r.lineFault = FAX_ERR_EARLY_EOL;
                    result = FAX_OK;
                } else {
                    const int eol = ConsumeEol(r, 7 + zerosBefore);
                    result = eol == 1 ? FAX_ERR_RUN_EOL : FAX_ERR_RUN_DATA_END;
                    if (eol == 0) {
                        // Seven zeros that begin no EOL: as for Q_LoadRawFax,
                        // the line has an EOL inside it, the next one.
                        FindEOL(r, 0);
                        r.eolConsumed = s.endOfLine;
                        result = FAX_ERR_EARLY_EOL;
                    }
                }
            }
        }
        if (result == FAX_ERR_RUN_EOL) {
            // An EOL right after another one ends the stream (RTC, EOFB).
            // In MH the RTC has four more; two EOLs that damage put in a row
            // are an empty line, white and damaged, as Q_LoadRawFax has it.
            if (s.afterEol && s.k >= 0 && s.untaggedPeriod == 0 && !EndCodeAhead(r, 4, 0, s.k > 0)) {
                ++s.lines;
                // In MR an empty two-dimensional line has an EOL inside it,
                // after which nothing can be trusted.
                if (s.recovery != nullptr) NoteDamagedLine(*s.recovery);
                if (twoDimensional) return {RowEnd::Broken, FAX_ERR_EARLY_EOL, true};
                s.afterEol = true;
                s.needTag = s.k > 0;
                return {RowEnd::Damaged, FAX_ERR_EARLY_EOL};
            }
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
        int32_t codedWidth = twoDimensional ? -1 : r.codedWidth;
        if (result == FAX_OK) {
            s.afterEol = r.eolConsumed;
            int32_t fault = r.lineFault;
            uint8_t mark = 0;     // what the recovery makes of the line
            bool padded = false;  // white coded past the width, to whole bytes or a fax width
            if (s.endOfLine && !s.afterEol && !s.endsPage) {
                s.afterEol = true;
                if (s.recovery != nullptr) {
                    // Codes past the width are lines whose EOLs were lost, or
                    // an encoder's padding; either way the line itself is wide.
                    FramedRow split = SplitAfterLine(s, r, row, twoDimensional, BitsRead(r, s.budgetStart) - lineStart, *s.recovery);
                    if (split.end == RowEnd::Flawed) {
                        padded = split.mark == 0 && fault == FAX_OK;
                        if (fault == FAX_OK) fault = FAX_ERR_LINE_WIDTH;
                        codedWidth = -1;
                        mark = split.mark;
                    } else if (split.end != RowEnd::Clean) {
                        split.twoDimensional = twoDimensional;
                        return split;
                    }
                } else {
                    // Fill and the EOL; anything else coded before the EOL is past
                    // the width, or the rest of a line that could not be followed.
                    // With no EOL after them, such codes are what is left of a line
                    // that broke.
                    const Skipped skipped = SkipToEol(r);
                    if (skipped == Skipped::CodesToDataEnd) return {RowEnd::Damaged, FAX_ERR_DATA_END, twoDimensional};
                    if (skipped == Skipped::Codes) {
                        if (fault == FAX_OK) fault = FAX_ERR_LINE_WIDTH;
                        codedWidth = -1;  // more than its runs so far
                    }
                }
            }
            // A split line has told the recovery what it came to already; an
            // encoder's padding leaves the line good to decode against.
            if (s.recovery != nullptr && mark == 0) {
                if (fault != FAX_OK && !padded) NoteDamagedLine(*s.recovery);
                else
                    mark = NoteCleanLine(*s.recovery, twoDimensional, s.afterEol ? BitsRead(r, s.budgetStart) - lineStart : 0);
            }
            if (fault != FAX_OK) return {RowEnd::Flawed, fault, twoDimensional, codedWidth, mark};
            return {RowEnd::Clean, FAX_OK, twoDimensional, codedWidth, mark};
        }
        // A damaged line. The stream can go on at an EOL after it, when it
        // has one; a two-dimensional line below a damaged one is coded
        // against the line above that, so only so many are passed over.
        // A recovering stream tells the lines coded against it apart, so
        // it can pass over any number.
        const bool goesOn = result != FAX_ERR_DATA_END && (s.endOfLine || r.eolConsumed) &&
                            (!twoDimensional || s.damagedRows < s.damagedRowsAllowed || s.recovery != nullptr);
        if (s.recovery != nullptr && !goesOn) NoteDamagedLine(*s.recovery);
        if (!goesOn) return {RowEnd::Broken, result, twoDimensional};
        if (twoDimensional) ++s.damagedRows;
        if (!r.eolConsumed) FindEOL(r, 0);
        s.afterEol = true;
        if (s.recovery != nullptr) NotePassedLine(*s.recovery, s, BitsRead(r, s.budgetStart) - lineStart);
        return {RowEnd::Damaged, result, twoDimensional, codedWidth};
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
    stream.fastLookedUp = false;
    // Every line of a mixed stream comes with its tag: after its EOL, or
    // where it has none, before the line (the first line too). A tag read
    // where an EOL begins counts as one of its zeros.
    stream.needTag = stream.k > 0 && stream.untaggedPeriod == 0;
}

void SkipToFirstEol(FramedStream& stream, FaxCodingParams& params, FaxDecodeState* state) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return;
    FaxDecodeState& work = WorkingDecodeState(*record);
    std::memcpy(&work, state, sizeof work);
    StreamReader reader(params, *record);
    FindEOL(reader, 0);
    reader.Store();
    std::memcpy(state, &work, sizeof work);
    stream.afterEol = true;
}

FramedRow DecodeFramedRow(FramedStream& stream, FaxCodingParams& params, FaxDecodeState* state,
                          uint8_t* row, int32_t bytesPerRow) {
    if (stream.recovery != nullptr) {
        FramedRow owed{RowEnd::Clean, FAX_OK};
        if (TakeOwedRow(*stream.recovery, row, static_cast<size_t>(bytesPerRow), owed)) return owed;
    }
    FaxThreadState* record = stream.record != nullptr ? stream.record : CurrentThreadState();
    if (record == nullptr) return {RowEnd::Broken, FAX_ERR_NO_MEMORY};
    FaxDecodeState& work = WorkingDecodeState(*record);
    std::memcpy(&work, state, sizeof work);
    StreamReader reader(params, *record);
    const FramedRow outcome = RowAt(stream, reader, row, static_cast<size_t>(bytesPerRow));
    // The position goes straight to the stream's state, after the copy:
    // stored into the working copy, its bytes would be read back at once
    // by the copy's wider loads, which then wait on the stores.
    std::memcpy(state, &work, sizeof work);
    reader.StoreTo(*state);
    return outcome;
}

int64_t CodedBitsLeft(FramedStream& stream, FaxCodingParams& params, FaxDecodeState* state, uint32_t& bytesUsed) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return 0;
    FaxDecodeState& work = WorkingDecodeState(*record);
    std::memcpy(&work, state, sizeof work);
    StreamReader reader(params, *record);
    const int64_t before = BitsRead(reader, stream.budgetStart);
    int64_t bits = 0;
    int64_t eolEnds[2] = {-1, -1};  // where the last two EOLs ended
    int32_t zeros = 0;
    // A Group 4 page may resume in them.
    Recovery* keep = stream.k < 0 ? stream.recovery : nullptr;
    for (int bit = NextBit(reader); bit >= 0; bit = NextBit(reader)) {
        ++bits;
        if (keep != nullptr) KeepLeftBit(*keep, bit);
        if (bit == 0) {
            ++zeros;
            continue;
        }
        if (zeros >= 11) {
            eolEnds[0] = eolEnds[1];
            eolEnds[1] = bits;
        }
        zeros = 0;
    }
    reader.Store();
    std::memcpy(state, &work, sizeof work);
    stream.afterEol = false;
    // The end code: two EOLs with nothing between them.
    constexpr int64_t eol = 12;
    if (eolEnds[0] >= 0 && eolEnds[1] - eolEnds[0] == eol && eolEnds[0] >= eol) {
        stream.endCode = true;
        const int64_t end = (before + eolEnds[1] + 7) / 8;
        bytesUsed = end > 0 && end < UINT32_MAX ? static_cast<uint32_t>(end) : bytesUsed;
        return eolEnds[0] - eol;
    }
    return bits;
}

uint32_t FramedBytesUsed(const FramedStream& stream, const FaxCodingParams& params) {
    const FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return 0;
    const int64_t used = int64_t{stream.budgetStart} - record->readBudget - params.byteCount;
    return used > 0 ? static_cast<uint32_t>(used) : 0;
}

}  // namespace rawfax
