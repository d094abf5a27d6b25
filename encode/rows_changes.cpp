#include "encode/rows_changes.h"

#include <cstring>
#include <utility>

#include "encode/change_positions.h"
#include "encode/encode_state.h"
#include "encode/rows_scanning_1d.h"
#include "encode/rows_scanning_2d.h"
#include "rawfax/rawfax.h"

namespace rawfax {

BufferPosition EmitBytesChecked(BufferPosition at, int32_t capacity, FaxThreadState& record,
                                FaxEncodeState& work, const uint8_t* order, uint32_t word, int32_t bytes) {
    for (int32_t i = bytes - 1; i >= 0; --i) {
        if (at.byteCount >= capacity) {
            const int32_t filled = at.byteCount;
            at.byteCount = 0;
            at.cursor = record.buffer;
            WriteBufferBytes(record, work, filled);
        }
        *at.cursor++ = order[(word >> (8 * i)) & 0xFF];
        ++at.byteCount;
    }
    return at;
}

// Each coder works on a local copy of the writer: stores into the buffer
// could otherwise alias its fields and force them through memory.

namespace {

// Writes the run that each change ends, for ForEachChange. Inlined whatever
// its size: it runs once per run.
struct RunsOfChanges {
    WordWriter& writer;
    int32_t last;               // where the run being measured starts
    const RunCodeTable* codes;  // its colour's codes
    const RunCodeTable* other;  // the other colour's

    RAWFAX_FORCE_INLINE void operator()(int32_t change) {
        PutRun(writer, change - last, *codes);
        last = change;
        std::swap(codes, other);
    }
};

}  // namespace

void EncodeRowChanges1D(WordWriter& writer, const uint8_t* row, int32_t width) {
    WordWriter w = writer;
    RunsOfChanges runs{w, 0, &WhiteCodeTable, &BlackCodeTable};
    ForEachChange(row, width, runs);
    PutRun(w, width - runs.last, *runs.codes);
    writer = w;
}

void EncodeChangePositions1D(WordWriter& writer, const int32_t* changes, int32_t count, int32_t width) {
    WordWriter w = writer;
    // White and black runs in pairs, each with its own table.
    int32_t last = 0;
    int32_t i = 0;
    for (; i + 1 < count; i += 2) {
        PutRun(w, changes[i] - last, WhiteCodeTable);
        PutRun(w, changes[i + 1] - changes[i], BlackCodeTable);
        last = changes[i + 1];
    }
    if (i < count) {
        PutRun(w, changes[i] - last, WhiteCodeTable);
        last = changes[i];
    }
    PutRun(w, width - last, (count & 1) != 0 ? BlackCodeTable : WhiteCodeTable);
    writer = w;
}

void EncodeChangePositions2D(WordWriter& writer, const int32_t* current, const int32_t* reference,
                         int32_t width) {
    WordWriter w = writer;
    const RunCodeTable* const tables[2] = {&WhiteCodeTable, &BlackCodeTable};
    // a: a1, the first change right of a0; the parity of the changes passed
    // is a0's colour. b: the first reference change right of a0 (at the
    // start, from pixel 0 on). b1 is b or the one after it, whichever turns
    // to the colour opposite a0's: even changes turn to black. The parities
    // are kept as they move rather than taken from the pointers: fewer
    // instructions in the loop.
    const int32_t* a = current;
    const int32_t* b = reference;
    int32_t a0 = 0;
    int32_t colour = 0;  // a0's colour, 1 black: the parity of a - current
    int32_t bOdd = 0;    // the parity of b - reference
    for (;;) {
        const int32_t* b1 = b + (bOdd ^ colour);
        const int32_t a1 = a[0];
        const int32_t b2 = b1[1];
        const int32_t d = b1[0] - a1;
        if (b2 < a1) {
            PutCode(w, ModeCodeTable[kModePassIndex]);
            a0 = b2;
        } else if (d >= -3 && d <= 3) {
            PutCode(w, ModeCodeTable[kModeV0Index + d]);
            a0 = a1;
            ++a;
            colour ^= 1;
        } else {
            const int32_t a2 = a[1];
            PutCode(w, ModeCodeTable[kModeHorizontalIndex]);
            PutRun(w, a1 - a0, *tables[colour]);
            PutRun(w, a2 - a1, *tables[colour ^ 1]);
            a0 = a2;
            a += 2;
        }
        if (a0 >= width) break;
        // a0 < width, so a sentinel stops the step.
        while (*b <= a0) {
            ++b;
            bOdd ^= 1;
        }
    }
    writer = w;
}

namespace {

int32_t ResultOf(const FaxEncodeState& work) { return work.writeFailed != 0 ? FAX_ERR_WRITE : FAX_OK; }

// Makes the row just coded the reference: its bytes, and its list.
void KeepAsReference(FaxEncodeState& work, const uint8_t* row, int32_t* reference, const int32_t* current,
                     int32_t changes) {
    std::memcpy(work.referenceLine, row, static_cast<size_t>(work.bytesPerRow));
    std::memcpy(reference, current, static_cast<size_t>(changes + kChangePositionSentinels) * sizeof(int32_t));
}

}  // namespace

int32_t EncodeRowsG3(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                     FaxEncodeState* state) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_FAILURE;
    const bool twoDimensional = IsTwoDimensional(*params);
    if (state->bytesPerRow <= 0 || (twoDimensional && state->referenceLine == nullptr))
        return FAX_ERR_PARAMETER;
    int32_t* const reference = twoDimensional ? ReferenceChangesOf(state) : nullptr;
    if (twoDimensional && reference == nullptr) return EncodeRowsG3Scanning(params, rows, length, state);
    LoadEncodeState(*record, *state, EncodeStateFields::All);
    FaxEncodeState& work = WorkingEncodeState(*record);
    WordWriter writer(*params, *record);
    const int32_t bytesPerRow = work.bytesPerRow;
    const int32_t width = work.lineWidth;
    int32_t* const current = twoDimensional ? reference + ChangePositionsCapacity(width) : nullptr;

    for (int32_t remaining = length; remaining >= bytesPerRow && work.writeFailed == 0;
         remaining -= bytesPerRow, rows += bytesPerRow) {
        AlignForEOL(writer);
        PutCode(writer, EolCode);
        if (!twoDimensional) {
            EncodeRowChanges1D(writer, rows, width);
            writer.FlushBytes();
            continue;
        }
        writer.Put(work.nextLine2D == 0 ? 1u : 0u, 1);  // tag: 1 before a one-dimensional line
        const int32_t changes = BuildChangePositions(rows, width, current);
        if (work.nextLine2D == 0) {
            EncodeChangePositions1D(writer, current, changes, width);
            work.nextLine2D = 1;
        } else {
            EncodeChangePositions2D(writer, current, reference, width);
            --work.rowsUntil1D;
        }
        writer.FlushBytes();
        if (work.rowsUntil1D == 0) {
            // The next row is one-dimensional and needs no reference.
            work.nextLine2D = 0;
            work.rowsUntil1D = static_cast<uint16_t>(work.kFactor - 1);
        } else {
            KeepAsReference(work, rows, reference, current, changes);
        }
    }

    writer.Store();
    const int32_t result = ResultOf(work);
    StoreEncodeState(*record, *state, EncodeStateFields::All);
    return result;
}

int32_t EncodeRowsG4(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                     FaxEncodeState* state) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_FAILURE;
    if (state->bytesPerRow <= 0 || state->referenceLine == nullptr) return FAX_ERR_PARAMETER;
    int32_t* const reference = ReferenceChangesOf(state);
    if (reference == nullptr) return EncodeRowsG4Scanning(params, rows, length, state);
    LoadEncodeState(*record, *state, EncodeStateFields::Leading);
    FaxEncodeState& work = WorkingEncodeState(*record);
    WordWriter writer(*params, *record);
    const int32_t bytesPerRow = work.bytesPerRow;
    const int32_t width = work.lineWidth;
    int32_t* const current = reference + ChangePositionsCapacity(width);

    for (int32_t remaining = length; remaining >= bytesPerRow && work.writeFailed == 0;
         remaining -= bytesPerRow, rows += bytesPerRow) {
        const int32_t changes = BuildChangePositions(rows, width, current);
        EncodeChangePositions2D(writer, current, reference, width);
        writer.FlushBytes();
        KeepAsReference(work, rows, reference, current, changes);
    }

    writer.Store();
    const int32_t result = ResultOf(work);
    StoreEncodeState(*record, *state, EncodeStateFields::Leading);
    return result;
}

}  // namespace rawfax
