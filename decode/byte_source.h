// The decoder's byte source and bit position.
//
// A StreamReader holds, in locals, the parts of a stream's position that the
// hot loops touch on every step: the working state's current byte and bit
// state and the parameters' buffer cursor. A codec call loads it once from
// the thread's working area and stores it back on every exit, so that the
// loops run over registers rather than through the record.
#pragma once

#include <climits>
#include <cstdint>

#include "common/coding_params.h"
#include "common/thread_state.h"
#include "decode/decode_state.h"
#include "rawfax/rawfax.h"
#include "tables/bit_order.h"

namespace rawfax {

struct StreamReader {
    FaxCodingParams* params;
    FaxThreadState* record;
    FaxDecodeState* work;        // the working copy in record->codecArea
    const uint8_t* order;        // the stream's bit-order table
    const uint8_t* cursor;       // mirrors params->cursor
    int32_t byteCount;           // mirrors params->byteCount
    uint8_t currentByte;         // mirrors work->currentByte
    uint8_t bitState;            // mirrors work->bitState
    bool eolConsumed = false;    // a framed line ended by reading a whole EOL
    // Framed lines only. lineFault: FAX_OK, or why a line that decoded to
    // its end is still not clean (FAX_ERR_LINE_WIDTH, or FAX_ERR_BAD_CODE for
    // an extension code it could not follow). codedWidth: the pixels a
    // one-dimensional line's runs add up to (past the width too), when its
    // end was seen; -1 when not.
    int32_t lineFault = FAX_OK;
    int32_t codedWidth = -1;
    // Framed Group 4 lines without EOLs: seven zeros inside a line end it,
    // as they do for Q_LoadRawFax (the line is damaged).
    bool sevenZerosEndLine = false;
    // Framed one-dimensional lines may enter uncompressed mode (T.4's
    // extension); Q_LoadRawFax knows none, and its framing has none.
    bool uncompressed1D = true;

    StreamReader(FaxCodingParams& p, FaxThreadState& r)
        : params(&p),
          record(&r),
          work(&WorkingDecodeState(r)),
          order(work->bitOrderTable),
          cursor(p.cursor),
          byteCount(p.byteCount),
          currentByte(work->currentByte),
          bitState(work->bitState) {}

    // Writes the position back to the working state and the parameters.
    void Store() const { StoreTo(*work); }

    // The same, with `state` in place of the working state.
    void StoreTo(FaxDecodeState& state) const {
        params->cursor = const_cast<uint8_t*>(cursor);
        params->byteCount = byteCount;
        state.currentByte = currentByte;
        state.bitState = bitState;
    }

    // The next translated byte, or -1 when the data has ended.
    int Fetch() {
        if (byteCount == 0 && !Refill()) return -1;
        --byteCount;
        return order[*cursor++];
    }

    // Reads the next buffer load from the file, within the read budget.
    bool Refill();
};

// A buffer load: where it starts and how many bytes it holds (0 at the end
// of the data).
struct BufferLoad {
    const uint8_t* cursor;
    int32_t byteCount;
};

// What a failed read leaves in the record's file.
constexpr int32_t kUnreadableFile = INT32_MIN;

// Reads the record's next buffer load. It takes the record rather than a
// reader, so that a reader copied into a hot loop never has its address
// taken and can live in registers.
BufferLoad RefillBuffer(FaxThreadState& record);

inline bool StreamReader::Refill() {
    const BufferLoad load = RefillBuffer(*record);
    cursor = load.cursor;
    byteCount = load.byteCount;
    return byteCount > 0;
}

// Reads one code through a pair of byte-indexed prefix tables, whose rows
// are the bit position (8 and up: a prefix pending from the last byte, which
// goes on at bit 0 of the next): the first nonzero action, `dataEnd` when
// no byte is left, or `badCode` for an action above `maxAction`. The mode
// and uncompressed-mode codes are read this way.
inline int ReadTableCode(StreamReader& r, const uint8_t* action, const uint8_t* next, int dataEnd,
                         uint8_t maxAction = 255, int badCode = 0) {
    for (;;) {
        if (r.bitState == 0 || r.bitState > 7) {
            const int byte = r.Fetch();
            if (byte < 0) return dataEnd;
            r.currentByte = static_cast<uint8_t>(byte);
        }
        const unsigned i = r.bitState * 256u + r.currentByte;
        const uint8_t a = action[i];
        r.bitState = next[i];
        if (a > maxAction) return badCode;
        if (a != 0) return a;
    }
}

// The next bit, or -1 when the data has ended. For framed streams, between
// codes (bitState 0 to 7).
inline int NextBit(StreamReader& r) {
    if (r.bitState == 0) {
        const int byte = r.Fetch();
        if (byte < 0) return -1;
        r.currentByte = static_cast<uint8_t>(byte);
    }
    const int bit = (r.currentByte >> (7 - r.bitState)) & 1;
    r.bitState = static_cast<uint8_t>((r.bitState + 1) & 7);
    return bit;
}

// Bits read so far, counted from where the read budget was `budgetStart`
// (differences need no start). Framed streams always have a budget, so the
// count survives refills.
inline int64_t BitsRead(const StreamReader& r, int32_t budgetStart) {
    const int64_t bytes = int64_t{budgetStart} - r.record->readBudget - r.byteCount;
    const unsigned pending = r.bitState & 7u;
    return bytes * 8 - (pending != 0 ? 8 - pending : 0);
}

// Looks at the next bits of the stream without moving on: up to `count`
// of them into `bits`, one a byte (0 or 1); the number there is, fewer when
// the data ends first. Moves what is left of the buffer to its start and
// reads on behind it when fewer bytes than needed are buffered, which keeps
// every count of bytes read as it was.
int32_t PeekBits(StreamReader& reader, int32_t count, uint8_t* bits);

// Reads on from `zerosRead` zeros to the 1 that ends them: 1 when that makes
// an EOL (11 zeros or more), 0 when it is an invalid code, -1 when the data
// ends first.
int ConsumeEol(StreamReader& reader, int32_t zerosRead);

// The same operations on the calling thread's working state. The hot
// paths use the StreamReader forms below them. ReadBit gives nonzero for a
// 1 bit, 0 for a 0 bit and FAX_ERR_DATA_END once the data has ended; FindEOL
// that runs out of data leaves the position at the end of the data.
int32_t FetchByte(FaxCodingParams* params);
int32_t ReadBit(FaxCodingParams* params);
void FindEOL(FaxCodingParams* params, int32_t zerosRead);

int32_t ReadBit(StreamReader& reader);
void FindEOL(StreamReader& reader, int32_t zerosRead);

// Starts (or, with *state already set, restarts) a decoding stream.
// FAX_OK; FAX_FAILURE when the state object cannot be allocated (the pointer
// stays null); FAX_ERR_NO_MEMORY when a change list cannot be allocated (the
// pointer then holds the object, for the driver to free with its lists).
int32_t StartDecodeStream(FaxCodingParams* params, FaxDecodeState** state);

// Frees a stream's change lists and state object; null is ignored.
void FreeDecodeStream(FaxDecodeState* state);

}  // namespace rawfax
