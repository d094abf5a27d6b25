// Rows of streams in the framings that PDF's CCITTFaxDecode parameters and
// TIFF's CCITT RLE schemes describe: EOLs optional or required, lines on
// byte or 16-bit boundaries, tag bits before mixed lines, and a report of
// what each row came to.
#pragma once

#include <cstdint>

#include "common/coding_params.h"
#include "decode/decode_state.h"

namespace rawfax {

struct FastDecodeTables;
struct FaxThreadState;
struct Recovery;
struct StreamReader;

struct FramedStream {
    int32_t k = 0;                   // < 0 Group 4, 0 one-dimensional, > 0 tagged lines
    int32_t alignBytes = 0;          // 0, 1 or 2: the boundary each line begins on
    bool endOfLine = false;          // every line is led by an EOL
    int32_t damagedRowsAllowed = 0;  // two-dimensional lines that may be passed over
    int32_t budgetStart = 0;         // the read budget when the stream started
    int32_t untaggedPeriod = 0;      // above 0: mixed lines carry no tag bit; every
                                     // untaggedPeriod-th line (from the first) is 1-D
    int32_t lines = 0;               // lines decoded (or passed over) so far
    // Set by the caller before a row: it is the last one wanted, so the line
    // ends where its codes reach the width, and what follows it (an end code,
    // more rows, or other data) is left for the next call to read.
    bool endsPage = false;
    // One-dimensional lines may hold uncompressed mode (not so in the
    // framing a format implies, which is Q_LoadRawFax's).
    bool uncompressed1D = true;
    // What one row leaves for the next.
    int32_t damagedRows = 0;         // two-dimensional lines passed over so far
    bool afterEol = false;           // an EOL was the last thing read
    bool needTag = false;            // a tag bit comes before the next line
    bool endCode = false;            // the RTC or EOFB was met
    Recovery* recovery = nullptr;    // set: keep the page's geometry after damage
    // Looked up once for the stream rather than at every row: the loading
    // thread's record (set by a loader that has it), and the fast tables.
    FaxThreadState* record = nullptr;
    const FastDecodeTables* fastTables = nullptr;
    bool fastLookedUp = false;
};

enum class RowEnd {
    Clean,    // the row decoded without fault
    Flawed,   // the row decoded to its end, but its codes ran past the width, or
              // it held an extension code that could not be followed (the rest
              // of the line is white); the stream goes on after it
    Damaged,  // the row is damaged, and the stream goes on at the EOL after it
    Broken,   // the row is damaged, and the stream cannot go on
    DataEnd,  // the data ended before the row began: no row
    EndCode,  // the RTC or EOFB stood where the row would begin: no row
};

struct FramedRow {
    RowEnd end;
    int32_t cause;  // Flawed: FAX_ERR_LINE_WIDTH or FAX_ERR_BAD_CODE; Damaged, Broken:
                    // FAX_ERR_DATA_END, FAX_ERR_EARLY_EOL, FAX_ERR_BAD_CODE or FAX_ERR_LINE_WIDTH
    bool twoDimensional = false;  // the line was coded against the one above it
    int32_t codedWidth = -1;      // a one-dimensional line ended by an EOL (or by the data
                                  // after its width): the pixels its runs add up to
    uint8_t mark = 0;             // recovering streams: the RAWFAXROW_* of the row when it is
                                  // not clean (0: passed over), or of a clean row below damage
};

// Decodes one one-dimensional line of a framed stream into `row` (already
// white). It ends where its codes reach the width, and the framing loop
// reads what follows: fill and the EOL, or codes past the width (then
// r.lineFault says so). An EOL or the data's end before any code is
// FAX_ERR_RUN_EOL or FAX_ERR_RUN_DATA_END; an EOL inside the line
// FAX_ERR_EARLY_EOL (consumed, r.codedWidth the runs' sum); and a line may
// hold uncompressed mode. The list, when kept, is closed on every exit, so
// that a line decoded after a damaged one has a whole reference. (Declared
// here so that it stays out of line: inlined into the framing loop, it costs
// the loop's clean rows instructions.)
int32_t DecodeFramedLine1D(StreamReader& reader, uint8_t* row, ChangeList* recordInto);

// Prepares `params` (from LoadParamsFor) for a framed stream.
void UseFraming(FaxCodingParams& params);

// Sets the between-rows state for a stream that has just started with a
// read budget of `budget` bytes.
void BeginFramedStream(FramedStream& stream, int32_t budget);

// Skips everything up to and including the stream's first EOL, as
// Q_LoadRawFax starts a Group 3 stream: what comes before it is no line.
void SkipToFirstEol(FramedStream& stream, FaxCodingParams& params, FaxDecodeState* state);

// Decodes the stream's next row into `row` (bytesPerRow bytes, cleared
// first). What a damaged row holds of its line stays in it.
FramedRow DecodeFramedRow(FramedStream& stream, FaxCodingParams& params, FaxDecodeState* state,
                          uint8_t* row, int32_t bytesPerRow);

// Reads the rest of the stream and gives the bits it holds before its end
// code (before its last two EOLs, when it has them, which count as the end
// code met, and `bytesUsed` then the coded bytes up to its end): what a page
// given up at a fault had left.
int64_t CodedBitsLeft(FramedStream& stream, FaxCodingParams& params, FaxDecodeState* state, uint32_t& bytesUsed);

// The coded bytes the stream has read so far.
uint32_t FramedBytesUsed(const FramedStream& stream, const FaxCodingParams& params);

}  // namespace rawfax
