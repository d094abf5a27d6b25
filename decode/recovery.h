// Keeping a damaged page's geometry: a line whose codes run on past its
// width before its EOL holds the lines whose EOLs were lost, and becomes
// that many rows; two-dimensional lines coded against a damaged line are
// told apart from clean ones. Nothing here runs for a clean line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/byte_source.h"

namespace rawfax {

struct FramedStream;
struct FramedRow;

// A recovering stream's own state, owned by the loader; the buffers are
// taken on first need and given back by EndRecovery.
struct Recovery {
    int32_t width = 0;
    int32_t bytesPerRow = 0;
    // Rows owed from the last split, delivered before the stream reads on.
    int32_t pendingGap = 0;      // rows whose codes were lost
    bool pendingTail = false;    // then the line found just before the EOL
    // Two-dimensional lines decode against a reference that may be wrong,
    // until a one-dimensional line decodes cleanly.
    bool tainted = false;
    // The rows below may stand off their places: a line was passed over or
    // split, and the lines its damage held (none, one, or more, where an EOL
    // was lost or one was made) were counted by estimate.
    bool misplaced = false;
    // Where the last rows began, in coded bytes (a ring of kRowStarts): a
    // Group 4 line decodes from damaged codes until a code fails, so the rows
    // up to that one may be wrong too.
    uint32_t* rowStarts = nullptr;
    int32_t whiteLineBits = 0;   // the shortest line's bits, once needed
    // The bits of the last clean lines, with their EOLs: what lines near a
    // split take, which says more of the lines lost in it than the page's
    // average does.
    int64_t recentBits[8] = {};
    int32_t recentLines = 0;
    int64_t rowsStarted = 0;
    uint8_t* bits = nullptr;     // the codes of a split line, one bit a byte
    int32_t* changes = nullptr;  // the change list of the line found in them
    uint8_t* tailRow = nullptr;
    bool failed = false;         // a buffer could not be had: no more splits
    // A Group 4 page after a fault: the coded bits left (one a byte), where
    // its rows resume in them (-1: nowhere found), and the reference of the
    // next row taken from there.
    uint8_t* leftBits = nullptr;
    int32_t leftCount = 0;
    int32_t resumeAt = -1;
    int32_t resumeRows = 0;
    int32_t* resumeRef = nullptr;
    int32_t* resumeCur = nullptr;
    int32_t resumeRefCount = 0;
};

// Prepares `recovery` for a stream of rows `width` pixels wide.
void BeginRecovery(Recovery& recovery, int32_t width);
void EndRecovery(Recovery& recovery);

// Notes that row `row` begins `bytesUsed` coded bytes into the stream.
void NoteRowStart(Recovery& recovery, int64_t row, uint32_t bytesUsed);
// A Group 4 line failed at row `row`: the first row that may have been
// decoded from the damage before it (its codes began within a few KiB of the
// fault). `row` itself when nothing was noted.
int64_t SuspectRowsFrom(const Recovery& recovery, int64_t row, uint32_t bytesUsed);

// The rows `bits` more coded bits would hold at the rate of the rows noted
// before row `row` (which begins `bytesUsed` bytes in); 0 with none noted.
int64_t RowsAtRecentRate(const Recovery& recovery, int64_t row, uint32_t bytesUsed, int64_t bits);

// The rows of a fax page `width` pixels wide at fine resolution (A4, B4, A3
// for the fax widths); 0 for other widths.
int64_t FinePageRows(int32_t width);

// Keeps one more of the bits a Group 4 page has left after a fault (as many
// as the search below looks through).
void KeepLeftBit(Recovery& recovery, int bit);
// Looks in the bits kept for where the page's rows resume: the first bit,
// close after the fault, from which rows decode without fault, each to the
// width, coded against a white row at first, up to the end code. Damaged
// codes seldom do so for long; the stream's own rows, whose codes follow,
// always do, once the decoding falls in step with them. Gives the rows from
// there to the end code, 0 when nowhere; `bitsBefore` the bits skipped.
int32_t FindResumedRows(Recovery& recovery, int64_t& bitsBefore);
// The next of those rows into `row`: false when none is left.
bool TakeResumedRow(Recovery& recovery, uint8_t* row, size_t bytesPerRow);

// Called by the framing loop when a line reached its width and codes other
// than fill follow it before the next EOL. Reads to the end of that EOL,
// finds the lines the codes hold, and says what the line just decoded (into
// `row`) came to: Clean after fill alone, Flawed (wide) after an encoder's
// padding or with the lines found owed (mark RAWFAXROW_SPLIT), Damaged when
// the data ended first. `lineBits`: the line's own, to its width.
FramedRow SplitAfterLine(FramedStream& s, StreamReader& r, const uint8_t* row, bool twoDimensional,
                         int64_t lineBits, Recovery& recovery);

// A row owed by the last split, if any: true with `out` and the row filled.
bool TakeOwedRow(Recovery& recovery, uint8_t* row, size_t bytesPerRow, FramedRow& out);

// What a line the framing loop decoded cleanly comes to: RAWFAXROW_CLEAN, or
// RAWFAXROW_RESYNCED for a two-dimensional line below damage or any line
// whose place rests on an estimate.
// `bits`: the line's, with its EOL (0 when not known).
uint8_t NoteCleanLine(Recovery& recovery, bool twoDimensional, int64_t bits);
// A damaged line: the lines coded against it cannot be trusted.
void NoteDamagedLine(Recovery& recovery);
// A damaged line passed over at the EOL after it, `bits` long with that EOL:
// too short to hold another EOL and a line, it leaves the rows below where
// they are; long enough to have held more lines, it owes them.
void NotePassedLine(Recovery& recovery, FramedStream& s, int64_t bits);

}  // namespace rawfax
